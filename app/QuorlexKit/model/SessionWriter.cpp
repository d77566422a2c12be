// Reading and writing a session's current writer.
#include "model/SessionWriter.hpp"

namespace quorlex {

SessionWriter SessionWriter::fromJson(const Json& value) {
    ObjectReader in(value);
    SessionWriter out;
    out.provider = in.required<std::string>("provider");
    out.model = in.optional<std::string>("model");
    out.profileId = in.required<std::string>("profile_id");
    return out;
}

OrderedJson SessionWriter::toJson() const {
    ObjectWriter out;
    // The order of this chain sets the key order, with model between provider and profile_id,
    // although the struct declares model last. Sorting it by declaration would change what is
    // sent.
    out.put("provider", provider).putOptional("model", model).put("profile_id", profileId);
    return out.take();
}

}  // namespace quorlex
