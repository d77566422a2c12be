// SessionProgress: a session's progress readout (a percentage, unclamped, and a label).
#pragma once

#include <string>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct SessionProgress {
    double percent = 0;
    std::string label;

    std::size_t hashValue() const { return hashFields(percent, label); }
    static SessionProgress fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const SessionProgress&) const = default;
};

// "<label> · <n>%": the label (or "Session progress"), the percent clamped to 0-100 and
// rounded half away from zero; the label alone for a percent that is not a number.
std::string sessionProgressText(const std::string& label, double percent);

}  // namespace quorlex
