// Requests on a holder's socket: operation names and the sender's object form.
#include "protocol/holder_request.hpp"

namespace quor_protocol {

// Uses the variant's index directly, so kHolderOpNames must list its texts in the order of the
// HolderRequest alternatives. For example, Resize is alternative 9 and gives "resize".
const char* op_name(const HolderRequest& request) {
    return kHolderOpNames[request.index()];
}

namespace {

// put_flat takes names and values in alternating pairs; the names must match those in
// kCursorFields, all of which the reader requires.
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

// Each operation's members after "op", in their wire order, for either writer.
template <typename W>
void put_cursor(W& w, std::string_view key, const FrameCursor& c) {
    w.object(key, [&] { put_members(w, c); });
}

// The empty overloads are needed although they write nothing: put_request visits every
// alternative, and one without a matching fields overload would not compile. Such a request
// consists of its op member alone.
template <typename W>
void fields(W&, const holder_op::Ping&) {}
template <typename W>
void fields(W&, const holder_op::Inspect&) {}
template <typename W>
void fields(W&, const holder_op::InspectInput&) {}
template <typename W>
void fields(W&, const holder_op::Stop&) {}
template <typename W>
void fields(W&, const holder_op::ShutdownHolder&) {}
// Without a cursor the member is left out altogether, which the reader takes as an empty optional.
template <typename W>
void fields(W& w, const holder_op::Render& r) {
    if (r.after) put_cursor(w, "after", *r.after);
}
template <typename W>
void fields(W& w, const holder_op::InteractiveWrite& i) {
    put_flat(w, "bytes", i.bytes, "foreground_pgid", i.foreground_pgid, "input_generation",
             i.input_generation);
    w.object("terminal_modes", [&] { put_members(w, i.terminal_modes); });
    // Written only when true, since the reader's default is false. A request that doesn't ask for
    // the generation thus looks the same as one from a sender that doesn't know the member.
    if (i.answer_generation) w.member("answer_generation", true);
}
template <typename W>
void fields(W& w, const holder_op::Write& r) {
    put_flat(w, "bytes", r.bytes, "submit_prompt", r.submit_prompt);
    // Tests whether the optional is set, not its value, so an expected epoch of 0 is still sent.
    if (r.expected_screen_epoch) w.member("expected_screen_epoch", *r.expected_screen_epoch);
    if (r.answer_generation) w.member("answer_generation", true);
}
template <typename W>
void fields(W& w, const holder_op::FleetPrompt& f) {
    put_flat(w, "session_id", f.session_id, "started_at", f.started_at, "input_generation",
             f.input_generation, "expected_screen_epoch", f.expected_screen_epoch, "text", f.text);
}
template <typename W>
void fields(W& w, const holder_op::ConfirmStartupTrust& c) {
    put_flat(w, "key", c.key, "foreground_pgid", c.foreground_pgid, "expected_screen_epoch",
             c.expected_screen_epoch);
}
template <typename W>
void fields(W& w, const holder_op::NavigateLimit& n) {
    put_flat(w, "bytes", n.bytes, "expected_screen_epoch", n.expected_screen_epoch);
}
template <typename W>
void fields(W& w, const holder_op::Resize& r) {
    put_flat(w, "cols", r.cols, "rows", r.rows);
}
template <typename W>
void fields(W& w, const holder_op::ContinueRefusal& c) {
    // The thread travels as UUID text, which read_thread parses back into a Uuid.
    put_flat(w, "thread", uuid_to_string(c.thread), "event", c.event, "refused_at_ms",
             c.refused_at_ms, "expected_screen_epoch", c.expected_screen_epoch,
             "expected_input_generation", c.expected_input_generation);
}
template <typename W>
void fields(W& w, const holder_op::ReleaseImportedRefusal& r) {
    put_flat(w, "refused_at_ms", r.refused_at_ms, "expected_screen_epoch", r.expected_screen_epoch,
             "expected_input_generation", r.expected_input_generation);
}
// Only timeout_ms is unconditional, because the reader requires it and defaults the rest. With
// after_epoch 7 and timeout_ms 500 the request is
// {"op":"wait_change","after_epoch":7,"timeout_ms":500}. Marks of 0 are still written, as presence
// is what counts, while the two flags appear only when true.
template <typename W>
void fields(W& w, const holder_op::WaitChange& c) {
    if (c.after_offset) w.member("after_offset", *c.after_offset);
    if (c.after_epoch) w.member("after_epoch", *c.after_epoch);
    w.member("timeout_ms", c.timeout_ms);
    if (c.render_after) put_cursor(w, "render_after", *c.render_after);
    if (c.with_state) w.member("with_state", true);
    if (c.after_foreground_pgid) w.member("after_foreground_pgid", *c.after_foreground_pgid);
    if (c.settle_ms) w.member("settle_ms", *c.settle_ms);
    if (c.repeat) w.member("repeat", true);
}
template <typename W>
void fields(W& w, const holder_op::ShutdownLimited& s) {
    put_flat(w, "expected_screen_epoch", s.expected_screen_epoch, "expected_input_generation",
             s.expected_input_generation, "verified_idle_refusal", s.verified_idle_refusal);
}

// Shared by to_json and encode_holder_request, which keeps the tree and the direct text alike. The
// op text comes first, then the overload chosen by the alternative the variant holds adds its
// members.
template <typename W>
void put_request(W& w, const HolderRequest& request) {
    w.member("op", op_name(request));
    std::visit([&](const auto& op) { fields(w, op); }, request);
}

}  // namespace

nlohmann::ordered_json to_json(const HolderRequest& request) {
    return json_tree([&](auto& w) { put_request(w, request); });
}

std::string encode_holder_request(const HolderRequest& request) {
    // Every request on a kept link (a wait per printed line, a write per key) is encoded here:
    // straight to text, and through the tree only for a text that is not well-formed UTF-8,
    // which fails there as it always has.
    if (auto text = json_text([&](auto& w) { put_request(w, request); }, 256)) return *text;
    // dump() is strict here, so text that is not valid UTF-8 throws to the caller instead of being
    // sent in altered form.
    return to_json(request).dump();
}

}  // namespace quor_protocol
