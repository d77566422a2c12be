// Steering a session, the hand-off after a spawn on this machine or on a paired device, the
// composer's choice kept in the stored sidebar layout, and what a switched session inherits,
// against a scripted daemon.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "model/TerminalInputRefusal.hpp"
#include "model/tests/FleetTestDirectory.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreFleet.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;
using Selection = ComposerModelSelection;

// A session as the daemon would send it. A shell has an empty provider, and a session off this
// machine is labelled "Desk", which differs from both names the device list uses, so a test can
// tell which source a message took.
Json session(const std::string& id, const std::string& kind, const std::string& device = "local",
             std::int64_t startedAt = 100) {
    return {{"id", id},           {"kind", kind},          {"provider", kind == "shell" ? "" : kind},
            {"model", "sonnet"},  {"project", "atlas"},    {"device_id", device},
            {"started_at", startedAt}, {"device_label", device == "local" ? "This computer" : "Desk"}};
}

// The peer has both a name, "Desk Mac", and a short name, "DESK"; the spawn test expects the short
// one in its message.
const Json devices = Json::array(
    {{{"id", "local"}, {"name", "Workstation"}, {"is_local", true}, {"online", true}},
     {{"id", "peer-desk"},
      {"name", "Desk Mac"},
      {"online", true},
      {"short_name", "DESK"},
      {"short_name_source", "radozu"}}});

class StoreSteer : public ScriptedStoreTest {
  protected:
    // Hides the base connect() and adds the device list to the workspace. Since "devices" is then
    // present, answerWorkspace does not put in its default of the local computer alone.
    void connect(Json sessions) {
        ScriptedStoreTest::connect({{"sessions", std::move(sessions)}, {"devices", devices}});
        ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    }
    // Gives an empty string when the session has no notice, so an empty expectation in a table
    // means that nothing was said at its terminal.
    std::string feedback(const std::string& id) const {
        const auto& notices = store->banners().terminalFeedback();
        const auto it = notices.find(id);
        return it == notices.end() ? "" : it->second.text;
    }
};

