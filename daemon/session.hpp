// One session as the daemon keeps it: the snapshot callers read, and beside it what only the
// daemon needs (its holder's folder and socket, the holder's last live state, watching).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "daemon/holder_link.hpp"
#include "daemon/prompt_settle.hpp"
#include "daemon/rpc.hpp"
#include "daemon/screen_epochs.hpp"
#include "model/SessionSnapshot.hpp"
#include "protocol/holder_response.hpp"

namespace quord {

// Where a holder's screen stood when a snapshot was taken: its epoch moves with every printed
// character, line feed and resize, its output time with every byte.
struct ScreenMark {
    std::uint64_t epoch = 0;
    std::uint64_t outputMs = 0;
    bool operator==(const ScreenMark&) const = default;
    static ScreenMark of(const quor_protocol::HolderSnapshot& snap) {
        return {snap.dialog.screen_epoch, snap.last_output_at_ms};
    }
};

// Who a queued prompt came from: a paired router's prompts have only a share of the queue
// budget, so the owner's own never find it full.
enum class PromptOrigin { owner, peer };

struct Session {
    // What callers read. The agent state, the usage-limit hold, the screen lines and the raw
    // tail are filled in per reply by snapshot().
    quorlex::SessionSnapshot view;

    // The holder's folder and files, and the caller's name for the spawn request.
    std::string holderDir;
    std::string socketPath;
    std::string metadataPath;
    std::optional<std::string> requestKey;
    // The holder process's start time, so another process under its pid is not taken for it.
    std::optional<std::uint64_t> holderStartTicks;

    // The holder's live state (not stored).
    quor_protocol::HolderDialog dialog;
    quor_protocol::TerminalModes holderModes;  // echoed back in interactive writes
    std::vector<std::string> screenLines;
    // Where the screen stood when screenLines were read. Any caller may be the first to see
    // output move, so the watcher compares with this rather than with what it saw last.
    std::optional<ScreenMark> linesMark;
    std::uint64_t inputGeneration = 0;
    ScreenEpochs epochs;  // when each recent screen epoch was first seen
    std::uint64_t lastOutputMs = 0;
    std::optional<quorlex::AgentState> hookState;  // turn state from hook events
    std::uint64_t hookEpoch = 0;  // the screen epoch when hookState was set
    // The user's own keys fill the agent's idle prompt: the screen no longer reads as the
    // empty box, yet the agent has not been given anything to do.
    bool typedDraft = false;
    bool dialogNotePending = false;  // a dialog's notification waits for its screen lines
    std::optional<std::string> heldReason;
    // When the limit behind a usage-limit menu resets: the time the menu shows, else the
    // account's.
    std::optional<std::int64_t> limitResetAt;
    // When the limit behind a reset-wait screen resets: the time the screen shows, else the
    // account's known reset, else a minute on. Until then the user's keys are held too; at it
    // the daemon only looks again, for the program may leave the screen standing (an API key's
    // error line above an idle prompt), and queued prompts wait for the screen to leave.
    std::optional<std::int64_t> resetWaitUntil;
    // This stretch of a limit screen has had its reset time read from the screen: a span
    // ("resets in 2h") counts from its first reading only.
    bool resetReadFromScreen = false;
    PromptSettle settle;
    bool stopRequested = false;  // the user ended it; a SIGTERM exit is then no failure
    bool running = true;
    bool holderReachable = false;
    bool unreachable = false;  // the holder is there but does not answer

    std::string storedRecord;  // the durable record as last written to the store

    // Watching: the watcher's own connection to the holder, and its wake-up.
    std::unique_ptr<HolderChannel> channel;
    std::unique_ptr<asio::steady_timer> wake;
    // The output offset and screen epoch the holder last reported, read before the state
    // that followed them, so an idle watcher can wait for anything newer.
    std::optional<quor_protocol::HolderChange> changeMark;
    bool waitingForChange = false;  // the channel or the stream carries a wait_change
    // The wait held in the holder while the watch does nothing but wait.
    std::unique_ptr<HolderStream> stream;
    // Kept connections of typed input and of frame reads, which come many a second.
    std::unique_ptr<HolderChannel> inputChannel;
    std::unique_ptr<HolderChannel> frameChannel;
    bool watching = false;
    // Frame reads under way, and when the last one ended: a view that reads frames brings
    // in each change of the holder's state with them.
    int frameReads = 0;
    std::chrono::steady_clock::time_point frameReadEnded{};
    // Those waiting for the session's end, woken when its watcher lets it go (not owned).
    std::vector<std::weak_ptr<asio::steady_timer>> endWaiters;
    // The ids of queued prompts a paired router sent (stored with the queue).
    std::set<std::string> peerPrompts;
    bool delivering = false;
    bool closed = false;

