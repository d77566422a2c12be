#include "vt/line_verdicts.hpp"

#include <functional>
#include <string>
#include <unordered_map>

namespace quor_vt::detail {
namespace {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
        return std::hash<std::string_view>{}(text);
    }
};

// More than a screen's rows, so a whole screen stays; a flood of new lines empties it now and
// then instead of letting it grow.
constexpr std::size_t kKeptLines = 1024;

}  // namespace

VerdictBits& verdict_bits(std::string_view line) {
    thread_local std::unordered_map<std::string, VerdictBits, TextHash, std::equal_to<>> kept;
    if (const auto found = kept.find(line); found != kept.end()) return found->second;
    if (kept.size() >= kKeptLines) kept.clear();
    return kept.emplace(std::string(line), VerdictBits{}).first->second;
}

}  // namespace quor_vt::detail
