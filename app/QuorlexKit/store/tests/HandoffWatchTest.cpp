// The selected session run kept in the saved presentation, and following a hand-off: which
// activity events confirm a successor, when the store watches and reads the activity log, and
// what a relaunch restores.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "StoreTestSupport.hpp"
#include "store/SelectionHandoff.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;
using Clock = SessionHandoffWatch::Clock;

// Checks how the selected run is followed to the run that takes it over. The first tests build
// sessions and events from JSON and ask a SessionHandoffWatch directly which sessions are
// candidates and which events confirm one. The store tests swap the scripted daemon's answers
// between reads: a run seen live ends, a watch begins, activity pages are fetched, and the
// selection moves or stays. Their clock is a fixture member that moves when a test adds to it. The
// last test takes the same path with a real daemon and real child processes, which it must clean
// up itself.
constexpr std::int64_t started = 1000, ended = 1500, successorStart = 1400;

// The defaults describe a running codex session of profile "work" on the local device; the other
// builders and tests alter such a value field by field.
Json session(const std::string& id, std::int64_t startedAt, const std::string& kind = "codex") {
    return {{"id", id},           {"started_at", startedAt}, {"kind", kind},
            {"provider", "codex"}, {"profile_id", "work"},   {"device_id", "local"},
            {"state", "running"},  {"holder_pid", 4242}};
}

// Takes its argument by value, so the caller's JSON stays a running session.
Json endedSession(Json s) {
    s["state"] = "done";
    s["ended_at"] = ended;
    return s;
}

// Starts at 1400, before the watched run ends at 1500, so the two overlap as in a real hand-off.
// The pairing points back to the watched run, and the profile "spare" is what the confirmation
// names as its target.
Json successor(const std::string& id = "T", const std::string& pairedWith = "S") {
    Json s = session(id, successorStart);
    s["profile_id"] = "spare";
    s["paired_session_id"] = pairedWith;
    return s;
}

// The registration "host-1" has to equal the one page() reports, otherwise the store disregards
// the page.
Json localDevice() {
    return {{"id", "local"}, {"online", true}, {"is_local", true},
            {"registered_device_id", "host-1"}, {"tunnel_url", "https://here.example"}};
}

// Satisfies all the rules at once: at 1600 it lies after the successor's start and the watched
// run's end, and its providers, profiles and ids fit session() and successor(). The table below
// can therefore break one rule at a time.
Json confirmation(const std::string& target = "T") {
    return {{"id", "e-" + target},         {"at", 1600},
            {"device_id", "local"},        {"kind", "account_switch"},
            {"outcome", "completed"},      {"reason", "confirmed_handoff"},
            {"session_id", target},        {"provider", "codex"},
            {"source_session_id", "S"},    {"from_provider", "codex"},
            {"from_profile", "work"},      {"to_profile", "spare"}};
}

// Without a cursor the page is the last one; with next_before set the reader may go on to older
// events.
Json page(Json events, std::optional<std::string> nextBefore = {}) {
    Json p = {{"device_id", "local"}, {"registered_device_id", "host-1"}, {"events", events}};
    if (nextBefore) p["next_before"] = *nextBefore;
    return p;
}

// ---- Which events confirm a successor ------------------------------------------------------

struct SuccessorCase {
    const char* name;
    // Receives JSON made anew for each case, so a change cannot leak into the next one.
    std::function<void(Json& watched, Json& candidate, Json& event)> change;
    // Marks the watch as one on a paired device, where the event's device_id may differ:
    // "elsewhere" is refused for a local watch and confirmed for a peer.
    bool peer = false;
    bool confirmed = false;
};

