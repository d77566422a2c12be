// Reading and writing a queued prompt.
#include "model/QueuedPrompt.hpp"

namespace quorlex {

QueuedPrompt QueuedPrompt::fromJson(const Json& value) {
    ObjectReader in(value);
    QueuedPrompt out;
    out.id = in.required<std::string>("id");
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
