// The holder's metadata record and its JSON forms.
#include "protocol/holder_metadata.hpp"

namespace quor_protocol {

namespace {

// One template serves both writers, so the tree and the text form cannot drift apart in members or
// order. A member added here also needs a row in the reader's kMetadata table, or it is written
// but not read back.
template <typename W>
void put_members(W& w, const HolderMetadata& m) {
    w.member("session_id", m.session_id);
    if (m.paired_session_id) w.member("paired_session_id", *m.paired_session_id);
    w.member("headless", m.headless);
    w.member("title", m.title);
    member_or_null(w, "project", m.project);
    member_or_null(w, "workspace", m.workspace);
    w.member("cwd", m.cwd);
    w.member("kind", wire_name(m.kind));
    member_or_null(w, "provider", m.provider);
    member_or_null(w, "model", m.model);
    // Effort is tested by hand because the optional holds an enum, which must first pass through
    // wire_name.
    if (m.effort)
        w.member("effort", wire_name(*m.effort));
    else
        w.null("effort");
    member_or_null(w, "profile_id", m.profile_id);
    w.member("argv", m.argv);
    w.member("holder_pid", m.holder_pid);
    member_or_null(w, "child_pid", m.child_pid);
    w.member("socket_path", m.socket_path);
    w.member("started_at", m.started_at);
    member_or_null(w, "ended_at", m.ended_at);
    member_or_null(w, "exit_code", m.exit_code);
    if (m.exit_signal) w.member("exit_signal", *m.exit_signal);
}

}  // namespace

void write_members(JsonTreeWriter& w, const HolderMetadata& m) {
    put_members(w, m);
}
void write_members(JsonTextWriter& w, const HolderMetadata& m) {
    put_members(w, m);
}

nlohmann::ordered_json to_json(const HolderMetadata& m) {
    return json_tree([&](auto& w) { put_members(w, m); });
}

// The replace handler turns invalid UTF-8, for instance in a title or an argument, into U+FFFD.
// With the default handler dump would throw and no metadata text would be produced.
std::string metadata_file_text(const HolderMetadata& meta) {
    return to_json(meta).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quor_protocol
