// Text and argument helpers of quor-radozu: Unicode trimming, control-character removal,
// number and boolean words, and the small defaults shared by the commands.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/cli.hpp"
#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

namespace quor_cli {

// These helpers turn raw words, standard input and environment values into checked values for the
// commands. The number and key readers answer bad input with an empty optional and leave the
// message to the caller, parse_bool_word supplies its own sentence, and require_project_dir ends
// the command. Standard input and the current folder are repaired to valid UTF-8, whereas an
// environment value that is not valid counts as unset.
std::string trim_unicode(std::string_view text) {
    return std::string(quor_protocol::trim_unicode_whitespace(text));
}

bool is_blank(std::string_view text) {
    return trim_unicode(text).empty();
}

std::string strip_controls(std::string_view text, bool keep_layout) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            if (keep_layout && (b == '\n' || b == '\t')) out += static_cast<char>(b);
            continue;
        }
        // U+0080 to U+009F are written in UTF-8 as C2 followed by 80 to 9F, so both bytes must go
        // together. C2 with any other follower, such as A0, is ordinary text and is kept.
        if (b == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                ++i;
                continue;
            }
        }
        out += static_cast<char>(b);
    }
    return out;
}

// Gives an empty string when from is at or past the end.
std::string join_words(const std::vector<std::string>& words, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        if (i > from) out += ' ';
        out += words[i];
    }
    return out;
}

// Sets error only on failure; after a success it still holds whatever was there before.
std::optional<bool> parse_bool_word(const std::string& word, std::string& error) {
    std::string w = ascii_lower(trim_unicode(word));
    if (w == "1" || w == "on" || w == "yes" || w == "true" || w == "enable" || w == "enabled")
        return true;
    if (w == "0" || w == "no" || w == "off" || w == "false" || w == "disable" || w == "disabled")
        return false;
    error = "invalid boolean '" + w + "'; expected true or false";
    return std::nullopt;
}

std::optional<std::uint64_t> read_u64(std::string_view word) {
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 read so far, a 5 still fits and gives UINT64_MAX, while a 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint16_t> read_u16(std::string_view word) {
    auto value = read_u64(word);
    if (!value || *value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Refusing a leading "--" keeps an option with a forgotten value from swallowing the next option.
// A single dash, as in "-1", passes.
bool option_value_ok(const std::string& word) {
    return !is_blank(word) && word.rfind("--", 0) != 0;
}

std::optional<std::pair<std::string, std::string>> split_key_value(const std::string& word) {
    auto eq = word.find('=');
    if (eq == std::string::npos) return std::nullopt;
    // Splits at the first sign only: "a=b=c" gives "a" and "b=c". Key and value may each be empty.
    return std::make_pair(word.substr(0, eq), word.substr(eq + 1));
}

std::string read_stdin_payload() {
    // On a terminal the read would wait for someone to type, so no payload is assumed.
    if (isatty(STDIN_FILENO)) return "";
    constexpr std::size_t kLimit = 262144;
    std::string bytes;
    char buffer[16384];
    while (bytes.size() < kLimit) {
        // Never asks for more than is left of the 262144 bytes; input beyond that stays unread.
        std::size_t want = std::min(sizeof buffer, kLimit - bytes.size());
        ssize_t n = ::read(STDIN_FILENO, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        // End of input and a read error both stop here, and the bytes already read are still
        // returned.
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return to_valid_utf8(bytes);
}

std::string require_project_dir(const std::optional<std::string>& dir, bool json) {
    std::string typed = dir.value_or(".");
    // With a null buffer realpath allocates the result, so every way out has to free it.
    char* resolved = ::realpath(typed.c_str(), nullptr);
    struct stat st {};
    if (resolved == nullptr || ::stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::free(resolved);
        // This call must not return: resolved is already freed and may have been null.
        exit_with_error(json, "Choose an existing project directory: " + typed);
    }
    std::string path(resolved);
    std::free(resolved);
    if (!is_valid_utf8(path)) exit_with_error(json, "path contains invalid UTF-8 characters");
    return path;
}

std::string current_dir_text() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // Only a buffer that is too small is worth another try. The size doubles from 4096, and
        // the growth ends once it has passed 1 MiB.
        if (errno != ERANGE || buffer.size() > (1u << 20)) return "";
        buffer.resize(buffer.size() * 2);
    }
    return to_valid_utf8(buffer.data());
}

std::optional<std::string> env_text(std::string_view name) {
    // A string_view need not end in a null byte, which getenv requires, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string home_dir() {
    // The fallback covers an unset or invalid HOME; one that is set but empty comes back as "".
    return env_text("HOME").value_or("/tmp");
}

std::string system_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace quor_cli
