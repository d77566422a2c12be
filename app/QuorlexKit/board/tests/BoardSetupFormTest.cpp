// The guided hosted-board setup: against the real quord, which has no connector, every request
// ends in its "board_sdk_missing" refusal and the form offers the install command for the
// daemon's host; against a scripted daemon at the standard socket, the teams and preview
// answers, the refusals that become issues or the create-and-connect offer, answers that come
// too late, the connection, and the sign-in step run here.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "board/BoardSheets.hpp"
#include "board/VercelBoardSetupForm.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/ModalActionButton.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::board {
namespace {

namespace fs = std::filesystem;
using namespace store::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Kind = VercelBoardSetupForm::Request::Kind;

// An absent issue reads as an empty string, so a check against a code fails with a message instead
// of reading through an empty value.
std::string issueCode(const VercelBoardSetupForm& form) { return form.issue() ? form.issue()->code : ""; }

// True once no request is pending. It does not tell success from refusal, so callers look at the
// issue or the preview afterwards, and a form that is asking nothing passes at once.
bool settled(const VercelBoardSetupForm& form) {
    return spinUntil([&] { return !form.request(); });
}

// Runs a daemon of its own under a temporary root for each test. The members are destroyed in
// reverse order, so the root outlives the settings and the store.
class BoardSetupLive : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        settings = privateSettings(root);
        store = liveDaemonStore(root, settings.get(), liveDaemonEnvironment(root));
        // A fatal assertion in SetUp skips the test body but not TearDown, which therefore checks
        // the store before using it.
        ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
            << store->connectionIssue().value_or("");
    }
    void TearDown() override {
        // The process manager is reached through the store, so the daemon has to be stopped before
        // the store is released.
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        release(store);
    }
    TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
};

TEST_F(BoardSetupLive, WithoutTheConnectorEveryStepEndsInItsInstallCommand) {
    ConnectBoardSheet sheet(store->boardSection());
    // The daemon starts on its local board; the user picks the hosted one.
    sheet.setMode(QStringLiteral("vercel"));
    VercelBoardSetupForm* form = sheet.guidedForm();
    ASSERT_TRUE(form) << "a live connection sets a hosted board up with the guided form";
    // Nothing was pressed yet: picking the hosted mode creates the form, and the form asks for the
    // teams by itself. The request is read before the event loop runs again, while it must still
    // be pending.
    EXPECT_EQ(form->request()->kind, Kind::teams);
    EXPECT_FALSE(form->primaryButton().isEnabled());
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(issueCode(*form), "board_sdk_missing");
    EXPECT_EQ(form->issueLabel().text(), QStringLiteral("The board connector is not installed on this host."));
    // The daemon is not the one at the standard socket: its host runs the command.
    EXPECT_FALSE(form->canRunConnectorHere());
    EXPECT_FALSE(form->connectorButton().isVisibleTo(form));
    EXPECT_TRUE(form->commandCard().isVisibleTo(form));
    EXPECT_EQ(form->commandCard().title(), QStringLiteral("Install connector"));
    EXPECT_EQ(form->commandCard().command(), VercelBoardSetupForm::installCommand);
    EXPECT_FALSE(form->manualButton().isVisibleTo(form));
    EXPECT_FALSE(form->primaryButton().isEnabled()) << "no team yet";

    form->copyCommand(form->commandCard().command());
    EXPECT_EQ(QApplication::clipboard()->text(), VercelBoardSetupForm::installCommand);
    EXPECT_EQ(store->banners().statusBannerMessage(), std::optional<std::string>("Copied setup command"));

    // The spaces around the slug do not keep it from counting as a team, so the primary button
    // becomes usable although the teams request was refused.
    form->setManualTeam(" acme ");
    EXPECT_TRUE(form->primaryButton().isEnabled());
    EXPECT_EQ(form->primaryButton().text(), QStringLiteral("Preview Board"));
    form->primaryAction();
    // The action sets its request before it returns, so the kind can be read without waiting.
    EXPECT_EQ(form->request()->kind, Kind::preview);
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(issueCode(*form), "board_sdk_missing");
    EXPECT_FALSE(form->isVerified());

    // With the package in place the daemon still cannot reach hosted boards: an ordinary issue.
    fs::create_directories(root / "home/.local/share/quor-radozu/board-sdk/node_modules/@vercel/board");
    // The created folder is empty, yet its presence alone moves the daemon's refusal from
    // "board_sdk_missing" to "board_unreachable". That second code must not bring back the install
    // command.
    form->checkAgain();
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(issueCode(*form), "board_unreachable");
    EXPECT_FALSE(form->commandCard().isVisibleTo(form));
    EXPECT_FALSE(form->connectorButton().isVisibleTo(form));

    // Going back to the local board takes the guided form away, so the pointer taken above is not
    // used after this.
    sheet.setMode(QStringLiteral("local"));
    EXPECT_FALSE(sheet.guidedForm());
}

