// Times one background pass over 1,000 due schedules, each aimed at its own agent of a
// scripted daemon that takes every prompt, and the same 1,000 delivered one step per schedule
// (a daemon listing, a claim written and synced, a send and an outcome written and synced for
// each), then a pass whose 1,000 schedules share one agent. Prints the seconds of each.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>

#include "client/tests/DaemonStandIn.hpp"
#include "schedules/RecurringWorkCoordinator.hpp"

using namespace quorlex;
using namespace quorlex::schedules;

namespace {

// The number of schedules; the first argument can lower it for a quick look.
int count = 1000;
// Used in the daemon's listing and in the schedules' destinations, which must name the same host.
constexpr const char* host = "11111111-1111-4111-8111-111111111111";

// The fleet listing the scripted daemon returns: one online host with the given number of
// sessions, each idle, with an empty input box and able to take a prompt.
NativeFleetDirectory directory(int sessions) {
    NativeFleetDirectory d;
    NativeFleetHost local;
    local.hostID = host;
    local.peerID = "local";
    local.deviceLabel = "This computer";
    local.availability = "online";
    d.hosts = {local};
    for (int i = 0; i < sessions; ++i) {
        NativeFleetSession s;
        // fill builds the same four values for a destination; a change here has to be made there
        // too, or the schedules point at sessions that are not listed.
        s.target = {host, "local", "session-" + std::to_string(i), 10};
        s.title = "Agent " + std::to_string(i);
        s.kind = "claude";
        s.deviceLabel = "This computer";
        s.state = AgentState::idle;
        s.screenState = ScreenState::empty_input_box;
        s.canSend = true;
        d.sessions.push_back(s);
    }
    return d;
}

// Replaces the ledger's content with `count` due schedules. Schedule i is aimed at session-i, or
// at session-0 when oneAgent is set.
void fill(const RecurringWorkLedger& ledger, const std::string& socket, bool oneAgent) {
    // Old schedules and their histories have to go first, or delivered would count results of an
    // earlier run.
    std::filesystem::remove_all(ledger.directory());
    // The whole list is added in one update instead of one per schedule.
    ledger.update([&](std::vector<WorkSchedule>& list) {
        for (int i = 0; i < count; ++i) {
            WorkSchedule s;
            s.id = Uuid{quor_protocol::random_uuid_v4()};
            s.revision = Uuid{quor_protocol::random_uuid_v4()};
            s.name = "Schedule " + std::to_string(i);
            s.work = "Summarise what changed since the last run.";
            const int agent = oneAgent ? 0 : i;
            s.destination = {socket, host, {host, "local", "session-" + std::to_string(agent), 10},
                             "This computer", "Agent " + std::to_string(agent)};
            s.cadence = WorkCadence::hourly;
            // Lies in the past, so the schedule is due as soon as a pass looks at it.
            s.next = currentWorkDate() - 600;
            list.push_back(std::move(s));
        }
    });
}

// The daemon stand-in is already up, and no router is enrolled.
QCoro::Task<void> noDaemonStart(std::string) { co_return; }
QCoro::Task<void> noLeaseRefresh(client::QuorRadozuClient, std::optional<std::string>) { co_return; }

// The environment for one background pass. Starting the daemon and refreshing leases finish at
// once and the log drops its text, so none of these add to the measured time.
PassEnvironment passOn(const RecurringWorkLedger& ledger, const std::string& socket) {
    PassEnvironment pass;
    pass.ledger = ledger;
    pass.localSocket = socket;
    pass.startLocalRadozu = noDaemonStart;
    pass.refreshLeases = noLeaseRefresh;
    pass.log = [](std::string_view) {};
    return pass;
}

// Reloads the ledger and counts the schedules whose first history entry says delivered. The empty
// check guards the index; the comparison adds 0 or 1.
std::size_t delivered(const RecurringWorkLedger& ledger) {
    std::size_t n = 0;
    for (const auto& s : ledger.load())
        n += !s.history.empty() && s.history[0].outcome == WorkDelivery::delivered;
    return n;
}

template <class F>
double seconds(F run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which max raises to 1. The count has to be
    // settled before the listing and the schedules are built from it.
    if (argc > 1) count = std::max(1, std::atoi(argv[1]));
    client::testing::application();
    // Declared before the daemon and so destroyed after it: the directory outlives the daemon
    // whose socket is in it.
    client::testing::TempDir root;
    const std::string socket = root / "d.sock";
    client::testing::DaemonStandIn daemon{socket};
    daemon.answer("fleet.list", directory(count).toJson());
    // Takes any prompt at once and returns the message id it was sent, so the reply can be matched
    // to its request.
    daemon.respond("fleet.send", [](const Json& p) {
        return Json{{"message_id", p["message_id"]}, {"status", "delivered"}};
    });
    const RecurringWorkLedger ledger{root / "Recurring Work"};

    fill(ledger, socket, false);
    const double pass = seconds([&] { client::testing::await(coordinator::run(passOn(ledger, socket))); });
    // Counted outside the timed part, and before the next fill clears the ledger.
    const std::size_t passed = delivered(ledger);
    std::printf("schedules-pass-%d-agents: %.2f s (%zu delivered)\n", count, pass, passed);

    fill(ledger, socket, false);
    // The ledger is loaded once, within the timed part. Each delivery is awaited before the next
    // begins, so the steps add up instead of overlapping.
    const double stepwise = seconds([&] {
        for (const auto& s : ledger.load())
            client::testing::await(coordinator::deliver(s, ledger, false, currentWorkDate));
    });
    const std::size_t stepped = delivered(ledger);
    std::printf("schedules-stepwise-%d-agents: %.2f s (%zu delivered)\n", count, stepwise, stepped);

    // The listing still holds `count` sessions, but the schedules now all compete for the first
    // one.
    fill(ledger, socket, true);
    const double oneAgent = seconds([&] { client::testing::await(coordinator::run(passOn(ledger, socket))); });

    std::printf("schedules-pass-%d-one-always-ready-agent: %.2f s (%zu delivered)\n", count,
                oneAgent, delivered(ledger));
    // Success needs a delivery for each schedule in the first two runs. The shared-agent figure is
    // printed but does not affect the exit status.
    return passed == static_cast<std::size_t>(count) && stepped == static_cast<std::size_t>(count) ? 0 : 1;
}
