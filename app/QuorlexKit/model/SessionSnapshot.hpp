// SessionSnapshot: one agent session as the daemon reports it, with its lenient reader
// (only the id and four strict fields can refuse it), its writer, and the derived tests the
// views and the store ask of it (input guard, banners, one-key answers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"
#include "model/ProjectContinuation.hpp"
#include "model/ProviderTurn.hpp"
#include "model/PullRequestBadge.hpp"
#include "model/QueuedPrompt.hpp"
#include "model/RateLimitStatus.hpp"
#include "model/SessionProgress.hpp"
#include "model/SessionTerminalModes.hpp"
#include "model/SessionWriter.hpp"
#include "model/StatusPill.hpp"
#include "model/TerminalFrameRange.hpp"
#include "model/TurnItem.hpp"

namespace quorlex {

struct SessionSnapshot {
    // The bounds a snapshot is read to, whatever a daemon sends. Turns: the newest 200, more
    // than a conversation view scrolls through. Queued prompts: the first 200, the order the
    // queue runs in. A prompt's or turn's text: 64 KiB, more than any typed or pasted prompt or
    // turn summary; a turn's diff: 256 KiB.
    static constexpr std::size_t maxTurns = 200;
    static constexpr std::size_t maxQueuedPrompts = 200;
    static constexpr std::size_t maxPromptTextBytes = 65536;
    static constexpr std::size_t maxTurnTextBytes = 65536;
    static constexpr std::size_t maxTurnDiffBytes = 262144;
    // Status pills: more than a header or a tooltip has room to show, each text a name's length.
    static constexpr std::size_t maxStatusPills = 32;

    std::string id;
    std::string title;
    std::optional<std::string> conversationTitle;
    std::string project = "workspace";
    std::string workspace = "Default";
    std::string cwd;
    SessionKind kind = SessionKind::claude;
    std::string provider = "claude";
    std::string model;
    // Travels as `effort`; the typed level is effort().
    std::optional<std::string> configuredEffort;
    std::optional<std::string> nativeEffort;
    std::string profileId = "default";
    std::optional<SessionWriter> currentWriter;
    std::string deviceId = "local";
    std::string deviceLabel = "This Computer";
    AgentState state = AgentState::unknown;
    ScreenState screenState = ScreenState::unrecognized;
    bool hasTerminalDraft = false;
    std::optional<ProviderTurn> providerTurn;
    std::optional<std::string> providerExcerpt;
    std::optional<std::uint64_t> screenEpoch;
    std::optional<std::int64_t> terminalForegroundPGID;
    std::optional<std::int64_t> pid;
    std::optional<std::int64_t> holderPid;
    std::int64_t startedAt = 0;
    std::optional<std::int64_t> lastOutputAt;
    std::optional<std::int64_t> endedAt;
    std::optional<std::int64_t> exitCode;
    // How an ended session ended beyond its code: the signal that ended the agent, or its
    // holder gone without saying (then no code). Written only when present.
    std::optional<std::int64_t> exitSignal;
    bool holderLost = false;
    std::optional<RateLimitStatus> rateLimit;
    std::vector<StatusPill> statusPills;
    std::optional<SessionProgress> progress;
    std::optional<PullRequestBadge> pr;
    std::optional<ProjectContinuation> projectContinuation;
    std::optional<std::string> continuedFromSessionId;
    std::optional<std::string> pairedSessionId;
    std::optional<std::string> activePrompt;
    std::optional<std::uint32_t> pendingQuestionCount;
    std::vector<QueuedPrompt> queuedPrompts;
    std::vector<TurnItem> turns;
    // The lengths the daemon listed, only when a list was cut to its bound on reading.
    std::optional<std::int64_t> listedQueuedPrompts;
    std::optional<std::int64_t> listedTurns;
    std::vector<std::string> screenLines;
    // A terminal frame's looks of screenLines, one text of style runs each
    // (quor_protocol::read_style_runs); empty from a holder that sends none.
    std::vector<std::string> screenStyles;
    std::string ptyTail;
    // A terminal frame's escape sequences for the state at the end of ptyTail, for a replay
    // whose tail lost its start (quor_protocol::kTailState); empty when none was sent.
    std::string tailState;
    std::optional<std::string> workspaceOutputRevision;
    std::optional<TerminalFrameRange> frameRange;
    // Never read or written: set only by the terminal frame stream when it merges a reply.
    std::optional<std::string> frameAppend;
    std::optional<SessionTerminalModes> terminalModes;

    static SessionSnapshot fromJson(const Json& value);
    // The same reading, through a reader that may hold some of the members in slots.
    static SessionSnapshot fromMembers(const ObjectReader& in);
    // The result of a reply text to `method`, as decodeReply reads it from the parsed tree,
    // with the terminal's texts moved straight from the text into the record.
    static SessionSnapshot fromReplyText(std::string_view method, std::string_view text);
    OrderedJson toJson() const;
    // The members in their written order, into an ObjectWriter or a TextObjectWriter.
    template <class Writer>
    void writeMembers(Writer& out) const;
    bool operator==(const SessionSnapshot&) const = default;
    // Equal in everything but the output clocks (screen epoch and last output time), which
    // move with every echo while nothing a list or a reading shows from the record changes.
    bool sameApartFromOutputClocks(const SessionSnapshot& other) const;
    // Equal apart from the output clocks and the terminal's own state: what it shows (its tail,
    // screen lines, frame, modes and screen state) and the process group in front. Typing into
    // a shell moves only these.
    bool sameApartFromTerminal(const SessionSnapshot& other) const;

    // The lengths of the lists as the daemon listed them, cut or not.
    std::int64_t queuedPromptCount() const {
        return listedQueuedPrompts.value_or(static_cast<std::int64_t>(queuedPrompts.size()));
    }
    std::int64_t turnCount() const { return listedTurns.value_or(static_cast<std::int64_t>(turns.size())); }

    // The configured effort as a level (absent or unknown text: max).
    EffortLevel effort() const;
    void setEffort(EffortLevel level);

    bool isInputGuardedByLimit() const;
    // Not ended, no exit code, and not done or failed.
    bool isOpen() const;
    bool needsPermissionBanner() const;
    bool needsFolderTrustBanner() const;
    bool needsResetReadyBanner() const;
    // Open and held by its provider's usage limit: the limit menu, a reset wait, or rate-limited.
    bool isAtUsageLimit() const;
    bool needsAnyBanner() const;
    // Whether the one-key answer applies to the session now.
    bool needsAction(SessionActionKind action) const;
    // Whether `other` (the snapshot an answer was requested for) shows the same prompt as this.
    bool samePrompt(const SessionSnapshot& other, SessionActionKind action) const;
};

// Cuts the terminal's texts (screen lines and their looks, tail, tail state) to the sizes a
// snapshot keeps.
void clipTerminalTexts(SessionSnapshot& s);

}  // namespace quorlex
