// Two real daemons paired over loopback, each with the app's devices section on its socket:
// B's section shows A and A's agent; a grant changed in B's section is what B's daemon reads
// back; a grant taken back in A's section is enforced by A when B sends. B's agent sidebar
// lists A's agent once. A short name saved in the device details reaches the daemon.
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "agents/AgentSidebar.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/PairedShellTerminal.hpp"
#include "daemon/tests/harness.hpp"
#include "devices/ConnectionMapView.hpp"
#include "devices/DeviceControls.hpp"
#include "devices/DevicesWorkspaceView.hpp"
#include "devices/PairedAgentAccessView.hpp"
#include "store/StoreFleet.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/DeviceShortNameEditor.hpp"

namespace quorlex::devices {
namespace {

using namespace std::chrono_literals;
using quord_test::DaemonProcess;
using quord_test::startOnAFreePort;
using quord_test::Json;

std::string quoted(const std::string& line, const std::string& after) {
    const auto at = line.find(after + " '") + after.size() + 2;
    return line.substr(at, line.find('\'', at) - at);
}

// The same check box text occurs in the "Access to" and "Access from" sections, so the section is
// part of the search. Its accessible name may sit on the parent or one level higher. Null when no
// box fits.
QCheckBox* checkBox(QWidget* root, const QString& text, const QString& section) {
    for (auto* box : root->findChildren<QCheckBox*>())
        if (box->text() == text && box->parentWidget() && box->parentWidget()->parentWidget() &&
            (box->parentWidget()->accessibleName() == section ||
             box->parentWidget()->parentWidget()->accessibleName() == section))
            return box;
    return nullptr;
}

// A hands out the pairing, B joins with it, and A then trusts B. Afterwards `peer` is A's id as B
// knows it, `bHost` is B's host id as A knows it, and `agent` is a session running on A. Stores
// and views are opened by the tests, since some need only B's side.
class PairedSections : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping leaves SetUp at once and the test body does not run, but TearDown still does,
        // so it must cope with views and stores that were not made.
        if (!quord_test::holderBuilt()) GTEST_SKIP() << "quor-holder is not built";
        client::testing::application();
        ASSERT_TRUE(startOnAFreePort(a)) << a.log();
        ASSERT_TRUE(startOnAFreePort(b)) << b.log();
        const std::string line = a.ok("devices.pair_command", {{"name", "b-box"}, {"role", "server"}})["bootstrap_command"];
        const auto end = line.rfind('\'');
        // The token is the last quoted value of the command: `end` is its closing quote and the
        // search back from there finds the opening one. With quotes at 10 and 14 this takes 3
        // characters from 11.
        const std::string token = line.substr(line.rfind('\'', end - 1) + 1, end - line.rfind('\'', end - 1) - 1);
        // The test does not run the command; it passes the address and token from it to B's daemon
        // itself.
        peer = b.ok("devices.add_remote", {{"name", "a-box"}, {"role", "workstation"}, {"platform", "linux"},
                                           {"tunnel_url", quoted(line, "--tunnel-url")},
                                           {"bearer_token", token}})["id"];
        const Json incoming = a.ok("fleet.list")["incoming_peers"];
        // Read without a wait: by the time B's request has been answered, A must already list B,
        // and nobody else.
        ASSERT_EQ(incoming.size(), 1u) << incoming.dump();
        bHost = incoming[0]["host_id"];
        // All three rights are given here, so a test that needs less has to take a right back
        // first.
        a.ok("fleet.trust_incoming", {{"host_id", bHost}, {"inspect", true}, {"send", true}, {"activity", true}});
        agent = a.ok("session.spawn", {{"kind", "claude"}, {"cwd", dirA.path}})["id"];
    }
    void TearDown() override {
        // The inspector and the views work on the stores, so they go first, and the stores are
        // released while both daemons still run.
        pane.reset();
        viewA.reset();
        viewB.reset();
        store::testing::release(storeA);
        store::testing::release(storeB);
    }

