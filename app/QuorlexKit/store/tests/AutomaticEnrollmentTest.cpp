// The automatic-router enrolment against a scripted daemon: the list a synchronisation computes
// from a snapshot, the one-account changes with the router's revision, a stale revision, the
// client changing under a call, the follow-up of an added profile, and the background run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StoreTestSupport.hpp"
#include "model/QuorRPCError.hpp"
#include "store/router/AutomaticRadozuEnrollment.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Json = nlohmann::json;

// Unix seconds in the year 2033, so a hold until T + 3600 or a window reset at T + 60 is still
// ahead when the cases run.
constexpr std::int64_t T = 2'000'000'000;
const char* const setMethod = "radozu.automation.set";

// Builds the smallest profile the cases need, signed in unless told otherwise. The callers add the
// one trait they are about, such as a hold or an assignment, to the returned object.
Json profile(const std::string& provider, const std::string& id, bool signedIn = true) {
    return {{"provider", provider}, {"id", id}, {"label", id}, {"signed_in", signedIn}};
}
// The bare provider and id pair, as the lists in a request hold it. Requests are compared as whole
// JSON values, so an entry with one key more, such as expires_at, would not be equal.
Json account(const std::string& provider, const std::string& id) {
    return {{"provider", provider}, {"id", id}};
}
// The registered identity is kept apart from the id, which stays "host". With "reg" given, a
// router named "host" is therefore a different one and a router named "reg" is this one.
Json localDevice(bool exclusions, std::optional<std::string> registered = {}) {
    Json d = {{"id", "host"}, {"is_local", true}, {"capabilities", Json::array()}};
    if (exclusions) d["capabilities"].push_back("automation_profile_exclusions");
    if (registered) d["registered_device_id"] = *registered;
    return d;
}
// Lists as vectors: a braced single element would read as that element, not a list of it.
Json workspace(const std::vector<Json>& devices, const std::vector<Json>& profiles,
               Json automation) {
    Json state = {{"daemon_version", "0.1.1"}, {"devices", devices}, {"profiles", profiles}};
    // A null automation leaves out the whole policy key, so that case covers a state without
    // routing rather than one with a null in it.
    if (!automation.is_null()) state["policy"] = {{"automation", std::move(automation)}};
    return state;
}
// The complete reply envelope. It goes to the daemon as text through replyText, while answer is
// given the result alone.
Json refusal(const std::string& code) {
    return {{"ok", false}, {"error", {{"code", code}, {"message", "refused"}}}};
}

using Sync = ScriptedStoreTest;

