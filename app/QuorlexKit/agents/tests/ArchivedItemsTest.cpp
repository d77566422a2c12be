// The archived-items sheet on the sample workspace: a session and a group archived from the
// sidebar's store actions are listed, searched, and come back with Restore; an ended session
// is not offered.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "WorkspaceTestSupport.hpp"
#include "agents/ArchivedItemsSheet.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "store/SessionArchive.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Finds controls of the sheet by the text a user would see, so the tests press and read what is on
// screen. Both lookups skip hidden widgets, and the button lookup returns the first visible match,
// which makes the order of the rows matter when two buttons share a text. The first test drives an
// open sheet through archive, search and restore, checking the sheet's rows and the store's
// archive side by side. The second edits a copy of the store's snapshot, and the third goes
// straight to the rows object without building a sheet.
QPushButton* buttonWithText(QWidget& sheet, const QString& text) {
    for (auto* button : sheet.findChildren<QPushButton*>())
        if (button->text() == text && button->isVisibleTo(&sheet)) return button;
    return nullptr;
}

// Gives an empty string when no such label is visible, so comparing the result with a message
// checks both that the notice is shown and what it says.
QString noneText(QWidget& sheet) {
    for (auto* label : sheet.findChildren<QLabel*>(QStringLiteral("archivedNone")))
        if (label->isVisibleTo(&sheet)) return label->text();
    return {};
}

TEST(ArchivedItems, ArchiveAndRestoreRoundTripOfASessionAndAGroup) {
    DemoStore demo;
    store::QuorAppStore& store = *demo.store;
    const auto running = [](const SessionSnapshot& s) {
        return !s.endedAt && !s.exitCode && s.state != AgentState::done && s.state != AgentState::failed;
    };
    const SessionSnapshot* session = nullptr;
    const SessionSnapshot* grouped = nullptr;
    // Takes the first running session and a running one from another group, so the session and the
    // group archived below do not overlap. There is no break, so the last session outside the
    // first one's group wins.
    for (const auto& s : store.snapshot().sessions) {
        if (!running(s)) continue;
        if (!session) session = &s;
        else if (store.sessionGroupKey(s) != store.sessionGroupKey(*session)) grouped = &s;
    }
    ASSERT_TRUE(session && grouped);
    // The pointers reach into the store's snapshot, so the id and the key are copied before
    // anything is archived.
    const std::string sessionId = session->id, groupKey = store.sessionGroupKey(*grouped);

    ArchivedItemsSheet sheet(store, 900.0);
    sheet.show();
    EXPECT_EQ(noneText(sheet), QStringLiteral("No archived items"));

    store.archive().archiveSession(sessionId);
    store.archive().archiveGroup(groupKey);
    EXPECT_FALSE(store.isSessionListed(*store.session(sessionId)));
    // The sheet was open before the archiving, so its rows have to follow the change. The wait
    // lets the event loop run before they are read.
    QTest::qWait(20);
    ASSERT_EQ(sheet.rows().archivedSessions.size(), 1u);
    EXPECT_EQ(sheet.rows().archivedSessions[0]->id, sessionId);
    ASSERT_EQ(sheet.rows().archived.size(), 1u);
    EXPECT_EQ(sheet.rows().archived[0].id, groupKey);

    // A search that matches nothing, then one by the session's title.
    sheet.searchField()->setText(QStringLiteral("no such thing"));
    EXPECT_EQ(noneText(sheet), QStringLiteral("No matching items"));
    // The title is put in upper case, so the search has to ignore case to find it.
    sheet.searchField()->setText(QString::fromStdString(SessionHistoryRows::of(store).title(*store.session(sessionId))).toUpper());
    EXPECT_EQ(sheet.rows().archivedSessions.size(), 1u) << sheet.searchField()->text().toStdString();
    // Emptying the search lists both rows again, which the two Restore clicks below depend on.
    sheet.searchField()->clear();

    // The group's Restore keeps the sheet open; the session's opens it and closes the sheet.
    QPushButton* restoreGroup = buttonWithText(sheet, QStringLiteral("Restore"));
    ASSERT_TRUE(restoreGroup);
    restoreGroup->click();
    QTest::qWait(20);
    EXPECT_FALSE(store.archive().archivedGroups().contains(groupKey));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.rows().archived.empty());
    // With the group's row gone, the first visible Restore button is now the session's.
    QPushButton* restoreSession = buttonWithText(sheet, QStringLiteral("Restore"));
    ASSERT_TRUE(restoreSession);
    restoreSession->click();
    EXPECT_FALSE(store.archive().archivedSessions().contains(sessionId));
    EXPECT_TRUE(store.isSessionListed(*store.session(sessionId)));
    // Restoring a session also selects it, which the group's restore is not checked for.
    EXPECT_EQ(store.selectedSessionId(), std::optional<std::string>(sessionId));
    EXPECT_FALSE(sheet.isVisible());
}

