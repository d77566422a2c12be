// Reading and writing a queued prompt.
#include "model/QueuedPrompt.hpp"

#include "protocol/text.hpp"

namespace quorlex {

QueuedPrompt QueuedPrompt::fromJson(const Json& value) {
    ObjectReader in(value);
    QueuedPrompt out;
    out.id = in.required<std::string>("id");
    // Wherever the prompt is read from (a snapshot, the queue's own replies), its id is shown.
    quor_protocol::clip_to_bytes(out.id, quor_protocol::max_name_bytes);
    out.text = in.lenientOr<std::string>("text", "");
    out.queuedAt = in.decodeLenientTimestamp("queued_at").value_or(0);
    return out;
}

OrderedJson QueuedPrompt::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("text", text).put("queued_at", queuedAt);
    return out.take();
}

}  // namespace quorlex
