// The sidebar widget offscreen on a demo workspace: the sample sessions listed, keys that
// browse, open, rename and move, the search and status filters, a pointer drag reaching its
// drop, rename commit and cancel, and the layout read back by a second sidebar.
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "AgentsTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/SidebarNameField.hpp"
#include "demo/DemoFixtures.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "sys/tests/test_paths.hpp"
#include "store/SessionArchive.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Seconds since the epoch, the unit makeInitialSnapshot takes. A fixed value gives the
// queued-prompt test the same demo snapshot on each run.
constexpr std::int64_t demoNow = 1'700'000'000;

// The device label gives the search test a word, "desk", that stands in none of the titles or
// projects.
SessionSnapshot sample(std::string id, std::string project, std::string title) {
    auto s = session(std::move(id), std::move(project), std::move(title));
    s.deviceLabel = "Desk";
    return s;
}

// Three sessions in one folder and two alone in theirs, on a preview store.
class SidebarWidget : public ::testing::Test {
  protected:
    // The store must exist before the sidebar, which takes a reference to it. b1 is the one
    // thinking session, so the "Working" filter can single it out, and c1's excerpt holds the
    // accented text for the search cases. Clearing the selection makes the first browse key start
    // from nothing.
    void SetUp() override {
        StateSnapshot snapshot = store::emptyWorkspaceState();
        snapshot.sessions = {sample("a1", "alpha", "alpha \u00b7 first"),
                             sample("a2", "alpha", "alpha \u00b7 second"),
                             sample("a3", "alpha", "alpha \u00b7 third"),
                             sample("b1", "beta", "beta \u00b7 lone"),
                             sample("c1", "gamma", "gamma \u00b7 other")};
        snapshot.sessions[3].state = AgentState::thinking;
        snapshot.sessions[4].providerExcerpt = "\u00c9cran pr\u00eat, Stra\u00dfe 5";
        store = previewStore(std::move(snapshot));
        store->setSelectedSessionId(std::nullopt);
        sidebar = std::make_unique<AgentSidebar>(*store, nullptr);
        sidebar->resize(320, 700);
        sidebar->show();
        sidebar->activateWindow();
        // Key focus needs an active window, so the wait comes before setFocus. If the window does
        // not become active, the assertion fails here and the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sidebar.get()));
        sidebar->list().setFocus();
    }
    // The sidebar refers to the store, so it has to go first.
    void TearDown() override {
        sidebar.reset();
        store.reset();
    }

    // "alpha: first second third | lone | other": headers with their sessions, rows alone.
    std::string rows() const {
        // An item without a session is a folder header and opens a new part ending in a colon. A
        // session inside a folder is joined by a space, a lone one by " | ". The titles are those
        // the model shows: "alpha · first" appears as "first" and "beta · lone" as "lone".
        std::string out;
        auto& m = sidebar->model();
        for (int r = 0; r < m.size(); ++r) {
            const auto& item = m.item(r);
            if (!item.session) {
                out += (out.empty() ? "" : " | ") + item.title.toStdString() + ":";
            } else {
                const bool alone = !item.row.geometry.folder;
                out += (alone ? (out.empty() ? "" : " | ") : " ") + item.title.toStdString();
            }
        }
        return out;
    }
    // Points are in viewport coordinates and follow the current scroll position, so they have to
    // be computed again after rows move or the list scrolls.
    QPoint rowCentre(int row) const {
        return sidebar->list().visualRect(sidebar->model().index(row)).center();
    }
    // The offset counts from the row's top and picks the part of the row that is hit: in a session
    // row 78 high, 60 lies in the lower half, and in a header 42 high, 21 is the middle.
    QPoint rowPoint(int row, int dy) const {
        const QRect r = sidebar->list().visualRect(sidebar->model().index(row));
        return {r.center().x(), r.top() + dy};
    }
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(&sidebar->list(), static_cast<Qt::Key>(k), mods);
    }
    // "-" stands for no selection, so one string comparison covers both states.
    std::string selected() const { return store->selectedSessionId().value_or("-"); }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = {}) {
        QWidget* vp = sidebar->list().viewport();
        QTest::mousePress(vp, Qt::LeftButton, mods, from);
        // Small steps, as a hand moves: the first ones stay under the drag threshold.
        const QPoint step = (to - from) / 8;
        QPoint at = from;
        for (int i = 0; i < 8; ++i) {
            at += step;
            // A move event has no button of its own; the held left button is passed as the state,
            // which is what marks the move as part of a drag. sendEvent delivers at once, so each
            // step has been handled before the next.
            QMouseEvent move(QEvent::MouseMove, at, vp->mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, mods);
            QApplication::sendEvent(vp, &move);
        }
        QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                         mods);
        QApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, mods, to);
    }

    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<AgentSidebar> sidebar;
};

