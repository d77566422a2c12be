// The writer of the agent's terminal input: bytes are written without blocking and what the
// terminal does not take at once waits in an ordered queue drained by its own thread, so a
// large paste never holds the live-state lock while the agent is not reading.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "holder/pty.hpp"

namespace quor_holder {

class PtyInput {
  public:
    // Takes a descriptor on the terminal's primary side; the open file is set non-blocking.
    explicit PtyInput(quor_sys::Fd fd, size_t queue_limit = 64 * 1024 * 1024);
    ~PtyInput();
    PtyInput(const PtyInput&) = delete;
    PtyInput& operator=(const PtyInput&) = delete;

    // Hands all of `bytes` to the terminal in order after everything submitted before.
    // Returns the error text of an earlier failed write, or of a full queue; none on success.
    std::optional<std::string> write_all(std::string_view bytes);
    // Bytes accepted but not yet taken by the terminal.
    size_t pending() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace quor_holder
