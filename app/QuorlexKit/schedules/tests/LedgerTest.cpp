// The ledger on a real folder: what `save` accepts, stale changes refused by revision, the
// timing of occurrences, outcomes recorded once, private files, the lock shared by processes,
// and the run lock that never waits.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "ScheduleTestSupport.hpp"

namespace quorlex::schedules::testing {
namespace {

constexpr WorkDate hour = 3600;

// Catches the ledger's own errors, file errors included. A std::system_error passes through and
// fails the test, so it cannot be taken for a refusal.
std::string sentenceOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const WorkScheduleError& error) {
        return error.errorDescription();
    }
    return "(no error)";
}

// Uses lstat so that a symbolic link would report its own mode, not its target's. The mask keeps
// the permission bits only.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST_F(LedgerTest, SaveAcceptsOnlyStorableSchedules) {
    const std::string refused = "Choose an agent, a future start, a name and a prompt of up to 16 KB.";
    struct Case {
        const char* name;
        std::function<void(WorkSchedule&)> edit;
        bool accepted;
    };
    // Limits count bytes, not characters: 158 letters plus a two-byte é make exactly 160. The
    // pairs at 160/161, 16384/16385 and 500/499 pin each boundary from both sides, with the save
    // made at time 500.
    const Case cases[] = {
        {"name of 160 bytes", [](WorkSchedule& s) { s.name = std::string(158, 'n') + "é"; }, true},
        {"name of 161 bytes", [](WorkSchedule& s) { s.name = std::string(161, 'n'); }, false},
        {"prompt of 16384 bytes", [](WorkSchedule& s) { s.work = std::string(16384, 'w'); }, true},
        {"prompt of 16385 bytes", [](WorkSchedule& s) { s.work = std::string(16385, 'w'); }, false},
        {"blank prompt", [](WorkSchedule& s) { s.work = " \n \n"; }, false},
        {"blank name", [](WorkSchedule& s) { s.name = "\t "; }, false},
        {"tab in prompt", [](WorkSchedule& s) { s.work = "a\tb"; }, false},
        {"carriage return", [](WorkSchedule& s) { s.work = "a\r\nb"; }, false},
        {"format character", [](WorkSchedule& s) { s.work = "a\u200Bb"; }, false},
        {"escape", [](WorkSchedule& s) { s.work = "a\x1b[2Jb"; }, false},
        {"next equal to now", [](WorkSchedule& s) { s.next = 500; }, true},
        {"next before now", [](WorkSchedule& s) { s.next = 499; }, false},
        {"relative socket", [](WorkSchedule& s) { s.destination.socket = "run/q.sock"; }, false},
        {"owner not a UUID", [](WorkSchedule& s) { s.destination.ownerHostID = "host"; }, false},
        {"no session", [](WorkSchedule& s) { s.destination.target.sessionID.clear(); }, false},
        {"start 0", [](WorkSchedule& s) { s.destination.target.startedAt = 0; }, false},
    };
    for (const auto& c : cases) {
        WorkSchedule s = schedule("/run/q.sock");
        // Accepted cases stay in the ledger, so each one needs its own id; a repeated id would be
        // refused as a stale change instead of testing the rule.
        s.id = Uuid{quor_protocol::random_uuid_v4()};
        c.edit(s);
        const auto before = ledger.readSchedules().size();
        const std::string sentence = sentenceOf([&] { ledger.save(s, std::nullopt, 500); });
        EXPECT_EQ(sentence, c.accepted ? "(no error)" : refused) << c.name;
        // The count shows that a refusal stored nothing, which the sentence alone would not prove.
        EXPECT_EQ(ledger.readSchedules().size(), before + (c.accepted ? 1 : 0)) << c.name;
    }
}