TEST_F(SidebarWidget, ListsFoldersAndLoneSessions) {
    EXPECT_EQ(rows(), "alpha: first second third | lone | other");
    EXPECT_FALSE(sidebar->emptyMessage().isVisible());
    // A folder header is 42 high, a session row 78.
    EXPECT_EQ(sidebar->list().visualRect(sidebar->model().index(0)).height(), 42);
    EXPECT_EQ(sidebar->list().visualRect(sidebar->model().index(1)).height(), 78);
}

TEST_F(SidebarWidget, KeysBrowseOpenAndMove) {
    // The spy is attached before any key is pressed. The count of exactly one after Return then
    // also proves that none of the browsing steps opened a session.
    QSignalSpy opened(sidebar.get(), &AgentSidebar::sessionOpened);
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        std::string selected;
    } steps[] = {
        {Qt::Key_J, {}, "a1"},           {Qt::Key_Down, {}, "a2"},
        {Qt::Key_J, {}, "a3"},           {Qt::Key_J, {}, "b1"},
        {Qt::Key_J, {}, "c1"},           {Qt::Key_J, {}, "c1"},
        {Qt::Key_K, {}, "b1"},           {Qt::Key_Up, {}, "a3"},
        {Qt::Key_J, Qt::ShiftModifier, "a3"},  // modified letters are not the list's
    };
    // The steps build on each other. The first J with nothing selected lands on a1 and passes over
    // the header, the second J on c1 stays there because it is the last row, and going up from b1
    // enters the folder at its last session, a3.
    for (const auto& s : steps) {
        key(s.key, s.mods);
        EXPECT_EQ(selected(), s.selected) << QTest::toString(QKeySequence(s.key).toString());
    }
    key(Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toString(), "a3");

    // Alt+Up moves the session up inside its folder; Alt+Down on a lone row moves the entry.
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(rows(), "alpha: first third second | lone | other");
    // The folder now reads a1, a3, a2 and a3 is still selected, so it takes two steps to reach b1:
    // first a2, then out of the folder.
    key(Qt::Key_J);
    key(Qt::Key_J);
    EXPECT_EQ(selected(), "b1");
    key(Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(rows(), "alpha: first third second | other | lone");
    // The first Alt+Up takes b1 back above "other". The second jumps over the whole alpha folder,
    // because an entry at the top level moves past a folder and not into it.
    key(Qt::Key_Up, Qt::AltModifier);
    key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(rows(), "lone | alpha: first third second | other");
}

TEST_F(SidebarWidget, SearchAndStatusFilter) {
    struct Case {
        const char* query;
        std::string status;
        AgentUpdateWindow window;
        std::string rows;
        const char* empty;
    };
    // A query of spaces counts as text and matches nothing here, unlike an empty one. "desk"
    // matches all five sessions by device, and the status leaves the lone one. Letter case is
    // ignored, a decomposed É equals the composed one, and "STRASSE" finds "Straße", but a plain
    // "e" does not match "é". The unknown update window lets all the samples through, while the
    // hour window lets none through.
    const Case cases[] = {
        {"second", "", AgentUpdateWindow::any, "alpha: second", nullptr},
        {"ALPHA", "", AgentUpdateWindow::any, "alpha: first second third", nullptr},
        {"desk", "Working", AgentUpdateWindow::any, "lone", nullptr},
        {"", "Ready", AgentUpdateWindow::any, "alpha: first second third | other", nullptr},
        {"   ", "", AgentUpdateWindow::any, "", "No matching sessions"},
        {"", "", AgentUpdateWindow::unknown, "alpha: first second third | lone | other", nullptr},
        {"", "", AgentUpdateWindow::hour, "", "No matching sessions"},
        {"\u00e9cran", "", AgentUpdateWindow::any, "other", nullptr},
        {"E\u0301CRAN PR", "", AgentUpdateWindow::any, "other", nullptr},
        {"ecran", "", AgentUpdateWindow::any, "", "No matching sessions"},
        {"STRASSE 5", "", AgentUpdateWindow::any, "other", nullptr},
    };
    for (const auto& c : cases) {
        // Clearing the filters also empties the search field, so the text typed for one case does
        // not run on into the next.
        sidebar->setFilters({});
        const QString query = QString::fromUtf8(c.query);
        // The cast matters where char is signed: the bytes of an accented letter would be negative
        // there and would pass as below 0x80.
        const bool ascii = std::ranges::all_of(std::string_view(c.query), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x80;
        });
        if (ascii) {
            QTest::keyClicks(&sidebar->searchField(), query);
        } else {
            // Accented letters arrive from the input method.
            sidebar->searchField().setFocus();
            QInputMethodEvent typed;
            typed.setCommitString(query);
            QApplication::sendEvent(&sidebar->searchField(), &typed);
        }
        // The filters are read back after typing, so they already contain the query. Setting
        // status and window on that copy keeps the query; starting from empty filters would erase
        // it.
        auto filters = sidebar->filters();
        filters.status = c.status;
        filters.updateWindow = c.window;
        sidebar->setFilters(filters);
        EXPECT_EQ(rows(), c.rows) << c.query << "/" << c.status;
        // isVisibleTo asks whether the label would show if the sidebar did, so the check does not
        // depend on the window itself being on screen.
        EXPECT_EQ(sidebar->emptyMessage().isVisibleTo(sidebar.get()), c.empty != nullptr);
        if (c.empty) {
            EXPECT_EQ(sidebar->emptyMessage().text().toStdString(), c.empty);
        }
    }
    sidebar->setFilters({});
    EXPECT_TRUE(sidebar->searchField().text().isEmpty());
    EXPECT_EQ(rows(), "alpha: first second third | lone | other");
}

