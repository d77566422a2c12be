// The router section's views on the demo workspace and on a scripted daemon: the table's rows,
// filters and actions, the inspector, the first-run cards, the policy switches and the Claude
// free-reset row.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTest>
#include <QThreadPool>

#include "accounts/AddProfileSheet.hpp"
#include "client/WorkerPools.hpp"
#include "demo/DemoFixtures.hpp"
#include "router/ProfileSignInSheet.hpp"
#include "router/RadozuProfileInspector.hpp"
#include "router/RadozuProfileTable.hpp"
#include "router/RadozuSettingsPanel.hpp"
#include "router/RadozuWorkspaceView.hpp"
#include "accounts/tests/ProfileViewsTestSupport.hpp"
#include "store/router/RouterStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/EquipmentPanel.hpp"

namespace quorlex::router {
namespace {

using store::FleetProfileState;
using store::testing::spinUntil;
// Checks the router's widgets without a real daemon. DemoRouter opens a store on the preview
// snapshot, made for this fixed time, and keeps one workspace view on it; ScriptedRouter connects
// to a daemon whose answers each test sets and whose received requests it can read back. The
// first-run cases need neither, as they call one function with prepared inputs. Policy changes and
// daemon replies return through the event loop, so those tests spin until the widget or the store
// shows them. Both fixtures drop their widgets before the base class tears down.
constexpr std::int64_t sampleNow = 1'790'000'000;

// Each test starts with a fresh store and a shown view, so a filter, sort or column choice made in
// one starts over in the next.
class DemoRouter : public store::testing::ScriptedStoreTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        // The options are filled in before the store opens, so it starts as a preview with the
        // demo snapshot in place.
        openStore(
            [](store::StoreOptions& options) {
                options.initialConnection = store::WorkspaceConnection::preview();
                options.initialDemoSnapshot = demo::DemoFixtures::makeInitialSnapshot(sampleNow);
            },
            false);
        // The store's clock stands still one minute after the snapshot's time. Texts worked out
        // from the time since or until an event thus do not depend on when the test runs.
        store->router().setClock([] { return sampleNow + 60; });
        view = std::make_unique<RadozuWorkspaceView>(*store);
        view->resize(1200, 900);
        view->show();
        // Ten is the full size of the demo table, and the filter test counts against it, as in "1
        // of 10".
        ASSERT_TRUE(spinUntil([&] { return view->table()->model()->rowCount() == 10; }));
    }
    void TearDown() override {
        // The view goes first, then the workers finish, then their posted continuations run, all
        // before the base class tears down. Without the drain a continuation could run during a
        // later test.
        view.reset();
        // An inspector's Chrome-setup read ends on a worker; its continuation runs on the next turn.
        client::workerPool(client::WorkPriority::utility).waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ScriptedStoreTest::TearDown();
    }
    RadozuProfileTable& table() { return *view->table(); }
    // Reads the model row by row, so it returns what filters and search leave, in the order shown.
    std::vector<std::string> shownIds() {
        std::vector<std::string> ids;
        for (int i = 0; i < table().model()->rowCount(); ++i) ids.push_back(table().model()->row(i).id());
        return ids;
    }

    std::unique_ptr<RadozuWorkspaceView> view;
};

TEST_F(DemoRouter, TheDemoShowsEveryStateTheTableTellsApart) {
    // Collected in a set, so several rows in one state count once; the check is that each listed
    // state occurs, not how often.
    std::set<FleetProfileState> states;
    for (const auto& row : table().rows()) states.insert(row.state);
    for (const auto state : {FleetProfileState::available, FleetProfileState::assigned,
                             FleetProfileState::busy, FleetProfileState::signIn,
                             FleetProfileState::held, FleetProfileState::quota})
        EXPECT_TRUE(states.count(state)) << store::fleetStateText(state);
    std::set<std::string> providers;
    for (const auto& row : table().rows()) providers.insert(row.profile.provider);
    // Compares the whole set, so a third provider in the demo would fail here as much as a missing
    // one.
    EXPECT_EQ(providers, (std::set<std::string>{"claude", "codex"}));
    EXPECT_EQ(view->shownCard(), FirstRunCard::none) << "the preview shows no first-run card";
    EXPECT_FALSE(view->homeDeviceNote()->isHidden()) << "one account belongs to the home server";
    // For a look at the section: QUOR_ROUTER_SHOTS names a folder for the pictures.
    if (const QByteArray folder = qgetenv("QUOR_ROUTER_SHOTS"); !folder.isEmpty()) {
        view->grab().save(QString::fromUtf8(folder) + QStringLiteral("/router-demo.png"));
        // With false as its second argument, inspect opens the details and not the sign-in sheet.
        view->inspect(*store->router().profile("codex:night"), false);
        if (view->profileSheet())
            view->profileSheet()->grab().save(QString::fromUtf8(folder) + QStringLiteral("/router-demo-inspector.png"));
    }
}

