// Splitting an address into scheme, user information, host, port, path, query and fragment.
#include "model/UrlParts.hpp"

#include <algorithm>

namespace quorlex {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Maps ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

// Characters a URI may hold literally: unreserved, reserved and the percent sign.
bool isUriCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return allowed.find(c) != std::string_view::npos;
}

// An escape needs two hex digits after the percent sign: "%41" passes, while "%4" fails the length
// test at i = 0 (0 + 2 >= 2) before anything past the end is read.
bool validCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isUriCharacter(text[i])) return false;
        if (text[i] == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])))
            return false;
    }
    return true;
}

}  // namespace

// Peels parts off one view: the scheme from the front, then fragment and query from the back, then
// the authority; what is left is the path. The parts are copied out with their letter case and
// percent escapes unchanged.
std::optional<UrlParts> UrlParts::split(std::string_view text) {
    if (!validCharacters(text)) return std::nullopt;
    UrlParts out;
    std::string_view rest = text;

    // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    const auto colon = rest.find(':');
    const auto firstDelimiter = rest.find_first_of("/?#");
    // The colon must come before any "/", "?" or "#", so "a/b:c" has no scheme and its colon stays
    // in the path. Without a delimiter firstDelimiter is npos, which is larger than any position.
    // "localhost:80" reads as scheme "localhost" with path "80".
    if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter &&
        isAlpha(rest[0]) &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        })) {
        out.scheme = std::string(rest.substr(0, colon));
        rest.remove_prefix(colon + 1);
    }

    // The fragment goes first, because a "?" behind "#" belongs to it: "/p#a?b" has no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        out.hasFragment = true;
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        out.hasQuery = true;
        rest = rest.substr(0, question);
    }

    // Query and fragment are already cut off, so only a "/" can end the authority.
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const auto end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last "@" ends the user information, so "a@b@host" leaves "host".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            out.hasUser = true;
            authority.remove_prefix(at + 1);
        }
        std::string_view host = authority;
        std::string_view port;
        // A bracketed host contains colons itself, so the port is looked for only behind the "]":
        // "[::1]:80" gives host "[::1]" and port "80".
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
                out.port = std::string(port);
            }
        } else if (const auto portColon = authority.find(':');
                   portColon != std::string_view::npos) {
            host = authority.substr(0, portColon);
            port = authority.substr(portColon + 1);
            out.port = std::string(port);
        }
        // An empty port passes, so "host:" yields a present but empty port. An unbracketed "::1"
        // splits at its first colon into an empty host and port ":1", and is refused here.
        if (!std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
        if (host.find_first_of("[]") != std::string_view::npos && host.front() != '[')
            return std::nullopt;
        out.host = std::string(host);
    }
    out.path = std::string(rest);
    return out;
}

bool carriesTokenSafely(const UrlParts& url) {
    const std::string scheme = lower(url.scheme);
    if (scheme == "https") return true;
    if (scheme != "http" || !url.host) return false;
    const std::string host = lower(*url.host);
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

}  // namespace quorlex
