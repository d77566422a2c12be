// Feeds outside bytes to the control socket's line reader: it must read a request or refuse
// with a code and a message, never crash; a request read must write back and read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/request_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = quord::readRequestLine(text);
    if (auto* refusal = std::get_if<quord::RequestRefusal>(&read)) {
        if (refusal->code.empty() || refusal->message.empty()) std::abort();
        return 0;
    }
    const auto& request = std::get<quord::RequestLine>(read);
    if (!request.params.is_object()) std::abort();
    nlohmann::json again{
        {"id", request.id}, {"method", request.method}, {"params", request.params}};
    auto reread = quord::readRequestLine(
        again.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    const auto* same = std::get_if<quord::RequestLine>(&reread);
    if (!same || same->method != request.method || same->id != request.id) std::abort();
    return 0;
}