    std::unique_ptr<store::QuorAppStore> openStore(const DaemonProcess& d, const std::string& folder) {
        store::StoreOptions options;
        options.socketPath = d.socket();
        options.selectionDefaults = settings.get();
        // Each store has its own receipts folder, so the two sides do not share files, while the
        // settings are common to both.
        options.fleetReceiptsDirectory = folder + "/receipts";
        options.environment = {};
        return std::make_unique<store::QuorAppStore>(std::move(options));
    }
    std::unique_ptr<DevicesWorkspaceView> openView(store::QuorAppStore& s) {
        auto view = std::make_unique<DevicesWorkspaceView>(s.devices());
        view->resize(1200, 900);
        view->show();
        return view;
    }
    // B's store and B's inspector on a session of A, once B's workspace lists it (a paired
    // computer's session is in the snapshot, not among this computer's workspace).
    void openOnB(const std::string& id) {
        storeB = openStore(b, app.path + "/b");
        ASSERT_TRUE(store::testing::spinUntil([&] { return storeB->connectionState().isLive(); }))
            << storeB->connectionIssue().value_or("");
        // The pointer leads into the current snapshot and is good only until that is replaced, so
        // it is looked up again when the pane is built instead of being kept from the wait.
        const auto streamed = [&]() -> const SessionSnapshot* {
            for (const auto& s : storeB->snapshot().sessions)
                if (s.id == id && s.deviceId == peer) return &s;
            return nullptr;
        };
        // The shell was started on A and has to travel through both daemons, hence the longer
        // limit.
        ASSERT_TRUE(store::testing::spinUntil([&] { return streamed() != nullptr; }, 30s)) << b.log();
        pane = std::make_unique<agents::InspectorPane>(*storeB, companions, *streamed());
        pane->resize(900, 600);
        pane->show();
    }
    // Asks B's daemon afresh on every call, so the answer is what the daemon holds and not what a
    // view shows. Null when A is not in the list, which the waits treat as "not yet".
    Json hostOfA() const {
        const Json directory = b.ok("fleet.list");
        for (const auto& h : directory["hosts"])
            if (h["peer_id"] == peer) return h;
        return nullptr;
    }

    quord_test::TempDir dirA, dirB;
    client::testing::TempDir app;
    // The daemons take their directories from the members above, which must therefore be declared
    // first.
    DaemonProcess a{dirA.path};
    DaemonProcess b{dirB.path};
    std::unique_ptr<QSettings> settings = store::testing::privateSettings(app);
    std::string peer, bHost, agent;
    std::unique_ptr<store::QuorAppStore> storeA, storeB;
    std::unique_ptr<DevicesWorkspaceView> viewA, viewB;
    agents::CompanionTerminals companions{std::nullopt, nullptr};
    std::unique_ptr<agents::InspectorPane> pane;
};

