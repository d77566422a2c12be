// Whether a holder's process is still the one we started: its pid with the start time the
// kernel keeps for it, so a pid taken over by another process is not mistaken for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace quord {

// The start time of a running process in clock ticks since boot (field 22 of
// /proc/<pid>/stat); absent when there is no such process, it has exited (a zombie), or it
// cannot be looked at.
std::optional<std::uint64_t> processStartTicks(pid_t pid);

// True only when the process has certainly gone: no such pid, an exited one, or another
// process under the pid (its start time differs from `startTicks`). A process that cannot be
// looked at (no descriptor free, say) has not gone.
bool processGone(pid_t pid, std::optional<std::uint64_t> startTicks);

}  // namespace quord