// Puts the scripted daemon at the standard socket, which is what makes the form treat the daemon's
// host as this one and offer connector steps as buttons.
class BoardSetupScripted : public ScriptedStoreTest {
  protected:
    BoardSetupScripted() : ScriptedStoreTest(SocketAt::defaultSocket) {}

    // Script the "board.setup.teams" reply before calling this, as the form asks for the teams
    // while it is being built. Without an argument the workspace has no connected board.
    void open(Json board = Json{{"connected", false}}) {
        // The path of the record file goes in through the environment. The sign-in test reads from
        // that file what the connector's program noted about its run.
        connect({{"board", std::move(board)}}, [&](store::StoreOptions& o) { o.environment["CONNECTOR_RECORD"] = record; });
        form = std::make_unique<VercelBoardSetupForm>(store->boardSection());
    }
    // Scripts an error reply for one method. A later refuse() or daemon.answer() for the same
    // method takes its place, which the tests use to change the daemon's mind halfway.
    void refuse(const std::string& method, const std::string& code, const std::string& message = "refused") {
        daemon.replyText(method, Json{{"ok", false}, {"error", {{"code", code}, {"message", message}}}}.dump());
    }
    void TearDown() override {
        // The form works on the store's board section, so it has to go before the base class tears
        // down.
        form.reset();
        ScriptedStoreTest::TearDown();
    }

    // The second team is the account's current one, and its name equals its slug. The picker then
    // shows "solo" alone, where the first reads "Acme (acme)".
    const Json teams = {{"teams",
                         {{{"slug", "acme"}, {"name", "Acme"}, {"current", false}},
                          {{"slug", "solo"}, {"name", "solo"}, {"current", true}}}}};
    // Of these three channels "ops" is also in the subscriptions of hostedBoard, so one test
    // covers a locked channel beside free ones.
    const Json preview = {{"board_url", "https://board/acme"}, {"actor", "vercel:me"}, {"handle", "@me"},
                          {"channels", {"general", "ops", "dev"}}, {"has_more", true}};
    const Json hostedBoard = {{"connected", true},
                              {"mode", "vercel"},
                              {"scope", "acme"},
                              {"board_name", "default"},
                              {"board_url", "https://board/acme"},
                              {"actor", "vercel:me"},
                              {"subscribed_channels", {{{"channel", "ops"}}}}};
    std::string record = root / "record";
    std::unique_ptr<VercelBoardSetupForm> form;
};

