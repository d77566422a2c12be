// Cluster and hyperlink tables.
#include "term/CellText.hpp"

#include "protocol/utf8.hpp"
#include "term/Cell.hpp"

namespace quorlex::term {

// Interns each sequence, so equal clusters share one index and their cells compare equal. Shorter
// stages stay as entries of their own: a base with two marks, added one by one, takes two.
char32_t GraphemeTable::extend(char32_t ch, char32_t mark) {
    std::u32string cluster(codePoints(ch));
    if (cluster.size() >= kMaxLength) return ch;
    cluster.push_back(mark);
    if (auto it = index_.find(cluster); it != index_.end()) return Cell::kClusterBit | it->second;
    // Tested after the lookup, so a full table still returns clusters it already holds.
    if (clusters_.size() >= kLimit) return ch;
    auto id = static_cast<std::uint32_t>(clusters_.size());
    clusters_.push_back(cluster);
    index_.emplace(std::move(cluster), id);
    return Cell::kClusterBit | id;
}

// For a plain character the view points at the caller's own variable, which must outlive it. For a
// cluster it points into the table, so extend() or clear() can invalidate it.
std::u32string_view GraphemeTable::codePoints(const char32_t& ch) const {
    if (!(ch & Cell::kClusterBit)) return {&ch, 1};
    std::uint32_t id = ch & ~Cell::kClusterBit;
    if (id >= clusters_.size()) return {};
    return clusters_[id];
}

void GraphemeTable::appendUtf8(std::string& out, char32_t ch) const {
    if (!(ch & Cell::kClusterBit)) {
        quor_protocol::utf8::utf8_encode(out, ch);
        return;
    }
    for (char32_t cp : codePoints(ch)) quor_protocol::utf8::utf8_encode(out, cp);
}

void GraphemeTable::clear() {
    clusters_.clear();
    index_.clear();
}

std::uint16_t HyperlinkTable::intern(std::string_view id, std::string_view uri) {
    if (uri.empty()) return 0;
    std::string key;
    key.reserve(id.size() + 1 + uri.size());
    // The NUL keeps id "a" with target "bc" apart from id "ab" with target "c".
    key.append(id).push_back('\0');
    key.append(uri);
    if (auto it = index_.find(key); it != index_.end()) return it->second;
    if (uris_.size() >= kLimit || bytes_ + 2 * key.size() > kByteBudget) return 0;
    uris_.emplace_back(uri);
    bytes_ += 2 * key.size();
    // Taken after the append, so ids start at 1 and the last, 65535, still fits 16 bits.
    auto link = static_cast<std::uint16_t>(uris_.size());
    index_.emplace(std::move(key), link);
    return link;
}

std::string_view HyperlinkTable::uri(std::uint16_t link) const {
    if (link == 0 || link > uris_.size()) return {};
    return uris_[link - 1];
}

void HyperlinkTable::clear() {
    uris_.clear();
    index_.clear();
    bytes_ = 0;
}

}  // namespace quorlex::term