TEST_F(SidebarWidget, PointerDragsReachTheirDrop) {
    // rows: 0 alpha header, 1 first, 2 second, 3 third, 4 lone, 5 other.
    // A session into the lower half of another: after it.
    drag(rowCentre(1), rowPoint(3, 60));
    // Each drag starts from the order the one before left, so the row numbers below refer to the
    // list as it stands by then. Row 3 is now "first" and row 4 is still the lone session.
    EXPECT_EQ(rows(), "alpha: second third first | lone | other");
    // A lone session onto the folder's header: into the folder, at its end.
    drag(rowCentre(4), rowPoint(0, 21));
    EXPECT_EQ(rows(), "alpha: second third first lone | other");
    // Into the left gutter beside a folder row: out to the top level, beside the folder.
    drag(rowCentre(2), QPoint(8, rowPoint(4, 70).y()));
    // Row 2 was "third" and row 4 the folder's last session. The height of 70 picks the place
    // after that row, while x = 8 lies in the gutter and makes the drop leave the folder, so
    // "third" lands directly below it.
    EXPECT_EQ(rows(), "alpha: second first lone | third | other");
    // Shift drags the whole folder below the last entry.
    drag(rowCentre(1), rowPoint(sidebar->model().size() - 1, 70), Qt::ShiftModifier);
    // The press was on "second", a session inside the folder; with Shift held, its whole folder
    // moved and kept its inner order.
    EXPECT_EQ(rows(), "third | other | alpha: second first lone");
    // A press and release without moving is a click: it opens the session.
    QSignalSpy opened(sidebar.get(), &AgentSidebar::sessionOpened);
    // Row 0 is now "third", so the click has to select a3.
    QTest::mouseClick(sidebar->list().viewport(), Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(selected(), "a3");
    // A click on a folder header collapses it.
    QTest::mouseClick(sidebar->list().viewport(), Qt::LeftButton, {}, rowCentre(2));
    // The header stays listed after the collapse and its three sessions lose their rows.
    EXPECT_EQ(rows(), "third | other | alpha:");
}

TEST_F(SidebarWidget, DragAutoscrollsNearTheEdge) {
    // One header of 42 and five sessions of 78 need 432 points, so a height of 200 forces
    // scrolling. The scroll range is updated some time after the resize, hence the wait for a
    // maximum above 0.
    sidebar->resize(320, 200);
    QScrollBar* bar = sidebar->list().verticalScrollBar();
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 0; }, std::chrono::seconds(3)));
    QWidget* vp = sidebar->list().viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(1));
    // Four points above the lower edge is inside the autoscroll zone. A single move is sent and
    // the pointer then rests, so the scrolling that follows has to continue without further mouse
    // events.
    const QPoint bottom(100, vp->height() - 4);
    QMouseEvent move(QEvent::MouseMove, bottom, vp->mapToGlobal(bottom), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    EXPECT_TRUE(spinUntil([&] { return bar->value() > 0; }, std::chrono::seconds(3)));
    EXPECT_TRUE(sidebar->list().dropMarker());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, bottom);
    EXPECT_FALSE(sidebar->list().dropMarker());

    // Hiding the list ends a drag: no marker, no more scrolling, and a later release drops
    // nothing.
    const std::string before = rows();
    // The order is taken after the first drop, which may have moved a session. Scrolling back to
    // the top brings row 1 into view again, so the second press starts from a visible row.
    bar->setValue(0);
    QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(1));
    QApplication::sendEvent(vp, &move);
    ASSERT_TRUE(sidebar->list().dropMarker());
    sidebar->hide();
    EXPECT_FALSE(sidebar->list().dropMarker());
    // The position is read after hiding and compared again after 100 ms, time enough for a scroll
    // timer still running to show itself. The list is shown again before the release so that the
    // release reaches it.
    const int stopped = bar->value();
    QTest::qWait(100);
    EXPECT_EQ(bar->value(), stopped);
    sidebar->show();
    QTest::mouseRelease(vp, Qt::LeftButton, {}, bottom);
    EXPECT_EQ(rows(), before);
}

