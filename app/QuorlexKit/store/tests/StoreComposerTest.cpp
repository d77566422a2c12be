// The composer's model and effort following the selected session, and moving a session to
// another model, against a scripted daemon.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

// Exercises the composer side of the agents store: which model and effort it shows, what it
// remembers for a session, and whether a send steers the run, switches it first or starts a new
// one. The fixture's connect() takes the place of the base one and also insists on a live
// connection. Tests select a session, choose a model or effort and then compare the composer's
// state and the recorded requests. Where a test sets both, order matters, because choosing a model
// also sets the effort.
class StoreComposer : public ScriptedStoreTest {
  protected:
    void connect(Json state) {
        ScriptedStoreTest::connect(std::move(state));
        ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    }
    std::vector<std::string> order() const {
        std::vector<std::string> ids;
        for (const auto& s : store->snapshot().sessions) ids.push_back(s.id);
        return ids;
    }
};

// The provider follows the kind: "codex" gives codex, and everything else, a shell included, gives
// claude. An empty effort leaves the key out, while an empty model is still sent as "".
Json session(const std::string& id, const std::string& kind, const std::string& model,
             const std::string& effort) {
    Json s = {{"id", id}, {"kind", kind}, {"provider", kind == "codex" ? "codex" : "claude"},
              {"model", model}, {"project", "atlas"}};
    if (!effort.empty()) s["effort"] = effort;
    return s;
}

TEST_F(StoreComposer, TheComposerFollowsTheSelectedSession) {
    using Selection = ComposerModelSelection;
    struct Case {
        const char* name;
        // Empty means that nothing is selected, in which case the composer shows its defaults.
        std::optional<std::string> select;
        bool maxEffortOnly;
        Selection selection;
        EffortLevel effort;
    };
    // A remembered choice wins for the model, while the effort comes from the session: "high" for
    // the remembered one. An effort that cannot be read, such as "loud", ends at max, and so does
    // a shell's "low".
    const Case cases[] = {
        {"no session", std::nullopt, false, Selection::bestAvailableDefault(), EffortLevel::max},
        {"shell keeps nothing of its effort", "sh", false, Selection::bestAvailableDefault(),
         EffortLevel::max},
        {"remembered choice, configured effort", "remembered", false,
         Selection::pinned(ModelTier::sol), EffortLevel::high},
        {"frontier model", "frontier", false, Selection::bestAvailableFrontier(),
         EffortLevel::medium},
        {"standard model, unreadable effort", "standard", false, Selection::bestAvailableDefault(),
         EffortLevel::max},
        {"the policy forces max", "frontier", true, Selection::bestAvailableFrontier(),
         EffortLevel::max},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case opens its own store, since the policy arrives with the workspace.
        release(store);
        connect({{"sessions", Json::array({session("sh", "shell", "", "low"),
                                           session("remembered", "codex", "gpt-5", "high"),
                                           session("frontier", "claude", "astra-1", "medium"),
                                           session("standard", "claude", "sonnet", "loud")})},
                 {"policy", {{"max_effort_only", c.maxEffortOnly}}}});
        // Stored under one session id in every case, so the others also show that a choice made
        // for one session does not leak into another.
        store->agents().rememberComposerSelection(Selection::pinned(ModelTier::sol), "remembered");
        // Start away from the expected pair so that following it is seen, remembering nothing
        // for the selection the store came back with.
        store->setSelectedSessionId(std::nullopt);
        store->agents().applyComposerModelChange(Selection::pinned(ModelTier::luna));
        // Set after the model, because a model change brings its recommended effort and would
        // overwrite this one.
        store->agents().applyComposerEffortChange(EffortLevel::low);
        store->setSelectedSessionId(c.select);
        store->agents().syncComposerSelectionForSession(store->selectedSession());
        EXPECT_EQ(store->agents().composerModelSelection(), c.selection);
        EXPECT_EQ(store->agents().composerEffort(), c.effort);
    }
}

