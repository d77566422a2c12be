// The conversation above the live prompt: the prompt's height range from the line height,
// and the height a session chose kept in the workspace restoration, so a split made again
// for the same session comes back at the same size.
#include <QApplication>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>
#include <gtest/gtest.h>

#include "conversation/ConversationPromptLayout.hpp"
#include "conversation/HistoryTextView.hpp"

namespace quorlex::conversation {
namespace {

TEST(ConversationPromptLayout, TheRangeLeavesTheConversationFiveLinesAndAQuarter) {
    // L = 20 on 1000 points: available 990, the prompt between 162 and 742, automatic a third.
    const auto layout = ConversationPromptLayout::fromLineHeight(20, 1000);
    ASSERT_TRUE(layout);
    EXPECT_EQ(*layout, (ConversationPromptLayout{990, 162, 742, 330}));
    EXPECT_EQ(layout->height(0.5), 495);
    EXPECT_EQ(layout->height(0.01), 162);          // clamped to the range
    EXPECT_EQ(layout->height(std::nullopt), 330);  // automatic
    EXPECT_EQ(layout->height(1.0), 330);           // no fraction of the whole
    // Too small for both: no split at all.
    EXPECT_FALSE(ConversationPromptLayout::fromLineHeight(20, 250));
    EXPECT_FALSE(ConversationPromptLayout::fromLineHeight(20, std::numeric_limits<double>::infinity()));
}

SessionSnapshot session(const std::string& id) {
    SessionSnapshot s;
    s.id = id;
    s.deviceId = "device";
    s.startedAt = 100;
    return s;
}

TEST(ConversationPromptSplit, TheChosenHeightIsKeptPerSession) {
    store::SessionWorkspaceRestoration restoration(store::WorkspaceConnection::preview(), "", nullptr, std::nullopt);
    const auto place = [&](const SessionSnapshot& s) {
        auto split = std::make_unique<ConversationPromptSplit>(restoration);
        split->setViews(new QWidget, new QWidget);
        split->resize(600, 900);
        split->setSession(s, 19);
        split->show();
        split->setSession(s, 19);
        return split;
    };
    auto first = place(session("a"));
    ASSERT_TRUE(first->layout());
    const int automatic = first->promptHeight();
    EXPECT_EQ(automatic, static_cast<int>(first->layout()->automaticHeight));
    first->commit(100);
    EXPECT_EQ(first->promptHeight(), automatic + 100);
    first.reset();

    EXPECT_EQ(place(session("a"))->promptHeight(), automatic + 100);  // made again: the same size
    EXPECT_EQ(place(session("b"))->promptHeight(), automatic);        // another session: its own
    auto again = place(session("a"));
    QTest::mouseDClick(again->splitter().handle(1), Qt::LeftButton);
    EXPECT_EQ(again->promptHeight(), automatic);
    EXPECT_EQ(place(session("a"))->promptHeight(), automatic);

    // Outside the conversation mode the prompt has the whole split.
    again->setSession(session("a"), 19, false);
    EXPECT_FALSE(again->layout());
    EXPECT_FALSE(again->splitter().widget(0)->isVisible());
}

TEST(ConversationPromptSplit, LeavingTheConversationModeAndComingBackKeepsTheReadingPlace) {
    store::SessionWorkspaceRestoration restoration(store::WorkspaceConnection::preview(), "", nullptr, std::nullopt);
    ConversationPromptSplit split(restoration);
    auto* text = new HistoryTextView;
    text->setOffersLatest(true);
    split.setViews(text, new QWidget);
    split.resize(600, 900);
    split.show();
    split.setSession(session("a"), 19);
    std::vector<ConversationHistoryRecord> records;
    for (int i = 0; i < 80; ++i)
        records.push_back(ConversationHistoryRecord::make("m" + std::to_string(i), i % 2 ? "Codex" : "You",
                                                          "message " + std::to_string(i), 1000 + i));
    text->setRecords(records);
    text->verticalScrollBar()->setValue(*text->position({records[30].revision, 0, 0, {}, {}}));
    const auto before = text->readingAnchor();
    ASSERT_TRUE(before);
    ASSERT_EQ(before->revision, records[30].revision);

    split.setSession(session("a"), 19, false);
    split.resize(600, 700);
    split.setSession(session("a"), 19, true);
    QApplication::processEvents();
    const auto after = text->readingAnchor();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->revision, before->revision);
    EXPECT_EQ(after->character, before->character);
}

}  // namespace
}  // namespace quorlex::conversation