TEST_F(SidebarWidget, RenameCommitAndCancel) {
    // The field must open with the title the row shows. An ASSERT inside the lambda returns from
    // the lambda alone, which is why it returns void; the test itself carries on after such a
    // failure.
    auto startRename = [&](const std::string& id) {
        const auto row = sidebar->model().rowOfSession(id);
        ASSERT_TRUE(row);
        store->setSelectedSessionId(id);
        key(Qt::Key_F2);
        ASSERT_TRUE(sidebar->nameField());
        EXPECT_EQ(sidebar->nameField()->text().toStdString(), sidebar->model().item(*row).title.toStdString());
    };
    // Selecting everything first makes the typed text replace the old name instead of adding to
    // it.
    auto type = [&](const QString& text) {
        sidebar->nameField()->selectAll();
        QTest::keyClicks(sidebar->nameField(), text);
    };

    startRename("a1");
    type("Build bot");
    QTest::keyClick(sidebar->nameField(), Qt::Key_Return);
    EXPECT_FALSE(sidebar->naming());
    EXPECT_EQ(rows(), "alpha: Build bot second third | lone | other");

    // White space only: refused, the field stays open; Escape then leaves the name.
    startRename("a2");
    type("   ");
    QTest::keyClick(sidebar->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sidebar->naming());
    QTest::keyClick(sidebar->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(sidebar->naming());
    EXPECT_EQ(rows(), "alpha: Build bot second third | lone | other");

    // Return while an input method composes belongs to the composition.
    startRename("a2");
    type("Na");
    // "Na" is already in the field and "me" is still being composed. Return must not finish the
    // rename at this point, or the session would be named "Na". The commit event then ends the
    // composition with "me", and the next Return stores "Name".
    QInputMethodEvent preedit(QStringLiteral("me"), {});
    QApplication::sendEvent(sidebar->nameField(), &preedit);
    QTest::keyClick(sidebar->nameField(), Qt::Key_Return);
    EXPECT_TRUE(sidebar->naming());
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("me"));
    QApplication::sendEvent(sidebar->nameField(), &commit);
    QTest::keyClick(sidebar->nameField(), Qt::Key_Return);
    EXPECT_EQ(rows(), "alpha: Build bot Name third | lone | other");

    // Focus leaving the field cancels.
    startRename("a3");
    type("Never");
    // The focus change closes the field within the call, so naming() can be checked on the next
    // line without waiting.
    sidebar->searchField().setFocus();
    EXPECT_FALSE(sidebar->naming());
    EXPECT_EQ(rows(), "alpha: Build bot Name third | lone | other");

    // Keys are not the list's while a rename runs.
    startRename("a3");
    const auto before = selected();
    // The event is sent straight to the list, past the keyboard focus that the name field holds.
    // The selection must stay because the list itself ignores browse keys while a rename runs.
    QKeyEvent j(QEvent::KeyPress, Qt::Key_J, {}, QStringLiteral("j"));
    QApplication::sendEvent(&sidebar->list(), &j);
    EXPECT_EQ(selected(), before);
    QTest::keyClick(sidebar->nameField(), Qt::Key_Escape);

    // A new folder, named from the header's add button.
    sidebar->beginNaming({SidebarNameTarget::Kind::newGroup, {}}, {});
    type("Reviews");
    QTest::keyClick(sidebar->nameField(), Qt::Key_Return);
    // The new folder is listed at the end although it holds no session. Row focus moves to it, and
    // its id starts with "group/", unlike folders that come from a project, which use "project/".
    EXPECT_EQ(rows(), "alpha: Build bot Name third | lone | other | Reviews:");
    ASSERT_TRUE(sidebar->rowFocus());
    EXPECT_TRUE(sidebar->rowFocus()->id.starts_with("group/"));
}

