// Private records, private folders, atomic private writes and the canonical digest.
#include "providers/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "protocol/strict_json.hpp"
#include "protocol/uuid.hpp"
#include "providers/sha256.hpp"
#include "sys/private_files.hpp"

namespace quor_providers {

namespace {

std::string random_hex32() {
    return quor_protocol::uuid_to_simple(quor_protocol::random_uuid_v4());
}

void write_canonical_string(std::string& out, const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    // unsigned char matters: with a signed char, bytes from 0x80 would be negative and pass the
    // test for control characters.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 0x0F]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// The text is what gets hashed, so a change in spacing, key order or number format changes
// digests, and with them the stored binding keys and qualification file names that still have to
// match.
void write_canonical(std::string& out, const nlohmann::json& v) {
    using T = nlohmann::json::value_t;
    switch (v.type()) {
        case T::null:
        case T::discarded:
            out += "null";
            break;
        case T::boolean:
            out += v.get<bool>() ? "true" : "false";
            break;
        // Signed and unsigned storage of one value print alike, so the digest does not depend on
        // how the number was stored.
        case T::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            break;
        case T::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            break;
        case T::number_float: {
            const double d = v.get<double>();
            // JSON has no infinity or NaN, so they are written as null.
            if (!std::isfinite(d)) {
                out += "null";
                break;
            }
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof buf, d);
            std::string text(buf, res.ptr);
            // Keeps a float apart from an integer: 1.0 prints as 1 and becomes 1.0, while 1e+22
            // has an e and stays as it is.
            if (text.find_first_of(".e") == std::string::npos) text += ".0";
            out += text;
            break;
        }
        case T::string:
            write_canonical_string(out, v.get_ref<const std::string&>());
            break;
        case T::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& e : v) {
                if (!first) out.push_back(',');
                first = false;
                write_canonical(out, e);
            }
            out.push_back(']');
            break;
        }
        case T::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, value] : v.items()) {  // std::map: byte order of keys
                if (!first) out.push_back(',');
                first = false;
                write_canonical_string(out, key);
                out.push_back(':');
                write_canonical(out, value);
            }
            out.push_back('}');
            break;
        }
        case T::binary:
            out += "null";
            break;
    }
}

}  // namespace

std::string system_error_text(int error_number) {
    return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
           ")";
}

void throw_system_error(int error_number) {
    throw ProviderError(system_error_text(error_number), error_number);
}

std::optional<nlohmann::json> read_private_json(const std::string& path, std::uint64_t max_bytes) {
    std::string bytes;
    quor_sys::PrivateReadOptions options;
    options.max_bytes = static_cast<std::size_t>(max_bytes);
    if (auto err = quor_sys::read_private_file(path, bytes, options)) {
        switch (err->step) {
            case quor_sys::ReadError::Step::open:
                // A missing file is the one failure reported as an empty result, so callers can
                // treat absent evidence as normal; the others throw.
                if (err->code == ENOENT) return std::nullopt;
                throw_system_error(err->code);
            case quor_sys::ReadError::Step::unsafe:
                throw ProviderError("unsafe profile metadata");
            case quor_sys::ReadError::Step::read:
                throw_system_error(err->code);
            case quor_sys::ReadError::Step::grown:
                throw ProviderError("profile record too large");
        }
    }
    try {
        return quor_protocol::json_from_tree<nlohmann::json>(quor_protocol::parse_json_tree(bytes));
    } catch (const quor_protocol::StrictJsonError& e) {
        throw ProviderError(e.what());
    }
}

// Unlike read_private_json, lets StrictJsonError through; parse_json_output relies on catching it.
nlohmann::json parse_strict_json(std::string_view text) {
    return quor_protocol::json_from_tree<nlohmann::json>(quor_protocol::parse_json_tree(text));
}

void ensure_private_dir(const std::string& dir) {
    quor_sys::PrivateDirOptions options;
    options.narrow = quor_sys::PrivateDirOptions::Narrow::when_shared;
    auto err = quor_sys::make_private_dir(dir, options);
    if (!err) return;
    const std::string cause = system_error_text(err->code);
    using Step = quor_sys::DirError::Step;
    switch (err->step) {
        case Step::inspect:
            // Code 0 marks a failed rule, not a system call: the path exists but is not a real
            // directory.
            if (err->code == 0)
                throw ProviderError("directory " + dir + " must be a real non-symlink directory");
            throw ProviderError("cannot stat " + err->path + ": " + cause, err->code);
        case Step::create:
            throw ProviderError("failed creating " + err->path + ": " + cause, err->code);
        case Step::verify:
            if (err->code == 0) throw ProviderError("directory " + dir + " must not be a symlink");
            throw ProviderError("cannot stat directory " + dir + ": " + cause, err->code);
        case Step::owner:
        case Step::narrow:
            break;
    }
    throw ProviderError("failed setting 0700 on " + dir + ": " + cause, err->code);
}

std::string temporary_sibling(const std::string& path, std::string_view hex32) {
    return quor_sys::temporary_sibling(path, hex32);
}

