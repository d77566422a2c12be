// This machine's own router profiles while the workspace is a remote daemon (read from the
// local socket, dropped when the connection moved on meanwhile), and when the first-session
// hand-off applies.
#include <gtest/gtest.h>

#include "StoreTestSupport.hpp"
#include "client/tests/TlsTestServer.hpp"
#include "store/StoreBanners.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

// Runs the router store against two daemons at once: a scripted one on this machine's default
// socket, which owns the browser profiles, and a TLS server that plays the remote workspace. The
// profile tests script both ends, connect, ask for a refresh, then check the resulting list and
// the requests the socket daemon recorded. A refresh needs an open store, so connecting comes
// first. The hand-off test uses the scripted daemon alone and changes one condition at a time on a
// live store.
const Json localProfile = {{"provider", "claude"}, {"id", "mine"}, {"label", "Mine"}};

std::vector<std::string> ids(const std::vector<ProfileSummary>& profiles) {
    std::vector<std::string> out;
    for (const auto& p : profiles) out.push_back(p.id);
    return out;
}

// The local daemon listens at this machine's default socket of the private home; the
// workspace itself comes from a daemon over HTTPS.
class BrowserProfiles : public ScriptedStoreTest {
  protected:
    BrowserProfiles() : ScriptedStoreTest(SocketAt::defaultSocket) {}

    // The base teardown goes first, then the wait for the HTTP worker. Fixture members outlive
    // TearDown(), so `remote` still exists until that worker has ended.
    void TearDown() override {
        ScriptedStoreTest::TearDown();
        client::testing::waitForHttpWorkerToEnd();
    }

    // The body says ok whatever the status, so with 502 the failure rests on the HTTP status
    // alone.
    void answerRemote(int status = 200) {
        const Json reply = {{"ok", true},
                            {"result",
                             {{"cursor", "00000000-0000-4000-8000-000000000002"},
                              {"full", {{"daemon_version", "0.2.0"}}}}}};
        remote.respond({status, reply.dump()});
    }
    // Opens the store first when there is none.
    void connectRemote() {
        answerRemote();
        if (!store) openStore({}, false);
        await(store->connectRemoteHTTP(remote.url(), "token"));
        ASSERT_EQ(store->connectionState().kind, ConnectionBadgeState::Kind::remoteHTTP)
            << store->connectionIssue().value_or("");
    }

    // Qt objects with sockets need the application first.
    QCoreApplication& app = client::testing::application();
    // Declared after `app` because members are built in declaration order and destroyed in
    // reverse: the server starts with an application present and goes before the reference to it.
    client::testing::TlsTestServer remote;
};

TEST_F(BrowserProfiles, RemoteReadsThisMachinesProfilesAndAFailureLeavesNone) {
    daemon.answer("radozu.profiles.list", {{"profiles", {localProfile}}});
    connectRemote();
    int changes = 0;
    // Connected after connectRemote(), which creates the store, and before the first refresh. Of
    // the two equal readings that follow, the first counts 1 and the second leaves it there.
    QObject::connect(&store->router(), &RouterStore::profileReadingsChanged, [&] { ++changes; });
    await(store->router().refreshBrowserProfilesOnMac());
    EXPECT_EQ(ids(store->router().browserProfilesOnMac()), std::vector<std::string>{"mine"});
    EXPECT_EQ(sent("radozu.profiles.list").size(), 1u);
    // The same list again tells nobody.
    await(store->router().refreshBrowserProfilesOnMac());
    EXPECT_EQ(changes, 1);

    // A failed reading empties the list instead of keeping "mine", and it raises no error banner.
    daemon.replyText("radozu.profiles.list",
                     R"({"ok":false,"error":{"code":"internal","message":"broken"}})");
    await(store->router().refreshBrowserProfilesOnMac());
    EXPECT_TRUE(store->router().browserProfilesOnMac().empty());
    EXPECT_EQ(store->banners().errorBannerMessage(), std::nullopt);
}

TEST_F(BrowserProfiles, NothingIsReadForTheLocalSocket) {
    // The daemon has a profile to offer, so the empty list below comes from not asking and not
    // from an empty answer.
    daemon.answer("radozu.profiles.list", {{"profiles", {localProfile}}});
    connect();
    ASSERT_EQ(store->connectionState().kind, ConnectionBadgeState::Kind::liveSocket);
    await(store->router().refreshBrowserProfilesOnMac());
    EXPECT_TRUE(sent("radozu.profiles.list").empty());
    EXPECT_TRUE(store->router().browserProfilesOnMac().empty());
}

TEST_F(BrowserProfiles, AListArrivingAfterTheConnectionMovedOnIsDropped) {
    daemon.answer("radozu.profiles.list", {{"profiles", {localProfile}}});
    connectRemote();
    await(store->router().refreshBrowserProfilesOnMac());
    ASSERT_EQ(ids(store->router().browserProfilesOnMac()), std::vector<std::string>{"mine"});

    // The next list is slow; meanwhile the remote daemon fails and the workspace disconnects.
    daemon.answer("radozu.profiles.list", Json{{"profiles", Json::array()}});
    // The delayed answer is an empty list on purpose: if it were applied late, {"mine"} would turn
    // into {} and the last comparison would fail.
    daemon.delay("radozu.profiles.list", 400ms);
    // Kept without awaiting, so the 502 and the disconnect happen while this reading is still
    // open.
    auto reading = store->router().refreshBrowserProfilesOnMac();
    answerRemote(502);
    await(store->refreshSnapshot(false));
    ASSERT_EQ(store->connectionState().kind, ConnectionBadgeState::Kind::disconnected);
    await(std::move(reading));
    EXPECT_EQ(ids(store->router().browserProfilesOnMac()), std::vector<std::string>{"mine"});

    // A connection switch forgets the list.
    connectRemote();
    // The same store has connected again and this test has asked for no new reading, so "mine" was
    // dropped by the switch itself. The disconnect before it had left the list alone.
    EXPECT_TRUE(store->router().browserProfilesOnMac().empty());
}

class FirstSessionHandoff : public ScriptedStoreTest {};

TEST_F(FirstSessionHandoff, OnlyLocalLiveIdleWithNoSheetAndUsageLeft) {
    connect({{"profiles", {{{"provider", "claude"}, {"id", "w"}, {"label", "W"}, {"signed_in", true}}}}});
    ASSERT_TRUE(store->connectionState().isLive());
    EXPECT_TRUE(store->router().showsFirstSessionHandoff());
    store->palette().setActiveSheet(std::string("pairDevice"));
    EXPECT_FALSE(store->router().showsFirstSessionHandoff());
    // Closed again, so that the next refusal can come from the used-up window and not from the
    // sheet.
    store->palette().setActiveSheet(std::nullopt);

    StateSnapshot edited = store->snapshot();
    edited.profiles[0].window5h.reportedPercent = 100;
    store->applyLocalEdit(edited);
    EXPECT_FALSE(store->router().showsFirstSessionHandoff());
    // Back to 20 percent, so usage is left and the running session is the one remaining reason to
    // refuse.
    edited.profiles[0].window5h.reportedPercent = 20;
    SessionSnapshot running;
    running.id = "s1";
    running.startedAt = 1;
    running.state = AgentState::thinking;
    edited.sessions = {running};
    store->applyLocalEdit(edited);
    EXPECT_FALSE(store->router().showsFirstSessionHandoff());
}

}  // namespace
}  // namespace quorlex::store
