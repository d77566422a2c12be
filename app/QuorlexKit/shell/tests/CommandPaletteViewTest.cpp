// The command palette over a store fed by local edits: the list follows the query (the empty
// query at once, a typed one from a worker), the arrows move within the shown rows, Return and
// clicks confirm through the store, a Return typed ahead of its results waits for them, rows of
// an outdated request are never shown, and the root window lays a fresh palette over its
// content while the store presents one, giving the focus back when it closes unchosen.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "client/tests/DaemonStandIn.hpp"
#include "shell/CommandPaletteView.hpp"
#include "shell/PaletteSearchField.hpp"
#include "shell/RootWindow.hpp"
#include "shell/StoreShellModel.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::shell {
namespace {

using namespace std::chrono_literals;

// Runs the event loop in 5 ms steps between checks, so queued signals and worker results can
// arrive. `done` is asked before the clock, so a condition that already holds returns true without
// waiting, and false means the limit has passed.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(5);
    }
    return true;
}

// The device id has to match the one device that SetUp lists.
SessionSnapshot session(std::string id, std::string title, std::int64_t startedAt) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.title = std::move(title);
    s.deviceId = "local";
    s.startedAt = startedAt;
    return s;
}

// Reduces a list to its ids in order, so two lists compare equal only with the same rows in the
// same places.
std::vector<std::string> ids(const std::vector<store::CommandPaletteItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.id);
    return out;
}

// A store live on a scripted daemon, whose workspace the test edits locally.
struct PaletteFixture : ::testing::Test {
    void SetUp() override {
        // The answer is scripted before the store exists, so the store's first request for a
        // snapshot finds it.
        daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"},
                                         {"full", {{"daemon_version", "0.1.1"}}}});
        store = std::make_unique<store::QuorAppStore>(store::testing::standInOptions(root, settings));
        store->refreshSnapshot(false);
        ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
            << store->connectionIssue().value_or("");
        // The fixture keeps this copy, so a test can add to it later and apply the whole workspace
        // again.
        workspace = store->snapshot();
        // The workspace lists the sessions of this computer.
        DeviceSummary local;
        local.id = "local";
        local.name = "This Computer";
        local.isLocal = true;
        local.online = true;
        workspace.devices = {local};
        workspace.sessions = {session("s1", "Refactor the parser", 10), session("s2", "Write the docs", 20)};
        store->applyLocalEdit(workspace);
    }
    // The order matters: the window goes first because its view was built on the store, then the
    // searches run out and their posted events are delivered, and only then is the store dropped
    // and its jobs awaited. Deleting a null window does nothing, so a derived fixture may have
    // deleted its own already.
    void TearDown() override {
        delete window;
        window = nullptr;
        spinUntil([] { return CommandPaletteView::runningSearches() == 0; });
        QCoreApplication::processEvents();
        store.reset();
        spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }, 30s);
    }

    // A window holding a text field with the focus, and the palette over it.
    CommandPaletteView& open() {
        window = new QWidget;
        window->resize(900, 640);
        auto* column = new QVBoxLayout(window);
        editor = new QLineEdit(QStringLiteral("draft"), window);
        column->addWidget(editor);
        window->show();
        editor->setFocus();
        // No root window exists in this fixture to lay a palette, so the view below is made by
        // hand. The flag is set for the tests to see a confirmation clear it.
        store->palette().setCommandPalettePresented(true);
        view = new CommandPaletteView(*store, window);
        // The view is a child outside the column layout, so it gets its size here.
        view->setGeometry(window->rect());
        view->show();
        QCoreApplication::processEvents();
        return *view;
    }
    void type(const QString& text) { QTest::keyClicks(view->searchField(), text); }
    void key(Qt::Key k) { QTest::keyClick(view->searchField(), k); }
    // True only when the searches have ended and left at least one row. A query without matches
    // therefore gives false, and the tests of such queries wait on the placeholder or on the
    // search count instead.
    bool settled() {
        return spinUntil([] { return CommandPaletteView::runningSearches() == 0; }) &&
               !view->shownItems().empty();
    }

    // Declared first, so it is destroyed last: the daemon's socket and the settings file both lie
    // in this folder.
    client::testing::TempDir root;
    client::testing::DaemonStandIn daemon{root / "d.sock"};
    QSettings settings{QString::fromStdString(root / "settings.ini"), QSettings::IniFormat};
    std::unique_ptr<store::QuorAppStore> store;
    StateSnapshot workspace;
    QWidget* window = nullptr;
    QLineEdit* editor = nullptr;
    // Turns null by itself when the window deletes the view.
    QPointer<CommandPaletteView> view;
};

