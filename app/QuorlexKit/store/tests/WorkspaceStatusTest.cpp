// The agents' workspace status as the store derives it from each snapshot: the most urgent
// listed session wins, plain shells and ended sessions count for nothing, and the paired agents
// of the fleet raise it only while the fleet belongs to the live connection.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "model/tests/FleetTestDirectory.hpp"
#include "store/SessionArchive.hpp"
#include "store/StoreFleet.hpp"
#include "store/status/WorkspaceStatusStore.hpp"

namespace quorlex::store {
namespace {

using namespace testing;
using Json = nlohmann::json;
using Status = AgentWorkspaceStatus;

// The defaults describe an agent on this computer that has not ended; keys in extra overwrite
// them, as for a plain shell or an ended session.
Json session(std::string id, std::string state, Json extra = Json::object()) {
    Json s = {{"id", id},           {"device_id", "local"}, {"started_at", 1000},
              {"kind", "claude"},   {"project", "atlas"},   {"state", std::move(state)},
              {"model", "claude-opus-4"}};
    s.update(extra);
    return s;
}

class WorkspaceStatus : public ScriptedStoreTest {
  protected:
    // Answers the next read with `sessions` under a fresh cursor and reads it.
    void show(const Json& sessions) {
        char cursor[40];
        // The number is padded to 12 digits, the length of the cursor's last group. With the 24
        // characters before it and the closing zero that makes 37, which fits the 40 of the
        // buffer.
        std::snprintf(cursor, sizeof cursor, "00000000-0000-4000-8000-%012d", ++reads_);
        answerWorkspace({{"sessions", sessions}}, cursor);
        await(store->refreshSnapshot(false));
    }
    int reads_ = 0;
};

TEST_F(WorkspaceStatus, TheMostUrgentListedSessionDecides) {
    connect();
    // The model is emptied along with the kind, because the default row names one and a plain
    // shell runs none.
    const Json shell = {{"kind", "shell"}, {"model", ""}};
    // The pair of asking and working comes in both orders, so the result cannot depend on which
    // session is listed first. A starting session outweighs a ready one, and queued questions
    // raise an idle agent to needing the user.
    const struct Case {
        const char* what;
        Json sessions;
        Status expected;
    } cases[] = {
        {"no sessions", Json::array(), Status::empty},
        {"an idle agent", Json::array({session("a", "idle")}), Status::ready},
        {"ready and working", Json::array({session("a", "idle"), session("b", "thinking")}),
         Status::working},
        {"ready and starting", Json::array({session("a", "idle"), session("b", "starting")}),
         Status::unconfirmed},
        {"a tool run", Json::array({session("a", "tool_running")}), Status::working},
        {"working, then asking", Json::array({session("a", "thinking"), session("b", "needs_input")}),
         Status::needsYou},
        {"asking, then working", Json::array({session("a", "needs_input"), session("b", "thinking")}),
         Status::needsYou},
        {"a permission prompt",
         Json::array({session("a", "needs_permission", {{"screen_state", "permission_prompt"}})}),
         Status::needsYou},
        {"queued questions at an idle prompt",
         Json::array({session("a", "idle", {{"pending_question_count", 2}})}), Status::needsYou},
        {"a plain shell at work", Json::array({session("a", "thinking", shell)}), Status::empty},
        {"an ended agent", Json::array({session("a", "thinking", {{"ended_at", 2000}})}),
         Status::empty},
    };
    // The cases share one store, so each read must also undo the status the last one left: the
    // plain shell has to bring it from needing the user back to empty.
    for (const auto& c : cases) {
        show(c.sessions);
        EXPECT_EQ(store->workspaceStatus().localAgentStatus(), c.expected) << c.what;
        // With no fleet read, the overall status has nothing to add and must equal the local one.
        EXPECT_EQ(store->workspaceStatus().agentWorkspaceStatus(), c.expected) << c.what << ": no fleet read yet";
    }
}

TEST_F(WorkspaceStatus, HeadingMembersNameEveryListedSessionAndChangesAreTold) {
    connect();
    int told = 0;
    // The count starts after connecting, so signals sent while the store connects are not in it.
    QObject::connect(&store->workspaceStatus(), &WorkspaceStatusStore::changed, [&] { ++told; });
    // The shell is in a working state, yet the status below is ready: it takes part in the heading
    // but not in the status, which comes from "b" alone.
    show(Json::array({session("a", "thinking", {{"kind", "shell"}, {"model", ""}}),
                      session("b", "idle", {{"project", "beta"}}),
                      session("c", "idle", {{"exit_code", 0}})}));
    EXPECT_EQ(store->workspaceStatus().sidebarHeadingMembers(),
              (SidebarHeadingMembers{{"a", "atlas", false}, {"b", "beta", false}}))
        << "the plain shell still has its member; the ended session is not listed";
    EXPECT_EQ(store->workspaceStatus().localAgentStatus(), Status::ready);
    EXPECT_EQ(told, 2) << "members and status";
    // The ended session is left out and "b" gets a title. The members hold the id and the project,
    // not the title, so they compare equal and no signal may follow.
    show(Json::array({session("a", "thinking", {{"kind", "shell"}, {"model", ""}}),
                      session("b", "idle", {{"project", "beta"}, {"title", "renamed"}})}));
    EXPECT_EQ(told, 2) << "nothing the heading shows changed";

    // Archiving needs no new read to take effect. The shell is what remains, and it gives no
    // status, so ready falls to empty.
    store->archive().archiveSession("b");
    EXPECT_EQ(store->workspaceStatus().sidebarHeadingMembers(), (SidebarHeadingMembers{{"a", "atlas", false}}));
    EXPECT_EQ(store->workspaceStatus().localAgentStatus(), Status::empty);

    // Setting the same count twice must signal once. The total runs from 2 after the first read to
    // 4 after archiving and 5 here.
    store->workspaceStatus().setWorkspaceScheduleCount(3);
    store->workspaceStatus().setWorkspaceScheduleCount(3);
    EXPECT_EQ(store->workspaceStatus().workspaceScheduleCount(), 3);
    EXPECT_EQ(told, 5) << "archive: members and status; the count once";
}

TEST_F(WorkspaceStatus, PairedAgentsRaiseTheLocalStatus) {
    connect();
    // The assertion inside needs a lambda that returns nothing, and on failure it leaves the
    // lambda, not the whole test. The directory is scripted before the refresh that asks for it.
    auto paired = [&](std::vector<NativeFleetSession> sessions) {
        auto directory = quorlex::testing::deskDirectory();
        directory.sessions = std::move(sessions);
        daemon.answer("fleet.list", directory.toJson());
        ASSERT_TRUE(await(store->fleet().nativeFleet().refreshDirectory()));
    };
    // State, screen and questions are set separately, because the cases turn on how they combine:
    // an idle agent is ready at an empty prompt but unconfirmed on a screen that is not
    // recognized.
    auto desk = [](std::string id, AgentState state, ScreenState screen,
                   std::optional<std::uint32_t> questions = {}) {
        auto s = quorlex::testing::deskSession(std::move(id));
        s.state = state;
        s.screenState = screen;
        s.pendingQuestionCount = questions;
        return s;
    };
    // One pending question needs the user at an empty prompt, but not at a limit dialog. A session
    // that is done is left out even with a permission prompt on its screen, so the local agent's
    // working status stands.
    const struct Case {
        const char* what;
        Json local;
        std::vector<NativeFleetSession> remote;
        Status expected;
    } cases[] = {
        {"idle at an empty prompt", Json::array(),
         {desk("r", AgentState::idle, ScreenState::empty_input_box)}, Status::ready},
        {"idle elsewhere", Json::array(),
         {desk("r", AgentState::idle, ScreenState::unrecognized)}, Status::unconfirmed},
        {"a permission prompt while thinking", Json::array({session("a", "idle")}),
         {desk("r", AgentState::thinking, ScreenState::permission_prompt)}, Status::needsYou},
        {"questions at an idle prompt", Json::array(),
         {desk("r", AgentState::idle, ScreenState::empty_input_box, 1)}, Status::needsYou},
        {"a limit dialog asks for nothing more than its phase", Json::array(),
         {desk("r", AgentState::idle, ScreenState::limit_dialog, 1)}, Status::unconfirmed},
        {"rate limited", Json::array(),
         {desk("r", AgentState::rate_limited, ScreenState::unrecognized)}, Status::needsYou},
        {"ended remote sessions", Json::array({session("a", "thinking")}),
         {desk("r", AgentState::done, ScreenState::permission_prompt)}, Status::working},
        {"working locally, ready remotely", Json::array({session("a", "thinking")}),
         {desk("r", AgentState::idle, ScreenState::empty_input_box)}, Status::working},
    };
    // Both sides are replaced before the check, since the fleet of the case before stays in the
    // store until the next directory is read.
    for (const auto& c : cases) {
        show(c.local);
        paired(c.remote);
        EXPECT_EQ(store->workspaceStatus().agentWorkspaceStatus(), c.expected) << c.what;
    }

    // A fleet read on another connection no longer counts.
    paired({desk("r", AgentState::needs_input, ScreenState::unrecognized)});
    // With no local sessions left, the status can come from the paired agent alone.
    show(Json::array());
    // This has to hold first, or the empty status at the end would prove nothing about dropping
    // the fleet.
    ASSERT_EQ(store->workspaceStatus().agentWorkspaceStatus(), Status::needsYou);
    // No live connection comes of this socket, as the next check confirms, so the fleet read
    // earlier belongs to a connection that is gone.
    await(store->connectLocalSocket(root / "elsewhere.sock"));
    ASSERT_FALSE(store->connectionState().isLive());
    EXPECT_EQ(store->workspaceStatus().agentWorkspaceStatus(), Status::empty);
}

}  // namespace
}  // namespace quorlex::store
