// The demo board's owner questions: two open tasks' questions for the owner and for an agent,
// one answered and kept as a decision, in the listing the board's command-line tool prints.
#pragma once

#include <cstdint>

#include "model/JsonFields.hpp"

namespace quorlex::demo {

Json demoOwnerQuestions(std::int64_t now);

}  // namespace quorlex::demo
