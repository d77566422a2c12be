// The holder's metadata record: the session's identity, written to the holder's metadata
// file (pretty JSON) and embedded compactly as `meta` in every holder snapshot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/holder_session_header.hpp"
#include "protocol/json_writer.hpp"

namespace quor_protocol {

// The header's members, then these, in wire order. `paired_session_id` and `exit_signal` are
// left out when absent; the other optional members are written as null.
struct HolderMetadata : HolderSessionHeader {
    uint32_t holder_pid = 0;
    std::optional<uint32_t> child_pid;
    std::string socket_path;
    uint64_t started_at = 0;
    std::optional<uint64_t> ended_at;
    std::optional<int32_t> exit_code;
    // The signal that ended the agent, when one did (its exit code then reads 1).
    std::optional<int32_t> exit_signal;

    bool operator==(const HolderMetadata&) const = default;
};

nlohmann::ordered_json to_json(const HolderMetadata& meta);
// Its members, for the snapshot that embeds it (see protocol/json_writer.hpp).
void write_members(JsonTreeWriter& w, const HolderMetadata& meta);
void write_members(JsonTextWriter& w, const HolderMetadata& meta);

// The metadata file's text: two-space indented JSON with no line end after the closing brace.
std::string metadata_file_text(const HolderMetadata& meta);

class JsonReader;

// The daemon's readers of what the holder writes. Absent or null members keep their defaults
// (a holder of an older build may still be running); a member of the wrong type refuses the
// record. The first reads the record at the reader's place (`meta` in a holder snapshot) and
// throws StrictJsonError with the reason.
HolderMetadata read_holder_metadata(JsonReader& in);

struct HolderMetadataReading {
    std::optional<HolderMetadata> metadata;
    std::string error;  // set when metadata is absent
};
HolderMetadataReading parse_holder_metadata(std::string_view text);

}  // namespace quor_protocol
