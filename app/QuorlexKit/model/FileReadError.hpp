// The file-read failures of the conversation readers, told apart by kind: not the expected,
// safe file; a file whose identity changed; data that changed or is malformed; a read given up;
// a line too long to hold.
#pragma once

#include <stdexcept>

namespace quorlex {

struct FileReadError : std::runtime_error {
    enum class Kind { noPermission, unknown, corrupt, cancelled, tooLarge };
    Kind kind;
    FileReadError(Kind k, const char* what) : std::runtime_error(what), kind(k) {}
};

}  // namespace quorlex
