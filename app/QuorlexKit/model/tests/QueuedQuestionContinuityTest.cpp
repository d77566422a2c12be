// The queued follow-up count of a Codex run carried across snapshots that drop it, and the
// screen test that decides whether the bottom of the screen still shows only the queue.
#include <gtest/gtest.h>

#include <functional>

#include "model/QueuedQuestionContinuity.hpp"

namespace quorlex {
namespace {

// Gives every snapshot the same id, process, profile and start time, so two of them count as the
// same run unless a test changes one of those fields.
SessionSnapshot codex(std::vector<std::string> screen, std::optional<std::uint32_t> count) {
    SessionSnapshot s;
    s.id = "c1";
    s.kind = SessionKind::codex;
    s.provider = "codex";
    s.profileId = "cx";
    s.state = AgentState::thinking;
    s.screenState = ScreenState::unrecognized;
    s.startedAt = 100;
    s.pid = 42;
    s.screenLines = std::move(screen);
    s.pendingQuestionCount = count;
    return s;
}

// A heading, one queued entry and a working line: all of it belongs to the queue, so nothing here
// speaks against the count still being valid.
const std::vector<std::string> queueScreen{"\u2022 Queued follow-up inputs", "\u203a next step",
                                           "  Working (12s \u2022 esc to interrupt)"};

TEST(QueuedQuestionContinuity, ScreenShowsOnlyTheQueue) {
    struct Case {
        std::vector<std::string> lines;
        bool draft;
        bool expected;
    };
    // An empty or blank screen passes, since it shows nothing that contradicts the queue. Ordinary
    // text or an idle footer fails even below a queue heading. The same answer text passes once
    // the run has a terminal draft, and an open question passes as well.
    const Case cases[] = {
        {{}, false, true},
        {{"   ", "\t"}, false, true},
        {queueScreen, false, true},
        {{"\u2022 Queued follow-up inputs", "\u203a next", "  ? for shortcuts"}, false, false},
        {{"\u203a next", "gpt-6.2-sol \u00b7 high"}, false, false},
        {{"Earlier messages available. Scroll up"}, false, false},
        {{"press q to quit"}, false, false},
        {{"Some answer text"}, false, false},
        {{"Some answer text"}, true, true},
        {{"? Which file first?", "enter to answer"}, false, true},
    };
    for (const auto& c : cases) {
        auto s = codex(c.lines, std::nullopt);
        s.hasTerminalDraft = c.draft;
        // The label takes the last line, and calling back() on an empty vector is undefined, hence
        // the separate word for the case without lines.
        EXPECT_EQ(showsOnlyQueueChrome(s), c.expected) << (c.lines.empty() ? "empty" : c.lines.back());
    }
}

TEST(QueuedQuestionContinuity, CarriesTheCountWhileNothingChanged) {
    QueuedQuestionContinuity continuity;
    std::vector<SessionSnapshot> first{codex(queueScreen, 2)};
    // The first pass sees a count of 2 and stores it under the run's id; the next snapshot without
    // a count depends on that entry.
    continuity.apply(first);
    ASSERT_TRUE(continuity.held.contains("c1"));

    std::vector<SessionSnapshot> dropped{codex(queueScreen, std::nullopt)};
    continuity.apply(dropped);
    // apply writes the stored count into the caller's snapshot in place.
    EXPECT_EQ(dropped[0].pendingQuestionCount, 2u) << "the same run with the queue still on screen";

    struct Change {
        const char* what;
        std::function<void(SessionSnapshot&)> apply;
    };
    // Any one of these is enough to stop the carrying, though the queue lines are still on screen
    // in each case.
    const Change changes[] = {
        {"other text on screen", [](SessionSnapshot& s) { s.screenLines.push_back("Here is the diff"); }},
        {"a new process", [](SessionSnapshot& s) { s.pid = 43; }},
        {"another account", [](SessionSnapshot& s) { s.profileId = "cx2"; }},
        {"a new turn", [](SessionSnapshot& s) { s.providerTurn = ProviderTurn{5000, std::nullopt, std::nullopt}; }},
        {"ended", [](SessionSnapshot& s) { s.endedAt = 200; }},
    };
    for (const auto& c : changes) {
        // Works on a copy, because a failed match removes the entry and would spoil the cases
        // after it.
        QueuedQuestionContinuity held = continuity;
        std::vector<SessionSnapshot> next{codex(queueScreen, std::nullopt)};
        c.apply(next[0]);
        held.apply(next);
        EXPECT_FALSE(next[0].pendingQuestionCount) << c.what;
        // The entry must be gone, not just skipped, or a later snapshot that looks like the old
        // one could bring the stale count back.
        EXPECT_FALSE(held.held.contains("c1")) << c.what;
    }

    // A Claude run with a queue on screen is never held.
    QueuedQuestionContinuity claude;
    auto s = codex(queueScreen, 1);
    // The screen and the count of 1 would be held for a Codex run, so the kind and provider are
    // what rule this one out.
    s.kind = SessionKind::claude;
    s.provider = "claude";
    std::vector<SessionSnapshot> list{s};
    claude.apply(list);
    EXPECT_TRUE(claude.held.empty());
}

}  // namespace
}  // namespace quorlex
