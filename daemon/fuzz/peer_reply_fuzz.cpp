// Feeds outside bytes to the reader of a paired daemon's reply: it must read an envelope or
// refuse with a reason, never crash; a result read must write back and read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "daemon/request_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = quord::readPeerReply(text);
    if (auto* refusal = std::get_if<std::string>(&read)) {
        if (refusal->empty()) std::abort();
        return 0;
    }
    const auto& reply = std::get<quord::PeerReply>(read);
    if (!reply.ok) {
        if (reply.code.empty()) std::abort();
        return 0;
    }
    nlohmann::json again{{"ok", true}, {"result", reply.result}};
    auto reread = quord::readPeerReply(
        again.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    const auto* same = std::get_if<quord::PeerReply>(&reread);
    if (!same || !same->ok || same->result.type() != reply.result.type()) std::abort();
    return 0;
}
