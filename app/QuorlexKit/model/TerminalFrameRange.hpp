// TerminalFrameCursor and TerminalFrameRange: a position in a session's output stream and the
// range one terminal frame covers (its end, the cursor it continues from, the retained tail,
// and the grid each part of the tail was written at).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/JsonFields.hpp"

namespace quorlex {

struct TerminalFrameCursor {
    std::string instance;
    std::uint64_t offset = 0;
    std::uint64_t geometry = 0;
    bool verbatim = false;

    static TerminalFrameCursor fromJson(const Json& value);
    OrderedJson toJson() const;
    template <class Writer>
    void writeMembers(Writer& out) const;
    bool operator==(const TerminalFrameCursor&) const = default;
};

// From `offset` of the output stream on, the program wrote for a grid of cols by rows.
struct TerminalGridMark {
    std::uint64_t offset = 0;
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;

    static TerminalGridMark fromJson(const Json& value);
    OrderedJson toJson() const;
    template <class Writer>
    void writeMembers(Writer& out) const;
    bool operator==(const TerminalGridMark&) const = default;
};

struct TerminalFrameRange {
    TerminalFrameCursor cursor;
    // Absent for a full frame.
    std::optional<TerminalFrameCursor> after;
    std::optional<std::int64_t> retained;
    // The grids of the retained tail, oldest first: the first one is in effect at its start.
    std::vector<TerminalGridMark> grids;

    static TerminalFrameRange fromJson(const Json& value);
    OrderedJson toJson() const;
    template <class Writer>
    void writeMembers(Writer& out) const;
    bool operator==(const TerminalFrameRange&) const = default;
};

}  // namespace quorlex
