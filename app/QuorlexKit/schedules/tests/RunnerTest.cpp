// The delivery step against a scripted daemon on a temporary socket, and whole passes with
// their daemon start, lease refreshes and log texts given by the test.
#include <filesystem>

#include "ScheduleTestSupport.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "schedules/RecurringWorkCoordinator.hpp"

namespace quorlex::schedules::testing {
namespace {

using client::testing::await;
using client::testing::DaemonStandIn;

// Drives single deliveries and whole passes at chosen times, then reads the ledger back to see
// what was stored. RunnerTest joins a ledger to a scripted daemon whose requests pile up over a
// test; PassTest adds recorded daemon starts, lease refreshes and log texts. A delivery claims a
// slot in the ledger, sends it, and settles it from the reply or from a later receipt. Table tests
// delete the ledger folder between rows to begin afresh. Times are in seconds, so 12.5 * hour is
// half past twelve on the first day.
constexpr WorkDate hour = 3600;

Json receipt(const std::string& id, const std::string& status) {
    return {{"message_id", id}, {"status", status}};
}

class RunnerTest : public LedgerTest {
  protected:
    void SetUp() override {
        client::testing::application();
        listDirectory(localDirectory());
        // The reply echoes the message id, because a receipt for another id settles nothing.
        // sendStatus is read at each request, so a test can change it between deliveries.
        daemon.respond("fleet.send", [this](const Json& p) {
            return receipt(p["message_id"], sendStatus);
        });
    }
    void listDirectory(const NativeFleetDirectory& d) { daemon.answer("fleet.list", d.toJson()); }
    // The clock gives the same time at every call, so one delivery happens at a single instant.
    void deliver(const WorkSchedule& s, WorkDate now, bool manual = false) {
        await(coordinator::deliver(s, ledger, manual, [now] { return now; }));
    }
    // A manual run reports trouble by throwing, where a scheduled one only stores it. Returning
    // the text lets a test compare it directly; other exception types pass through and fail the
    // test.
    std::string manualFailure(const WorkSchedule& s, WorkDate now) {
        try {
            deliver(s, now, true);
        } catch (const WorkScheduleError& error) {
            return error.errorDescription();
        }
        return "(no error)";
    }
    // Keeps the order in which the requests arrived and returns their params alone.
    std::vector<Json> calls(const std::string& method) const {
        std::vector<Json> out;
        for (const auto& r : daemon.requests())
            if (r.value("method", "") == method) out.push_back(r["params"]);
        return out;
    }
    // at() throws on an empty ledger, so a lost schedule fails the test instead of reading past
    // the end.
    WorkSchedule current() const { return ledger.load().at(0); }

