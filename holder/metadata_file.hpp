// Writing the holder's metadata file: a new 0600 temporary sibling, then one rename.
#pragma once

#include <optional>
#include <string>

#include "protocol/holder_metadata.hpp"

namespace quor_holder {

// The temporary path: the extension replaced by "tmp." and 32 random hexadecimal digits.
std::string metadata_temp_path(const std::string& path);

// Returns the failure message, or none on success.
std::optional<std::string> write_metadata_file(const std::string& path,
                                               const quor_protocol::HolderMetadata& meta);

}  // namespace quor_holder
