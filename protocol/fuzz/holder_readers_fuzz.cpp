// Feeds outside bytes to the holder's request and launch-spec readers: they must refuse
// with a message or accept, never crash, and an accepted request must write back and re-read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/holder_launch_spec.hpp"
#include "protocol/holder_request.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto request = quor_protocol::parse_holder_request(text);
    if (request.request) {
        const auto again = quor_protocol::parse_holder_request(
            quor_protocol::to_json(*request.request).dump());
        if (!again.request) std::abort();
    } else if (request.error.empty()) {
        std::abort();
    }

    const auto spec = quor_protocol::parse_launch_spec(text);
    if (!spec.spec && spec.error.empty()) std::abort();
    return 0;
}