// The table is wider than a narrow window and scrolls; the panels' headings keep to what shows.
TEST_F(DemoRouter, PanelHeadingsFollowTheVisibleWidth) {
    ui::EquipmentPanel* profiles = nullptr;
    // The panels share a type, so the one wanted is found by its title; a changed title would end
    // the test at the assertion below.
    for (auto* panel : view->findChildren<ui::EquipmentPanel*>())
        if (panel->title().text() == QStringLiteral("Profiles")) profiles = panel;
    ASSERT_NE(profiles, nullptr);
    EXPECT_FALSE(profiles->stacked());
    view->resize(330, 700);
    // The resize reaches the nested layouts through events, so width and stacking are read only
    // after these have run.
    QCoreApplication::processEvents();
    EXPECT_GT(profiles->width(), 330) << "the table scrolls sideways";
    EXPECT_TRUE(profiles->stacked()) << "the actions go under the title, in view";
    view->resize(1200, 900);
    QCoreApplication::processEvents();
    // Widening again must undo the stacking, which shows that it follows the width in both
    // directions.
    EXPECT_FALSE(profiles->stacked());
}

TEST_F(DemoRouter, FiltersSearchAndTheCountNarrowTheRows) {
    // With nothing filtered there is nothing to count against, so the label stays hidden until a
    // filter is set.
    EXPECT_TRUE(table().countLabel()->isHidden());
    table().setStateFilter(FleetProfileState::signIn);
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"claude:research"}));
    EXPECT_EQ(table().countLabel()->text(), "1 of 10");
    EXPECT_EQ(table().filterButton()->text(), "Filtered");
    // The filters combine, so the state filter has to go first. Its one match is a Claude account,
    // and together with the Codex filter it would leave no row instead of four.
    table().clearFilters();
    table().setProviderFilter(std::string("codex"));
    EXPECT_EQ(shownIds().size(), 4u);
    // The search narrows within the provider filter that is still set.
    table().setQuery(QStringLiteral("night"));
    EXPECT_EQ(shownIds(), (std::vector<std::string>{"codex:night"}));
    table().setQuery(QStringLiteral("nobody-here"));
    EXPECT_EQ(table().emptyPanelTitle(), "No matching profiles");
    // One click must drop both the provider filter and the search text: all ten rows return and
    // the panel for no matches goes away.
    QTest::mouseClick(table().clearAllButton(), Qt::LeftButton);
    EXPECT_EQ(shownIds().size(), 10u);
    EXPECT_TRUE(table().emptyPanelTitle().isEmpty());
    EXPECT_FALSE(table().filtersActive());
}

