// Reading and writing a provider turn.
#include "model/ProviderTurn.hpp"

namespace quorlex {

ProviderTurn ProviderTurn::fromJson(const Json& value) {
    ObjectReader in(value);
    ProviderTurn out;
    // The start is the one field read as required; end and token count are optional members, so a
    // turn without them stays distinct from one holding zero.
    out.started_at_ms = in.required<std::int64_t>("started_at_ms");
    out.ended_at_ms = in.optional<std::int64_t>("ended_at_ms");
    out.tokens = in.optional<std::uint64_t>("tokens");
    return out;
}

OrderedJson ProviderTurn::toJson() const {
    ObjectWriter out;
    // The keys must match those read in fromJson.
    out.put("started_at_ms", started_at_ms)
        .putOptional("ended_at_ms", ended_at_ms)
        .putOptional("tokens", tokens);
    return out.take();
}

}  // namespace quorlex