// The model is remembered per session, the effort is not. Session a starts at low, goes to medium
// by hand and to max with the choice of sonnet; after a visit to the shell it shows sonnet again,
// but with its own configured low.
TEST_F(StoreComposer, AModelChosenForASessionComesBackWithIt) {
    connect({{"sessions", Json::array({session("a", "claude", "opus", "low"),
                                       session("sh", "shell", "", "")})}});
    store->setSelectedSessionId("a");
    store->agents().applyComposerEffortChange(EffortLevel::medium);
    store->agents().applyComposerModelChange(ComposerModelSelection::pinned(ModelTier::sonnet));
    // Every tier recommends the highest effort.
    EXPECT_EQ(store->agents().composerEffort(), EffortLevel::max);
    store->setSelectedSessionId("sh");
    // A shell remembers no model.
    store->agents().applyComposerModelChange(ComposerModelSelection::pinned(ModelTier::luna));
    EXPECT_FALSE(store->agents().rememberedComposerSelection("sh"));
    // There is no explicit sync here: selecting the session is enough to replace luna by the
    // remembered sonnet.
    store->setSelectedSessionId("a");
    EXPECT_EQ(store->agents().composerModelSelection(), ComposerModelSelection::pinned(ModelTier::sonnet));
    EXPECT_EQ(store->agents().composerEffort(), EffortLevel::low);
}

TEST_F(StoreComposer, ASwitchedSessionTakesThePlaceAndTheChoiceOfTheOldOne) {
    connect({{"sessions", Json::array({session("first", "claude", "sonnet", ""),
                                       session("old", "codex", "gpt-5", "low")})}});
    store->setSelectedSessionId("old");
    // Made while "old" is selected, so the choice is stored for that id; the last checks look for
    // it under the new one.
    store->agents().applyComposerModelChange(ComposerModelSelection::pinned(ModelTier::opus));
    Json moved = session("new", "claude", "opus", "max");
    daemon.answer("session.switch", moved);

    // Held without awaiting, so the switch is still open for the second call and for the look at
    // the switching ids.
    auto switching = store->agents().switchSession("old", std::nullopt, ModelTier::opus, std::nullopt);
    // A second switch of the same session while the first is in flight sends nothing.
    EXPECT_FALSE(await(
        store->agents().switchSession("old", std::nullopt, ModelTier::sol, std::nullopt)));
    EXPECT_TRUE(store->agents().switchingSessionIDs().count("old"));
    const auto id = await(std::move(switching));
    ASSERT_EQ(id, std::optional<std::string>("new")) << banner();
    ASSERT_EQ(sent("session.switch").size(), 1u);
    // No effort given with a tier: the tier's recommended effort.
    EXPECT_EQ(sent("session.switch").at(0),
              (Json{{"id", "old"}, {"target_model_tier", "opus"}, {"effort", "max"}}));
    EXPECT_TRUE(store->agents().switchingSessionIDs().empty());
    EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("new"));
    // The workspace read after the switch predates it: the new session still shows.
    EXPECT_EQ(order(), (std::vector<std::string>{"first", "new", "old"}));
    EXPECT_EQ(store->agents().rememberedComposerSelection("new"),
              ComposerModelSelection::pinned(ModelTier::opus));
    EXPECT_EQ(store->agents().composerModelSelection(), ComposerModelSelection::pinned(ModelTier::opus));
}

// The banner joins the daemon's code and message. The id leaves the switching set on failure too;
// otherwise later switches of this session would be turned away as already in progress.
TEST_F(StoreComposer, ARefusedSwitchShowsWhyAndFreesTheSession) {
    connect({{"sessions", Json::array({session("old", "codex", "gpt-5", "low")})}});
    daemon.replyText("session.switch",
                     Json{{"ok", false},
                          {"error", {{"code", "session_not_found"}, {"message", "gone"}}}}
                         .dump());
    EXPECT_FALSE(await(
        store->agents().switchSession("old", std::nullopt, std::nullopt, EffortLevel::high)));
    EXPECT_EQ(banner(), "[session_not_found] gone");
    EXPECT_TRUE(store->agents().switchingSessionIDs().empty());
    // With an effort and no tier, the request has no target_model_tier key at all.
    EXPECT_EQ(sent("session.switch").at(0), (Json{{"id", "old"}, {"effort", "high"}}));
}

