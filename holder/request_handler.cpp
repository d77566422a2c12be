// Carrying out one holder request against the live state: every operation with its guards.
#include "holder/request_handler.hpp"

#include <algorithm>
#include <limits>

#include "holder/metadata_file.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/text.hpp"
#include "protocol/utf8.hpp"

namespace quor_holder {

using quor_protocol::HolderDialog;
using quor_protocol::HolderResponse;
using quor_protocol::ScreenState;
using quor_protocol::SessionKind;
namespace op = quor_protocol::holder_op;
namespace code = quor_protocol::error_code;

namespace {

const char* const kSessionExited = "session has already exited";
// Shared by continue_refusal and release_imported_refusal; both fold their screen, input and time
// checks into one condition, so the reply does not say which of them failed.
const char* const kChangedComposer = "The original conversation or its composer has changed.";

// Given when the text may or may not have arrived: at once when there is no writer, and by
// finish_write for a write that ended in a state other than done.
HolderResponse continuation_unconfirmed() {
    return HolderResponse::refusal(code::write_uncertain,
                                   "The continuation write could not be confirmed.");
}

HolderResponse release_unconfirmed() {
    return HolderResponse::refusal(code::write_uncertain,
                                   "Could not confirm releasing the original conversation.");
}

HolderResponse session_exited() {
    return HolderResponse::refusal(code::session_exited, kSessionExited);
}

// `expected` is the epoch the sender decided on, `current` the one read under the lock. With 7 and
// 9 the text reads "screen epoch advanced from 7 to 9", which lets the sender look again and
// retry.
HolderResponse epoch_advanced(uint64_t expected, uint64_t current) {
    return HolderResponse::refusal(code::screen_epoch_changed,
                                   "screen epoch advanced from " + std::to_string(expected) +
                                       " to " + std::to_string(current));
}

// Runs under the live lock before the bytes are submitted. The generation stops at its maximum
// instead of wrapping to 0, because confirm_startup_trust reads 0 as "no input yet". The recorded
// epoch lets later guards see that the screen has not changed since this input.
void advance_input(LiveHolderInner& s, uint64_t recorded_epoch) {
    if (s.input_generation != std::numeric_limits<uint64_t>::max()) ++s.input_generation;
    s.last_input_at_ms = now_ms();
    s.last_input_at = std::chrono::steady_clock::now();
    s.last_input_screen_epoch = recorded_epoch;
}

HolderResponse writer_closed() {
    return HolderResponse::refusal(code::writer_closed, "PTY writer is closed");
}

// Needs a non-null writer. The response part stays empty: the reply is built later by finish_write
// from the ticket's progress. A submit refused at once, for example because the queue is full, is
// also carried in the ticket and shows up there, not here.
HolderOutcome pending(LiveHolderInner& s, std::string_view payload, PendingWrite::Confirm confirm) {
    return HolderOutcome{{},
                         PendingWrite{s.pty_writer, s.pty_writer->submit(payload), confirm, {}, {}}};
}

// Counts the input, then hands the payload to the terminal.
HolderOutcome write_path(LiveHolderInner& s, std::string_view payload,
                         PendingWrite::Confirm confirm = PendingWrite::Confirm::plain) {
    // Counted before the writer is checked, so the generation moves even when the reply is that
    // the writer is closed. A sender holding the old generation must then read the state again.
    advance_input(s, s.screen.epoch());
    if (!s.pty_writer) return {writer_closed(), {}};
    return pending(s, payload, confirm);
}

// States in which typed text could be taken as the answer to a dialog or would meet a waiting
// screen. do_write checks this for prompts only, while interactive_write and continue_refusal
// check it for everything they send.
bool typing_blocked(ScreenState st) {
    return st == ScreenState::limit_dialog || st == ScreenState::folder_trust_dialog ||
           st == ScreenState::permission_prompt || st == ScreenState::client_reset_wait ||
           st == ScreenState::reset_ready_prompt;
}

// Accepts Ctrl-C, a lone Escape and the four arrow keys in both terminal forms (ESC O x and ESC [
// x, x from A to D). The bytes 1B 5B 41, arrow up, pass; 1B 5B 48 does not, nor do two keys sent
// together or an empty list.
bool is_navigation_key(const std::vector<uint8_t>& b) {
    if (b.size() == 1) return b[0] == 0x03 || b[0] == 0x1B;
    if (b.size() == 3)
        return b[0] == 0x1B && (b[1] == 'O' || b[1] == '[') && b[2] >= 'A' && b[2] <= 'D';
    return false;
}

std::string as_text(const std::vector<uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// Shared by Write and NavigateLimit. `limit_check` is false for the latter, whose keys are meant
// for the limit dialog and were already narrowed by is_navigation_key. Without `expected` the
// screen may have moved on and the write still goes through.
HolderOutcome do_write(LiveHolderInner& s, const std::vector<uint8_t>& bytes, bool submit_prompt,
                       std::optional<uint64_t> expected, bool limit_check) {
    HolderDialog d = s.current_dialog();
    if (!s.running) return session_exited();
    if (limit_check && d.state == ScreenState::limit_dialog)
        return HolderResponse::refusal(code::limit_dialog_blocked,
                                       "Refused PTY write while limit dialog is on screen");
    // A prompt must not become the answer of a permission, trust or reset dialog.
    if (submit_prompt && typing_blocked(d.state))
        return HolderResponse::refusal(code::prompt_unavailable,
                                       "Refused prompt write while a dialog is on screen");
    uint64_t epoch = s.screen.epoch();
    if (expected && *expected != epoch) return epoch_advanced(*expected, epoch);
    bool agent = s.meta.kind == SessionKind::claude || s.meta.kind == SessionKind::codex;
    // The wrapper drops one trailing carriage return and adds its own after the paste, so the
    // prompt is submitted whether or not the sender ended it with one. A shell, or an agent that
    // has not switched bracketed paste on, gets the bytes as they came.
    if (submit_prompt && agent && s.screen.bracketed_paste())
        return write_path(s, wrap_bracketed_paste(as_text(bytes)));
    return write_path(s, as_text(bytes));
}

// Keys typed by a person are tied to the program that was to receive them: same input generation,
// same terminal modes, same foreground group. The screen epoch is not compared, so ongoing output
// alone does not refuse a key.
HolderOutcome interactive_write(LiveHolderInner& s, const op::InteractiveWrite& r) {
    HolderDialog d = s.current_dialog();
    auto refuse = [] {
        return HolderResponse::refusal(code::screen_epoch_changed,
                                       "The terminal input recipient changed");
    };
    if (typing_blocked(d.state)) return refuse();
    if (r.input_generation != s.input_generation) return refuse();
    // change_since reports 0 when no foreground group is known. A sender that passes this 0 back
    // is refused here, since it never saw a recipient.
    if (r.foreground_pgid < 1) return refuse();
    if (!(s.screen.modes() == r.terminal_modes)) return refuse();
    auto fg = s.terminal_foreground();
    if (!fg || *fg != r.foreground_pgid) return refuse();
    if (!s.running) return session_exited();
    return write_path(s, as_text(r.bytes));
}

// The size is clamped before it is compared, so a request that clamps to the present size succeeds
// without a new geometry, and frame cursors already handed out keep matching.
HolderResponse resize(LiveHolderInner& s, const op::Resize& r) {
    TermSize size = clamp_term_size(r.cols, r.rows);
    if (s.screen.active_cols() == size.cols && s.screen.active_rows() == size.rows)
        return HolderResponse::success();
    if (s.pty_master) {
        std::string err;
        // The terminal is resized first. If that fails, the screen and the geometry are left as
        // they were and still agree with each other.
        if (!resize_pty(s.pty_master->get(), size, err))
            return HolderResponse::refusal(code::resize_failed, err);
    }
    // A new geometry ends the "nothing new" shortcut in render_frame, so a cursor from before the
    // resize gets a fresh snapshot even if no output came since.
    ++s.geometry;
    s.screen.resize(size.cols, size.rows);
    s.note_grid(size.cols, size.rows);
    return HolderResponse::success();
}

// Works on decoded characters, not bytes. "À" is C3 80 in UTF-8, and its second byte alone would
// look like a control in 80 to 9F, but the decoded U+00C0 passes. A newline is allowed; a tab, a
// carriage return and Escape are not.
bool has_control_characters(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t n = quor_protocol::utf8_decode_at(text, i, cp);
        if ((cp < 0x20 && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) return true;
        i += n;
    }
    return false;
}

// Sends a prompt nobody is typing, so it asks for more than do_write: the very same run (session
// id and start time), an empty input box, bracketed paste on, and the agent itself in front. An
// outdated epoch is reported with its numbers only after the other guards have passed.
HolderOutcome fleet_prompt(LiveHolderInner& s, const op::FleetPrompt& r) {
    HolderDialog d = s.current_dialog();
    auto fg = s.terminal_foreground();
    auto unavailable = [] {
        return HolderResponse::refusal(code::prompt_unavailable,
                                       "The provider is not at the same empty prompt");
    };
    if (s.meta.kind == SessionKind::shell) return unavailable();
    if (r.session_id != s.meta.session_id) return unavailable();
    if (r.started_at != s.meta.started_at) return unavailable();
    if (r.input_generation != s.input_generation) return unavailable();
    // Input was already sent while this same screen was showing, and nothing has been drawn since.
    // The empty box may therefore be out of date, with that input still on its way.
    if (s.last_input_screen_epoch && *s.last_input_screen_epoch == r.expected_screen_epoch)
        return unavailable();
    if (d.state != ScreenState::empty_input_box) return unavailable();
    if (!s.screen.bracketed_paste()) return unavailable();
    if (s.meta.headless) return unavailable();
    // The agent is started as the leader of its own session, so its process group has its process
    // id. Another number in front means that a different program, such as one the agent started,
    // would get the text. The negative check comes before the cast, which would otherwise turn the
    // value into a large positive one.
    if (!s.owned_child_pid || !fg || *fg < 0 || static_cast<uint32_t>(*fg) != *s.owned_child_pid)
        return unavailable();
    if (r.text.empty() || r.text.size() > kFleetPromptMaxBytes) return unavailable();
    if (has_control_characters(r.text)) return unavailable();
    if (!s.running) return session_exited();
    uint64_t epoch = s.screen.epoch();
    if (r.expected_screen_epoch != epoch) return epoch_advanced(r.expected_screen_epoch, epoch);
    // wrap_bracketed_paste removes this carriage return and puts one after the closing bracket, so
    // Enter is sent once. Newlines in the text stay inside the paste.
    return write_path(s, wrap_bracketed_paste(r.text + "\r"));
}

HolderOutcome confirm_startup_trust(LiveHolderInner& s, const op::ConfirmStartupTrust& r) {
    HolderDialog d = s.current_dialog();
    auto changed = [] {
        return HolderResponse::refusal(code::screen_epoch_changed,
                                       "The startup trust recipient changed");
    };
    if (s.meta.kind == SessionKind::shell) return changed();
    if (d.state != ScreenState::folder_trust_dialog) return changed();
    // The answer must be the first input of the session. write_path raises the generation, so a
    // repeated confirmation is refused here, even if the first one found no writer.
    if (s.input_generation != 0) return changed();
    bool key_ok = (r.key >= '1' && r.key <= '9') || r.key == 'y' || r.key == 0x0D;
    if (!key_ok) return changed();
    if (r.foreground_pgid < 2) return changed();
    if (!s.owned_child_pid || static_cast<int64_t>(*s.owned_child_pid) != r.foreground_pgid)
        return changed();
    auto fg = s.terminal_foreground();
    if (!fg || *fg != r.foreground_pgid) return changed();
    if (!s.running) return session_exited();
    uint64_t epoch = s.screen.epoch();
    if (r.expected_screen_epoch != epoch) return epoch_advanced(r.expected_screen_epoch, epoch);
    // A single byte is sent. The confirm kind makes plain_write_reply set
    // `startup_trust_confirmed`, and only once the terminal has taken that byte.
    return write_path(s, std::string(1, static_cast<char>(r.key)),
                      PendingWrite::Confirm::startup_trust);
}

// Exactly 64 hexadecimal digits in either case. continue_refusal compares ids as plain text, so
// the same digits in another case count as a different event.
bool is_event_id(const std::string& e) {
    if (e.size() != 64) return false;
    return std::all_of(e.begin(), e.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// Sends the continuation text at most once in a row for the same thread and event. Only the latest
// attempt is remembered.
HolderOutcome continue_refusal(LiveHolderInner& s, const op::ContinueRefusal& r) {
    if (s.meta.kind != SessionKind::codex || !s.running || !is_event_id(r.event))
        return HolderResponse::refusal(code::session_changed,
                                       "The original native Codex terminal is unavailable.");
    // Looked up before the screen checks, because the first attempt has itself advanced the input
    // and the screen guards would hide its outcome. A repeat gets the confirmed byte count again,
    // or an uncertain reply while there is none; in both cases nothing is written.
    if (s.continuation_attempt && s.continuation_attempt->thread == r.thread &&
        s.continuation_attempt->event == r.event) {
        if (s.continuation_attempt->confirmed_written)
            return HolderResponse::wrote(*s.continuation_attempt->confirmed_written);
        return HolderResponse::refusal(code::write_uncertain,
                                       "This continuation was already attempted.");
    }
    // The dialog is read anew from the screen. Input at or after the time of the refusal means the
    // conversation has been used since: with a refusal at 5000, last input at 4999 passes and 5000
    // does not.
    HolderDialog fresh = s.screen.inspect_dialog(SessionKind::codex);
    bool changed =
        s.screen.epoch() != r.expected_screen_epoch ||
        s.input_generation != r.expected_input_generation ||
        s.last_input_at_ms >= r.refused_at_ms || typing_blocked(fresh.state) ||
        (s.last_input_screen_epoch && *s.last_input_screen_epoch == r.expected_screen_epoch) ||
        !s.screen.clean_codex_composer();
    if (changed) return HolderResponse::refusal(code::screen_epoch_changed, kChangedComposer);
    std::string payload = s.screen.bracketed_paste() ? wrap_bracketed_paste(kContinuationText)
                                                     : std::string(kContinuationText);
    // Stored before the write. If the writer is gone or the outcome stays unknown, a retry then
    // finds the attempt and does not send the text a second time.
    s.continuation_attempt = ContinuationAttempt{r.event, r.thread, std::nullopt};
    advance_input(s, r.expected_screen_epoch);
    if (!s.pty_writer) return {continuation_unconfirmed(), {}};
    HolderOutcome out = pending(s, payload, PendingWrite::Confirm::continuation);
    // Lets finish_write check that the remembered attempt is still this one before it stores the
    // count.
    out.pending->event = r.event;
    return out;
}

// The counterpart for a session of kind shell: it sends one Ctrl-D to a Codex composer on its
// screen. A refusal time in the future is turned down as well. No attempt is remembered, but
// advance_input records the expected epoch, so a repeat naming the same epoch fails the guard on
// the last input.
HolderOutcome release_imported_refusal(LiveHolderInner& s, const op::ReleaseImportedRefusal& r) {
    bool changed =
        !s.running || s.meta.kind != SessionKind::shell ||
        s.screen.epoch() != r.expected_screen_epoch ||
        s.input_generation != r.expected_input_generation ||
        s.last_input_at_ms >= r.refused_at_ms || r.refused_at_ms > now_ms() ||
        (s.last_input_screen_epoch && *s.last_input_screen_epoch == r.expected_screen_epoch) ||
        !s.screen.clean_codex_composer();
    if (changed) return HolderResponse::refusal(code::screen_epoch_changed, kChangedComposer);
    advance_input(s, r.expected_screen_epoch);
    if (!s.pty_writer) return {release_unconfirmed(), {}};
    return pending(s, "\x04", PendingWrite::Confirm::release);
}

// The caller holds the live lock. `on_terminate` is told the process id only when one is known.
void terminate_owned_child(LiveHolder& live) {
    auto& s = live.inner;
    terminate_child(s.owned_child_pid);
    if (s.owned_child_pid && live.on_terminate) live.on_terminate(*s.owned_child_pid);
}

// Ends the agent (not the holder) and drops the input still queued, saying how much.
HolderResponse stop(LiveHolder& live, const std::string& metadata_path) {
    quor_protocol::HolderMetadata copy;
    uint64_t dropped = 0;
    {
        std::lock_guard lock(live.mutex);
        auto& s = live.inner;
        // Child, running flag, writer and end time change under one lock, so no other request sees
        // a half-stopped session. Once the writer is reset, write_path answers that it is closed.
        terminate_owned_child(live);
        s.running = false;
        if (s.pty_writer) dropped = s.pty_writer->close();
        s.pty_writer.reset();
        // An end time already set is kept, so stopping a session that has ended does not move it.
        if (!s.meta.ended_at) s.meta.ended_at = now_secs();
        copy = s.meta;
        live.changes->notify();
    }
    // Written from the copy after the lock is released, so a slow disk does not hold up other
    // requests.
    write_metadata_file(metadata_path, copy);
    HolderResponse reply = HolderResponse::success();
    if (dropped > 0) reply.dropped = dropped;
    return reply;
}

// The written count, with the input generation the write left when the sender asked.
HolderResponse wrote(const PendingWrite& w) {
    HolderResponse reply = HolderResponse::wrote(w.size());
    reply.input_generation = w.input_generation;
    return reply;
}

// A write under way names the generation it counted to, for the reply the sender asked for.
HolderOutcome answering(HolderOutcome out, bool asked, const LiveHolderInner& s) {
    // Read after the write has been counted: if the generation was 4, the reply names 5, which the
    // sender can use for its next input. A refusal has no pending write and passes through
    // unchanged.
    if (asked && out.pending) out.pending->input_generation = s.input_generation;
    return out;
}

// For a write still under way when its reply is due. Nothing is withdrawn: with 4096 of 10000
// bytes taken, the other 5904 stay in the writer's queue, so sending the text again would deliver
// it twice.
HolderResponse uncertain_write(const PendingWrite& w, const PtyInput::Progress& p) {
    return HolderResponse::refusal(
        "write_uncertain", "The terminal took " + std::to_string(p.taken) + " of " +
                               std::to_string(w.size()) + " bytes; the rest is still queued");
}

HolderResponse plain_write_reply(LiveHolder& live, const PendingWrite& w,
                                 const PtyInput::Progress& p) {
    using State = PtyInput::Progress::State;
    switch (p.state) {
        case State::done:
            if (w.confirm == PendingWrite::Confirm::startup_trust) {
                // The lock is taken only for this flag. The bytes were handed over under an
                // earlier hold of it, which ended when begin_holder_req returned.
                std::lock_guard lock(live.mutex);
                live.inner.startup_trust_confirmed = true;
            }
            return wrote(w);
        case State::failed:
            return HolderResponse::refusal(code::write_failed, p.error);
        case State::closed:
            return writer_closed();
        case State::pending:
            break;
    }
    return uncertain_write(w, p);
}

}  // namespace

// A frame ends where the output's last whole character does; a cursor of the same run
// continues across a resize, since the frame's grids say where the new grid began.
HolderResponse render_frame(LiveHolderInner& s, std::optional<quor_protocol::FrameCursor> after) {
    return render_frame(s, after, s.terminal_foreground());
}

// Gives one of three frames: an empty one when the cursor is still current, only the output after
// the cursor, or the whole kept tail with no starting cursor when the gap cannot be bridged.
HolderResponse render_frame(LiveHolderInner& s, std::optional<quor_protocol::FrameCursor> after,
                            std::optional<int32_t> front) {
    std::string instance = quor_protocol::uuid_to_string(s.instance);
    uint64_t offset = s.frame_offset();
    uint64_t geometry = s.geometry;
    // Nothing new for this cursor: the frame starts and ends at it.
    if (after && after->instance == instance && after->geometry == geometry &&
        after->offset == offset) {
        auto snap = s.take_snapshot(false, false, front);
        snap.render = quor_protocol::FrameRange{*after, *after, std::nullopt, {}};
        return HolderResponse::state(std::move(snap));
    }
    // Offsets of another run count a different stream and cannot be compared with this one.
    if (after && after->instance != instance) after.reset();
    auto snap = s.take_snapshot(false, true, front);
    // Blank rows on a coloured background go too: a view whose tail lost the erase that
    // coloured them takes their looks from here.
    if (const std::size_t rows = s.screen.background_rows(); rows > snap.screen_lines.size()) {
        // The rows only grow here; the added ones are blank, and the styles are read again for the
        // larger number so that both lists cover the same rows.
        snap.screen_lines.resize(rows);
        snap.screen_styles = s.screen.visible_styles(rows);
    }
    Screen::Tail tail = s.screen.tail();
    const uint64_t len = tail.text.size();
    const bool verbatim = tail.verbatim;
    snap.pty_tail = std::move(tail.text);
    snap.tail_state = s.screen.state_sequences();
    const std::string& text = snap.pty_tail;
    // With the stream at 1000, a cursor at 900 and a tail of 400 bytes, d is 100 and c is 300, so
    // the last 100 bytes are sent. A cursor at 500 gives d = 500, more than the tail holds, and
    // the whole tail goes out instead. `ok` is tested before each subtraction, so the unsigned
    // values cannot wrap.
    if (after) {
        bool ok = verbatim && after->verbatim && after->offset <= offset;
        uint64_t d = ok ? offset - after->offset : 0;
        ok = ok && d <= len;
        if (ok) {
            uint64_t c = len - d;
            // A cut on a UTF-8 continuation byte (binary 10xxxxxx) would split a character. When
            // only the geometry changed, d is 0 and c equals the length; std::string gives a zero
            // byte there, which passes, and the tail becomes empty.
            ok = c == 0 || (static_cast<uint8_t>(text[c]) & 0xC0) != 0x80;
        }
        if (ok)
            snap.pty_tail = text.substr(len - d);
        else
            after.reset();
    }
    // `after` is empty here if the tail is not a continuation, which tells the reader to start
    // over. `len` is the length before the cut, so the grids reach back to the start of the whole
    // tail; the minimum keeps that start at 0 if the tail is longer than the offset.
    snap.render = quor_protocol::FrameRange{
        quor_protocol::FrameCursor{instance, offset, geometry, verbatim}, after, len,
        s.grids_from(offset - std::min(offset, len))};
    return HolderResponse::state(std::move(snap));
}

// Second half of a write, run once its progress is known and without the live lock, which it takes
// itself where it changes state.
HolderResponse finish_write(LiveHolder& live, const PendingWrite& w, const PtyInput::Progress& p) {
    const bool done = p.state == PtyInput::Progress::State::done;
    switch (w.confirm) {
        case PendingWrite::Confirm::continuation: {
            if (!done) return continuation_unconfirmed();
            std::lock_guard lock(live.mutex);
            auto& attempt = live.inner.continuation_attempt;
            // Another continuation may have replaced the attempt while this one waited for the
            // terminal; its count must not be stored under the other event.
            if (attempt && attempt->event == w.event) attempt->confirmed_written = w.size();
            return wrote(w);
        }
        case PendingWrite::Confirm::release:
            return done ? HolderResponse::success() : release_unconfirmed();
        default:
            return plain_write_reply(live, w, p);
    }
}

// Compares the state with what the waiting caller last saw. An ended session counts as changed
// whatever was asked. A frame cursor takes the place of the plain output offset; epoch and
// foreground group can each end the wait as well.
quor_protocol::HolderChange change_since(const LiveHolderInner& s, const op::WaitChange& w,
                                         std::optional<int32_t> front) {
    quor_protocol::HolderChange c;
    c.output_offset = s.output_offset;
    c.screen_epoch = s.screen.epoch();
    c.running = s.running;
    // A wait for the next frame ends once the one held no longer stands: more output than an
    // unfinished character, a resize, another run.
    const bool moved = w.render_after ? !s.frame_stands(*w.render_after)
                                      : w.after_offset && c.output_offset > *w.after_offset;
    c.changed = !s.running || moved || (w.after_epoch && c.screen_epoch > *w.after_epoch);
    if (w.after_foreground_pgid) {
        // 0: none known, as the caller writes a program in front it did not see.
        c.foreground_pgid = front.value_or(0);
        c.changed = c.changed || *c.foreground_pgid != *w.after_foreground_pgid;
    }
    return c;
}

// Builds one paste followed by Enter. "a\\r\\nb\\r" loses its last carriage return, and the CR LF
// pair becomes one newline: the paste holds a, newline, b. A lone carriage return also becomes a
// newline. Empty input gives an empty paste and still the Enter.
std::string wrap_bracketed_paste(std::string_view bytes) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
    std::u32string chars;
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        i += quor_protocol::utf8_decode_at(bytes, i, cp);
        chars.push_back(cp);
    }
    std::string out = "\x1b[200~";
    for (size_t i = 0; i < chars.size(); ++i) {
        char32_t cp = chars[i];
        if (cp == '\r') {
            if (i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
            cp = '\n';
        }
        // Dropping Escape matters most: a closing bracket sequence inside the text loses its first
        // byte and can no longer end the paste early. Tab and newline stay, as they are ordinary
        // text.
        if ((cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7F && cp <= 0x9F)) continue;
        quor_protocol::utf8::utf8_encode(out, cp);
    }
    out += "\x1b[201~\r";
    return out;
}

// First half of a request: it checks and submits but does not wait for the terminal. A write comes
// back as a pending outcome for finish_write; the other requests have their reply at once.
HolderOutcome begin_holder_req(LiveHolder& live, const std::string& metadata_path,
                               const ShutdownSignal& shutdown,
                               quor_protocol::HolderRequest request) {
    if (auto* nav = std::get_if<op::NavigateLimit>(&request)) {
        if (!is_navigation_key(nav->bytes))
            return HolderResponse::refusal(
                "limit_dialog_blocked",
                "Dismiss the provider\u2019s current limit menu before typing.");
    }
    // Ping is answered without the lock, so it does not wait for another request. Stop has to be
    // handled before the lock below, because it takes the lock itself.
    if (std::holds_alternative<op::Ping>(request)) return HolderResponse::success();
    if (std::holds_alternative<op::Stop>(request)) return stop(live, metadata_path);
    if (std::holds_alternative<op::ShutdownHolder>(request)) {
        {
            std::lock_guard lock(live.mutex);
            terminate_owned_child(live);
        }
        if (shutdown) shutdown();
        return HolderResponse::success();
    }

    // Held across the guards and the submit, so what a guard has checked cannot be changed by
    // another request before the bytes are queued.
    std::lock_guard lock(live.mutex);
    auto& s = live.inner;
    return std::visit(
        [&](auto& r) -> HolderOutcome {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, op::Inspect>) {
                return HolderResponse::state(s.take_snapshot(true, true));
            } else if constexpr (std::is_same_v<T, op::InspectInput>) {
                return HolderResponse::state(s.take_snapshot(false, false));
            } else if constexpr (std::is_same_v<T, op::Render>) {
                return render_frame(s, r.after);
            } else if constexpr (std::is_same_v<T, op::InteractiveWrite>) {
                return answering(interactive_write(s, r), r.answer_generation, s);
            } else if constexpr (std::is_same_v<T, op::Write>) {
                return answering(
                    do_write(s, r.bytes, r.submit_prompt, r.expected_screen_epoch, true),
                    r.answer_generation, s);
            } else if constexpr (std::is_same_v<T, op::NavigateLimit>) {
                return do_write(s, r.bytes, false, r.expected_screen_epoch, false);
            } else if constexpr (std::is_same_v<T, op::FleetPrompt>) {
                return fleet_prompt(s, r);
            } else if constexpr (std::is_same_v<T, op::ConfirmStartupTrust>) {
                return confirm_startup_trust(s, r);
            } else if constexpr (std::is_same_v<T, op::Resize>) {
                HolderResponse reply = resize(s, r);
                // Waiters are woken even when the resize changed nothing or was refused; they
                // compare the state themselves.
                live.changes->notify();
                return reply;
            } else if constexpr (std::is_same_v<T, op::ContinueRefusal>) {
                return continue_refusal(s, r);
            } else if constexpr (std::is_same_v<T, op::ReleaseImportedRefusal>) {
                return release_imported_refusal(s, r);
            } else if constexpr (std::is_same_v<T, op::ShutdownLimited>) {
                HolderDialog fresh = s.screen.inspect_dialog(s.meta.kind);
                // A limit dialog or a reset wait is enough by itself. An empty or unrecognized
                // screen counts only for Codex, and only if the sender states that it verified an
                // idle refusal.
                bool qualifies = fresh.state == ScreenState::limit_dialog ||
                                 fresh.state == ScreenState::client_reset_wait ||
                                 (r.verified_idle_refusal && s.meta.kind == SessionKind::codex &&
                                  (fresh.state == ScreenState::empty_input_box ||
                                   fresh.state == ScreenState::unrecognized));
                if (!qualifies || !s.running || s.screen.epoch() != r.expected_screen_epoch ||
                    s.input_generation != r.expected_input_generation ||
                    (s.last_input_screen_epoch &&
                     *s.last_input_screen_epoch == r.expected_screen_epoch))
                    return HolderResponse::refusal(
                        code::screen_epoch_changed,
                        "The provider is no longer at the verified quota screen.");
                terminate_owned_child(live);
                if (shutdown) shutdown();
                return HolderResponse::success();
            } else {
                // Ping, Stop and ShutdownHolder have returned above, but the visitor must still
                // give a result for their types, as for a request type without a branch of its
                // own.
                return HolderResponse::success();
            }
        },
        request);
}

}  // namespace quor_holder