TEST(HandoffSuccessor, OneEventNamesASuccessorOnlyWhenEveryRuleHolds) {
    const auto set = [](const char* key, Json value) {
        return [key, value](Json&, Json&, Json& e) { e[key] = value; };
    };
    // The new id goes into both the watched run and the event's source, otherwise the source rule
    // would refuse the case before the shell rules were tried. The odd from_profile shows that a
    // shell's profile is not compared.
    const auto asShell = [](const std::string& id, std::int64_t holder) {
        return [id, holder](Json& watched, Json&, Json& e) {
            watched["id"] = id;
            watched["kind"] = "shell";
            watched["holder_pid"] = holder;
            e["source_session_id"] = id;
            e["from_profile"] = "anything";
        };
    };
    // The time bound includes the end itself: an event at 1500 confirms, one at 1499 does not,
    // even though the successor had been running since 1400. For shells, "term_" followed by 12 or
    // by 32 lowercase hex characters passes, while two digits, capitals or a holder pid of 1 do
    // not.
    const std::vector<SuccessorCase> cases = {
        {"a completed confirmation", [](Json&, Json&, Json&) {}, false, true},
        {"an automation hand-off", set("kind", "automation"), false, true},
        {"another reason", set("reason", "handoff_started"), false, false},
        {"not completed", set("outcome", "failed"), false, false},
        {"another kind", set("kind", "spawn"), false, false},
        {"another source session", set("source_session_id", "X"), false, false},
        {"another device, local watch", set("device_id", "elsewhere"), false, false},
        {"another device, peer watch", set("device_id", "elsewhere"), true, true},
        {"another source profile", set("from_profile", "other"), false, false},
        {"another source provider", set("from_provider", "claude"), false, false},
        {"no target", [](Json&, Json&, Json& e) { e.erase("session_id"); }, false, false},
        {"an unknown target", set("session_id", "U"), false, false},
        {"another target provider", set("provider", "claude"), false, false},
        {"another target profile", set("to_profile", "work"), false, false},
        {"before the successor started", set("at", successorStart - 1), false, false},
        {"before the watched run ended", set("at", ended - 1), false, false},
        {"at the watched run's end", set("at", ended), false, true},
        {"a shell run", asShell("term_0123456789ab", 4242), false, true},
        {"a shell with a long id", asShell("term_" + std::string(32, 'a'), 4242), false, true},
        {"a shell held by pid 1", asShell("term_0123456789ab", 1), false, false},
        {"a shell with a short id", asShell("term_01", 4242), false, false},
        {"a shell with capitals", asShell("term_0123456789AB", 4242), false, false},
        {"a shell not handed by codex",
         [&](Json& w, Json& c, Json& e) {
             // Applies the complete shell setup first, so that the provider is the one thing
             // separating this case from the accepted shell.
             asShell("term_0123456789ab", 4242)(w, c, e);
             e["from_provider"] = "claude";
         },
         false, false},
    };
    for (const auto& c : cases) {
        Json watched = endedSession(session("S", started)), candidate = successor(),
             event = confirmation();
        c.change(watched, candidate, event);
        const auto original = SessionSnapshot::fromJson(watched);
        const auto next = SessionSnapshot::fromJson(candidate);
        const SessionHandoffWatch watch({nullptr, 0, "local", "host-1", std::nullopt, c.peer},
                                        original, Clock::now());
        // The ended run is passed again as its current state, which is where the end time for the
        // comparison comes from.
        const auto found =
            watch.successor(DeviceActivityEvent::fromJson(event), {&next}, original);
        EXPECT_EQ(found.has_value(), c.confirmed) << c.name;
    }
}

TEST(HandoffSuccessor, CandidatesAreLivePairedAgentsOfTheSameDevice) {
    std::vector<Json> list = {session("S", started), successor("T")};
    Json shell = successor("shell");
    shell["kind"] = "shell";
    Json gone = endedSession(successor("gone"));
    Json other = successor("other", "X");
    Json elsewhere = successor("elsewhere");
    elsewhere["device_id"] = "peer";
    Json older = successor("older");
    older["started_at"] = started - 1;
    // Each of these breaks one rule: a shell instead of an agent, a run that is done, a pairing
    // with X, another device, and a start at 999, before the watched run's 1000. S itself has no
    // pairing.
    for (const auto& s : {shell, gone, other, elsewhere, older}) list.push_back(s);
    std::vector<SessionSnapshot> sessions;
    for (const auto& s : list) sessions.push_back(SessionSnapshot::fromJson(s));
    const SessionHandoffWatch watch({}, sessions[0], Clock::now());
    const auto found = watch.candidates(sessions);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->id, "T");
}

