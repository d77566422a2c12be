// Small helpers the device files share: digests and fresh tokens, previews, header-safe text,
// typed parameters and the normal form of a remote's address.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/rpc.hpp"
#include "model/UrlParts.hpp"

namespace quord::device_text {

inline constexpr std::uint16_t kDefaultTunnelPort = 7842;

std::string hex(const unsigned char* data, std::size_t n);
std::array<unsigned char, 32> sha256(std::string_view text);
std::string digestHex(std::string_view token);
// The 32 bytes of a digest written as 64 lower-case hexadecimal digits; none for anything else.
std::optional<std::array<unsigned char, 32>> digestBytes(std::string_view hexText);
std::string freshToken();
// The first six and last four characters, for lists that must not show the token.
std::string preview(const std::string& token);
// Texts that travel in HTTP headers or shell lines: printable ASCII without spaces.
bool headerSafe(std::string_view text);
std::optional<std::string> textParam(const Json& params, const char* key);
bool boolParam(const Json& params, const char* key, bool fallback);
// The one normal form of a remote's address: the path ends in /v1/rpc, no query or fragment.
std::string endpointOf(const quorlex::UrlParts& u);

}  // namespace quord::device_text
