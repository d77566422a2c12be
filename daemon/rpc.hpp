// What every method handler shares: the refusal type it throws, and the step from the request's
// params to the model's parameter record.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "model/JsonFields.hpp"
#include "protocol/daemon_contract.hpp"

namespace quord {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
namespace error_code = quor_protocol::error_code;

// A refusal with a machine-readable code and the caller's sentence.
class RpcError : public std::runtime_error {
  public:
    RpcError(std::string_view code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    const std::string& code() const { return code_; }

  private:
    std::string code_;
};

// Reads the params as the record P; a refusal of the record is "invalid_params" with the
// reader's reason (which names the key, never the value).
template <class P>
P readParams(const Json& params) {
    try {
        return P::fromJson(params);
    } catch (const quorlex::DecodeError& e) {
        throw RpcError(error_code::invalid_params, e.what());
    }
}

}  // namespace quord