TEST(HandoffSuccessor, EventsMustAgreeOnOneSuccessor) {
    const auto original = SessionSnapshot::fromJson(endedSession(session("S", started)));
    const auto t = SessionSnapshot::fromJson(successor("T"));
    const auto u = SessionSnapshot::fromJson(successor("U"));
    const SessionHandoffWatch watch({nullptr, 0, "local", {}, {}, false}, original, Clock::now());
    const auto event = [](const std::string& target) {
        return DeviceActivityEvent::fromJson(confirmation(target));
    };
    // Two events naming the same target agree and give T. One for T and one for U contradict each
    // other and give nothing, although each would confirm its target alone.
    EXPECT_EQ(watch.confirmedSuccessor({event("T"), event("T")}, {&t, &u}, original),
              std::optional<std::string>("T"));
    EXPECT_FALSE(watch.confirmedSuccessor({event("T"), event("U")}, {&t, &u}, original));
    EXPECT_FALSE(watch.confirmedSuccessor({}, {&t, &u}, original));
}

TEST(HandoffBookmarkRecord, KeepsItsJsonFormAndRefusesAnIncompleteOne) {
    const HandoffBookmark shell{{"term_0123456789ab", "local", 5, SessionKind::shell, "codex", "w"},
                                "host-1", std::nullopt, 77, true};
    const Json written = shell.toJson();
    EXPECT_EQ(written["session"]["kind"], "shell");
    // An absent endpoint is left out of the JSON instead of being written as null.
    EXPECT_FALSE(written.contains("peerEndpoint"));
    EXPECT_EQ(HandoffBookmark::fromJson(written), shell);
    // The flag decides whether a relaunch follows a hand-off, so a record without it is refused
    // and not read as false.
    Json noFlag = written;
    noFlag.erase("viewedLive");
    EXPECT_THROW(HandoffBookmark::fromJson(noFlag), DecodeError);
    Json noSession = written;
    noSession.erase("session");
    EXPECT_THROW(HandoffBookmark::fromJson(noSession), DecodeError);
}

// ---- The store on a scripted daemon -----------------------------------------------------------

class HandoffWatchStore : public ScriptedStoreTest {
  protected:
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        // An empty log is the default, so a test sees a confirmation only if it scripts one.
        daemon.answer("device.activity", page(Json::array()));
    }

    // A store whose watch reads the fake clock.
    void openWatched(Json sessions, Json devices = Json::array({localDevice()})) {
        answer(std::move(sessions), std::move(devices));
        openStore([](StoreOptions&) {}, false);
        // Set before the first refresh, so that no watch can take its start time from the real
        // clock.
        store->handoff().setHandoffClock([this] { return now; });
        await(store->refreshSnapshot(false));
    }
    void answer(Json sessions, Json devices = Json::array({localDevice()})) {
        // The cursor's last digit changes with each call, 1 for the first and 0 for the tenth, so
        // that two answers in a row never carry the same cursor.
        answerWorkspace({{"sessions", std::move(sessions)}, {"devices", std::move(devices)}},
                        "00000000-0000-4000-8000-00000000000" + std::to_string(++reads % 10));
    }
    void read(Json sessions) {
        // The scripted answer is replaced before the refresh, since the refresh is what fetches
        // it.
        answer(std::move(sessions));
        await(store->refreshSnapshot(true));
    }
    // Waits until the watch's read has ended (or none was started).
    void settle() {
        // The watch may disappear while its read ends, so a missing watch counts as finished.
        // Waiting for the running jobs as well covers work that outlives the watch.
        ASSERT_TRUE(spinUntil([&] {
            return (!store->handoff().handoffWatch() ||
                    !store->handoff().handoffWatch()->reading) &&
                   QuorAppStore::runningJobs() == 0;
        }));
    }
    std::string selected() const { return store->selectedSessionId().value_or(""); }

    // Starts at the real time and then stands still until a test adds to it.
    Clock::time_point now = Clock::now();
    int reads = 0;
};

