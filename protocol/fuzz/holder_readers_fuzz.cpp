// Feeds outside bytes to the holder's request and launch file readers and to the daemon's
// readers of holder replies and metadata: they must refuse with a message or accept, never
// crash, and an accepted request or reply must write back and re-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/holder_launch_file.hpp"
#include "protocol/holder_metadata.hpp"
#include "protocol/holder_request.hpp"
#include "protocol/holder_response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto request = quor_protocol::parse_holder_request(text);
    if (request.request) {
        const auto again =
            quor_protocol::parse_holder_request(quor_protocol::to_json(*request.request).dump());
        if (!again.request) std::abort();
    } else if (request.error.empty()) {
        std::abort();
    }

    const auto launch = quor_protocol::parse_launch_file(text);
    if (!launch.launch && launch.error.empty()) std::abort();

    const auto reply = quor_protocol::parse_holder_response(text);
    if (reply.response) {
        const auto again = quor_protocol::parse_holder_response(
            quor_protocol::encode_holder_response(*reply.response));
        if (!again.response) std::abort();
    } else if (reply.error.empty()) {
        std::abort();
    }
    const auto meta = quor_protocol::parse_holder_metadata(text);
    if (!meta.metadata && meta.error.empty()) std::abort();
    return 0;
}