TEST_F(SidebarWidget, ContextMenusActOnTheRow) {
    // The menu is built for the row as it stands and its action is triggered directly, without
    // opening a popup. The loop returns after the first match; reaching the end means the title
    // was not there, which is reported as a failure.
    auto choose = [&](int row, const QString& title) {
        auto menu = sidebar->makeMenu(row);
        for (QAction* a : menu->actions()) {
            if (a->text() == title) {
                EXPECT_TRUE(a->isEnabled()) << title.toStdString();
                a->trigger();
                return;
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
    };
    // Row 2 is "second"; taken out, it stands directly below its former folder.
    choose(2, "Move out of folder");
    EXPECT_EQ(rows(), "alpha: first third | second | lone | other");
    choose(0, QStringLiteral("Move group down   Alt+\u2193"));
    EXPECT_EQ(rows(), "second | alpha: first third | lone | other");
    // The rows have shifted by now, so b1 is found by its id. The submenu is checked before it is
    // used, since the calls after it would dereference a null pointer.
    auto menu = sidebar->makeMenu(*sidebar->model().rowOfSession("b1"));
    QMenu* groups = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == "Move to group") groups = a->menu();
    ASSERT_TRUE(groups);
    ASSERT_FALSE(groups->actions().isEmpty());
    EXPECT_EQ(groups->actions().front()->text(), "alpha");
    // The session joins alpha at the end, after "third", as it does when dropped on the header.
    groups->actions().front()->trigger();
    EXPECT_EQ(rows(), "second | alpha: first third lone | other");
}

// A menu as text: items by title ("!" before a disabled one), "-" for a separator, a submenu
// with its items in brackets.
std::string describeMenu(const QMenu& menu) {
    // A separator has no title, so it is written and skipped before the other checks. Submenus are
    // described by the same function, so an item A, a separator and a disabled B holding C read "A
    // | - | !B [C]".
    std::string out;
    for (const QAction* a : menu.actions()) {
        if (!out.empty()) out += " | ";
        if (a->isSeparator()) {
            out += "-";
            continue;
        }
        if (!a->isEnabled()) out += "!";
        out += a->text().toStdString();
        if (a->menu()) out += " [" + describeMenu(*a->menu()) + "]";
    }
    return out;
}

TEST_F(SidebarWidget, MenusOfferWhatTheRowCanDoWhereItStands) {
    // rows: 0 alpha header, 1 first, 2 second, 3 third, 4 lone, 5 other.
    const auto menuOf = [&](int row) { return describeMenu(*sidebar->makeMenu(row)); };
    const std::string up = "Move up   Alt+\u2191", down = "Move down   Alt+\u2193";
    // The alpha folder is the top entry, so moving it up is listed but disabled. Keeping such
    // items in place means the menu has the same layout wherever the row stands.
    EXPECT_EQ(menuOf(0), "Add agent\u2026 | Archive group | Rename group\u2026   F2 | - | "
                         "!Move group up   Alt+\u2191 | Move group down   Alt+\u2193");
    // The first of a folder: moves within it, the folder itself listed but not offered.
    EXPECT_EQ(menuOf(1), "Rename session\u2026   F2 | Move to group [!alpha | beta | gamma] | "
                         "Move out of folder | !" + up + " | " + down +
                             " | - | Archive session | Close session\u2026");
    // "third" is the last in its folder: it can go up, and down is disabled even though more
    // entries follow outside the folder.
    EXPECT_NE(menuOf(3).find(up + " | !" + down), std::string::npos) << menuOf(3);
    // A session alone at the top level: no "Move out of folder", its moves move its entry, and
    // its group's own menu without key hints.
    EXPECT_EQ(menuOf(4), "Rename session\u2026   F2 | Move to group [alpha | !beta | gamma] | " + up + " | " +
                             down + " | Group \u00B7 beta [Add agent\u2026 | Archive group | Rename group\u2026 | - | "
                             "Move group up | Move group down] | - | Archive session | Close session\u2026");
    // "other" is the last entry at the top level, so its disabled "Move down" stands directly
    // before the group submenu.
    EXPECT_NE(menuOf(5).find("!" + down + " | Group"), std::string::npos) << menuOf(5);
    // "Use automatic name" only while the session has a name of its own.
    sidebar->preferences().edit([](auto& l) { l.renameSession("b1", "Mine"); });
    // After the edit, b1 has a name of its own and the item appears; the exact menu text checked
    // for row 4 above does not contain it. The row is looked up by id again because the edit may
    // refresh the list.
    EXPECT_NE(menuOf(*sidebar->model().rowOfSession("b1")).find("| Use automatic name |"), std::string::npos);
}

TEST_F(SidebarWidget, EscapeEndsADragAndAPressReleasedOffItsRowOpensNothing) {
    QWidget* vp = sidebar->list().viewport();
    QSignalSpy opened(sidebar.get(), &AgentSidebar::sessionOpened);
    const std::string before = rows();
    // Escape during a drag: no marker, no drop on release.
    QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(1));
    const QPoint over = rowPoint(3, 60);
    QMouseEvent move(QEvent::MouseMove, over, vp->mapToGlobal(over), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    // The marker proves that a drag is under way. Without this check, the later one for no marker
    // could pass although no drag had started.
    ASSERT_TRUE(sidebar->list().dropMarker());
    // Escape in another window is that window's: the dialog closes, the drag goes on.
    QDialog other;
    other.show();
    QSignalSpy rejected(&other, &QDialog::rejected);
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(sidebar->list().dropMarker());
    QTest::keyClick(&sidebar->list(), Qt::Key_Escape);
    EXPECT_FALSE(sidebar->list().dropMarker());
    // The release comes after Escape has ended the drag. It must count neither as a drop, so the
    // order stays, nor as a click, so nothing opens.
    QTest::mouseRelease(vp, Qt::LeftButton, {}, over);
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(opened.count(), 0);
    // Released three points on, in the next row: not a drag and not a click on the first.
    const QRect first = sidebar->list().visualRect(sidebar->model().index(1));
    // QRect::bottom() is the last line inside the row. The press at bottom - 1 is therefore on the
    // first session and the release at bottom + 2 is in the next row, a distance of three points.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(first.center().x(), first.bottom() - 1));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(first.center().x(), first.bottom() + 2));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_EQ(rows(), before);
    // Released where it was pressed, 3.9 points on: the click opens the row.
    QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(1));
    // The same three points, this time from the row's centre, stay inside the row, so distance
    // alone is not what refused the click before.
    QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre(1) + QPoint(0, 3));
    EXPECT_EQ(opened.count(), 1);
}

