// Reading and writing a session's status chip.
#include "model/StatusPill.hpp"

namespace quorlex {

StatusPill StatusPill::fromJson(const Json& value) {
    ObjectReader in(value);
    StatusPill out;
    out.key = in.required<std::string>("key");
    out.text = in.required<std::string>("text");
    // The tone stays a plain string and is not matched against known words here, so code that
    // draws the pill must cope with an unfamiliar one.
    out.tone = in.required<std::string>("tone");
    return out;
}

OrderedJson StatusPill::toJson() const {
    ObjectWriter out;
    out.put("key", key).put("text", text).put("tone", tone);
    return out.take();
}

}  // namespace quorlex
