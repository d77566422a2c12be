// The workspace on a store connected to the real quord, whose "claude" is the test agent on a
// script: the request cards answer the agent's dialogs with the option they mean, the composer
// reaches the agent, and the companion pane opens a real shell in the agent's folder.
#include <QAbstractButton>
#include <QSplitter>
#include <QTest>

#include "WorkspaceTestSupport.hpp"
#include "agents/ComposerBar.hpp"
#include "agents/ComposerTextEdit.hpp"
#include "agents/CompanionPane.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/RequestCard.hpp"
#include "agents/WorkspaceView.hpp"
#include "terminal/LiveTerminalPane.hpp"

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
            ADD_FAILURE() << live.store->errorBannerMessage().value_or("no spawn");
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
        ASSERT_TRUE(spawned) << live.store->errorBannerMessage().value_or("");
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
            << readAll(chosen) << " " << live.store->errorBannerMessage().value_or("");
        // The card goes once the daemon reports another screen.
        ASSERT_TRUE(spinUntil([&] { return banner.choice() == RequestChoice::none; }, 15s));
    }
}

TEST_F(WorkspaceLive, TheComposerSteersTheAgent) {
    const std::string keys = live.root / "keys";
    const auto spawned = live.startAgent("steer", {"raw", "log " + keys, "print \\e[?2004h> "});
    ASSERT_TRUE(spawned) << live.store->errorBannerMessage().value_or("");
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
    EXPECT_EQ(live.store->errorBannerMessage(), std::nullopt);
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
        << live.store->errorBannerMessage().value_or("");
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

}  // namespace
}  // namespace quorlex::agents