TEST_F(PaletteFixture, TheListFollowsTheQuery) {
    open();
    // The empty query is listed at once, and so is a query of spaces.
    const auto initial = ids(view->shownItems());
    ASSERT_FALSE(initial.empty());
    EXPECT_EQ(view->selectedID(), initial.front());
    type(QStringLiteral("   "));
    EXPECT_EQ(ids(view->shownItems()), initial);
    // The store keeps the three spaces as typed, although they list the same rows as no query.
    EXPECT_EQ(store->palette().commandPaletteQuery(), "   ");

    // A typed query: the rows go and "Searching…" shows until the worker's results arrive.
    view->searchField()->clear();
    type(QStringLiteral("docs"));
    EXPECT_EQ(store->palette().commandPaletteQuery(), "docs");
    EXPECT_TRUE(view->shownItems().empty());
    EXPECT_EQ(view->placeholder()->text(), QStringLiteral("Searching…"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->shownItems().front().title, "Write the docs");
    EXPECT_EQ(view->selectedID(), view->shownItems().front().id);
    EXPECT_FALSE(view->statusLine()->isVisibleTo(view));

    // The field still holds the earlier word, so the query becomes "docszzqqxx", which matches
    // nothing.
    type(QStringLiteral("zzqqxx"));
    ASSERT_TRUE(spinUntil([&] { return view->placeholder()->text() == QStringLiteral("No results"); }));
    EXPECT_TRUE(view->shownItems().empty());
    EXPECT_FALSE(view->selectedID());
}

TEST_F(PaletteFixture, ArrowsMoveWithinTheShownRowsAndAnnounceTheRow) {
    open();
    const auto shown = view->shownItems();
    ASSERT_GE(shown.size(), 3u);
    // Up on the first row stays there; the selection does not wrap to the end.
    key(Qt::Key_Up);
    EXPECT_EQ(view->selectedID(), shown[0].id);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(view->selectedID(), shown[2].id);
    // More presses than there are rows left. With three rows the selection is already on index 2,
    // and five more presses leave it there, so the end does not wrap either.
    for (std::size_t i = 0; i < shown.size() + 2; ++i) key(Qt::Key_Down);
    EXPECT_EQ(view->selectedID(), shown.back().id);
    const auto& last = shown.back();
    // The expected announcement is the title, then the category and the subtitle, each after a
    // comma and left out when empty: title "A", no category and subtitle "B" give "A, B".
    QString spoken = QString::fromStdString(last.title);
    if (!last.category.empty()) spoken += QStringLiteral(", ") + QString::fromStdString(last.category);
    if (!last.subtitle.empty()) spoken += QStringLiteral(", ") + QString::fromStdString(last.subtitle);
    EXPECT_EQ(view->lastAnnouncement(), spoken);

    // No rows: the arrows do nothing and announce nothing.
    type(QStringLiteral("zzqqxx"));
    ASSERT_TRUE(spinUntil([] { return CommandPaletteView::runningSearches() == 0; }));
    key(Qt::Key_Up);
    EXPECT_FALSE(view->selectedID());
    EXPECT_EQ(view->lastAnnouncement(), spoken);
}

TEST_F(PaletteFixture, ReturnConfirmsTheSelectionThroughTheStore) {
    open();
    type(QStringLiteral("docs"));
    ASSERT_TRUE(settled());
    key(Qt::Key_Return);
    EXPECT_FALSE(store->palette().isCommandPalettePresented());
    // "docs" puts "Write the docs" first, and that session has the id s2.
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("s2"));
    EXPECT_EQ(store->palette().commandPaletteQuery(), "");
}

