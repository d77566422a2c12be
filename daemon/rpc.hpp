// Request envelopes of the control socket: the refusal type every handler throws, the
// reply writers and the strict readers of request parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace quord {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A refusal with a machine-readable code and the caller's sentence.
class RpcError : public std::runtime_error {
  public:
    RpcError(std::string code, const std::string& message)
        : std::runtime_error(message), code_(std::move(code)) {}
    const std::string& code() const { return code_; }

  private:
    std::string code_;
};

OrderedJson okReply(const std::string& id, OrderedJson result);
OrderedJson errorReply(const std::string& id, const std::string& code, const std::string& message);

// Strict parameter readers: a key of the wrong JSON type is refused with "invalid_params";
// an absent or null optional key reads as absent.
const Json& requireObject(const Json& params);
std::string requireString(const Json& params, const char* key);
std::optional<std::string> optionalString(const Json& params, const char* key);
std::optional<std::int64_t> optionalInt(const Json& params, const char* key);
std::int64_t requireInt(const Json& params, const char* key);
std::optional<std::uint64_t> optionalUnsigned(const Json& params, const char* key);
std::optional<bool> optionalBool(const Json& params, const char* key);

}  // namespace quord
