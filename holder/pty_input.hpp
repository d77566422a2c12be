// The writer of the agent's terminal input: bytes are written without blocking and what the
// terminal does not take at once waits in an ordered queue drained by its own thread, so a
// large paste never holds the live-state lock while the agent is not reading. Every write
// gets a ticket telling how much of it the terminal has taken, so its own request can
// report that, or its own error, and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sys/fd.hpp"

namespace quor_holder {

class PtyInput {
  public:
    struct Progress {
        enum class State { done, pending, failed, closed } state = State::pending;
        uint64_t taken = 0;  // bytes of this write the terminal has taken
        std::string error;   // failed: the write error
    };
    // One write: its place in the input stream, or its outcome when refused at once.
    struct Ticket {
        uint64_t start = 0;
        uint64_t end = 0;
        std::optional<Progress> refused;
    };

    // Takes a descriptor on the terminal's primary side; the open file is set non-blocking.
    // `on_progress` runs (on any thread, no lock held) whenever bytes are taken, a write
    // fails or the writer closes.
    explicit PtyInput(quor_sys::Fd fd, std::function<void()> on_progress = {},
                      size_t queue_limit = 64 * 1024 * 1024);
    ~PtyInput();
    PtyInput(const PtyInput&) = delete;
    PtyInput& operator=(const PtyInput&) = delete;

    // Hands all of `bytes` to the terminal in order after everything submitted before.
    Ticket submit(std::string_view bytes);
    Progress progress(const Ticket& ticket) const;
    // Drops what is still queued and stops writing; returns how many bytes were dropped.
    uint64_t close();
    // Bytes accepted but not yet taken by the terminal.
    size_t pending() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quor_holder
