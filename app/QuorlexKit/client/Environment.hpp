// The process environment as a map, the user's home folder, and the expansion of a leading
// tilde in the paths that the environment names.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quorlex::client {

using Environment = std::map<std::string, std::string>;

Environment processEnvironment();

// The value of `name` trimmed of white space and line breaks; absent when unset or blank.
std::optional<std::string> trimmedValue(const Environment& environment, std::string_view name);

// HOME when set, else the account's home folder; never with a trailing slash (except "/").
std::string homeFolder(const Environment& environment);

// "~" and "~/rest" use the home folder, "~name/rest" that user's home folder; any other path,
// and a tilde naming no user, is returned unchanged.
std::string expandTilde(std::string_view path, const Environment& environment);

}  // namespace quorlex::client