TEST_F(HandoffWatchStore, FollowsAConfirmedHandOffOfTheRunWatchedLive) {
    openWatched(Json::array({session("S", started)}));
    // Nothing selects S here: the store lands on it by itself when it opens.
    ASSERT_EQ(selected(), "S");
    const auto saved = store->restoration().presentation().selectedConversation;
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->viewedLive);
    EXPECT_EQ(saved->registration, std::optional<std::string>("host-1"));
    // The local device does have a tunnel_url, but an endpoint is kept just for runs on a paired
    // device.
    EXPECT_FALSE(saved->peerEndpoint);
    // The session reports holder_pid 4242, yet the bookmark of a codex run leaves it out.
    EXPECT_FALSE(saved->holderPID);

    // Scripted before the read below, because that read finds the run ended and a candidate
    // present and starts fetching the log at once.
    daemon.answer("device.activity", page(Json::array({confirmation()})));
    read(Json::array({endedSession(session("S", started)), successor()}));
    ASSERT_TRUE(spinUntil([&] { return selected() == "T"; })) << selected();
    // A local watch asks for this device's own log.
    const auto asked = sent("device.activity");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], Json({{"limit", 100}}));
    // The new selection ends the watch.
    EXPECT_FALSE(store->handoff().handoffWatch());
    // The saved selection moves along, so a relaunch would return to the successor.
    EXPECT_EQ(store->restoration().presentation().selectedConversation->session.id, "T");
}

TEST_F(HandoffWatchStore, WaitsForACandidateAndGivesUpAfterNinetySeconds) {
    openWatched(Json::array({session("S", started)}));
    read(Json::array({endedSession(session("S", started))}));
    // The watch has begun, but with no paired run in the list there is nothing an event could
    // confirm, so the log is not asked for.
    ASSERT_TRUE(store->handoff().handoffWatch());
    EXPECT_TRUE(sent("device.activity").empty());

    // The successor appears later; the log does not confirm it yet.
    now += 30s;
    read(Json::array({endedSession(session("S", started)), successor()}));
    settle();
    EXPECT_EQ(sent("device.activity").size(), 1u);
    // The background poll reads again no sooner than a second later.
    now += 500ms;
    store->handoff().updateHandoffWatch(std::nullopt, true);
    settle();
    EXPECT_EQ(sent("device.activity").size(), 1u);
    now += 600ms;
    store->handoff().updateHandoffWatch(std::nullopt, true);
    settle();
    EXPECT_EQ(sent("device.activity").size(), 2u);

    // 30 + 0.5 + 0.6 + 60 makes 91.1 s since the watch began, past its ninety, so this update
    // drops it and the selection stays on the ended run.
    now += 60s;
    store->handoff().updateHandoffWatch(std::nullopt, false);
    EXPECT_FALSE(store->handoff().handoffWatch());
    EXPECT_EQ(selected(), "S");
}

