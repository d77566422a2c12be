// The owner questions of a task in the record pane, read with the board's command-line tool
// (a small script in the private home) for the hosted board of a scripted daemon at the
// standard socket: which questions each section lists, their status words and answer lines,
// the failure row with "Retry", and nothing at all for a board without owner questions.
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "board/BoardQuestionSection.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::board {
namespace {

namespace fs = std::filesystem;
using namespace store::testing;
using Json = nlohmann::json;
using Display = BoardQuestionSection::Display;
using store::OwnerBoardQuestion;

// Only the thread, responder and status are set besides the id, because those are the fields the
// selection is tested on; the rest keep their defaults.
OwnerBoardQuestion question(std::string id, std::string thread, std::string responder, std::string status) {
    OwnerBoardQuestion q;
    q.id = std::move(id);
    q.threadId = std::move(thread);
    q.responder = std::move(responder);
    q.status = std::move(status);
    return q;
}

std::vector<std::string> ids(const std::vector<OwnerBoardQuestion>& rows) {
    std::vector<std::string> out;
    for (const auto& q : rows) out.push_back(q.id);
    return out;
}

TEST(BoardQuestionRows, EachQuestionOfTheThreadIsListedOnceInOrder) {
    // Besides the plain cases, three rows differ from "a" only in letter case: "e" in the
    // responder, "f" in the status and "g" in the thread.
    const std::vector<OwnerBoardQuestion> rows = {
        question("a", "T1", "owner", "open"),    question("b", "T1", "agent", "open"),
        question("c", "T1", "owner", "answered"), question("d", "T2", "owner", "open"),
        question("e", "T1", "Owner", "open"),    question("f", "T1", "owner", "Open"),
        question("g", "t1", "owner", "open")};
    // The inbox wants the thread, "owner" and "open" matched exactly, which leaves "a" alone.
    EXPECT_EQ(ids(BoardQuestionSection::selectQuestions(rows, "T1", Display::inbox)), (std::vector<std::string>{"a"}));
    // The other list takes what the inbox leaves of the same thread, in input order: "e" and "f"
    // land here because their capitals keep them out of the inbox, while "d" and "g" belong to
    // other threads and appear in neither list.
    EXPECT_EQ(ids(BoardQuestionSection::selectQuestions(rows, "T1", Display::other)),
              (std::vector<std::string>{"b", "c", "e", "f"}));
    for (const auto& [status, word] : std::vector<std::pair<std::string, std::string>>{
             {"open", "Waiting on an agent"},
             {"answered", "Answer saved"},
             {"resumed", "Work resumed"},
             {"stale", "No longer active"},
             {"", "No longer active"}}) {
        EXPECT_EQ(BoardQuestionSection::statusWord(status).toStdString(), word) << status;
    }
    // A fixed local noon is passed as the present, so the result doesn't depend on when the test
    // runs. One hour earlier is the same day and gives the time alone; three days earlier is 2
    // January, and the text then carries the year.
    const std::int64_t noon = QDateTime(QDate(2026, 1, 5), QTime(12, 0)).toSecsSinceEpoch();
    EXPECT_EQ(BoardQuestionSection::momentText(noon - 3600, noon), QLocale().toString(QTime(11, 0), QLocale::ShortFormat));
    EXPECT_TRUE(BoardQuestionSection::momentText(noon - 86400 * 3, noon).contains(QStringLiteral("2026")));
}

class BoardQuestionsShown : public ScriptedStoreTest {
  protected:
    BoardQuestionsShown() : ScriptedStoreTest(SocketAt::defaultSocket) {}

    void SetUp() override {
        ScriptedStoreTest::SetUp();
        fs::create_directories(home + "/.local/bin");
        // The script prints whatever the listing file holds at that moment, so a test changes the
        // tool's reply by rewriting the file. The stream is a temporary, so it is closed at the
        // end of this statement, before the mode is set; without the execute bit the script could
        // not be run.
        std::ofstream(home + "/.local/bin/quor") << "#!/bin/sh\ncat '" << listing << "'\n";
        ::chmod((home + "/.local/bin/quor").c_str(), 0700);
    }
    // Replaces the whole listing, so each call must pass every question the next read should
    // return.
    void list(const Json& questions) {
        std::ofstream(listing) << Json{{"boardId", "brd_Team-1"}, {"available", true}, {"questions", questions}}.dump();
    }
    // Entries in extra replace the defaults of the same name, so {"threadId", "T2"} moves a row to
    // another thread. Left out, extra is a JSON null, which update() would refuse with an
    // exception; hence the check for an object.
    static Json row(const std::string& id, const std::string& responder, const std::string& status, Json extra = {}) {
        Json q = {{"id", id},          {"revision", 1},          {"taskId", "T1"},     {"threadId", "T1"},
                  {"taskTitle", "Fix the login"}, {"project", "tarvell"}, {"question", "Which key? " + id},
                  {"responder", responder}, {"status", status}, {"createdAt", 0},      {"updatedAt", 100}};
        if (extra.is_object()) q.update(extra);
        return q;
    }
    // Reads the questions once, as the board section does while it is shown.
    void readQuestions() {
        // The scope comes from the workspace the store has received, so connect() has to run
        // first. A failed assertion here leaves only this helper, and the calling test goes on.
        const auto scope = store->boardSection().ownerQuestionScope();
        ASSERT_TRUE(scope);
        store->boardSection().ownerBoardQuestions().reset(scope);
        await(store->boardSection().ownerBoardQuestions().refresh(*scope));
    }
    // Visibility is asked relative to w, because the widgets need not be on screen in a test. A
    // label hidden inside w is still left out, so the result is what a reader would see.
    QStringList texts(const QWidget& w) const {
        QStringList out;
        for (auto* label : w.findChildren<QLabel*>())
            if (label->isVisibleTo(&w)) out << label->text();
        return out;
    }

