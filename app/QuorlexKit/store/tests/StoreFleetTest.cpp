// The store's side of the fleet: the connection pair (only live on the local socket), the
// fleet store reset when the connection drops, opening a remote session for the connection a
// view saw, and the directory of a real quord with the receipts folder beside the drafts.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "StoreTestSupport.hpp"
#include "model/FleetReadouts.hpp"
#include "model/tests/FleetTestDirectory.hpp"
#include "store/StoreFleet.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ReadStatus = fleet::NativeFleetStore::ReadStatus;

using StoreFleet = ScriptedStoreTest;

// The daemon is scripted, so the listed sessions are just those of deskDirectory. An open needs
// both a listed target and the current pair; each refusal below spoils one of the two, and the
// last call gets both right.
TEST_F(StoreFleet, OpensAListedRemoteSessionOnlyForTheConnectionItWasShownWith) {
    connect();
    const auto pair = store->fleet().connectedClient();
    ASSERT_TRUE(pair);
    // The pair is the store's client together with its terminal input generation, so it can go
    // stale by the generation alone.
    EXPECT_TRUE(fleet::sameSource(
        pair, fleet::NativeFleetSource::of(store->client(), store->terminalInputGeneration())));
    auto& fleet = store->fleet().nativeFleet();
    daemon.answer("fleet.list", quorlex::testing::deskDirectory().toJson());
    ASSERT_TRUE(await(fleet.refreshDirectory()));

    auto finished = quorlex::testing::deskTarget("gone");
    EXPECT_FALSE(store->fleet().openNativeFleetSession(finished, *pair)) << "not listed";
    // The client stays the same and the target is a listed one, so only the generation, one too
    // high, can cause this refusal.
    auto stale = *pair;
    stale.generation += 1;
    EXPECT_FALSE(store->fleet().openNativeFleetSession(quorlex::testing::deskTarget(), stale));
    EXPECT_FALSE(fleet.selected());

    // Starting from the board makes the switch to the agents section visible as an effect of the
    // open.
    store->selectWorkspace(AppSection::board);
    ASSERT_TRUE(store->fleet().openNativeFleetSession(quorlex::testing::deskTarget(), *pair));
    EXPECT_EQ(store->selectedSection(), AppSection::agents);
    EXPECT_EQ(fleet.selected(), quorlex::testing::deskTarget());

    // Going to the agents section again puts the local selection back in front.
    store->selectWorkspace(AppSection::agents);
    // The section was already agents, so the selection is cleared by the call itself and not by a
    // change of section.
    EXPECT_FALSE(fleet.selected());
    EXPECT_EQ(fleet.historyState(), "loading");
}

// Without a live connection the directory refresh fails inside the store: the count of zero shows
// that no request went out.
TEST_F(StoreFleet, NoPairOutsideTheLiveLocalSocket) {
    openStore({}, false);
    EXPECT_FALSE(store->fleet().connectedClient()) << "not connected yet";
    EXPECT_FALSE(await(store->fleet().nativeFleet().refreshDirectory()));
    EXPECT_EQ(sent("fleet.list").size(), 0u);
    EXPECT_FALSE(store->fleet().nativeFleet().receipts()) << "no drafts folder, no receipts on disk";
}

// Runs the store against a real daemon whose socket, drafts and settings all lie under one
// temporary folder.
class StoreFleetLive : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        settings = privateSettings(root);
        StoreOptions options;
        options.socketPath = root / "state/quord.sock";
        options.selectionDefaults = settings.get();
        options.draftDirectory = root / "drafts";
        options.environment = liveDaemonEnvironment(root);
        options.appDir = root / "app";
        store = std::make_unique<QuorAppStore>(std::move(options));
    }
    // The process manager is reached through the store, so the daemon has to be stopped before the
    // store is released.
    void TearDown() override {
        store->processManager().stopLaunchedDaemonIfOwned();
        release(store);
    }
    bool live() const { return store->connectionState().isLive(); }

    // Members are destroyed in reverse order: the store goes before the settings it was given as a
    // raw pointer, and the folder goes last.
    TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<QuorAppStore> store;
};

TEST_F(StoreFleetLive, ReadsTheDaemonsDirectoryAndForgetsItWhenTheConnectionDrops) {
    ASSERT_TRUE(spinUntil([&] { return live(); })) << store->connectionIssue().value_or("");
    auto& fleet = store->fleet().nativeFleet();
    const auto pair = store->fleet().connectedClient();
    ASSERT_TRUE(pair);
    // Kept for after the drop, when the store's own directory is empty and the origin still has to
    // be compared with something.
    const auto directory = await(fleet.refreshDirectory());
    ASSERT_TRUE(directory);
    EXPECT_EQ(fleet.readStatus(), ReadStatus::ready);
    ASSERT_TRUE(fleet.origin()) << "the daemon names its own installation";
    // The receipts file is opened on a worker; its lock appears once that has run.
    EXPECT_TRUE(spinUntil([&] { return std::filesystem::exists(root / "drafts/Fleet Receipts/lock"); }));
    EXPECT_TRUE(fleet::sameSource(fleet.source(), pair));

    // SIGKILL cannot be caught, so the daemon gets no chance to say goodbye and the store has to
    // notice the loss itself.
    const auto daemon = store->processManager().launchedProcess();
    ASSERT_TRUE(daemon);
    ::kill(daemon->pid(), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return !live(); }));
    EXPECT_FALSE(fleet.source());
    EXPECT_FALSE(fleet.directory());
    EXPECT_EQ(fleet.readStatus(), ReadStatus::loading);
    EXPECT_EQ(fleet.origin(), fleet::localHostID(*directory)) << "this installation's receipts stay";

    store->processManager().stopLaunchedDaemonIfOwned();
    await(store->retryConnection());
    ASSERT_TRUE(spinUntil([&] { return live(); }, 30s)) << store->connectionIssue().value_or("");
    EXPECT_FALSE(fleet::sameSource(store->fleet().connectedClient(), pair)) << "a new generation";
    ASSERT_TRUE(await(fleet.refreshDirectory()));
    // The drop cleared the source; after this new read it is the new pair.
    EXPECT_TRUE(fleet::sameSource(fleet.source(), store->fleet().connectedClient()));
}

}  // namespace
}  // namespace quorlex::store