    const std::string& id() const { return view.id; }
    quorlex::ScreenState screen() const { return view.screenState; }
    bool isShell() const { return view.kind == quorlex::SessionKind::shell; }
    bool ended() const { return view.endedAt.has_value() || view.exitCode.has_value(); }
    quorlex::AgentState agentState() const;
    // A draft typed at the agent's idle prompt is on screen.
    bool holdsDraft() const {
        return typedDraft && !isShell() && screen() == quorlex::ScreenState::unrecognized;
    }
    // Typed bytes written while `seen` was on show.
    void trackDraft(std::string_view bytes, quorlex::ScreenState seen);
    // A reset-wait screen whose limit window has not passed yet.
    bool resetWaitHeld() const;
    // The holder's screen has moved on from the one screenLines were read from.
    bool linesBehind(const quor_protocol::HolderSnapshot& snap) const {
        return linesMark != ScreenMark::of(snap);
    }

    // Durable record for the store (of `next` in place of the view when given), and its
    // reader (throws quorlex::DecodeError).
    OrderedJson durable(const quorlex::SessionSnapshot* next = nullptr) const;
    static std::shared_ptr<Session> fromDurable(const Json& record);
};

// The session as callers read it. Screen lines only when asked for; the raw tail and frame
// range as a holder reply gave them.
quorlex::SessionSnapshot snapshot(const Session& s, bool withLines, std::string ptyTail = {},
                                  std::optional<quorlex::TerminalFrameRange> frameRange = {});

// Cuts the screen lines of a list of sessions to `budget` bytes in all, each line first to
// kMaxListedLineBytes: a screen smaller than an even share keeps all its lines, and a larger
// one keeps its bottom lines within what is left.
void boundListedScreens(std::vector<quorlex::SessionSnapshot>& list, std::size_t budget);
// What a session's texts take in a listing, escaped, with `entryBytes` for its keys and
// numbers and a fixed cost per status pill.
std::size_t sessionWireBytes(const quorlex::SessionSnapshot& s, std::size_t entryBytes);
// The same for a session of this computer, without the prompt it was last given: that one
// counts with the queued prompts.
std::size_t localSessionWireBytes(const quorlex::SessionSnapshot& s);
// What a streamed session adds to a listing at most.
std::size_t remoteSessionWireBytes(const quorlex::SessionSnapshot& s);
// How many of each computer's sessions, taken in their order, a listing keeps when `budget`
// is shared among the computers: each gets an even part, and what one does not use goes to
// the others, so one computer with many large sessions never pushes the others out.
// `costs` holds each computer's sessions' costs.
std::vector<std::size_t> sharedRemoteBudget(const std::vector<std::vector<std::size_t>>& costs,
                                            std::size_t budget);
// The streamed sessions cut to what `budget` keeps of them, shared by their computers.
void boundRemoteSessions(std::vector<quorlex::SessionSnapshot>& remote, std::size_t budget);

// Between two views of a session only what moves while its program runs differs: the screen
// epoch, the output time and the process group in front (a shell loop changes it with every
// command; views read it from frames, each with its own) and whether the cursor shows.
bool outputAloneMoved(quorlex::SessionSnapshot before, const quorlex::SessionSnapshot& after);
// The same, with `before` as the caller's scratch: its process group and cursor become after's.
bool outputAloneMovedFrom(quorlex::SessionSnapshot& before, const quorlex::SessionSnapshot& after);

// The holder's words for the screen and its modes in the app's records.
quorlex::ScreenState screenStateOf(quor_protocol::ScreenState state);
quorlex::SessionTerminalModes appTerminalModes(const quor_protocol::TerminalModes& modes,
                                               std::optional<bool> cursorVisible);
quorlex::TerminalFrameRange appFrameRange(const quor_protocol::FrameRange& range);

}  // namespace quord
