// Names ordered as file managers order them.
#pragma once

#include <string>

namespace quorlex::ui {

// Case-insensitive, digits by value ("item2" before "item10").
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace quorlex::ui
