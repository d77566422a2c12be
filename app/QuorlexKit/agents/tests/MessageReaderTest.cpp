// The message reader on pages served in process: it reads back until a page has something to
// show, joins a message split across pages, falls back to the recorded turns, and tells a
// failure that a retry can mend from one that needs a fresh start.
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "agents/MessageReader.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex::agents {
namespace {

const std::string root = "m_0123456789abcdef01234567_";

SessionMessage said(std::string id, std::string text) {
    return {std::move(id), "assistant", std::move(text), std::nullopt, {}};
}

SessionMessagePage page(std::vector<SessionMessage> messages, std::optional<std::string> before,
                        std::optional<std::int64_t> oversized = {}) {
    return {"s1", 7, std::move(messages), std::move(before), oversized};
}

// Pages by cursor ("" for the newest); a missing cursor or a thrown error fails the read.
struct FakePages {
    std::map<std::string, std::function<SessionMessagePage()>> pages;
    std::vector<std::string> asked;

    static QCoro::Task<SessionMessagePage> serve(std::function<SessionMessagePage()> make) {
        co_return make();
    }
    MessageReader::PageSource source() {
        return [this](std::optional<std::string> before) {
            asked.push_back(before.value_or(""));
            const auto it = pages.find(before.value_or(""));
            std::function<SessionMessagePage()> make =
                it == pages.end() ? [] () -> SessionMessagePage { throw QuorRPCError::timeout("reply"); }
                                  : it->second;
            return serve(make);
        };
    }
};

SessionMessageRequest request(bool native, std::vector<TurnItem> turns = {}) {
    SessionMessageRequest r;
    r.id = QUuid::createUuid();
    r.sessionID = "s1";
    r.startedAt = 7;
    r.deviceID = "local";
    if (native) r.nativeSocket = "/tmp/quord.sock";
    r.turns = std::move(turns);
    return r;
}

std::vector<TurnItem> turns(int count) {
    std::vector<TurnItem> out;
    for (int i = 0; i < count; ++i)
        out.push_back({"t" + std::to_string(i), i, 0, i % 2 ? "assistant" : "user",
                       "turn " + std::to_string(i), {}, {}});
    return out;
}

auto refusal(const char* code) {
    return [code]() -> SessionMessagePage { throw QuorRPCError::daemonError(code, "no"); };
}

TEST(MessageReader, ReadsBackUntilSomethingShowsAndJoinsASplitMessage) {
    FakePages fake;
    fake.pages[""] = [] { return page({}, "c0"); };
    fake.pages["c0"] = [] { return page({said(root + "1_1", "tail")}, "c1"); };
    fake.pages["c1"] = [] { return page({said("first", "first"), said(root + "1_0", "head ")}, "c2"); };
    fake.pages["c2"] = [] { return page({said("oldest", "oldest")}, {}); };
    MessageReader reader(request(true), nullptr, fake.source());
    ASSERT_FALSE(reader.loading());
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"", "c0", "c1"}));
    ASSERT_EQ(reader.records().size(), 2u);
    EXPECT_EQ(reader.records()[1].text, "head tail");
    EXPECT_EQ(reader.source(), MessageReader::Source::native);
    EXPECT_EQ(reader.title().text(), "Conversation history");
    EXPECT_EQ(reader.earlierCursor(), "c2");
    EXPECT_FALSE(reader.earlierButton().isHidden());

    reader.earlierButton().click();
    ASSERT_EQ(reader.records().size(), 3u);
    EXPECT_EQ(reader.records()[0].id, "oldest");
    EXPECT_EQ(reader.earlierCursor(), std::nullopt);
    EXPECT_TRUE(reader.earlierButton().isHidden());
}

