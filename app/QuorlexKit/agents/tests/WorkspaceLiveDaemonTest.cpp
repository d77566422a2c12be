// The workspace on a store connected to the real quord, whose "claude" is the test agent on a
// script: the request cards answer the agent's dialogs with the option they mean, the composer
// reaches the agent, the companion pane opens a real shell in the agent's folder, and the
// conversation above the prompt follows a recorded transcript of the real program as it grows.
#include <QAbstractButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "WorkspaceTestSupport.hpp"
#include "agents/ComposerBar.hpp"
#include "agents/ComposerTextEdit.hpp"
#include "agents/CompanionPane.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/RequestCard.hpp"
#include "agents/WorkspaceView.hpp"
#include "conversation/ConversationResponses.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/ConversationPresentationCache.hpp"
#include "conversation/NativeConversationView.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "store/StoreBanners.hpp"
#include "store/conversation/ConversationStore.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::agents {
namespace {

using namespace std::chrono_literals;
using namespace testing;

std::string describe(const SessionSnapshot* s) {
    if (!s) return "not listed";
    std::string lines;
    for (const auto& l : s->screenLines) lines += l + "|";
    return std::string(rawValue(s->screenState)) + " " + std::string(rawValue(s->state)) + " " +
           lines;
}

struct WorkspaceLive : ::testing::Test {
    LiveStore live;
    std::unique_ptr<WorkspaceView> view;

    void SetUp() override {
        ASSERT_TRUE(spinUntil([&] { return live.store->connectionState().isLive(); }))
            << live.store->connectionIssue().value_or("");
    }
    void showView() {
        view = std::make_unique<WorkspaceView>(*live.store, live.settings.get());
        view->resize(1000, 760);
        view->show();
    }
    void TearDown() override { view.reset(); }

    // Starts the agent on the script, selects it and waits until the workspace shows `screen`.
    std::string openOn(const std::string& name, const std::vector<std::string>& script,
                       std::optional<ScreenState> screen) {
        const auto spawned = live.startAgent(name, script);
        if (!spawned) {
            ADD_FAILURE() << live.store->banners().errorBannerMessage().value_or("no spawn");
            return {};
        }
        live.store->setSelectedSessionId(spawned->id);
        const bool shown = spinUntil(
            [&] {
                return view->inspector() && view->inspector()->session().id == spawned->id &&
                       (!screen || view->inspector()->session().screenState == *screen);
            },
            20s);
        if (!shown) {
            const auto* s = live.session(spawned->id);
            ADD_FAILURE() << "the workspace never showed the screen: "
                          << (s ? std::string(rawValue(s->screenState)) + " " +
                                      std::string(rawValue(s->state))
                                : std::string("not listed"))
                          << " selected " << live.store->selectedSessionId().value_or("-")
                          << " inspector "
                          << (view->inspector() ? view->inspector()->session().id : "-");
        }
        return spawned->id;
    }
};

TEST_F(WorkspaceLive, PermissionAndTrustCardsAnswerTheAgentWithTheOptionTheyMean) {
    struct Case {
        const char* name;
        const char* question;
        const char* options;
        ScreenState screen;
        RequestChoice card;
        const char* button;
        const char* chosen;
    };
    const Case cases[] = {
        {"approve", "Do you want to proceed?", "No|Yes", ScreenState::permission_prompt,
         RequestChoice::permission, "Approve", "chose 1\n"},
        {"deny", "Do you want to proceed?", "Yes|No", ScreenState::permission_prompt,
         RequestChoice::permission, "Deny", "chose 1\n"},
        {"trust", "Do you trust the files in this folder?", "No, exit|Yes, I trust this folder",
         ScreenState::folder_trust_dialog, RequestChoice::folderTrust, "Trust Folder",
         "chose 1\n"},
    };
    // The card alone, fed by the store: no terminal view resizes the agent's dialog away.
    RequestBanner banner(*live.store);
    std::string shownId;
    QObject::connect(live.store.get(), &store::QuorAppStore::snapshotChanged, &banner, [&] {
        if (const auto* s = live.session(shownId)) banner.setSession(*s, false);
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string chosen = live.root / (std::string("chosen-") + c.name);
        const auto spawned = live.startAgent(
            c.name, {"raw", "menu " + chosen + " 0 - " + c.question + "|" + c.options});
        ASSERT_TRUE(spawned) << live.store->banners().errorBannerMessage().value_or("");
        shownId = spawned->id;
        // The dialog may have come while the spawn was awaited.
        if (const auto* s = live.session(shownId)) banner.setSession(*s, false);
        ASSERT_TRUE(spinUntil([&] { return banner.choice() == c.card; }, 20s))
            << describe(live.session(shownId));
        QAbstractButton* press = nullptr;
        for (auto* b : banner.buttons())
            if (b->text() == QString::fromLatin1(c.button)) press = b;
        ASSERT_TRUE(press);
        press->click();
        ASSERT_TRUE(spinUntil([&] { return readAll(chosen) == c.chosen; }, 15s))
            << readAll(chosen) << " " << live.store->banners().errorBannerMessage().value_or("");
        // The card goes once the daemon reports another screen.
        ASSERT_TRUE(spinUntil([&] { return banner.choice() == RequestChoice::none; }, 15s));
    }
}

TEST_F(WorkspaceLive, TheComposerSteersTheAgent) {
    const std::string keys = live.root / "keys";
    const auto spawned = live.startAgent("steer", {"raw", "log " + keys, "print \\e[?2004h> "});
    ASSERT_TRUE(spawned) << live.store->banners().errorBannerMessage().value_or("");
    live.store->setSelectedSessionId(spawned->id);
    // The bar alone: no terminal view resizes the agent's prompt away before it is steered.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto& s = live.store->selectedSession();
            return s && s->id == spawned->id && s->screenState == ScreenState::empty_input_box;
        },
        20s))
        << describe(live.session(spawned->id));
    ComposerBar composer(*live.store, *live.store->selectedSession());
    composer.textEdit().setPlainText(QStringLiteral("  run the tests  "));
    composer.send(SteerMode::auto_);
    ASSERT_TRUE(spinUntil([&] { return !composer.isSubmitting(); }, 15s));
    EXPECT_EQ(live.store->banners().errorBannerMessage(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return readAll(keys).find("run the tests") != std::string::npos; },
                          15s))
        << readAll(keys);
    EXPECT_EQ(live.store->restoration().draftFor(&composer.session()), "");
}