TEST_F(PaletteFixture, ReturnTypedAheadOfItsResultsWaitsForThemAndAChangeDropsIt) {
    open();
    // Remembered to show that the dropped Return took the user nowhere.
    const AppSection landed = store->selectedSection();
    type(QStringLiteral("Devi"));
    key(Qt::Key_Return);
    // Typing on before the results arrive is another request: that Return is lost.
    type(QStringLiteral("c"));
    ASSERT_TRUE(settled());
    // The query is now "Devic". Its results are in, yet the Return pressed for "Devi" has not
    // confirmed any of them.
    EXPECT_TRUE(store->palette().isCommandPalettePresented());
    EXPECT_EQ(store->selectedSection(), landed);

    // Back to "Devi", as a new request with a Return of its own. The palette is still up right
    // after the key and closes once the results arrive, landing on the devices section.
    key(Qt::Key_Backspace);
    key(Qt::Key_Return);
    EXPECT_TRUE(store->palette().isCommandPalettePresented());
    ASSERT_TRUE(spinUntil([&] { return !store->palette().isCommandPalettePresented(); }));
    EXPECT_EQ(store->selectedSection(), AppSection::devices);
}

TEST_F(PaletteFixture, AClickConfirmsThatRowWithoutMovingTheSelection) {
    open();
    const auto shown = view->shownItems();
    ASSERT_GE(shown.size(), 3u);
    // Found by id, so the test does not depend on where the row stands in the list.
    const auto target = std::find_if(shown.begin(), shown.end(),
                                     [](const auto& item) { return item.id == "nav:schedules"; });
    ASSERT_NE(target, shown.end());
    QListView* list = view->resultList();
    // The model's rows follow the order of `shownItems`, so the offset in that list is the row
    // number.
    const QRect row = list->visualRect(list->model()->index(int(target - shown.begin()), 0));
    // An item view takes its mouse events on the viewport, and `visualRect` is in viewport
    // coordinates too.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(view->selectedID(), shown.front().id);
    EXPECT_FALSE(store->palette().isCommandPalettePresented());
    EXPECT_EQ(store->selectedSection(), AppSection::schedules);
}

TEST_F(PaletteFixture, RowsOfAnOutdatedRequestAreNeverShownAndTheSelectionSurvivesARecompute) {
    open();
    type(QStringLiteral("the"));
    ASSERT_TRUE(settled());
    // Both session titles contain "the", so there is a second row to move to.
    ASSERT_GE(view->shownItems().size(), 2u);
    // Leaves the first row, as otherwise a kept selection would look the same as one reset to the
    // top.
    key(Qt::Key_Down);
    const auto chosen = view->selectedID();

    // A workspace change makes a new request: the old rows go at once.
    workspace.sessions.push_back(session("s3", "Ship the release", 30));
    store->applyLocalEdit(workspace);
    // Checked without waiting: the old rows are gone as soon as the edit is applied.
    EXPECT_TRUE(view->shownItems().empty());
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectedID(), chosen);
    // A different query starts from its first result.
    type(QStringLiteral(" release"));
    ASSERT_TRUE(settled());
    EXPECT_EQ(view->selectedID(), view->shownItems().front().id);
}