// What one synchronisation sends for a snapshot: the request, or nothing.
TEST_F(Sync, SendsTheComputedListOnlyWhenTheRouterDiffers) {
    // These profiles show the order of the computed list. The snapshot has h, l, c, a, out, g and
    // away, and the request has a, g, c, h, l: the idle accounts come first, then the busy one,
    // then the held and the limited one in their snapshot order. The signed-out account and the
    // one assigned elsewhere are left out.
    Json held = profile("claude", "h");
    held["held_until"] = T + 3600;
    Json busy = profile("codex", "c");
    busy["personal_busy"] = true;
    Json limited = profile("codex", "l");
    limited["window_5h"] = {{"used_percent", 100}, {"reset_at", T + 60}};
    // Assigned elsewhere like the account below, but with guest use allowed and a personal
    // sign-in. With these two flags it is listed among the idle accounts, without them "away" is
    // dropped.
    Json guest = profile("claude", "g");
    guest["assigned_elsewhere"] = "other";
    guest["interactive_guest_allowed"] = true;
    guest["personal_signed_in"] = true;
    Json away = profile("claude", "away");
    away["assigned_elsewhere"] = "other";
    // Two accounts of one provider ahead of one of another. Picks alternate between providers, so
    // a fresh list starts a, c and reaches b only where more than two accounts are taken.
    const std::vector<Json> three = {profile("claude", "a"), profile("claude", "b"),
                                     profile("codex", "c")};
    struct Case {
        const char* name;
        Json state;
        std::optional<std::string> radozuID;
        Json expected;  // null: nothing is sent
    };
    // Without the exclusions capability a fresh list stops at two accounts, and an existing list
    // is only pruned: away and a become a, and the free codex account is not added to fill the
    // gap. With the capability, every eligible account outside the exclusions joins. When the
    // router has a list but no stored exclusions, the accounts missing from it are sent as
    // excluded, so c alone in the list gives a and b as exclusions.
    const std::vector<Case> cases = {
        {"no list, no exclusions: two picks, a second provider first, no exclusion key",
         workspace({localDevice(false)}, three, {{"revision", 4}}), {},
         {{"expected_revision", 4},
          {"profiles", {account("claude", "a"), account("codex", "c")}}}},
        {"a list without exclusions only loses accounts no longer available",
         workspace({localDevice(false)}, {profile("claude", "a"), away, profile("codex", "c")},
                   {{"revision", 1},
                    {"profiles", {account("claude", "away"), account("claude", "a")}}}),
         {},
         {{"expected_revision", 1}, {"profiles", {account("claude", "a")}}}},
        {"a list that already matches sends nothing",
         workspace({localDevice(false)}, three,
                   {{"revision", 1}, {"profiles", {account("claude", "b")}}}),
         {}, nullptr},
        {"expiries the router reported go back without them",
         workspace({localDevice(false)}, three,
                   {{"revision", 2},
                    {"profiles", {{{"provider", "claude"}, {"id", "b"}, {"expires_at", T}}}}}),
         {},
         {{"expected_revision", 2}, {"profiles", {account("claude", "b")}}}},
        {"exclusions: signed-in accounts join, held and limited ones last, guests count",
         workspace({localDevice(true)},
                   {held, limited, busy, profile("claude", "a"), profile("claude", "out", false),
                    guest, away},
                   {{"revision", 7}, {"profiles", Json::array()}, {"excluded_profiles", Json::array()}}),
         {},
         {{"expected_revision", 7},
          {"profiles",
           {account("claude", "a"), account("claude", "g"), account("codex", "c"),
            account("claude", "h"), account("codex", "l")}},
          {"excluded_profiles", Json::array()}}},
        {"a list without stored exclusions: what it lacks counts as excluded",
         workspace({localDevice(true)}, three, {{"revision", 3}, {"profiles", {account("codex", "c")}}}),
         {},
         {{"expected_revision", 3},
          {"profiles", {account("codex", "c")}},
          {"excluded_profiles", {account("claude", "a"), account("claude", "b")}}}},
        {"the first local device decides the capability",
         workspace({localDevice(true), localDevice(false)}, three,
                   {{"revision", 1}, {"profiles", Json::array()}, {"excluded_profiles", Json::array()}}),
         {},
         {{"expected_revision", 1},
          {"profiles", {account("claude", "a"), account("codex", "c"), account("claude", "b")}},
          {"excluded_profiles", Json::array()}}},
        {"no local device: nothing",
         workspace({Json{{"id", "host"}}}, three, {{"revision", 1}}), {}, nullptr},
        {"no automatic routing: nothing", workspace({localDevice(false)}, three, nullptr), {},
         nullptr},
        {"a named router that is another one: nothing",
         workspace({localDevice(false, "reg")}, three, {{"revision", 1}, {"profiles", Json::array()}}),
         "host", nullptr},
        {"a named router without a list is never enrolled afresh",
         workspace({localDevice(false, "reg")}, three, {{"revision", 1}}), "reg", nullptr},
        {"a named router is this one by its registered identity",
         workspace({localDevice(false, "reg")}, three,
                   {{"revision", 1}, {"profiles", {account("claude", "x")}}}),
         "reg", {{"expected_revision", 1}, {"profiles", Json::array()}}},
    };
    // No case has this revision in its state. A request that took expected_revision from an
    // earlier reply instead of its own snapshot would fail the comparison.
    daemon.answer(setMethod, {{"revision", 99}});
    const auto client = std::make_shared<client::QuorRadozuClient>(client::UnixSocketTarget{socket});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The daemon's log of requests grows over all the cases, so each case measures only what
        // it adds.
        const std::size_t before = sent(setMethod).size();
        await(AutomaticRadozuEnrollment::syncAutomaticRadozus(client, c.radozuID,
                                                              StateSnapshot::fromJson(c.state)));
        const auto requests = sent(setMethod);
        if (c.expected.is_null()) {
            EXPECT_EQ(requests.size(), before);
        } else {
            // Stops the test on a missing request, because the next line would otherwise compare
            // the request of an earlier case, or read the back of an empty log.
            ASSERT_EQ(requests.size(), before + 1);
            // Compares the whole request, so the order of the accounts counts, and an exclusion
            // key sent to a router without that capability is a failure too.
            EXPECT_EQ(requests.back(), c.expected);
        }
    }
}