TEST_F(WorkspaceLive, TheCompanionPaneOpensAShellInTheAgentsFolder) {
    showView();
    const std::string id = openOn(
        "companion", {"raw", "print \\e[?2004h> "}, std::nullopt);
    ASSERT_FALSE(id.empty());
    const std::string cwd = live.session(id)->cwd;
    view->toggleCompanionTerminal();
    auto* container = view->container();
    ASSERT_TRUE(spinUntil([&] { return container->state() == CompanionState::live; }, 20s))
        << int(container->state()) << " " << container->message().text().toStdString() << " "
        << live.store->banners().errorBannerMessage().value_or("");
    const auto* shell = view->companions().companionSession(*live.session(id),
                                                           live.store->snapshot().sessions);
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->kind, SessionKind::shell);
    EXPECT_EQ(shell->workspace, "quor-companion/" + id);
    EXPECT_EQ(shell->cwd, cwd);
    ASSERT_TRUE(container->terminal());
    EXPECT_EQ(container->terminal()->sessionId(), shell->id);
    EXPECT_TRUE(container->pane().isVisible());
    // Hiding leaves the shell running; showing again reuses it.
    const std::string first = shell->id;
    view->toggleCompanionTerminal();
    EXPECT_EQ(container->state(), CompanionState::hidden);
    view->toggleCompanionTerminal();
    ASSERT_TRUE(spinUntil([&] { return container->state() == CompanionState::live; }, 10s));
    QTest::qWait(300);
    EXPECT_EQ(view->companions().companionSession(*live.session(id), live.store->snapshot().sessions)->id,
              first);
}

// The program's hook event, as its bridge hands it to the daemon.
void sendHook(const std::string& socket, const std::string& session, const char* event) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::snprintf(at.sun_path, sizeof at.sun_path, "%s", socket.c_str());
    const std::string line = std::string(R"({"kind":"hook","event":")") + event +
                             R"(","quor_session_id":")" + session + R"(","payload":{}})" + "\n";
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                      ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    ASSERT_TRUE(sent) << socket;
}

