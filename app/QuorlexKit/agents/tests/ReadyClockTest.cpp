// The ready clock over a run of snapshots (busy, ready seen live, a new prompt, a permission
// prompt), after a restart, with a provider turn; prompt recording; the readout's texts.
#include <gtest/gtest.h>

#include "AgentsTestSupport.hpp"
#include "agents/AgentReadyClock.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

TurnItem turn(std::string role, std::int64_t at) {
    TurnItem t;
    t.role = std::move(role);
    t.timestamp = at;
    return t;
}

// `now` and the turns' timestamps are in seconds, while the times in `provider` are in
// milliseconds.
struct Step {
    std::int64_t now;
    AgentState state;
    std::vector<TurnItem> turns;
    std::optional<ProviderTurn> provider;
    std::string label;  // "" for no readout
};

// The clock is taken by reference, so each step builds on the records left by the one before. The
// session is a copy, so the caller's stays unchanged.
void run(AgentReadyClock& clock, SessionSnapshot s, const std::vector<Step>& steps,
         const char* name) {
    for (const auto& step : steps) {
        s.state = step.state;
        s.turns = step.turns;
        s.providerTurn = step.provider;
        // The update has to come first, because the readout is worked out from the records it
        // leaves.
        clock.update({&s}, step.now);
        const auto time = AgentTurnTime::of(s, clock.records, step.now);
        EXPECT_EQ(time ? time->label() : "", step.label) << name << " at " << step.now;
    }
}

TEST(ReadyClock, ReadoutsOverARun) {
    auto s = session("s", "p");
    const std::vector<TurnItem> asked = {turn("user", 900)};
    const std::vector<TurnItem> answered = {turn("user", 900), turn("assistant", 1050)};
    const std::vector<TurnItem> askedAgain = {turn("user", 900), turn("assistant", 1050),
                                              turn("user", 1150)};
    AgentReadyClock live;
    // The prompt at 900 is 100 s old at 1000, giving `1m`. The reply at 1050 ends 150 s of work,
    // giving `2m` even though ready is only seen at 1100. The prompt at 1150 restarts the count:
    // 50 s at 1200, then 150 s at 1300, where the permission prompt changes the wording.
    run(live, s,
        {{1000, AgentState::thinking, asked, {}, "1m"},
         {1100, AgentState::idle, answered, {}, "Worked for 2m"},
         {1200, AgentState::thinking, askedAgain, {}, "<1m"},
         {1300, AgentState::needs_permission, askedAgain, {}, "Since prompt 2m"}},
        "watched live");
    EXPECT_EQ(live.records.at("s").previousPromptThrough, 900);

    // Ready seen live with no newer reply: ready since now.
    AgentReadyClock noReply;
    // A tool turn does not count as a reply, so the work ends when ready is seen, at 1400 and not
    // 1390: 500 s since the prompt, shown as `8m`.
    run(noReply, s,
        {{1000, AgentState::thinking, asked, {}, "1m"},
         {1400, AgentState::idle, {turn("user", 900), turn("tool", 1390)}, {}, "Worked for 8m"}},
        "no reply shown");
    EXPECT_EQ(noReply.records.at("s").at, 1400);
    EXPECT_FALSE(noReply.records.at("s").completedTurn);

    ProviderTurn running{950'000, std::nullopt, 18'240};
    ProviderTurn done{950'000, 1'010'000, 18'240};
    AgentReadyClock provider;
    // The provider's start at 950 s wins over the prompt at 900: at 1100 that is 150 s, or `2m`,
    // where the prompt would give `3m`. The finished turn lasts 1010 - 950 = 60 s, and the tokens
    // appear only then.
    run(provider, s,
        {{1000, AgentState::thinking, asked, running, "<1m"},
         {1100, AgentState::thinking, asked, running, "2m"},
         {1200, AgentState::idle, answered, done, "18.2k tok in 1m"}},
        "provider turn");

    // A prompt later than now is not the prompt; a shell or a starting session has none.
    AgentReadyClock future;
    run(future, s, {{1000, AgentState::thinking, {turn("user", 5000)}, {}, ""}}, "future");
    auto shell = s;
    shell.kind = SessionKind::shell;
    AgentReadyClock none;
    run(none, shell, {{1000, AgentState::idle, asked, {}, ""}}, "shell");
}

