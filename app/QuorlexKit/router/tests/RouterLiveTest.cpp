// The router section against the built daemon on a private home: the first-run card, a
// profile added with the command line appearing in the table, a policy switch read back with
// the command line, the sign-in sheet's command, and the free-reset status the daemon reports.
#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>

#include "accounts/AddProfileSheet.hpp"
#include "client/WorkerPools.hpp"
#include "router/ProfileSignInSheet.hpp"
#include "router/RadozuProfileInspector.hpp"
#include "router/RadozuProfileTable.hpp"
#include "router/RadozuSettingsPanel.hpp"
#include "router/RadozuWorkspaceView.hpp"
#include "ui/ModalActionButton.hpp"
#include "accounts/tests/ProfileViewsTestSupport.hpp"
#include "store/StoreBanners.hpp"
#include "store/router/RouterStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::router {
namespace {

using store::testing::spinUntil;
using store::testing::TempDir;

// Drives the router's widgets and the command line against one launched daemon, so that a change
// made through one side is checked through the other. SetUp builds the store on a private root and
// waits until its connection is live; the tests then create views, sheets or an inspector on that
// store. Answers arrive through the event loop, so the tests spin until a state appears instead of
// reading it straight after the action. TearDown removes the view first, then stops the daemon and
// releases the store.
class RouterLive : public ::testing::Test {
  protected:
    // A failed assertion here skips the test body, but TearDown still runs. The settings must be
    // made before the store, which is handed a pointer to them.
    void SetUp() override {
        settings = store::testing::privateSettings(root);
        store = store::testing::liveDaemonStore(root, settings.get(),
                                                store::testing::liveDaemonEnvironment(root));
        ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
            << store->connectionIssue().value_or("");
    }
    // The view was built on the store and has to go while the store exists. The process manager is
    // reached through the store, so the daemon is stopped before the release.
    void TearDown() override {
        view.reset();
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        store::testing::release(store);
    }
    // Runs the command line on the store's socket; its standard output.
    nlohmann::json cli(const QStringList& words) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only HOME differs from the inherited environment, so the program works inside the test's
        // root and not in the home of whoever runs the tests.
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(root / "home"));
        process.setProcessEnvironment(environment);
        QStringList arguments{QStringLiteral("--json"), QStringLiteral("--socket"),
                              QString::fromStdString(store->socketPath())};
        process.start(QString::fromStdString(quor_sys::testing::builtProgram("quor-radozu")),
                      arguments + words);
        // Waits up to 20 seconds and blocks this thread without running its event loop. The views
        // therefore learn of the command's effect only when the test next spins.
        EXPECT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // The expectations above do not end the method, so this also runs after a failed command.
        // With exceptions turned off, output that is not JSON becomes a discarded value instead of
        // a throw.
        return nlohmann::json::parse(process.readAllStandardOutput().toStdString(), nullptr, false);
    }

    // Members are destroyed in reverse order, so the folder outlives the settings, store and view
    // declared after it.
    TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<RadozuWorkspaceView> view;
};

// A profile made in the sheet on a live router ends on its sign-in command.
TEST_F(RouterLive, ANewProfileEndsOnItsSignInCommand) {
    accounts::AddProfileSheet sheet(*store);
    sheet.show();
    sheet.labelField()->setText(QStringLiteral("Work Account"));
    sheet.createButton()->click();
    // The sign-in view is null until the profile has been created, so the click alone is not
    // enough to go on.
    ASSERT_TRUE(spinUntil([&] { return sheet.signInView() != nullptr; })) << store->banners().errorBannerMessage().value_or("");
    auto* signIn = sheet.signInView();
    // The view can exist before its command does, which is why the command gets a wait of its own.
    ASSERT_TRUE(spinUntil([&] { return !signIn->command().isEmpty(); })) << signIn->message().toStdString();
    EXPECT_TRUE(signIn->command().startsWith(QStringLiteral("env CLAUDE_CONFIG_DIR="))) << signIn->command().toStdString();
    EXPECT_TRUE(signIn->command().endsWith(QStringLiteral("claude auth login")));
    EXPECT_FALSE(signIn->message().contains(QStringLiteral("Update QUOR Radozu")));
}

