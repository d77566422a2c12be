// Feeds outside bytes to the command line's reply reader: it must read a reply or refuse with
// a message, never crash, and a reply it reads never keeps a null result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/rpc_envelope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto reply = quor_protocol::parse_rpc_response(text, error);
    if (!reply) {
        if (error.empty()) std::abort();
        return 0;
    }
    if (!error.empty()) std::abort();
    if (reply->result && reply->result->is_null()) std::abort();
    // What the command line prints is dumped again: it must not throw on any text it took in.
    if (reply->result)
        (void)reply->result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