// The program writes its transcript a finished record at a time and reports its turn by hooks;
// here the file grows the same way, from a recording of the real program, under the folder the
// daemon resolves for the session. Each reply joins the conversation once its line is written,
// after the ones before it; while the agent works its replies fold under the working line, and
// the answer shows once it stops. A reply already shown keeps its revision: it is neither
// repeated nor rebuilt.
TEST_F(WorkspaceLive, TheConversationFollowsARecordedTranscriptAsItIsWritten) {
    std::vector<std::string> recorded;
    {
        std::ifstream in(
            quor_sys::testing::sourcePath("daemon/tests/fixtures/claude-recorded.jsonl"));
        for (std::string line; std::getline(in, line);) recorded.push_back(line);
    }
    ASSERT_EQ(recorded.size(), 43u);
    showView();
    // The agent draws the real program's working screen while a turn runs and its empty prompt
    // after it, each on the test's cue: an empty prompt drawn during a turn would end it.
    const std::string busy = quor_sys::testing::sourcePath(
        "vt/tests/fixtures/recorded/claude-2.1.353/claude-120x40-busy.rec");
    const auto cue = [&](int turn, const char* what) {
        return live.root / ("cue-" + std::to_string(turn) + what);
    };
    const std::string prompt = "print \\e[2J\\e[H\\e[?2004h> ";
    const auto id = openOn("recorded",
                           {"raw", prompt, "wait-file " + cue(1, "busy"), "replay " + busy,
                            "wait-file " + cue(1, "idle"), prompt, "wait-file " + cue(2, "busy"),
                            "replay " + busy, "wait-file " + cue(2, "idle"), prompt},
                           ScreenState::empty_input_box);
    ASSERT_FALSE(id.empty());
    auto& conversation = view->inspector()->conversation();
    std::string folder = live.session(id)->cwd;
    for (char& c : folder)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    const std::string projects = live.root / "home/.claude/projects/";
    std::filesystem::create_directories(projects + folder);
    const std::string transcript = projects + folder + "/c6adee99-7733-42e3-8a20-da198bf86be4.jsonl";

    using Shown = std::vector<std::pair<std::string, std::string>>;
    const auto shown = [&] {
        Shown out;
        for (const auto& r : conversation.records()) out.emplace_back(r.author, r.text);
        return out;
    };
    const auto lastLine = [&] {
        // A group's label is its button's; its line in the text is empty.
        const auto& lines = conversation.text().records();
        if (!lines.empty() && std::string_view(lines.back().id).starts_with(conversation::workRowPrefix))
            return QString::fromStdString(lines.back().text);
        return conversation.text().toPlainText().trimmed().split(QLatin1Char('\n')).last();
    };
    const std::string answer = "Made `made-by-fake-model.txt` in the project folder.";
    struct Step {
        std::size_t through;  // the last line written, the fixture's numbering from 0
        const char* hook;     // the event the program reports after writing it
        const char* author;   // the reply that line adds, none for the program's own records
        std::string starts;
        const char* last;     // the view's last line
    };
    const char* working = "^Working \u00B7 ";
    const char* oneFolded = "^\u25B8 Working \u00B7 .* \u00B7 1 response$";
    const std::vector<Step> steps = {
        {16, "UserPromptSubmit", "You", "make a file", working},
        {22, "PreToolUse", "Assistant", "`Bash`", oneFolded},
        {24, "PostToolUse", nullptr, {}, oneFolded},  // the call's result is no reply of its own
        {32, "Stop", "Assistant", "Done.", "^Done\\.$"},
        {36, "UserPromptSubmit", "You", "make another file and tell me about it", working},
        {37, "PreToolUse", "Assistant", "`Bash`", oneFolded},
        {39, "PostToolUse", nullptr, {}, oneFolded},
        {42, "Stop", "Assistant", answer, "owner: you$"},
    };
    const std::string events = live.root / "state/events.sock";
    Shown want;
    std::vector<std::string> revisions;
    std::size_t written = 0;
    int turn = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.through);
        {
            std::ofstream out(transcript, std::ios::app);
            for (; written <= step.through; ++written) out << recorded[written] << '\n';
        }
        const std::string hook = step.hook;
        if (hook == "UserPromptSubmit") {
            ++turn;
            std::ofstream(cue(turn, "busy")).put('\n');
            ASSERT_TRUE(spinUntil(
                [&] {
                    const auto* s = live.session(id);
                    return s && s->screenState == ScreenState::unrecognized;
                },
                10s))
                << describe(live.session(id));
        }
        sendHook(events, id, step.hook);
        if (hook == "Stop") std::ofstream(cue(turn, "idle")).put('\n');
        if (step.author) want.emplace_back(step.author, step.starts);
        const QRegularExpression last(QString::fromUtf8(step.last));
        const auto matches = [&] {
            auto got = shown();
            if (got.size() != want.size() || !last.match(lastLine()).hasMatch()) return false;
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i].first != want[i].first || got[i].second.rfind(want[i].second, 0) != 0) return false;
            return true;
        };
        // Two reads after the write: the line added is read, and no reply comes twice.
        for (int read = 0; read < 2; ++read) {
            QSignalSpy refreshed(&conversation, &conversation::NativeConversationView::refreshed);
            ASSERT_TRUE(refreshed.wait(10000));
        }
        ASSERT_TRUE(spinUntil(matches, 10s))
            << shown().size() << " shown, " << want.size() << " wanted; " << lastLine().toStdString()
            << "; " << describe(live.session(id));
        for (std::size_t i = 0; i < revisions.size(); ++i) {
            EXPECT_EQ(conversation.records()[i].revision, revisions[i]) << "reply " << i << " rebuilt";
        }
        revisions.clear();
        for (const auto& r : conversation.records()) revisions.push_back(r.revision);
    }
    EXPECT_TRUE(conversation.text().toPlainText().contains("Made made-by-fake-model.txt in the project folder."));
    EXPECT_EQ(conversation.readState(), conversation::NativeConversationView::ReadState::current);
}

