// The inspector's header offers "Collapse all" for the live conversation while one of its
// response groups is open and the conversation belongs to the session and connection shown;
// the window's menu reads the same controls.
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "WorkspaceTestSupport.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/InspectorPane.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"

namespace quorlex::agents {
namespace {

using testing::DemoStore;

std::vector<conversation::ConversationHistoryRecord> oneTurn() {
    using conversation::ConversationHistoryRecord;
    return {ConversationHistoryRecord::make("p1", "You", "fix it", 100),
            ConversationHistoryRecord::make("a1", "Assistant", "reading", 110),
            ConversationHistoryRecord::make("a2", "Assistant", "done", 120)};
}

TEST(InspectorReaderControls, CollapseAllIsOfferedWhileAGroupIsOpen) {
    DemoStore demo;
    CompanionTerminals companions(std::nullopt, nullptr);
    const std::string agent = demo.select([](const SessionSnapshot& s) { return s.kind != SessionKind::shell; });
    ASSERT_FALSE(agent.empty());
    InspectorPane pane(*demo.store, companions, *demo.session(agent));
    pane.resize(900, 700);
    pane.show();
    auto& live = pane.conversation();
    live.setRecords(oneTurn());

    struct Step {
        const char* name;
        std::function<void()> act;
        bool offered;
    };
    const std::vector<Step> steps = {
        {"nothing open", [] {}, false},
        {"a group opened", [&] { live.toggleGroup("p1"); }, true},
        {"the reader over the terminal", [&] { pane.toggleHistory(); }, false},
        {"back to the session", [&] { pane.toggleHistory(); }, true},
        {"the group closed again", [&] { live.toggleGroup("p1"); }, false},
    };
    for (const auto& step : steps) {
        step.act();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto reading = pane.readingActions();
        EXPECT_EQ(reading.reader.has_value(), step.offered) << step.name;
        EXPECT_EQ(pane.header().readerToolbar() != nullptr, step.offered) << step.name;
        EXPECT_FALSE(live.inlineToolbar().isVisible()) << step.name;  // the header has it
    }

    // The header's button, like the menu's item, closes every group.
    live.toggleGroup("p1");
    ASSERT_TRUE(pane.header().readerToolbar());
    const auto reading = pane.readingActions();
    ASSERT_TRUE(reading.reader && reading.reader->collapse);
    reading.reader->collapse();
    EXPECT_FALSE(pane.readingActions().reader);
    EXPECT_TRUE(live.text().toPlainText().contains("done"));
    EXPECT_FALSE(live.text().toPlainText().contains("reading"));
}

}  // namespace
}  // namespace quorlex::agents
