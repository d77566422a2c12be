// Feeds outside bytes to the events socket's line reader: it must read an event or ignore
// the line, never crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/event_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto event = quord::readEventLine(text);
    if (event) {
        if (const auto* s = std::get_if<quord::StatuslineEvent>(&*event)) {
            if (!s->windows.is_object() || s->windows.size() > 2) std::abort();
            if (s->profileId && s->profileId->empty()) std::abort();
        }
    }
    return 0;
}
