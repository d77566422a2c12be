// A handler for the fatal signals (segmentation fault, bus error, illegal instruction,
// arithmetic fault, abort) that writes `QuorApp_<UTC time>.crash` with the signal, the build
// and a backtrace into the diagnostics folder, where "Show Latest Crash or Hang Report" finds
// it, and then lets the signal end the process as it would have.
#pragma once

#include <string>

namespace quorlex::diagnostics {

// Opens the folder now, as nothing may be allocated or looked up once the process is
// failing. False when the folder cannot be made or is not ours; a second call changes nothing.
bool installCrashHandler(const std::string& directory);

}  // namespace quorlex::diagnostics