TEST(SidebarAutoscroll, RampsNearTheEdgesAndStopsBesideOrFarOutsideTheList) {
    const struct {
        int x, y, speed;
    } cases[] = {
        {100, 100, 0},   {100, 176, 0},  {100, 184, 8},  {100, 192, 16}, {100, 210, 16},
        {100, 220, 0},   {100, 24, 0},   {100, 16, -8},  {100, 0, -16},  {100, -19, -16},
        {100, -20, 0},   {-1, 210, 0},   {300, 210, 0},
    };
    // The list is 300 wide and 200 high. The values fit a zone of 24 points at each edge where the
    // speed grows by one per point up to 16: y = 184 is 8 past 176 and gives 8, y = 192 gives 16.
    // Outside the list the full speed holds for less than 20 points, so -19 scrolls and -20 does
    // not. At x = -1 or 300 the pointer is beside the list and the speed is 0.
    for (const auto& c : cases)
        EXPECT_EQ(autoscrollSpeed(c.x, c.y, 300, 200), c.speed) << c.x << "," << c.y;
}

TEST_F(SidebarWidget, ActionsButtonAndRightClickOpenTheRowMenu) {
    QWidget* vp = sidebar->list().viewport();
    const QRect row = sidebar->list().visualRect(sidebar->model().index(1));
    // Two ways to one menu: a left click near the row's right edge, 18 below its top, and a right
    // click in the middle.
    for (const auto& [button, at] : {std::pair{Qt::LeftButton, QPoint(row.right() - 10, row.top() + 18)},
                                     std::pair{Qt::RightButton, row.center()}}) {
        QTest::mouseClick(vp, button, {}, at);
        // The menu has to open without blocking: if the click waited for the menu to close, no
        // popup would be active here.
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("Rename session\u2026   F2"));
        // The popup is closed and pending events are handled before the next round, so that round
        // cannot find the old menu and pass by mistake.
        menu->close();
        QApplication::processEvents();
    }
    EXPECT_EQ(selected(), "-") << "opening the menu is not a click on the row";
}

