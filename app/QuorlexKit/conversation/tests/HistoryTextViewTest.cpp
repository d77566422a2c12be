// The history text view keeps the reader's place: through a re-render that appends, through
// earlier pages put in above, and through a resize; it follows the bottom only where it
// offers "Latest", asks for earlier pages at the top and to close past the end.
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "conversation/HistoryTextView.hpp"

namespace quorlex::conversation {
namespace {

std::vector<ConversationHistoryRecord> records(int from, int to) {
    std::vector<ConversationHistoryRecord> out;
    for (int i = from; i < to; ++i)
        out.push_back(ConversationHistoryRecord::make("m" + std::to_string(i), i % 2 ? "Assistant" : "You",
                                                      "message " + std::to_string(i) + " with **some** words that wrap "
                                                      "over the width of a narrow view at least once or twice",
                                                      1740821401 + i));
    return out;
}

std::string idAtTop(const HistoryTextView& view) {
    const auto anchor = view.readingAnchor();
    if (!anchor) return "(none)";
    for (const auto& r : view.records())
        if (r.revision == anchor->revision) return r.id;
    return "(lost)";
}

struct Shown {
    HistoryTextView view;
    Shown() {
        view.resize(420, 300);
        view.show();
    }
    void scrollToMessage(const std::string& id) {
        // The value at which the message's first character is the visible top.
        for (const auto& r : view.records())
            if (r.id == id) view.verticalScrollBar()->setValue(*view.position({r.revision, 0, 0, {}}));
    }
};

TEST(HistoryTextView, TheReadingPlaceSurvivesReRenderPrependAndResize) {
    Shown s;
    auto shown = records(20, 60);
    s.view.setRecords(shown);
    auto* bar = s.view.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());  // a first render opens at the newest
    s.scrollToMessage("m40");
    ASSERT_EQ(idAtTop(s.view), "m40");
    const auto before = s.view.readingAnchor();

    auto appended = shown;
    appended.push_back(records(60, 61).front());
    s.view.setRecords(appended);
    EXPECT_EQ(idAtTop(s.view), "m40");

    auto prepended = records(0, 20);
    prepended.insert(prepended.end(), appended.begin(), appended.end());
    s.view.setRecords(prepended);
    EXPECT_EQ(idAtTop(s.view), "m40");
    EXPECT_NEAR(s.view.readingAnchor()->offset, before->offset, 1.0);

    s.view.resize(260, 300);
    EXPECT_EQ(idAtTop(s.view), "m40");
    s.view.resize(700, 300);
    EXPECT_EQ(idAtTop(s.view), "m40");

    // A record rebuilt with a new revision gives up its anchor.
    auto rewritten = prepended;
    const auto old = s.view.readingAnchor();
    for (auto& r : rewritten)
        if (r.id == "m40") r = ConversationHistoryRecord::make(r.id, r.author, r.text + " more", r.timestamp);
    s.view.setRecords(rewritten);
    EXPECT_FALSE(s.view.position(*old));
}

TEST(HistoryTextView, LatestFollowsTheBottomOnlyWhereOffered) {
    for (const bool offers : {true, false}) {
        SCOPED_TRACE(offers);
        Shown s;
        s.view.setOffersLatest(offers);
        auto shown = records(0, 40);
        s.view.setRecords(shown);
        auto* bar = s.view.verticalScrollBar();
        shown.push_back(records(40, 41).front());
        s.view.setRecords(shown);
        EXPECT_EQ(bar->value() == bar->maximum(), offers);
        EXPECT_FALSE(s.view.latestButton().isVisible());
        if (!offers) continue;
        s.scrollToMessage("m5");
        EXPECT_TRUE(s.view.latestButton().isVisible());
        s.view.latestButton().click();
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_FALSE(s.view.latestButton().isVisible());
    }
}

TEST(HistoryTextView, TopAsksForEarlierAndScrollingPastTheEndCloses) {
    Shown s;
    s.view.setCanLoadEarlier(true);
    s.view.setRecords(records(0, 30));
    QSignalSpy earlier(&s.view, &HistoryTextView::earlierRequested);
    QSignalSpy closed(&s.view, &HistoryTextView::closeRequested);
    s.view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(earlier.count(), 1);
    s.view.scrollToLatest();
    const QPoint at(10, 10);
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(at, s.view.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.view.viewport(), &wheel);
    }
    EXPECT_EQ(closed.count(), 1);
}

TEST(HistoryTextView, TheAgentsTextIsMarkdownAndTheUsersIsNot) {
    Shown s;
    s.view.setRecords({ConversationHistoryRecord::make("u", "You", "**not bold**", {}),
                       ConversationHistoryRecord::make("a", "Assistant", "# Title\n\n- one\n- **two**", {})});
    const auto text = s.view.toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("**not bold**")));
    EXPECT_TRUE(text.contains(QStringLiteral("Title")));
    EXPECT_FALSE(text.contains(QStringLiteral("# Title")));
    EXPECT_FALSE(text.contains(QStringLiteral("**two**")));
}

TEST(ConversationHistoryRecord, QuestionRepliesAreRecognisedOnlyWhole) {
    const std::string open = "<send_user_message_question_reply>", close = "</send_user_message_question_reply>";
    const std::string one = R"([{"questionItemId":"q1","question":"Color?","answer":"Blue"}])";
    const auto replies = ConversationHistoryRecord::questionRepliesIn(open + one + close + "\n\n");
    ASSERT_TRUE(replies);
    EXPECT_EQ(*replies, (std::vector<QuestionReply>{{"Color?", "Blue"}}));
    for (const std::string& text :
         {" " + open + one + close, open + one + close + "x", open + "[]" + close,
          open + R"([{"questionItemId":"q1","question":"Color?","answer":"  "}])" + close,
          open + R"([{"questionItemId":"q1","question":"Color?","answer":"Blue","x":"y"}])" + close})
        EXPECT_FALSE(ConversationHistoryRecord::questionRepliesIn(text)) << text;
    EXPECT_TRUE(ConversationHistoryRecord::questionRepliesIn(
        open + R"([{"questionItemId":" ","question":" Q ","answer":"A"}])" + close));
}

}  // namespace
}  // namespace quorlex::conversation