TEST_F(Sync, ReadsTheStateWhenNoneIsGivenAndNeverEnrolsARemoteRouter) {
    // The automation has no list, so a local run has one to compute and send. The remote client
    // below is given the same state, which leaves the kind of target as the only difference.
    const Json state = workspace({localDevice(false)}, {profile("claude", "a")}, {{"revision", 0}});
    // Asked without a cursor, the daemon answers with the state itself.
    daemon.answer("state.snapshot", state);
    daemon.answer(setMethod, {{"revision", 1}});
    const auto local = std::make_shared<client::QuorRadozuClient>(client::UnixSocketTarget{socket});
    await(AutomaticRadozuEnrollment::syncAutomaticRadozus(local));
    ASSERT_EQ(sent(setMethod).size(), 1u);
    EXPECT_EQ(sent(setMethod)[0]["profiles"], Json::array({account("claude", "a")}));

    // The address does not matter, since the check is on the scripted daemon's log: the count must
    // stay at the one request the local client made.
    const auto remote = std::make_shared<client::QuorRadozuClient>(
        client::RemoteHttpTarget{"https://127.0.0.1:1", "token", nullptr});
    await(AutomaticRadozuEnrollment::syncAutomaticRadozus(remote, std::nullopt,
                                                          StateSnapshot::fromJson(state)));
    EXPECT_EQ(sent(setMethod).size(), 1u);
}

// ---- One account, all accounts -----------------------------------------------------------------

class Enrolment : public ScriptedStoreTest {
  protected:
    // Looked up from the current store at each call, so it stays right after a test opens another
    // store.
    AutomaticRadozuEnrollment& enrolment() { return automaticEnrollment(*store); }
    // Returns a copy, which the caller can alter or keep while the store takes a new snapshot. An
    // unknown id throws, so a mistake in the setup ends the test instead of passing an empty
    // profile on.
    ProfileSummary listed(const std::string& id) const {
        for (const auto& p : store->snapshot().profiles)
            if (p.id == id) return p;
        throw std::runtime_error("not listed: " + id);
    }
    // Empty when the store has no automatic routing, which is also what a test expects after a
    // switch to another connection.
    std::optional<AutomaticRouting> automation() const {
        return store->snapshot().policy.automation;
    }
};