void write_private_file(const std::string& path, std::string_view bytes) {
    // A bare file name has an empty parent, which means the current directory, so there is nothing
    // to create.
    if (auto parent = parent_path(path); parent && !parent->empty()) ensure_private_dir(*parent);
    auto err = quor_sys::write_private_file(path, bytes, random_hex32());
    if (!err) return;
    using Step = quor_sys::FileError::Step;
    switch (err->step) {
        case Step::link:
            throw ProviderError("refusing symlink target " + path);
        case Step::create:
            throw ProviderError(
                "failed creating " + err->path + ": " + system_error_text(err->code), err->code);
        case Step::write:
            // A negative code stands for a short write, which has no errno to report.
            if (err->code < 0) throw ProviderError("failed to write whole buffer");
            throw_system_error(err->code);
        case Step::sync:
            throw_system_error(err->code);
        case Step::publish:
            break;
    }
    throw ProviderError("failed renaming " + path + ": " + system_error_text(err->code), err->code);
}

std::string canonical_json(const nlohmann::json& value) {
    std::string out;
    out.reserve(128);
    write_canonical(out, value);
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return hex_digest(digest.finish());
}

// Hashes the JSON text, not the bare characters: the string ab is hashed as four bytes, quotes
// included.
std::string sha256_json_string(const nlohmann::json& value) {
    return sha256_hex(canonical_json(value));
}

std::uint64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives 0, where the cast would give a huge time.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The root becomes a part of its own, and empty parts and inner dots are dropped: /a//b/./c/ gives
// /, a, b, c. A double dot is kept, as no link is looked up.
std::vector<std::string> path_components(std::string_view path) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!path.empty() && path[0] == '/') {
        out.emplace_back("/");
        i = 1;
    }
    const bool relative = out.empty();
    bool first = true;
    while (i <= path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty()) {
            // A leading dot survives in a relative path, so ./a and a stay different; a/./b gives
            // a, b.
            if (part != "." || (relative && first)) out.emplace_back(part);
            first = false;
        }
        i = end + 1;
    }
    return out;
}

// Compares text by parts without touching the file system: /a/b/ equals /a/b, but a link and its
// target differ.
bool same_path(std::string_view a, std::string_view b) {
    return path_components(a) == path_components(b);
}

// Gives /a for /a/b//, / for /a, an empty string for the bare name a, and no value for / or an
// empty path. Callers tell the last two apart.
std::optional<std::string> parent_path(std::string_view path) {
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    const std::string_view trimmed = path.substr(0, end);
    if (trimmed.empty() || trimmed == "/") return std::nullopt;
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string_view::npos) return std::string();
    std::size_t parent_end = slash;
    while (parent_end > 0 && trimmed[parent_end - 1] == '/') --parent_end;
    if (parent_end == 0) return std::string("/");
    return std::string(trimmed.substr(0, parent_end));
}

std::string join_path(std::string_view dir, std::string_view name) {
    std::string out(dir);
    // An empty dir gives the bare name; adding a slash would make the path absolute.
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

bool is_real_dir(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a link to a directory is false; so is a failed lookup.
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stricter than nlohmann's ==, under which 1 equals 1.0: an integer and a float differ here. That
// is why arrays and objects are walked by hand, so that the rule holds at depth too.
bool json_same(const nlohmann::json& a, const nlohmann::json& b) {
    const bool a_int = a.is_number_integer();
    const bool b_int = b.is_number_integer();
    if (a_int || b_int) {
        if (!(a_int && b_int)) return false;
        return a == b;  // nlohmann compares signed and unsigned integers by value
    }
    if (a.is_number_float() || b.is_number_float()) {
        return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
    }
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!json_same(a[i], b[i])) return false;
        }
        return true;
    }
    if (a.is_object()) {
        // Equal sizes and each key of a found in b prove the key sets equal, since keys are
        // unique.
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a.items()) {
            const auto it = b.find(key);
            if (it == b.end() || !json_same(value, *it)) return false;
        }
        return true;
    }
    return a == b;
}

const nlohmann::json& json_member(const nlohmann::json& value, std::string_view key) {
    // Shared null, so a reference can be returned for a missing key or a non-object. Otherwise the
    // reference points into value, which must outlive it.
    static const nlohmann::json kNull;
    if (!value.is_object()) return kNull;
    const auto it = value.find(key);
    return it == value.end() ? kNull : *it;
}

bool json_is_integer(const nlohmann::json& value, std::int64_t n) {
    // is_number_integer is true for unsigned numbers too, so they are handled first. Without n >=
    // 0, a cast n of -1 would equal 18,446,744,073,709,551,615.
    if (value.is_number_unsigned())
        return n >= 0 && value.get<std::uint64_t>() == static_cast<std::uint64_t>(n);
    if (value.is_number_integer()) return value.get<std::int64_t>() == n;
    return false;
}

// Accepts non-negative integers in either storage; -1, 5.0 and the string 5 give no value, which
// callers treat as missing evidence.
std::optional<std::uint64_t> json_timestamp(const nlohmann::json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

bool json_is_string(const nlohmann::json& value, std::string_view text) {
    // The type test must come first, as get_ref throws on a value that is not a string.
    return value.is_string() && value.get_ref<const std::string&>() == text;
}

}  // namespace quor_providers
