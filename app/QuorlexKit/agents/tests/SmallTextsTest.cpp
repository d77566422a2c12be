// Small texts at the narrowest sizes the window allows: a waiting agent's row keeps its status
// and its "Since prompt" readout apart, the composer's hints read as plain words, the paired
// agent's unavailable page is shown whole, and the composer offers only the maximum effort
// while the routing policy demands it.
#include <QAbstractButton>
#include <QStyleOptionViewItem>
#include <QTest>

#include "TextFit.hpp"
#include "WorkspaceTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/ComposerBar.hpp"
#include "agents/PairedAgentInspector.hpp"
#include "ui/ComposerEffortControl.hpp"
#include "ui/MonoChip.hpp"
#include "ui/WorkspaceWindowLayout.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// The runs of text the sidebar paints for each session row with a status and turn readout.
TEST(SmallTexts, AWaitingRowKeepsItsStatusAndTurnReadoutApartAtTheNarrowestWidths) {
    DemoStore demo;
    // The sample agent asking for permission since a prompt 25 minutes ago.
    const std::string asking = demo.select([](const SessionSnapshot& s) {
        return s.state == AgentState::needs_permission;
    });
    ASSERT_FALSE(asking.empty());
    AgentSidebar sidebar(*demo.store, demo.settings.get());
    for (const int width : {ui::WorkspaceWindowLayout::sidebarMinimumWidth, 360}) {
        SCOPED_TRACE(width);
        sidebar.resize(width, 900);
        sidebar.show();
        QTest::qWait(50);
        auto& list = sidebar.list();
        int checked = 0;
        bool sawWaiting = false;
        QStringList waiting;
        for (int row = 0; row < sidebar.model().size(); ++row) {
            const SidebarRowItem& item = sidebar.model().item(row);
            if (item.kind != SidebarRowItem::Kind::session || !item.readout || !item.turnTime) continue;
            QStyleOptionViewItem option;
            option.initFrom(&list);
            option.rect = list.visualRect(sidebar.model().index(row));
            if (option.rect.isEmpty()) continue;
            TextRunRecorder recorder(list.viewport()->size());
            QPainter painter(&recorder);
            painter.setFont(list.font());
            list.itemDelegate()->paint(&painter, option, sidebar.model().index(row));
            painter.end();
            EXPECT_EQ(collidingRuns(recorder.runs(), option.rect).join(QStringLiteral("; ")).toStdString(), "")
                << item.title.toStdString();
            ++checked;
            if (item.session == asking) {
                // Whole, or cut at its start so the figure stays: "…rompt 25m".
                for (const auto& run : recorder.runs()) {
                    const bool whole = run.text == QStringLiteral("Since prompt 25m");
                    const bool cut = run.text.startsWith(QChar(0x2026)) && run.text.endsWith(QStringLiteral("25m"));
                    sawWaiting = sawWaiting || whole || cut;
                    waiting << run.text;
                }
            }
        }
        EXPECT_GT(checked, 0);
        EXPECT_TRUE(sawWaiting) << waiting.join(QStringLiteral(" | ")).toStdString();
    }
}

TEST(SmallTexts, TheComposerPlaceholderReadsAsPlainWords) {
    DemoStore demo;
    const struct {
        const char* what;
        std::function<bool(const SessionSnapshot&)> test;
    } cases[] = {
        {"an agent at rest", [](const SessionSnapshot& s) { return s.kind != SessionKind::shell && !s.needsAnyBanner(); }},
        {"a terminal decision pending", [](const SessionSnapshot& s) { return s.needsAnyBanner(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string id = demo.select(c.test);
        ASSERT_FALSE(id.empty());
        ComposerBar bar(*demo.store, *demo.session(id));
        EXPECT_FALSE(bar.placeholder().isEmpty());
        EXPECT_FALSE(bar.placeholder().contains(QLatin1Char('`'))) << bar.placeholder().toStdString();
    }
}

TEST(SmallTexts, APairedAgentThatIsGoneSaysSoWhole) {
    PairedComposerDraft draft;
    PairedAgentInspector inspector({"desk", "peer-desk", "gone", 100}, draft);
    inspector.setDirectory(std::nullopt);
    ASSERT_FALSE(inspector.showsSession());
    // The inspector's narrowest: the whole window at its minimum width, and beside the sidebar.
    for (const int width : {360, 500}) {
        SCOPED_TRACE(width);
        inspector.resize(width, 600);
        inspector.show();
        QTest::qWait(20);
        QStringList shown;
        for (QLabel* label : inspector.findChildren<QLabel*>())
            if (label->isVisible()) shown << label->text();
        EXPECT_TRUE(shown.contains(QStringLiteral("Session unavailable")));
        EXPECT_TRUE(shown.contains(QStringLiteral("Check the paired computer’s connection or choose another agent.")));
        EXPECT_EQ(cutLabels(&inspector).join(QStringLiteral("; ")).toStdString(), "");
    }
}

// The store on the sample workspace with the routing policy's max-only flag as given.
std::unique_ptr<store::QuorAppStore> storeWithMaxOnly(std::optional<bool> maxOnly, const std::string& drafts) {
    store::StoreOptions options;
    options.socketPath = drafts + "/quord.sock";
    options.initialDemoSnapshot = demo::DemoFixtures::makeInitialSnapshot(QDateTime::currentSecsSinceEpoch());
    options.initialDemoSnapshot.policy.maxEffortOnly = maxOnly;
    options.initialConnection = store::WorkspaceConnection::preview();
    options.draftDirectory = drafts + "/drafts";
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    return std::make_unique<store::QuorAppStore>(std::move(options));
}

TEST(SmallTexts, TheComposerOffersOnlyMaximumEffortWhileThePolicyDemandsIt) {
    const struct {
        std::optional<bool> maxOnly;
        bool locked;
    } cases[] = {{true, true}, {false, false}, {std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxOnly ? (*c.maxOnly ? "max only" : "free") : "unset");
        client::testing::TempDir root;
        auto store = storeWithMaxOnly(c.maxOnly, root.path);
        store->agents().applyComposerEffortChange(EffortLevel::high);
        const SessionSnapshot* agent = nullptr;
        for (const auto& s : store->snapshot().sessions)
            if (s.kind == SessionKind::claude && !agent) agent = &s;
        ASSERT_TRUE(agent);
        store->setSelectedSessionId(agent->id);
        ComposerBar bar(*store, *agent);
        bar.resize(700, 140);
        bar.show();
        auto* effort = bar.findChild<ui::ComposerEffortControl*>();
        ASSERT_TRUE(effort);
        EXPECT_EQ(effort->maxOnly(), c.locked);
        EXPECT_EQ(effort->lockedChip()->isVisible(), c.locked);
        // Locked: no segment to press, and the store keeps max whatever is asked of it.
        EXPECT_EQ(effort->segment(EffortLevel::low) == nullptr, c.locked);
        EXPECT_EQ(store->agents().composerEffort(), c.locked ? EffortLevel::max : EffortLevel::high);
        if (QAbstractButton* low = effort->segment(EffortLevel::low)) {
            QTest::mouseClick(low, Qt::LeftButton);
        } else {
            QTest::mouseClick(effort->lockedChip(), Qt::LeftButton);
            store->agents().applyComposerEffortChange(EffortLevel::low);
        }
        EXPECT_EQ(store->agents().composerEffort(), c.locked ? EffortLevel::max : EffortLevel::low);
        store.reset();
        spinUntil([] { return store::QuorAppStore::runningJobs() == 0; });
    }
}

}  // namespace
}  // namespace quorlex::agents