TEST_F(Enrolment, ExcludingAndIncludingSendAgainstTheRevisionAndTakeTheReply) {
    // The account z is both signed out and excluded, so the second half can lift its exclusion
    // without making it eligible for the list.
    connect(workspace({localDevice(true)},
                      {profile("claude", "a"), profile("codex", "c"), profile("claude", "z", false)},
                      {{"revision", 5},
                       {"profiles", {account("claude", "a"), account("codex", "c")}},
                       {"excluded_profiles", {account("claude", "z")}}}));
    // Revision 6 occurs only in this reply, as the snapshot says 5. Finding it in the store, and
    // in the next request, shows that the reply was taken over.
    const Json reply = {{"revision", 6},
                        {"profiles", {account("codex", "c")}},
                        {"excluded_profiles", {account("claude", "a"), account("claude", "z")}}};
    daemon.answer(setMethod, reply);
    EXPECT_TRUE(await(enrolment().setAutomaticAccount(listed("a"), false)));
    ASSERT_EQ(sent(setMethod).size(), 1u);
    // Excluding moves a from one list to the other in a single request. The exclusion of z is sent
    // along, since the request carries both lists in full and not just the change.
    EXPECT_EQ(sent(setMethod)[0],
              (Json{{"expected_revision", 5},
                    {"profiles", {account("codex", "c")}},
                    {"excluded_profiles", {account("claude", "a"), account("claude", "z")}}}));
    EXPECT_EQ(automation(), AutomaticRouting::fromJson(reply));

    // Back in: out of the exclusions and into the list; a signed-out account stays out of the
    // list even when it is no longer excluded.
    daemon.answer(setMethod, {{"revision", 7}});
    EXPECT_TRUE(await(enrolment().setAutomaticAccount(listed("z"), true)));
    // The expected revision is the 6 from the previous reply. Sending the 5 of the snapshot again
    // would be a stale change.
    EXPECT_EQ(sent(setMethod)[1], (Json{{"expected_revision", 6},
                                        {"profiles", {account("codex", "c")}},
                                        {"excluded_profiles", {account("claude", "a")}}}));
    // This reply holds nothing but a revision, and that is enough to move the store on to 7.
    EXPECT_EQ(automation()->revision, 7u);
}

TEST_F(Enrolment, ARouterWithoutExclusionsGetsTheToggledListAndNoExclusionKey) {
    // The account c is signed out and still goes on the list when it is included. A router without
    // exclusions has no other place to record the choice, unlike the signed-out z of the test
    // above.
    connect(workspace({localDevice(false)}, {profile("claude", "a"), profile("codex", "c", false)},
                      {{"revision", 2}, {"profiles", {account("claude", "a")}}}));
    daemon.answer(setMethod,
                  {{"revision", 3}, {"profiles", {account("claude", "a"), account("codex", "c")}}});
    EXPECT_TRUE(await(enrolment().setAutomaticAccount(listed("c"), true)));
    EXPECT_EQ(sent(setMethod).at(0),
              (Json{{"expected_revision", 2},
                    {"profiles", {account("claude", "a"), account("codex", "c")}}}));
    // The state it already has: nothing is sent.
    EXPECT_TRUE(await(enrolment().setAutomaticAccount(listed("a"), true)));
    // Including an account that is already listed succeeds without a call, so the count stays at
    // the one request made for c.
    EXPECT_EQ(sent(setMethod).size(), 1u);
}

TEST_F(Enrolment, AStaleRevisionIsRefusedAndTheStoreReadsTheRouterAgainOnce) {
    // The account a is in neither list, so including it is a real change and the request reaches
    // the daemon to be refused.
    connect(workspace({localDevice(true)}, {profile("claude", "a")},
                      {{"revision", 1}, {"profiles", Json::array()}, {"excluded_profiles", Json::array()}}));
    daemon.replyText(setMethod, refusal("automation_conflict").dump());
    // Opening the store has already read the state, so the reads are counted from here and the one
    // caused by the refusal stands out.
    const std::size_t reads = sent("state.snapshot").size();
    // A refusal by the daemon reaches the caller as an error with the daemon's code, and not as a
    // false result, which stands for a reply that was dropped.
    const auto error = client::testing::failureOf<QuorRPCError>(
        enrolment().setAutomaticAccount(listed("a"), true));
    EXPECT_EQ(error.code(), "automation_conflict");
    EXPECT_EQ(sent("state.snapshot").size(), reads + 1);
    // The read after the conflict brings the router's own revision back, which the daemon still
    // gives as 1. The refused change leaves no trace in the store.
    EXPECT_EQ(automation()->revision, 1u);
}

