// Reading and writing a conversation turn summary.
#include "model/TurnItem.hpp"

namespace quorlex {

TurnItem TurnItem::fromJson(const Json& value) {
    ObjectReader in(value);
    TurnItem out;
    // Read before the id, because a missing id is built from it: seq 7 gives "turn_7", and an item
    // with neither gives "turn_0".
    out.seq = in.lenientOr<std::int64_t>("seq", 0);
    auto id = in.lenient<std::string>("id");
    out.id = id ? std::move(*id) : "turn_" + std::to_string(out.seq);
    out.timestamp = in.decodeLenientTimestamp("timestamp").value_or(0);
    out.role = in.lenientOr<std::string>("role", "unknown");
    out.summary = in.lenientOr<std::string>("summary", "");
    out.detail = in.lenient<std::string>("detail");
    out.diff = in.lenient<std::string>("diff");
    return out;
}

// Writes the id and the defaults as ordinary members, so an id built while reading becomes an
// explicit one for the next reader.
OrderedJson TurnItem::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("seq", seq)
        .put("timestamp", timestamp)
        .put("role", role)
        .put("summary", summary)
        .putOptional("detail", detail)
        .putOptional("diff", diff);
    return out.take();
}

}  // namespace quorlex
