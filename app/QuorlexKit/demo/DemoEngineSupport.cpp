// Character-wise edits of UTF-8 text for the demo engine.
#include "demo/DemoEngineSupport.hpp"

#include "protocol/text.hpp"

namespace quorlex::demo::detail {

namespace {

std::size_t nextCharacter(std::string_view text, std::size_t pos) {
    char32_t ignored = 0;
    return pos + quor_protocol::utf8_decode_at(text, pos, ignored);
}

}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos = nextCharacter(text, pos)) ++count;
    return count;
}

std::string_view firstCharacters(std::string_view text, std::size_t count) {
    std::size_t pos = 0;
    for (; count > 0 && pos < text.size(); --count) pos = nextCharacter(text, pos);
    return text.substr(0, pos);
}

void dropLastCharacter(std::string& text) {
    // Walk forward so that a stray byte counts as one character, as in characterCount.
    std::size_t last = 0;
    for (std::size_t pos = 0; pos < text.size(); pos = nextCharacter(text, pos)) last = pos;
    text.erase(last);
}

}  // namespace quorlex::demo::detail
