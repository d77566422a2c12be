// The open conversation's pages (newest, older, spliced, refused) with the turn times, and
// grant changes: an exact echo patched in place, a stale decision refused, quick toggles.
#include <cstdio>

#include "FleetTestSupport.hpp"

namespace quorlex::fleet::testing {
namespace {

// `at` seconds into 1970, under an hour, as the history writes its times.
Json message(const std::string& id, const std::string& role, const std::string& text,
             std::int64_t at) {
    // The format always gives 20 characters, so the buffer has room to spare. Minutes and seconds
    // come from `at`: 100 gives 00:01:40. The hour is fixed, so 3600 would print minute 60, which
    // is no valid time.
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "1970-01-01T00:%02d:%02dZ", static_cast<int>(at / 60),
                  static_cast<int>(at % 60));
    return {{"id", id}, {"role", role}, {"text", text}, {"timestamp", stamp}};
}

Json page(const NativeFleetTarget& target, Json messages, const char* state = "history",
          std::optional<std::string> before = std::nullopt) {
    // `before` is left out altogether when there is no cursor, so a page built with the defaults
    // is one that offers nothing older.
    Json out{{"target", target.toJson()}, {"history_state", state}, {"messages", std::move(messages)}};
    if (before) out["before"] = *before;
    return out;
}

// Ids come in the order the store shows them, so comparing with a list checks order as well as
// membership.
std::vector<std::string> ids(const NativeFleetStore& store) {
    std::vector<std::string> out;
    for (const auto& r : store.messages()) out.push_back(r.id);
    return out;
}

using Pages = FleetStoreTest;

TEST_F(Pages, NewestThenOlderThenSplicedWithTurnTimes) {
    openDesk();
    // Four pieces arrive but two are shown: the tool piece t1 and the empty reply m5 make no
    // message. They don't move the reply time either, which stays at m4's 150 and not 151 or 152.
    daemon.answer("fleet.inspect",
                  page(target,
                       {message("m3", "user", "Fix it", 100), message("m4", "assistant", "Done", 150),
                        message("t1", "tool", "ls", 151), message("m5", "assistant", "", 152)},
                       "history", "c1"));
    await(store->loadPage(target, false));
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"m3", "m4"}));
    EXPECT_EQ(store->messages()[0].author, "You");
    EXPECT_EQ(store->messages()[1].author, "Assistant");
    EXPECT_EQ(store->before(), "c1");
    EXPECT_EQ(store->historyState(), "history");
    EXPECT_FALSE(store->reading());
    EXPECT_EQ(store->turnTimes().at(target), (NativeFleetStore::TurnTimes{100, 150}));
    // Kept to compare after later reads, which must leave the record of an unchanged message
    // alone.
    const auto kept = store->messages()[0].revision;

    // This older page returns the same cursor it was asked with. Taking that as a further page
    // would request it again without end, so the store has to drop the cursor.
    daemon.answer("fleet.inspect",
                  page(target, {message("m1", "user", "Start", 50), message("m2", "assistant", "Ok", 60)},
                       "history", "c1"));
    await(store->loadPage(target, true));
    EXPECT_EQ(daemon.lastParams()["before"], "c1");
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
    EXPECT_FALSE(store->before()) << "the cursor it was asked with ends paging";
    // With `before` empty the call ends without a request, so the count stays at the two reads
    // made so far.
    await(store->loadPage(target, true));
    EXPECT_EQ(sent("fleet.inspect"), 2u) << "no older page without a cursor";

    // A newest page that starts at the third piece keeps the first two.
    daemon.answer("fleet.inspect",
                  page(target, {message("m3", "user", "Fix it", 100), message("m6", "assistant", "More", 170)}));
    // The page overlaps the shown list at m3. What stood before m3 stays, and the page replaces
    // everything from m3 on, which is why m4 disappears although nothing named it.
    await(store->loadPage(target, false));
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"m1", "m2", "m3", "m6"}));
    EXPECT_EQ(store->messages()[2].revision, kept) << "an unchanged message keeps its record";
    const auto grown = store->messages()[3].revision;
    daemon.answer("fleet.inspect",
                  page(target, {message("m3", "user", "Fix it", 100), message("m6", "assistant", "More done", 170)}));
    await(store->loadPage(target, false));
    EXPECT_EQ(store->messages()[2].revision, kept);
    EXPECT_NE(store->messages()[3].revision, grown) << "a changed message is a new record";
    // The prompt is still m3 at 100. The reply time follows m6 to 170, since m4 with its 150 is
    // gone.
    EXPECT_EQ(store->turnTimes().at(target), (NativeFleetStore::TurnTimes{100, 170}));

    auto session = directory.sessions[0];
    // A finished turn lasts from prompt to reply, 170 - 100 = 70, and the clock value 200 plays no
    // part.
    EXPECT_EQ(store->turnTime(session, 200),
              (PairedTurnTime{70, PairedTurnTime::Style::finished}));
    // The stored times stay the same; only the session changes. Now the turn counts as running, so
    // the clock is measured against the prompt: 200 - 100 = 100, and the reply at 170 is ignored.
    session.state = AgentState::thinking;
    session.screenState = ScreenState::unrecognized;
    EXPECT_EQ(store->turnTime(session, 200), (PairedTurnTime{100, PairedTurnTime::Style::working}));
}

