// The holder's metadata record and its JSON forms.
#include "protocol/holder_metadata.hpp"

namespace quor_protocol {

namespace {
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& v) {
    if (v) return nlohmann::ordered_json(*v);
    return nullptr;
}
}  // namespace

nlohmann::ordered_json to_json(const HolderMetadata& m) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["session_id"] = m.session_id;
    if (m.paired_session_id) j["paired_session_id"] = *m.paired_session_id;
    j["headless"] = m.headless;
    j["title"] = m.title;
    j["project"] = or_null(m.project);
    j["workspace"] = or_null(m.workspace);
    j["cwd"] = m.cwd;
    j["kind"] = std::string(wire_name(m.kind));
    j["provider"] = or_null(m.provider);
    j["model"] = or_null(m.model);
    if (m.effort)
        j["effort"] = std::string(wire_name(*m.effort));
    else
        j["effort"] = nullptr;
    j["profile_id"] = or_null(m.profile_id);
    j["argv"] = m.argv;
    j["holder_pid"] = m.holder_pid;
    j["child_pid"] = or_null(m.child_pid);
    j["socket_path"] = m.socket_path;
    j["started_at"] = m.started_at;
    j["ended_at"] = or_null(m.ended_at);
    j["exit_code"] = or_null(m.exit_code);
    if (m.exit_signal) j["exit_signal"] = *m.exit_signal;
    return j;
}

std::string metadata_file_text(const HolderMetadata& meta) {
    return to_json(meta).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quor_protocol
