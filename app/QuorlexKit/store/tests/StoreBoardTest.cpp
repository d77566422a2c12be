// The board's task and thread actions and the owner questions against a scripted daemon:
// the claim's checks, the thread read's staleness and consistency tests, and the questions
// followed only for the hosted board of the daemon at the default socket.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "store/SessionArchive.hpp"
#include "store/board/BoardStore.hpp"
#include "StoreTestSupport.hpp"
#include "client/UnixSocketTransport.hpp"
#include "client/tests/DaemonStandIn.hpp"

namespace quorlex::store {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

// Fixture for a store on a scripted daemon. A test sets the daemon's replies with answer(),
// respond() or delay(), drives the board section, then checks both the store's state and the
// requests that sent() reports.
class StoreBoard : public ScriptedStoreTest {
  protected:
    // Every test here runs at the default socket, because the owner questions are followed for no
    // other; the last test depends on it.
    StoreBoard() : ScriptedStoreTest(SocketAt::defaultSocket) {}

    // A store live on the scripted daemon (at the default socket) with `state`.
    void connect(Json state = Json::object(),
                 WorkspaceConnection connection = WorkspaceConnection::local()) {
        // The connection goes in through the options callback, so it is part of the options the
        // store is built from.
        ScriptedStoreTest::connect(std::move(state), [&](StoreOptions& options) {
            options.initialConnection = connection;
        });
    }
};

// The common board: one subscribed channel, dev, holding the ready task T1 and the plain thread
// H1. Tests rely on that difference, since T1 counts as a task and H1 does not.
Json board(Json extra = Json::object()) {
    // In these nested braces a pair of strings is a key and value, the level around it makes an
    // object, and one more level makes an array. Dropping a level turns a list of one record into
    // a bare object.
    Json b = {{"connected", true},
              {"mode", "local"},
              {"subscribed_channels", {{{"channel", "dev"}}}},
              {"tasks", {{{"id", "T1"}, {"channel", "dev"}, {"text", "Fix"}, {"state", "ready"}}}},
              {"threads", {{{"id", "H1"}, {"channel", "dev"}, {"text", "Talk"}}}}};
    // The merge works on top-level keys and replaces whole values. Passing subscribed_channels
    // with dev and ops gives exactly those two; passing ops alone would drop dev.
    b.update(extra);
    return b;
}

// Runs claims that must be refused and one that must pass, and checks for each the returned value,
// the banner and whether a request left the store.
TEST_F(StoreBoard, AClaimChecksItsFolderBeforeSendingAnything) {
    const std::string folder = root / "project", file = root / "file";
    fs::create_directories(folder);
    // The stream is a temporary, so the file is written and closed when this statement ends. It
    // gives the cases a path that exists but is no folder.
    std::ofstream(file) << "x";
    // The same session stands in the snapshot and in the claim's reply, so the jump has a known
    // session to land on.
    const Json session{{"id", "S1"}, {"device_id", "local"}, {"started_at", 100}};
    // The daemon would accept a claim in any case below, so a refusal can come only from the
    // store's own checks.
    daemon.answer("board.tasks.claim_and_route",
                  {{"task", {{"id", "T1"}, {"channel", "dev"}}}, {"session", session}});
    // An empty refusal marks the case that must succeed.
    struct Case {
        std::string version;
        std::optional<std::string> cwd;
        std::string refusal;
    };
    // The first case pairs the old version with a good folder, so the version alone can refuse it.
    // The next four have a sufficient version and fail on the folder: none given, relative, a
    // regular file, and missing. The last one passes both checks.
    for (const auto& c :
         {Case{"0.1.0", folder, "Choosing a project folder for a Board task requires QUOR Radozu "
                                "0.1.1 or later. Update the Radozu on the connected host."},
          Case{"0.1.1", std::nullopt,
               "Choose an absolute project folder on the device running QUOR Radozu."},
          Case{"0.1.1", "project",
               "Choose an absolute project folder on the device running QUOR Radozu."},
          Case{"0.1.1", file, "The selected project folder is unavailable on this computer."},
          Case{"0.1.1", root / "missing", "The selected project folder is unavailable on this computer."},
          Case{"0.1.1", folder, ""}}) {
        connect({{"daemon_version", c.version}, {"sessions", {session}}, {"board", board()}});
        // Counting from here makes the check below independent of what earlier cases sent.
        const auto before = sent("board.tasks.claim_and_route").size();
        // Starting away from the agents section makes sure that a later landing there comes from
        // the claim.
        store->setSelectedSection(AppSection::devices);
        const bool claimed = await(store->boardSection().claimAndRouteTask("T1", std::nullopt, c.cwd, true));
        EXPECT_EQ(claimed, c.refusal.empty()) << c.cwd.value_or("none");
        EXPECT_EQ(banner(), c.refusal);
        EXPECT_EQ(sent("board.tasks.claim_and_route").size(), before + (c.refusal.empty() ? 1 : 0));
        if (c.refusal.empty()) {
            // The whole body is compared, so the argument passed as nullopt has to be left out of
            // the request; a null field would fail here.
            EXPECT_EQ(sent("board.tasks.claim_and_route").back(),
                      (Json{{"id_or_channel", "T1"}, {"ready", false}, {"cwd", folder}}));
            // The jump lands on the session that took the task.
            EXPECT_EQ(store->selectedSection(), AppSection::agents);
            EXPECT_EQ(store->selectedSessionId(), std::optional<std::string>("S1"));
        }
        // The next case needs a store that connects to a daemon of another version, so this one
        // goes first.
        release(store);
    }
}

// With the setting on, the claim sheet and the direct claim both do nothing, and a subscription
// loses its automatic claiming. With it off again, the sheet is offered.
TEST_F(StoreBoard, DrivenSessionsOnlyClaimsNothing) {
    settings->setValue(BoardStore::drivenSessionsOnlyKey, true);
    daemon.answer("board.channels.subscribe", board());
    connect({{"board", board()}});
    store->boardSection().requestBoardTaskClaim("T1");
    EXPECT_FALSE(store->boardSection().boardTaskToClaim());
    // The root folder is absolute and exists, so the folder is not what stops this claim. Unlike a
    // failed folder check, the refusal shows no banner.
    EXPECT_FALSE(await(store->boardSection().claimAndRouteTask("T1", std::nullopt, "/", false)));
    EXPECT_TRUE(sent("board.tasks.claim_and_route").empty());
    EXPECT_EQ(banner(), "");
    EXPECT_TRUE(await(store->boardSection().subscribeChannel("ops", std::string("atlas"), true)));
    // The call asked for automatic claiming with true, yet false is sent: the setting overrides
    // the argument.
    EXPECT_EQ(sent("board.channels.subscribe").at(0),
              (Json{{"channel", "ops"}, {"project", "atlas"}, {"auto_claim", false}}));

    // The store stays alive across this change, so the next request has to follow the new value
    // without a reconnect.
    settings->setValue(BoardStore::drivenSessionsOnlyKey, false);
    int requested = 0;
    // Connected after the refused request above, so the count covers the one request that follows.
    QObject::connect(&store->boardSection(), &BoardStore::claimSheetRequested, [&] { ++requested; });
    store->boardSection().requestBoardTaskClaim("T1");
    EXPECT_EQ(store->boardSection().boardTaskToClaim(), std::optional<std::string>("T1"));
    EXPECT_EQ(requested, 1);
}

// selectBoardThread() returns a token for the selection it makes, and readBoardThread() applies
// its reply only while that token is current. The replies are also checked against the thread and
// channel asked for.
TEST_F(StoreBoard, OnlyTheNewestReadOfTheThreadShownIsApplied) {
    connect({{"board", board()}});
    const Json reply{{"root", {{"id", "H1"}, {"channel", "dev"}, {"text", "first"}}},
                     {"replies", Json::array()}};
    daemon.answer("board.threads.read", reply);
    // The delay keeps the first read in flight long enough for the selection to move on before its
    // reply arrives.
    daemon.delay("board.threads.read", 200ms);

    // A read overtaken by a newer selection changes nothing.
    const auto first = store->boardSection().selectBoardThread("H1");
    // This read carries the token of the H1 selection. Selecting T1 on the next line outdates it,
    // so the reply is dropped even though its content is valid.
    auto stale = store->boardSection().readBoardThread("H1", first);
    store->boardSection().selectBoardThread("T1");
    await(std::move(stale));
    EXPECT_FALSE(store->boardSection().inspectedThread());

    // This call takes no token: it selects the thread and reads it in one step.
    store->boardSection().startBoardThreadRead("H1");
    ASSERT_TRUE(spinUntil([&] { return store->boardSection().inspectedThread().has_value(); }));
    EXPECT_EQ(store->boardSection().inspectedThread()->root.text, "first");

    struct Case {
        Json root;
        std::string error;
    };
    // The first reply has another id, the second the right id but channel ops where dev is
    // expected. The third names no channel and is accepted, so a missing channel is no mismatch.
    // It must come last, because it replaces the text the two failures have to leave in place.
    for (const auto& c : {Case{{{"id", "H2"}, {"channel", "dev"}},
                               "Failed to decode quord payload: The Board returned a different "
                               "thread."},
                          Case{{{"id", "H1"}, {"channel", "ops"}},
                               "Failed to decode quord payload: The Board returned a different "
                               "channel."},
                          Case{{{"id", "H1"}, {"text", "no channel"}}, ""}}) {
        daemon.answer("board.threads.read", {{"root", c.root}, {"replies", Json::array()}});
        // Selecting the same thread again keeps what is shown until the reply.
        const auto token = store->boardSection().selectBoardThread("H1");
        EXPECT_TRUE(store->boardSection().inspectedThread());
        await(store->boardSection().readBoardThread("H1", token));
        // The accepted reply also has to clear the error left by the case before it.
        EXPECT_EQ(store->boardSection().threadReadError().value_or(""), c.error);
        // A refused reply leaves the earlier thread on show, so the text is still the one from the
        // first good read.
        EXPECT_EQ(store->boardSection().inspectedThread()->root.text, c.error.empty() ? "no channel" : "first");
    }
}

// Both polls share a token that is never cancelled, so each has to end by itself: the first
// because the section changes, the second because H1 is not a task.
TEST_F(StoreBoard, APollReadsAnOpenTaskAndEndsForAPlainThread) {
    connect({{"board", board()}});
    daemon.answer("board.threads.read",
                  {{"root", {{"id", "T1"}, {"channel", "dev"}}}, {"replies", Json::array()}});
    store->setSelectedSection(AppSection::board);
    store->boardSection().selectBoardThread("T1");
    client::CancellationSource cancel;
    auto polling = store->boardSection().pollBoardThread("T1", "dev", store->boardSection().boardInsightScope(), 50ms,
                                          cancel.token());
    // Two reads show that the poll repeats; a single one could be just its first pass.
    ASSERT_TRUE(spinUntil([&] { return sent("board.threads.read").size() >= 2; }));
    // Leaving the section ends the poll at its next pass.
    store->setSelectedSection(AppSection::agents);
    await(std::move(polling));
    // Counted after the poll has ended, so no late read can move this baseline.
    const auto reads = sent("board.threads.read").size();

    // Back on the board section, so that the section cannot be what ends the second poll.
    store->setSelectedSection(AppSection::board);
    store->boardSection().selectBoardThread("H1");
    await(store->boardSection().pollBoardThread("H1", "dev", store->boardSection().boardInsightScope(), 10ms, cancel.token()));
    EXPECT_EQ(sent("board.threads.read").size(), reads);
}

// The archive starts on Projects, and every opening from a menu, the palette or the sidebar
// starts there again with no project, search or record; a restored section changes nothing.
TEST_F(StoreBoard, EveryOpeningOfTheArchiveStartsOnProjects) {
    connect({{"board", board()}});
    auto& b = store->boardSection();
    EXPECT_EQ(b.filter(), BoardFeedFilter::projects);
    // Moves every part of the archive's state that an opening has to reset: filter, project,
    // search and selected record.
    const auto wander = [&] {
        b.setFilter(BoardFeedFilter::ready);
        b.setProject("quor");
        b.setSearchText("keys");
        b.selectBoardThread("T1");
    };
    store->selectWorkspace(AppSection::board);
    wander();
    store->selectWorkspace(AppSection::agents);
    EXPECT_EQ(b.filter(), BoardFeedFilter::ready) << "leaving keeps what the archive showed";
    store->selectWorkspace(AppSection::board);
    EXPECT_EQ(b.filter(), BoardFeedFilter::projects);
    EXPECT_EQ(b.project(), std::nullopt);
    EXPECT_EQ(b.searchText(), "");
    EXPECT_EQ(b.selectedRecordID(), std::nullopt);
    EXPECT_FALSE(b.inspectedThread());
    wander();
    // The board is already the selected section here, so the reset has to come from the opening
    // itself and not from a change of section.
    store->selectWorkspace(AppSection::board);
    EXPECT_EQ(b.filter(), BoardFeedFilter::projects) << "also when the archive was already shown";
    EXPECT_EQ(b.selectedRecordID(), std::nullopt);

    // Days unfolded on the timeline stay so across a filter change, not across an opening.
    b.setFilter(BoardFeedFilter::timeline);
    // Picked after setFilter(), because a change of filter clears the picked states.
    b.selectStates({"failed"});
    // The call with true turns the default for all days, the one with false flips a single day.
    // Together they leave daysCollapsedByDefault() false and one entry in flippedDays().
    b.toggleDay("", true);
    b.toggleDay("2026-11-19", false);
    b.setFilter(BoardFeedFilter::ready);
    b.setFilter(BoardFeedFilter::timeline);
    EXPECT_TRUE(b.selectedStates().empty()) << "a new filter starts without picked states";
    EXPECT_FALSE(b.daysCollapsedByDefault());
    EXPECT_EQ(b.flippedDays().size(), 1u);
    store->selectWorkspace(AppSection::agents);
    store->selectWorkspace(AppSection::board);
    EXPECT_TRUE(b.daysCollapsedByDefault());
    EXPECT_TRUE(b.flippedDays().empty());

    // A record chosen in the palette changes the filter as any other change does.
    b.setFilter(BoardFeedFilter::tasks);
    b.selectStates({"Blocked"});
    b.placeChosenRecord(BoardFeedFilter::timeline, std::nullopt);
    EXPECT_EQ(b.filter(), BoardFeedFilter::timeline);
    EXPECT_TRUE(b.selectedStates().empty()) << "states picked before could hide the chosen record";
    EXPECT_TRUE(b.usesLegacyState());
}

// A snapshot with the same board keeps the catalog and the figures' schedule; a record that
// changed is built again alone, and another board starts the archive over.
// Another scope folds every day again the moment it comes: a connection that stops being live
// does it before any snapshot follows. The same board read again keeps the days as they are.
TEST_F(StoreBoard, AnotherScopeFoldsTheDaysAtOnce) {
    // Unfolds the days, checks that a refresh with the same board keeps them, then breaks the
    // snapshot and looks at the days at the moment the connection change is signalled.
    connect({{"board", board()}});
    auto& b = store->boardSection();
    ASSERT_TRUE(b.insightScope().live);
    b.toggleDay("", true);
    b.toggleDay("2026-11-19", false);
    await(store->refreshSnapshot(false));
    EXPECT_FALSE(b.daysCollapsedByDefault()) << "the same board";
    EXPECT_EQ(b.flippedDays().size(), 1u);

    // Stays empty until a signal arrives with the scope no longer live, which keeps "never
    // signalled" apart from "signalled with days still unfolded".
    std::optional<bool> foldedWhenNotLive;
    QObject::connect(store.get(), &QuorAppStore::connectionChanged, store.get(), [&] {
        // Keeps the first such signal and ignores later ones. Days folded some time afterwards
        // would therefore still fail the test.
        if (!foldedWhenNotLive && !b.insightScope().live)
            foldedWhenNotLive = b.daysCollapsedByDefault() && b.flippedDays().empty();
    });
    // A reply that cannot be parsed as a snapshot is what takes the scope out of its live state.
    daemon.replyText("state.snapshot", "not a snapshot");
    await(store->refreshSnapshot(false));
    ASSERT_FALSE(b.insightScope().live);
    // Fails both on an empty value, when no signal came, and on false, when the days were not yet
    // folded.
    EXPECT_EQ(foldedWhenNotLive, std::optional(true));
}

TEST_F(StoreBoard, TheCatalogFollowsTheBoardWithoutBeingRebuilt) {
    connect({{"board", board()}});
    auto& b = store->boardSection();
    const auto revision = b.catalogRevision();
    // The address is kept, not a copy, so that comparing it after the refresh shows whether the
    // entry was built again.
    const BoardEntry* thread = b.catalog().find("H1");
    ASSERT_TRUE(thread);
    await(store->refreshSnapshot(false));
    EXPECT_EQ(b.catalogRevision(), revision) << "an unchanged board writes no catalog";
    EXPECT_EQ(b.catalog().find("H1"), thread);

    // Only the state of T1 differs from the first board: done in the snapshot becomes the status
    // Completed in the catalog.
    Json changed = board();
    changed["tasks"][0]["state"] = "done";
    answerWorkspace({{"board", changed}});
    await(store->refreshSnapshot(false));
    EXPECT_EQ(b.catalog().find("T1")->status, "Completed");
    EXPECT_GT(b.catalogRevision(), revision);
    EXPECT_EQ(b.catalog().find("H1"), b.catalog().find("H1", "dev")) << "the thread's entry is kept";

    // Sets a search and a selection so that the change of board below has something to clear.
    b.setSearchText("fix");
    b.selectBoardThread("T1");
    // The new name alone makes this another board. Its T1 is the ready one from board() again, so
    // the status goes back from Completed to Ready.
    answerWorkspace({{"board", board({{"board_name", "another"}})}});
    await(store->refreshSnapshot(false));
    EXPECT_EQ(b.catalog().find("T1")->status, "Ready");
    EXPECT_EQ(b.searchText(), "") << "another board clears what was picked on the last one";
    EXPECT_EQ(b.selectedRecordID(), std::nullopt);
}

// The tiles' device names follow the daemon's devices and move the tiles' revision.
TEST_F(StoreBoard, DeviceShortNamesFollowTheDevices) {
    const auto devices = [](const char* shortName) {
        return Json::array({{{"id", "mac-b"}, {"name", "Laptop"}, {"short_name", shortName},
                             {"short_name_source", "radozu"}}});
    };
    connect({{"board", board()}, {"devices", devices("LAPT")}});
    auto& b = store->boardSection();
    EXPECT_EQ(b.deviceLabels().label("mac-b"), std::optional<std::string>("LAPT"));
    const auto revision = b.claimsRevision();
    // No snapshot came between the two reads, so reading the revision must not move it.
    EXPECT_EQ(b.claimsRevision(), revision) << "unchanged devices keep the revision";
    // The board is the same as before, so a higher revision can come only from the device's new
    // short name.
    answerWorkspace({{"board", board()}, {"devices", devices("BOOK")}});
    await(store->refreshSnapshot(false));
    EXPECT_EQ(b.deviceLabels().label("mac-b"), std::optional<std::string>("BOOK"));
    EXPECT_GT(b.claimsRevision(), revision);
}

// A reply to the open thread reads it again before the action ends; one to another thread
// reads nothing.
TEST_F(StoreBoard, AReplyToTheOpenThreadReadsItAgain) {
    connect({{"board", board()}});
    daemon.answer("board.threads.reply", {{"posted", true}});
    daemon.answer("board.threads.read",
                  {{"root", {{"id", "H1"}, {"channel", "dev"}, {"text", "Talk"}}},
                   {"replies", {{{"id", "R1"}, {"channel", "dev"}, {"text", "ok"}}}}});
    store->boardSection().selectBoardThread("H1");
    // H1 is open while the reply goes to T1. The text is trimmed before sending: "  elsewhere "
    // leaves as "elsewhere".
    EXPECT_TRUE(await(store->boardSection().replyToThread("T1", "  elsewhere ")));
    // Also shows that selecting H1 did not read it, so the single read counted below belongs to
    // the reply.
    EXPECT_TRUE(sent("board.threads.read").empty());
    EXPECT_EQ(sent("board.threads.reply").back(), (Json{{"id", "T1"}, {"text", "elsewhere"}}));
    EXPECT_TRUE(await(store->boardSection().replyToThread("H1", "ok")));
    // Checked right after the await with no further waiting, so the read has to be part of the
    // reply action.
    EXPECT_EQ(sent("board.threads.read").size(), 1u);
    ASSERT_TRUE(store->boardSection().inspectedThread());
    EXPECT_EQ(store->boardSection().inspectedThread()->replies.size(), 1u);
}

// The jump after a claim lands on the newest run of the session, and not on an archived one.
TEST_F(StoreBoard, AClaimJumpsOnlyToASessionThatCanBeShown) {
    // The folder exists and the daemon reports 0.1.1, so the claim passes its checks and the cases
    // differ only in the jump.
    const std::string folder = root / "project";
    fs::create_directories(folder);
    const Json session{{"id", "S1"}, {"device_id", "local"}, {"started_at", 100}};
    connect({{"daemon_version", "0.1.1"}, {"board", board()}, {"sessions", {session}}});
    struct Case {
        Json taken;
        bool archive;
        bool jumps;
    };
    // The second reply carries nothing but the session's id, which is enough to find the session
    // in the snapshot. The archived case is last, because all cases share one store and the
    // session stays archived in it.
    for (const auto& c : {Case{session, false, true}, Case{{{"id", "S1"}}, false, true},
                          Case{session, true, false}}) {
        daemon.answer("board.tasks.claim_and_route",
                      {{"task", {{"id", "T1"}, {"channel", "dev"}}}, {"session", c.taken}});
        if (c.archive) store->archive().archiveSession("S1");
        store->setSelectedSection(AppSection::schedules);
        EXPECT_TRUE(await(store->boardSection().claimAndRouteTask("T1", std::nullopt, folder, true)));
        // The claim itself succeeds in all three cases; for the archived session only the jump is
        // left out, and the section stays on schedules.
        EXPECT_EQ(store->selectedSection(), c.jumps ? AppSection::agents : AppSection::schedules);
    }
}

// A channel subscribed while another's history loads is loaded when that load ends: the
// snapshot that names it came while the first load still ran.
TEST_F(StoreBoard, AChannelSubscribedDuringALoadIsLoadedAfterIt) {
    // The reply names no older cursor, so a channel's history is complete after one page.
    daemon.respond("board.threads.list", [](const Json&) {
        return Json{{"threads", Json::array()}, {"tasks", Json::array()}};
    });
    // Long enough for the snapshot refresh below to finish while the first load is still waiting.
    daemon.delay("board.threads.list", 1500ms);
    connect({{"board", board()}});
    auto& section = store->boardSection();
    store->setSelectedSection(AppSection::board);
    section.refreshBoardHistory();
    ASSERT_TRUE(section.loadingHistory());
    // The extra replaces the channel list, so dev is named again beside ops.
    answerWorkspace({{"board", board({{"subscribed_channels", {{{"channel", "dev"}}, {{"channel", "ops"}}}}})}},
                    "00000000-0000-4000-8000-000000000002");
    await(store->refreshSnapshot(false));
    ASSERT_EQ(store->snapshot().board.subscribedChannels.size(), 2u);
    ASSERT_TRUE(section.loadingHistory()) << "the first load is still running";
    // The first load began when dev was the only subscription, so ops can come only from a load
    // that follows. Ten seconds leave room for two delayed replies of 1.5 seconds.
    EXPECT_TRUE(spinUntil([&] { return section.boardHistory().contains("ops"); }, 10s));
    EXPECT_TRUE(section.boardHistory().contains("dev"));
    EXPECT_FALSE(section.historyError());
}

// A daemon that never runs out of fresh cursors: the channel's load stops at the page bound
// and fails like any other, leaving no history for a retry to reload.
TEST_F(StoreBoard, HistoryPagingIsBounded) {
    // Each page hands out a new cursor, c1, c2 and so on, so a check for repeated cursors could
    // not end the load; the bound has to.
    int pages = 0;
    daemon.respond("board.threads.list", [&](const Json&) {
        ++pages;
        return Json{{"threads", Json::array()},
                    {"tasks", Json::array()},
                    {"older", "c" + std::to_string(pages)}};
    });
    connect({{"board", board()}});
    store->setSelectedSection(AppSection::board);
    store->boardSection().refreshBoardHistory();
    ASSERT_TRUE(spinUntil([&] { return !store->boardSection().loadingHistory(); }, 60s));
    // One channel is subscribed, so the requests counted are all of its pages and must match the
    // bound exactly.
    EXPECT_EQ(pages, static_cast<int>(BoardStore::boardHistoryPageBound));
    EXPECT_EQ(store->boardSection().historyError(), std::optional<std::string>("Some earlier records couldn’t be loaded."));
    // The pages that did arrive are not kept as a partial history.
    EXPECT_FALSE(store->boardSection().boardHistory().contains("dev"));
}

// The questions come from a command-line tool under the home folder, replaced here by a script.
// The test follows them through loading, order, clearing and failure, then tries boards that must
// give no scope.
TEST_F(StoreBoard, OwnerQuestionsFollowOnlyTheHostedBoardOfTheDefaultSocket) {
    // A scope needs both the hosted mode and a well-formed board id; the end of this test takes
    // away one of them at a time.
    const Json hosted = board({{"mode", "vercel"}, {"board_id", "brd_Team-1"}});
    const auto question = [](const std::string& id, std::int64_t updatedAt) {
        return Json{{"id", id},          {"revision", 1},        {"taskId", "T1"},
                    {"threadId", "T1"},  {"taskTitle", "Fix"},   {"project", "p"},
                    {"question", "Why?"}, {"responder", "owner"}, {"status", "open"},
                    {"createdAt", 1},    {"updatedAt", updatedAt}};
    };
    fs::create_directories(home + "/.local/bin");
    const std::string reply = root / "listing.json";
    // The script prints the listing file each time it runs, so the test changes the tool's answer
    // by rewriting that file.
    std::ofstream(home + "/.local/bin/quor") << "#!/bin/sh\ncat '" << reply << "'\n";
    ::chmod((home + "/.local/bin/quor").c_str(), 0700);
    // The board id in the listing matches the one in the snapshot. The questions are listed out of
    // order on purpose.
    std::ofstream(reply) << Json{{"boardId", "brd_Team-1"},
                                 {"available", true},
                                 {"questions",
                                  {question("q2", 5), question("q10", 5), question("q1", 9)}}}
                                .dump();

    connect({{"board", hosted}});
    auto scope = store->boardSection().ownerQuestionScope();
    ASSERT_TRUE(scope);
    store->setSelectedSection(AppSection::board);
    client::CancellationSource cancel;
    // Runs until the token is cancelled, so it is awaited only after cancel() below.
    auto following = store->boardSection().followOwnerQuestions(scope, cancel.token());
    ASSERT_TRUE(spinUntil([&] { return store->boardSection().ownerBoardQuestions().loaded(); }));
    std::vector<std::string> order;
    for (const auto& q : store->boardSection().ownerQuestionRows()) order.push_back(q.id);
    // The newest update comes first: q1 at 9, then the two at 5. The tie is broken by the number
    // in the id, 2 before 10; a plain text comparison would put q10 first.
    EXPECT_EQ(order, (std::vector<std::string>{"q1", "q2", "q10"}));
    cancel.cancel();
    await(std::move(following));

    // Leaving the board clears everything at once.
    await(store->boardSection().followOwnerQuestions(std::nullopt));
    EXPECT_FALSE(store->boardSection().ownerBoardQuestions().loaded());
    EXPECT_TRUE(store->boardSection().ownerBoardQuestions().rows().empty());

    // A failing tool: the failed state of the same scope.
    std::ofstream(reply) << "not json";
    // The scope was cleared just above, so it is set again before refresh() is called for it.
    store->boardSection().ownerBoardQuestions().reset(scope);
    await(store->boardSection().ownerBoardQuestions().refresh(*scope));
    EXPECT_TRUE(store->boardSection().ownerBoardQuestions().unavailable());
    EXPECT_FALSE(store->boardSection().ownerBoardQuestions().loaded());
    release(store);

    // In order: nothing after the prefix, a dot, a character outside ASCII, a wrong prefix, and
    // 125 characters after the prefix, one more than is accepted.
    for (const std::string& id : std::vector<std::string>{"brd_", "brd_x.y", "brd_\xc3\xa9",
                                                          "bad_x", "brd_" + std::string(125, 'a')}) {
        connect({{"board", board({{"mode", "vercel"}, {"board_id", id}})}});
        EXPECT_FALSE(store->boardSection().ownerQuestionScope()) << id;
        release(store);
    }
    // The longest tail accepted is 124 characters, which makes 128 with the four of the prefix.
    EXPECT_TRUE(isOwnerQuestionBoardID("brd_" + std::string(124, 'a')));
    // The id is the valid one from above, but the mode is still local, so the mode alone rules the
    // scope out.
    connect({{"board", board({{"board_id", "brd_Team-1"}})}});
    EXPECT_FALSE(store->boardSection().ownerQuestionScope()) << "a local board has no owner questions";
}

}  // namespace
}  // namespace quorlex::store
