// Reading and writing a session's progress readout.
#include "model/SessionProgress.hpp"

#include <algorithm>
#include <cmath>

namespace quorlex {

SessionProgress SessionProgress::fromJson(const Json& value) {
    ObjectReader in(value);
    // Takes the percent as it comes, even below 0 or above 100; limits apply only when the text is
    // made.
    return {in.lenientOr<double>("percent", 0), in.lenientOr<std::string>("label", "")};
}

OrderedJson SessionProgress::toJson() const {
    ObjectWriter out;
    out.put("percent", percent).put("label", label);
    return out.take();
}

std::string sessionProgressText(const std::string& label, double percent) {
    const std::string name = label.empty() ? "Session progress" : label;
    // Must come before the clamp, which lets NaN through, and converting NaN to int is undefined.
    // Infinities leave here too.
    if (!std::isfinite(percent)) return name;
    const double clamped = std::clamp(percent, 0.0, 100.0);
    // For example, 99.5 rounds to 100%, and -3 shows as 0%.
    return name + " \u00B7 " + std::to_string(static_cast<int>(std::round(clamped))) + "%";
}

}  // namespace quorlex