TEST_F(Enrolment, RefusesBeforeAnyCallWhatTheRouterCannotTake) {
    Json away = profile("claude", "away");
    away["assigned_elsewhere"] = "other";
    // The setup gives each call its own reason to be refused: no exclusions capability for
    // including all, an assignment elsewhere for "away", and an id the snapshot does not list for
    // the stranger.
    connect(workspace({localDevice(false)}, {profile("claude", "a"), away},
                      {{"revision", 1}, {"profiles", Json::array()}}));
    EXPECT_THROW(await(enrolment().includeAllAutomaticAccounts()), AutomaticRoutingUnsupported);
    EXPECT_THROW(await(enrolment().setAutomaticAccount(listed("away"), true)),
                 AutomaticRoutingUnsupported);
    // A copy of a valid account in which only the id differs, so the refusal can come from nothing
    // but the unknown id.
    ProfileSummary stranger = listed("a");
    stranger.id = "stranger";
    EXPECT_THROW(await(enrolment().setAutomaticAccount(stranger, true)),
                 AutomaticRoutingUnsupported);
    // All three refusals must come before a request is sent, so the daemon has seen no set call at
    // all.
    EXPECT_TRUE(sent(setMethod).empty());
    EXPECT_NE(std::string(AutomaticRoutingUnsupported().what()), "");
}

TEST_F(Enrolment, IncludeAllClearsTheExclusionsAndEnrolsEveryEligibleAccount) {
    // The router has a list but no stored exclusions, so a counts as excluded until all accounts
    // are included.
    connect(workspace({localDevice(true)}, {profile("claude", "a"), profile("codex", "c")},
                      {{"revision", 9}, {"profiles", {account("codex", "c")}}}));
    daemon.answer(setMethod, {{"revision", 10}, {"excluded_profiles", Json::array()}});
    await(enrolment().includeAllAutomaticAccounts());
    // The account already listed keeps its place and the new one follows it. The exclusions go out
    // as an empty array: leaving the key out would not say that they are cleared.
    EXPECT_EQ(sent(setMethod).at(0),
              (Json{{"expected_revision", 9},
                    {"profiles", {account("codex", "c"), account("claude", "a")}},
                    {"excluded_profiles", Json::array()}}));
    EXPECT_EQ(automation()->revision, 10u);
}

TEST_F(Enrolment, AReplyAfterTheClientChangedIsDropped) {
    connect(workspace({localDevice(false)}, {profile("claude", "a")},
                      {{"revision", 1}, {"profiles", Json::array()}}));
    // A reply that would be valid for the old connection. Only the switch made before it arrives
    // keeps revision 2 out of the store.
    daemon.answer(setMethod, {{"revision", 2}, {"profiles", {account("claude", "a")}}});
    daemon.beforeReply([this] {
        // Posted to the thread the store lives in, so the callback does not touch the store from
        // the daemon's side.
        QMetaObject::invokeMethod(store.get(), [this] {
            store->switchConnection(WorkspaceConnection::local(), std::string(root / "other.sock"));
        });
        // The switch runs on the main thread before the reply is read there.
        std::this_thread::sleep_for(100ms);
    });
    // A dropped reply is a false result and not an error, since the request itself did not fail.
    EXPECT_FALSE(await(enrolment().setAutomaticAccount(listed("a"), true)));
    // Neither the old revision 1 nor the reply's 2 may remain, as both belong to the router the
    // store has left.
    EXPECT_FALSE(automation());
}

// ---- The follow-up of an added profile -----------------------------------------------------------

