// Feeds outside bytes to the holder's request and launch file readers: they must refuse
// with a message or accept, never crash, and an accepted request must write back and re-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/holder_launch_file.hpp"
#include "protocol/holder_request.hpp"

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
    return 0;
}
