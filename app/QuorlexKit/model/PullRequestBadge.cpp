// Reading and writing a session's pull-request badge.
#include "model/PullRequestBadge.hpp"

namespace quorlex {

PullRequestBadge PullRequestBadge::fromJson(const Json& value) {
    ObjectReader in(value);
    // The fallbacks repeat the member defaults of the struct, so change both together. The values
    // are matched by position: label, url, state.
    return {in.lenientOr<std::string>("label", "PR"), in.lenientOr<std::string>("url", ""),
            in.lenientOr<std::string>("state", "open")};
}

OrderedJson PullRequestBadge::toJson() const {
    ObjectWriter out;
    out.put("label", label).put("url", url).put("state", state);
    return out.take();
}

}  // namespace quorlex
