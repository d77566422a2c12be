// Which sessions the workspace shows and finds by id, the sidebar's requests that the desktop
// notifications and the badge follow, and opening a session from a sheet.
#include <gtest/gtest.h>

#include <tuple>

#include "StoreTestSupport.hpp"
#include "store/SessionArchive.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Json = nlohmann::json;
using Kind = ConnectionBadgeState::Kind;

// The defaults describe a device that is online and has no tunnel scope, so a case spells out just
// what makes it differ.
DeviceSummary device(std::string id, bool local, bool online = true,
                     std::optional<std::string> scope = std::nullopt) {
    DeviceSummary d;
    d.id = std::move(id);
    d.isLocal = local;
    d.online = online;
    d.tunnelScope = std::move(scope);
    return d;
}

// A workspace device is found when exactly one local device is online, its id is unique in the
// list and the connection is not disconnected. The row with the id twice has a single local device
// and still finds none, because the peer shares its id. On a remote connection shells also need
// the scope "admin"; a missing scope or another one still finds the device, but without shells.
TEST(WorkspaceDevice, OneLocalOnlineDeviceAndShellsOnlyWithTheAdministratorsScopeRemotely) {
    const ConnectionBadgeState live{Kind::liveSocket, {}, {}}, remote{Kind::remoteHTTP, {}, {}},
        demo{Kind::offlineDemo, {}, {}}, gone{Kind::disconnected, {}, {}};
    const struct {
        const char* name;
        std::vector<DeviceSummary> devices;
        ConnectionBadgeState state;
        // This has three outcomes: none for no device, false for a device without shells, true for
        // one that shows them.
        std::optional<bool> shells;  // none: no workspace device
    } cases[] = {
        {"live socket", {device("local", true), device("peer", false)}, live, true},
        {"the demo", {device("local", true)}, demo, true},
        {"disconnected", {device("local", true)}, gone, std::nullopt},
        {"two local devices", {device("a", true), device("b", true)}, live, std::nullopt},
        {"no local device", {device("peer", false)}, live, std::nullopt},
        {"the local device offline", {device("local", true, false)}, live, std::nullopt},
        {"its id twice", {device("local", true), device("local", false)}, live, std::nullopt},
        {"remote, administrator", {device("local", true, true, "admin")}, remote, true},
        {"remote, no scope", {device("local", true)}, remote, false},
        {"remote, stream scope", {device("local", true, true, "stream_steer")}, remote, false},
    };
    for (const auto& c : cases) {
        StateSnapshot snapshot;
        snapshot.devices = c.devices;
        const auto found = QuorAppStore::workspaceDevice(snapshot, c.state);
        EXPECT_EQ(found.has_value(), c.shells.has_value()) << c.name;
        // The expectation above does not stop the test on a mismatch, so both optionals are
        // checked again before they are read.
        if (found && c.shells) {
            EXPECT_EQ(found->showsShells, *c.shells) << c.name;
        }
    }
}

Json sessionJson(const std::string& id, Json extra = Json::object()) {
    Json s = {{"id", id}, {"project", "atlas"}, {"started_at", 1000}, {"state", "idle"},
              {"device_id", "local"}};
    // Keys in extra overwrite the defaults, so a row given {"device_id", "peer"} moves to the
    // other computer and keeps the rest.
    s.update(extra);
    return s;
}

class WorkspaceSessions : public ScriptedStoreTest {
  protected:
    // The first call opens the store on the scripted workspace; later calls refresh that same
    // store, so a second call in a test checks how a new read replaces the old state.
    void open(Json sessions, Json notifications = Json::array()) {
        // The answer has to be in place before the store reads. The cursor ends in the read's
        // number: the first read gives a last group of eleven zeros and a 1. One digit fits there,
        // so a tenth read in one test would make that group 13 characters long.
        answerWorkspace({{"devices", Json::array({localDeviceJson(),
                                                  {{"id", "peer"}, {"online", true}, {"is_local", false}}})},
                         {"sessions", std::move(sessions)},
                         {"notifications", std::move(notifications)}},
                        "00000000-0000-4000-8000-00000000000" + std::to_string(++reads));
        if (!store) {
            openStore([this](StoreOptions& options) {
                // The coordinator can be handed over only while the store is being opened. It
                // shares the fixture's sink, through which the tests see what reached the desktop.
                options.notificationCoordinator = std::make_shared<NotificationCoordinator>(sink);
            });
        } else {
            await(store->refreshSnapshot(false));
        }
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> ids;
        for (const auto* s : store->unarchivedSessions()) ids.push_back(s->id);
        return ids;
    }
    std::vector<std::string> banners() const {
        std::vector<std::string> ids;
        for (const auto& b : sink->deliveredBanners()) ids.push_back(b.id);
        return ids;
    }
    std::shared_ptr<InMemoryNotificationSink> sink = std::make_shared<InMemoryNotificationSink>();
    // The number of the latest read, which is also the end of its cursor; a change set has to name
    // that cursor as its base.
    int reads = 0;
};