TEST_F(RouterLive, AProfileAddedOnTheCommandLineAppearsAndItsSwitchesReadBack) {
    view = std::make_unique<RadozuWorkspaceView>(*store);
    view->resize(1100, 800);
    view->show();
    EXPECT_TRUE(spinUntil([&] { return view->shownCard() == FirstRunCard::addProfile; }))
        << "no sessions and no profiles: the first step is a profile";

    cli({QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--provider"),
         QStringLiteral("codex"), QStringLiteral("--id"), QStringLiteral("work"),
         QStringLiteral("--label"), QStringLiteral("Work")});
    // The picture is taken before the event loop turns again, so it still shows the first-run
    // state although the profile has been added.
    if (const QByteArray folder = qgetenv("QUOR_ROUTER_SHOTS"); !folder.isEmpty())
        view->grab().save(QString::fromUtf8(folder) + QStringLiteral("/router-live-first-run.png"));
    ASSERT_TRUE(spinUntil([&] { return view->table()->model()->rowCount() == 1; }));
    // The row's id joins provider and id with a colon: "codex" and "work" give "codex:work".
    EXPECT_EQ(view->table()->model()->row(0).id(), "codex:work");
    EXPECT_TRUE(spinUntil([&] { return view->shownCard() == FirstRunCard::signIn; }));

    QCheckBox* resets = view->settings()->policySwitch(store::PolicySwitch::codexEarnedResets);
    const bool before = resets->isChecked();
    // The fallback is the opposite of the expected value, so a missing field fails the check. If
    // the box is checked, the fallback is false and cannot equal true.
    EXPECT_EQ(cli({QStringLiteral("policy"), QStringLiteral("get")}).value("codex_earned_resets", !before),
              before);
    resets->click();
    // The box does not turn at the click; it changes once the policy has, so the test waits before
    // asking the command line.
    ASSERT_TRUE(spinUntil([&] { return resets->isChecked() != before; }))
        << store->banners().errorBannerMessage().value_or("");
    EXPECT_EQ(cli({QStringLiteral("policy"), QStringLiteral("get")}).value("codex_earned_resets", before),
              !before);

    // The sign-in sheet of the listed profile gives the command for its credential folder.
    view->inspect(store->router().profiles().at(0), true);
    // With true as its second argument, inspect opens the sign-in sheet and not the inspector. The
    // cast gives null for a sheet of another type.
    auto* sheet = qobject_cast<ProfileSignInSheet*>(view->profileSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->view()->title(), "CLI sign-in for Work");
    EXPECT_TRUE(sheet->view()->command().contains(QStringLiteral("codex"))) << sheet->view()->message().toStdString();
    // Asks whether the chooser would show if the sheet did, so the result does not depend on the
    // sheet being on screen.
    EXPECT_TRUE(sheet->view()->locationChooser()->isVisibleTo(sheet));
    const auto work = store->router().profiles().at(0).workDir;
    sheet->view()->chooseFolder(work);
    EXPECT_EQ(sheet->view()->chosenFolder(), work);

    // The daemon manages no Claude free resets here.
    EXPECT_TRUE(spinUntil([&] { return view->settings()->resetValue()->text() == "Off"; }));
    if (const QByteArray folder = qgetenv("QUOR_ROUTER_SHOTS"); !folder.isEmpty()) {
        sheet->grab().save(QString::fromUtf8(folder) + QStringLiteral("/router-live-sign-in.png"));
        sheet->close();
        view->grab().save(QString::fromUtf8(folder) + QStringLiteral("/router-live.png"));
    }
}

