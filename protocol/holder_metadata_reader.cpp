// Reading the holder's metadata record: from the metadata file, or as `meta` in a snapshot.
#include "protocol/holder_metadata.hpp"
#include "protocol/member_reader.hpp"

namespace quor_protocol {

namespace {

using M = HolderMetadata;

// Kind is an enum, so it goes through read_word with a word converter instead of the generic
// read_field.
void read_kind(JsonReader& in, M& m) {
    read_word(in, "kind", m.kind, session_kind_from_wire);
}

// Null returns early and leaves effort unset. Otherwise the word is read into a plain local first,
// because m.effort is an optional; it is assigned only once read_word has returned, so a refused
// word never leaves a made-up level behind.
void read_effort(JsonReader& in, M& m) {
    if (in.consume_null()) return;
    EffortLevel level{};
    read_word(in, "effort", level, effort_level_from_wire);
    m.effort = level;
}

// Each row binds a wire name to the function that stores its value. Rows are matched to members by
// name, so kind and effort can stand last here although they are written earlier.
constexpr Member<M> kMetadata[] = {
    {"session_id", read_field<&M::session_id>},
    {"paired_session_id", read_field<&M::paired_session_id>},
    {"headless", read_field<&M::headless>},
    {"title", read_field<&M::title>},
    {"project", read_field<&M::project>},
    {"workspace", read_field<&M::workspace>},
    {"cwd", read_field<&M::cwd>},
    {"provider", read_field<&M::provider>},
    {"model", read_field<&M::model>},
    {"profile_id", read_field<&M::profile_id>},
    {"argv", read_field<&M::argv>},
    {"holder_pid", read_field<&M::holder_pid>},
    {"child_pid", read_field<&M::child_pid>},
    {"socket_path", read_field<&M::socket_path>},
    {"started_at", read_field<&M::started_at>},
    {"ended_at", read_field<&M::ended_at>},
    {"exit_code", read_field<&M::exit_code>},
    {"exit_signal", read_field<&M::exit_signal>},
    {"kind", read_kind},
    {"effort", read_effort},
};

}  // namespace

HolderMetadata read_holder_metadata(JsonReader& in) {
    return read_record(in, kMetadata);
}

HolderMetadataReading parse_holder_metadata(std::string_view text) {
    try {
        JsonReader in(text);
        HolderMetadata m = read_holder_metadata(in);
        // Must come before the return: it is what refuses content after the record.
        in.finish();
        return {std::move(m), {}};
    } catch (const StrictJsonError& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace quor_protocol
