// The guarded writer of the diagnostics files: a private folder owned by the user and locked
// for every write, regular files with one link, appends of whole records, and rotation of a
// log that would pass 256 KiB to its `.previous.jsonl` sibling.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/fd.hpp"

namespace quorlex::diagnostics {

enum class DiagnosticsFile { workspace, performance, slowdowns, report };

std::string_view fileName(DiagnosticsFile file);

enum class WriteResult {
    written,
    // The folder or file is missing and cannot be made, or is not ours, not private or linked.
    noPermission,
    // The write was short or failed; no partial record stays behind.
    failed,
};

inline constexpr std::int64_t rotationBytes = 262144;

// The folder, made (0700) when missing, opened without following a link; invalid unless it
// is ours and private. Not locked.
quor_sys::Fd openDiagnosticsFolder(const std::string& directory);

// Appends `bytes` to a log file (or replaces the report). Empty bytes only make sure that the
// folder and the file exist and are safe. Callers serialise writes within the process; the
// folder lock serialises them across processes.
WriteResult writeDiagnosticsFile(const std::string& directory, std::string_view bytes,
                                 DiagnosticsFile file);

}  // namespace quorlex::diagnostics
