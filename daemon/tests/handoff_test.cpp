// The confirmation of a hand-off, in process: it follows the source's end as the watcher
// lets the source go, falls back to its bound, and leaves nothing waiting when the daemon
// stops. Each case runs the loop for far less than the usual bound, so a confirmation still
// waiting on it shows as work left over.
#include "daemon/clock.hpp"
#include "daemon/devices.hpp"
#include "in_process.hpp"

namespace quord_test {
namespace {

using namespace std::chrono_literals;

struct HandoffCase {
    const char* name;
    std::chrono::milliseconds bound;
    std::function<void(quord::Supervisor&, quord::Session& source, quord::Session& successor)> then;
    std::size_t confirmed;
};

void end(quord::Session& s) {
    s.running = false;
    s.view.exitCode = 0;
    s.view.endedAt = quord::nowSecs();
}

const HandoffCase kCases[] = {
    {"the watcher lets the ended source go", quord::Devices::kHandoffBound,
     [](quord::Supervisor& d, quord::Session& source, quord::Session&) {
         end(source);
         d.wakeEndWaiters(source);
     },
     1},
    {"the source ended unseen: confirmed at the bound", 20ms,
     [](quord::Supervisor&, quord::Session& source, quord::Session&) { end(source); }, 1},
    {"the source never ends", 20ms, [](quord::Supervisor&, quord::Session&, quord::Session&) {},
     0},
    {"the successor ended first", quord::Devices::kHandoffBound,
     [](quord::Supervisor& d, quord::Session& source, quord::Session& successor) {
         end(successor);
         end(source);
         d.wakeEndWaiters(source);
     },
     0},
    {"the source was closed", quord::Devices::kHandoffBound,
     [](quord::Supervisor& d, quord::Session& source, quord::Session&) {
         source.closed = true;
         d.wakeEndWaiters(source);
     },
     0},
    {"the daemon stops first", quord::Devices::kHandoffBound,
     [](quord::Supervisor& d, quord::Session&, quord::Session&) { d.stop(); }, 0},
    {"the daemon stops after the source ended", quord::Devices::kHandoffBound,
     [](quord::Supervisor& d, quord::Session& source, quord::Session&) {
         end(source);
         d.stop();
     },
     1},
};

std::shared_ptr<quord::Session> runOn(const std::string& id, const std::string& profile,
                                      std::int64_t startedAt) {
    auto s = std::make_shared<quord::Session>();
    s->view.id = id;
    s->view.provider = "codex";
    s->view.profileId = profile;
    s->view.startedAt = startedAt;
    return s;
}

TEST(Handoff, ConfirmationFollowsTheSourcesEndOrItsBound) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        InProcessDaemon daemon;
        auto& io = daemon.io;
        auto& store = daemon.store;
        auto& d = daemon.d;
        quord::Devices devices(d);
        auto source = runOn("source", "x", 100);
        auto successor = runOn("successor", "y", 200);
        successor->view.model = "gpt-test";
        d.sessions = {source, successor};

        devices.handoffStarted("account_switch", source, successor, c.bound);
        io.poll();
        EXPECT_EQ(successor->view.pairedSessionId, "source");
        EXPECT_TRUE(store.loadDeviceActivity(0, 10).empty());

        c.then(d, *source, *successor);
        io.run_for(10s);
        EXPECT_TRUE(io.stopped()) << "the confirmation still waits";
        EXPECT_TRUE(source->endWaiters.empty());

        std::vector<Json> confirmed;
        for (auto& [seq, e] : store.loadDeviceActivity(0, 10))
            if (e["reason"] == "confirmed_handoff") confirmed.push_back(e);
        ASSERT_EQ(confirmed.size(), c.confirmed);
        if (confirmed.empty()) continue;
        const Json& e = confirmed[0];
        EXPECT_EQ(e["kind"], "account_switch");
        EXPECT_EQ(e["outcome"], "completed");
        EXPECT_EQ(e["session_id"], "successor");
        EXPECT_EQ(e["source_session_id"], "source");
        EXPECT_EQ(e["model"], "gpt-test");
        EXPECT_EQ(e["from_profile"], "x");
        EXPECT_EQ(e["to_profile"], "y");
        EXPECT_EQ(e["session_started_at"], 200);
        EXPECT_GE(e["at"].get<std::int64_t>(), *source->view.endedAt);
    }
}

}  // namespace
}  // namespace quord_test