    // Must stay above daemon: members are initialised in the order of declaration, and the daemon
    // is built from this path.
    std::string socket = home / "d.sock";
    DaemonStandIn daemon{socket};
    std::string sendStatus = "delivered";
};

TEST_F(RunnerTest, ADueScheduleIsSentOnceAtItsLatestSlot) {
    const WorkSchedule s = stored(schedule(socket, 9 * hour), 0);
    // The slots at 9, 10, 11 and 12 have all passed by 12.5. The missed ones collapse into the
    // latest, so one prompt goes out for 12 and the next run is 13.
    deliver(s, 12.5 * hour);
    const auto sent = calls("fleet.send");
    ASSERT_EQ(sent.size(), 1u);
    const WorkSchedule after = current();
    ASSERT_EQ(after.history.size(), 1u);
    const WorkOccurrence& o = after.history[0];
    EXPECT_EQ(o.due, 12 * hour);
    EXPECT_EQ(after.next, 13 * hour);
    EXPECT_EQ(o.outcome, WorkDelivery::delivered);
    // The occurrence's id doubles as the message id, which is what lets a later pass ask for the
    // receipt of this very send.
    EXPECT_EQ(sent[0]["message_id"], o.id);
    EXPECT_EQ(sent[0]["text"], s.work);
    EXPECT_EQ(NativeFleetTarget::fromJson(sent[0]["target"]), s.destination.target);

    deliver(after, 12.75 * hour);  // not due again: no call at all
    // The two are the fleet.list and the fleet.send of the first delivery.
    EXPECT_EQ(daemon.requests().size(), 2u);
}

TEST_F(RunnerTest, AFailedSendStaysPendingAndItsReceiptSettlesItLater) {
    // A reply without its receipt fields: the send failed as far as the runner can tell.
    daemon.respond("fleet.send", [](const Json&) { return Json::object(); });
    const WorkSchedule s = stored(schedule(socket, 0), 0);
    deliver(s, hour);
    WorkSchedule after = current();
    EXPECT_EQ(after.status, "Delivery is unconfirmed. QUOR will check its receipt.");
    ASSERT_EQ(after.history.size(), 1u);
    // The slot was claimed before the send, so a failed reply leaves a record to follow up instead
    // of losing the run.
    EXPECT_EQ(after.history[0].outcome, WorkDelivery::pending);
    // Time 0 lies before the next run, so only the pending occurrence can make this true.
    EXPECT_TRUE(coordinator::isDue(after, 0));  // pending counts as due whenever

    const std::string id = after.history[0].id;
    daemon.answer("fleet.receipt", receipt(id, "delivered"));
    // One minute later no new slot is due; the pass asks about the pending message instead of
    // sending it again.
    deliver(after, hour + 60);
    after = current();
    EXPECT_EQ(after.history[0].outcome, WorkDelivery::delivered);
    EXPECT_FALSE(after.status);
    ASSERT_EQ(calls("fleet.receipt").size(), 1u);
    EXPECT_EQ(calls("fleet.receipt")[0]["message_id"], id);
    EXPECT_EQ(calls("fleet.send").size(), 1u);  // the failed one only
}

TEST_F(RunnerTest, AnUnseenReceiptSendsAgainOnlyWhileEnabledAndUnedited) {
    for (const bool pause : {false, true}) {
        SCOPED_TRACE(pause ? "paused" : "enabled");
        std::filesystem::remove_all(ledger.directory());
        const WorkSchedule s = stored(schedule(socket, 0), 0);
        // Claims the slot without sending, which is the state left by a runner that stopped
        // between the two steps.
        const auto begun = ledger.beginOccurrence(s, hour, false);
        ASSERT_TRUE(begun);
        WorkSchedule now = current();
        if (pause) {
            ledger.setEnabled(now, false, hour);
            // Reread so that deliver gets the schedule as stored after the pause; a copy that has
            // fallen behind is refused.
            now = current();
        }
        daemon.answer("fleet.receipt", receipt(begun->id, "unseen"));
        // The daemon keeps its requests across both rounds, so the sends are counted relative to
        // this point.
        const auto sendsBefore = calls("fleet.send").size();
        deliver(now, hour + 60);
        const WorkSchedule after = current();
        if (pause) {
            EXPECT_EQ(calls("fleet.send").size(), sendsBefore);
            // A paused schedule must not send, so the unseen message is closed as unconfirmed and
            // does not stay pending.
            EXPECT_EQ(after.history[0].outcome, WorkDelivery::unconfirmed);
        } else {
            ASSERT_EQ(calls("fleet.send").size(), sendsBefore + 1);
            // The second send reuses the first id and stays in the same occurrence, which is why
            // the history still has one entry.
            EXPECT_EQ(calls("fleet.send").back()["message_id"], begun->id);
            EXPECT_EQ(after.history.size(), 1u);
            EXPECT_EQ(after.history[0].outcome, WorkDelivery::delivered);
        }
    }
}

TEST_F(RunnerTest, SendRepliesSettleByTheirStatusWord) {
    struct Case {
        std::string status;
        WorkDelivery outcome;
    };
    // An unseen reply to a send settles as unconfirmed at once, unlike an unseen receipt, which
    // can lead to another send. The word queued has no outcome of its own and ends the same way.
    const Case cases[] = {{"delivered", WorkDelivery::delivered},
                          {"unavailable", WorkDelivery::unavailable},
                          {"unseen", WorkDelivery::unconfirmed},
                          {"queued", WorkDelivery::unconfirmed}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(ledger.directory());
        sendStatus = c.status;
        deliver(stored(schedule(socket, 0), 0), hour);
        EXPECT_EQ(current().history.at(0).outcome, c.outcome) << c.status;
        // A settled occurrence leaves no note, even when the agent was unavailable.
        EXPECT_FALSE(current().status) << c.status;
    }
    // A reply naming another message leaves the occurrence pending.
    std::filesystem::remove_all(ledger.directory());
    daemon.respond("fleet.send", [](const Json&) { return receipt("other", "delivered"); });
    deliver(stored(schedule(socket, 0), 0), hour);
    // The reply says delivered, but its id is not the one that was sent, so it proves nothing
    // about this occurrence.
    EXPECT_EQ(current().history.at(0).outcome, WorkDelivery::pending);
    EXPECT_EQ(current().status, "Waiting for a matching delivery receipt.");
}

TEST_F(RunnerTest, TroubleIsStoredAsTheStatusAndNothingIsClaimed) {
    NativeFleetDirectory otherOwner = localDirectory();
    otherOwner.hosts[0].hostID = "33333333-3333-4333-8333-333333333333";
    NativeFleetDirectory permission = localDirectory();
    // back() is the session that localDirectory() appended, the one the schedule aims at.
    permission.sessions.back().screenState = ScreenState::permission_prompt;
    permission.sessions.back().state = AgentState::needs_permission;
    NativeFleetDirectory noLocalHost = localDirectory();
    noLocalHost.hosts.erase(noLocalHost.hosts.begin());
    struct Case {
        const char* name;
        std::optional<NativeFleetDirectory> directory;  // none: the daemon is not there
        std::string status;
    };
    const Case cases[] = {
        {"no daemon", std::nullopt, "Waiting for the Radozu on this computer."},
        {"other owner", otherOwner, "Reconnect the computer that owns this schedule."},
        {"no local host", noLocalHost, "Reconnect the computer that owns this schedule."},
        {"permission prompt", permission,
         "Waiting for the selected agent to be connected and ready for a prompt."},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(ledger.directory());
        // Nothing listens on nobody.sock, which gives the row without a daemon.
        WorkSchedule s = schedule(c.directory ? socket : home / "nobody.sock", 9 * hour);
        s = stored(s, 0);
        if (c.directory) listDirectory(*c.directory);
        deliver(s, 12.5 * hour);
        const WorkSchedule after = current();
        EXPECT_EQ(after.status, c.status) << c.name;
        EXPECT_TRUE(after.history.empty()) << c.name;
        // The slot stays unclaimed, so a later pass can still send it. A successful delivery at
        // 12.5 would have moved next to 13.
        EXPECT_EQ(after.next, 9 * hour) << c.name;
        // A run the user asked for stores the same note and shows it.
        EXPECT_EQ(manualFailure(after, 12.5 * hour), c.status) << c.name;
    }
    // Covers the scheduled and the manual run of every row, since the requests are never cleared.
    EXPECT_TRUE(calls("fleet.send").empty());
}

TEST_F(RunnerTest, APendingOccurrenceOfAnotherOwnerIsNotCheckedEither) {
    const WorkSchedule s = stored(schedule(socket, 0), 0);
    ASSERT_TRUE(ledger.beginOccurrence(s, hour, false));
    NativeFleetDirectory otherOwner = localDirectory();
    otherOwner.hosts[0].hostID = "33333333-3333-4333-8333-333333333333";
    listDirectory(otherOwner);
    deliver(current(), hour);
    EXPECT_EQ(current().status, "Reconnect the computer that owns this schedule.");
    // The owner is checked before the receipt is asked for, so another computer's daemon is not
    // questioned about this message.
    EXPECT_TRUE(calls("fleet.receipt").empty());
}

TEST_F(RunnerTest, ManualRuns) {
    WorkSchedule s = stored(schedule(socket, 50 * hour), 0);
    {
        // The lock lasts as long as held does, so it needs a name and the block around it; the
        // runs below need it released.
        const auto held = ledger.acquireRunLock(s.id);
        EXPECT_EQ(manualFailure(s, hour), "A run is already being checked.");
        // At 60 the schedule is past its run at 50, so it is the lock that stops this pass and not
        // the date.
        deliver(s, 60 * hour);  // a pass skips it quietly
    }
    WorkSchedule edited = s;
    edited.name = "Edited elsewhere";
    // Saves over the revision in s, which leaves s itself out of date for the next check.
    ledger.save(edited, s.revision, 0);
    EXPECT_EQ(manualFailure(s, hour), "This schedule changed. Reopen it before running.");
    // Both refusals and the skipped pass ended before any contact with the daemon.
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_FALSE(current().status);

    // Paused and not due: sent now, dated now, next unchanged.
    s = current();
    ledger.setEnabled(s, false, 0);
    s = current();
    // A manual run ignores both the pause and the date: it goes out at 2 although the next run is
    // at 50.
    EXPECT_EQ(manualFailure(s, 2 * hour), "(no error)");
    EXPECT_EQ(current().history.at(0).due, 2 * hour);
    EXPECT_EQ(current().history.at(0).outcome, WorkDelivery::delivered);
    EXPECT_EQ(current().next, 50 * hour);
}

TEST_F(RunnerTest, DueByCadence) {
    struct Case {
        WorkCadence cadence;
        WorkDate next, now;
        bool due;
        WorkDate slot, nextAfter;
    };
    const WorkDate day = 86400, week = 7 * day;
    // For an hourly run due at 9 and a pass at 12.5, three whole periods have gone by, so the slot
    // is 12 and the next run 13. A pass exactly on the slot is due; one second earlier it is not.
    // The row that starts at -day shows the same steps working below zero: slot -day, then 0.
    const Case cases[] = {
        {WorkCadence::hourly, 9 * hour, 12.5 * hour, true, 12 * hour, 13 * hour},
        {WorkCadence::hourly, 9 * hour, 9 * hour, true, 9 * hour, 10 * hour},
        {WorkCadence::hourly, 9 * hour, 9 * hour - 1, false, 0, 0},
        {WorkCadence::daily, day, 3.5 * day, true, 3 * day, 4 * day},
        {WorkCadence::daily, -day, -0.5 * day, true, -day, 0},
        {WorkCadence::weekly, week, 2 * week + 1, true, 2 * week, 3 * week},
        {WorkCadence::weekly, week, week - 1, false, 0, 0},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(ledger.directory());
        WorkSchedule s = stored(schedule(socket, c.next, c.cadence), c.next);
        EXPECT_EQ(coordinator::isDue(s, c.now), c.due) << c.next << " at " << c.now;
        const auto begun = ledger.beginOccurrence(s, c.now, false);
        // Claiming must agree with isDue, or a pass would visit a schedule and find nothing to
        // claim.
        ASSERT_EQ(begun.has_value(), c.due);
        // Rows that are not due stop here, so their zeros for slot and nextAfter are only fillers.
        if (!begun) continue;
        EXPECT_EQ(begun->due, c.slot);
        EXPECT_EQ(current().next, c.nextAfter);
    }
}

// A pass with the daemon start, the lease refresh and the log recorded.
class PassTest : public RunnerTest {
  protected:
    // enrolled is taken over at this call, so tests set it beforehand. The callbacks hold this, so
    // the environment must not outlive the fixture; failStart and failingRefresh are looked up
    // when a callback runs.
    PassEnvironment pass(WorkDate now) {
        PassEnvironment p;
        p.ledger = ledger;
        p.localSocket = socket;
        p.enrolled = enrolled;
        p.startLocalRadozu = [this](std::string path) { return recordStart(std::move(path)); };
        p.refreshLeases = [this](client::QuorRadozuClient radozu,
                                 std::optional<std::string> value) {
            return recordRefresh(std::move(radozu), std::move(value));
        };
        p.now = [now] { return now; };
        // Stores an owned string, since the view need not stay valid after the call.
        p.log = [this](std::string_view text) { logged.emplace_back(text); };
        return p;
    }