TEST(MessageReader, AFirstNativeFailureFallsBackToTheRecordedTurns) {
    const std::vector<std::pair<std::function<SessionMessagePage()>, bool>> table = {
        {refusal("history_unavailable"), false},
        {refusal("method_not_found"), false},
        {refusal("insufficient_scope"), false},
        {refusal("internal_error"), true},
        {[] { return page({}, std::string()); }, true},  // a page that cannot be paged
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        FakePages fake;
        fake.pages[""] = table[i].first;
        MessageReader reader(request(true, turns(3)), nullptr, fake.source());
        EXPECT_EQ(reader.source(), MessageReader::Source::excerpts);
        EXPECT_EQ(reader.records().size(), 3u);
        EXPECT_EQ(reader.title().text(), "Recorded turn excerpts");
        EXPECT_EQ(reader.failedPage(), table[i].second);
        EXPECT_EQ(reader.retryButton().isHidden(), !table[i].second);
    }
}

TEST(MessageReader, AFailedOlderPageKeepsTheRecordsAndOffersTheRightRetry) {
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart);
        FakePages fake;
        fake.pages[""] = [] { return page({said("new", "newest")}, "c1"); };
        if (restart) fake.pages["c1"] = refusal("history_cursor_invalid");
        MessageReader reader(request(true), nullptr, fake.source());
        reader.loadEarlier();
        EXPECT_TRUE(reader.failedPage());
        EXPECT_EQ(reader.restartNeeded(), restart);
        EXPECT_EQ(reader.records().size(), 1u);
        EXPECT_TRUE(reader.emptyPanel().isHidden());
        EXPECT_EQ(reader.retryButton().text(), restart ? "Reload history" : "Retry history");
        EXPECT_EQ(reader.earlierCursor(), std::nullopt);

        // A plain retry reads the same cursor again; a reload starts from the newest page.
        fake.pages["c1"] = [] { return page({said("old", "older")}, {}); };
        reader.retryButton().click();
        EXPECT_FALSE(reader.failedPage());
        EXPECT_EQ(fake.asked.back(), restart ? "" : "c1");
        EXPECT_EQ(reader.records().size(), restart ? 1u : 2u);
    }
}

TEST(MessageReader, RecordedTurnsArePagedFortyAtATime) {
    MessageReader reader(request(false, turns(45)), nullptr, FakePages().source());
    EXPECT_EQ(reader.records().size(), 40u);
    EXPECT_EQ(reader.records().front().id, "t5");
    EXPECT_EQ(reader.earlierCursor(), "excerpts/5");
    reader.loadEarlier();
    EXPECT_EQ(reader.records().size(), 45u);
    EXPECT_EQ(reader.records().front().id, "t0");
    EXPECT_EQ(reader.earlierCursor(), std::nullopt);
}

TEST(MessageReader, EmptyHistoriesSayWhy) {
    struct Case {
        bool native;
        std::function<SessionMessagePage()> newest;
        const char* title;
        const char* description;
        bool oversized;
    };
    const std::vector<Case> table = {
        {false, {}, "No recorded turn excerpts",
         "This connection has no public turn excerpts for this session.", false},
        {true, [] { return page({}, {}); }, "No saved messages",
         "There are no readable public messages in the pages checked.", false},
        {true, [] { return page({}, {}, 2); }, "No displayable messages",
         "There are no readable public messages in the pages checked.", true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.title);
        FakePages fake;
        if (c.newest) fake.pages[""] = c.newest;
        MessageReader reader(request(c.native), nullptr, fake.source());
        EXPECT_FALSE(reader.emptyPanel().isHidden());
        EXPECT_TRUE(reader.transcript().isHidden());
        EXPECT_EQ(reader.emptyTitle().text(), c.title);
        EXPECT_EQ(reader.emptyDescription().text(), c.description);
        EXPECT_EQ(!reader.oversizedNotice().isHidden(), c.oversized);
    }
}

TEST(MessageReader, EscapeAndTheFooterGoBackToTheSession) {
    MessageReader reader(request(false, turns(2)), nullptr, FakePages().source());
    reader.show();
    reader.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&reader));
    QSignalSpy closed(&reader, &MessageReader::closeRequested);
    reader.transcript().setFocus();
    QTest::keyClick(&reader.transcript(), Qt::Key_Escape);
    reader.backButton().click();
    EXPECT_EQ(closed.count(), 2);
}

}  // namespace
}  // namespace quorlex::agents