TEST_F(LedgerTest, FirstSaveMakesPrivateFilesAndKeepsOrder) {
    EXPECT_TRUE(ledger.load().empty());
    WorkSchedule a = schedule("/s"), b = schedule("/s");
    // The second schedule needs another id, since saving a stored id without an expected revision
    // is refused.
    b.id = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000002");
    // A history and a note are planted here so that the checks below can show that a first save
    // drops both.
    b.history = {WorkOccurrence{}};
    b.status = "old note";
    ledger.save(a, std::nullopt, 0);
    ledger.save(b, std::nullopt, 0);
    // Folder and files must be open to their owner only, as prompts are stored in them as plain
    // text.
    EXPECT_EQ(modeOf(ledger.directory()), 0700u);
    EXPECT_EQ(modeOf(ledger.directory() + "/lock"), 0600u);
    EXPECT_EQ(modeOf(ledger.schedulesPath()), 0600u);
    const auto list = ledger.load();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, a.id);
    EXPECT_EQ(list[1].id, b.id);
    EXPECT_NE(list[1].revision, b.revision);  // a fresh revision on every stored edit
    EXPECT_TRUE(list[1].history.empty());     // the caller's history is not taken
    EXPECT_FALSE(list[1].status);
    // No temporary file is left behind.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ledger.directory()))
        files += entry.path().extension() == ".tmp";
    EXPECT_EQ(files, 0u);
}

TEST_F(LedgerTest, StaleChangesAreRefusedAndNothingIsWritten) {
    const WorkSchedule first = stored(schedule("/s"));
    WorkSchedule edit = first;
    edit.name = "Renamed";
    // This save gives the stored record a new revision, so first.revision is out of date from here
    // on.
    ledger.save(edit, first.revision, 0);
    const std::string bytes = fileBytes();
    EXPECT_EQ(sentenceOf([&] { ledger.save(edit, first.revision, 0); }),
              "The schedule changed. Reopen it before saving.");
    // No expected revision means a new schedule, and that is refused because the id is already
    // stored.
    EXPECT_EQ(sentenceOf([&] { ledger.save(edit, std::nullopt, 0); }),
              "The schedule changed. Reopen it before saving.");
    EXPECT_EQ(sentenceOf([&] { ledger.setEnabled(first, false, 0); }),
              "The schedule changed. Reopen it before making changes.");
    EXPECT_EQ(sentenceOf([&] { ledger.remove(first); }),
              "The schedule changed. Reopen it before removing it.");
    // Setting a status and claiming a run ignore a stale schedule quietly, where the edits above
    // throw. The claim is manual, so a start that is not yet due cannot be what stops it.
    ledger.setStatus(first, "ignored");
    EXPECT_FALSE(ledger.beginOccurrence(first, 5000, true));
    // Comparing the bytes catches any rewrite that changes the file, even one that would decode to
    // a similar list.
    EXPECT_EQ(fileBytes(), bytes);

    const WorkSchedule current = ledger.load()[0];
    ledger.remove(current);
    // An edit that expects a revision must not bring a removed schedule back as a new one.
    EXPECT_EQ(sentenceOf([&] { ledger.save(edit, current.revision, 0); }),
              "This schedule was removed.");
    EXPECT_TRUE(ledger.load().empty());
}

TEST_F(LedgerTest, EnablingMovesALateScheduleOnAndPausingKeepsNext) {
    const WorkDate now = 10 * 86400;
    // The start equals the time of the save, which is still accepted.
    WorkSchedule s = stored(schedule("/s", now, WorkCadence::daily), now);
    ledger.setEnabled(s, false, now + 3 * 86400);
    // The record is read back after each change because the next change must carry the current
    // revision.
    s = ledger.load()[0];
    EXPECT_EQ(s.next, now);
    EXPECT_FALSE(s.enabled);
    ledger.setEnabled(s, true, now + 3 * 86400);
    s = ledger.load()[0];
    // The slot at day 3 equals the moment of enabling and is passed over; the next start is
    // strictly later. From day 10 the slots run 11, 12, 13, and enabling on day 13 gives day 14.
    EXPECT_EQ(s.next, now + 4 * 86400);
    EXPECT_TRUE(s.enabled);
}

