// The screen readers on agent chrome and the phase decision of a session's activity.
#include <gtest/gtest.h>

#include "model/SessionActivity.hpp"

namespace quorlex {
namespace {

using Phase = SessionActivity::Phase;

TEST(ScreenReaders, FootersEffortsAndDurations) {
    struct FooterCase {
        const char* line;
        std::optional<SessionActivity::Footer> footer;
    };
    // A footer needs a model name that is recognised and the middle dot after it: "opus high" and
    // "gpt-x high" fail on the name, and the last row fails for want of the dot. An unknown word
    // such as "turbo", or an extra one as in "high fast", still gives the model but leaves the
    // effort empty.
    const FooterCase footers[] = {
        {"gpt-5.2-codex high \u00B7 61% context left", SessionActivity::Footer{"gpt-5.2-codex", "High"}},
        {"gpt-5.2-codex \u00B7 100% context left", SessionActivity::Footer{"gpt-5.2-codex", {}}},
        {"gpt-5.2-codex high fast \u00B7 100% context left", SessionActivity::Footer{"gpt-5.2-codex", {}}},
        {"claude-opus-4 XHigh \u00B7 x", SessionActivity::Footer{"claude-opus-4", "Extra high"}},
        {"GPT-5 turbo \u00B7 x", SessionActivity::Footer{"GPT-5", {}}},
        {"opus high \u00B7 100% context left", std::nullopt},
        {"gpt-x high \u00B7 1", std::nullopt},
        {"gpt-5.2-codex high", std::nullopt},
    };
    for (const auto& c : footers) EXPECT_EQ(SessionActivity::Footer::parse(c.line), c.footer) << c.line;

    struct DurationCase {
        const char* text;
        std::optional<std::int64_t> seconds;
    };
    // Units add up, so 1h 2m 3s is 3600 + 120 + 3 = 3723. Reading stops at the first word that is
    // no duration and keeps what it has, as in "2h and more". If the first word is unusable, as
    // with "90x" or the nine-digit count, there is no result, which differs from the 0 that "<1s"
    // gives.
    const DurationCase durations[] = {
        {"<1s", 0},   {"<1s \u2022 esc to interrupt)", 0}, {"1m 30s", 90},
        {"90x", {}},  {"2h and more", 7200},              {"1h 2m 3s \u2022 esc to interrupt)", 3723},
        {"12m", 720}, {"123456789s", {}},                  {"", {}},
    };
    for (const auto& c : durations)
        EXPECT_EQ(SessionActivity::workDuration(c.text), c.seconds) << c.text;
    // The short form is accepted in any case it is shown in here and becomes a display label. No
    // effort stays no label.
    EXPECT_EQ(SessionActivity::effortLabel(std::string("MED")), "Medium");
    EXPECT_EQ(SessionActivity::effortLabel(std::nullopt), std::nullopt);
}

TEST(ScreenReaders, WorkingLinesQuestionsAndExcerpts) {
    // The elapsed time may be missing, and text may follow the closing bracket. The leading bullet
    // and the interrupt hint are both needed, as the two refused lines show.
    EXPECT_TRUE(SessionActivity::isCodexWorkingLine("\u2022 Working (esc to interrupt)"));
    EXPECT_TRUE(SessionActivity::isCodexWorkingLine(
        "\u2022 Working (1m 05s \u2022 esc to interrupt) \u00B7 2 queued"));
    EXPECT_TRUE(SessionActivity::isCodexWorkingLine(
        "\u25E6 Thinking (12s \u2022 esc to interrupt) \u2502 side"));
    EXPECT_FALSE(SessionActivity::isCodexWorkingLine("\u2022 Working on it"));
    EXPECT_FALSE(SessionActivity::isCodexWorkingLine("Working (1m \u2022 esc to interrupt)"));

    const std::string queued = "\u2022 Queued follow-up inputs";
    const std::string hint = "\u21B5 to answer";
    struct QuestionCase {
        std::vector<std::string> lines;
        std::optional<std::uint32_t> count;
    };
    // The count is trusted when the queue heading, the question line and the hint all stand
    // together. The noun must agree with the number, so "1 questions" and "2 question" are
    // refused, as is a count of 0. Two plain lines may follow the hint, but four lines, or a new
    // bullet, mean the block is no longer current.
    const QuestionCase questions[] = {
        {{queued, "? 2 questions \u00B7 1m 3s", hint}, 2},
        {{queued, "? 1 question", hint, "more", "text"}, 1},
        {{queued, "? 1 questions", hint}, {}},
        {{queued, "? 2 question", hint}, {}},
        {{queued, "? 0 questions", hint}, {}},
        {{queued, "? 3 questions"}, {}},
        {{queued, "? 3 questions", hint, "a", "b", "c", "d"}, {}},
        {{queued, "? 3 questions", hint, "\u2022 bullet"}, {}},
        {{"? 3 questions", hint}, {}},
    };
    // Printing the second line relies on each row having at least two.
    for (const auto& c : questions)
        EXPECT_EQ(SessionActivity::screenQuestionCount(c.lines), c.count) << c.lines[1];

    const std::vector<std::string> screen = {
        "\u203A old prompt",
        "\u2022 The answer starts here",
        "  and goes on",
        "  over two lines",
        "\u2022 Ran make test",
        "\u2022 Working (5s \u2022 esc to interrupt)",
        "\u203A ",
    };
    // The excerpt starts at the last bullet that is prose, passing over the tool line, the working
    // line and the empty prompt. Its indented lines are joined with single spaces.
    EXPECT_EQ(SessionActivity::codexExcerpt(screen), "The answer starts here and goes on over two lines");
    // Long text is cut to 165 characters without any mark of the cut.
    EXPECT_EQ(SessionActivity::normalizedExcerpt(std::string(400, 'a')), std::string(165, 'a'));
    // Text that is blank after trimming gives no excerpt, not an empty one.
    EXPECT_EQ(SessionActivity::normalizedExcerpt(" \t "), std::nullopt);
    EXPECT_TRUE(SessionActivity::isShellPrompt("me@box ~/src %"));
    EXPECT_TRUE(SessionActivity::isShellPrompt("me@box:~ $"));
    EXPECT_FALSE(SessionActivity::isShellPrompt("me@box"));
    // A bare sign is not enough. Something must come before it, as in the two accepted prompts.
    EXPECT_FALSE(SessionActivity::isShellPrompt("$"));
    EXPECT_TRUE(SessionActivity::isWorkedForLine("\u2500\u2500 Worked for 3m 10s \u2500\u2500"));
    // The words alone do not match, since no duration follows them.
    EXPECT_FALSE(SessionActivity::isWorkedForLine("Worked for a while"));
    // Blank lines are dropped, so a screen of nothing else yields no lines.
    EXPECT_TRUE(SessionActivity::recentLines(std::vector<std::string>(120, "   "), 18).empty());
}

// Makes a codex session with a fixed model. The screen state and exit code keep their defaults, so
// the phase in the tests below comes from the lines and the agent state.
SessionSnapshot codexAt(std::vector<std::string> lines, AgentState state) {
    SessionSnapshot s;
    s.id = "s";
    s.kind = SessionKind::codex;
    s.provider = "codex";
    s.model = "gpt-5.2-codex";
    s.state = state;
    s.screenLines = std::move(lines);
    return s;
}

TEST(SessionActivityPhase, ScreenAndStateDecideThePhaseAndReadouts) {
    const std::string footer = "gpt-5.2-codex high \u00B7 61% context left";
    auto working = codexAt({"\u2022 Working (2m 05s \u2022 esc to interrupt)", "\u203A ", footer},
                           AgentState::thinking);
    SessionActivity a(working);
    EXPECT_EQ(a.phase, Phase::working);
    // Read from the working line: 2m 05s is 2 * 60 + 5 = 125.
    EXPECT_EQ(a.reportedWorkSeconds, 125);
    EXPECT_EQ(a.model, "gpt-5.2-codex");
    EXPECT_EQ(a.effort, "High");

    auto idle = codexAt({"\u2022 Done it all", "\u2500 Worked for 3m 10s \u2500", "\u203A ", footer},
                        AgentState::idle);
    SessionActivity b(idle);
    EXPECT_EQ(b.phase, Phase::ready);
    // Once the work is over, the "Worked for" line supplies the time: 3 * 60 + 10 = 190. That line
    // is not part of the excerpt.
    EXPECT_EQ(b.reportedWorkSeconds, 190);
    EXPECT_EQ(b.excerpt, "Done it all");

    // A footer of the other family is dropped: model and effort from the snapshot.
    auto other = codexAt({"\u203A ", "claude-opus-4 high \u00B7 x"}, AgentState::idle);
    // Set so that the fallback can be told from the dropped footer: the footer says high, the
    // snapshot says low.
    other.configuredEffort = "low";
    SessionActivity c(other);
    EXPECT_EQ(c.model, "gpt-5.2-codex");
    EXPECT_EQ(c.effort, "Low");
    // Tells a caller that the effort comes from the settings and was not read off the screen.
    EXPECT_TRUE(c.effortIsConfigured);

    struct Case {
        AgentState state;
        ScreenState screen;
        std::optional<std::int64_t> exitCode;
        Phase phase;
    };
    // An exit code outranks the idle state: 0 is done and 2 is failed. A busy agent state outranks
    // an empty input box, so thinking there is still working. When the agent is idle, the dialog
    // on the screen decides. When the state is unknown, an empty input box is enough for ready,
    // and an unrecognized screen leaves the phase at open.
    const Case cases[] = {
        {AgentState::idle, ScreenState::empty_input_box, 0, Phase::done},
        {AgentState::idle, ScreenState::empty_input_box, 2, Phase::failed},
        {AgentState::failed, ScreenState::empty_input_box, {}, Phase::failed},
        {AgentState::thinking, ScreenState::empty_input_box, {}, Phase::working},
        {AgentState::tool_running, ScreenState::unrecognized, {}, Phase::tool},
        {AgentState::idle, ScreenState::limit_dialog, {}, Phase::limit},
        {AgentState::idle, ScreenState::permission_prompt, {}, Phase::permission},
        {AgentState::idle, ScreenState::reset_ready_prompt, {}, Phase::input},
        {AgentState::needs_permission, ScreenState::unrecognized, {}, Phase::permission},
        {AgentState::starting, ScreenState::unrecognized, {}, Phase::starting},
        {AgentState::unknown, ScreenState::unrecognized, {}, Phase::open},
        {AgentState::unknown, ScreenState::empty_input_box, {}, Phase::ready},
    };
    for (const auto& k : cases) {
        SessionSnapshot s;
        s.id = "c";
        s.state = k.state;
        s.screenState = k.screen;
        s.exitCode = k.exitCode;
        // The casts print both inputs as numbers, which identifies the failing row.
        EXPECT_EQ(SessionActivity(s).phase, k.phase) << static_cast<int>(k.state) << "/"
                                                      << static_cast<int>(k.screen);
    }
}

TEST(SessionActivityPhase, ShellsPagersAndHandOffs) {
    SessionSnapshot shell;
    shell.id = "sh";
    shell.kind = SessionKind::shell;
    shell.provider = "shell";
    // The last line is a shell prompt, so the session is taken as waiting at the shell, with no
    // excerpt and no effort to show.
    shell.screenLines = {"ls", "me@box ~/src %"};
    SessionActivity a(shell);
    EXPECT_EQ(a.phase, Phase::shell);
    EXPECT_EQ(a.excerpt, std::nullopt);
    EXPECT_EQ(a.effort, std::nullopt);

    shell.screenLines = {"waiting"};
    // The same snapshot is used again with a transfer pill. The pill turns the phase to handoff,
    // and the device label set next is worked into the excerpt.
    shell.statusPills = {{"transfer", "Awaiting original", "info"}};
    shell.deviceLabel = "desk";
    SessionActivity b(shell);
    EXPECT_EQ(b.phase, Phase::handoff);
    EXPECT_EQ(b.excerpt, "Waiting for the original terminal on desk");

    // The pager's key hints are spread over three lines and have to be found across them. An idle
    // agent would otherwise count as ready, but here the input box is hidden behind the pager.
    auto pager = codexAt({"text", "\u2191/\u2193 to scroll  pgup/pgdn", "home/end", "q to quit"},
                         AgentState::idle);
    SessionActivity c(pager);
    EXPECT_EQ(c.phase, Phase::open);
    EXPECT_EQ(c.excerpt, "Viewing earlier messages");
    EXPECT_EQ(c.pendingQuestionCount, std::nullopt);

    auto asks = codexAt({"\u2022 Queued follow-up inputs", "? 2 questions", "\u21B5 to answer",
                         "\u203A ", "gpt-5.2-codex \u00B7 x"},
                        AgentState::idle);
    SessionActivity d(asks);
    EXPECT_EQ(d.pendingQuestionCount, 2u);
    // Pending questions make an idle session match the title for input, so a filter by that title
    // finds it.
    EXPECT_TRUE(d.matches("Needs input"));
    EXPECT_TRUE(hasQueuedFollowUpInputs(asks));

    SessionSnapshot ended;
    ended.kind = SessionKind::shell;
    // A shell has no account of its own, so the account comes from the agent now writing in it.
    ended.currentWriter = SessionWriter{"claude", "p1", {}};
    EXPECT_TRUE(terminalAccount(ended).has_value());
    // Exit code 0 is a present value, not an absent one. Once it is set the writer no longer
    // counts, although the field still holds it.
    ended.exitCode = 0;
    EXPECT_FALSE(terminalAccount(ended).has_value());
    auto noProfile = codexAt({}, AgentState::idle);
    // An empty profile id is treated as no profile, so there is no account.
    noProfile.profileId = "";
    EXPECT_FALSE(terminalAccount(noProfile).has_value());
    EXPECT_EQ(SessionActivity::phaseFromTitle("Needs permission"), Phase::permission);
    // Titles are matched with their exact case, and an unknown title gives no phase instead of a
    // default.
    EXPECT_EQ(SessionActivity::phaseFromTitle("needs permission"), std::nullopt);
}

}  // namespace
}  // namespace quorlex
