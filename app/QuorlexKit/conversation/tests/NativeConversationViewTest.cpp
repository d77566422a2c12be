// The live conversation reads the newest history page on each wake-up: a growing answer is
// rendered again in place, the agent's work folds into response groups that open on a click,
// and a conversation that cannot be read says so.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"

namespace quorlex::conversation {
namespace {

struct Daemon {
    std::vector<SessionMessage> messages;
    bool fails = false;
    NativeConversationView::PageSource source() {
        return [this]() -> QCoro::Task<SessionMessagePage> {
            if (fails) throw std::runtime_error("history_unavailable");
            SessionMessagePage page;
            page.messages = messages;
            co_return page;
        };
    }
};

void readOnce(NativeConversationView& view) {
    QSignalSpy read(&view, &NativeConversationView::refreshed);
    view.refresh();
    ASSERT_TRUE(read.count() > 0 || read.wait(5000));
}

TEST(NativeConversationView, AGrowingAnswerIsRenderedInPlaceAndGroupsFold) {
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}},
                       {"a1", "assistant", "Reading the code.", 110, {}},
                       {"a2", "assistant", "## Done\n\nThe fix", 130, {}}};
    NativeConversationView view(daemon.source());
    view.resize(600, 500);
    view.show();
    readOnce(view);
    ASSERT_EQ(view.records().size(), 3u);
    const auto firstRevision = view.records()[1].revision;
    // One folded record, the final answer in view.
    ASSERT_EQ(view.rows().size(), 3u);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_EQ(view.rows()[1].work()->title(0), "30s \u00B7 1 response");
    EXPECT_FALSE(view.text().toPlainText().contains("Reading the code."));

    daemon.messages[2].text += " is in `parse`.\n\n```cpp\nint x;\n```\n";
    readOnce(view);
    EXPECT_EQ(view.records()[1].revision, firstRevision);  // unchanged: kept as it was
    EXPECT_TRUE(view.text().toPlainText().contains("The fix is in parse."));
    EXPECT_TRUE(view.text().toPlainText().contains("int x;"));

    view.toggleGroup("p1");
    EXPECT_TRUE(view.text().toPlainText().contains("Reading the code."));

    // Working reported over the reply already seen complete opens nothing; once the agent
    // writes again every answer so far folds under "Working".
    view.setWorking(true);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_FALSE(view.rows()[1].work()->working);
    daemon.messages.push_back({"a3", "assistant", "One more look.", 140, {}});
    readOnce(view);
    ASSERT_EQ(view.rows().size(), 5u);  // the opened group shows every answer
    EXPECT_TRUE(view.rows()[1].work()->working);
    EXPECT_TRUE(view.status().isHidden());
}

// A prompt's group is timed and counted by the turn the history gives it; a turn that alone
// changed keeps every record; a page from a daemon that sends no turns falls back on the
// messages' own times.
TEST(NativeConversationView, GroupsAreTimedByTheTurnsOfTheHistory) {
    Daemon daemon;
    daemon.messages = {{"p1", "user", "fix it", 100, {}, ProviderTurn{100000, 190000, 12400}},
                       {"a1", "assistant", "Reading the code.", 110, {}},
                       {"a2", "assistant", "Done.", 130, {}}};
    NativeConversationView view(daemon.source());
    view.resize(600, 500);
    view.show();
    readOnce(view);
    ASSERT_EQ(view.rows().size(), 3u);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_EQ(view.rows()[1].work()->finishedAt, 190.0);
    EXPECT_EQ(view.rows()[1].work()->tokens, 12400u);
    const auto title = view.rows()[1].work()->title(0);
    EXPECT_NE(title.find(" tok in 1m 30s"), std::string::npos) << title;

    const auto revisions = [&view] {
        std::vector<std::string> out;
        for (const auto& r : view.records()) out.push_back(r.revision);
        return out;
    };
    const auto before = revisions();
    daemon.messages[0].providerTurn->tokens = 15000;
    readOnce(view);
    EXPECT_EQ(revisions(), before);
    EXPECT_EQ(view.rows()[1].work()->tokens, 15000u);

    daemon.messages[0].providerTurn.reset();
    readOnce(view);
    ASSERT_TRUE(view.rows()[1].work());
    EXPECT_EQ(view.rows()[1].work()->tokens, std::nullopt);
    EXPECT_EQ(view.rows()[1].work()->finishedAt, 130.0);
}

TEST(NativeConversationView, NothingToReadShowsWhy) {
    Daemon daemon;
    NativeConversationView view(daemon.source());
    view.show();
    readOnce(view);
    EXPECT_EQ(view.readState(), NativeConversationView::ReadState::current);
    EXPECT_EQ(view.status().text(), "Waiting for the first message");
    EXPECT_TRUE(view.status().isVisible());

    Daemon failing;
    failing.fails = true;
    NativeConversationView broken(failing.source());
    broken.show();
    readOnce(broken);
    EXPECT_EQ(broken.readState(), NativeConversationView::ReadState::unavailable);
    EXPECT_EQ(broken.status().text(), "Conversation history is unavailable.");
}

}  // namespace
}  // namespace quorlex::conversation