TEST_F(BoardSetupScripted, TeamsPreviewAndConnectLeadToTheBoard) {
    daemon.answer("board.setup.teams", teams);
    daemon.answer("board.setup.preview", preview);
    open(hostedBoard);
    ASSERT_TRUE(settled(*form));
    EXPECT_FALSE(form->issue());
    // The connected hosted board's team is chosen, and its default board leaves the name empty.
    EXPECT_EQ(form->team(), "acme");
    EXPECT_TRUE(form->boardNameField().text().isEmpty());
    QStringList options;
    // The teams keep the daemon's order, and the entry for typing a slug comes last.
    for (int i = 0; i < form->teamPicker().count(); ++i) options << form->teamPicker().itemText(i);
    EXPECT_EQ(options, (QStringList{QStringLiteral("Acme (acme)"), QStringLiteral("solo"),
                                    QStringLiteral("Enter team slug\u2026")}));

    form->primaryAction();
    ASSERT_TRUE(settled(*form));
    // The whole object is compared: an empty name field must send no board name at all, not an
    // empty one.
    EXPECT_EQ(sent("board.setup.preview").back(), (Json{{"scope", "acme"}}));
    ASSERT_TRUE(form->isVerified());
    EXPECT_EQ(form->primaryButton().text(), QStringLiteral("Connect"));
    EXPECT_EQ(form->headline().text(), QStringLiteral("Default Board \u00B7 @me"));
    // The selection starts with "general" and the subscribed "ops"; "dev" stays out until its
    // toggle is clicked below.
    EXPECT_EQ(form->selected(), (std::set<std::string>{"general", "ops"}));
    ASSERT_TRUE(form->channelToggle(QStringLiteral("ops")));
    EXPECT_FALSE(form->channelToggle(QStringLiteral("ops"))->isEnabled()) << "already subscribed on this board";
    EXPECT_EQ(form->channelList().height(), 75);
    form->channelToggle(QStringLiteral("dev"))->click();
    EXPECT_TRUE(form->selected().contains("dev"));

    daemon.answer("board.connect", hostedBoard);
    bool dismissed = false;
    // The flag takes the signal's own argument, so a dismissal without a connection leaves it
    // false and the wait below fails.
    QObject::connect(form.get(), &VercelBoardSetupForm::dismissRequested, [&](bool connected) { dismissed = connected; });
    form->primaryAction();
    ASSERT_TRUE(spinUntil([&] { return dismissed; })) << banner();
    // The channels are in the sorted order of the set and include "ops", though it was subscribed
    // before. The expected URL and actor repeat the preview's values, which ties the connection to
    // the board the user was shown.
    EXPECT_EQ(sent("board.connect").back(), (Json{{"mode", "vercel"},
                                                  {"scope", "acme"},
                                                  {"channels", {"dev", "general", "ops"}},
                                                  {"expected_board_url", "https://board/acme"},
                                                  {"expected_actor", "vercel:me"}}));
}

TEST_F(BoardSetupScripted, RefusalsBecomeIssuesOrTheCreateOffer) {
    daemon.answer("board.setup.teams", {{"teams", Json::array()}});
    refuse("board.setup.preview", "board_default_missing");
    open();
    ASSERT_TRUE(settled(*form));
    EXPECT_FALSE(form->teamPicker().isVisibleTo(form.get())) << "no teams: the slug is typed";
    form->setManualTeam("acme");
    form->primaryAction();
    ASSERT_TRUE(settled(*form));
    EXPECT_TRUE(form->missingDefault());
    EXPECT_EQ(form->primaryButton().text(), QStringLiteral("Create and Connect"));
    // A named board that is missing is an ordinary issue.
    form->setBoardName("Ops");
    // Typing a name withdraws the create offer at once, before any new request. The daemon's
    // refusal stays the same; only the name decides whether it becomes the offer or an issue.
    EXPECT_EQ(form->primaryButton().text(), QStringLiteral("Preview Board"));
    form->primaryAction();
    ASSERT_TRUE(settled(*form));
    EXPECT_FALSE(form->missingDefault());
    EXPECT_EQ(issueCode(*form), "board_default_missing");

    // For each refusal of the teams request: the issue code the form shows, whether the manual way
    // is offered, and whether the primary button is blocked.
    struct Case {
        std::string code, issue;
        bool manual, blocked;
    };
    // The slug "acme" typed above is still in place, so a disabled primary button here comes from
    // the refusal and not from a missing team. Both codes for an unknown method end in one issue.
    for (const auto& c : {Case{"method_not_found", "unsupported_setup", true, true},
                          Case{"unknown_method", "unsupported_setup", true, true},
                          Case{"insufficient_scope", "insufficient_scope", false, true},
                          Case{"board_cli_incompatible", "board_cli_incompatible", false, false}}) {
        refuse("board.setup.teams", c.code);
        form->checkAgain();
        ASSERT_TRUE(settled(*form));
        EXPECT_EQ(issueCode(*form), c.issue) << c.code;
        EXPECT_EQ(form->manualButton().isVisibleTo(form.get()), c.manual) << c.code;
        EXPECT_EQ(form->primaryButton().isEnabled(), !c.blocked) << c.code;
    }
    // Here, at the standard socket, the install step is offered as a button with Node.js.
    EXPECT_TRUE(form->canRunConnectorHere());
    // The last case of the loop was "board_cli_incompatible", so this is the button shown for that
    // issue.
    EXPECT_TRUE(form->connectorButton().isVisibleTo(form.get()));
    EXPECT_EQ(form->connectorButton().text(), QStringLiteral("Install Board connector"));
}