TEST_F(PairedSections, TheSectionShowsThePeerAndItsAgentAndGrantsTravelToTheDaemons) {
    storeB = openStore(b, app.path + "/b");
    ASSERT_TRUE(store::testing::spinUntil([&] { return storeB->connectionState().isLive(); }))
        << storeB->connectionIssue().value_or("");
    viewB = openView(*storeB);
    // The map refreshes the directory itself while it is shown.
    ASSERT_TRUE(store::testing::spinUntil([&] {
        // Both parts are awaited together: the route alone may appear before the access section
        // that the next steps click in.
        const auto& routes = viewB->mapView()->routeNodes();
        return routes.size() == 1 && routes[0]->node().id == peer &&
               !viewB->details()->findChildren<PairedAgentAccessView*>().empty();
    }, 30s)) << b.log();
    ASSERT_TRUE(store::testing::spinUntil([&] {
        viewB->refreshNow();
        for (auto* button : viewB->details()->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("View agent")) return true;
        return false;
    }, 30s)) << "A's agent is listed on B";
    EXPECT_EQ(viewB->mapView()->routeNodes()[0]->node().status, "Connected");

    // "Access to" A: allow reading only; B's daemon reports the grant it keeps.
    const QString accessTo = QStringLiteral("Access to ") + QString::fromStdString(hostOfA()["device_label"].get<std::string>());
    QCheckBox* read = checkBox(viewB->details(), QStringLiteral("Read conversations"), accessTo);
    ASSERT_TRUE(read);
    read->click();
    ASSERT_TRUE(store::testing::spinUntil([&] {
        const Json h = hostOfA();
        // One click may change one right: reading becomes true while sending stays false.
        return h.contains("local_grant") && h["local_grant"]["inspect"] == true && h["local_grant"]["send"] == false;
    }, 20s)) << hostOfA().dump();
    // The daemon having the grant is not the end of it: the store must also stop treating the
    // change as pending, with no failure recorded.
    EXPECT_TRUE(store::testing::spinUntil([&] { return storeB->fleet().nativeFleet().pendingPermissions().empty(); }));
    EXPECT_TRUE(storeB->fleet().nativeFleet().failedPermissions().empty());

    // A's section: B comes in; taking "Send messages" back is enforced by A.
    storeA = openStore(a, app.path + "/a");
    ASSERT_TRUE(store::testing::spinUntil([&] { return storeA->connectionState().isLive(); }));
    viewA = openView(*storeA);
    const QString accessFrom = QStringLiteral("Access from ");
    // Searched again on every poll, so the click goes to a box found in the latest round. It must
    // first be checked, because SetUp granted sending; clicking an unchecked box would grant the
    // right instead of taking it back.
    QCheckBox* send = nullptr;
    ASSERT_TRUE(store::testing::spinUntil([&] {
        for (auto* box : viewA->details()->findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("Send messages") &&
                box->parentWidget()->parentWidget()->accessibleName().startsWith(accessFrom))
                send = box;
        return send && send->isChecked();
    }, 30s));
    send->click();
    ASSERT_TRUE(store::testing::spinUntil([&] {
        // Waits until A's own daemon reports the right as gone. Sending earlier could still meet
        // the old grant and would prove nothing.
        const Json directory = a.ok("fleet.list");
        for (const auto& p : directory["incoming_peers"])
            if (p["host_id"] == bHost) return p["incoming_grant"]["send"] == false;
        return false;
    }, 20s));
    Json target;
    // The target is taken from B's own list, so the send below addresses the session just as B
    // knows it.
    const Json listed = b.ok("fleet.list");
    for (const auto& s : listed["sessions"])
        if (s["target"]["session_id"] == agent) target = s["target"];
    ASSERT_FALSE(target.is_null());
    // A refusal is the expected outcome here, so the reply is examined rather than required to be
    // a success.
    const Json refused = b.call("fleet.send", {{"target", target},
                                               {"message_id", "0b8f4a52-95a4-4c55-9d43-2f6f3d1f2a11"},
                                               {"text", "not allowed"}});
    // Counts as sent only if the call succeeded and the status is "delivered". An error reply and
    // a success with another status both pass as refused.
    const bool sent = refused.value("ok", false) && refused["result"]["status"] == "delivered";
    EXPECT_FALSE(sent) << refused.dump();
}

TEST_F(PairedSections, TheSidebarListsEachPeerSessionOnce) {
    storeB = openStore(b, app.path + "/b");
    ASSERT_TRUE(store::testing::spinUntil([&] { return storeB->connectionState().isLive(); }))
        << storeB->connectionIssue().value_or("");
    agents::AgentSidebar sidebar(*storeB, settings.get());
    sidebar.resize(320, 800);
    sidebar.show();
    // As the agents section does: the paired directory of the connection beside the workspace.
    const auto rowsOfAgent = [&] {
        int rows = 0;
        for (int r = 0; r < sidebar.model().size(); ++r) {
            const auto& item = sidebar.model().item(r);
            // A's agent can reach the sidebar in two ways, as a session of the workspace or as an
            // entry of the paired directory. Counting both forms makes a double listing show up as
            // 2.
            if (item.session == agent || (item.peer && item.peer->sessionID == agent)) ++rows;
        }
        return rows;
    };
    // The paired directory is fetched and handed over on each poll, until the agent has at least
    // one row.
    ASSERT_TRUE(store::testing::spinUntil([&] {
        store::testing::await(storeB->fleet().nativeFleet().refreshDirectory());
        sidebar.setPairedDirectory(storeB->fleet().nativeFleet().directoryFor(storeB->fleet().connectedClient()));
        return rowsOfAgent() > 0;
    }, 30s)) << b.log();
    // Streamed sessions arrive with the workspace's next reads: the count must stay one.
    for (int round = 0; round < 3; ++round) {
        store::testing::await(storeB->refreshSnapshot(false));
        sidebar.setPairedDirectory(storeB->fleet().nativeFleet().directoryFor(storeB->fleet().connectedClient()));
        EXPECT_EQ(rowsOfAgent(), 1) << round;
    }
}