TEST_F(HandoffWatchStore, NoWatchForARunAlreadyEndedOrChangedOrOnAPeerWithoutAdminScope) {
    // Selected once it had ended: never watched live.
    openWatched(Json::array({endedSession(session("S", started)), successor()}));
    store->setSelectedSessionId("S");
    EXPECT_FALSE(store->handoff().selectedLiveBookmark());
    EXPECT_FALSE(store->restoration().presentation().selectedConversation->viewedLive);
    read(Json::array({endedSession(session("S", started)), successor()}));
    EXPECT_FALSE(store->handoff().handoffWatch());

    // Restarted between two reads: another run.
    store->setSelectedSessionId("T");
    read(Json::array({session("S", started), successor()}));
    store->setSelectedSessionId("S");
    // The id is the same, but the start is 1001 instead of 1000. A run is known by its start as
    // well as its id, so this end does not belong to the run that was viewed.
    read(Json::array({endedSession(session("S", started + 1)), successor()}));
    EXPECT_FALSE(store->handoff().handoffWatch());

    // A paired device without admin scope, or without a registration, gives no bookmark.
    Json peer = {{"id", "peer"}, {"online", true}, {"registered_device_id", "host-2"},
                 {"tunnel_scope", "stream_steer"}};
    Json onPeer = session("P", started);
    onPeer["device_id"] = "peer";
    // The workspace lists only this computer's sessions: the peer's run is read from the snapshot.
    const auto onPeerRecord = [&]() -> const SessionSnapshot* {
        for (const auto& s : store->snapshot().sessions)
            if (s.id == "P") return &s;
        return nullptr;
    };
    answer(Json::array({onPeer}), Json::array({localDevice(), peer}));
    await(store->refreshSnapshot(true));
    const auto* p = onPeerRecord();
    ASSERT_TRUE(p);
    EXPECT_FALSE(store->handoff().handoffBookmark(*p, true));
    // Now the scope is sufficient and the registration is missing, so each requirement is seen to
    // fail alone before both are met.
    peer["tunnel_scope"] = "admin";
    peer.erase("registered_device_id");
    answer(Json::array({onPeer}), Json::array({localDevice(), peer}));
    await(store->refreshSnapshot(true));
    EXPECT_FALSE(store->handoff().handoffBookmark(*onPeerRecord(), true));
    peer["registered_device_id"] = "host-2";
    peer["tunnel_url"] = "https://peer.example";
    answer(Json::array({onPeer}), Json::array({localDevice(), peer}));
    await(store->refreshSnapshot(true));
    const auto bookmark = store->handoff().handoffBookmark(*onPeerRecord(), true);
    ASSERT_TRUE(bookmark);
    // For a paired device the bookmark also keeps the address the run was reached at, taken from
    // the device's tunnel_url.
    EXPECT_EQ(bookmark->peerEndpoint, std::optional<std::string>("https://peer.example"));
}

TEST_F(HandoffWatchStore, ASelectionChangeDropsTheWatchAndAReadInFlight) {
    openWatched(Json::array({session("S", started), session("O", started)}));
    store->setSelectedSessionId("S");
    daemon.answer("device.activity", page(Json::array({confirmation()})));
    // Holds the answer back long enough for the selection to change while the read is under way.
    daemon.delay("device.activity", 400ms);
    read(Json::array({endedSession(session("S", started)), successor(), session("O", started)}));
    ASSERT_TRUE(store->handoff().handoffWatch());
    ASSERT_TRUE(store->handoff().handoffWatch()->reading);
    store->setSelectedSessionId("O");
    EXPECT_FALSE(store->handoff().handoffWatch());
    // Waits for the delayed answer to be dealt with. It confirms T, so a result still applied
    // after the change would show up as a wrong selection below.
    ASSERT_TRUE(spinUntil([] { return QuorAppStore::runningJobs() == 0; }));
    EXPECT_EQ(sent("device.activity").size(), 1u);
    EXPECT_EQ(selected(), "O");
}