// Back on a run after another: the inspector built anew shows the conversation the store kept
// while the run's terminal stood, the very records the first view rendered.
TEST_F(WorkspaceLive, AConversationLeftAndReopenedIsTheOneLastShown) {
    std::vector<std::string> recorded;
    {
        std::ifstream in(
            quor_sys::testing::sourcePath("daemon/tests/fixtures/claude-recorded.jsonl"));
        for (std::string line; std::getline(in, line);) recorded.push_back(line);
    }
    ASSERT_GE(recorded.size(), 33u);
    showView();
    // The screen is drawn again after the view sized the terminal, and then stands.
    const auto id = openOn("kept", {"raw", "print \\e[?2004h> ", "sleep 2000", "print \\e[2J\\e[Hready\\r\\n> "},
                           std::nullopt);
    ASSERT_FALSE(id.empty());
    // The conversation is kept against the screen as it stands: read it only after the redraw.
    ASSERT_TRUE(spinUntil(
        [&] {
            const auto* s = live.session(id);
            return s && std::any_of(s->screenLines.begin(), s->screenLines.end(),
                                    [](const std::string& line) { return line.starts_with("ready"); });
        },
        20s));
    std::string folder = live.session(id)->cwd;
    for (char& c : folder)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    const std::string projects = live.root / "home/.claude/projects/";
    std::filesystem::create_directories(projects + folder);
    {
        std::ofstream out(projects + folder + "/c6adee99-7733-42e3-8a20-da198bf86be4.jsonl");
        for (std::size_t i = 0; i <= 32; ++i) out << recorded[i] << '\n';
    }
    sendHook(live.root / "state/events.sock", id, "Stop");
    auto& kept = conversation::ConversationPresentationCache::of(*live.store);
    ASSERT_TRUE(spinUntil([&] { return !view->inspector()->conversation().records().empty() && kept.size() == 1; }, 20s))
        << view->inspector()->conversation().records().size() << " records, " << kept.size() << " kept";
    const auto shown = view->inspector()->conversation().records();

    const auto other = openOn("other", {"raw", "print other\\r\\n"}, std::nullopt);
    ASSERT_FALSE(other.empty());
    live.store->setSelectedSessionId(id);
    ASSERT_TRUE(spinUntil([&] { return view->inspector() && view->inspector()->session().id == id; }, 20s));
    auto& back = view->inspector()->conversation();
    EXPECT_EQ(back.readState(), conversation::NativeConversationView::ReadState::current);
    // A view that read afresh would have made records of its own, with new revisions.
    EXPECT_EQ(back.records(), shown);
}

}  // namespace
}  // namespace quorlex::agents
