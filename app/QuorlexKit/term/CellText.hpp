// Side tables that keep cells small: clusters (a base character with its combining marks) and
// hyperlinks (OSC 8 targets). Cells hold indexes; both tables are bounded and emptied only on
// a full reset, when no cell refers to them any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorlex::term {

class GraphemeTable {
  public:
    static constexpr std::size_t kLimit = 16384;   // clusters
    static constexpr std::size_t kMaxLength = 16;  // code points in one cluster

    // The cell character for `ch` (a plain character or a cluster) followed by `mark`; `ch`
    // itself when the cluster would be too long or the table is full.
    char32_t extend(char32_t ch, char32_t mark);
    // The code points of a cell character.
    std::u32string_view codePoints(const char32_t& ch) const;
    void appendUtf8(std::string& out, char32_t ch) const;
    std::size_t size() const { return clusters_.size(); }
    void clear();

  private:
    std::vector<std::u32string> clusters_;
    std::unordered_map<std::u32string, std::uint32_t> index_;
};

class HyperlinkTable {
  public:
    static constexpr std::size_t kLimit = 65535;
    static constexpr std::size_t kByteBudget = 1 << 20;

    // The id of the link (1 and up), 0 for an empty target or once the table is full.
    std::uint16_t intern(std::string_view id, std::string_view uri);
    // The target of a link id; empty for 0 or an unknown id.
    std::string_view uri(std::uint16_t link) const;
    void clear();

  private:
    std::vector<std::string> uris_;
    std::unordered_map<std::string, std::uint16_t> index_;  // id NUL uri
    std::size_t bytes_ = 0;
};

}  // namespace quorlex::term
