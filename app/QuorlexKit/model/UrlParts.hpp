// The parts of an absolute address that the board connect check and the device token check
// look at, split by the generic syntax of RFC 3986.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorlex {

struct UrlParts {
    std::string scheme;
    bool hasUser = false;             // any user information, even empty ("@host")
    std::optional<std::string> host;  // absent without an authority; brackets kept for IPv6
    std::optional<std::string> port;
    std::string path;
    bool hasQuery = false;  // a "?" even with nothing behind it
    bool hasFragment = false;

    // Absent when the text is not a URI reference: characters outside the URI set, a bad
    // percent escape, a port that is not digits, or an unclosed IPv6 literal.
    static std::optional<UrlParts> split(std::string_view text);
};

// https to any host, or http to localhost, 127.0.0.1 or the IPv6 loopback; letter case of
// the scheme and host does not matter.
bool carriesTokenSafely(const UrlParts& url);

}  // namespace quorlex