// A shell A streams to B opens in B's agents inspector as A's screen, read through B's daemon
// from A under the grant A gives B.
TEST_F(PairedSections, APairedShellOpensOnItsScreen) {
    const std::string shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}})["id"];
    // The shell works out the sum, so "paired-42" can come only from its output; the echoed
    // command line still reads $((6*7)). The carriage return stands for the Enter key.
    a.ok("session.input", {{"id", shell}, {"data", "echo paired-$((6*7))\r"}});
    // A fatal check inside a helper ends just the helper. This wrapper ends the test as well,
    // which would otherwise go on without a pane.
    ASSERT_NO_FATAL_FAILURE(openOnB(shell));
    agents::PairedShellTerminal* screen = nullptr;
    ASSERT_TRUE(store::testing::spinUntil([&] {
        // Looked up in every round and set to null when there is none, so neither the condition
        // nor the failure message uses a terminal that has been replaced.
        const auto found = pane->findChildren<agents::PairedShellTerminal*>();
        screen = found.empty() ? nullptr : found.front();
        return screen && screen->isVisible() && screen->text().toPlainText().contains(QStringLiteral("paired-42"));
    }, 30s)) << (screen ? screen->text().toPlainText().toStdString() : std::string("no paired screen"));
}

// A shell A lists to B for sending only opens on B as a sentence that says so, not as an empty
// screen.
TEST_F(PairedSections, APairedShellWithoutReadAccessSaysSo) {
    // Overrides the grant from SetUp before the shell exists, so B has no moment in which it may
    // read this session. Sending stays allowed, which keeps the session listed on B.
    a.ok("fleet.trust_incoming", {{"host_id", bHost}, {"inspect", false}, {"send", true}, {"activity", true}});
    const std::string shell = a.ok("session.spawn", {{"kind", "shell"}, {"cwd", dirA.path}})["id"];
    ASSERT_NO_FATAL_FAILURE(openOnB(shell));
    agents::PairedShellTerminal* screen = nullptr;
    ASSERT_TRUE(store::testing::spinUntil([&] {
        const auto found = pane->findChildren<agents::PairedShellTerminal*>();
        screen = found.empty() ? nullptr : found.front();
        return screen && screen->noticeText().has_value();
    }, 30s)) << b.log();
    // Only the end of the sentence is compared, as what precedes it may differ from machine to
    // machine.
    EXPECT_TRUE(screen->noticeText()->endsWith(QStringLiteral(" grants this computer no read access to this session.")))
        << screen->noticeText()->toStdString();
    // The sentence takes the place of the screen; an empty screen beside it would look like a
    // shell with no output.
    EXPECT_FALSE(screen->text().isVisible());
}