// An outcome can surface in three places: the status banner, the error banner and the feedback at
// the session's terminal. Each case checks all three, so a message in the wrong place fails as
// well as a missing one.
TEST_F(StoreSteer, AQueuedPromptIsReportedAndARefusalIsSaidWhereItBelongs) {
    struct Case {
        const char* name;
        std::string reply;
        // What steerSession returns. It is true for any accepted reply, even one neither delivered
        // nor queued, and false for a refusal.
        bool result;
        std::string status;
        std::string banner;
        std::string feedback;
    };
    const auto steered = [](bool delivered, bool queued, std::optional<std::string> held) {
        Json r = {{"delivered", delivered}, {"queued", queued}, {"session", session("a", "claude")}};
        // The reason is left out of the reply when there is none, which is how the first case gets
        // the store's own default wording.
        if (held) r["held_reason"] = *held;
        return Json{{"ok", true}, {"result", r}}.dump();
    };
    const auto refused = [](const std::string& code) {
        return Json{{"ok", false}, {"error", {{"code", code}, {"message", "raw words"}}}}.dump();
    };
    const Case cases[] = {
        {"queued", steered(false, true, std::nullopt), true, "Queued prompt in FIFO order", "", ""},
        {"queued with the daemon's reason", steered(false, true, "Queued by request"), true,
         "Queued by request", "", ""},
        {"delivered", steered(true, false, std::nullopt), true, "", "", ""},
        {"held without queueing", steered(false, false, "Held"), true, "", "", ""},
        {"the screen moved on", refused("screen_epoch_changed"), false, "", "", inputNotSentText},
        {"any other refusal", refused("session_not_found"), false, "", "[session_not_found] raw words",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case keeps banners and feedback of the previous one out of the
        // checks. On the first pass there is no store yet and the release simply finds nothing to
        // end.
        release(store);
        connect(Json::array({session("a", "claude")}));
        // The reply is given as a complete text with its "ok" flag, so a case can refuse;
        // answer(), used in the tests below, is given just the result.
        daemon.replyText("session.steer", c.reply);
        EXPECT_EQ(await(store->steerSession("a", "  next step \n", SteerMode::auto_)), c.result);
        // The daemon outlives the stores, so requests from earlier cases are still in its log and
        // the last one belongs to this case. The blanks around the prompt are gone: "  next step
        // \n" was sent as "next step".
        EXPECT_EQ(sent("session.steer").back(),
                  (Json{{"id", "a"}, {"prompt", "next step"}, {"mode", "auto"}}));
        // A held reason counts only together with queueing: "Queued by request" is shown, while
        // "Held" on an unqueued prompt leaves the status empty.
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(banner(), c.banner);
        EXPECT_EQ(feedback("a"), c.feedback);
    }
    const auto requests = sent("session.steer").size();
    // Trimming leaves nothing of this prompt, so the call returns false without a request.
    EXPECT_FALSE(await(store->steerSession("a", " \n\t", SteerMode::now)));
    EXPECT_EQ(sent("session.steer").size(), requests) << "a blank prompt is not sent";
}

// Calls the static normalisation directly, with no store or daemon. For a request meant for this
// machine it raises the effort of agents and expands the home folder; for another device it trims
// the device id and leaves the rest.
TEST(SpawnNormalisation, OnlyARequestForThisMachineIsAdjusted) {
    struct Case {
        const char* name;
        std::optional<std::string> device;
        std::optional<SessionKind> kind;
        std::optional<std::string> cwd;
        // False stands for a connection to a daemon elsewhere: the effort is still raised, but "~"
        // is left alone, since the home folder known here is not that machine's.
        bool onThisMac;
        std::optional<std::string> sentDevice;
        std::optional<EffortLevel> sentEffort;
        std::optional<std::string> sentCwd;
    };
    // The requests all go in with high. Claude and codex sessions for the connected machine come
    // out with max, while a shell or a session for another device keeps high.
    const auto high = EffortLevel::high, max = EffortLevel::max;
    // The connected device is "dev-1", so " dev-1 " is trimmed and treated as this machine, and "
    // ~/a " becomes "/home/me/a". A lone "~" gives "/home/me", but "~other" stays as it is because
    // no slash follows the tilde.
    const Case cases[] = {
        {"blank device is none", "  \n", SessionKind::claude, "~/src", true, std::nullopt, max,
         "/home/me/src"},
        {"local", "local", SessionKind::codex, "~", true, "local", max, "/home/me"},
        {"the connected device", " dev-1 ", SessionKind::claude, " ~/a ", true, "dev-1", max,
         "/home/me/a"},
        {"a shell keeps its effort", std::nullopt, SessionKind::shell, "/tmp", true, std::nullopt,
         high, "/tmp"},
        {"remote connection: no expansion", std::nullopt, SessionKind::claude, "~/src", false,
         std::nullopt, max, "~/src"},
        {"a folder of blanks goes as typed", std::nullopt, SessionKind::claude, "   ", true,
         std::nullopt, max, "   "},
        {"not a home folder", std::nullopt, SessionKind::claude, "~other", true, std::nullopt, max,
         "~other"},
        {"another device keeps everything", " peer-desk ", SessionKind::claude, "~/src", true,
         "peer-desk", high, "~/src"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSpawnParams params;
        params.deviceId = c.device;
        params.kind = c.kind;
        params.cwd = c.cwd;
        params.effort = EffortLevel::high;
        const auto out = AgentsStore::normalizedSpawnParams(params, c.onThisMac,
                                                             std::string("dev-1"), true, "/home/me");
        EXPECT_EQ(out.deviceId, c.sentDevice);
        EXPECT_EQ(out.effort, c.sentEffort);
        EXPECT_EQ(out.cwd, c.sentCwd);
    }
}

// After a spawn on this machine the store selects the session, moves to agents, tells the opener
// and remembers the composer's choice under the new id.
TEST_F(StoreSteer, ASessionStartedHereIsSelectedAndItsChoiceKeptInTheStoredLayout) {
    // Both sessions are in the workspace from the start, so a read of it after the spawn still
    // lists the one the daemon names.
    connect(Json::array({session("fresh", "claude"), session("sh", "shell")}));
    struct Case {
        const char* name;
        Json reply;
        std::optional<ModelTier> tier;
        std::optional<ModelClass> modelClass;
        std::optional<Selection> remembered;
    };
    // A tier takes precedence over a class: sonnet with standard is remembered as pinned sonnet.
    // Without a tier the frontier class gives the best available frontier, and with neither the
    // default is kept.
    const Case cases[] = {
        {"a pinned tier", session("fresh", "claude"), ModelTier::sonnet, ModelClass::standard,
         Selection::pinned(ModelTier::sonnet)},
        {"frontier class", session("fresh", "claude"), std::nullopt, ModelClass::frontier,
         Selection::bestAvailableFrontier()},
        {"no choice", session("fresh", "claude"), std::nullopt, std::nullopt,
         Selection::bestAvailableDefault()},
        {"a shell remembers nothing", session("sh", "shell"), std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three cases use the id "fresh", so the layout is emptied first; otherwise a choice
        // remembered by the previous case could satisfy this one.
        store->sidebarPreferences().setLayout({});
        store->setSelectedSessionId(std::nullopt);
        // Starts on another section, so arriving at agents is the work of the spawn.
        store->selectWorkspace(AppSection::board);
        daemon.answer("session.spawn", c.reply);
        SessionSpawnParams params;
        params.modelTier = c.tier;
        params.modelClass = c.modelClass;
        std::vector<std::string> created;
        ASSERT_TRUE(await(store->agents().spawnSession(
            params, true, [&](const SessionSnapshot& s) { created.push_back(s.id); })))
            << banner();
        const std::string id = c.reply.at("id");
        EXPECT_EQ(created, std::vector<std::string>{id});
        EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>(id));
        EXPECT_EQ(store->selectedSection(), AppSection::agents);
        EXPECT_EQ(status(), "") << "no banner for a session on this machine";
        EXPECT_EQ(store->agents().rememberedComposerSelection(id), c.remembered);
        // Stored with the sidebar layout of the connection, as the sidebar reads it.
        AgentSidebarPreferences stored(store->sidebarPreferences().key(), settings.get());
        ASSERT_TRUE(stored.key());
        EXPECT_EQ(stored.layout(), store->sidebarPreferences().layout());
    }
    // Not asked to select: the selection stays.
    store->setSelectedSessionId("sh");
    daemon.answer("session.spawn", session("fresh", "claude"));
    // The same spawn with selecting turned off and an empty callback must still succeed.
    ASSERT_TRUE(await(store->agents().spawnSession({}, false, {})));
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("sh"));
}

// Uses the same request with different replies. The device in the reply decides whether the start
// is confirmed, and the fleet directory decides whether there is a session to open.
TEST_F(StoreSteer, ASessionStartedOnAPairedDeviceOpensInTheFleetAndSaysWhere) {
    connect(Json::array());
    // The fleet list the store looks in for the started session; deskTarget() below is the entry
    // it should select.
    daemon.answer("fleet.list", quorlex::testing::deskDirectory().toJson());
    SessionSpawnParams params;
    params.deviceId = " peer-desk ";
    params.kind = SessionKind::claude;
    params.modelTier = ModelTier::opus;
    params.cwd = "~/src";
    bool called = false;
    const auto onCreated = [&](const SessionSnapshot&) { called = true; };

    // The reply names another device: the start cannot be confirmed.
    daemon.answer("session.spawn", session("sess-1", "claude", "peer-other"));
    // The request asked for peer-desk and the reply says peer-other, so the spawn returns false
    // and shows an error, although the daemon accepted it.
    EXPECT_FALSE(await(store->agents().spawnSession(params, true, onCreated)));
    EXPECT_EQ(banner(), AgentsStore::unconfirmedSpawnDeviceText);
    EXPECT_EQ(sent("session.spawn").back().at("device_id"), "peer-desk");
    // "~" is sent unexpanded, because this machine's home folder means nothing on the other
    // device.
    EXPECT_EQ(sent("session.spawn").back().at("cwd"), "~/src") << "the device's own folder";

    daemon.answer("session.spawn", session("sess-1", "claude", "peer-desk"));
    ASSERT_TRUE(await(store->agents().spawnSession(params, true, onCreated))) << banner();
    EXPECT_EQ(banner(), "");
    // "DESK" is the short name from the workspace's device list. It wins over the full name "Desk
    // Mac" and over the label "Desk" in the reply.
    EXPECT_EQ(status(), "Started session on DESK");
    EXPECT_EQ(store->fleet().nativeFleet().selected(), quorlex::testing::deskTarget());
    EXPECT_EQ(store->selectedSection(), AppSection::agents);
    EXPECT_FALSE(called) << "the opener hears only of sessions on this machine";
    // The composer's choice of opus is not kept for a session on another device.
    EXPECT_FALSE(store->agents().rememberedComposerSelection("sess-1"));

    // A device the workspace does not list goes by the reply's own label; another start of
    // the listed session that the directory does not show opens nothing.
    store->selectWorkspace(AppSection::agents);
    params.deviceId = "peer-new";
    // Same id as before but started at 200 instead of 100, so it counts as a different run.
    Json elsewhere = session("sess-1", "claude", "peer-new", 200);
    elsewhere["device_label"] = "Laptop";
    daemon.answer("session.spawn", elsewhere);
    ASSERT_TRUE(await(store->agents().spawnSession(params, true, onCreated))) << banner();
    EXPECT_EQ(status(), "Started session on Laptop");
    // The spawn still succeeds and says where it ran, but the fleet selection made by the previous
    // start must not stand in for this one.
    EXPECT_FALSE(store->fleet().nativeFleet().selected());
}

// A switch replaces a session by one with a new id, so whatever the sidebar keeps by id has to be
// carried over or the user's name and grouping would be lost.
TEST_F(StoreSteer, ASwitchedSessionInheritsTheSidebarEntriesAndTheCompanionOfTheOldOne) {
    connect(Json::array({session("old", "codex")}));
    // Fills three parts of the layout for "old": its name, its group and its place in that group's
    // order.
    store->sidebarPreferences().edit([](AgentSidebarLayout& layout) {
        layout.sessionNames["old"] = "Parser work";
        layout.destinations["old"] = "group/ABC";
        layout.sessionOrder["group/ABC"] = {"old"};
    });
    store->agents().rememberComposerSelection(Selection::pinned(ModelTier::opus), "old");
    std::vector<std::pair<std::string, std::string>> switched;
    // The signal passes the old id, the new session and the session list from before the switch,
    // in which a listener can still find the old one.
    QObject::connect(&store->agents(), &AgentsStore::sessionSwitched,
                     [&](const std::string& oldId, const SessionSnapshot& next,
                         const std::vector<SessionSnapshot>& sessions) {
                         switched.emplace_back(oldId, next.id);
                         EXPECT_EQ(sessions.size(), 1u) << "the workspace before the switch";
                     });
    daemon.answer("session.switch", session("new", "claude"));
    ASSERT_EQ(await(store->agents().switchSession("old", std::nullopt, ModelTier::opus, std::nullopt)),
              std::optional<std::string>("new"))
        << banner();
    // Adopted twice: when the reply came and again after the read that may predate it.
    ASSERT_FALSE(switched.empty());
    // The front entry is compared and not the count, since the same switch may be announced more
    // than once.
    EXPECT_EQ(switched.front(), (std::pair<std::string, std::string>("old", "new")));
    AgentSidebarPreferences stored(store->sidebarPreferences().key(), settings.get());
    const auto& layout = stored.layout();
    EXPECT_EQ(layout.sessionNames.at("new"), "Parser work");
    EXPECT_EQ(layout.destinations.at("new"), "group/ABC");
    // The new id goes in directly before the old one, which keeps its entry: {"old"} becomes
    // {"new", "old"}. Adopting the switch again must not add a second "new".
    EXPECT_EQ(layout.sessionOrder.at("group/ABC"), (std::vector<std::string>{"new", "old"}));
    ASSERT_TRUE(layout.modelSelections);
    // The old session remembered opus and the switch asks for opus, so both sources agree on the
    // value expected here.
    EXPECT_EQ(layout.modelSelections->at("new"), Selection::pinned(ModelTier::opus));
}


}  // namespace
}  // namespace quorlex::store
