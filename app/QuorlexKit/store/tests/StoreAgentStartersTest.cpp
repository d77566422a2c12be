// The two prepared-prompt agents against a scripted daemon: the model each choice asks for, the
// request around it, the plug-ins folder, and the palette row that starts the plug-in agent.
#include <gtest/gtest.h>

#include <fstream>

#include "StoreTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/agents/PolicyPluginGuide.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;
using Selection = ComposerModelSelection;

// Covers the tunnel and plug-in agents. Both start through session.spawn, which is answered the
// same way whatever is asked, so the tests judge the request and not the reply. The home folder
// sits inside the test's own surroundings, where the plug-ins folder can be made and examined.
class StoreAgentStarters : public ScriptedStoreTest {
  protected:
    void SetUp() override {
        // The base set-up comes first, because the lines after it already use the home path and
        // the daemon it provides.
        ScriptedStoreTest::SetUp();
        std::filesystem::create_directories(home);
        daemon.answer(
            "session.spawn",
            {{"id", "s1"}, {"kind", "claude"}, {"provider", "claude"}, {"project", "fleet-setup"}});
    }
    void connect() {
        ScriptedStoreTest::connect();
        ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    }
    // Gives the names of all keys in a request, so a test can compare the full set and catch a key
    // that should have been left out, which checks of single values would miss.
    static std::set<std::string> keys(const Json& params) {
        std::set<std::string> out;
        for (const auto& [key, value] : params.items()) out.insert(key);
        return out;
    }
    // Spelled out here and not taken from PolicyPluginGuide, so a changed path in the product
    // shows up as a failure.
    std::string plugins() const { return home + "/.config/quor-radozu/plugins"; }
};

TEST_F(StoreAgentStarters, EachChoiceAsksForItsKindTierClassAndEffort) {
    connect();
    struct Case {
        const char* name;
        Selection selection;
        std::optional<ModelTier> tierOverride;
        std::optional<EffortLevel> effortOverride;
        // An empty value means that the key must be missing from the request. The two "best
        // available" choices name no kind or tier, and the default one names no class either.
        std::optional<std::string> kind, tier, modelClass;
        // Not optional, unlike the fields above: each request carries an effort, "max" unless the
        // caller overrides it.
        std::string effort;
    };
    // clang-format off
    const Case cases[] = {
        {"opus", Selection::pinned(ModelTier::opus), {}, {}, "claude", "opus", "standard", "max"},
        {"sol", Selection::pinned(ModelTier::sol), {}, {}, "codex", "sol", "standard", "max"},
        {"fable", Selection::pinned(ModelTier::fable), {}, {}, "claude", "fable", "frontier", "max"},
        {"astra", Selection::pinned(ModelTier::astra), {}, {}, "codex", "astra", "frontier", "max"},
        {"sonnet", Selection::pinned(ModelTier::sonnet), {}, {}, "claude", "sonnet", "standard",
         "max"},
        {"terra", Selection::pinned(ModelTier::terra), {}, {}, "codex", "terra", "standard", "max"},
        {"luna", Selection::pinned(ModelTier::luna), {}, {}, "codex", "luna", "standard", "max"},
        {"best default", Selection::bestAvailableDefault(), {}, {}, {}, {}, {}, "max"},
        {"best frontier", Selection::bestAvailableFrontier(), {}, {}, {}, {}, "frontier", "max"},
        {"a tier override wins", Selection::bestAvailableFrontier(), ModelTier::sol, {}, "codex",
         "sol", "standard", "max"},
        {"an effort override", Selection::pinned(ModelTier::fable), {}, EffortLevel::low, "claude",
         "fable", "frontier", "low"},
    };
    // clang-format on
    const std::pair<const char*, std::function<void(const Case&)>> starters[] = {
        {"tunnel set-up",
         [&](const Case& c) {
             // Both starters run through the same table, so they have to turn a choice into a
             // request in the same way. In the override row, "sol" replaces the frontier choice
             // whole: the class becomes "standard", not "frontier".
             await(store->agents().startTunnelSetupAgentInQUOR("brief", c.selection, c.tierOverride,
                                                      c.effortOverride));
         }},
        {"policy plug-in",
         [&](const Case& c) {
             await(store->agents().startPolicyPluginAgentInQUOR(c.selection, c.tierOverride,
                                                       c.effortOverride));
         }},
    };
    for (const auto& [starter, start] : starters) {
        SCOPED_TRACE(starter);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const auto before = sent("session.spawn").size();
            start(c);
            // Has to stop the test on failure: with no new request, back() below would return the
            // previous row's, or read an empty list on the first.
            ASSERT_EQ(sent("session.spawn").size(), before + 1) << banner();
            const Json spawn = sent("session.spawn").back();
            // Turns a missing key into nullopt, so one comparison covers both the value and its
            // absence.
            const auto field = [&](const char* key) -> std::optional<std::string> {
                if (!spawn.contains(key)) return std::nullopt;
                return spawn.at(key).get<std::string>();
            };
            EXPECT_EQ(field("kind"), c.kind);
            EXPECT_EQ(field("model_tier"), c.tier);
            EXPECT_EQ(field("model_class"), c.modelClass);
            EXPECT_EQ(field("effort"), c.effort);
        }
    }
}