// A send compares the composer's choice with what the session runs. Here gpt-5 at max already
// matches sol with its recommended effort, so the first send goes straight to steering; opus does
// not match, so the second makes two requests.
TEST_F(StoreComposer, ASendMovesTheSessionToTheChosenModelOnlyWhenItRunsAnother) {
    const Json old = session("old", "codex", "gpt-5", "max");
    connect({{"sessions", Json::array({old})}});
    daemon.answer("session.steer", {{"delivered", true}, {"queued", false}, {"session", old}});
    daemon.answer("session.switch", session("new", "claude", "opus", "max"));

    // A prompt of nothing but white space is refused, even with no session selected, where a real
    // prompt would start one.
    EXPECT_FALSE(await(store->agents().submitComposerPrompt(" \n ", SteerMode::auto_)));
    store->setSelectedSessionId("old");
    // Already on sol at max: steered as it is.
    store->agents().applyComposerModelChange(ComposerModelSelection::pinned(ModelTier::sol));
    EXPECT_TRUE(await(store->agents().submitComposerPrompt("  fix it \n", SteerMode::queue)));
    EXPECT_TRUE(sent("session.switch").empty());
    // The prompt is trimmed before sending: "  fix it \n" arrives as "fix it".
    EXPECT_EQ(sent("session.steer").back(),
              (Json{{"id", "old"}, {"prompt", "fix it"}, {"mode", "queue"}}));

    // Another tier: switched first, then the session carrying the work is steered.
    EXPECT_TRUE(await(store->agents().submitComposerPrompt(
        "go on", SteerMode::auto_, ComposerModelSelection::pinned(ModelTier::opus))));
    ASSERT_EQ(sent("session.switch").size(), 1u) << banner();
    EXPECT_EQ(sent("session.switch").at(0),
              (Json{{"id", "old"}, {"target_model_tier", "opus"}, {"effort", "max"}}));
    // The steer goes to "new", the id from the switch reply; sending to "old" would leave the work
    // with the session just replaced.
    EXPECT_EQ(sent("session.steer").back(),
              (Json{{"id", "new"}, {"prompt", "go on"}, {"mode", "auto"}}));
    EXPECT_EQ(banner(), "");
}

// While a send is still moving a session to another model, a second send is neither queued nor
// steered into the old run. It returns false with a banner, and the first carries on undisturbed.
TEST_F(StoreComposer, ASendToASessionBeingSwitchedIsRefused) {
    connect({{"sessions", Json::array({session("old", "codex", "gpt-5", "low")})}});
    store->setSelectedSessionId("old");
    // Opus differs from what the session runs, which forces the first send to switch and opens the
    // window the second one falls into.
    store->agents().applyComposerModelChange(ComposerModelSelection::pinned(ModelTier::opus));
    daemon.answer("session.switch", session("new", "claude", "opus", "max"));
    // Held back, so the first send is still switching when the second comes (a quick reply
    // could finish the whole first send before the second is made).
    daemon.delay("session.switch", std::chrono::milliseconds(300));
    daemon.answer("session.steer", {{"delivered", true},
                                    {"queued", false},
                                    {"session", session("new", "claude", "opus", "max")}});
    auto first = store->agents().submitComposerPrompt("one", SteerMode::auto_);
    // Awaited before the first send, so the refusal comes while the switch is still held back.
    EXPECT_FALSE(await(store->agents().submitComposerPrompt("two", SteerMode::auto_)));
    EXPECT_EQ(banner(), QuorAppStore::switchInProgressMessage);
    EXPECT_TRUE(await(std::move(first)));
    EXPECT_EQ(sent("session.switch").size(), 1u);
    ASSERT_EQ(sent("session.steer").size(), 1u);
    // One switch and one steer in total: the prompt "two" was dropped, not delivered later.
    EXPECT_EQ(sent("session.steer").at(0).at("prompt"), "one");
}

// With no session to steer, the send becomes a spawn. Project and workspace name are filled in by
// the store, as the test gives neither, and the prompt is trimmed here as well.
TEST_F(StoreComposer, WithNothingSelectedASendStartsAnInteractiveSession) {
    connect({{"sessions", Json::array()}, {"policy", {{"max_effort_only", true}}}});
    daemon.answer("session.spawn", session("fresh", "codex", "gpt-5", "max"));
    // A low effort under a policy of max_effort_only: the spawn request below must still say max.
    store->agents().applyComposerEffortChange(EffortLevel::low);
    EXPECT_TRUE(await(store->agents().submitComposerPrompt(
        "  hello  ", SteerMode::auto_, ComposerModelSelection::pinned(ModelTier::astra))));
    ASSERT_EQ(sent("session.spawn").size(), 1u) << banner();
    const Json spawn = sent("session.spawn").at(0);
    EXPECT_EQ(spawn.at("project"), "workspace");
    EXPECT_EQ(spawn.at("workspace"), "Interactive");
    EXPECT_EQ(spawn.at("prompt"), "hello");
    // Kind and model class follow from the tier passed with the send: astra gives codex and
    // frontier.
    EXPECT_EQ(spawn.at("kind"), "codex");
    EXPECT_EQ(spawn.at("model_class"), "frontier");
    EXPECT_EQ(spawn.at("model_tier"), "astra");
    EXPECT_EQ(spawn.at("effort"), "max");
}

}  // namespace
}  // namespace quorlex::store
