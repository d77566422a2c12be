// The schedules section offscreen: the preview's sample cards, a local store's cards read from a
// temporary schedules folder, the editor sheet's lock on New Schedule, and pause and removal
// going through the ledger.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "client/tests/TestSupport.hpp"
#include "schedules/tests/ScheduleTestSupport.hpp"
#include "schedules/views/ScheduleCard.hpp"
#include "schedules/views/ScheduleEditor.hpp"
#include "schedules/views/SchedulesWorkspaceView.hpp"
#include "store/QuorAppStore.hpp"
#include "store/schedules/SchedulesStore.hpp"
#include "store/status/WorkspaceStatusStore.hpp"
#include "ui/ModalActionButton.hpp"

namespace quorlex::schedules::views::testing {
namespace {

using client::testing::TempDir;

// Supplies the one QApplication that widgets need. If an application object already exists, app_
// stays null and TearDown deletes nothing.
class ViewsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (QCoreApplication::instance()) return;
        // QApplication keeps a reference to argc and uses the argv strings for its whole life, so
        // they are static rather than plain locals.
        static int argc = 1;
        static char name[] = "schedule_views_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

  private:
    QApplication* app_ = nullptr;
};
// Runs during static initialisation, so the environment is registered before the tests start;
// GoogleTest takes ownership of the object.
const auto* environment = ::testing::AddGlobalTestEnvironment(new ViewsEnvironment);

// Keeps the event loop turning in 10 ms steps until done() holds. A condition that already holds
// returns true without a spin; after 10 seconds the result is false, so the tests assert on it.
bool spinUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        client::testing::spinFor(std::chrono::milliseconds(10));
    }
    return true;
}

class SchedulesView : public ::testing::Test {
  protected:
    void make(store::WorkspaceConnection connection) {
        store::StoreOptions options;
        options.autoConnectOnInit = false;
        options.initialConnection = connection;
        // Nothing creates this socket in the temporary folder, so a local store finds no daemon
        // and the tests see the unreachable state.
        options.socketPath = root / "nobody.sock";
        options.schedulesFolder = folder;
        options.environment = {};
        store = std::make_unique<store::QuorAppStore>(std::move(options));
        view = std::make_unique<SchedulesWorkspaceView>(*store);
        view->resize(800, 900);
        view->show();
    }
    void TearDown() override {
        // The view holds references to the store and its slice, so it goes first. Jobs still
        // running are then waited for while the temporary folder exists.
        view.reset();
        store.reset();
        spinUntil([] { return store::QuorAppStore::runningJobs() == 0; });
    }

    // Initialisers run in declaration order: folder is built from root and ledger from folder, so
    // these three lines may not be reordered.
    TempDir root;
    std::string folder = root / "Recurring Work";
    schedules::RecurringWorkLedger ledger{folder};
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<SchedulesWorkspaceView> view;
};

TEST_F(SchedulesView, ThePreviewShowsItsSampleSchedulesReadOnly) {
    make(store::WorkspaceConnection::preview());
    ASSERT_TRUE(spinUntil([&] { return view->cardCount() == 5; }));
    EXPECT_FALSE(view->newScheduleButton()->isEnabled());
    EXPECT_FALSE(view->canCreateSchedule());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Preview schedules are examples."));
    bool paused = false, pending = false;
    for (const auto& row : store->schedules().rows()) {
        ScheduleCard* card = view->card(row.id);
        ASSERT_TRUE(card);
        EXPECT_FALSE(card->actionsButton()->isEnabled());
        EXPECT_FALSE(card->runNowButton()->isEnabled());
        EXPECT_TRUE(card->detailsButton()->isEnabled());
        paused = paused || !row.enabled;
        pending = pending || row.pendingOccurrence();
    }
    // The flags are gathered over all five rows; the paused sample and the pending one need not be
    // the same row.
    EXPECT_TRUE(paused && pending);
}