TEST_F(WorkspaceSessions, OnlyThisComputersUniqueSessionsWithoutCompanionShellsAreFoundAndListed) {
    open(Json::array({sessionJson("agent"), sessionJson("twice"),
                      sessionJson("twice", {{"device_id", "peer"}}),
                      sessionJson("elsewhere", {{"device_id", "peer"}}),
                      sessionJson("companion", {{"kind", "shell"}, {"workspace", "quor-companion/agent"}}),
                      sessionJson("shell", {{"kind", "shell"}}),
                      sessionJson("ended", {{"exit_code", 0}})}));
    // Finding by id is wider than listing: "ended" is found here but is missing from the list
    // below.
    for (const char* id : {"agent", "shell", "ended"}) EXPECT_TRUE(store->session(id)) << id;
    // "twice" is not found although one of its two rows is on this computer, because an id that
    // stands for two sessions cannot say which is meant.
    for (const char* id : {"twice", "elsewhere", "companion", "missing"})
        EXPECT_FALSE(store->session(id)) << id;
    EXPECT_EQ(listed(), (std::vector<std::string>{"agent", "shell"}));
    // A session filed in a folder of the user's leaves the lists when that folder is archived.
    store->sidebarPreferences().edit([](auto& layout) { layout.destinations["shell"] = "user/tools"; });
    // The group key must follow the new destination first, since archiving the folder reaches the
    // session through that key.
    EXPECT_EQ(store->sessionGroupKey(*store->session("shell")), "user/tools");
    store->archive().archiveGroup("user/tools");
    EXPECT_EQ(listed(), (std::vector<std::string>{"agent"}));
}

TEST_F(WorkspaceSessions, OpeningASessionFromASheetClosesIt) {
    open(Json::array({sessionJson("a"), sessionJson("b")}));
    // The sheet is opened again before the second attempt because opening "b" has closed it;
    // without that, the check for the unknown id would start with no sheet to keep.
    store->palette().setActiveSheet(std::string("archivedItems"));
    store->openSession("b");
    EXPECT_EQ(store->palette().activeSheet(), std::nullopt);
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("b"));
    store->palette().setActiveSheet(std::string("archivedItems"));
    store->openSession("nobody");
    EXPECT_EQ(store->palette().activeSheet(), std::optional<std::string>("archivedItems")) << "an unknown id does nothing";
}

// The desktop shows what the sidebar lists: the request's own notification with its words, and
// nothing for a session at its limit, an archived one or another computer's; the badge counts
// the same, and a request answered goes from the desktop.
TEST_F(WorkspaceSessions, NotificationsAndTheBadgeFollowTheSidebarsRequests) {
    // Both the state and the screen have to show the request; the answered row further down
    // changes the two together.
    const Json permission = {{"state", "needs_permission"}, {"screen_state", "permission_prompt"}};
    const Json sessions = Json::array(
        {sessionJson("asks", permission), sessionJson("archived", permission),
         sessionJson("limited", {{"screen_state", "limit_dialog"}, {"state", "rate_limited"}}),
         sessionJson("remote", {{"device_id", "peer"}, {"state", "needs_permission"},
                                {"screen_state", "permission_prompt"}})});
    // The notices are all unread, at the same level and with sound, so what separates them is the
    // session they belong to.
    const auto notice = [](const std::string& id, const std::string& session, const std::string& title,
                           const std::string& body) {
        return Json{{"id", id},       {"session_id", session}, {"level", "warn"},  {"title", title},
                    {"body", body},   {"created_at", 2000},    {"read", false},    {"sound", true}};
    };
    const Json notes = Json::array(
        {notice("perm:asks", "asks", "atlas needs permission", "Do you want to proceed?\ntouch x"),
         notice("perm:archived", "archived", "atlas needs permission", "rm -rf build"),
         notice("limit:limited", "limited", "atlas reached a usage limit", "limit reached"),
         notice("perm:remote", "remote", "atlas needs permission", "elsewhere")});
    open(sessions, notes);
    // The session is archived after the read has brought in its notice, and no read follows before
    // the checks, so archiving alone must keep that notice off the desktop.
    store->archive().archiveSession("archived");
    ASSERT_EQ(banners(), (std::vector<std::string>{"perm:asks"}));
    EXPECT_EQ(sink->deliveredBanners()[0].title, "atlas needs permission");
    EXPECT_EQ(sink->deliveredBanners()[0].body, "Do you want to proceed?\ntouch x");
    // Four unread notices came in, but the badge counts the single one whose banner is shown.
    EXPECT_EQ(sink->badgeCount(), 1);

    // Answered: the prompt is gone from the screen, and so is the notification.
    Json answered = sessions;
    // Row 0 is "asks", so the order of the rows in the sessions array matters here.
    answered[0]["screen_state"] = "empty_input_box";
    answered[0]["state"] = "idle";
    // The same notices are sent again, with "perm:asks" still unread. The banner must therefore go
    // because its session no longer asks, not because the notice went away.
    open(answered, notes);
    EXPECT_TRUE(banners().empty());
    EXPECT_EQ(sink->badgeCount(), 0);
}

