// UsageWindow: the used percentage and reset time of one usage window. The empty window (both
// fields absent) is written as JSON null.
#pragma once

#include <cstdint>
#include <optional>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct UsageWindow {
    std::optional<double> reportedPercent;
    std::optional<std::int64_t> resetAt;

    bool isEmpty() const { return !reportedPercent && !resetAt; }
    double usedPercent() const { return reportedPercent.value_or(0); }
    void setUsedPercent(double percent) { reportedPercent = percent; }

    std::size_t hashValue() const { return hashFields(reportedPercent, resetAt); }
    static UsageWindow fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const UsageWindow&) const = default;
};

}  // namespace quorlex
