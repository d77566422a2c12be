// The terminal: raw and guarded input, frames of the output stream, and resizing.
#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "daemon/holder_link.hpp"
#include "daemon/limits.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/supervisor.hpp"
#include "model/JsonText.hpp"
#include "model/SessionMethods.hpp"

namespace quord {

namespace {

namespace hop = quor_protocol::holder_op;
using quorlex::ScreenState;

// The guarded keystroke path's request, as the app's client writes it.
struct TerminalInputParams {
    std::string id;
    std::string data;
    std::optional<std::string> expectedScreenState;
    std::optional<std::uint64_t> expectedScreenEpoch;
    std::optional<std::int64_t> expectedForegroundPgid;

    static TerminalInputParams fromJson(const Json& params) {
        const quorlex::ObjectReader in(params);
        TerminalInputParams p;
        p.id = in.required<std::string>("id");
        p.data = in.required<std::string>("data");
        // Compared as sent: a word this daemon does not know is not the screen on show.
        p.expectedScreenState = in.optional<std::string>("expected_screen_state");
        p.expectedScreenEpoch = in.optional<std::uint64_t>("expected_screen_epoch");
        p.expectedForegroundPgid = in.optional<std::int64_t>("expected_foreground_pgid");
        return p;
    }
};

// The frame read's request: the cursor of the last frame the caller holds.
struct TerminalFrameParams {
    std::optional<quorlex::TerminalFrameCursor> after;
    std::optional<std::int64_t> waitMs;

