// The holder's launch file: the record the daemon writes before it starts
// `quor-holder --spec <path>`, its strict reader with the exact refusal texts, and a writer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/holder_session_header.hpp"
#include "protocol/strict_json.hpp"

namespace quor_protocol {

// The header's 13 members, then these 7: the array form's element order.
struct HolderLaunchFile : HolderSessionHeader {
    std::map<std::string, std::string> env;  // applied in byte order of the names
    // The managed work profile (a stored profile record) as given; none when absent or null.
    std::optional<nlohmann::ordered_json> legacy_work_profile;
    std::string holders_dir;
    std::string socket_path;
    std::string metadata_path;
    uint16_t cols = 120;
    uint16_t rows = 40;
};

// Reads the value of `legacy_work_profile` (an object or an array; null is handled before)
// and gives the record as JSON. Refusals are thrown as StrictJsonError by the reader.
using ProfileRecordReader = std::function<nlohmann::ordered_json(JsonReader&)>;

struct LaunchFileResult {
    std::optional<HolderLaunchFile> launch;
    std::string error;  // the reader's message, with its position suffix
};

// Reads the whole file text. Without `profile_reader` the profile is taken as any
// well-formed JSON value.
LaunchFileResult parse_launch_file(std::string_view text,
                                   const ProfileRecordReader& profile_reader = {});

// The object form, for the daemon's launch file (absent optionals written as null).
nlohmann::ordered_json to_json(const HolderLaunchFile& launch);

}  // namespace quor_protocol