TEST_F(DemoRouter, HeadersSortAndColumnsFollowTheView) {
    const auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < table().model()->rowCount(); ++i) out.push_back(table().model()->row(i).name);
        return out;
    };
    auto ascending = names();
    // Uses a comparison that ignores case, as "batch" and "Batch" should sort alike. Equal
    // neighbours pass too, since is_sorted only objects when a later name is smaller than the one
    // before it.
    EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end(), [](const auto& a, const auto& b) {
        return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
    }));
    // What a screen reader hears of each header: the sorted one's direction, the others nothing.
    const auto order = [&](store::RadozuProfileColumn c) {
        const QString name = QStringLiteral("Sort by ") + QString::fromStdString(std::string(store::columnTitle(c)));
        // Goes through the table's accessibility tree, where the headers are children beside the
        // cells, and so reads what assistive software is given and not the table's own sort state.
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(table().tableView());
        for (int i = 0; i < grid->childCount(); ++i) {
            QAccessibleInterface* cell = grid->child(i);
            if (cell && cell->role() == QAccessible::ColumnHeader && cell->text(QAccessible::Name) == name)
                return cell->text(QAccessible::Description);
        }
        // An empty text is also the right answer for a column that is not sorted, so a header that
        // cannot be found has to be reported as a failure here.
        ADD_FAILURE() << "no header " << name.toStdString();
        return QString();
    };
    EXPECT_EQ(order(store::RadozuProfileColumn::name), QStringLiteral("Ascending"));
    // The table starts sorted by name, so pressing that header turns the direction round.
    table().pressHeader(store::RadozuProfileColumn::name);
    EXPECT_FALSE(table().sort().ascending);
    EXPECT_EQ(order(store::RadozuProfileColumn::name), QStringLiteral("Descending"));
    // Pressing another header starts ascending again, although the name column was descending just
    // before, and the old header loses its description.
    table().pressHeader(store::RadozuProfileColumn::state);
    EXPECT_TRUE(table().sort().ascending);
    EXPECT_EQ(order(store::RadozuProfileColumn::state), QStringLiteral("Ascending"));
    EXPECT_EQ(order(store::RadozuProfileColumn::name), QString());
    EXPECT_EQ(table().model()->row(0).stateLabel(), "At limit");

    const auto shows = [&](store::RadozuProfileColumn c) {
        const auto v = table().visibleColumns();
        return std::find(v.begin(), v.end(), c) != v.end();
    };
    // One column starts shown and the other hidden, so the two changes below test both directions,
    // and the restore has to undo both.
    EXPECT_TRUE(shows(store::RadozuProfileColumn::fiveHours));
    EXPECT_FALSE(shows(store::RadozuProfileColumn::email));
    table().setColumnVisibility(store::RadozuProfileColumn::fiveHours, ColumnVisibility::hidden);
    table().setColumnVisibility(store::RadozuProfileColumn::email, ColumnVisibility::visible);
    EXPECT_FALSE(shows(store::RadozuProfileColumn::fiveHours));
    EXPECT_TRUE(shows(store::RadozuProfileColumn::email));
    table().restoreDefaultColumns();
    EXPECT_TRUE(shows(store::RadozuProfileColumn::fiveHours));
    EXPECT_FALSE(shows(store::RadozuProfileColumn::email));
}

// The column choices come back with the next table, as they would after a restart.
TEST_F(DemoRouter, ColumnChoicesAreKeptForTheNextTable) {
    table().setColumnVisibility(store::RadozuProfileColumn::email, ColumnVisibility::visible);
    table().setColumnVisibility(store::RadozuProfileColumn::fiveHours, ColumnVisibility::hidden);
    // A second table on the same store reads the saved choices when it is built; nothing is passed
    // from the first table to it.
    RadozuProfileTable next(*store);
    const auto v = next.visibleColumns();
    EXPECT_NE(std::find(v.begin(), v.end(), store::RadozuProfileColumn::email), v.end());
    EXPECT_EQ(std::find(v.begin(), v.end(), store::RadozuProfileColumn::fiveHours), v.end());
    next.restoreDefaultColumns();
    // A third table is needed to show that the restore was saved too and did not only change the
    // table it was called on.
    RadozuProfileTable third(*store);
    const auto defaults = third.visibleColumns();
    EXPECT_EQ(std::find(defaults.begin(), defaults.end(), store::RadozuProfileColumn::email), defaults.end());
}

