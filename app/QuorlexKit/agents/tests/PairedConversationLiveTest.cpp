// A paired agent's conversation between two real daemons on loopback: the app on one daemon
// opens an agent of the other, and the agent's reply to a message sent from the app's composer
// reaches the conversation the app shows.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "daemon/tests/harness.hpp"
#include "WorkspaceTestSupport.hpp"
#include "agents/PairedAgentInspector.hpp"
#include "agents/WorkspaceView.hpp"
#include "conversation/HistoryTextView.hpp"
#include "store/StoreFleet.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::agents {
namespace {

using agents::testing::spinUntil;
using quord_test::DaemonProcess;
using quord_test::freePort;
using quord_test::startOnAFreePort;

// The pairing command's token and address, as the user would copy them to the other computer.
std::string quoted(const std::string& command, std::size_t from) {
    // The search starts at `from`, so `from` must point to the first character inside the quotes.
    // The result stops just before the next quote and does not include it.
    const auto end = command.find('\'', from);
    return command.substr(from, end - from);
}

// The agent runs on A while the app's store is attached to B, so everything the view shows of the
// agent has to cross the pairing.
TEST(PairedConversationLive, AReplyOnThePeerReachesTheAppsConversation) {
    if (!quord_test::holderBuilt()) GTEST_SKIP() << "quor-holder is not built";
    client::testing::application();
    quord_test::TempDir dirA, dirB;
    client::testing::TempDir app;
    DaemonProcess a{dirA.path}, b{dirB.path};
    ASSERT_TRUE(startOnAFreePort(a)) << a.log();
    ASSERT_TRUE(startOnAFreePort(b)) << b.log();
    // B pairs with A, and A's user lets B in.
    const std::string line = a.ok("devices.pair_command", {{"name", "b-box"}, {"role", "server"}})["bootstrap_command"];
    const auto close = line.rfind('\'');
    // The token is the last quoted string on the line: `close` is its closing quote, and the
    // search back from `close - 1` finds the opening one. With quotes at 10 and 14 this takes 3
    // characters from 11.
    const std::string token = line.substr(line.rfind('\'', close - 1) + 1, close - line.rfind('\'', close - 1) - 1);
    // 14 is the length of `--tunnel-url '`, so the copy starts at the first character of the
    // address.
    const std::string url = quoted(line, line.find("--tunnel-url '") + 14);
    // The id is B's own name for A. It is matched against `target.peerID` below.
    const std::string peer = b.ok("devices.add_remote", {{"name", "a-box"},
                                                         {"role", "workstation"},
                                                         {"platform", "linux"},
                                                         {"tunnel_url", url},
                                                         {"bearer_token", token}})["id"];
    const auto incoming = a.ok("fleet.list")["incoming_peers"];
    ASSERT_EQ(incoming.size(), 1u) << incoming.dump();
    // The host id comes from A's own list, which is why exactly one incoming peer is required
    // first.
    a.ok("fleet.trust_incoming",
         {{"host_id", incoming[0]["host_id"]}, {"inspect", true}, {"send", true}, {"activity", true}});
    const std::string agent = a.ok("session.spawn", {{"kind", "claude"}, {"cwd", dirA.path}})["id"];

    QSettings settings(QString::fromStdString(app / "settings.ini"), QSettings::IniFormat);
    auto store = store::testing::liveDaemonStore(app, &settings, {{"HOME", app / "home"}}, b.socket());
    {
        ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }));
        WorkspaceView view(*store, &settings);
        view.resize(900, 700);
        view.show();
        auto& fleet = store->fleet().nativeFleet();
        std::optional<NativeFleetSession> listed;
        // Session id and peer id must both match, and the state must be idle, so that the message
        // is not sent while the agent is still starting. The directory is fetched again on each
        // pass without a match, and the match is copied so that it outlives later refreshes.
        ASSERT_TRUE(spinUntil([&] {
            if (const auto& d = fleet.directory())
                for (const auto& s : d->sessions)
                    if (s.target.sessionID == agent && s.target.peerID == peer && s.state == AgentState::idle)
                        listed = s;
            if (!listed) store::testing::await(fleet.refreshDirectory());
            return listed.has_value();
        }, std::chrono::seconds(30))) << "the peer's agent is listed, settled at its prompt";
        ASSERT_TRUE(store->fleet().openNativeFleetSession(listed->target, *store->fleet().connectedClient()));
        ASSERT_TRUE(spinUntil([&] {
            return view.pairedInspector() &&
                   view.pairedInspector()->conversationView() == PairedConversationView::reader;
        }, std::chrono::seconds(20)));
        auto& inspector = *view.pairedInspector();
        // This is the baseline for the last wait. The `got: ` prefix is not part of what is typed
        // below, so the app showing the sent message alone cannot satisfy that wait.
        EXPECT_FALSE(inspector.reader().toPlainText().contains(QStringLiteral("got: fleet hello")));

        inspector.composer().setPlainText(QStringLiteral("fleet hello"));
        // Qt ignores `click()` on a disabled button, so without this wait the message could
        // silently go nowhere.
        ASSERT_TRUE(spinUntil([&] { return inspector.sendButton().isEnabled(); }));
        inspector.sendButton().click();
        ASSERT_TRUE(spinUntil([&] {
            return inspector.reader().toPlainText().contains(QStringLiteral("got: fleet hello"));
        }, std::chrono::seconds(30))) << inspector.reader().toPlainText().toStdString();
    }
    // The view holds a reference to the store, so the block above ends its life first.
    store.reset();
    spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }, std::chrono::seconds(30));
}

}  // namespace
}  // namespace quorlex::agents
