// Tail replay: prefix test, bounded overlap search, then the linear suffix-prefix fallback.
#include "term/TerminalReplay.hpp"

#include <vector>

#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

namespace quorlex::term {
namespace {

// Works out how a new output tail continues the one given before, so that bytes already fed are
// not fed twice. TerminalReplay holds a copy of the last tail and tries three tests in order: the
// old tail as a prefix, a search among the longest possible overlaps, and a linear scan that finds
// any shorter one. If nothing overlaps, the step asks for a reset and feeds the whole tail. Two
// separate helpers examine a tail for missing mouse setup and strip control characters.
constexpr std::size_t kProbe = 8;
// How far below the longest possible overlap the search goes; it bounds the number of candidates,
// not their length.
constexpr std::size_t kOverlapWindow = 1024;

// Length of the longest suffix of `text` that is a prefix of `pattern` (Knuth-Morris-Pratt).
std::size_t suffixPrefixOverlap(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return 0;
    // failure[i] is the length of the longest proper prefix of the pattern that also ends at i:
    // "abab" gives 0, 0, 1, 2.
    std::vector<std::size_t> failure(pattern.size(), 0);
    for (std::size_t i = 1, k = 0; i < pattern.size(); ++i) {
        while (k > 0 && pattern[i] != pattern[k]) k = failure[k - 1];
        if (pattern[i] == pattern[k]) ++k;
        failure[i] = k;
    }
    // An overlap cannot be longer than the pattern, so earlier text is irrelevant.
    if (text.size() > pattern.size()) text = text.substr(text.size() - pattern.size());
    std::size_t matched = 0;
    for (char c : text) {
        // A mismatch falls back to the next shorter prefix that still fits, without rereading
        // text, which keeps the scan linear.
        while (matched > 0 && (matched == pattern.size() || c != pattern[matched]))
            matched = failure[matched - 1];
        if (c == pattern[matched]) ++matched;
    }
    return matched;
}

// Unicode Cc, and the Cf characters text can carry (soft hyphen, Arabic and Syriac marks,
// zero-width and direction controls, word joiners, the byte-order mark, interlinear
// annotation, tags).
bool isControlOrFormat(char32_t cp) {
    // This covers tab and newline too, so text must be split into lines before it is stripped.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return true;
    if (cp == 0xAD || (cp >= 0x600 && cp <= 0x605) || cp == 0x61C || cp == 0x6DD ||
        cp == 0x70F || cp == 0x890 || cp == 0x891 || cp == 0x8E2 || cp == 0x180E)
        return true;
    if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) ||
        (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x2066 && cp <= 0x206F))
        return true;
    if (cp == 0xFEFF || (cp >= 0xFFF9 && cp <= 0xFFFB)) return true;
    if (cp == 0x110BD || cp == 0x110CD || (cp >= 0x13430 && cp <= 0x1343F)) return true;
    if ((cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A)) return true;
    return cp == 0xE0001 || (cp >= 0xE0020 && cp <= 0xE007F);
}

}  // namespace

std::optional<std::size_t> longestTailOverlap(std::string_view previous, std::string_view next) {
    const std::size_t most = std::min(previous.size(), next.size());
    // Past this point both tails have at least 32 bytes, so the probe exists and k - kProbe cannot
    // wrap below zero.
    if (most < kMinTailOverlap) return std::nullopt;
    // Up to 1056 bytes the search reaches down to 32; with 5000 it stops at 3976. Testing the size
    // first avoids an unsigned underflow.
    const std::size_t least =
        most <= kOverlapWindow + kMinTailOverlap ? kMinTailOverlap : most - kOverlapWindow;
    // Any overlap of length k ends, inside next, with the last bytes of previous. Comparing these
    // eight first spares most full comparisons.
    const std::string_view probe = previous.substr(previous.size() - kProbe);
    // Counting down makes the first match the longest overlap there is.
    for (std::size_t k = most; k >= least; --k) {
        if (next.substr(k - kProbe, kProbe) != probe) continue;
        if (previous.substr(previous.size() - k) == next.substr(0, k)) return k;
    }
    return std::nullopt;
}

TerminalReplay::Step TerminalReplay::advance(std::string_view tail) {
    Step step;
    // An empty previous_ is a prefix of anything, so the first call, or one after clear, resets
    // and feeds everything. An unchanged tail gives an empty feed.
    if (tail.starts_with(previous_)) {
        step = {previous_.empty(), tail.substr(previous_.size())};
    } else if (const auto overlap = longestTailOverlap(previous_, tail)) {
        step = {false, tail.substr(*overlap)};
    } else {
        // Reached when the overlap is under 32 bytes or below the window. Even one shared byte
        // counts as continuation; only k == 0 asks for a reset.
        const std::size_t k = suffixPrefixOverlap(previous_, tail);
        step = {k == 0, tail.substr(k)};
    }
    // The step's view points into the caller's tail, not into previous_, so replacing the copy
    // leaves it valid.
    previous_.assign(tail);
    return step;
}

bool lacksMouseNegotiation(std::string_view tail) {
    // The cheap length test runs first, so shorter tails are not searched. The searches look for
    // these exact bytes.
    return tail.size() > 65531 && tail.find("\x1b[?2026h") != std::string_view::npos &&
           tail.find("\x1b[?1049h") == std::string_view::npos &&
           tail.find("\x1b[?1006h") == std::string_view::npos;
}

std::string strippingControlCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = 0;
        const std::size_t length = quor_protocol::utf8_decode_at(text, pos, cp);
        // Kept characters are copied as their original bytes, not encoded again from cp.
        if (!isControlOrFormat(cp)) out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

}  // namespace quorlex::term