TEST_F(HandoffWatchStore, PagesOlderThanTheEndAreReadWithinFivePages) {
    openWatched(Json::array({session("S", started)}));
    // A newest page of unrelated events after the end leads on to the older page.
    Json recent = confirmation("T");
    recent["reason"] = "spawn";
    // At 1700 this event is later than the run's end at 1500, so the page does not reach back far
    // enough to rule out a confirmation, and the cursor "41" is followed.
    recent["at"] = 1700;
    daemon.answer("device.activity", page(Json::array({recent}), "41"));
    daemon.thenAnswer("device.activity", page(Json::array({confirmation()})));
    read(Json::array({endedSession(session("S", started)), successor()}));
    ASSERT_TRUE(spinUntil([&] { return selected() == "T"; }));
    const auto asked = sent("device.activity");
    ASSERT_EQ(asked.size(), 2u);
    // The first request has no "before"; the second passes on the cursor that the first page
    // returned.
    EXPECT_EQ(asked[1]["before"], "41");
}

TEST_F(HandoffWatchStore, ACursorPageWithoutEventsOrForAnotherDeviceDecidesNothing) {
    openWatched(Json::array({session("S", started)}));
    daemon.answer("device.activity", page(Json::array({confirmation()}), "41"));
    // An empty page that still names a cursor leaves the log incomplete. The valid confirmation on
    // the page before it is then not acted on, and S stays selected.
    Json emptyCursor = page(Json::array(), "40");
    daemon.thenAnswer("device.activity", emptyCursor);
    read(Json::array({endedSession(session("S", started)), successor()}));
    settle();
    EXPECT_EQ(sent("device.activity").size(), 2u);
    EXPECT_EQ(selected(), "S");

    Json otherHost = page(Json::array({confirmation()}));
    // The confirmation itself would be valid, but the page comes from "host-9" while the watch was
    // made for "host-1".
    otherHost["registered_device_id"] = "host-9";
    daemon.answer("device.activity", otherHost);
    // The clock has not moved since the last read, yet this asks again at once: the one second
    // pause holds back the background poll, not a direct update.
    store->handoff().updateHandoffWatch(std::nullopt, false);
    settle();
    EXPECT_EQ(sent("device.activity").size(), 3u);
    EXPECT_EQ(selected(), "S");
}

TEST_F(HandoffWatchStore, ARelaunchSelectsTheWatchedRunAgainAndFollowsItsHandOff) {
    openWatched(Json::array({session("S", started)}));
    // The bookmark must be written out before the store goes, as it is all the next store knows
    // about the run.
    ASSERT_TRUE(store->flushWorkspaceRestoration());
    release(store);

    // Ended while the app was closed; the successor runs; the log confirms it.
    daemon.answer("device.activity", page(Json::array({confirmation()})));
    // This store never sees S running. It can follow the hand-off because the restored bookmark
    // says the run was viewed live.
    openWatched(Json::array({endedSession(session("S", started)), successor()}));
    ASSERT_TRUE(spinUntil([&] { return selected() == "T"; })) << selected();

    // A run not viewed live is only selected again.
    store->setSelectedSessionId("S");
    // S was already over when it was selected this time, so the saved flag is false and the same
    // daemon answers lead to no watch.
    ASSERT_FALSE(store->restoration().presentation().selectedConversation->viewedLive);
    ASSERT_TRUE(store->flushWorkspaceRestoration());
    release(store);
    openWatched(Json::array({endedSession(session("S", started)), successor()}));
    EXPECT_EQ(selected(), "S");
    EXPECT_FALSE(store->handoff().handoffWatch());
}

