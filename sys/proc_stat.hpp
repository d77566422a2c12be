// What the kernel reports of a running process.
#pragma once

#include <sys/types.h>

namespace quor_sys {

// CPU time (user and system) the process has used, in clock ticks; -1 when it is gone.
long cpu_ticks(pid_t pid);

}  // namespace quor_sys