// On a daemon of this computer the inspector reads the profile's browser files: "Check again"
// sits at the end of the section's heading row, and while a read runs it is disabled and a
// busy bar stands in for the rows.
TEST_F(RouterLive, TheChromeSetupShowsItsReadAndChecksAgain) {
    cli({QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--provider"),
         QStringLiteral("codex"), QStringLiteral("--id"), QStringLiteral("work"),
         QStringLiteral("--label"), QStringLiteral("Work")});
    // The profile reaches the store through the event loop, and the at(0) below throws on an empty
    // list.
    ASSERT_TRUE(spinUntil([&] { return !store->router().profiles().empty(); }));
    RadozuProfileInspector inspector(*store, store->router().profiles().at(0));
    inspector.show();
    // Searches afresh at each call, because the section is rebuilt when a read ends and a kept
    // pointer could then be stale.
    const auto again = [&]() -> QPushButton* {
        for (auto* b : inspector.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Check again") && !b->isHidden()) return b;
        return nullptr;
    };
    const auto busy = [&] { return inspector.findChild<QProgressBar*>(QStringLiteral("chromeSetupLoading")); };
    const auto shows = [&](const QString& value) {
        for (const auto& l : inspector.shownLines())
            if (l.value == value) return true;
        return false;
    };
    // No event turn has happened since the inspector was shown, so the first read cannot have
    // delivered its result yet.
    ASSERT_TRUE(again());
    EXPECT_FALSE(again()->isEnabled()) << "a read runs from the start";
    ASSERT_TRUE(busy());
    EXPECT_FALSE(busy()->accessibleName().isEmpty());
    // This note is for a profile whose daemon runs elsewhere, and its absence shows that the live
    // daemon counts as local.
    EXPECT_FALSE(shows(QStringLiteral("Open this profile on its computer to inspect the browser settings.")));
    QLabel* heading = nullptr;
    for (auto* label : inspector.findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Chrome setup")) heading = label;
    ASSERT_TRUE(heading);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(heading);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::Heading);
    // Laid out here: an event turn could end the read and rebuild the section.
    QWidget* section = heading->parentWidget();
    ASSERT_EQ(again()->parentWidget(), section);
    // Takes the larger of hint and minimum in each direction: a hint of 320 by 90 becomes 500 by
    // 90. Activating the layout then sets the geometry at once.
    section->resize(section->sizeHint().expandedTo(QSize(500, 0)));
    section->layout()->activate();
    const QRect title = heading->geometry();
    const QRect button = again()->geometry();
    // Two vertical ranges overlap when each starts above the other's end. A title from 0 to 20 and
    // a button from 2 to 18 pass; a button starting at 24 does not.
    EXPECT_TRUE(button.top() < title.bottom() && title.top() < button.bottom()) << "in the heading row";
    EXPECT_GT(button.left(), title.left());
    EXPECT_LT(again()->font().pixelSize(), heading->font().pixelSize()) << "the small size";

    // The read's answer: the rows, or that nothing is assigned.
    ASSERT_TRUE(spinUntil([&] { return again() && again()->isEnabled(); }));
    EXPECT_EQ(busy(), nullptr);
    bool answered = shows(QStringLiteral("No confirmed local Chrome assignment"));
    for (const auto& l : inspector.shownLines()) answered = answered || l.label == QStringLiteral("Chrome profile");
    EXPECT_TRUE(answered);
    again()->click();
    // Checked with no event turn after the click, so the disabled button and the bar must appear
    // within the click itself.
    ASSERT_TRUE(again());
    EXPECT_FALSE(again()->isEnabled());
    EXPECT_TRUE(busy());
    ASSERT_TRUE(spinUntil([&] { return again() && again()->isEnabled(); }));
    // The second read is waited for, the workers are drained and their posted continuations run
    // here, while the inspector still exists.
    client::workerPool(client::WorkPriority::utility).waitForDone();
    QCoreApplication::sendPostedEvents();
}

}  // namespace
}  // namespace quorlex::router
