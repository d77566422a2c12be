// The board section against the real quord on a local board: the connect sheet's form checks
// and connects a temporary board, a task made with the command line shows in the grid, is found
// and opens, and the palette's "Claim task" opens the claim sheet, which checks its folder and
// claims the task; the archive's search is ranked by the daemon, which also finds a task by
// its labels.
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "board/BoardArchiveSearch.hpp"
#include "board/BoardGridView.hpp"
#include "board/BoardSheets.hpp"
#include "board/BoardWorkspaceView.hpp"
#include "store/CommandPalette.hpp"
#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/ModalActionButton.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::board {
namespace {

using namespace store::testing;
using namespace std::chrono_literals;

// Gives each test its own folder, with the settings, store and daemon that work from it, and a way
// to reach the same daemon from the command line. Members are destroyed in reverse order, so the
// view goes before the store it shows, and the folder goes last.
class BoardLive : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        environment = liveDaemonEnvironment(root);
        settings = privateSettings(root);
        store = liveDaemonStore(root, settings.get(), environment);
        // If the daemon isn't reached, the failed ASSERT makes gtest skip the test's body but
        // still call TearDown, so TearDown can't count on a live store.
        ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
            << store->connectionIssue().value_or("");
    }
    void TearDown() override {
        // The view refers to the store's board section, so it has to go before the store is
        // released.
        view.reset();
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        release(store);
    }

    // Runs the command line against the test's daemon; its standard output.
    std::string radozu(QStringList words) {
        QProcess cli;
        QProcessEnvironment env;
        // The command line gets the test's environment and nothing from the shell that runs the
        // tests.
        for (const auto& [k, v] : environment) env.insert(QString::fromStdString(k), QString::fromStdString(v));
        cli.setProcessEnvironment(env);
        // Prepending the path first and the option second puts "--socket" and its path, in that
        // order, ahead of the words.
        words.prepend(QString::fromStdString(root / "state/quord.sock"));
        words.prepend(QStringLiteral("--socket"));
        cli.start(QString::fromStdString(quor_sys::testing::builtProgram("quor-radozu")), words);
        // EXPECT rather than ASSERT, since gtest's fatal checks need a function that returns void.
        // After a failure the caller still gets whatever was printed.
        EXPECT_TRUE(cli.waitForFinished(20000));
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        return cli.readAllStandardOutput().toStdString();
    }

    void connectLocalBoard() {
        ConnectBoardSheet connect(store->boardSection());
        connect.setMode(QStringLiteral("local"));
        connect.field(QStringLiteral("channels")).setText(QStringLiteral("#dev, ops"));
        ASSERT_TRUE(connect.connectButton().isEnabled());
        connect.connectBoard();
        // The dialog is accepted once the answer to connectBoard() has arrived, so events are run
        // until then. A failed ASSERT leaves just this helper, not the test that called it, so a
        // test can check connected() afterwards.
        ASSERT_TRUE(spinUntil([&] { return connect.result() == QDialog::Accepted; }))
            << store->banners().errorBannerMessage().value_or("");
    }

    std::string createTask(QStringList words) {
        // Puts the fixed words before the caller's, so labels and the text follow "create-task
        // --channel dev". With "--json" the reply can be parsed for the id.
        words = QStringList{QStringLiteral("--json"), QStringLiteral("board"), QStringLiteral("create-task"),
                            QStringLiteral("--channel"), QStringLiteral("dev")} + words;
        const std::string created = radozu(words);
        // A reply without an id gives an empty string, which the tests check for; a reply that
        // isn't JSON throws and fails the test.
        return nlohmann::json::parse(created).value("id", "");
    }

    // Looks in the store's last snapshot, so the tests refresh it before they look for a task made
    // on the command line. Null if the task isn't there. Look it up again after a refresh rather
    // than keep the pointer.
    const BoardTaskView* task(const std::string& id) const {
        for (const auto& t : store->snapshot().board.tasks)
            if (t.id == id) return &t;
        return nullptr;
    }

    TempDir root;
    client::Environment environment;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<BoardWorkspaceView> view;
};

