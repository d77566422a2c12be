// A frame's range and a screen's terminal modes read straight from a parser's events, without a
// tree: each frame carries both, and building and walking their small trees cost a third of its
// read. Only the shape the daemon writes is taken; at anything else the reader refuses, and the
// caller reads the whole reply afresh through the tree readers, which decide as they always do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/SessionTerminalModes.hpp"
#include "model/TerminalFrameRange.hpp"

namespace quorlex {

class TerminalMembersReader {
  public:
    enum class Kind { frameRange, terminalModes };
    enum class Step { more, done, refused };

    // Starts on the member's value, its key just read.
    void begin(Kind kind);

    Step startObject();
    Step endObject();
    Step startArray();
    Step endArray();
    Step key(std::string_view key);
    Step boolean(bool value);
    Step number(std::uint64_t value);
    Step negative(std::int64_t value);
    Step string(std::string& value);
    // A null, a fraction or anything else the daemon does not write here.
    Step other() { return Step::refused; }

    Kind kind() const { return kind_; }
    // The value read, once a step said done.
    TerminalFrameRange takeFrameRange() { return std::move(range_); }
    SessionTerminalModes takeTerminalModes() { return modes_; }

  private:
    enum class Level { value, range, cursor, grids, mark, modes };
    enum class Field {
        none,
        cursor,
        after,
        retained,
        grids,
        instance,
        offset,
        geometry,
        verbatim,
        cols,
        rows,
        alternateScreen,
        mouseTracking,
        mouseEncoding,
        alternateScroll,
        cursorVisible,
    };

    // Notes that `bit` of the open object's members came.
    Step took(unsigned bit);

    Kind kind_ = Kind::frameRange;
    Level level_ = Level::value;
    Field field_ = Field::none;
    TerminalFrameRange range_;
    SessionTerminalModes modes_;
    TerminalFrameCursor* cursor_ = nullptr;  // the cursor open now
    bool cursorRead_ = false;
    unsigned seen_ = 0;  // of the open object's required members
};

}  // namespace quorlex
