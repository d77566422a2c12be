// Reading the holder's metadata record: from the metadata file, or as `meta` in a snapshot.
#include "protocol/holder_metadata.hpp"
#include "protocol/member_reader.hpp"

namespace quor_protocol {

namespace {
template <class E>
void read_word(const MemberReader& in, std::string_view name, E& field,
               std::optional<E> (*from_wire)(std::string_view)) {
    if (const nlohmann::json* v = in.get(name)) {
        auto found = from_wire(MemberReader::as<std::string>(*v, name));
        if (!found) throw MemberError("`" + std::string(name) + "` is not a known word");
        field = *found;
    }
}
}  // namespace

HolderMetadata holder_metadata_from_json(const nlohmann::json& value) {
    const MemberReader in(value, "metadata");
    HolderMetadata m;
    in.read("session_id", m.session_id);
    in.read("paired_session_id", m.paired_session_id);
    in.read("headless", m.headless);
    in.read("title", m.title);
    in.read("project", m.project);
    in.read("workspace", m.workspace);
    in.read("cwd", m.cwd);
    read_word(in, "kind", m.kind, session_kind_from_wire);
    in.read("provider", m.provider);
    in.read("model", m.model);
    if (in.get("effort")) {
        EffortLevel level{};
        read_word(in, "effort", level, effort_level_from_wire);
        m.effort = level;
    }
    in.read("profile_id", m.profile_id);
    in.read("argv", m.argv);
    in.read("holder_pid", m.holder_pid);
    in.read("child_pid", m.child_pid);
    in.read("socket_path", m.socket_path);
    in.read("started_at", m.started_at);
    in.read("ended_at", m.ended_at);
    in.read("exit_code", m.exit_code);
    in.read("exit_signal", m.exit_signal);
    return m;
}

HolderMetadataReading parse_holder_metadata(std::string_view text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return {std::nullopt, "metadata file is not valid JSON"};
    try {
        return {holder_metadata_from_json(j), {}};
    } catch (const MemberError& e) {
        return {std::nullopt, e.what()};
    }
}

}  // namespace quor_protocol
