// TerminalFrameCursor and TerminalFrameRange: a position in a session's output stream and the
// range one terminal frame covers (its end, the cursor it continues from, the retained tail).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/JsonFields.hpp"

namespace quorlex {

struct TerminalFrameCursor {
    std::string instance;
    std::uint64_t offset = 0;
    std::uint64_t geometry = 0;
    bool verbatim = false;

    static TerminalFrameCursor fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const TerminalFrameCursor&) const = default;
};

struct TerminalFrameRange {
    TerminalFrameCursor cursor;
    // Absent for a full frame.
    std::optional<TerminalFrameCursor> after;
    std::optional<std::int64_t> retained;

    static TerminalFrameRange fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const TerminalFrameRange&) const = default;
};

}  // namespace quorlex