// In the preview no account has a Chrome profile on this computer: the compact button and the
// context menu's full one are disabled and say what they need; a row's menu opens its details.
TEST_F(DemoRouter, TheChromeButtonsFollowTheAccountsAvailability) {
    // Finds a row by the text of its action cell, since other rows offer a different action there,
    // such as signing in. Minus one means that none was found; with several, the last is used.
    int chrome = -1;
    for (int i = 0; i < table().model()->rowCount(); ++i)
        if (table().model()->index(i, ProfileTableModel::actionsColumn).data().toString() == QStringLiteral("Open")) chrome = i;
    ASSERT_GE(chrome, 0);
    const QModelIndex action = table().model()->index(chrome, ProfileTableModel::actionsColumn);
    EXPECT_FALSE(action.data(ProfileTableModel::actionEnabledRole).toBool());
    EXPECT_EQ(action.data(Qt::ToolTipRole).toString(),
              QStringLiteral("Requires a mapped Chrome profile on this computer and a live local connection"));
    // A reference into the model's row, used until the end of the test, so nothing in between may
    // filter or sort the table.
    const auto& profile = table().model()->row(chrome).profile;
    EXPECT_EQ(action.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Open Chrome for ") + QString::fromStdString(profile.provider) + QStringLiteral(" profile ") +
                  QString::fromStdString(profile.label));
    bool opened = false;
    QObject::connect(&table(), &RadozuProfileTable::chromeRequested, [&] { opened = true; });
    // The button is part of a table cell and not a widget of its own, so the click goes to the
    // viewport at the middle of the cell.
    QTest::mouseClick(table().tableView()->viewport(), Qt::LeftButton, {},
                      table().tableView()->visualRect(action).center());
    EXPECT_FALSE(opened) << "a disabled button does nothing";

    // The menu is never popped up: its actions are read and triggered directly, and the test
    // deletes it afterwards.
    QMenu* menu = table().rowMenu(chrome);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Profile details"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Open Chrome"));
    EXPECT_FALSE(menu->actions()[1]->isEnabled());
    // Stays empty until the signal comes, so one variable tells both that the request was made and
    // for which profile.
    std::optional<ProfileSummary> inspected;
    QObject::connect(&table(), &RadozuProfileTable::inspectRequested, [&](const ProfileSummary& p) { inspected = p; });
    menu->actions()[0]->trigger();
    ASSERT_TRUE(inspected);
    EXPECT_EQ(inspected->uniqueKey(), profile.uniqueKey());
    delete menu;
    // The column's enum value serves as the header section number, so the enum and the model's
    // columns have to keep the same order.
    EXPECT_EQ(table().model()->headerData(static_cast<int>(store::RadozuProfileColumn::state), Qt::Horizontal,
                                          Qt::ToolTipRole).toString(),
              QStringLiteral("Sort by status"));
}

TEST_F(DemoRouter, ARowOpensItsInspectorAndASignedOutRowItsSignIn) {
    // The search leaves the wanted account at row 0, so the test does not depend on where it
    // stands in the full table.
    table().setQuery(QStringLiteral("batch"));
    QTableView* grid = table().tableView();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(table().model()->index(0, 0)).center());
    auto* inspector = qobject_cast<RadozuProfileInspector*>(view->profileSheet());
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->titleText(), "Batch");
    EXPECT_EQ(inspector->subtitleText(), "Codex \u00b7 batch@example.com");
    const auto lines = inspector->shownLines();
    // Gives an empty text for a label that is not listed, so a missing line fails the comparison
    // that follows.
    const auto value = [&lines](const QString& label) {
        for (const auto& l : lines)
            if (l.label == label) return l.value;
        return QString();
    };
    EXPECT_EQ(value("Routing"), "At limit");
    EXPECT_EQ(value("Queued jobs"), "Queue signed in");
    // Only the start is compared, because the reset time after it is formatted text.
    EXPECT_TRUE(value("Five-hour window").startsWith("0% remaining \u00b7 resets "));
    EXPECT_EQ(value("Usage source"), "Codex queued CLI");
    // Not on a daemon of this computer: its browser files are not read.
    bool remote = false;
    for (const auto& l : lines) remote = remote || l.value == "Open this profile on its computer to inspect the browser settings.";
    EXPECT_TRUE(remote);
    // The first sheet is closed before the second is asked for, so the next cast looks at the
    // sheet opened by the action cell.
    inspector->close();

    table().setQuery(QStringLiteral("research"));
    // A new index is taken because the search has just changed the rows; one from before could
    // point at another account.
    const QModelIndex action = table().model()->index(0, ProfileTableModel::actionsColumn);
    EXPECT_EQ(action.data().toString(), "Sign in\u2026");
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(action).center());
    auto* signIn = qobject_cast<ProfileSignInSheet*>(view->profileSheet());
    ASSERT_TRUE(signIn);
    EXPECT_EQ(signIn->view()->title(), "CLI sign-in for Research");
    // A preview has no daemon to ask for the command, so the sheet opens all the same and explains
    // this in its message.
    EXPECT_EQ(signIn->view()->message(), "Sign-in commands are available in a connected workspace.");
}

