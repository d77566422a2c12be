// Reading and writing a usage window.
#include "model/UsageWindow.hpp"

namespace quorlex {

UsageWindow UsageWindow::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.lenient<double>("used_percent"), in.decodeLenientTimestamp("reset_at")};
}

OrderedJson UsageWindow::toJson() const {
    // Only a window with both fields absent becomes null; a reset time without a percentage is
    // still written as an object.
    if (isEmpty()) return nullptr;
    ObjectWriter out;
    out.putOptional("used_percent", reportedPercent).putOptional("reset_at", resetAt);
    return out.take();
}

}  // namespace quorlex
