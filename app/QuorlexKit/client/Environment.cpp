// Reading the environment and the account database.
#include "client/Environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "model/JsonFields.hpp"

extern char** environ;

namespace quorlex::client {

namespace {

// A null name means the account of the effective user. The entry's texts point into `buffer`, so
// the folder is copied out before returning. A failed lookup and an unknown user both give an
// empty result.
std::optional<std::string> accountHome(const char* name) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = name == nullptr
                       ? ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found)
                       : ::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    return std::string(found->pw_dir);
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

Environment processEnvironment() {
    Environment out;
    // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c". Entries
    // without one are skipped, and emplace keeps the first of two equal names.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return out;
}

std::optional<std::string> trimmedValue(const Environment& environment, std::string_view name) {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    const std::string_view trimmed = quor_protocol::trim_unicode_whitespace(found->second);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string homeFolder(const Environment& environment) {
    if (auto home = trimmedValue(environment, "HOME")) return withoutTrailingSlash(*home);
    return withoutTrailingSlash(accountHome(nullptr).value_or("/"));
}

std::string expandTilde(std::string_view path, const Environment& environment) {
    if (path.empty() || path.front() != '~') return std::string(path);
    const auto slash = path.find('/');
    // For "~bob/x" the slash is at 4, so the user is the 3 characters "bob" and the rest is "/x".
    // Without a slash, all that follows the tilde is the user.
    const std::string_view user =
        path.substr(1, slash == std::string_view::npos ? slash : slash - 1);
    const std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash);
    std::optional<std::string> home =
        user.empty() ? homeFolder(environment) : accountHome(std::string(user).c_str());
    if (!home) return std::string(path);
    std::string out = withoutTrailingSlash(*home);
    // With a home of "/", "~/x" would otherwise become "//x"; a bare "~" still gives "/".
    if (out == "/" && !rest.empty()) out.clear();
    return out + std::string(rest);
}

}  // namespace quorlex::client
