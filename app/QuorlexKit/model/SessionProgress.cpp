// Reading and writing a session's progress readout.
#include "model/SessionProgress.hpp"

namespace quorlex {

SessionProgress SessionProgress::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.lenientOr<double>("percent", 0), in.lenientOr<std::string>("label", "")};
}

OrderedJson SessionProgress::toJson() const {
    ObjectWriter out;
    out.put("percent", percent).put("label", label);
    return out.take();
}

}  // namespace quorlex
