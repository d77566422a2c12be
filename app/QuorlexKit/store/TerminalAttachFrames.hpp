// The last painted frame of the twelve most recent session runs, so that a terminal view
// built again for one of them (the user switched back) paints it at once instead of waiting
// for the daemon. A frame is handed out only while it provably still is what the terminal
// shows. Owned by the workspace restoration, for one connection; main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/SessionSnapshot.hpp"
#include "store/TerminalAttachOwner.hpp"

namespace quorlex::store {

class TerminalAttachFrames {
  public:
    using Owner = TerminalAttachOwner;
    // Columns by rows, as the view reported them.
    using Grid = std::pair<int, int>;

    struct Frame {
        Owner owner;
        Grid grid;
        std::string tail;
        std::vector<std::string> lines;
        std::optional<SessionTerminalModes> modes;
        std::optional<std::int64_t> lastOutputAt;
    };

    static constexpr std::size_t capacity = 12;
    static constexpr std::size_t maxTailBytes = 0x20000;
    static constexpr std::size_t maxLinesBytes = 0x40000;

    // Keeps what a view has just painted at `grid`, replacing the owner's older frame.
    void remember(const SessionSnapshot& session, const Owner& owner, Grid grid);
    // The session to paint on attach, its tail taken from the remembered frame; none unless
    // the frame was painted at this grid and still matches the session.
    std::optional<SessionSnapshot> frame(const SessionSnapshot& session, const Owner& owner,
                                         Grid grid) const;

    const std::deque<Frame>& recent() const { return recent_; }

  private:
    std::deque<Frame> recent_;  // oldest first, at most one per owner
};

}  // namespace quorlex::store
