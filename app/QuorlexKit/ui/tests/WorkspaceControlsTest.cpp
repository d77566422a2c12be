// The workspace search field with its two-step Escape, the tool button, the first-step card,
// the window layout rules and the compact session list button.
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "TestSupport.hpp"
#include "ui/CompactSessionListButton.hpp"
#include "ui/WorkspaceFirstStep.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "ui/WorkspaceToolButton.hpp"
#include "ui/WorkspaceWindowLayout.hpp"

namespace quorlex::ui {
namespace {

// A window with a text field that had the focus before the search, and a count of the Escape
// presses that reached the window.
class SearchWindow : public QWidget {
  public:
    // Adding the fields to the layout makes them children of the window, which deletes them. A
    // test may delete one earlier, since a child removes itself from its parent.
    SearchWindow() {
        auto* row = new QHBoxLayout(this);
        before = new QLineEdit;
        search = new WorkspaceSearchField(QStringLiteral("Search sessions"));
        row->addWidget(before);
        row->addWidget(search);
    }
    // Qt gives keyboard focus only in the active window, so the focus checks mean nothing until
    // this returns true. It returns false when activation times out, which is why callers assert
    // it.
    bool showActive() {
        show();
        activateWindow();
        return QTest::qWaitForWindowActive(this);
    }
    QLineEdit* before;
    WorkspaceSearchField* search;
    int escapesReachingWindow = 0;