    static TerminalFrameParams fromJson(const Json& params) {
        const quorlex::ObjectReader in(params);
        in.optional<bool>("frame_updates");
        return {in.optional<quorlex::TerminalFrameCursor>("after"),
                in.optional<std::int64_t>("wait_ms")};
    }
};

// A write is answered once the terminal took it or the holder's own bound (2 s) passed;
// the time to carry the piece comes on top.
constexpr auto kWriteAnswerTime = std::chrono::seconds(10);
// How long typed input keeps trying when its recipient moved between our read and the write.
constexpr auto kTypedRaceRetryTime = std::chrono::seconds(2);

// Large input goes in pieces the holder takes. A piece the terminal took only in part ends
// the write (the next would queue behind what it has not taken), and a refusal after the
// first piece leaves the caller with what was written: both are uncertain, with the count.
template <class WriteChunk>
asio::awaitable<std::int64_t> writeInPieces(const std::string& data, WriteChunk write) {
    checkLength("data", data, kMaxInputBytes);
    auto uncertain = [&](std::int64_t written, const std::string& why) {
        return RpcError(error_code::write_uncertain, std::to_string(written) + " of " +
                                               std::to_string(data.size()) +
                                               " bytes were written: " + why);
    };
    std::int64_t written = 0;
    std::size_t at = 0;
    do {
        std::string piece = data.substr(at, kInputChunkBytes);
        const auto size = static_cast<std::int64_t>(piece.size());
        std::int64_t taken = 0;
        try {
            taken = co_await write(std::move(piece));
        } catch (const RpcError& e) {
            if (at == 0) throw;
            throw uncertain(written, e.what());
        }
        written += taken;
        if (taken < size) throw uncertain(written, "the terminal did not take the rest in time");
        at += kInputChunkBytes;
    } while (at < data.size());
    co_return written;
}

std::int64_t writtenBy(const quor_protocol::HolderResponse& reply) {
    return static_cast<std::int64_t>(reply.written.value_or(0));
}

asio::awaitable<std::int64_t> writeRaw(Supervisor& d, std::shared_ptr<Session> s,
                                       std::string piece) {
    std::optional<RpcError> failure;
    quor_protocol::HolderResponse reply;
    // Requests are named before co_await: GCC 12 can destroy a braced temporary there twice.
    quor_protocol::HolderRequest req = hop::Write{bytesOf(piece), false, {}};
    try {
        reply = co_await d.holder(s, std::move(req), kWriteAnswerTime);
    } catch (const HolderRefusal& r) {
        failure = callerError(r);
    }
    if (failure) throw *failure;
    co_return writtenBy(reply);
}

asio::awaitable<OrderedJson> sessionInput(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionInputParams>(params);
    auto s = d.find(params);
    if (s->ended()) throw RpcError(error_code::session_not_found, "session " + s->id() + " has ended");
    quorlex::SessionInputResult r;
    auto write = [&](std::string piece) { return writeRaw(d, s, std::move(piece)); };
    r.written = co_await writeInPieces(p.data, write);
    d.poke(*s);
    co_return r.toJson();
}

// Keys the usage-limit menu takes: Ctrl-C, ESC and the cursor keys.
bool limitMenuKeys(const std::string& b) {
    if (b == "\x03" || b == "\x1b") return true;
    return b.size() == 3 && b[0] == '\x1b' && (b[1] == '[' || b[1] == 'O') &&
           (b[2] >= 'A' && b[2] <= 'D');
}

// The write the screen on show takes for typed input; throws the refusal callers branch on.
quor_protocol::HolderRequest typedInput(const Session& s, const std::string& data,
                                        const quor_protocol::HolderSnapshot& snap) {
    const std::uint64_t epoch = s.view.screenEpoch.value_or(0);
    switch (s.screen()) {
        case ScreenState::limit_dialog:
            if (!limitMenuKeys(data))
                throw RpcError(error_code::limit_dialog_blocked,
                               "Dismiss the provider’s current limit menu before typing.");
            return hop::NavigateLimit{bytesOf(data), epoch};
        case ScreenState::client_reset_wait:
            if (s.resetWaitHeld())
                throw RpcError(error_code::client_reset_wait,
                               "The provider is waiting for its usage limit to reset");
            // The limit's window has passed though the screen still stands.
            return hop::Write{bytesOf(data), false, epoch};
        case ScreenState::permission_prompt:
            throw RpcError(error_code::permission_prompt_open, "A permission prompt is open");
        case ScreenState::folder_trust_dialog:
            throw RpcError(error_code::folder_trust_dialog_open, "A folder trust dialog is open");
        case ScreenState::reset_ready_prompt:
            return hop::Write{bytesOf(data), false, epoch};
        default:
            break;
    }
    if (!s.view.terminalForegroundPGID)
        throw RpcError(error_code::session_not_found, "session has already exited");
    return hop::InteractiveWrite{bytesOf(data),
                                 static_cast<std::int32_t>(*s.view.terminalForegroundPGID),
                                 snap.input_generation, s.holderModes};
}

// The screen the caller saw still takes its keys. Typing moves a prompt between empty and
// drafted (a shell line ending in "$" even reads as a fresh prompt), so a key typed before
// the echo of the last one names the other of the two: both are the same recipient. Any
// other state must be the one on show.
bool sameRecipient(std::string_view expected, std::string_view now) {
    const auto typing = [](std::string_view state) {
        return state == quorlex::rawValue(ScreenState::empty_input_box) ||
               state == quorlex::rawValue(ScreenState::unrecognized);
    };
    return expected == now || (typing(expected) && typing(now));
}

// Any byte below 0x20 or DEL: a key that may make the program act.
bool holdsControlByte(std::string_view bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

ScreenEpochs::Recipient namedRecipient(const TerminalInputParams& p) {
    return {p.expectedForegroundPgid, p.expectedScreenState};
}

// Keys typed right behind a key that made the program act (a Ctrl+D that ends `cat`, a Return
// that starts a program), on a screen no newer than the one on show when it was written, for
// the same program: the sender could not yet see what it did, and they go where it went, as
// typing ahead does in any terminal. A screen that moved for any other reason still refuses.
bool followsActingKey(const Session& s, const TerminalInputParams& p) {
    if (!p.expectedScreenEpoch || !p.expectedForegroundPgid) return false;
    const auto acting = s.epochs.typedBehind(*p.expectedScreenEpoch, ScreenEpochs::Clock::now());
    if (!acting || acting->named.foregroundPgid != p.expectedForegroundPgid) return false;
    if (!p.expectedScreenState) return true;
    return acting->named.state && sameRecipient(*p.expectedScreenState, *acting->named.state);
}

// The caller's screen epoch against the screen on show: the echo of keys typed before it and
// output it has not had time to fetch pass, a screen it has had time to see refuses.
void requireSeenEpoch(const Session& s, const std::optional<std::uint64_t>& seen) {
    const std::uint64_t live = s.view.screenEpoch.value_or(0);
    if (seen && s.epochs.stale(*seen, live, ScreenEpochs::Clock::now()))
        throw RpcError(error_code::screen_epoch_changed, "screen epoch advanced from " +
                                                             std::to_string(*seen) + " to " +
                                                             std::to_string(live));
}

// Typed input checked against the state last read from the holder, which saves a read per
// key. The write names that state's program, modes and input generation, and the holder
// refuses it when any of them moved or a dialog came up since; a screen the daemon has not
// read yet is one a fresh read would first see now, which never makes keys stale. So the keys
// pass the checks a fresh read would have put them through. None when that state does not
// pass them as it stands: a fresh read decides then.
std::optional<hop::InteractiveWrite> writeOnKnownState(const Session& s,
                                                       const TerminalInputParams& p,
                                                       const std::string& piece, bool firstPiece) {
    const auto& pgid = s.view.terminalForegroundPGID;
    const auto& epoch = s.view.screenEpoch;
    const auto shown = quorlex::rawValue(s.screen());
    if (!s.holderReachable || !s.running || !pgid || !epoch) return std::nullopt;
    if (s.screen() != ScreenState::empty_input_box && s.screen() != ScreenState::unrecognized)
        return std::nullopt;
    if (p.expectedForegroundPgid && *p.expectedForegroundPgid != *pgid) return std::nullopt;
    if (p.expectedScreenState && !sameRecipient(*p.expectedScreenState, shown)) return std::nullopt;
    if (firstPiece && p.expectedScreenEpoch &&
        s.epochs.stale(*p.expectedScreenEpoch, *epoch, ScreenEpochs::Clock::now()))
        return std::nullopt;
    return hop::InteractiveWrite{bytesOf(piece), static_cast<std::int32_t>(*pgid),
                                 s.inputGeneration, s.holderModes};
}

// An interactive write named `generation` and went through the holder's write path, which
// counted it: the next one names the count that follows, unless a read or the reply (a holder
// of this build names the count it left) has told better.
void countWrite(Session& s, std::uint64_t generation) {
    if (s.inputGeneration == generation && generation != std::numeric_limits<std::uint64_t>::max())
        ++s.inputGeneration;
}

// The write on the known state; none when the holder found it moved on.
asio::awaitable<std::optional<quor_protocol::HolderResponse>> writeKnown(
    Supervisor& d, std::shared_ptr<Session> s, hop::InteractiveWrite write) {
    const std::uint64_t generation = write.input_generation;
    std::optional<RpcError> failure;
    quor_protocol::HolderResponse reply;
    quor_protocol::HolderRequest req = std::move(write);
    try {
        reply = co_await d.holder(s, Supervisor::Kept::input, std::move(req), kWriteAnswerTime);
    } catch (const HolderRefusal& r) {
        if (r.code() == quor_protocol::error_code::screen_epoch_changed) co_return std::nullopt;
        failure = callerError(r);
    }
    if (failure) throw *failure;
    countWrite(*s, generation);
    co_return reply;
}

// Keeps what a typed write tells of the screens the caller's keys follow.
void noteTyped(Session& s, const TerminalInputParams& p, const std::string& piece, bool firstPiece,
               ScreenState seen) {
    s.trackDraft(piece, seen);
    const auto now = ScreenEpochs::Clock::now();
    const std::uint64_t shown = s.view.screenEpoch.value_or(0);
    if (firstPiece) s.epochs.typed(p.expectedScreenEpoch.value_or(shown), now);
    if (p.expectedScreenEpoch)
        s.epochs.typedFor(namedRecipient(p), *p.expectedScreenEpoch, shown,
                          holdsControlByte(piece), now);
}

// One piece of typed input through the guard of the screen on show. The caller's epoch is
// held against the first piece only: the later ones follow the echo of the first.
asio::awaitable<std::int64_t> writeTyped(Supervisor& d, std::shared_ptr<Session> s,
                                         const TerminalInputParams& p, std::string piece,
                                         bool firstPiece) {
    if (auto known = writeOnKnownState(*s, p, piece, firstPiece)) {
        const ScreenState seen = s->screen();
        auto writing = writeKnown(d, s, std::move(*known));
        const auto wrote = co_await std::move(writing);
        if (wrote) {
            noteTyped(*s, p, piece, firstPiece, seen);
            co_return writtenBy(*wrote);
        }
    }
    std::optional<RpcError> failure;
    quor_protocol::HolderResponse reply;
    // The holder's guard refuses when its state moved between our read and the write (a
    // keystroke racing for the input generation, a command leaving the foreground just
    // after its output): that refusal is of our own read, so the caller's expectations are
    // checked again on a fresh one. A busy machine can lose that race many times in a row while
    // short commands come and go, so the retries last a time, not a count; a dialog that appears
    // meanwhile ends them on the next fresh read.
    const auto retryUntil = std::chrono::steady_clock::now() + kTypedRaceRetryTime;
    ScreenState seenAtWrite = s->screen();
    for (int attempt = 0; attempt < 8 || std::chrono::steady_clock::now() < retryUntil; ++attempt) {
        failure.reset();
        auto snap = co_await d.holderState(s);
        seenAtWrite = s->screen();
        const auto& pgid = s->view.terminalForegroundPGID;
        const bool moved =
            (p.expectedForegroundPgid && pgid && *p.expectedForegroundPgid != *pgid) ||
            (p.expectedScreenState &&
             !sameRecipient(*p.expectedScreenState, quorlex::rawValue(s->screen())));
        // Only the program in front may have changed behind an acting key: a screen that now
        // shows something else (a dialog came up) still refuses.
        const bool sameScreen = !p.expectedScreenState ||
                                sameRecipient(*p.expectedScreenState, quorlex::rawValue(s->screen()));
        const bool typedAhead = moved && sameScreen && followsActingKey(*s, p);
        if (moved && !typedAhead)
            throw RpcError(error_code::screen_epoch_changed, "The terminal input recipient changed");
        if (firstPiece && !typedAhead) requireSeenEpoch(*s, p.expectedScreenEpoch);
        quor_protocol::HolderRequest req = typedInput(*s, piece, snap);
        std::string holderCode;
        try {
            reply = co_await d.holder(s, Supervisor::Kept::input, req, kWriteAnswerTime);
        } catch (const HolderRefusal& r) {
            holderCode = r.code();
            failure = callerError(r);
        }
        if (!failure) {
            if (const auto* w = std::get_if<hop::InteractiveWrite>(&req))
                countWrite(*s, w->input_generation);
            break;
        }
        if (holderCode != quor_protocol::error_code::screen_epoch_changed ||
            !std::holds_alternative<hop::InteractiveWrite>(req))
            break;
    }
    if (failure) throw *failure;
    noteTyped(*s, p, piece, firstPiece, seenAtWrite);
    co_return writtenBy(reply);
}

asio::awaitable<OrderedJson> sessionTerminalInput(Supervisor& d, const Json& params) {
    const auto p = readParams<TerminalInputParams>(params);
    auto s = d.find(params);
    if (s->ended()) throw RpcError(error_code::session_not_found, "session " + s->id() + " has ended");
    quorlex::SessionInputResult r;
    bool first = true;
    auto write = [&](std::string piece) {
        return writeTyped(d, s, p, std::move(piece), std::exchange(first, false));
    };
    r.written = co_await writeInPieces(p.data, write);
    // The watch is not woken: typed keys come from a view that reads frames, and each frame
    // read brings the session's state up to date; the echo ends the watch's own wait. A watch
    // read woken by every key would reach the holder just as the echo does, and the echo's
    // frame would wait behind it.
    co_return r.toJson();
}

// A read whose cursor is current waits in the holder for the next output, up to the view's
// shortest poll pause: an echo or any new output is answered as it arrives, and a quiet
// terminal is answered no later than the view would have asked again. A caller may ask for
// another bound with "wait_ms".
constexpr auto kFrameHold = std::chrono::milliseconds(25);
constexpr auto kLongestFrameHoldMs = static_cast<std::int64_t>(hop::kMaxWaitChangeMs);
// Beyond the hold, the time for the holder to answer.
constexpr auto kHoldAnswerTime = std::chrono::seconds(3);

// One exchange: a wait for the frame after the one the view holds, which the holder answers
// with that frame at once when the output has moved already, and with the frame held (a
// render of it, state and all) when nothing came within the bound. A holder of an older build
// answers with the change alone, and the frame is read after it, as it is after a refused wait.
asio::awaitable<quor_protocol::HolderResponse> renderAwaitingOutput(Supervisor& d,
                                                                    std::shared_ptr<Session> s,
                                                                    hop::Render req,
                                                                    std::chrono::milliseconds hold) {
    using Kept = Supervisor::Kept;
    if (req.after && hold.count() > 0) {
        hop::WaitChange wait;
        wait.after_offset = req.after->offset;
        wait.timeout_ms = static_cast<std::uint64_t>(hold.count());
        wait.render_after = req.after;
        quor_protocol::HolderRequest waiting = wait;
        try {
            auto held =
                co_await d.holder(s, Kept::frames, std::move(waiting), hold + kHoldAnswerTime);
            if (held.snapshot && held.snapshot->render) co_return held;
        } catch (const HolderUnavailable& e) {
            // A holder that did not answer within the hold and more would not answer a render.
            if (e.timedOut()) throw;
        } catch (const RpcError&) {
        }
    }
    quor_protocol::HolderRequest render = req;
    co_return co_await d.holder(s, Kept::frames, std::move(render));
}

// Counts a frame read while it is under way: the holder watch leaves the output to it.
class FrameRead {
  public:
    explicit FrameRead(Session& s) : s_(s) { ++s_.frameReads; }
    ~FrameRead() {
        --s_.frameReads;
        s_.frameReadEnded = std::chrono::steady_clock::now();
    }
    FrameRead(const FrameRead&) = delete;
    FrameRead& operator=(const FrameRead&) = delete;

  private:
    Session& s_;
};

asio::awaitable<std::string> sessionTerminalFrame(Supervisor& d, const Json& params) {
    const auto p = readParams<TerminalFrameParams>(params);
    auto s = d.find(params);
    const FrameRead reading(*s);
    hop::Render req;
    if (p.after)
        req.after = quor_protocol::FrameCursor{p.after->instance, p.after->offset,
                                               p.after->geometry, p.after->verbatim};
    const auto hold = p.waitMs ? std::chrono::milliseconds(
                                     std::clamp<std::int64_t>(*p.waitMs, 0, kLongestFrameHoldMs))
                               : kFrameHold;
    quor_protocol::HolderResponse reply;
    try {
        reply = co_await renderAwaitingOutput(d, s, req, hold);
    } catch (const RpcError&) {
        // The watch finds out what became of the holder.
        d.poke(*s);
        throw;
    }
    auto snap = std::move(reply.snapshot).value_or(quor_protocol::HolderSnapshot{});
    bool moved = false;
    quorlex::SessionSnapshot before = snapshot(*s, false);
    // The echo of each key moves the screen epoch: the view has it in this frame, and the
    // long polls hear of it at the watch's pace for moving output.
    if (d.applyHolderSnapshot(*s, snap, moved)) {
        if (outputAloneMoved(std::move(before), snapshot(*s, false))) {
            d.touchWithin(Supervisor::kMovingOutputGap);
        } else {
            d.touch();
            // Beside frame reads the watch looks only now and then: this one it sees at once.
            d.poke(*s);
        }
    }
    // A frame that carries its tail carries the holder's lines with it: they are the listed
    // lines from now on, so a view's remembered frame is checked against the same screen.
    if (snap.render && snap.render->retained) d.applyLines(*s, snap);
    std::optional<quorlex::TerminalFrameRange> range;
    if (snap.render) range = appFrameRange(*snap.render);
    // The frame carries the holder's lines for this render (none for an unchanged frame).
    auto out = snapshot(*s, false, std::move(snap.pty_tail), std::move(range));
    out.screenLines = std::move(snap.screen_lines);
    out.screenStyles = std::move(snap.screen_styles);
    out.tailState = std::move(snap.tail_state);
    co_return quorlex::jsonText(out, out.ptyTail.size() + 2048);
}

asio::awaitable<OrderedJson> sessionResize(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionResizeParams>(params);
    auto s = d.find(params);
    if (p.cols < 1 || p.rows < 1 || p.cols > 65535 || p.rows > 65535)
        throw RpcError(error_code::invalid_params, "cols and rows must be between 1 and 65535");
    quorlex::SessionResizeResult r{true};
    try {
        co_await d.holder(
            s, hop::Resize{static_cast<std::uint16_t>(p.cols), static_cast<std::uint16_t>(p.rows)});
    } catch (const HolderRefusal&) {
        r.ok = false;
    }
    d.poke(*s);
    co_return r.toJson();
}

const MethodEntry kMethods[] = {
    {method::session_input, sessionInput},
    {method::session_terminal_input, sessionTerminalInput},
    {method::session_terminal_frame, sessionTerminalFrame},
    {method::session_resize, sessionResize},
};

}  // namespace

std::span<const MethodEntry> terminalMethods() {
    return kMethods;
}

}  // namespace quord
