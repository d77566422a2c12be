// What the daemon makes of a holder's render reply, for tests that paint a real holder's frames.
#pragma once

#include "holder/tests/holder_harness.hpp"
#include "model/SessionSnapshot.hpp"
#include "protocol/holder_response.hpp"

namespace quorlex::terminal::testing {

inline SessionSnapshot frameOf(const holder_test::json& reply) {
    const holder_test::json& snap = reply.at("snapshot");
    SessionSnapshot s;
    s.id = "sess-1";
    s.ptyTail = snap.value("pty_tail", "");
    s.tailState = snap.value(quor_protocol::kTailState, "");
    for (const auto& line : snap.at("screen_lines")) s.screenLines.push_back(line);
    if (snap.contains("screen_styles"))
        for (const auto& style : snap.at("screen_styles")) s.screenStyles.push_back(style);
    s.frameRange = TerminalFrameRange::fromJson(snap.at("render"));
    s.terminalModes = SessionTerminalModes::fromJson(snap.at("terminal_modes"));
    if (snap.contains("cursor_visible")) s.terminalModes->cursorVisible = snap.at("cursor_visible");
    return s;
}

}  // namespace quorlex::terminal::testing