  protected:
    // A key the focused child ignores travels up to its parent, so the count shows that the field
    // let the key pass. The base class is not called, and the key ends here.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) ++escapesReachingWindow;
    }
};

// Each case sends one Escape to a fresh window. An empty optional stands for a field whose owner
// binds no presentation; false stands for one that is bound but closed. Only a field with neither
// text to clear nor a presentation to close lets the key through.
TEST(WorkspaceSearchField, EscapeClearsThenClosesThenPassesOn) {
    const struct {
        const char* name;
        std::optional<bool> presentation;
        const char* text;
        const char* textAfter;
        std::optional<bool> presentationAfter;
        int textSignals;
        int presentationSignals;
        int escapesReachingWindow;
    } cases[] = {
        {"presented with text: clears, stays", true, "abc", "", true, 1, 0, 0},
        {"presented and empty: closes", true, "", "", false, 0, 1, 0},
        {"unbound with text: clears", std::nullopt, "abc", "", std::nullopt, 1, 0, 0},
        {"unbound and empty: passes on", std::nullopt, "", "", std::nullopt, 0, 0, 1},
        {"dismissed and empty: passes on", false, "", "", false, 0, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SearchWindow w;
        ASSERT_TRUE(w.showActive());
        // State and focus are set before the spies are attached, so the counts hold only what the
        // key press causes. The explicit setFocus() serves the cases that are not presented, where
        // nothing else would move the focus to the field.
        w.search->setPresentation(c.presentation);
        w.search->setSearchText(QString::fromUtf8(c.text));
        w.search->setFocus();
        QSignalSpy texts(w.search, &WorkspaceSearchField::searchTextChanged);
        QSignalSpy presentations(w.search, &WorkspaceSearchField::presentationChanged);
        QTest::keyClick(w.search, Qt::Key_Escape);
        EXPECT_EQ(w.search->text(), QString::fromUtf8(c.textAfter));
        EXPECT_EQ(w.search->presentation(), c.presentationAfter);
        EXPECT_EQ(texts.count(), c.textSignals);
        EXPECT_EQ(presentations.count(), c.presentationSignals);
        EXPECT_EQ(w.escapesReachingWindow, c.escapesReachingWindow);
    }
}

TEST(WorkspaceSearchField, TwoEscapesReturnTheFocusToWhereItWas) {
    SearchWindow w;
    ASSERT_TRUE(w.showActive());
    // The other field must hold the focus before the search is presented, because that is the
    // moment the search records where to return it.
    w.before->setFocus();
    w.search->setPresentation(true);
    EXPECT_TRUE(w.search->hasFocus());
    EXPECT_EQ(w.search->previousFocus(), w.before);
    QTest::keyClicks(w.search, QStringLiteral("abc"));
    // The first Escape only empties the text: the field stays presented and keeps the focus. The
    // second one finds it empty and closes it.
    QTest::keyClick(w.search, Qt::Key_Escape);
    EXPECT_TRUE(w.search->text().isEmpty());
    EXPECT_TRUE(w.search->hasFocus());
    QTest::keyClick(w.search, Qt::Key_Escape);
    // This holds only for an optional that is set and false; an unset one would not compare equal.
    EXPECT_EQ(w.search->presentation(), false);
    EXPECT_FALSE(w.search->wasPresented());
    EXPECT_TRUE(w.before->hasFocus());
    // The recorded widget is dropped once it has been used, so a later dismissal cannot send the
    // focus back to an old place.
    EXPECT_EQ(w.search->previousFocus(), nullptr);
}

TEST(WorkspaceSearchField, PresentationRules) {
    {
        SCOPED_TRACE("turned on while hidden: acted on once shown");
        SearchWindow w;
        // The window is not shown yet, so the field cannot take the focus. The request is kept,
        // and wasPresented() turns true only when it is carried out.
        w.search->setPresentation(true);
        EXPECT_FALSE(w.search->wasPresented());
        ASSERT_TRUE(w.showActive());
        EXPECT_TRUE(w.search->wasPresented());
        EXPECT_TRUE(w.search->hasFocus());
    }
    {
        SCOPED_TRACE("without focusOnOpen the flag is recorded, the focus stays");
        SearchWindow w;
        ASSERT_TRUE(w.showActive());
        w.before->setFocus();
        // Must come before setPresentation(), which decides about the focus when it is called.
        w.search->setFocusOnOpen(false);
        w.search->setPresentation(true);
        EXPECT_TRUE(w.search->wasPresented());
        EXPECT_TRUE(w.before->hasFocus());
    }
    {
        SCOPED_TRACE("dismissed while the focus is elsewhere: nothing moves, the view is forgotten");
        SearchWindow w;
        ASSERT_TRUE(w.showActive());
        w.before->setFocus();
        w.search->setPresentation(true);
        // Made after the search was presented, so the recorded widget is still `before`. Returning
        // the focus there would take it away from a button the user has since moved to.
        auto* other = new QPushButton(QStringLiteral("Other"), &w);
        other->show();
        other->setFocus();
        w.search->setPresentation(false);
        EXPECT_TRUE(other->hasFocus());
        EXPECT_EQ(w.search->previousFocus(), nullptr);
    }
    {
        SCOPED_TRACE("the view that had the focus is gone: the window keeps no focus");
        SearchWindow w;
        ASSERT_TRUE(w.showActive());
        w.before->setFocus();
        w.search->setPresentation(true);
        // Leaves the field with a recorded widget that no longer exists. Dismissal must not use
        // it, and must still give up the field's own focus instead of keeping it for want of a
        // target.
        delete w.before;
        w.search->setPresentation(false);
        EXPECT_FALSE(w.search->hasFocus());
        EXPECT_EQ(QApplication::focusWidget(), nullptr);
    }
}

TEST(WorkspaceSearchField, OwnerTextIsWrittenOnlyWhenItDiffers) {
    WorkspaceSearchField field(QStringLiteral("Search"));
    EXPECT_EQ(field.accessibleName(), QStringLiteral("Search"));
    EXPECT_EQ(field.sizeHint().height(), 32);
    QSignalSpy texts(&field, &WorkspaceSearchField::searchTextChanged);
    // One composed character here, and a letter with a combining accent below: 4 and 5 code units
    // for equal text. Writing to a line edit moves its cursor to the end, so a cursor still at 1
    // proves that the second write was skipped.
    field.setSearchText(QStringLiteral("caf\u00E9"));
    field.setCursorPosition(1);
    field.setSearchText(QStringLiteral("cafe\u0301"));  // the same text, decomposed
    EXPECT_EQ(field.cursorPosition(), 1);
    field.setSearchText(QStringLiteral("x"));
    EXPECT_EQ(field.text(), QStringLiteral("x"));
    EXPECT_EQ(texts.count(), 0);  // the owner's writes are not the user's
}

// The short text is what the field shows; the longer one is what assistive technology reads.
TEST(WorkspaceSearchControl, BoardSearchLabels) {
    WorkspaceSearchControl board(QStringLiteral("Search"), QStringLiteral("Search Board records"));
    EXPECT_EQ(board.placeholderText(), QStringLiteral("Search"));
    EXPECT_EQ(board.accessibleName(), QStringLiteral("Search Board records"));
}

// A shown background adds 0.08 to the opacity of the state: hovered goes from 0.07 to 0.15,
// focused from 0.11 to 0.19, pressed from 0.14 to 0.22. States do not add up among themselves:
// pressed and hovered together stay at 0.14, not 0.21.
TEST(WorkspaceToolButton, FillOpacityByState) {
    const struct {
        bool background, pressed, focused, hovered;
        float opacity;
    } cases[] = {
        {false, false, false, false, 0.0f}, {false, false, false, true, 0.07f},
        {false, false, true, false, 0.11f}, {false, true, false, false, 0.14f},
        {true, false, false, false, 0.08f}, {true, false, false, true, 0.15f},
        {true, false, true, false, 0.19f},  {true, true, false, false, 0.22f},
        // The strongest state counts alone.
        {false, true, false, true, 0.14f},  {false, false, true, true, 0.11f},
    };
    // Compared with float tolerance, because a sum such as 0.08f + 0.07f need not equal 0.15f bit
    // for bit.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(WorkspaceToolButton::fillOpacity(c.background, c.pressed, c.focused, c.hovered),
                        c.opacity);

    test::AppearanceScope scope(true);
    WorkspaceToolButton button(QStringLiteral("plus"));
    button.setShowsBackground(true);
    EXPECT_EQ(button.sizeHint(), QSize(28, 28));
    const QImage image = test::render(button);
    const QColor primary = systemColor(SystemColor::primary, scope.appearance());
    // The point is near the left edge at mid-height, on the fill and clear of the symbol and the
    // corners. The button is at rest, so only the 0.08 background lies over the window colour.
    EXPECT_TRUE(test::near(image.pixelColor(3, 14), test::over(withOpacity(primary, 0.08), scope.window())));
}

TEST(WorkspaceFirstStep, ActionsStackWhenTooNarrowAndDetailWraps) {
    WorkspaceFirstStep card(QStringLiteral("terminal"), QStringLiteral("No sessions yet"),
                            QStringLiteral("Start an agent in one of your projects, or connect to a machine "
                                           "that already runs some."));
    auto* first = new QPushButton(QStringLiteral("New session"));
    auto* second = new QPushButton(QStringLiteral("Connect to a machine"));
    card.addAction(first);
    card.addAction(second);

    // The height depends on the width because the detail text wraps, so both are set together. The
    // layout places the buttons once the events are processed.
    card.resize(700, card.heightForWidth(700));
    card.show();
    QApplication::processEvents();
    EXPECT_EQ(first->y(), second->y());
    EXPECT_EQ(second->x() - (first->x() + first->width()), 10);

    // The 36 left beside the two buttons is too little for the 10 gap and the card's own insets,
    // so the row no longer fits. Taking it from the size hints keeps this true for any font.
    const int narrow = first->sizeHint().width() + second->sizeHint().width() + 36;
    card.resize(narrow, card.heightForWidth(narrow));
    QApplication::processEvents();
    EXPECT_EQ(first->x(), second->x());
    EXPECT_EQ(second->y() - (first->y() + first->height()), 8);
    EXPECT_GT(card.heightForWidth(narrow), card.heightForWidth(700));

    // Widening again must bring back the row: the choice follows the current width and is not kept
    // from the narrow pass.
    card.resize(700, card.heightForWidth(700));
    QApplication::processEvents();
    EXPECT_EQ(first->y(), second->y());
}

// The list gets its preferred width within 226 to 360, and less if the content would drop below
// 500. At 800 with 400 preferred, 800 - 1 - 500 leaves 299. Below 727 there is no room for both,
// and list and content each take the full width from 0.
TEST(WorkspaceWindowLayout, PaneGeometryByWidth) {
    const struct {
        double width, preferred;
        double list, contentX, contentWidth;
    } cases[] = {
        {1000, 300, 300, 301, 699}, {1000, 100, 226, 227, 773}, {900, 500, 360, 361, 539},
        {800, 400, 299, 300, 500},  {727, 250, 226, 227, 500},  {726, 250, 726, 0, 726},
        {400, 300, 400, 0, 400},
    };
    for (const auto& c : cases) {
        const PaneGeometry g = paneGeometry(QRectF(0, 0, c.width, 600), c.preferred);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(g.list.width(), c.list);
        EXPECT_EQ(g.content.left(), c.contentX);
        EXPECT_EQ(g.content.width(), c.contentWidth);
        // The handle is wider than the seam so that it can be grabbed: for a list of 300 it runs
        // from 297 to 304, covering 3 of the list, the seam of 1 and 3 of the content.
        EXPECT_EQ(g.handle.left(), c.list - 3);
        EXPECT_EQ(g.handle.width(), 7);
        EXPECT_EQ(g.list.height(), 600);
    }
    EXPECT_TRUE(WorkspaceWindowLayout::isCompact(726));
    EXPECT_FALSE(WorkspaceWindowLayout::isCompact(727));
    // Ties the threshold to its parts: 226 + 1 + 500 = 727. Changing one width without the others
    // would let a pane fall below its minimum before the compact layout starts.
    EXPECT_EQ(WorkspaceWindowLayout::sidebarMinimumWidth + WorkspaceWindowLayout::seamWidth +
                  WorkspaceWindowLayout::contentMinimumWidth,
              WorkspaceWindowLayout::compactWidth);
}

TEST(WorkspaceWindowLayout, PaneLayoutPlacesItsThreeChildren) {
    QWidget host;
    auto* layout = new AgentWorkspacePaneLayout(&host);
    // Declared after the host, so they are destroyed before it. The layout makes them its
    // children, and a host destroyed first would delete objects that live on the stack.
    QWidget content, list, handle;
    // The order of adding gives the roles: content first, then list, then handle.
    layout->addWidget(&content);
    layout->addWidget(&list);
    layout->addWidget(&handle);
    layout->setPreferredWidth(300);
    EXPECT_EQ(layout->sizeHint(), QSize(10, 10));
    // Called directly, since the host is never shown and no event would run the layout.
    layout->setGeometry(QRect(0, 0, 1000, 500));
    EXPECT_EQ(content.geometry(), QRect(301, 0, 699, 500));
    EXPECT_EQ(list.geometry(), QRect(0, 0, 300, 500));
    EXPECT_EQ(handle.geometry(), QRect(297, 0, 7, 500));
}

TEST(CompactSessionListButton, TogglesAndItsTextsFollow) {
    CompactSessionListButton button;
    EXPECT_EQ(button.objectName(), QStringLiteral("compact-sessions"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Sessions"));
    EXPECT_EQ(button.sizeHint(), QSize(30, 30));
    QSignalSpy changes(&button, &CompactSessionListButton::presentedChanged);
    const struct {
        bool presented;
        const char* value;
        const char* hint;
    } states[] = {{false, "Hidden", "Show sessions (Ctrl+1)"}, {true, "Shown", "Return to session"},
                  {false, "Hidden", "Show sessions (Ctrl+1)"}};
    // The first round checks the initial state without a click. The two clicks that follow show
    // and hide the list again, which gives the two signals counted at the end.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(button.isPresented(), states[i].presented);
        EXPECT_EQ(button.showsBackground(), states[i].presented);
        EXPECT_EQ(button.accessibilityValue(), QString::fromUtf8(states[i].value));
        EXPECT_EQ(button.toolTip(), QString::fromUtf8(states[i].hint));
        EXPECT_EQ(button.accessibleDescription(), QString::fromUtf8(states[i].hint));
    }
    EXPECT_EQ(changes.count(), 2);
}

// The lookup starts from a widget two levels below the root and must still find the environment,
// which is a child of the root. A widget in another window gets null, not the environment of an
// unrelated one.
TEST(WorkspaceEnvironment, FoundInsideTheRootWindowOnly) {
    QWidget root, outside;
    auto* env = new WorkspaceEnvironment(&root);
    auto* inner = new QWidget(new QWidget(&root));
    EXPECT_EQ(WorkspaceEnvironment::of(inner), env);
    EXPECT_EQ(WorkspaceEnvironment::of(&outside), nullptr);
    EXPECT_FALSE(env->contentWidth().has_value());
    QSignalSpy widths(env, &WorkspaceEnvironment::contentWidthChanged);
    env->setContentWidth(800);
    // Setting the same width again must emit nothing, so listeners do no work for a resize that
    // changes nothing.
    env->setContentWidth(800);
    EXPECT_EQ(widths.count(), 1);
}

}  // namespace
}  // namespace quorlex::ui
