// Text order in which runs of digits compare by their value, everything else character by
// character, with no locale: version texts and version folder names.
#pragma once

#include <string>

namespace quorlex::store {

bool naturalTextLess(const std::string& a, const std::string& b);

}  // namespace quorlex::store