TEST_F(SchedulesView, LocalCardsFollowTheLedgerAndTheEditorHoldsNewSchedule) {
    make(store::WorkspaceConnection::local());
    EXPECT_EQ(view->emptyPanelText()->text(),
              QStringLiteral("Reconnect to this computer’s Radozu to choose an agent or send a prompt."));
    ledger.save(schedules::testing::schedule("/run/q.sock", currentWorkDate() + 3600), std::nullopt,
                currentWorkDate());
    // The ledger was written without the store's knowledge, so the store has to be told to read
    // it; the card is there as soon as reload() returns.
    store->schedules().reload();
    ASSERT_EQ(view->cardCount(), 1u);
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), std::optional<std::int64_t>(1));
    // A copy, because the slice's rows may be replaced by the toggle while stored.id is still
    // needed.
    const WorkSchedule stored = store->schedules().rows().at(0);
    ScheduleCard* card = view->card(stored.id);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->toggleAction()->text(), QStringLiteral("Pause schedule"));
    EXPECT_FALSE(card->runNowButton()->isEnabled());  // no agent can be reached
    EXPECT_EQ(card->runNowButton()->toolTip(),
              QStringLiteral("The agent must be ready to receive a prompt"));

    ASSERT_TRUE(view->canCreateSchedule());
    view->beginNewSchedule();
    ASSERT_TRUE(view->editor());
    EXPECT_EQ(view->editor()->windowTitle(), QStringLiteral("New schedule"));
    EXPECT_FALSE(view->editor()->saveButton()->isEnabled());
    EXPECT_FALSE(view->canCreateSchedule());
    EXPECT_FALSE(view->newScheduleButton()->isEnabled());
    view->editor()->cancelButton()->click();
    ASSERT_TRUE(spinUntil([&] { return view->editor() == nullptr; }));
    EXPECT_TRUE(view->canCreateSchedule());

    // Pausing needs no agent; the card follows the stored list.
    card->toggleAction()->trigger();
    ASSERT_TRUE(spinUntil([&] { return !store->schedules().busy(); }));
    // Read through the fixture's own ledger, which shows that the change reached the folder and
    // not just the slice.
    EXPECT_FALSE(ledger.load().at(0).enabled);
    EXPECT_EQ(view->card(stored.id)->toggleAction()->text(), QStringLiteral("Enable schedule"));

    view->card(stored.id)->removeRequested();
    ASSERT_TRUE(view->removalAlert());
    EXPECT_FALSE(view->canCreateSchedule());
    // Found by text, since the platform style decides the order of a message box's buttons.
    for (auto* button : view->removalAlert()->buttons())
        if (button->text() == QStringLiteral("Remove")) button->click();
    // The card and the busy flag are awaited together, so the ledger is read after the removal has
    // finished.
    ASSERT_TRUE(spinUntil([&] { return view->cardCount() == 0 && !store->schedules().busy(); }));
    EXPECT_TRUE(ledger.load().empty());
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), std::optional<std::int64_t>(0));
}

TEST_F(SchedulesView, AnUnreadableFileShowsItsErrorAndKeepsTheList) {
    make(store::WorkspaceConnection::local());
    ledger.save(schedules::testing::schedule("/run/q.sock", currentWorkDate() + 3600), std::nullopt,
                currentWorkDate());
    store->schedules().reload();
    // The text is not valid JSON. The stream is a temporary, so it is closed and its bytes are
    // written before the reload on the next line.
    std::ofstream(ledger.schedulesPath()) << "[{]";
    store->schedules().reload();
    EXPECT_TRUE(view->issueLabel()->isVisible());
    EXPECT_FALSE(view->issueLabel()->text().isEmpty());
    // The row from the earlier reload stays, both in the view and in the workspace count.
    EXPECT_EQ(view->cardCount(), 1u);
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), std::optional<std::int64_t>(1));
}

}  // namespace
}  // namespace quorlex::schedules::views::testing
