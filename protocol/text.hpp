// Text helpers shared by the holder, the command-line client and the model: credential
// masking, clipping, the small Unicode routines they need (white space, UTF-8 stepping, case
// folding), and a nesting check for JSON texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quor_protocol {

inline constexpr std::string_view kRedactedMarker = "[REDACTED]";

// The system's own access-token prefixes; tokens issued by the daemon must start with one
// of them so that redaction recognises them.
inline constexpr std::string_view kLegacyTokenPrefix = "trv_";
inline constexpr std::string_view kDaemonTokenPrefix = "qrd_";

// Replaces bearer values and tokens with known access-token prefixes by "[REDACTED]".
// Returns the input byte for byte when nothing was masked. Never fails.
std::string redact_secrets(std::string_view text);

// Trims Unicode white space; longer than max_chars characters keeps the first max_chars - 1
// followed by "…". Never fails.
std::string clip_text(std::string_view text, std::size_t max_chars);

// The sizes of a workspace record's texts, the same at both ends: the daemon refuses longer
// ones from its callers, and what arrives from another router or daemon is cut to them.
inline constexpr std::size_t max_name_bytes = 256;    // ids, keys, names, labels
inline constexpr std::size_t max_title_bytes = 512;   // session and notification titles
inline constexpr std::size_t max_body_bytes = 16384;  // notification bodies
inline constexpr std::size_t max_path_bytes = 4096;   // folders, addresses
// A conversation page relayed from another router: each message's text, and all its texts.
inline constexpr std::size_t max_page_message_bytes = std::size_t{1} << 20;
inline constexpr std::size_t max_page_text_bytes = std::size_t{4} << 20;

// Cuts the text to at most max_bytes bytes, at the start of a UTF-8 character.
void clip_to_bytes(std::string& text, std::size_t max_bytes);
inline void clip_to_bytes(std::optional<std::string>& text, std::size_t max_bytes) {
    if (text) clip_to_bytes(*text, max_bytes);
}

// True for the code points with the Unicode White_Space property.
bool is_unicode_whitespace(char32_t cp);

// Removes Unicode white space from both ends (UTF-8 text; invalid bytes are not white space).
std::string_view trim_unicode_whitespace(std::string_view text);
std::string_view trim_unicode_whitespace_start(std::string_view text);
std::string_view trim_unicode_whitespace_end(std::string_view text);

// Lower-cases A..Z only.
// A-Z as a-z, every other byte as it is.
constexpr char ascii_lower_char(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view text);
// Lower-cases the way lenient readers compare texts with ASCII names: A..Z fold, and so does
// the Kelvin sign (the one non-ASCII character whose lower case is ASCII).
std::string fold_case(std::string_view text);

// Arrays and objects nested deeper than this are refused: reading or printing them recurses.
inline constexpr std::size_t kMaxJsonDepth = 512;
// True when no array or object in the JSON text opens more than `limit` levels deep (brackets
// inside strings do not count). Cheap enough to run before a recursive parser.
bool json_nesting_within(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Decodes one UTF-8 character at text[pos]. Returns its length in bytes (at least 1 when
// pos < size) and stores the code point, or U+FFFD for an invalid sequence (length 1).
std::size_t utf8_decode_at(std::string_view text, std::size_t pos, char32_t& cp);

}  // namespace quor_protocol
