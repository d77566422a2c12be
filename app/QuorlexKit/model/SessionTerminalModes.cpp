// Reading and writing a session's terminal modes.
#include "model/SessionTerminalModes.hpp"

namespace quorlex {

SessionTerminalModes SessionTerminalModes::fromJson(const Json& value) {
    ObjectReader in(value);
    SessionTerminalModes out;
    // Required and optional members must stay in step with TerminalMembersReader, which reads the
    // same modes from parser events: its modeMembers mask demands these three and lets the next
    // two be missing.
    out.alternateScreen = in.required<bool>("alternate_screen");
    out.mouseTracking = in.required<std::uint16_t>("mouse_tracking");
    out.mouseEncoding = in.required<std::uint16_t>("mouse_encoding");
    // Held as optionals, so a reply that leaves these two out can be told from one that says
    // false.
    out.alternateScroll = in.optional<bool>("alternate_scroll");
    out.cursorVisible = in.optional<bool>("cursor_visible");
    return out;
}

OrderedJson SessionTerminalModes::toJson() const {
    ObjectWriter out;
    out.put("alternate_screen", alternateScreen)
        .put("mouse_tracking", mouseTracking)
        .put("mouse_encoding", mouseEncoding)
        .putOptional("alternate_scroll", alternateScroll)
        .putOptional("cursor_visible", cursorVisible);
    return out.take();
}

}  // namespace quorlex
