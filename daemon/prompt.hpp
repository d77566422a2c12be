// Prompt texts as the holder's guarded prompt write takes them.
#pragma once

#include <string>

namespace quord {

// Line ends become LF; other control characters, an empty prompt and one longer than the
// holder takes are refused with "invalid_params".
std::string normalisePrompt(std::string text);

}  // namespace quord
