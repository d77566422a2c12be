// What a session is doing, read from one snapshot: the daemon's coarse state joined with what
// the agent draws on its terminal screen (prompt line, footer with model and effort, working
// line with its timer, queued questions, its last answer). The screen readers are pure text
// functions; none of them fails, a reader that finds nothing answers none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/SessionSnapshot.hpp"

namespace quorlex {

struct SessionActivity {
    enum class Phase {
        working,
        tool,
        ready,
        input,
        permission,
        limit,
        handoff,
        shell,
        starting,
        open,
        done,
        failed,
    };

    // What an agent's status footer says: the model as written, and an effort label.
    struct Footer {
        std::string model;
        std::optional<std::string> effort;
        static std::optional<Footer> parse(std::string_view line);
        bool operator==(const Footer&) const = default;
    };

    Phase phase = Phase::open;
    std::optional<std::uint32_t> pendingQuestionCount;
    std::optional<std::string> excerpt;
    std::optional<std::string> model;
    std::optional<std::string> effort;
    bool effortIsConfigured = false;
    std::optional<std::int64_t> reportedWorkSeconds;

    explicit SessionActivity(const SessionSnapshot& session);
    bool operator==(const SessionActivity&) const = default;

    // The sidebar's status filter.
    bool matches(std::string_view label) const;

    static const char* title(Phase phase);
    static std::optional<Phase> phaseFromTitle(std::string_view title);
    static bool needsOperator(Phase phase);
    static bool isBusy(Phase phase);

    // The screen readers.
    static std::vector<std::string> recentLines(const std::vector<std::string>& lines,
                                                std::size_t limit);
    static std::optional<Footer> footer(std::size_t promptIndex,
                                        const std::vector<std::string>& recent);
    static std::optional<std::string> effortLabel(const std::optional<std::string>& effort);
    static std::optional<std::int64_t> workDuration(std::string_view text);
    static bool isCodexWorkingLine(std::string_view line);
    static std::optional<std::uint32_t> screenQuestionCount(const std::vector<std::string>& lines);
    static std::optional<std::string> codexExcerpt(const std::vector<std::string>& lines);
    static std::optional<std::string> normalizedExcerpt(std::string_view text);
    static bool hasEarlierMessagesNotice(const std::vector<std::string>& lines);
    static bool isAwaitingOriginal(const std::vector<StatusPill>& pills);
    static std::optional<std::size_t> lastTurnIndex(const std::vector<TurnItem>& turns);
    // The "Worked for" boundary line and a visible login-shell prompt.
    static bool isWorkedForLine(std::string_view line);
    static bool isShellPrompt(std::string_view line);
};

// The status of every session of a workspace together, least urgent first.
enum class AgentWorkspaceStatus { empty = 0, ready = 1, unconfirmed = 2, working = 3, needsYou = 4 };
std::optional<AgentWorkspaceStatus> agentWorkspaceStatusFromRaw(int raw);

// The provider word and profile of the coding agent that owns the session's terminal.
std::optional<std::pair<std::string, std::string>> terminalAccount(const SessionSnapshot& s);
// The agent holds follow-up inputs with questions for the user.
bool hasQueuedFollowUpInputs(const SessionSnapshot& s);

}  // namespace quorlex