// A peer's page keeps what a local history keeps: a blank piece of a split reply, which then
// joins the rest, and a prompt of only images; text that is only white space is no message.
TEST_F(Pages, PiecesAndMessagesAreKeptAsALocalHistoryKeepsThem) {
    openDesk();
    // The pieces of one reply share this prefix and differ in the number after it. The joined
    // message takes the id of piece 0.
    const std::string reply = "m_0123456789abcdef01234567_1_";
    auto images = message("m1", "user", "", 100);
    // The text is empty, so the image entry alone is what keeps m1 as a message.
    images["images"] = Json::array({{{"id", "i1"}}});
    daemon.answer("fleet.inspect",
                  page(target, {images, message(reply + "0", "assistant", "a", 110),
                                message(reply + "1", "assistant", "", 110), message(reply + "2", "assistant", "b", 110),
                                message("m3", "user", " \n\t", 120)}));
    await(store->loadPage(target, false));
    EXPECT_EQ(ids(*store), (std::vector<std::string>{"m1", reply + "0"}));
    ASSERT_EQ(store->messages().size(), 2u);
    EXPECT_EQ(store->messages()[0].author, "You");
    // The blank middle piece adds no text, but it is accepted between its neighbours, and "a", ""
    // and "b" join into one message.
    EXPECT_EQ(store->messages()[1].text, "ab");
}

TEST_F(Pages, APageOfAnotherRunOrStateMakesTheConversationUnavailable) {
    openDesk();
    auto otherRun = target;
    // Only the start time differs. That is enough to make it another target, so a page for a
    // different run of the same session must not be shown here.
    otherRun.startedAt += 1;
    // The first reply has a good state but the wrong target, the second the right target but a
    // state that is refused. Each fails for one reason only.
    const Json refused[] = {page(otherRun, Json::array()), page(target, Json::array(), "summary")};
    for (const auto& reply : refused) {
        // Each round first loads one good message; without it, the empty list after the refused
        // page would prove nothing.
        daemon.answer("fleet.inspect", {{"target", target.toJson()},
                                        {"history_state", "history"},
                                        {"messages", {message("m1", "user", "x", 100)}}});
        await(store->loadPage(target, false));
        ASSERT_EQ(store->messages().size(), 1u);
        daemon.answer("fleet.inspect", reply);
        await(store->loadPage(target, false));
        EXPECT_TRUE(store->messages().empty());
        EXPECT_EQ(store->historyState(), "unavailable");
        // The turn times go together with the messages, so no duration is left for a conversation
        // that can't be read.
        EXPECT_FALSE(store->turnTimes().count(target));
        EXPECT_FALSE(store->reading());
    }
    // A read overtaken by a newer selection changes nothing.
    daemon.answer("fleet.inspect", page(target, {message("m1", "user", "x", 100)}));
    // Holds the reply back long enough for the reset below to come first.
    daemon.delay("fleet.inspect", std::chrono::milliseconds(200));
    // A QCoro task starts running when it is called, so the read is already under way before
    // `resetPage` makes its result stale.
    auto late = store->loadPage(target, false);
    store->resetPage();
    // Waiting for the overtaken read to end matters: checked earlier, the list would be empty
    // merely because the reply had not arrived.
    await(std::move(late));
    EXPECT_TRUE(store->messages().empty());
    EXPECT_EQ(store->historyState(), "loading");
}

class Grants : public FleetStoreTest {
  protected:
    // The base set-up runs first, since the lines after it change the directory it leaves. The
    // capabilities must not be empty here, or finding them empty after the grant is withdrawn
    // would show nothing.
    void SetUp() override {
        FleetStoreTest::SetUp();
        directory.hosts[1].observedHostID = quorlex::testing::deskHost;
        directory.hosts[1].capabilities = {"inspect", "send", "activity"};
    }
    // Works on a copy, so the fixture's own directory keeps its grant and several variants can be
    // built side by side.
    NativeFleetDirectory granting(std::optional<NativeFleetGrant> grant) const {
        auto d = directory;
        d.hosts[1].localGrant = std::move(grant);
        return d;
    }
    NativeFleetGrant grant(bool inspect, bool send, std::optional<bool> activity) const {
        return {quorlex::testing::deskHost, inspect, send, activity};
    }
    const NativeFleetStore::PermissionTarget desk =
        NativeFleetStore::PermissionTarget::outgoing("peer-desk", quorlex::testing::deskHost);
    // Says only that no change is pending. A refused change settles too, so tests look at
    // `failedPermissions` separately.
    bool settled() const { return store->pendingPermissions().empty(); }
};

