// The collapse-all control: a header offers a reader's controls only under the scope it
// expects and while there is something to collapse; a reader outside any header shows its
// own toolbar; collapsing closes every open group.
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "conversation/ConversationReaderToolbar.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"

namespace quorlex::conversation {
namespace {

// A scope holds its client by address, so these two only have to be distinct objects. Both hold 0,
// so a comparison of the pointed-to values would take them for the same client and the "another
// client" case would fail.
const int clientA = 0, clientB = 0;

// Each call builds an equal value, so one result can stand for what was published and another for
// what the header expects. The last field, the reader window, is left empty.
ConversationHeaderScope scope() { return {&clientA, 3, "s1", 100, std::nullopt}; }

TEST(ConversationHeader, TheHeaderOffersControlsOnlyUnderTheScopeItExpects) {
    const QUuid reader = QUuid::createUuid();
    const QUuid window = QUuid::createUuid();
    struct Case {
        const char* name;
        // Edits a copy of the expected scope, at most one field per case, so a failing name points
        // at the field that was not compared.
        std::function<void(ConversationHeaderScope&)> published;
        bool canCollapse;
        bool offered;
    };
    // The first two rows share an unchanged scope and differ only in canCollapse, so a matching
    // scope alone is not enough. In the last row the expected scope has no window and the
    // published one has: an empty window is compared like the other fields and does not match
    // every window.
    const std::vector<Case> cases = {
        {"same scope", [](auto&) {}, true, true},
        {"nothing to collapse", [](auto&) {}, false, false},
        {"another client", [](auto& s) { s.client = &clientB; }, true, false},
        {"another generation", [](auto& s) { s.generation = 4; }, true, false},
        {"another session", [](auto& s) { s.session = "s2"; }, true, false},
        {"a restarted session", [](auto& s) { s.startedAt = 101; }, true, false},
        {"another reader window", [&](auto& s) { s.readerWindow = window; }, true, false},
    };
    for (const auto& c : cases) {
        ConversationHeaderScope published = scope();
        c.published(published);
        const std::optional<ConversationHeaderPresentation> kept =
            ConversationHeaderPresentation{published, {reader, c.canCollapse, [] {}}};
        const auto offered = offeredControls(kept, scope());
        EXPECT_EQ(offered.has_value(), c.offered) << c.name;
    }
    EXPECT_FALSE(offeredControls(std::nullopt, scope()));

    // A later absent value keeps what was published; two controls differing only in their
    // action are the same.
    std::optional<ConversationHeaderPresentation> kept;
    reducePresentation(kept, ConversationHeaderPresentation{scope(), {reader, true, [] {}}});
    reducePresentation(kept, std::nullopt);
    ASSERT_TRUE(kept);
    // Function objects cannot be compared with each other, so equality rests on the reader's id
    // and canCollapse; a null action here still equals the lambda published above.
    EXPECT_EQ(kept->controls, (ConversationHeaderControls{reader, true, nullptr}));
    EXPECT_NE(kept->controls, (ConversationHeaderControls{reader, false, nullptr}));
}

TEST(ConversationReaderToolbar, ShowsAndRunsOnlyWhatCanBeCollapsed) {
    QWidget window;
    // The window owns the toolbar as its child. It is shown before any controls are set because
    // isVisible() further down is true only under a visible parent.
    auto* toolbar = new ConversationReaderToolbar(&window);
    window.show();
    int collapsed = 0;
    toolbar->setControls({QUuid::createUuid(), false, [&] { ++collapsed; }});
    EXPECT_TRUE(toolbar->isHidden());
    EXPECT_FALSE(toolbar->collapseButton().isEnabled());
    QTest::mouseClick(&toolbar->collapseButton(), Qt::LeftButton);
    EXPECT_EQ(collapsed, 0);

    // Replaces the earlier controls, action included: the single click below must bring the count
    // to exactly 1, not 2.
    toolbar->setControls({QUuid::createUuid(), true, [&] { ++collapsed; }});
    EXPECT_TRUE(toolbar->isVisible());
    EXPECT_EQ(toolbar->collapseButton().text(), "Collapse all");
    EXPECT_EQ(toolbar->collapseButton().accessibleName(), "Collapse all response groups");
    toolbar->collapseButton().click();
    EXPECT_EQ(collapsed, 1);
    toolbar->setIconsOnly(true);
    EXPECT_TRUE(toolbar->collapseButton().text().isEmpty());
    EXPECT_FALSE(toolbar->collapseButton().icon().isNull());
}

// Two answers per turn, so each group has one record to fold: "working on it" and "looking" fold
// away, while "done" and "also done" stay as final answers. With a single answer a group would
// count 0 and could not open.
std::vector<ConversationHistoryRecord> twoTurns() {
    std::vector<ConversationHistoryRecord> r;
    r.push_back(ConversationHistoryRecord::make("p1", "You", "first", 100));
    r.push_back(ConversationHistoryRecord::make("a1", "Assistant", "working on it", 110));
    r.push_back(ConversationHistoryRecord::make("a2", "Assistant", "done", 120));
    r.push_back(ConversationHistoryRecord::make("p2", "You", "second", 200));
    r.push_back(ConversationHistoryRecord::make("a3", "Assistant", "looking", 210));
    r.push_back(ConversationHistoryRecord::make("a4", "Assistant", "also done", 220));
    return r;
}

TEST(NativeConversationView, CollapseAllIsOfferedInlineOrToTheHeader) {
    NativeConversationView view(nullptr);
    view.resize(500, 400);
    view.show();
    view.setRecords(twoTurns());
    // Nothing open: nothing to collapse, anywhere.
    EXPECT_FALSE(view.headerControls().canCollapse);
    EXPECT_TRUE(view.inlineToolbar().isHidden());

    view.toggleGroup("p1");
    view.toggleGroup("p2");
    EXPECT_TRUE(view.headerControls().canCollapse);
    EXPECT_TRUE(view.inlineToolbar().isVisible());
    // The controls exist without a header, but there is nothing to present until a scope is set.
    EXPECT_FALSE(view.headerPresentation());

    // Inside a header's scope the toolbar goes up to the header.
    QSignalSpy published(&view, &NativeConversationView::headerControlsChanged);
    view.setHeaderScope(scope());
    EXPECT_FALSE(view.inlineToolbar().isVisible());
    ASSERT_EQ(published.count(), 1);
    // This is a copy: its canCollapse stays true after the collapse, so the state afterwards is
    // read from the view again.
    const auto presentation = view.headerPresentation();
    ASSERT_TRUE(presentation);
    EXPECT_EQ(presentation->scope, scope());
    ASSERT_TRUE(presentation->controls.canCollapse);

    // The header's button closes every group; the control goes with them.
    presentation->controls.collapse();
    EXPECT_FALSE(view.text().toPlainText().contains("working on it"));
    EXPECT_FALSE(view.text().toPlainText().contains("looking"));
    EXPECT_FALSE(view.headerControls().canCollapse);
    // One signal came from setting the scope and one from the collapse, although two groups
    // closed.
    EXPECT_EQ(published.count(), 2);
    // A render that changes nothing publishes nothing new.
    view.setRecords(view.records());
    EXPECT_EQ(published.count(), 2);
}

}  // namespace
}  // namespace quorlex::conversation