TEST_F(BoardLive, ATaskMadeOnTheCommandLineIsFoundOpenedAndClaimed) {
    auto& board = store->boardSection();
    {
        ConnectBoardSheet connect(board);
        connect.setMode(QStringLiteral("custom"));
        connect.field(QStringLiteral("url")).setText(QStringLiteral("http://example.com/board"));
        connect.field(QStringLiteral("token")).setText(QStringLiteral("secret"));
        EXPECT_FALSE(connect.connectButton().isEnabled()) << "a token goes over https or to loopback only";
        connect.setMode(QStringLiteral("vercel"));
        EXPECT_FALSE(connect.connectButton().isEnabled()) << "a hosted board needs its team";
    }
    connectLocalBoard();
    ASSERT_TRUE(board.connected());

    const std::string id =
        createTask({QStringLiteral("--label"), QStringLiteral("agent=shell"), QStringLiteral("Rotate the staging keys")});
    ASSERT_FALSE(id.empty());
    await(store->refreshSnapshot(false));
    ASSERT_TRUE(task(id));

    store->setSelectedSection(AppSection::board);
    view = std::make_unique<BoardWorkspaceView>(board);
    view->resize(1200, 800);
    view->show();
    board.setFilter(store::BoardFeedFilter::tasks);
    EXPECT_TRUE(view->grid().tileRect(id).has_value());
    // Checked below with no wait: the words are matched locally at once, before the daemon has
    // ranked anything.
    board.setSearchText("staging keys");
    ASSERT_EQ(view->grid().sections().size(), 1u);
    EXPECT_EQ(view->grid().sections()[0].items.at(0).id, id);
    view->grid().selectAndOpen(id);
    EXPECT_EQ(board.selectedRecordID(), id);

    // Claims are made from outside the archive, as the palette's entry does.
    store->setSelectedSection(AppSection::agents);
    // The action leaves the sheet's name with the palette store and the task's id with the board
    // store; the test then builds the sheet from that id itself.
    store->palette().executePaletteAction(store::CommandPaletteAction::claimBoardTask(id));
    EXPECT_EQ(store->palette().activeSheet(), std::optional<std::string>("claimBoardTask"));
    ASSERT_EQ(board.taskToClaim(), id);
    ClaimTaskSheet sheet(board, QString::fromStdString(id));
    EXPECT_FALSE(sheet.claimButton().isEnabled());
    // The leading space makes the path relative, and it isn't trimmed off.
    sheet.setFolder(QStringLiteral(" /tmp"));
    EXPECT_FALSE(sheet.claimButton().isEnabled()) << "the folder as typed must be absolute";
    // Claimed: the task's shell session starts in the chosen folder and the task leaves "ready".
    const std::filesystem::path project = root / "project";
    std::filesystem::create_directories(project);
    sheet.setFolder(QString::fromStdString(project));
    ASSERT_TRUE(sheet.claimButton().isEnabled());
    sheet.claimTask();
    // Waiting for either outcome ends the wait early on an error, and the check below then prints
    // the banner.
    ASSERT_TRUE(spinUntil([&] { return sheet.result() == QDialog::Accepted || store->banners().errorBannerMessage(); },
                          30s));
    ASSERT_FALSE(store->banners().errorBannerMessage()) << *store->banners().errorBannerMessage();
    await(store->refreshSnapshot(false));
    ASSERT_TRUE(task(id));
    EXPECT_NE(task(id)->state, "ready");
}

TEST_F(BoardLive, TheArchiveSearchIsRankedByTheDaemon) {
    connectLocalBoard();
    auto& board = store->boardSection();
    ASSERT_TRUE(board.connected());
    // The three tasks hold "parser" once in the text, three times in the text, and in a label
    // alone. Local matching finds the first two; the daemon also finds the third by its label and
    // ranks the second task first.
    const std::string once = createTask({QStringLiteral("Parser glitch in the footer")});
    const std::string thrice = createTask({QStringLiteral("Parser crash: the parser drops the parser state")});
    const std::string labelled = createTask({QStringLiteral("--label"), QStringLiteral("area=parser"),
                                             QStringLiteral("Rotate the staging keys")});
    ASSERT_FALSE(once.empty() || thrice.empty() || labelled.empty());
    await(store->refreshSnapshot(false));

    store->setSelectedSection(AppSection::board);
    view = std::make_unique<BoardWorkspaceView>(board);
    view->resize(1200, 800);
    view->show();
    board.setFilter(store::BoardFeedFilter::tasks);
    const auto shown = [&] {
        std::vector<std::string> ids;
        for (const auto& section : view->grid().sections())
            for (const auto& item : section.items) ids.push_back(item.id);
        return ids;
    };
    board.setSearchText("parser");
    // Must come right after setSearchText, before events run and the pause can pass.
    EXPECT_EQ(view->rankedSearch().sent(), 0) << "the search waits for a pause in typing";
    EXPECT_EQ(shown().size(), 2u) << "until the daemon answers, the words are matched here";
    // Both conditions are waited for, as a query that was sent doesn't mean its answer is on the
    // screen yet.
    ASSERT_TRUE(spinUntil([&] { return view->rankedSearch().sent() > 0 && shown().size() == 3u; }))
        << "the daemon also finds the task by its label";
    const auto ids = shown();
    EXPECT_EQ(ids.front(), thrice) << "the most matching task ranks first";
    EXPECT_NE(std::find(ids.begin(), ids.end(), labelled), ids.end());
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("searchMode"))->text(), QStringLiteral("Keyword matches"));
    const int sent = view->rankedSearch().sent();
    board.setSearchText("parser ");
    EXPECT_EQ(view->rankedSearch().sent(), sent) << "the same trimmed words are not searched again";
    // The ranked ids stay on screen; a fall back to local matching would show two.
    EXPECT_EQ(shown(), ids);
}