TEST_F(LedgerTest, OccurrencesTakeTheLatestSlotAndOneIsPendingAtATime) {
    // Hourly from 07:00, claimed at 10:30: due 10:00, next 11:00.
    const WorkDate seven = 7 * hour;
    WorkSchedule s = stored(schedule("/s", seven), seven);
    // Setting a status leaves the revision alone, so the same copy can still claim a run below.
    ledger.setStatus(s, "Waiting for the Radozu on this computer.");
    // The slots missed at 07:00, 08:00 and 09:00 are not made up: one run is claimed for 10:00,
    // the latest slot not after 10:30.
    const auto begun = ledger.beginOccurrence(s, 10.5 * hour, false);
    ASSERT_TRUE(begun);
    EXPECT_EQ(begun->due, 10 * hour);
    EXPECT_EQ(begun->outcome, WorkDelivery::pending);
    EXPECT_EQ(begun->prompt, s.work);
    EXPECT_EQ(begun->revision, s.revision);
    EXPECT_EQ(begun->id, quor_protocol::canonical_uuid(begun->id));  // lower-case UUID text
    const WorkSchedule after = ledger.load()[0];
    EXPECT_EQ(after.next, 11 * hour);
    // Claiming moves next without a new revision, so an editor opened earlier is not made stale by
    // a run. It also clears the waiting note.
    EXPECT_EQ(after.revision, s.revision);
    EXPECT_FALSE(after.status);
    // Even a manual run is refused while the first one is pending.
    EXPECT_FALSE(ledger.beginOccurrence(s, 12 * hour, true));

    // Settled once: a second outcome changes nothing.
    ledger.recordOutcome(s.id, begun->id, WorkDelivery::delivered);
    ledger.recordOutcome(s.id, begun->id, WorkDelivery::unavailable);
    EXPECT_EQ(ledger.load()[0].history[0].outcome, WorkDelivery::delivered);
    // Not due and not manual: nothing.
    EXPECT_FALSE(ledger.beginOccurrence(s, 10.75 * hour, false));
}

TEST_F(LedgerTest, ManualRunsAreDatedNowAndLeaveNext) {
    WorkSchedule s = stored(schedule("/s", 50 * hour), 0);
    // Pausing first shows that a manual run does not need an enabled schedule, while a timed one
    // does even when its start has passed.
    ledger.setEnabled(s, false, 0);
    s = ledger.load()[0];
    EXPECT_FALSE(ledger.beginOccurrence(s, 60 * hour, false));  // paused
    const auto begun = ledger.beginOccurrence(s, 60 * hour, true);
    ASSERT_TRUE(begun);
    // The run is dated 60 hours, the moment of the request, not the slot at 50, and that slot
    // stays in place.
    EXPECT_EQ(begun->due, 60 * hour);
    EXPECT_EQ(ledger.load()[0].next, 50 * hour);
}

TEST_F(LedgerTest, HistoryKeepsTheTwelveNewest) {
    const WorkSchedule s = stored(schedule("/s", 0), 0);
    std::vector<std::string> ids;
    for (int i = 0; i < 13; ++i) {
        // Claims fall at hours 0 to 12, each exactly on the next start left by the one before. The
        // same copy of the schedule serves them all because claims keep the revision.
        const auto begun = ledger.beginOccurrence(s, i * hour, false);
        ASSERT_TRUE(begun);
        ids.push_back(begun->id);
        // Each run must be settled before the next claim, as a pending one would block it.
        ledger.recordOutcome(s.id, begun->id, WorkDelivery::delivered);
    }
    const auto history = ledger.load()[0].history;
    ASSERT_EQ(history.size(), 12u);
    // Thirteen runs leave twelve: the last claimed stands first, and ids[0] has dropped off the
    // end.
    EXPECT_EQ(history.front().id, ids.back());
    EXPECT_EQ(history.back().id, ids[1]);
}