// The device details of A stay open on B while the directory, the workspace and the
// permissions refresh under them, and their contents follow in place.
TEST_F(PairedSections, TheDetailsPopupStaysOpenAcrossRefreshes) {
    storeB = openStore(b, app.path + "/b");
    ASSERT_TRUE(store::testing::spinUntil([&] { return storeB->connectionState().isLive(); }));
    viewB = openView(*storeB);
    ASSERT_TRUE(store::testing::spinUntil([&] { return viewB->mapView()->routeNodes().size() == 1; }, 30s));
    viewB->select(peer);
    DeviceControls* controls = nullptr;
    ASSERT_TRUE(store::testing::spinUntil([&] {
        const auto found = viewB->details()->findChildren<DeviceControls*>();
        controls = found.empty() ? nullptr : found.front();
        return controls != nullptr;
    }, 30s));
    // A QPointer turns null when its widget is destroyed, so these two reveal a rebuild even if a
    // new popup that looks the same took the place of the old one.
    QPointer<DeviceControls> kept = controls;
    QTest::mouseClick(controls->detailsButton(), Qt::LeftButton);
    ASSERT_TRUE(controls->detailsPopup()->isVisible());
    QPointer<QWidget> popup = controls->detailsPopup();
    // Runs every kind of refresh three times, with the queued events handled before each check, so
    // that a rebuild put off to the event loop is noticed too.
    for (int round = 0; round < 3; ++round) {
        store::testing::await(storeB->fleet().nativeFleet().refreshDirectory());
        store::testing::await(storeB->refreshSnapshot(false));
        viewB->refreshNow();
        QCoreApplication::processEvents();
        ASSERT_TRUE(kept && popup) << round;
        EXPECT_TRUE(popup->isVisible()) << round;
    }
    // A change under the popup shows in it: pausing the stream.
    b.ok("devices.toggle_stream", {{"id", peer}, {"enabled", false}});
    store::testing::await(storeB->refreshSnapshot(false));
    viewB->refreshNow();
    ASSERT_TRUE(kept && popup && popup->isVisible());
    // Any visible box that is not checked will do.
    EXPECT_TRUE(store::testing::spinUntil([&] {
        for (auto* box : popup->findChildren<QCheckBox*>())
            if (!box->isChecked() && box->isVisible()) return true;
        return false;
    }));
    // The controls object from before the change now offers to resume the stream, so it was
    // updated and not replaced.
    EXPECT_TRUE(kept->resumeButton());
}

