// TerminalFrameStream: joins the replies of one terminal's frame requests into complete
// snapshots. A full frame replaces what it holds, a continuation appends the new output to the
// tail it kept, an unchanged reply reuses the held tail and lines; any reply that does not
// continue exactly from what it holds empties it, so the next request asks for a full frame.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>

#include "model/SessionSnapshot.hpp"

namespace quorlex {

// The reply did not continue the held stream; the stream is empty again.
class TerminalFrameStreamBreak : public std::runtime_error {
  public:
    TerminalFrameStreamBreak() : std::runtime_error("The terminal frame could not be read.") {}
};

class TerminalFrameStream {
  public:
    // The largest tail the holder keeps, so the largest a joined tail may be.
    static constexpr std::int64_t kMaxRetained = 65536;

    // The complete snapshot to show for `reply`; its `frameAppend` is none for a full frame,
    // empty when nothing changed, else the appended output. Throws TerminalFrameStreamBreak.
    SessionSnapshot apply(SessionSnapshot reply);

    const std::optional<SessionSnapshot>& previous() const { return previous_; }
    // The cursor to send with the next request: none asks for a full frame.
    std::optional<TerminalFrameCursor> cursor() const;

  private:
    SessionSnapshot append(SessionSnapshot reply);
    SessionSnapshot unchanged(SessionSnapshot reply);
    [[noreturn]] void breakStream();

    std::optional<SessionSnapshot> previous_;
};

}  // namespace quorlex
