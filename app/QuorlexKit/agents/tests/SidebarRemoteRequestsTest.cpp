// The sidebar on a paired computer's daemon reached over HTTPS: a session there that waits for
// a permission shows as a request row, and the row carries that computer's short name as its
// device badge.
#include <QTest>
#include <gtest/gtest.h>

#include "AgentsTestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "client/tests/TlsTestServer.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::agents {
namespace {

using Json = nlohmann::json;
using RowKind = SidebarRowItem::Kind;

// A snapshot of one waiting session is built, served by a local TLS server as the full reply, and
// followed through the store into the sidebar's request row. It goes out through toJson and comes
// back over the store's remote connection, so the fields have to survive the wire form as well as
// reach the row. The reply must be in place before the store connects, and the session must be in
// the store before the sidebar is built.
Json pairedComputerWorkspace() {
    StateSnapshot state;
    state.daemonVersion = "0.2.0";
    DeviceSummary studio;
    studio.id = "studio";
    studio.name = "Studio";
    studio.shortName = "ST42";
    // Local from the sender's side: the paired computer counts itself as its own machine, though
    // for the store under test it is remote.
    studio.isLocal = true;
    studio.online = true;
    state.devices = {studio};
    SessionSnapshot waiting;
    waiting.id = "w";
    waiting.kind = SessionKind::claude;
    waiting.provider = "claude";
    waiting.deviceId = "studio";
    waiting.workspace = "projects/site";
    waiting.title = "deploy";
    waiting.startedAt = 50;
    waiting.state = AgentState::needs_permission;
    waiting.screenState = ScreenState::permission_prompt;
    state.sessions = {waiting};
    return state.toJson();
}

TEST(SidebarRemoteRequests, APairedComputersRequestRowCarriesItsShortName) {
    client::testing::TempDir root;
    client::testing::TlsTestServer remote;
    const Json reply = {{"ok", true},
                        {"result",
                         {{"cursor", "00000000-0000-4000-8000-000000000002"},
                          {"full", pairedComputerWorkspace()}}}};
    remote.respond({200, reply.dump()});
    // Nothing listens on this computer's own socket.
    auto settings = store::testing::privateSettings(root);
    auto store = std::make_unique<store::QuorAppStore>(
        store::testing::scriptedOptions(root / "none.sock", root, settings.get()));
    client::testing::await(store->connectRemoteHTTP(remote.url(), "token"));
    ASSERT_EQ(store->connectionState().kind, store::ConnectionBadgeState::Kind::remoteHTTP)
        << store->connectionIssue().value_or("");
    ASSERT_TRUE(testing::spinUntil([&] { return store->session("w") != nullptr; }));
    {
        // The block ends the sidebar's life before the store it refers to is released.
        AgentSidebar sidebar(*store, nullptr);
        sidebar.resize(320, 800);
        sidebar.show();
        // Searches again on each call, because the model can change while events are processed;
        // the pointer is into the model and is null when no request row exists.
        const auto requestRow = [&]() -> const SidebarRowItem* {
            for (int r = 0; r < sidebar.model().size(); ++r)
                if (sidebar.model().item(r).kind == RowKind::request) return &sidebar.model().item(r);
            return nullptr;
        };
        ASSERT_TRUE(testing::spinUntil([&] { return requestRow() != nullptr; }));
        EXPECT_EQ(requestRow()->title.toStdString(), "deploy");
        EXPECT_EQ(requestRow()->detail.toStdString(), "Review permission");
        EXPECT_EQ(requestRow()->device.toStdString(), "ST42") << "the name the computer gave itself, not one made from \"Studio\"";
    }
    // The store goes first and the wait for the HTTP worker follows, both before the server and
    // the temporary folder are destroyed at the end of the test.
    store::testing::release(store);
    client::testing::waitForHttpWorkerToEnd();
}

}  // namespace
}  // namespace quorlex::agents