TEST(SidebarPersistence, LayoutRoundTripsPerConnection) {
    // The folder is declared before the settings, so the settings are destroyed, and write what is
    // pending, while the folder still exists.
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    StateSnapshot snapshot = store::emptyWorkspaceState();
    snapshot.sessions = {sample("a1", "alpha", "one"), sample("a2", "alpha", "two")};

    // The preview keeps nothing; a keyed connection reads back what it stored.
    const std::string key = "AgentSidebar." + std::string(64, 'a');
    {
        // Without a key, the preferences live in memory alone. The check for no stored keys has to
        // come before the keyed object's edit, because both use the same settings.
        AgentSidebarPreferences preview(std::nullopt, &settings);
        preview.edit([](auto& l) { l.renameSession("a1", "Kept in memory"); });
        EXPECT_EQ(preview.layout().sessionNames.at("a1"), "Kept in memory");
        EXPECT_TRUE(settings.allKeys().isEmpty());

        AgentSidebarPreferences prefs(key, &settings);
        prefs.edit([](auto& l) {
            l.renameSession("a1", "Named");
            l.toggleCollapsed("project/alpha");
        });
    }
    {
        // A second object on the same key adds the ready clock. It must start from the stored
        // layout and write both back, or the name and the collapsed state checked further down
        // would be lost.
        AgentSidebarPreferences clock(key, &settings);
        const auto listed = pointers(snapshot.sessions);
        clock.reconcile(listed, 1000);
    }
    AgentSidebarPreferences reread(key, &settings);
    EXPECT_EQ(reread.readyClock().records.size(), 2u) << "the ready clock is stored beside the layout";
    EXPECT_EQ(reread.layout().sessionNames.at("a1"), "Named");
    EXPECT_TRUE(reread.layout().isCollapsed("project/alpha"));
    // A different key shares the settings file but finds nothing stored, so it opens with the
    // default layout.
    AgentSidebarPreferences other("AgentSidebar." + std::string(64, 'b'), &settings);
    EXPECT_EQ(other.layout(), AgentSidebarLayout{});

    // Unreadable data opens empty and is set aside, not lost, at the first write.
    settings.setValue(QString::fromStdString(key), QByteArray("{\"groupNames\": 7}"));
    // The text is valid JSON of the wrong shape: a number where the group names belong. Opening
    // must leave the stored bytes as they are; the edit is what copies them under the key with
    // ".Unreadable" added and puts a readable layout in their place.
    AgentSidebarPreferences garbled(key, &settings);
    EXPECT_EQ(garbled.layout(), AgentSidebarLayout{});
    EXPECT_EQ(settings.value(QString::fromStdString(key)).toByteArray(), "{\"groupNames\": 7}");
    garbled.edit([](auto& l) { l.renameSession("a2", "Fresh"); });
    EXPECT_EQ(settings.value(QString::fromStdString(key) + ".Unreadable").toByteArray(),
              "{\"groupNames\": 7}");
    EXPECT_TRUE(AgentSidebarLayout::fromJson(
        settings.value(QString::fromStdString(key)).toByteArray().toStdString()));
}

TEST(SidebarDemo, ListsTheSampleSessions) {
    // The demo's times are relative to the moment it is made; the readouts to the clock.
    const auto snapshot = demo::DemoFixtures::makeInitialSnapshot(QDateTime::currentSecsSinceEpoch());
    auto store = previewStore(snapshot);
    AgentSidebar sidebar(*store, nullptr);
    sidebar.resize(340, 900);
    sidebar.show();
    // The workspace lists this computer's sessions; the paired computers' come through the fleet.
    const auto listed = store->workspaceSessions();
    // With no sessions listed, the loops below would check nothing and still pass.
    ASSERT_FALSE(listed.empty());
    for (const auto& s : snapshot.sessions)
        if (std::none_of(listed.begin(), listed.end(), [&](const auto* l) { return l->id == s.id; })) {
            EXPECT_FALSE(sidebar.model().rowOfSession(s.id)) << s.id;
        }
    // A listed session may lack a row for one reason, that its group is collapsed. Where a row
    // exists, its title must equal the layout's display name, so a name given by the user would
    // count here too.
    for (const auto* listedSession : listed) {
        const auto& s = *listedSession;
        const auto row = sidebar.model().rowOfSession(s.id);
        const bool collapsed = sidebar.preferences().layout().isCollapsed(
            sidebar.preferences().layout().groupID(s));
        EXPECT_TRUE(row || collapsed) << s.id;
        if (row) {
            EXPECT_EQ(sidebar.model().item(*row).title.toStdString(),
                      sidebar.preferences().layout().displayName(s));
        }
    }
    const QString shots =
        QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    // Saving an image does not create missing folders, so the path is made first.
    QDir().mkpath(shots);
    EXPECT_TRUE(sidebar.grab().save(shots + "/sidebar-demo.png"));
}

}  // namespace
}  // namespace quorlex::agents