TEST_F(BoardSetupScripted, AnAnswerForAnOlderTargetIsDropped) {
    daemon.answer("board.setup.teams", teams);
    daemon.answer("board.setup.preview", preview);
    // The delay leaves time to change the target while the preview is still on its way.
    daemon.delay("board.setup.preview", 400ms);
    open();
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(form->team(), "solo") << "the account's current team";
    form->primaryAction();
    ASSERT_EQ(form->request()->kind, Kind::preview);
    form->setBoardName("Other");
    EXPECT_FALSE(form->request()) << "a new target cancels the preview";
    // Twice the scripted delay, so the late answer has come in by the time the checks run.
    // Checking sooner would pass even if the form took it.
    client::testing::spinFor(800ms);
    EXPECT_FALSE(form->isVerified());
    EXPECT_FALSE(form->preview());
}

TEST_F(BoardSetupScripted, ASignInHereAsksForTheTeamsAgain) {
    refuse("board.setup.teams", "board_login_required", "Sign in to Vercel.");
    open();
    ASSERT_TRUE(settled(*form));
    ASSERT_EQ(issueCode(*form), "board_login_required");
    EXPECT_EQ(form->connectorButton().text(), QStringLiteral("Sign in with Vercel\u2026"));
    // The connector's program, as the install step leaves it.
    const fs::path modules = fs::path(home) / ".local/share/quor-radozu/board-sdk/node_modules";
    fs::create_directories(modules / ".bin");
    fs::create_directories(modules / "vercel");
    fs::copy_file(quor_sys::testing::sourcePath("app/QuorlexKit/board/tests/fakes/connector-tool"),
                  modules / "vercel/cli");
    // A relative link is resolved from its own folder: .bin/../vercel/cli is the program copied
    // above.
    fs::create_symlink("../vercel/cli", modules / ".bin/vercel");
    // Each stream here is a temporary, closed at the end of its statement, so the file is complete
    // before the click starts the program.
    std::ofstream(modules / "vercel/package.json") << R"({"version":"59.23.0"})";
    std::ofstream(record + ".scenario") << "0 0\n";

    // Counted before the click, so that the request following the sign-in can be told from the one
    // made on opening.
    const auto asked = sent("board.setup.teams").size();
    daemon.answer("board.setup.teams", teams);
    form->connectorButton().click();
    EXPECT_EQ(form->activityText(), QStringLiteral("Waiting for Vercel\u2026"));
    // Both conditions are needed: the new request is counted while its answer is still under way,
    // and an idle form alone does not show that it asked again.
    ASSERT_TRUE(spinUntil([&] { return sent("board.setup.teams").size() > asked && !form->request(); }));
    EXPECT_FALSE(form->issue());
    std::ifstream in(record);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "cwd=/");

    // A sign-in that does not finish keeps the sign-in offered, with the step's own sentence.
    refuse("board.setup.teams", "board_login_required", "Sign in to Vercel.");
    form->checkAgain();
    ASSERT_TRUE(settled(*form));
    // Opening the stream truncates the file, so this line replaces the earlier scenario and the
    // next sign-in fails.
    std::ofstream(record + ".scenario") << "0 1\n";
    form->runConnectorStep();
    ASSERT_TRUE(settled(*form));
    EXPECT_EQ(issueCode(*form), "board_login_required");
    // The code is the same before and after the failed step, so only the text shows that the
    // daemon's "Sign in to Vercel." gave way to the step's sentence.
    EXPECT_EQ(form->issueLabel().text(), BoardConnectorProcess::failureText(BoardConnectorProcess::Step::signIn));
}

}  // namespace
}  // namespace quorlex::board