TEST_F(DemoRouter, APolicySwitchSendsItsOneFieldAndFollowsThePolicy) {
    QCheckBox* other = view->settings()->policySwitch(store::PolicySwitch::crossProviderFallback);
    // The starting value is asserted because the waits below look for "off" and would pass at once
    // if the switch were off already.
    ASSERT_TRUE(other->isChecked());
    other->click();
    // The store's policy is waited for first and the box second, since the box follows the policy
    // and not the click.
    EXPECT_TRUE(spinUntil([&] { return !store->snapshot().policy.crossProviderFallback; }));
    EXPECT_TRUE(spinUntil([&] { return !other->isChecked(); }));
    EXPECT_TRUE(store->snapshot().policy.modelFallback) << "the other switches stay";
    EXPECT_EQ(view->settings()->effortValue()->text(), "Maximum");
    EXPECT_FALSE(view->settings()->extensionsToggle()->isHidden());
}

TEST_F(DemoRouter, TheSettingsPanelIsGivenTheHeightItsWrappedTextsNeed) {
    // Wider than the panel may grow, so the page lays it out at a width it does not take.
    for (const int width : {1100, 1500}) {
        view->resize(width, 900);
        QCoreApplication::processEvents();
        RadozuSettingsPanel* panel = view->settings();
        // Wrapped text gets taller as it gets narrower, so the height needed is asked for at the
        // width the panel really has.
        EXPECT_GE(panel->height(), panel->heightForWidth(panel->width())) << width;
        const QWidget* last = view->settings()->extensionsToggle();
        // Maps the lower edge of the last row into the panel: a row 24 high whose top is at 600
        // ends at 624, and the panel must be at least that high.
        EXPECT_LE(last->mapTo(panel, QPoint(0, last->height())).y(), panel->height())
            << width << ": the last row is cut off";
    }
}

TEST(FirstRunCards, TheFirstStepFollowsConnectionSessionsAndProfiles) {
    using Kind = store::WorkspaceConnection::Kind;
    ProfileSummary none;
    ProfileSummary out;
    out.id = "a";
    out.signedIn = true;
    out.personalSignedIn = false;  // the personal lane decides
    ProfileSummary in = out;
    in.personalSignedIn = true;
    // Signed in like the one before it, but assigned to another device, so it does not count as a
    // profile here and the first step is still to add one.
    ProfileSummary otherDevice = in;
    otherDevice.assignedElsewhere = "home";
    struct Case {
        const char* name;
        FirstRunInputs inputs;
        std::vector<ProfileSummary> profiles;
        FirstRunCard expected;
    };
    // The first three values are the connection's kind, whether it is live, and the preview's
    // setup flag. The variants below change one further field each by name.
    const FirstRunInputs live{Kind::local, true, false, false, false};
    FirstRunInputs handoff = live;
    handoff.showsFirstSessionHandoff = true;
    FirstRunInputs busy = live;
    busy.hasUnfinishedSessions = true;
    // The remote case sets both the live and the setup flag and still expects no card, so the kind
    // alone rules it out. In the handoff case a signed-out account stands beside a signed-in one,
    // which shows that one usable account is enough.
    const Case cases[] = {
        {"no profiles", live, {}, FirstRunCard::addProfile},
        {"remote never", {Kind::remote, true, true, false, false}, {}, FirstRunCard::none},
        {"local but not live", {Kind::local, false, false, false, false}, {}, FirstRunCard::none},
        {"preview without the setup flag", {Kind::preview, false, false, false, false}, {}, FirstRunCard::none},
        {"preview with it", {Kind::preview, false, true, false, false}, {}, FirstRunCard::addProfile},
        {"an unfinished session", busy, {}, FirstRunCard::none},
        {"only another device's account", live, {otherDevice}, FirstRunCard::addProfile},
        {"signed out", live, {out}, FirstRunCard::signIn},
        {"signed in, first session due", handoff, {out, in}, FirstRunCard::startSession},
        {"signed in", live, {in}, FirstRunCard::none},
    };
    // Each case is reported by its name, and a failing one does not keep the rest from running.
    for (const auto& c : cases) EXPECT_EQ(firstRunCard(c.inputs, c.profiles), c.expected) << c.name;
}