// The comments of the thread shown, as the pane reads them.
std::size_t shownReplies(const store::BoardStore& board) {
    const auto* thread = board.selectedThread();
    // No thread and a thread without comments both give 0, so the test waits for selectedThread()
    // before it expects a 0.
    return thread ? thread->replies.size() : 0;
}

TEST_F(BoardLive, AnOpenTaskShownIsReadAgainAsItsThreadChanges) {
    connectLocalBoard();
    auto& board = store->boardSection();
    const std::string id = createTask({QStringLiteral("Rotate the staging keys")});
    ASSERT_FALSE(id.empty());
    await(store->refreshSnapshot(false));
    store->setSelectedSection(AppSection::board);
    view = std::make_unique<BoardWorkspaceView>(board);
    // An hour between automatic reads keeps them out of this part, so the new comment has to
    // arrive through the second open.
    view->setFollowInterval(1h);
    view->resize(1200, 800);
    view->show();
    board.setFilter(store::BoardFeedFilter::tasks);
    view->grid().selectAndOpen(id);
    ASSERT_TRUE(spinUntil([&] { return board.selectedThread() != nullptr; }));
    EXPECT_EQ(shownReplies(board), 0u);

    // Opening the shown record again reads its thread again.
    radozu({QStringLiteral("board"), QStringLiteral("reply"), QString::fromStdString(id), QStringLiteral("Keys rotated")});
    view->grid().selectAndOpen(id);
    ASSERT_TRUE(spinUntil([&] { return shownReplies(board) == 1u; }));

    // While shown, the open task's thread is read again by itself.
    view = std::make_unique<BoardWorkspaceView>(board);
    // The board store keeps the selected record, so the new view shows it without another click,
    // now with 200 ms between reads.
    view->setFollowInterval(200ms);
    view->resize(1200, 800);
    view->show();
    radozu({QStringLiteral("board"), QStringLiteral("reply"), QString::fromStdString(id), QStringLiteral("Old keys revoked")});
    ASSERT_TRUE(spinUntil([&] { return shownReplies(board) == 2u; }, 10s)) << "no click, no snapshot asked for";

    // A finished task is not followed: its thread stays as last read.
    radozu({QStringLiteral("board"), QStringLiteral("complete"), QString::fromStdString(id)});
    // The store has to learn that the task is finished before the record is opened, or it would
    // still count as one to follow.
    await(store->refreshSnapshot(false));
    board.openRecord(id);
    ASSERT_TRUE(spinUntil([&] { return board.selectedThread() != nullptr; }));
    const std::size_t finished = shownReplies(board);
    radozu({QStringLiteral("board"), QStringLiteral("reply"), QString::fromStdString(id), QStringLiteral("Late note")});
    // One second is five follow intervals of 200 ms, time enough for a followed thread to show the
    // late note. The count before it was read from the thread, not assumed.
    QTest::qWait(1000);
    EXPECT_EQ(shownReplies(board), finished);
}