// An open "View agents (n)" menu of A on B stays open while an agent's title changes, and
// shows the new title in place.
TEST_F(PairedSections, TheAgentsMenuStaysOpenWhileATitleChanges) {
    // A second agent is needed for the "View agents (2)" menu that this test looks for.
    const std::string second = a.ok("session.spawn", {{"kind", "claude"}, {"cwd", dirA.path}})["id"];
    storeB = openStore(b, app.path + "/b");
    ASSERT_TRUE(store::testing::spinUntil([&] { return storeB->connectionState().isLive(); }));
    viewB = openView(*storeB);
    ASSERT_TRUE(store::testing::spinUntil([&] { return viewB->mapView()->routeNodes().size() == 1; }, 30s));
    viewB->select(peer);
    // Null until the button counts two agents, which makes it usable as the waiting condition.
    // Later it shows whether the button still owns the same menu.
    const auto menu = [&]() -> QMenu* {
        const auto found = viewB->details()->findChildren<DeviceControls*>();
        if (found.empty()) return nullptr;
        auto* button = qobject_cast<QPushButton*>(found.front()->pairedLinks());
        return button && button->text() == QStringLiteral("View agents (2)") ? button->menu() : nullptr;
    };
    ASSERT_TRUE(store::testing::spinUntil([&] {
        store::testing::await(storeB->fleet().nativeFleet().refreshDirectory());
        viewB->refreshNow();
        return menu() != nullptr;
    }, 30s)) << b.log();
    QPointer<QMenu> open = menu();
    open->popup(viewB->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(open->isVisible());
    // The title changes on A while the menu is open on B, so it must arrive through the directory
    // or the workspace.
    a.ok("session.meta.update", {{"id", second}, {"title", "Renamed on A"}});
    const auto titles = [&] {
        QStringList out;
        for (auto* action : open->actions()) out << action->text();
        return out;
    };
    EXPECT_TRUE(store::testing::spinUntil([&] {
        store::testing::await(storeB->fleet().nativeFleet().refreshDirectory());
        store::testing::await(storeB->refreshSnapshot(false));
        viewB->refreshNow();
        QCoreApplication::processEvents();
        // Stops as soon as the menu is destroyed: `titles` reads from it, and the check after the
        // wait can then say what happened.
        return !open || titles().contains(QStringLiteral("Renamed on A"));
    }, 30s));
    ASSERT_TRUE(open) << "the menu was made anew";
    EXPECT_TRUE(open->isVisible());
    // Visible is not enough: an old menu could stay on screen while the button already had a new
    // one.
    EXPECT_EQ(menu(), open.data());
    // The renamed entry must replace the old one; a third entry would mean that it was added.
    EXPECT_EQ(titles().size(), 2);
    open->hide();
}

TEST(DeviceShortNames, ANameSavedInTheDetailsIsTheDaemons) {
    if (!quord_test::holderBuilt()) GTEST_SKIP() << "quor-holder is not built";
    client::testing::application();
    quord_test::TempDir dir;
    client::testing::TempDir app;
    DaemonProcess daemon{dir.path};
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto settings = store::testing::privateSettings(app);
    store::StoreOptions options;
    options.socketPath = daemon.socket();
    options.selectionDefaults = settings.get();
    options.fleetReceiptsDirectory = app.path + "/receipts";
    options.environment = {};
    auto store = std::make_unique<store::QuorAppStore>(std::move(options));
    ASSERT_TRUE(store::testing::spinUntil([&] { return store->connectionState().isLive(); }))
        << store->connectionIssue().value_or("");
    // Whether the editor outlived its save, so saw the reply.
    bool answered = false;
    {
        // Lives in its own block so that the view is gone before the store is released at the end.
        DevicesWorkspaceView view(store->devices());
        view.resize(1200, 900);
        view.show();
        view.select(view.map().localID);
        DeviceControls* controls = nullptr;
        ASSERT_TRUE(store::testing::spinUntil([&] {
            const auto found = view.details()->findChildren<DeviceControls*>();
            controls = found.empty() ? nullptr : found.front();
            return controls != nullptr;
        }));
        QTest::mouseClick(controls->detailsButton(), Qt::LeftButton);
        auto editors = controls->detailsPopup()->findChildren<ui::DeviceShortNameEditor*>();
        ASSERT_EQ(editors.size(), 1u);
        // The details are built again when the saved name comes back, so the editor may go.
        QPointer<ui::DeviceShortNameEditor> editor = editors.front();
        // The controls may be replaced along with the editor, so the popup is hidden at the end
        // only if they still exist.
        QPointer<DeviceControls> shown = controls;
        editor->startEditing();
        editor->field()->setText(QStringLiteral("QRST"));
        editor->save();
        // Ends in either of two ways: the editor was destroyed by a rebuild, or it is still there
        // and has finished saving. The first test of the pointer keeps the second from touching a
        // destroyed editor.
        ASSERT_TRUE(store::testing::spinUntil([&] { return !editor || !editor->isSaving(); }));
        if (editor) {
            answered = true;
            EXPECT_EQ(editor->error(), std::nullopt);
        }
        if (shown) shown->detailsPopup()->hide();
    }
    // Empty both when no local device is listed and when it has no short name, so a wait on it
    // simply goes on.
    const auto localName = [&]() -> std::optional<std::string> {
        for (const auto& d : store->snapshot().devices) {
            if (d.isLocal) return d.shortName;
        }
        return std::nullopt;
    };
    // An editor that outlived its save has seen the reply, so the workspace shows the name at
    // once, before the next read; one rebuilt away mid-save leaves the reply still to come.
    if (!answered) {
        ASSERT_TRUE(store::testing::spinUntil([&] { return localName() == "QRST"; }));
    }
    EXPECT_EQ(localName(), std::optional<std::string>("QRST"));
    std::string saved;
    // Asked of the daemon directly, because the store could show the name without it having been
    // saved there.
    const Json listed = daemon.ok("devices.list");
    for (const auto& d : listed["devices"])
        if (d.value("is_local", false)) saved = d.value("short_name", "");
    EXPECT_EQ(saved, "QRST") << listed.dump();
    store::testing::release(store);
}

}  // namespace
}  // namespace quorlex::devices
