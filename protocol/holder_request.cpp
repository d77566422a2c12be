// Requests on a holder's socket: operation names and the sender's object form.
#include "protocol/holder_request.hpp"

namespace quor_protocol {

const char* op_name(const HolderRequest& request) {
    return kHolderOpNames[request.index()];
}

namespace {

template <typename W>
void put_members(W& w, const FrameCursor& c) {
    put_flat(w, "instance", c.instance, "offset", c.offset, "geometry", c.geometry, "verbatim",
             c.verbatim);
}

template <typename W>
void put_members(W& w, const TerminalModes& m) {
    put_flat(w, "alternate_screen", m.alternate_screen, "alternate_scroll", m.alternate_scroll,
             "mouse_tracking", m.mouse_tracking, "mouse_encoding", m.mouse_encoding);
}

}  // namespace

void write_members(JsonTreeWriter& w, const FrameCursor& c) {
    put_members(w, c);
}
void write_members(JsonTextWriter& w, const FrameCursor& c) {
    put_members(w, c);
}
void write_members(JsonTreeWriter& w, const TerminalModes& m) {
    put_members(w, m);
}
void write_members(JsonTextWriter& w, const TerminalModes& m) {
    put_members(w, m);
}

nlohmann::ordered_json to_json(const FrameCursor& c) {
    return json_tree([&](auto& w) { put_members(w, c); });
}

nlohmann::ordered_json to_json(const TerminalModes& m) {
    return json_tree([&](auto& w) { put_members(w, m); });
}

namespace {

using J = nlohmann::ordered_json;

void fields(J&, const holder_op::Ping&) {}
void fields(J&, const holder_op::Inspect&) {}
void fields(J&, const holder_op::InspectInput&) {}
void fields(J&, const holder_op::Stop&) {}
void fields(J&, const holder_op::ShutdownHolder&) {}
void fields(J& j, const holder_op::Render& r) {
    if (r.after) j["after"] = to_json(*r.after);
}
void fields(J& j, const holder_op::InteractiveWrite& w) {
    j["bytes"] = w.bytes;
    j["foreground_pgid"] = w.foreground_pgid;
    j["input_generation"] = w.input_generation;
    j["terminal_modes"] = to_json(w.terminal_modes);
    if (w.answer_generation) j["answer_generation"] = true;
}
void fields(J& j, const holder_op::Write& w) {
    j["bytes"] = w.bytes;
    j["submit_prompt"] = w.submit_prompt;
    if (w.expected_screen_epoch) j["expected_screen_epoch"] = *w.expected_screen_epoch;
    if (w.answer_generation) j["answer_generation"] = true;
}
void fields(J& j, const holder_op::FleetPrompt& f) {
    j["session_id"] = f.session_id;
    j["started_at"] = f.started_at;
    j["input_generation"] = f.input_generation;
    j["expected_screen_epoch"] = f.expected_screen_epoch;
    j["text"] = f.text;
}
void fields(J& j, const holder_op::ConfirmStartupTrust& c) {
    j["key"] = c.key;
    j["foreground_pgid"] = c.foreground_pgid;
    j["expected_screen_epoch"] = c.expected_screen_epoch;
}
void fields(J& j, const holder_op::NavigateLimit& n) {
    j["bytes"] = n.bytes;
    j["expected_screen_epoch"] = n.expected_screen_epoch;
}
void fields(J& j, const holder_op::Resize& r) {
    j["cols"] = r.cols;
    j["rows"] = r.rows;
}
void fields(J& j, const holder_op::ContinueRefusal& c) {
    j["thread"] = uuid_to_string(c.thread);
    j["event"] = c.event;
    j["refused_at_ms"] = c.refused_at_ms;
    j["expected_screen_epoch"] = c.expected_screen_epoch;
    j["expected_input_generation"] = c.expected_input_generation;
}
void fields(J& j, const holder_op::ReleaseImportedRefusal& r) {
    j["refused_at_ms"] = r.refused_at_ms;
    j["expected_screen_epoch"] = r.expected_screen_epoch;
    j["expected_input_generation"] = r.expected_input_generation;
}
void fields(J& j, const holder_op::WaitChange& w) {
    if (w.after_offset) j["after_offset"] = *w.after_offset;
    if (w.after_epoch) j["after_epoch"] = *w.after_epoch;
    j["timeout_ms"] = w.timeout_ms;
    if (w.render_after) j["render_after"] = to_json(*w.render_after);
    if (w.with_state) j["with_state"] = true;
    if (w.after_foreground_pgid) j["after_foreground_pgid"] = *w.after_foreground_pgid;
    if (w.settle_ms) j["settle_ms"] = *w.settle_ms;
}
void fields(J& j, const holder_op::ShutdownLimited& s) {
    j["expected_screen_epoch"] = s.expected_screen_epoch;
    j["expected_input_generation"] = s.expected_input_generation;
    j["verified_idle_refusal"] = s.verified_idle_refusal;
}

}  // namespace

nlohmann::ordered_json to_json(const HolderRequest& request) {
    J j = J::object();
    j["op"] = op_name(request);
    std::visit([&](const auto& op) { fields(j, op); }, request);
    return j;
}

}  // namespace quor_protocol