// The root window over a store-backed shell model, with a text field as the section content.
struct RootPalette : PaletteFixture {
    void SetUp() override {
        // The base goes first because the shell model is built on its store.
        PaletteFixture::SetUp();
        model = std::make_unique<StoreShellModel>(*store);
        // The factory ignores the section and gives each call a new field, so `editor` is the
        // field made last. It has to have run before the focus is set below.
        rootWindow = new RootWindow(*model, [this](AppSection, QWidget* parent) {
            auto* content = new QWidget(parent);
            auto* column = new QVBoxLayout(content);
            editor = new QLineEdit(QStringLiteral("hello world"), content);
            column->addWidget(editor);
            return content;
        });
        window = rootWindow;
        rootWindow->resize(900, 640);
        rootWindow->show();
        editor->setFocus();
        // Five characters from index 6 of "hello world" select "world", which `closedBy` expects
        // to find selected again after the palette has gone.
        editor->setSelection(6, 5);
    }
    // Takes down window, model and store in that order, each before what it was built on. With
    // `window` null, the base has nothing left to delete.
    void TearDown() override {
        delete window;
        window = nullptr;
        model.reset();
        PaletteFixture::TearDown();
    }
    CommandPaletteView* palette() const { return qobject_cast<CommandPaletteView*>(rootWindow->commandPalette()); }
    // One full showing: present, wait for the search field to get the focus, type a letter so
    // there is a query to clear, close by the given means, then check what is left.
    void closedBy(const std::function<void(CommandPaletteView&)>& close) {
        store->palette().setCommandPalettePresented(true);
        ASSERT_TRUE(palette());
        CommandPaletteView* first = palette();
        ASSERT_TRUE(spinUntil([&] { return rootWindow->focusWidget() == first->searchField(); }));
        type(QStringLiteral("x"), first);
        close(*first);
        EXPECT_FALSE(store->palette().isCommandPalettePresented());
        QPointer<CommandPaletteView> gone(first);
        // Both the deletion of the view and the return of the focus are awaited with the event
        // loop running.
        ASSERT_TRUE(spinUntil([&] { return !gone && rootWindow->focusWidget() == editor; }));
        EXPECT_EQ(rootWindow->commandPalette(), nullptr);
        EXPECT_EQ(store->palette().commandPaletteQuery(), "");
        EXPECT_EQ(editor->selectedText(), QStringLiteral("world"));
    }
    // Hides the base's `type`, which uses `view`; that pointer is set only by `open`, which these
    // tests do not call.
    static void type(const QString& text, CommandPaletteView* on) { QTest::keyClicks(on->searchField(), text); }

    std::unique_ptr<StoreShellModel> model;
    RootWindow* rootWindow = nullptr;
};

TEST_F(RootPalette, ThePaletteCoversTheWindowWhilePresentedAndEachShowingIsFresh) {
    EXPECT_EQ(rootWindow->commandPalette(), nullptr);
    store->palette().setCommandPalettePresented(true);
    CommandPaletteView* first = palette();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->geometry(), rootWindow->rect());
    EXPECT_EQ(first->panel()->width(), CommandPaletteView::panelMaxWidth);
    EXPECT_EQ(first->panel()->y(), CommandPaletteView::panelTop);
    // Moves off the first row, so that the last check can tell a fresh palette from one that kept
    // its selection.
    QTest::keyClick(first->searchField(), Qt::Key_Down);
    EXPECT_NE(first->selectedID(), first->shownItems().front().id);

    store->palette().setCommandPalettePresented(false);
    QPointer<CommandPaletteView> gone(first);
    ASSERT_TRUE(spinUntil([&] { return !gone; }));
    store->palette().setCommandPalettePresented(true);
    ASSERT_NE(palette(), nullptr);
    EXPECT_EQ(palette()->selectedID(), palette()->shownItems().front().id);
}

TEST_F(RootPalette, EscapeTheCloseButtonAndTheBackdropCloseItAndGiveTheFocusBack) {
    closedBy([](CommandPaletteView& view) { QTest::keyClick(view.searchField(), Qt::Key_Escape); });
    closedBy([](CommandPaletteView& view) { static_cast<QPushButton*>(view.closeButton())->click(); });
    closedBy([](CommandPaletteView& view) {
        // In the 640 high window this is the point (5, 635), by the bottom left corner and outside
        // the panel.
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, view.height() - 5));
    });
}

}  // namespace
}  // namespace quorlex::shell
