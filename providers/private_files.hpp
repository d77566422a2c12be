// Private files: records only the user may read, folders only the user may enter, atomic
// private writes, the canonical JSON text and its SHA-256 digest, and small path and JSON
// helpers shared by the evidence readers.
//
// Every failure throws ProviderError whose what() is the exact message for the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quor_providers {

class ProviderError : public std::runtime_error {
  public:
    explicit ProviderError(const std::string& message, int error_number = 0)
        : std::runtime_error(message), error_number_(error_number) {}
    // The system error number when the failure is a system error, else 0.
    int error_number() const { return error_number_; }

  private:
    int error_number_;
};

inline constexpr std::uint64_t kPrivateRecordLimit = 65536;

// "No such file or directory (os error 2)".
std::string system_error_text(int error_number);
[[noreturn]] void throw_system_error(int error_number);

// One JSON value from a private record (regular file, no group/other bits, owned by the
// effective user, at most max_bytes). A missing file is nullopt; a symbolic link, an unsafe
// file ("unsafe profile metadata"), growth while reading ("profile record too large"), a
// read failure or bad JSON throws.
std::optional<nlohmann::json> read_private_json(const std::string& path,
                                                std::uint64_t max_bytes = kPrivateRecordLimit);

// One JSON value (objects: the last of repeated keys wins) by the strict reader's rules;
// throws quor_protocol::StrictJsonError with its message.
nlohmann::json parse_strict_json(std::string_view text);

// Creates dir and its missing parents with mode 0700; an existing dir that grants any
// group or other bit is set to 0700. Throws the message on failure.
void ensure_private_dir(const std::string& dir);

// Writes bytes to path through a synced temporary sibling (mode 0600) and one rename;
// refuses a symbolic link at path. The target is untouched on every failure.
void write_private_file(const std::string& path, std::string_view bytes);

// The temporary sibling name write_private_file uses for path with the given 32 hex digits.
std::string temporary_sibling(const std::string& path, std::string_view hex32);

// Compact canonical text: keys in byte order, no white space, fixed escapes.
std::string canonical_json(const nlohmann::json& value);
std::string sha256_hex(std::string_view bytes);
std::string sha256_json_string(const nlohmann::json& value);

// Milliseconds since the Unix epoch; 0 before it.
std::uint64_t now_ms();

// Path components: repeated and trailing separators form none, "." counts only at the very
// start of a relative path, ".." is literal, nothing is resolved on disk.
std::vector<std::string> path_components(std::string_view path);
bool same_path(std::string_view a, std::string_view b);
// The parent folder (text before the last component), or nullopt for "/" and "".
std::optional<std::string> parent_path(std::string_view path);
std::string join_path(std::string_view dir, std::string_view name);
// A real directory (status without following links).
bool is_real_dir(const std::string& path);

// JSON values compared the way evidence rules compare them: integers and floating-point
// numbers never equal each other, objects compare by keys and values.
bool json_same(const nlohmann::json& a, const nlohmann::json& b);
// The member, or null when absent or when value is no object.
const nlohmann::json& json_member(const nlohmann::json& value, std::string_view key);
// A JSON integer (not floating) equal to n.
bool json_is_integer(const nlohmann::json& value, std::int64_t n);
// A non-negative JSON integer.
std::optional<std::uint64_t> json_timestamp(const nlohmann::json& value);
bool json_is_string(const nlohmann::json& value, std::string_view text);

}  // namespace quor_providers