TEST_F(LedgerTest, ADamagedFileStopsEveryChangeAndStaysAsItWas) {
    // An empty file is damaged, unlike a missing one, which reads as an empty list. Treating it as
    // empty would let the next save overwrite whatever could still be recovered.
    writeFile("");
    EXPECT_THROW(ledger.load(), ScheduleFileError);
    EXPECT_THROW(ledger.save(schedule("/s"), std::nullopt, 0), ScheduleFileError);
    EXPECT_EQ(fileBytes(), "");
    // The archive is a separate file, so damage to the current one does not reach it.
    EXPECT_TRUE(ledger.loadLegacy().empty());
}

TEST_F(LedgerTest, SymbolicLinksAtLockNamesAreRefused) {
    std::filesystem::create_directories(ledger.directory());
    const std::string elsewhere = home / "elsewhere";
    // Creates the target, so opening through the link would succeed if links were followed and the
    // test would notice.
    std::ofstream(elsewhere).flush();
    std::filesystem::create_symlink(elsewhere, ledger.directory() + "/lock");
    const WorkSchedule s = schedule("/s");
    std::filesystem::create_symlink(elsewhere, ledger.directory() + "/run-" + s.id.text());
    // All three calls must fail: load and save go through "lock", the run lock through its own
    // file named after the schedule.
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { ledger.load(); }, [&] { ledger.save(s, std::nullopt, 0); },
             [&] { ledger.acquireRunLock(s.id); }}) {
        try {
            action();
            ADD_FAILURE() << "a link was followed";
        } catch (const std::system_error& error) {
            // The code is checked as well as the type, so another system error, such as a missing
            // folder, does not pass for a refused link.
            EXPECT_EQ(error.code().value(), EACCES);
        }
    }
}

TEST_F(LedgerTest, RunLockNeverWaitsAndIsPerSchedule) {
    const Uuid a = schedule("/s").id, b = Uuid{quor_protocol::random_uuid_v4()};
    auto first = ledger.acquireRunLock(a);
    ASSERT_TRUE(first);
    EXPECT_EQ(modeOf(ledger.directory() + "/run-" + a.text()), 0600u);
    // flock belongs to an open file description, so a second open of the same file conflicts even
    // inside one process.
    EXPECT_FALSE(ledger.acquireRunLock(a));  // another descriptor of this process
    EXPECT_TRUE(ledger.acquireRunLock(b));

    // Another process is refused too while the handle is open, and succeeds once it closes.
    const auto inChild = [&] {
        const pid_t child = ::fork();
        // The child inherits the parent's descriptor, but acquireRunLock opens the file anew and
        // so competes for the lock. Using _exit keeps the child from running the rest of the test
        // program or the inherited handle's destructor.
        if (child == 0) ::_exit(ledger.acquireRunLock(a) ? 0 : 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        return WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(inChild());
    // Destroying the handle closes the descriptor, and that releases the lock.
    first.reset();
    EXPECT_TRUE(inChild());
    // The file outlives the lock. Removing it on release could leave one process holding the old
    // file while another locks a new one of the same name.
    EXPECT_TRUE(std::filesystem::exists(ledger.directory() + "/run-" + a.text()));
}

TEST_F(LedgerTest, SavesFromTwoProcessesBothLand) {
    constexpr int perProcess = 15;
    const auto saveMany = [&](int from) {
        for (int i = 0; i < perProcess; ++i) {
            WorkSchedule s = schedule("/s");
            // Fresh ids make every save an insert, so none can be refused as stale and a missing
            // entry means a lost write.
            s.id = Uuid{quor_protocol::random_uuid_v4()};
            s.name = "s" + std::to_string(from + i);
            ledger.save(s, std::nullopt, 0);
        }
    };
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must not return or throw into the test runner, so both outcomes end in _exit
        // and reach the parent as a status.
        try {
            saveMany(100);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    // Runs while the child is saving. If a save read the list before taking the lock, one process
    // could overwrite the other's entry.
    saveMany(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // 15 saves from each process make 30 entries.
    EXPECT_EQ(ledger.load().size(), 2u * perProcess);
}

}  // namespace
}  // namespace quorlex::schedules::testing