// Each read is laid into the storage an earlier one left: a workspace that shrinks, a row that
// loses lines or a field, and a change set on top show exactly what the daemon last said.
TEST_F(WorkspaceSessions, EachReadShowsExactlyTheLatestWorkspace) {
    // The line number is written as one digit after a zero, so the times stay well formed for up
    // to ten lines.
    const auto screen = [](int lines) {
        Json out = Json::array();
        for (int i = 0; i < lines; ++i)
            out.push_back("Sun Dec 20 23:0" + std::to_string(i) + ":00 UTC 2026");
        return out;
    };
    // A row is reduced to its id, title, number of screen lines and whether a prompt is set, the
    // parts that a reused row could wrongly carry over.
    const auto shown = [this] {
        std::vector<std::tuple<std::string, std::string, std::size_t, bool>> rows;
        for (const auto& s : store->snapshot().sessions)
            rows.emplace_back(s.id, s.title, s.screenLines.size(), s.activePrompt.has_value());
        return rows;
    };
    using Rows = std::vector<std::tuple<std::string, std::string, std::size_t, bool>>;
    open(Json::array({sessionJson("a", {{"title", "first"}, {"screen_lines", screen(3)},
                                        {"active_prompt", "date"}}),
                      sessionJson("b", {{"title", "b"}}), sessionJson("c", {{"title", "c"}})}));
    EXPECT_EQ(shown(), (Rows{{"a", "first", 3, true}, {"b", "b", 0, false}, {"c", "c", 0, false}}));
    // "a" goes from 3 lines to 1 and its prompt is not sent, so the prompt must be cleared, not
    // kept. "b" is gone, which moves "c" from index 2 to index 1.
    open(Json::array({sessionJson("a", {{"title", "second"}, {"screen_lines", screen(1)}}),
                      sessionJson("c", {{"title", "c"}})}));
    EXPECT_EQ(shown(), (Rows{{"a", "second", 1, false}, {"c", "c", 0, false}}));
    // Now "c" takes index 0, where "a" stood, and grows from no lines to 4; nothing of "a" may
    // show through.
    open(Json::array({sessionJson("c", {{"title", "c"}, {"screen_lines", screen(4)}})}));
    EXPECT_EQ(shown(), (Rows{{"c", "c", 4, false}}));

    // A change set on the version just read replaces its one row.
    daemon.answer("state.snapshot",
                  {{"cursor", "00000000-0000-4000-8000-0000000000ff"},
                   {"base", "00000000-0000-4000-8000-00000000000" + std::to_string(reads)},
                   {"changes", {{"rows", Json::array({{{"index", 0},
                                                       {"session", sessionJson("c", {{"title", "third"}})}}})}}}});
    // This refreshes directly because open would script a full workspace and raise the read
    // number. Three reads have been made, so the base ends in 3 and matches the version the store
    // holds.
    await(store->refreshSnapshot(false));
    // The row is replaced whole, not field by field: the new one has no screen lines, so the 4
    // from the last read drop to 0.
    EXPECT_EQ(shown(), (Rows{{"c", "third", 0, false}}));
}

}  // namespace
}  // namespace quorlex::store