TEST_F(Grants, AnExactEchoIsAppliedAndAStaleDecisionIsRefused) {
    const auto all = grant(true, true, true);
    answerDirectory(granting(all));
    ASSERT_TRUE(refresh());
    store->open(target);
    // Returns the parameters untouched, which is the exact echo the store needs before it patches
    // its own directory.
    daemon.respond("fleet.trust", [](const Json& p) { return p; });
    // Set after the first refresh, so it slows only the verifying read and leaves time to look at
    // the locally patched directory.
    daemon.delay("fleet.list", std::chrono::milliseconds(300));
    store->setGrant(grant(false, false, false), desk, all, current());
    EXPECT_FALSE(settled());
    // Before the verifying read comes back, the local copy already shows the change.
    ASSERT_TRUE(waitFor([&] { return sent("fleet.list") == 2; }));
    // This reference points into the store's directory, so it is used only before the next wait,
    // during which the verifying read may replace that directory.
    const auto& host = store->directory()->hosts[1];
    // Switching off all three rights leaves no grant at all, not a grant with three false values.
    EXPECT_FALSE(host.localGrant);
    EXPECT_TRUE(host.capabilities.empty());
    EXPECT_EQ(store->historyState(), "unavailable");
    EXPECT_TRUE(store->directory()->sessions.empty());
    // The router's own read then stands (here it still shows the old grant).
    EXPECT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_TRUE(store->failedPermissions().empty());
    EXPECT_EQ(daemon.lastMethod(), "fleet.list");
    // The last request is by now the verifying read, so the trust call has to be searched for
    // among all requests.
    const Json sentTrust = [&] {
        for (const auto& r : daemon.requests())
            if (r["method"] == "fleet.trust") return r["params"];
        return Json();
    }();
    EXPECT_EQ(sentTrust, Json::parse(R"({"peer_id":"peer-desk","host_id":")" +
                                     std::string(quorlex::testing::deskHost) +
                                     R"(","inspect":false,"send":false,"activity":false})"));

    // The user decided on a grant the router no longer shows: nothing is sent.
    daemon.delay("fleet.list", std::chrono::milliseconds(0));
    // The decision was made on activity false while the router shows activity true. That one
    // difference is enough to refuse it.
    store->setGrant(grant(true, false, false), desk, grant(true, true, false), current());
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_TRUE(store->failedPermissions().count(desk));
    EXPECT_EQ(sent("fleet.trust"), 1u);

    // A stale view's source is ignored altogether.
    auto stale = current();
    stale.generation += 1;
    // Ignored before anything is filed, so the state can be checked without waiting, and the
    // earlier failure mark still stands.
    store->setGrant(grant(true, true, true), desk, all, stale);
    EXPECT_TRUE(settled());
    EXPECT_TRUE(store->failedPermissions().count(desk));
}

TEST_F(Grants, QuickTogglesSendTheFirstAndTheLastOnly) {
    const auto start = grant(true, true, std::nullopt);
    const auto first = grant(true, false, std::nullopt);
    const auto last = grant(false, true, std::nullopt);
    // One answer for each expected read: the refresh, then the read after each of the two changes
    // sent.
    daemon.thenAnswer("fleet.list", granting(start).toJson());
    daemon.thenAnswer("fleet.list", granting(first).toJson());
    daemon.thenAnswer("fleet.list", granting(last).toJson());
    ASSERT_TRUE(refresh());
    daemon.respond("fleet.trust", [](const Json& p) { return p; });
    // The first change is still travelling while the user toggles on.
    daemon.delay("fleet.trust", std::chrono::milliseconds(200));
    // No wait separates the three calls, so the second and third meet the first still travelling,
    // and the third replaces the second. All name `start` as the previous grant, yet the last is
    // not refused as stale although the router shows `first` by then.
    store->setGrant(first, desk, start, current());
    store->setGrant(grant(false, false, false), desk, start, current());
    store->setGrant(last, desk, start, current());
    ASSERT_TRUE(waitFor([&] { return settled(); }));
    EXPECT_TRUE(store->failedPermissions().empty());
    std::vector<Json> trusts;
    for (const auto& r : daemon.requests())
        if (r["method"] == "fleet.trust") trusts.push_back(r["params"]);
    ASSERT_EQ(trusts.size(), 2u);
    EXPECT_EQ(trusts[0]["send"], false);
    // Inspect false with send true can only be `last`; the skipped middle toggle had both false.
    EXPECT_EQ(trusts[1]["inspect"], false);
    EXPECT_EQ(trusts[1]["send"], true);
    EXPECT_EQ(store->directory()->hosts[1].localGrant, last);
}

}  // namespace
}  // namespace quorlex::fleet::testing