    QCoro::Task<void> recordStart(std::string path) {
        // Recorded before the possible throw, so a failed start still counts as an attempt.
        starts.push_back(path);
        if (failStart) throw std::runtime_error("no daemon");
        // Makes this function a coroutine, so the exception above reaches whoever awaits the task.
        co_return;
    }
    QCoro::Task<void> recordRefresh(client::QuorRadozuClient radozu,
                                    std::optional<std::string> value) {
        const auto target = std::get<client::UnixSocketTarget>(radozu.currentTarget());
        // Joins path and value into one comparable text, such as "/elsewhere/a.sock=a", with "-"
        // where there is no value.
        refreshed.push_back(target.path + "=" + value.value_or("-"));
        if (target.path == failingRefresh) throw std::runtime_error("refused");
        co_return;
    }

    std::map<std::string, std::string> enrolled;
    std::vector<std::string> starts, refreshed, logged;
    bool failStart = false;
    std::string failingRefresh;
};

TEST_F(PassTest, AnEmptyLedgerStartsNothingAndCallsNobody) {
    await(coordinator::run(pass(0)));
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(refreshed.empty());
    EXPECT_TRUE(logged.empty());
    EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(PassTest, ADamagedLedgerEndsThePassBeforeAnyRefresh) {
    writeFile("[{]");
    // An enrolled local socket would normally cause a start and a refresh, so the empty lists
    // below show that the pass really stopped early.
    enrolled = {{socket, "device-1"}};
    await(coordinator::run(pass(0)));
    EXPECT_EQ(logged, std::vector<std::string>{"Could not read recurring work on this computer."});
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(refreshed.empty());
}

TEST_F(PassTest, OnlyEnabledOrPendingLocalSchedulesStartTheDaemon) {
    WorkSchedule paused = stored(schedule(socket, 0), 0);
    ledger.setEnabled(paused, false, 0);
    await(coordinator::run(pass(hour)));
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(daemon.requests().empty());  // the paused schedule is not visited

    ledger.setEnabled(current(), true, 0);
    failStart = true;  // a failed start is logged and the pass goes on
    await(coordinator::run(pass(2 * hour)));
    EXPECT_EQ(starts, std::vector<std::string>{socket});
    EXPECT_EQ(logged, std::vector<std::string>{"Could not start the enrolled local Radozu."});
    // The scripted daemon listens all along, so the delivery succeeds although the start was
    // reported as failed.
    EXPECT_EQ(current().history.at(0).outcome, WorkDelivery::delivered);
}

TEST_F(PassTest, EveryEnrolledDaemonIsRefreshedAndFailuresAreLogged) {
    enrolled = {{"/elsewhere/a.sock", "a"}, {"/elsewhere/b.sock", "b"}};
    // The map is ordered by path, so a.sock comes first and fails; the refresh of b.sock shows
    // that the loop goes on.
    failingRefresh = "/elsewhere/a.sock";
    await(coordinator::run(pass(0)));
    EXPECT_TRUE(starts.empty());  // neither is this machine's socket
    EXPECT_EQ(refreshed, (std::vector<std::string>{"/elsewhere/a.sock=a", "/elsewhere/b.sock=b"}));
    EXPECT_EQ(logged,
              std::vector<std::string>{"Could not refresh the selected Radozu's account leases."});

    enrolled = {{socket, "mine"}};
    logged.clear();
    await(coordinator::run(pass(0)));
    // The ledger is still empty, so the enrolment of this machine's own socket is reason enough to
    // start the daemon.
    EXPECT_EQ(starts, std::vector<std::string>{socket});
}

TEST_F(PassTest, AFailedDeliveryIsLoggedAndTheNextScheduleStillRuns) {
    const WorkSchedule broken = stored(schedule(socket, 0), 0);
    WorkSchedule other = schedule(socket, 0);
    // schedule() gives the same id each time, so the second one needs its own to be stored beside
    // the first.
    other.id = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000002");
    ledger.save(other, std::nullopt, 0);
    // The first schedule's run lock cannot be opened.
    std::filesystem::create_symlink(home / "x", ledger.directory() + "/run-" + broken.id.text());
    await(coordinator::run(pass(hour)));
    EXPECT_EQ(logged, std::vector<std::string>{
                          "Could not check a scheduled prompt. Review it in Schedules."});
    const auto list = ledger.load();
    // Without the run lock nothing is claimed, so the slot is not lost.
    EXPECT_TRUE(list.at(0).history.empty());
    EXPECT_EQ(list.at(1).history.at(0).outcome, WorkDelivery::delivered);
}

}  // namespace
}  // namespace quorlex::schedules::testing
