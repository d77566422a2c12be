// Random version-4 UUIDs in their canonical upper-case text form (8-4-4-4-12 hex digits).
#pragma once

#include <string>

namespace quorlex {

std::string randomUUIDText();

}  // namespace quorlex