TEST_F(Enrolment, AnAddedProfileJoinsARouterWithoutExclusionsThatRotatesFewerThanTwo) {
    struct Case {
        const char* name;
        bool exclusions;
        Json list;
        Json setReply;  // null: the set is refused
        std::size_t sets;
        std::string banner;
    };
    // The number of listed accounts decides: one is below two, so the new account joins, and two
    // is not. The failing case starts from an empty list so that an update is due and can be
    // refused.
    const std::vector<Case> cases = {
        {"one rotating: the new account joins", false, Json::array({account("claude", "a")}),
         {{"revision", 2}}, 1, ""},
        {"two rotating already: nothing", false, {account("claude", "a"), account("claude", "b")},
         {{"revision", 2}}, 0, ""},
        {"a router that keeps exclusions: nothing", true, Json::array({account("claude", "a")}),
         {{"revision", 2}}, 0, ""},
        {"a failed update keeps the profile and says so", false, Json::array(), nullptr, 1,
         "Profile added. Automatic routing could not be updated. "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store of the previous case goes before the answers change, so it cannot act on the
        // new workspace or add to the counts of this case.
        release(store);
        const Json added = profile("codex", "new");
        // The state lists the new profile from the start, so the follow-up finds it in the store's
        // snapshot when it computes the list.
        answerWorkspace(workspace({localDevice(c.exclusions)},
                                  {profile("claude", "a"), profile("claude", "b"), added},
                                  {{"revision", 1}, {"profiles", c.list}}));
        daemon.answer("radozu.profiles.add", added);
        if (c.setReply.is_null())
            daemon.replyText(setMethod, refusal("invalid_params").dump());
        else
            daemon.answer(setMethod, c.setReply);
        // Taken before the store opens, so an update sent merely by opening it would be counted
        // and fail the case.
        const std::size_t before = sent(setMethod).size();
        openStore([](StoreOptions& o) { o.managesAutomaticAccounts = true; });
        const auto result = await(store->router().addProfile("codex", "new", "new", std::nullopt));
        // Holds for the refused update as well: the profile has been added by then, and a failure
        // to route to it must not turn that into a failed addition.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->id, "new");
        EXPECT_EQ(sent(setMethod).size(), before + c.sets);
        if (c.sets && !c.setReply.is_null()) {
            // The new account goes to the end, behind those the router already rotates.
            EXPECT_EQ(sent(setMethod).back()["profiles"].back(), account("codex", "new"));
        }
        // The prefix check alone proves nothing when no banner is expected, because every string
        // starts with an empty one. The line after it settles that case: the banner is empty
        // exactly when the expected text is.
        EXPECT_TRUE(banner().starts_with(c.banner)) << banner();
        EXPECT_EQ(banner().empty(), c.banner.empty());
    }
}

// ---- The background run --------------------------------------------------------------------------

class BackgroundEnrolment : public Enrolment {
  protected:
    // The answers, the delay and the clock are all in place before the loop starts, so its first
    // pass already sees them.
    void startLoop(const Json& state) {
        answerWorkspace(state);
        // The long poll waits a little, as a real daemon would.
        daemon.delay("state.snapshot", 100ms);
        openStore([](StoreOptions& o) { o.managesAutomaticAccounts = true; }, false);
        // The clock stands still until a test moves the offset. An interval of minutes can then be
        // crossed at once, and real time spent polling has no effect on it.
        enrolment().setClock([this] { return start + std::chrono::seconds(offset.load()); });
        store->startBackgroundSync();
    }
    std::size_t sets() const { return sent(setMethod).size(); }
    // Lets a few poll passes go by.
    bool passes(int n) {
        // Counts from the moment of the call, so earlier polls do not shorten the wait.
        const std::size_t seen = sent("state.snapshot").size();
        // False if the polls do not come within ten seconds. The callers assert on it, because a
        // count that stays the same means nothing if the loop has stopped.
        return spinUntil([&] { return sent("state.snapshot").size() >= seen + n; }, 10s);
    }

    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Seconds added to the start. Atomic, so the test may change it while the loop reads the
    // clock.
    std::atomic<std::int64_t> offset{0};
};

// Has no list, and the daemon goes on serving it unchanged after a set. Each run therefore finds
// something to send, and the number of set requests equals the number of runs.
const Json unlisted = workspace({localDevice(false)}, {profile("claude", "a")}, {{"revision", 0}});

TEST_F(BackgroundEnrolment, RunsAtOnceThenEveryThreeHundredSeconds) {
    daemon.answer(setMethod, {{"revision", 1}});
    startLoop(unlisted);
    ASSERT_TRUE(spinUntil([&] { return sets() == 1; }));
    ASSERT_TRUE(passes(3));
    // One second short of the interval: three more passes at 299 must not add a run, while 300 is
    // enough for the second one.
    offset = 299;
    ASSERT_TRUE(passes(3));
    EXPECT_EQ(sets(), 1u);
    offset = 300;
    ASSERT_TRUE(spinUntil([&] { return sets() == 2; }));
    EXPECT_TRUE(banner().empty());
    store->stopBackgroundSync();
}

TEST_F(BackgroundEnrolment, AConflictRunsAgainAtTheNextPassAndOtherFailuresReachTheBanner) {
    daemon.replyText(setMethod, refusal("automation_conflict").dump());
    startLoop(unlisted);
    // The clock never moves in this test, so the second and third request cannot come from the
    // interval and must be the conflict being tried again.
    ASSERT_TRUE(spinUntil([&] { return sets() >= 3; }));
    EXPECT_TRUE(banner().empty());
    daemon.replyText(setMethod, refusal("invalid_params").dump());
    ASSERT_TRUE(spinUntil([&] { return !banner().empty(); }));
    // Counted once the banner shows the other failure. From there the passes must add nothing, as
    // such a failure waits for the interval and would otherwise repeat its message at each poll.
    const std::size_t after = sets();
    ASSERT_TRUE(passes(3));
    EXPECT_EQ(sets(), after);
    store->stopBackgroundSync();
}

TEST_F(BackgroundEnrolment, ANewSignInOnARouterWithExclusionsRunsAtTheNextPass) {
    // The list already matches the only account, so the run at the start has nothing to send and
    // the count begins at zero.
    const Json before = workspace({localDevice(true)}, {profile("claude", "a")},
                                  {{"revision", 1},
                                   {"profiles", {account("claude", "a")}},
                                   {"excluded_profiles", Json::array()}});
    daemon.answer(setMethod, {{"revision", 2}});
    startLoop(before);
    ASSERT_TRUE(passes(3));
    EXPECT_EQ(sets(), 0u);
    // Only the signed-in codex account is new. The lists and the revision stay as they were, so
    // the sign-in alone must cause the run.
    Json after = before;
    after["profiles"].push_back(profile("codex", "c"));
    answerWorkspace(after);
    // The offset is still 0, so this request comes well before the interval would allow a run.
    ASSERT_TRUE(spinUntil([&] { return sets() == 1; }));
    EXPECT_EQ(sent(setMethod)[0]["profiles"],
              Json::array({account("claude", "a"), account("codex", "c")}));
    store->stopBackgroundSync();
}

TEST_F(BackgroundEnrolment, AStoreThatDoesNotManageTheAccountsNeverRuns) {
    // The state for which a managing store sends a request at once, so the zero below is due to
    // the option that is left unset.
    answerWorkspace(unlisted);
    daemon.delay("state.snapshot", 100ms);
    openStore({}, false);
    store->startBackgroundSync();
    // Shows that the loop is polling. Without this the count of zero would also hold for a loop
    // that never started.
    ASSERT_TRUE(passes(4));
    EXPECT_EQ(sets(), 0u);
    store->stopBackgroundSync();
}

}  // namespace
}  // namespace quorlex::store
