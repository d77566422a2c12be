// Mouse events to reports in the mode the program asked for (9, 1000, 1002, 1003) and its
// encoding (X10 bytes, 1005 UTF-8, 1006 SGR, 1015 decimal, 1016 SGR with pixels); and the
// wheel as cursor keys on the alternate screen (1007); and the test that a text is reports only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorlex::term {

enum class MouseButton : std::uint8_t {
    Left,
    Middle,
    Right,
    None,  // motion with no button held
    WheelUp,
    WheelDown,
    WheelLeft,
    WheelRight,
    Back,
    Forward,
};

enum class MouseAction : std::uint8_t { Press, Release, Motion };

struct MouseEvent {
    MouseButton button = MouseButton::Left;
    MouseAction action = MouseAction::Press;
    std::uint8_t modifiers = 0;  // Modifier bits of KeyEncoder.hpp
    unsigned col = 0;            // cell, from 0
    unsigned row = 0;
    unsigned x = 0;  // pixel within the grid, from 0 (for 1016)
    unsigned y = 0;
};

// The report, or empty when the mode does not report this event or the encoding cannot
// carry its position.
std::string encodeMouse(const MouseEvent& event, std::uint16_t tracking, std::uint16_t encoding);

// True when `text` is one or more reports of the encodings above and nothing else.
bool isMouseReports(std::string_view text);

// `lines` wheel steps as cursor up or down keys.
std::string encodeWheelAsArrows(bool up, unsigned lines, bool applicationCursor);

}  // namespace quorlex::term