// The watch against the real daemon: the shell watched live exits, a paired agent runs, and
// the device's activity log is read (the daemon records no confirmation, so nothing moves).
TEST(HandoffWatchLive, ReadsTheActivityLogOfTheRealDaemon) {
    client::testing::application();
    TempDir root;
    auto settings = privateSettings(root);
    StoreOptions options;
    options.socketPath = root / "state/quord.sock";
    options.selectionDefaults = settings.get();
    options.environment = liveDaemonEnvironment(root);
    options.environment["PATH"] =
        quor_sys::testing::sourcePath("providers/tests/fakes") + ":" + options.environment["PATH"];
    options.appDir = root / "app";
    // Keeps banners in memory, so the run does not post to the desktop's notification service.
    options.notificationCoordinator =
        std::make_shared<NotificationCoordinator>(std::make_shared<InMemoryNotificationSink>());
    auto store = std::make_unique<QuorAppStore>(std::move(options));
    // Never advanced in this test, which allows the exact comparison of the next read time further
    // down.
    auto now = Clock::now();
    store->handoff().setHandoffClock([&] { return now; });
    std::vector<pid_t> holders;
    // Collects the holder pids from the snapshot while the store still exists, then kills those
    // processes, stops the daemon if this store launched it, and lets the store go last.
    const auto cleanUp = [&] {
        for (const auto& s : store->snapshot().sessions)
            if (s.holderPid) holders.push_back(static_cast<pid_t>(*s.holderPid));
        for (pid_t pid : holders) ::kill(pid, SIGKILL);
        store->processManager().stopLaunchedDaemonIfOwned();
        release(store);
    };
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive(); }))
        << store->connectionIssue().value_or("");
    // An empty workspace lands on the accounts section; the watch follows the agents section.
    store->selectWorkspace(AppSection::agents);

    SessionSpawnParams shellParams;
    shellParams.kind = SessionKind::shell;
    shellParams.cwd = root.path;
    const auto watched = await(store->spawnSession(shellParams));
    // The stand-in agent stays up while its folder asks it to stall.
    const std::string agentFolder = root / "agent";
    std::filesystem::create_directories(agentFolder);
    std::ofstream(agentFolder + "/sleep") << "60\n";
    SessionSpawnParams agentParams = shellParams;
    agentParams.kind = SessionKind::claude;
    agentParams.cwd = agentFolder;
    const auto agent = await(store->spawnSession(agentParams));
    if (!watched || !agent) {
        // FAIL returns from the test, so the clean-up has to come before it. The checks after this
        // point use EXPECT, which carries on to the cleanUp call at the end.
        cleanUp();
        FAIL() << "spawn failed";
    }
    SessionMetaUpdateParams pairing;
    pairing.id = agent->id;
    pairing.pairedSessionId = watched->id;
    await(store->client()->updateSessionMeta(pairing));
    store->setSelectedSessionId(watched->id);
    // Both conditions must hold before the shell is told to exit: without the live bookmark its
    // end would start no watch, and without the pairing the watch would have no candidate and
    // leave the log unread.
    EXPECT_TRUE(spinUntil([&] {
        const auto* a = store->session(agent->id);
        return store->handoff().selectedLiveBookmark() && a && a->pairedSessionId == watched->id;
    })) << "devices " << store->snapshot().devices.size() << " selected "
        << store->selectedSessionId().value_or("-") << " agent "
        << (store->session(agent->id) ? store->session(agent->id)->toJson().dump() : "-")
        << " watched "
        << (store->session(watched->id) ? store->session(watched->id)->toJson().dump() : "-");
    // The shell ends by itself and stays listed as ended (a close would remove it).
    EXPECT_TRUE(await(store->steerSession(watched->id, "exit", SteerMode::now)));
    // The outcome is kept because the block below dereferences the watch, which is null if none
    // began.
    const bool watching = spinUntil([&] { return store->handoff().handoffWatch() != nullptr; });
    EXPECT_TRUE(watching) << "selected " << store->selectedSessionId().value_or("-") << " watched "
        << (store->session(watched->id) ? store->session(watched->id)->toJson().dump() : "-");
    if (watching) {
        // The read was started, ended on the daemon's page and left the selection alone.
        EXPECT_EQ(store->handoff().handoffWatch()->nextAutomaticRead, now + 1s);
        // A watch that is already gone also counts as finished, which keeps the second half from
        // dereferencing null.
        EXPECT_TRUE(spinUntil([&] {
            return !store->handoff().handoffWatch() || !store->handoff().handoffWatch()->reading;
        }));
        EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>(watched->id));
    }
    cleanUp();
}

}  // namespace
}  // namespace quorlex::store
