// The connect sheet and the board's reactions against a scripted daemon: a board connected
// under the older product word is shown under the current one and reconnected with the names
// the daemon holds; the hosted board's command cards copy; while the connect runs the form and
// the record pane's links are held, the activity in the footer; a new daemon client closes
// the sheet. A new board
// folds the timeline's days again, and a thread read stops counting as the record's once the
// record names another channel.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

#include "board/BoardRecordDetail.hpp"
#include "board/BoardSheets.hpp"
#include "board/VercelBoardSetupForm.hpp"
#include "board/tests/ScriptedBoard.hpp"
#include "store/board/BoardStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/ModalActionButton.hpp"

namespace quorlex::board {
namespace {

using namespace store::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Each test scripts the board JSON the daemon will report, connects the store to it, and checks
// what the board section and the widgets built over it make of that state. Replies to later calls
// are scripted before the action that needs them. A changed board arrives by answerWorkspace()
// followed by an awaited refreshSnapshot(), after which the section can be read at once. Sheets,
// panes and assertions share the one section that board() returns, so an action begun in one
// widget shows in the others.
Json legacyBoard() {
    return {{"connected", true},
            {"mode", "vercel"},
            {"scope", "acme"},
            {"board_name", "TARVELL-WORK"},
            {"subscribed_channels",
             {{{"channel", "projects/Tarvell"}}, {{"channel", "tarvell"}}, {{"channel", "ops"}}}}};
}

class BoardConnectSheet : public ScriptedStoreTest {
  protected:
    store::BoardStore& board() { return store->boardSection(); }
};

// Two of the three channels change on display: projects/Tarvell reads projects/quor and tarvell
// reads quor, while ops stays as it is. params() must turn them back, since the daemon knows the
// board only by the names it reported.
TEST_F(BoardConnectSheet, ALegacyBoardIsShownUnderTheCurrentWordAndReconnectedUnderItsOwn) {
    connect({{"board", legacyBoard()}});
    ConnectBoardSheet sheet(board());
    ASSERT_TRUE(sheet.guidedForm()) << "a live connection offers the guided form first";
    // The guided form comes up first, so the signal is emitted by hand to reach the manual fields
    // read below.
    emit sheet.guidedForm()->manualRequested();
    EXPECT_EQ(sheet.field("scope").text(), QStringLiteral("acme"));
    EXPECT_EQ(sheet.field("boardName").text(), QStringLiteral("quor-work"));
    EXPECT_EQ(sheet.field("channels").text(), QStringLiteral("projects/quor, quor, ops"));
    auto params = sheet.params();
    // The result is optional, so it is tested before the dereferences that follow.
    ASSERT_TRUE(params);
    // The field still reads quor-work, yet the reported name is sent. Sending the shown text would
    // ask for a different board.
    EXPECT_EQ(params->boardName, std::optional<std::string>("TARVELL-WORK"));
    EXPECT_EQ(params->channels, (std::vector<std::string>{"projects/Tarvell", "tarvell", "ops"}));
    // Another board name is another board: the names go as typed.
    sheet.field("boardName").setText(QStringLiteral("other"));
    params = sheet.params();
    EXPECT_EQ(params->boardName, std::optional<std::string>("other"));
    // Only the board name was edited. That alone stops the channels from being turned back, so the
    // untouched channel field is now sent exactly as it reads.
    EXPECT_EQ(params->channels, (std::vector<std::string>{"projects/quor", "quor", "ops"}));

    // The cards are told apart by position: the install command comes first and the sign-in
    // second, the same order as the pairs in copies.
    const auto cards = sheet.findChild<QWidget*>("sdkCommands")->findChildren<ui::CopyableCommandCard*>();
    ASSERT_EQ(cards.size(), 2);
    // The sheet is never shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the card would show if the sheet did.
    EXPECT_TRUE(cards[0]->isVisibleTo(&sheet));
    const std::pair<QString, std::string> copies[] = {{QString::fromUtf8(ConnectBoardSheet::sdkInstallCommand), "Copied SDK command"},
                                                      {QStringLiteral("vercel login"), "Copied Vercel sign-in command"}};
    for (int i = 0; i < 2; ++i) {
        // Each click replaces both the clipboard and the status line, so both are checked before
        // the next card is pressed.
        cards[i]->copyButton()->click();
        EXPECT_EQ(QApplication::clipboard()->text(), copies[i].first);
        EXPECT_EQ(status(), copies[i].second);
    }
    sheet.setMode(QStringLiteral("local"));
    EXPECT_FALSE(cards[0]->isVisibleTo(&sheet)) << "only a hosted board needs the SDK";
}

// One record with a link and one delayed reply give a window in which the form and the record pane
// can both be seen held, and then released.
TEST_F(BoardConnectSheet, TheFormIsHeldWhileItConnectsAndANewClientClosesIt) {
    auto named = board::testing::localBoard({{{"id", "T1"}, {"channel", "dev"}, {"text", "Fix"}, {"state", "ready"},
                                              {"pr_url", "HTTPS://example.com/o/r/pull/1"}}});
    named["board_name"] = "default";
    connect({{"board", std::move(named)}});
    daemon.answer("board.threads.read",
                  {{"root", {{"id", "T1"}, {"channel", "dev"}, {"text", "Fix"}}}, {"replies", Json::array()}});
    board().openRecord("T1");
    BoardRecordDetail pane(board());
    auto* links = pane.findChild<QWidget*>("recordLinks");
    ASSERT_NE(links, nullptr);
    // The record's scheme is in upper case: the pane must take it as a link and hand the text back
    // unchanged.
    EXPECT_EQ(pane.pullRequest(), QStringLiteral("HTTPS://example.com/o/r/pull/1"));
    EXPECT_TRUE(links->isEnabled());
    ConnectBoardSheet sheet(board());
    EXPECT_EQ(sheet.field("boardName").text(), QString()) << "the default board has no name to show";
    auto* busy = sheet.findChild<QProgressBar*>("connectActivity");
    auto* activity = sheet.findChild<QLabel*>("connectActivityText");
    EXPECT_FALSE(busy->isVisibleTo(&sheet));
    daemon.answer("board.connect", {{"connected", true}, {"mode", "local"}});
    // Holding the reply back for 300 ms keeps the activity up long enough to look at. An immediate
    // reply could begin and end it between two polls.
    daemon.delay("board.connect", 300ms);
    sheet.connectBoard();
    // The activity must have a value before its text is compared below, because that comparison
    // dereferences it.
    ASSERT_TRUE(spinUntil([&] { return board().boardActivity().has_value(); }));
    EXPECT_TRUE(busy->isVisibleTo(&sheet));
    EXPECT_EQ(activity->text().toStdString(), *board().boardActivity());
    EXPECT_FALSE(sheet.field("channels").isEnabled());
    EXPECT_FALSE(sheet.connectButton().isEnabled());
    EXPECT_FALSE(links->isEnabled()) << "no link starts beside a board action";
    // Acceptance marks the end of the connect, so the links are checked for release only after it.
    ASSERT_TRUE(spinUntil([&] { return sheet.result() == QDialog::Accepted; })) << banner();
    EXPECT_TRUE(links->isEnabled());

    ConnectBoardSheet other(board());
    QApplication::processEvents();
    EXPECT_EQ(other.result(), 0) << "the client it opened with does not close it";
    ASSERT_TRUE(store->switchConnection(store::WorkspaceConnection::local(), root / "other.sock"));
    EXPECT_EQ(other.result(), QDialog::Rejected);
}

// Fold state has two parts: a default for all days and the set of days that depart from it. A
// refresh keeps both while the board is the same and resets both when the board changes.
TEST_F(BoardConnectSheet, ANewBoardFoldsEveryDayAgain) {
    connect({{"board", legacyBoard()}});
    board().toggleDay("", true);
    // After these two calls the default is open and one day departs from it, so a reset of either
    // part would show.
    board().toggleDay("2026-11-19", false);
    answerWorkspace({{"board", legacyBoard()}});
    await(store->refreshSnapshot(false));
    EXPECT_FALSE(board().daysCollapsedByDefault()) << "the same board keeps its folds";
    EXPECT_EQ(board().flippedDays().size(), 1u);
    Json next = legacyBoard();
    // Mode, scope and channels stay equal, so the name alone has to mark this as another board.
    next["board_name"] = "another";
    answerWorkspace({{"board", next}});
    await(store->refreshSnapshot(false));
    EXPECT_TRUE(board().daysCollapsedByDefault());
    EXPECT_TRUE(board().flippedDays().empty());
}

// Both snapshots carry a record with the id H1 and differ only in its channel. Matching the thread
// by id alone would keep showing the dev conversation under a record that now belongs to ops.
TEST_F(BoardConnectSheet, AThreadOfAnotherChannelIsNotTheRecordsThread) {
    const auto boardWith = [](const std::string& channel) {
        return Json{{"connected", true},
                    {"mode", "local"},
                    {"subscribed_channels", {{{"channel", "dev"}}, {{"channel", "ops"}}}},
                    {"threads", {{{"id", "H1"}, {"channel", channel}, {"text", "Talk"}}}}};
    };
    connect({{"board", boardWith("dev")}});
    daemon.answer("board.threads.read",
                  {{"root", {{"id", "H1"}, {"channel", "dev"}, {"text", "Talk"}}}, {"replies", Json::array()}});
    board().openRecord("H1");
    // The read finishes later than openRecord(). Without this wait the null thread at the end
    // could just mean that nothing had arrived yet.
    ASSERT_TRUE(spinUntil([&] { return board().selectedThread() != nullptr; })) << banner();
    answerWorkspace({{"board", boardWith("ops")}});
    await(store->refreshSnapshot(false));
    // The selection itself survives the move; only the thread is dropped.
    ASSERT_EQ(board().selectedRecordID(), std::optional<std::string>("H1"));
    ASSERT_NE(board().selectedEntry(), nullptr);
    EXPECT_EQ(board().selectedEntry()->channel, "ops");
    EXPECT_EQ(board().selectedThread(), nullptr);
}

}  // namespace
}  // namespace quorlex::board