TEST_F(StoreAgentStarters, TheTunnelAgentClosesTheSheetAndWorksFromHome) {
    connect();
    // Opened beforehand so that there is a sheet to close; the plug-in agent below has to leave
    // its own open.
    store->palette().setActiveSheet("pairDevice");
    await(store->agents().startTunnelSetupAgentInQUOR(
        "Set up the tunnel.", Selection::bestAvailableDefault(), std::nullopt, std::nullopt));
    EXPECT_FALSE(store->palette().activeSheet().has_value());
    ASSERT_EQ(sent("session.spawn").size(), 1u) << banner();
    const Json spawn = sent("session.spawn").at(0);
    // The default choice adds effort alone, so kind, model_tier and model_class must not appear,
    // not even as null.
    EXPECT_EQ(keys(spawn),
              (std::set<std::string>{"project", "workspace", "cwd", "effort", "prompt"}));
    EXPECT_EQ(spawn.at("project"), "fleet-setup");
    EXPECT_EQ(spawn.at("workspace"), "CloudflareTunnel");
    EXPECT_EQ(spawn.at("cwd"), home);
    EXPECT_EQ(spawn.at("prompt"), "Set up the tunnel.");
}

TEST_F(StoreAgentStarters, ThePluginAgentMakesItsFolderAndStartsFromTheDocument) {
    connect();
    store->palette().setActiveSheet("agentSetup");
    await(store->agents().startPolicyPluginAgentInQUOR(Selection::pinned(ModelTier::opus), std::nullopt,
                                              std::nullopt));
    // The word `struct` is needed because stat is also the name of the function called on the next
    // line.
    struct stat made {};
    ASSERT_EQ(::stat(plugins().c_str(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    // The mask drops the file type bits that st_mode also holds. What is left must give the owner
    // full access and others none.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    EXPECT_EQ(store->palette().activeSheet(), "agentSetup");

    ASSERT_EQ(sent("session.spawn").size(), 1u) << banner();
    const Json spawn = sent("session.spawn").at(0);
    EXPECT_EQ(keys(spawn),
              (std::set<std::string>{"project", "workspace", "cwd", "kind", "model_class",
                                     "model_tier", "effort", "prompt"}));
    EXPECT_EQ(spawn.at("project"), "quor-plugins");
    EXPECT_EQ(spawn.at("workspace"), "PolicyAdvisor");
    EXPECT_EQ(spawn.at("cwd"), plugins());
    // The prompt is a short opening, a blank line and the complete guide, compared as a whole, so
    // a cut or altered guide fails too.
    EXPECT_EQ(spawn.at("prompt"),
              "The QUOR Radozu `PolicyAdvisor` Plugin SDK reference is loaded below for "
              "`~/.config/quor-radozu/plugins/`. Ready for your instructions on what routing "
              "policy plugin you would like to create.\n\n" +
                  std::string(PolicyPluginGuide::markdown()));
}

TEST_F(StoreAgentStarters, AFolderThatCannotBeMadeStillStartsTheAgent) {
    // The home is a plain file, so nothing can be made under it.
    std::filesystem::remove_all(home);
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // store connects.
    std::ofstream(home) << "not a folder";
    connect();
    await(store->agents().startPolicyPluginAgentInQUOR(Selection::bestAvailableFrontier(), std::nullopt,
                                              std::nullopt));
    ASSERT_EQ(sent("session.spawn").size(), 1u) << banner();
    // The request still names the folder that could not be made; failing to create it neither
    // stops the start nor changes the working folder.
    EXPECT_EQ(sent("session.spawn").at(0).at("cwd"), plugins());
}

TEST(PolicyPluginSDKDocument, ReadsAsOneMarkdownDocument) {
    const std::string_view guide = PolicyPluginGuide::markdown();
    EXPECT_EQ(guide.substr(0, guide.find('\n')),
              "# QUOR Radozu `PolicyAdvisor` Plugin SDK Reference (v1)");
    // Must stop the test on failure, because back() on an empty view is undefined.
    ASSERT_FALSE(guide.empty());
    EXPECT_NE(guide.back(), '\n');
    EXPECT_TRUE(guide.ends_with("`Cmd+3 Radozu`."));
    // Every fence that opens is closed.
    std::size_t fences = 0;
    // Each search begins three characters on, past the fence just found, so none is counted twice.
    // Fences come in pairs, which makes an odd count the sign of an unclosed one.
    for (std::size_t at = guide.find("```"); at != std::string_view::npos;
         at = guide.find("```", at + 3))
        ++fences;
    EXPECT_EQ(fences % 2, 0u);
    // The sample context is JSON a plug-in can parse.
    const auto open = guide.find("```json\n") + 8;
    // The last argument turns parse exceptions off, so malformed JSON yields a discarded value
    // here in place of a throw.
    const Json context =
        Json::parse(guide.substr(open, guide.find("```", open) - open), nullptr, false);
    EXPECT_EQ(context.value("event", ""), "launch");
    EXPECT_EQ(PolicyPluginGuide::pluginsDirectoryPath("/home/u"),
              "/home/u/.config/quor-radozu/plugins");
}

TEST_F(StoreAgentStarters, ThePaletteRowStartsTheFrontierPluginAgent) {
    connect();
    store->palette().executePaletteAction(
        CommandPaletteAction::plain(CommandPaletteAction::Kind::spawnPluginSDKSession));
    // The palette action gives back nothing to await, so the arrival of the request is the signal.
    ASSERT_TRUE(spinUntil([&] { return !sent("session.spawn").empty(); })) << banner();
    // Lets the first start finish completely, so that none of its work is still running when the
    // connection is changed below.
    spinUntil([] { return QuorAppStore::runningJobs() == 0; });
    const Json spawn = sent("session.spawn").at(0);
    EXPECT_EQ(spawn.at("workspace"), "PolicyAdvisor");
    EXPECT_EQ(spawn.at("model_class"), "frontier");
    EXPECT_FALSE(spawn.contains("model_tier"));
    EXPECT_FALSE(spawn.contains("kind"));
    EXPECT_EQ(spawn.at("effort"), "max");

    // Chosen on one connection, it doesn't start once another has replaced it.
    store->palette().executePaletteAction(
        CommandPaletteAction::plain(CommandPaletteAction::Kind::spawnPluginSDKSession));
    // Switched straight after the choice, before the test waits for anything, so the start is
    // still pending when its connection goes away.
    ASSERT_TRUE(store->switchConnection(WorkspaceConnection::local(), root / "other.sock"));
    // The condition is never true, so this waits the full 300 ms and gives a start that should not
    // happen time to show itself in the count.
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(sent("session.spawn").size(), 1u);
}

}  // namespace
}  // namespace quorlex::store