// Here the store talks to a daemon that replies with what the test has set, so each test sets an
// answer before it builds the panel that asks for it.
class ScriptedRouter : public store::testing::ScriptedStoreTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        connect();
        // Both waits of the status loop are cut to 30 milliseconds, so that a changed answer is
        // picked up by a later request within the test's own waiting time.
        store->router().setResetStatusPace(std::chrono::milliseconds(30), std::chrono::milliseconds(30));
    }
    void TearDown() override {
        // The panel was built on the store, so it goes before the base class tears down.
        panel.reset();
        ScriptedStoreTest::TearDown();
        // The free-reset loop's cancelled sleep resumes, and ends, on the event loop's next turn.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<RadozuSettingsPanel> panel;
};

TEST_F(ScriptedRouter, TheFreeResetRowReadsTheDaemonWhileLive) {
    // The answer holds for repeated requests until it is replaced, so the loop may ask many times
    // before the test moves on.
    daemon.answer("radozu.profiles.claude_reset_status", {{"state", "managed"}, {"last_claim", nullptr}});
    panel = std::make_unique<RadozuSettingsPanel>(*store);
    panel->show();
    ASSERT_TRUE(spinUntil([&] { return panel->resetValue()->text() == "On"; }));
    EXPECT_TRUE(panel->claimLine()->isHidden());

    // Nothing is clicked here: the loop's next request brings the new state, and the recorded
    // claim makes the hidden line show its text.
    daemon.answer("radozu.profiles.claude_reset_status", {{"state", "disabled"}, {"last_claim", 1'790'000'000}});
    ASSERT_TRUE(spinUntil([&] { return panel->resetValue()->text() == "Off"; }));
    EXPECT_TRUE(panel->claimLine()->text().startsWith("Last recorded claim \u00b7 "));

    // A reply without a state is a failure: the status stays until 30 minutes pass.
    daemon.answer("radozu.profiles.claude_reset_status", {{"last_claim", 5}});
    const auto before = sent("radozu.profiles.claude_reset_status").size();
    // Waits for at least three more requests: from a count of 4 it goes on at 7. The first could
    // still belong to the earlier answer, while the later ones show that the loop continues after
    // a failed reply.
    ASSERT_TRUE(spinUntil([&] { return sent("radozu.profiles.claude_reset_status").size() > before + 2; }));
    EXPECT_EQ(panel->resetValue()->text(), "Off");
    std::int64_t now = 1'790'000'000 + 1800;
    store->router().setClock([&now] { return now; });
    // A state the panel does not know is still a valid reply, so the store keeps it as it came and
    // only the shown text stays empty.
    daemon.answer("radozu.profiles.claude_reset_status", {{"state", "odd"}});
    ASSERT_TRUE(spinUntil([&] { return store->router().claudeResetStatus() &&
                                       store->router().claudeResetStatus()->state == "odd"; }));
    EXPECT_TRUE(panel->resetValue()->text().isEmpty()) << "an unknown state shows no value";
    // The last good reply came at 1'790'001'800, and this makes the time 1'790'003'600, exactly 30
    // minutes later. A reply that fails now clears the status, where the earlier failure left it
    // alone.
    now += 1800;
    daemon.answer("radozu.profiles.claude_reset_status", nullptr);
    EXPECT_TRUE(spinUntil([&] { return !store->router().claudeResetStatus(); }));
}

TEST_F(ScriptedRouter, TheSwitchUpdateNamesOnlyItsField) {
    // The reply names a different field from the one being switched, so it cannot be what confirms
    // the click.
    daemon.answer("radozu.policy.update", {{"model_fallback", false}});
    panel = std::make_unique<RadozuSettingsPanel>(*store);
    QCheckBox* box = panel->policySwitch(store::PolicySwitch::crossProviderFallback);
    const bool shown = box->isChecked();
    box->click();
    // Read straight after the click, before an event turn, so the box must not have turned ahead
    // of the policy.
    EXPECT_EQ(box->isChecked(), shown) << "the switch waits for the daemon's policy";
    ASSERT_TRUE(spinUntil([&] { return !sent("radozu.policy.update").empty(); }));
    // Compares the whole request, so a second field would fail it. A switch shown as on must send
    // exactly its own field with false.
    EXPECT_EQ(sent("radozu.policy.update").front(), nlohmann::json({{"cross_provider_fallback", !shown}}));
}

}  // namespace
}  // namespace quorlex::router