TEST(ReadyClock, AfterARestartAndWhenSessionsGo) {
    auto s = session("s", "p");
    s.state = AgentState::idle;
    s.turns = {turn("user", 400), turn("assistant", 500)};
    AgentReadyClock clock;
    // The session is already idle when first seen, so the ready time comes from its last reply at
    // 500 and not from the time of the update.
    EXPECT_TRUE(clock.update({&s}, 1000));
    EXPECT_EQ(clock.records.at("s").at, 500);

    auto quiet = session("q", "p");
    // Output alone gives a ready time, but it does not prove that a piece of work was completed.
    quiet.lastOutputAt = 600;
    AgentReadyClock fromOutput;
    fromOutput.update({&quiet}, 1000);
    EXPECT_EQ(fromOutput.records.at("q").at, 600);
    EXPECT_FALSE(fromOutput.records.at("q").completedWorkAt);

    // The result tells whether the records changed and need storing.
    EXPECT_FALSE(clock.update({&s}, 1000)) << "same sessions, same time: nothing to store";
    EXPECT_FALSE(clock.update({}, 1100)) << "an empty snapshot keeps every record";
    EXPECT_TRUE(clock.records.contains("s"));
    // A session that is done loses its record, unlike one that is merely absent from an empty
    // snapshot.
    s.state = AgentState::done;
    EXPECT_TRUE(clock.update({&s}, 1200));
    EXPECT_TRUE(clock.records.empty());

    // A restarted run of the same id starts afresh.
    auto again = session("s", "p");
    again.startedAt = 2000;
    AgentReadyClock::Record old;
    old.device = "local";
    // The record's start, 100, differs from the session's 2000, so its ready time and duration are
    // not applied to the new run.
    old.started = 100;
    old.ready = true;
    old.at = 500;
    old.providerDuration = 30;
    clock.records["s"] = old;
    EXPECT_FALSE(AgentTurnTime::of(again, clock.records, 2100));
}

TEST(ReadyClock, RecordPrompt) {
    auto s = session("s", "p");
    s.state = AgentState::idle;
    AgentReadyClock clock;
    clock.update({&s}, 1000);
    // The arguments after the session are the prompt, the reply and the current time. The reply at
    // 850 is dropped, but the prompt at 900 is still new, so the call reports a change.
    EXPECT_TRUE(clock.recordPrompt(s, 900, 850, 1000)) << "a reply before the prompt is dropped";
    EXPECT_EQ(clock.records.at("s").promptAt, 900);
    EXPECT_FALSE(clock.records.at("s").nativeReplyAt);
    // The same prompt counts as a change again because it now brings a valid reply.
    EXPECT_TRUE(clock.recordPrompt(s, 900, 950, 1000));
    EXPECT_EQ(clock.records.at("s").nativeReplyAt, 950);
    EXPECT_FALSE(clock.recordPrompt(s, 900, std::nullopt, 1000));
    EXPECT_FALSE(clock.recordPrompt(s, 800, std::nullopt, 1000)) << "older than the known prompt";
    EXPECT_FALSE(clock.recordPrompt(s, 1500, std::nullopt, 1000)) << "later than now";
    EXPECT_EQ(AgentReadyClock::recordsFromJson(clock.recordsJson()), clock.records);
    // An entry with missing fields makes the whole parse fail instead of giving a partly filled
    // record.
    EXPECT_FALSE(AgentReadyClock::recordsFromJson(R"({"s":{"device":"d","ready":true}})"));
}

TEST(ReadyClock, Texts) {
    // The ages sit on both sides of each unit's limit and round down: 3599 s is still `59m`, 3600
    // s is `1h`.
    const std::pair<std::int64_t, const char*> ages[] = {
        {0, "<1m"}, {59, "<1m"}, {60, "1m"}, {3599, "59m"}, {3600, "1h"}, {86399, "23h"},
        {86400, "1d"}};
    for (const auto& [seconds, text] : ages) EXPECT_EQ(compactAge(seconds), text) << seconds;
    const std::pair<std::uint64_t, const char*> tokens[] = {
        {999, "999 tok"}, {1500, "1.5k tok"}, {18'240, "18.2k tok"}, {250'000, "250k tok"},
        {3'400'000, "3.4m tok"}};
    for (const auto& [count, text] : tokens) EXPECT_EQ(compactTokens(count), text) << count;
    const AgentTurnTime finished{125, AgentTurnTime::Style::finished, 18'240};
    EXPECT_EQ(finished.label(), "18.2k tok in 2m");
    // `rfind` from position 0 tests for a prefix, so the text after the last separator is left
    // unchecked.
    EXPECT_EQ(finished.helpText().rfind("Time spent on the last submitted prompt \u00b7 Worked for 2m \u00b7 ", 0), 0u);
}

}  // namespace
}  // namespace quorlex::agents