TEST(ArchivedItems, AnEndedSessionIsNotOfferedThoughItStaysArchived) {
    DemoStore demo;
    store::QuorAppStore& store = *demo.store;
    StateSnapshot workspace = store.snapshot();
    ASSERT_FALSE(workspace.sessions.empty());
    // An end 60 after the start is enough to make the session ended, while its other fields stay
    // as the sample has them.
    workspace.sessions.front().endedAt = workspace.sessions.front().startedAt + 60;
    const std::string ended = workspace.sessions.front().id;
    store.applyLocalEdit(workspace);
    store.archive().archiveSession(ended);
    ArchivedItemsSheet sheet(store, std::nullopt);
    // The archive still holds the id while the rows leave it out, so the choice is made when the
    // rows are built and not by removing the entry.
    EXPECT_TRUE(store.archive().archivedSessions().contains(ended));
    EXPECT_TRUE(sheet.rows().archivedSessions.empty());
    EXPECT_EQ(noneText(sheet), QStringLiteral("No archived items"));
    EXPECT_EQ(sheet.minimumWidth(), 380);
}

// Only what navigation shows comes back from here: an archived session of another computer
// or a companion shell is not listed; a search by the computer's short name finds its sessions.
TEST(ArchivedItems, OnlyThisComputersSessionsAreListedAndTheShortNameFindsThem) {
    StateSnapshot workspace = store::emptyWorkspaceState();
    DeviceSummary local = localDevice();
    local.shortName = "DESK";
    DeviceSummary peer = localDevice("peer");
    peer.isLocal = false;
    workspace.devices = {local, peer};
    // The title repeats its project in front of the dot. The rows drop that part, so "atlas · fix
    // login" is expected as "fix login".
    SessionSnapshot mine = session("mine", "atlas", "atlas \u00b7 fix login");
    SessionSnapshot far = session("far", "atlas");
    far.deviceId = "peer";
    SessionSnapshot companion = session("companion", "atlas");
    companion.kind = SessionKind::shell;
    companion.workspace = "quor-companion/mine";
    workspace.sessions = {mine, far, companion};
    auto store = previewStore(workspace);
    // All three are archived alike, so the two that are absent from the rows were left out by the
    // rows themselves.
    for (const char* id : {"mine", "far", "companion"}) store->archive().archiveSession(id);
    const auto rows = SessionHistoryRows::of(*store);
    ASSERT_EQ(rows.archivedSessions.size(), 1u);
    EXPECT_EQ(rows.archivedSessions[0]->id, "mine");
    EXPECT_EQ(rows.title(*rows.archivedSessions[0]), "fix login");
    EXPECT_EQ(rows.filtered(QStringLiteral("desk")).archivedSessions.size(), 1u)
        << rows.searchLine(*rows.archivedSessions[0]).toStdString();
    EXPECT_TRUE(rows.filtered(QStringLiteral("laptop")).archivedSessions.empty());
}

}  // namespace
}  // namespace quorlex::agents