namespace quorlex::agents {
namespace {

// Matching by prefix suits titles whose end varies, such as "Queued prompts (3)" or "2. " followed
// by a preview. The first match wins, and nullptr means there is none, which the last check of the
// test below relies on.
QMenu* submenu(QMenu& menu, const QString& prefix) {
    for (QAction* a : menu.actions())
        if (a->menu() && a->text().startsWith(prefix)) return a->menu();
    return nullptr;
}

// Takes the whole title, so an item with a key hint needs the hint in the text as well; nullptr if
// none matches.
QAction* item(QMenu& menu, const QString& title) {
    for (QAction* a : menu.actions())
        if (a->text() == title) return a;
    return nullptr;
}

TEST(SidebarQueuedPrompts, PreviewAndActionsThroughTheStore) {
    // Runs of white space become one space and both ends are trimmed before the limit of 64
    // characters applies. So 64 letters followed by spaces get no ellipsis, 65 letters are cut to
    // 64 plus one, and 100,000 leading spaces do not use up the limit before "a b".
    const std::pair<std::string, QString> previews[] = {
        {"  fix\n\tthe   build ", "fix the build"},
        {std::string(64, 'x'), QString(64, u'x')},
        {std::string(65, 'x'), QString(64, u'x') + QStringLiteral("\u2026")},
        {std::string(64, 'x') + "  \n", QString(64, u'x')},
        {std::string(100'000, ' ') + "a\t\tb", QStringLiteral("a b")},
    };
    for (const auto& [text, preview] : previews) EXPECT_EQ(queuedPromptPreview(text), preview);

    auto store = previewStore(demo::DemoFixtures::makeInitialSnapshot(demoNow));
    AgentSidebar sidebar(*store, nullptr);
    const SessionSnapshot* queued = nullptr;
    // The loop has no break, so the last session with at least two prompts is used. Two are needed
    // for a move to change anything.
    for (const auto& s : store->snapshot().sessions)
        if (s.queuedPrompts.size() >= 2) queued = &s;
    ASSERT_TRUE(queued) << "the demo workspace holds a session with queued prompts";
    // The id and the prompts are copied because the store's snapshot can change with the actions
    // below. From here on the session is looked up by id, and queueOf returns a fresh copy each
    // time.
    const std::string id = queued->id;
    const auto before = queued->queuedPrompts;
    auto queueOf = [&] { return store->session(id)->queuedPrompts; };

    // A move chosen from a menu opened before the session or its group was archived sends
    // nothing.
    const auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& q : queueOf()) out.push_back(q.id);
        return out;
    };
    const auto order = ids();
    for (const bool group : {false, true}) {
        // The menu is built while the session is listed and its second prompt can move up.
        // Archiving then comes between opening the menu and triggering the action, so the action
        // must check the session's state when it runs.
        auto stale = sidebar.makeMenu(*sidebar.model().rowOfSession(id));
        QAction* up = item(*submenu(*submenu(*stale, QStringLiteral("Queued prompts (")), QStringLiteral("2. ")),
                           "Move up");
        ASSERT_TRUE(up && up->isEnabled());
        const std::string key = store->sessionGroupKey(*store->session(id));
        group ? store->archive().archiveGroup(key) : store->archive().archiveSession(id);
        up->trigger();
        // Queue changes arrive with a delay, as the waits further down show. Comparing at once
        // would pass even if the move had been sent, so the test waits 100 ms first.
        QTest::qWait(100);
        EXPECT_EQ(ids(), order) << (group ? "group" : "session");
        // Restoring is part of each round: the next round and the rest of the test need the
        // session's row. The sidebar's model follows the store later, hence the wait for the row
        // to return.
        group ? store->archive().restoreGroup(key) : store->archive().restoreSession(*store->session(id));
        ASSERT_TRUE(store->isSessionListed(*store->session(id)));
        ASSERT_TRUE(spinUntil([&] { return sidebar.model().rowOfSession(id).has_value(); }));
    }

    auto menu = sidebar.makeMenu(*sidebar.model().rowOfSession(id));
    QMenu* prompts = submenu(*menu, QStringLiteral("Queued prompts ("));
    ASSERT_TRUE(prompts);
    EXPECT_EQ(prompts->title(), QStringLiteral("Queued prompts (%1)").arg(before.size()));
    QMenu* second = submenu(*prompts, QStringLiteral("2. "));
    ASSERT_TRUE(second);
    QMenu* first = submenu(*prompts, QStringLiteral("1. "));
    // The first prompt has no place above it, so its "Move up" is disabled; the second prompt's
    // action then swaps the two.
    EXPECT_FALSE(item(*first, "Move up")->isEnabled());
    item(*second, "Move up")->trigger();
    ASSERT_TRUE(spinUntil([&] { return queueOf().front().id == before[1].id; }));

    // A new menu is built because the old one shows the order before the move. The prompt now
    // numbered 1 is before[1], so removing it leaves before[0] in front.
    menu = sidebar.makeMenu(*sidebar.model().rowOfSession(id));
    prompts = submenu(*menu, QStringLiteral("Queued prompts ("));
    item(*submenu(*prompts, QStringLiteral("1. ")), "Remove")->trigger();
    ASSERT_TRUE(spinUntil([&] { return queueOf().size() == before.size() - 1; }));
    EXPECT_EQ(queueOf().front().id, before[0].id);

    // The clear action comes from the menu built before the removal and still has to empty the
    // whole queue as it is now.
    item(*prompts, "Clear queue")->trigger();
    ASSERT_TRUE(spinUntil([&] { return queueOf().empty(); }));
    // With the queue empty, a new menu leaves the submenu out altogether instead of showing a
    // count of 0.
    menu = sidebar.makeMenu(*sidebar.model().rowOfSession(id));
    EXPECT_FALSE(submenu(*menu, QStringLiteral("Queued prompts (")));
}

}  // namespace
}  // namespace quorlex::agents