TEST_F(BoardLive, ATaskCompletedThroughTheBoardIsDatedOnTheTimeline) {
    connectLocalBoard();
    auto& board = store->boardSection();
    const std::string id = createTask({QStringLiteral("Ship the release notes")});
    ASSERT_FALSE(id.empty());
    radozu({QStringLiteral("board"), QStringLiteral("complete"), QString::fromStdString(id)});
    await(store->refreshSnapshot(false));
    store->selectWorkspace(AppSection::board);
    view = std::make_unique<BoardWorkspaceView>(board);
    view->resize(1200, 800);
    view->show();
    board.setFilter(store::BoardFeedFilter::timeline);
    const auto dayOf = [&]() -> std::optional<std::string> {
        // The heading row has no day and is skipped. Nothing is returned while the task isn't
        // among a day's items, which is also so for a folded day.
        for (const auto& section : view->grid().sections())
            if (section.day)
                for (const auto& item : section.items)
                    if (item.id == id) return section.day->caption;
        return std::nullopt;
    };
    board.toggleDay({}, true);  // every day unfolded
    // The task may first be listed under "Outcome date unavailable", so the wait goes on until its
    // day has another caption.
    ASSERT_TRUE(spinUntil([&] { return dayOf().has_value() && *dayOf() != "Outcome date unavailable"; }, 20s))
        << dayOf().value_or("not listed");
    ASSERT_FALSE(view->grid().sections().empty());
    EXPECT_GT(view->grid().sections().front().completedDayCount, 0) << "the heading row leads the days";
}

}  // namespace
}  // namespace quorlex::board

#include "board/BoardRecordDetail.hpp"
#include "board/BoardWorkerUpdates.hpp"
#include "model/SessionMethods.hpp"

namespace quorlex::board {
namespace {

QString shownText(QWidget* root, const char* name) {
    auto* l = root->findChild<QLabel*>(QString::fromLatin1(name));
    // A missing label, a hidden one and an empty one all give an empty string. isHidden() looks at
    // the label's own flag, so a label whose parent isn't shown yet still counts as shown.
    return l && !l->isHidden() ? l->text() : QString();
}

TEST_F(BoardLive, AClaimedTaskFollowsItsShellSessionLive) {
    connectLocalBoard();
    auto& board = store->boardSection();
    const std::string id =
        createTask({QStringLiteral("--label"), QStringLiteral("agent=shell"), QStringLiteral("Tidy the release notes")});
    ASSERT_FALSE(id.empty());
    await(store->refreshSnapshot(false));
    const std::filesystem::path project = root / "project";
    std::filesystem::create_directories(project);
    // Claims through the store without the sheet. The refresh afterwards is what brings the
    // session id into task(id).
    ASSERT_TRUE(await(board.claim(id, project.string()))) << store->banners().errorBannerMessage().value_or("");
    await(store->refreshSnapshot(false));
    ASSERT_TRUE(task(id) && task(id)->sessionId);
    // A copy, since the snapshot behind task(id) may be replaced while events run.
    const std::string session = *task(id)->sessionId;

    store->setSelectedSection(AppSection::board);
    view = std::make_unique<BoardWorkspaceView>(board);
    view->resize(1200, 800);
    view->show();
    board.openRecord(id);
    BoardWorkerUpdates* updates = nullptr;
    // The widget appears once the thread with the claim reply has been read, so the pane is
    // searched again on each turn.
    ASSERT_TRUE(spinUntil([&] { return (updates = view->detail().findChild<BoardWorkerUpdates*>()) != nullptr; }, 20s))
        << "the claim reply in the task's thread names the shell session";
    EXPECT_EQ(updates->identity().session, session);
    EXPECT_TRUE(shownText(updates, "workerStatus").startsWith(QStringLiteral("Attempt 1 \u00B7 ")))
        << shownText(updates, "workerStatus").toStdString();
    EXPECT_TRUE(shownText(updates, "workerProgress").isEmpty());

    // What the session reports shows on the task as the daemon reports it.
    SessionMetaUpdateParams report;
    report.id = session;
    report.progress = SessionProgress{40, "Release notes"};
    await(store->client()->updateSessionMeta(report));
    ASSERT_TRUE(spinUntil([&] {
        // Searched for afresh, as the pane may have replaced the widget since; the last one found
        // is used below too.
        updates = view->detail().findChild<BoardWorkerUpdates*>();
        return updates && shownText(updates, "workerProgress") == QStringLiteral("Release notes \u00B7 40%");
    }, 20s));
    // The daemon serves the session's history: a shell's holds no agent message.
    ASSERT_TRUE(spinUntil([&] { return updates->native().has_value(); }, 20s));
    EXPECT_EQ(shownText(updates, "workerNoMessages"), QStringLiteral("No agent messages recorded yet."));
}

}  // namespace
}  // namespace quorlex::board