    std::string listing = root / "listing.json";
    // The board id equals the one list() writes, and the mode is the one field a later test
    // changes.
    const Json hosted = {{"connected", true}, {"mode", "vercel"}, {"board_id", "brd_Team-1"},
                         {"tasks", {{{"id", "T1"}, {"channel", "dev"}, {"text", "Fix the login"}, {"state", "ready"}}}}};
};

TEST_F(BoardQuestionsShown, TheTaskListsItsInboxAndTheRestOfItsQuestions) {
    // One row per case: q1 belongs in the inbox, q2 waits on an agent, q3 is stale yet has an
    // answer and a named answerer, q4 has a decision but no answerer, and q5 is open for the owner
    // in another thread.
    list({row("q1", "owner", "open", {{"createdAt", 50}}), row("q2", "agent", "open"),
          row("q3", "owner", "stale", {{"answeredBy", "owner"}, {"answer", "The staging key."}}),
          row("q4", "owner", "answered", {{"answer", "Rotate both."}, {"decisionId", "D-1"}}),
          row("q5", "owner", "open", {{"threadId", "T2"}})});
    connect({{"board", hosted}});
    readQuestions();
    BoardPrivateQuestions part(store->boardSection(), "T1");
    EXPECT_FALSE(part.isHidden());
    const auto& inbox = part.section(Display::inbox);
    const auto& other = part.section(Display::other);
    // Each question's widget carries the question id as its object name, so a lookup by id tells
    // whether a section lists it.
    EXPECT_TRUE(inbox.findChild<QWidget*>(QStringLiteral("q1")));
    EXPECT_FALSE(inbox.findChild<QWidget*>(QStringLiteral("q2")));
    EXPECT_FALSE(inbox.findChild<QWidget*>(QStringLiteral("q5"))) << "another thread";
    for (const char* id : {"q2", "q3", "q4"}) EXPECT_TRUE(other.findChild<QWidget*>(QString::fromLatin1(id))) << id;
    const QStringList q3 = texts(*other.findChild<QWidget*>(QStringLiteral("q3")));
    EXPECT_TRUE(q3.contains(QStringLiteral("No longer active")));
    EXPECT_TRUE(q3.contains(QStringLiteral("Answered by you")));
    EXPECT_TRUE(q3.contains(QStringLiteral("The staging key.")));
    EXPECT_FALSE(q3.contains(QStringLiteral("Kept as project decision")));
    const QStringList q4 = texts(*other.findChild<QWidget*>(QStringLiteral("q4")));
    EXPECT_TRUE(q4.contains(QStringLiteral("Answer saved")));
    EXPECT_TRUE(q4.contains(QStringLiteral("Kept as project decision")));
    EXPECT_FALSE(q4.contains(QStringLiteral("Answered by you"))) << "answered by no one named";
    EXPECT_TRUE(texts(*other.findChild<QWidget*>(QStringLiteral("q2"))).contains(QStringLiteral("Waiting on an agent")));

    // A failed refresh: the inbox offers Retry, the rest is empty.
    std::ofstream(listing) << "not json";
    // The tool still runs but its output no longer parses, which makes this refresh fail. The part
    // built above has to follow the change by itself; only the rows are looked up anew, while the
    // two section references stay in use.
    await(store->boardSection().ownerBoardQuestions().refresh(*store->boardSection().ownerQuestionScope()));
    auto* failure = inbox.findChild<QWidget*>(QStringLiteral("ownerQuestionsFailure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(texts(*failure).contains(QStringLiteral("Board questions couldn\u2019t refresh.")));
    EXPECT_FALSE(other.findChild<QWidget*>(QStringLiteral("q2")));
    auto* retry = failure->findChild<QPushButton*>();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Retry"));

    // The tool answers again: Retry reads the questions and the failure row gives way to them.
    list({row("q1", "owner", "open", {{"createdAt", 50}}), row("q2", "agent", "open")});
    // The listing must be good again before the click, or Retry would read the broken text once
    // more. The click gives nothing to await, so the test runs the event loop until q1 appears,
    // for ten seconds at most. The failure row is gone by then, so neither its pointer nor the
    // button's may be used afterwards.
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.findChild<QWidget*>(QStringLiteral("q1")) != nullptr; }, 10000));
    EXPECT_FALSE(inbox.findChild<QWidget*>(QStringLiteral("ownerQuestionsFailure")));
    EXPECT_TRUE(other.findChild<QWidget*>(QStringLiteral("q2")));
}

TEST_F(BoardQuestionsShown, ABoardWithoutOwnerQuestionsShowsNone) {
    list({row("q1", "owner", "open")});
    connect({{"board", hosted}});
    readQuestions();
    // The same board reached locally: no scope, so nothing, although the model still holds rows.
    Json local = hosted;
    local["mode"] = "local";
    // The new reply is set first and the snapshot fetched second; until that refresh ends the
    // store still describes the hosted board. The part is built only afterwards, so it starts from
    // the local mode.
    answerWorkspace({{"board", local}});
    await(store->refreshSnapshot(false));
    BoardPrivateQuestions part(store->boardSection(), "T1");
    EXPECT_TRUE(part.isHidden());
    EXPECT_FALSE(part.section(Display::inbox).findChild<QWidget*>(QStringLiteral("q1")));
}

}  // namespace
}  // namespace quorlex::board
