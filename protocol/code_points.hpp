// Text as a sequence of characters, for readers that count and compare characters rather
// than bytes (screen-text readers, the prompt-draft history).
#pragma once

#include <string>
#include <string_view>

namespace quor_protocol::utf8 {

// The characters of `text`, decoded as utf8_lossy does (one U+FFFD per bad sequence).
std::u32string utf8_code_points(std::string_view text);

}  // namespace quor_protocol::utf8
