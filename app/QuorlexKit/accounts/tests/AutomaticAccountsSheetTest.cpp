// The automatic accounts sheet: what it shows for each connection and router state (as a table
// over its computed content), and its switches and include-all button on a store connected to
// a scripted daemon.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "accounts/AutomaticAccountsSheet.hpp"
#include "accounts/tests/ProfileViewsTestSupport.hpp"
#include "store/router/AutomaticRadozuEnrollment.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::accounts {
namespace {

using namespace std::chrono_literals;
using namespace store::testing;
using store::ConnectionBadgeState;
using Json = nlohmann::json;

// A fixed present for the expiry cases, which are set at this second and one after it.
constexpr std::int64_t now = 2'000'000'000;
const ConnectionBadgeState live = ConnectionBadgeState::liveSocket("/run/q.sock", "0.1.1");

// The label equals the id, so rows and switches can be named by id in the expectations.
Json profile(const std::string& provider, const std::string& id, bool signedIn = true) {
    return {{"provider", provider}, {"id", id}, {"label", id}, {"signed_in", signedIn}};
}
// The short form in which the policy's lists name an account, without label or sign-in state.
Json account(const std::string& provider, const std::string& id) {
    return {{"provider", provider}, {"id", id}};
}
// Profiles as a vector: a braced single element would read as that element, not a list of it.
Json workspace(bool exclusions, const std::vector<Json>& profiles, Json automation) {
    // One local device whose capability list decides between the two modes: with the exclusions
    // capability accounts are on unless excluded, without it they are on when listed. A null
    // automation leaves the policy key out, which stands for a router that offers no automation.
    Json device = {{"id", "host"}, {"is_local", true}, {"capabilities", Json::array()}};
    if (exclusions) device["capabilities"].push_back("automation_profile_exclusions");
    Json state = {{"daemon_version", "0.1.1"},
                  {"devices", Json::array({device})},
                  {"profiles", profiles}};
    if (!automation.is_null()) state["policy"] = {{"automation", automation}};
    return state;
}
// The state passes through the snapshot's JSON parser, so these cases cover the field names as
// well as the computed content. No store or widget is involved.
AutomaticAccountsContent contentOf(const Json& state,
                                   const ConnectionBadgeState& connection = live) {
    return AutomaticAccountsContent::of(connection, StateSnapshot::fromJson(state), now);
}
// "title|subtitle|caption|on" per row.
std::vector<std::string> rowsOf(const AutomaticAccountsContent& content) {
    // Flat strings compare order and all four values at once, and a mismatch prints readably.
    std::vector<std::string> out;
    for (const auto& r : content.rows)
        out.push_back(r.title + "|" + r.subtitle + "|" + r.caption + "|" + (r.on ? "on" : "off"));
    return out;
}

// The first case has a live local connection but no automation; the next three have automation but
// another connection, so the connection alone explains their sentence. The last has both and shows
// none.
TEST(AutomaticAccountsContent, EveryConnectionButALocalRouterWithAutomationShowsOneSentence) {
    const Json withAutomation = workspace(true, {profile("claude", "a")}, {{"revision", 1}});
    const struct {
        ConnectionBadgeState connection;
        Json state;
        std::string sentence;
    } cases[] = {
        {live, workspace(true, {profile("claude", "a")}, nullptr),
         "Update the Radozu on this computer to manage automatic accounts."},
        {ConnectionBadgeState::remoteHTTP("https://h", "0.1.1"), withAutomation,
         "Open QUOR on the computer that owns these accounts to manage automatic routing."},
        {ConnectionBadgeState::offlineDemo(), withAutomation,
         "Connect to your local Radozu to choose accounts."},
        {ConnectionBadgeState::disconnected(), withAutomation,
         "Connect to the local Radozu to manage accounts."},
        {live, withAutomation, ""},
    };
    for (const auto& c : cases) {
        const auto content = contentOf(c.state, c.connection);
        EXPECT_EQ(content.sentence, c.sentence);
        // Sentence and rows exclude each other: exactly one of the two is empty in each case.
        EXPECT_EQ(content.rows.empty(), !c.sentence.empty()) << c.sentence;
    }
}

TEST(AutomaticAccountsContent, WithExclusionsSwitchesFollowTheExclusionsAndCaptionsTheList) {
    // Signed out and with a blank label: the row's title falls back to the id "u" and its caption
    // asks for a sign-in.
    Json unlabelled = profile("codex", "u", false);
    unlabelled["label"] = "";
    // One profile for each relation to the lists: "in" is listed, "out" is excluded, and "wait"
    // and "u" are in neither. The last two are still on, because here the exclusions alone set the
    // switch.
    const auto content = contentOf(workspace(
        true, {profile("claude", "in"), profile("claude", "out"), profile("codex", "wait"), unlabelled},
        {{"revision", 3},
         {"profiles", {account("claude", "in")}},
         {"excluded_profiles", {account("claude", "out")}}}));
    EXPECT_TRUE(content.exclusions);
    EXPECT_EQ(rowsOf(content), (std::vector<std::string>{
                                   "in|Claude Code||on",
                                   "out|Claude Code||off",
                                   "wait|Codex|Waiting for slot|on",
                                   "u|Codex|Needs sign-in|on",
                               }));
    // Three switches are on, but only "in" is in the router's list; accounts waiting for a slot or
    // a sign-in are not counted.
    EXPECT_EQ(content.countLine, "1 accounts enabled on this computer.");
    EXPECT_EQ(content.description,
              "Signed-in accounts join automatically. Turn one off to keep it out of rotation.");
    EXPECT_TRUE(content.showsIncludeAll);

    // Nothing excluded: no include-all button.
    EXPECT_FALSE(contentOf(workspace(true, {profile("claude", "a")},
                                     {{"revision", 1},
                                      {"profiles", {account("claude", "a")}},
                                      {"excluded_profiles", Json::array()}}))
                     .showsIncludeAll);
    // A list without stored exclusions: what it lacks counts as excluded.
    const auto derived = contentOf(workspace(true, {profile("claude", "a"), profile("codex", "c")},
                                             {{"revision", 1}, {"profiles", {account("claude", "a")}}}));
    // "c" is off here while "wait" above was on, though both are missing from the list: the policy
    // above stored its exclusions, this one did not.
    EXPECT_EQ(rowsOf(derived), (std::vector<std::string>{"a|Claude Code||on", "c|Codex||off"}));
    EXPECT_TRUE(derived.showsIncludeAll);
}

TEST(AutomaticAccountsContent, WithoutExclusionsOnlyListedAccountsAreOnAndAnExpiryPauses) {
    // The two extra fields make a guest: the account is assigned elsewhere but may be used here
    // interactively.
    Json guest = profile("claude", "guest");
    guest["assigned_elsewhere"] = "other";
    guest["interactive_guest_allowed"] = true;
    // Differs from the guest in id and label alone and is left out of the policy below, so its
    // missing row comes from not being listed.
    Json guestOut = guest;
    guestOut["id"] = "guest-out";
    guestOut["label"] = "guest-out";
    // In the policy's list but without the guest permission, so being listed does not by itself
    // earn a row.
    Json away = profile("claude", "away");
    away["assigned_elsewhere"] = "other";
    const auto content = contentOf(workspace(
        false, {profile("claude", "now"), profile("codex", "later"), profile("claude", "free"), guest,
                guestOut, away},
        {{"revision", 1},
         {"profiles",
          {{{"provider", "claude"}, {"id", "now"}, {"expires_at", now}},
           {{"provider", "codex"}, {"id", "later"}, {"expires_at", now + 1}},
           account("claude", "guest"), account("claude", "away")}}}));
    EXPECT_FALSE(content.exclusions);
    // An expiry at the current second has passed; a guest account not personally signed in is
    // listed only while the router holds it; one without guest access never is.
    EXPECT_EQ(rowsOf(content), (std::vector<std::string>{
                                   "now|Claude Code|Paused|on",
                                   "later|Codex||on",
                                   "free|Claude Code||off",
                                   "guest|Local chat needs sign-in||on",
                               }));
    // Three rows are on, but the paused "now" is left out, which leaves "later" and "guest".
    EXPECT_EQ(content.countLine, "2 accounts enabled on this computer.");
    EXPECT_EQ(content.description,
              "QUOR chooses among these accounts for new work and usage-limit recovery. You can "
              "launch a session manually with any connected account.");
    // "free" is off, yet there is no include-all: the button belongs to the mode with exclusions.
    EXPECT_FALSE(content.showsIncludeAll);
}

TEST(AutomaticAccountsContent, TheListGrowsWithItsRowsUpToItsCap) {
    // A row takes 46: four make 184, while five would make 230 and are cut to 196, as are nine. No
    // rows take no height.
    for (const auto& [count, height] : {std::pair{0, 0}, {1, 46}, {4, 184}, {5, 196}, {9, 196}}) {
        std::vector<Json> profiles;
        for (int i = 0; i < count; ++i) profiles.push_back(profile("claude", "p" + std::to_string(i)));
        const auto content =
            contentOf(workspace(false, profiles, {{"revision", 1}, {"profiles", Json::array()}}));
        EXPECT_EQ(content.listHeight(), height) << count;
    }
}

// ---- The sheet on a store --------------------------------------------------------------------


class Sheet : public ScriptedStoreTest {
  protected:
    // The store is connected first, so the sheet is built over this state. The fixed clock keeps
    // the result independent of the day the tests run.
    void open(const Json& state) {
        connect(state);
        sheet = std::make_unique<AutomaticAccountsSheet>(*store);
        sheet->setClock([] { return now; });
    }
    void TearDown() override {
        // Destroyed before the base fixture's teardown, because the sheet was built on its store.
        sheet.reset();
        ScriptedStoreTest::TearDown();
    }
    // Finds a switch by its accessible name, which also pins that wording. The name ends in the
    // label, equal to the id in these profiles. Null when no row matches.
    QCheckBox* switchOf(const std::string& id) const {
        for (auto* s : sheet->switches())
            if (s->accessibleName() == QString::fromStdString("Automatically route with " + id))
                return s;
        return nullptr;
    }
    // Counts the changes the daemon received, so a test can show that a blocked one was never
    // sent.
    std::size_t sets() const { return sent("radozu.automation.set").size(); }

    std::unique_ptr<AutomaticAccountsSheet> sheet;
};

TEST_F(Sheet, ASwitchSendsOneChangeAndShowsTheRouterReply) {
    open(workspace(true, {profile("claude", "a"), profile("codex", "c")},
                   {{"revision", 4},
                    {"profiles", {account("claude", "a"), account("codex", "c")}},
                    {"excluded_profiles", Json::array()}}));
    ASSERT_EQ(sheet->switches().size(), 2u);
    // Nothing is excluded, so the button does not exist at all; the accessor returns null rather
    // than a hidden button.
    EXPECT_FALSE(sheet->includeAllButton());
    // Two rows of 46.
    EXPECT_EQ(sheet->list()->maximumHeight(), 92);
    daemon.answer("radozu.automation.set", {{"revision", 5},
                                            {"profiles", {account("codex", "c")}},
                                            {"excluded_profiles", {account("claude", "a")}}});
    // Keeps the change open for 300 ms, so the waiting state can be observed and a second change
    // tried meanwhile.
    daemon.delay("radozu.automation.set", 300ms);
    switchOf("a")->click();
    EXPECT_TRUE(sheet->isChanging());
    // Everything waits for the change; a second one sends nothing.
    for (auto* s : sheet->switches()) EXPECT_FALSE(s->isEnabled());
    // Calls the sheet directly, because a disabled check box ignores clicks; the sheet's own guard
    // has to turn the change away.
    client::testing::await(sheet->turnSwitch(sheet->content().rows[1].profile, false));
    ASSERT_TRUE(spinUntil([&] { return !sheet->isChanging(); }));
    EXPECT_EQ(sets(), 1u);
    // The request carries the resulting exclusion list, here the one account just turned off.
    EXPECT_EQ(sent("radozu.automation.set")[0]["excluded_profiles"],
              Json::array({account("claude", "a")}));
    // The switches now follow the reply, which excludes "a"; that exclusion also brings up the
    // include-all button.
    EXPECT_FALSE(switchOf("a")->isChecked());
    EXPECT_TRUE(switchOf("c")->isEnabled());
    ASSERT_TRUE(sheet->includeAllButton());
    EXPECT_TRUE(sheet->issueLabel()->isHidden());
}

TEST_F(Sheet, AFailedChangeShowsItsTextUntilTheNextChangeStarts) {
    open(workspace(true, {profile("claude", "a")},
                   {{"revision", 1},
                    {"profiles", {account("claude", "a")}},
                    {"excluded_profiles", Json::array()}}));
    daemon.replyText("radozu.automation.set",
                     Json{{"ok", false},
                          {"error", {{"code", "automation_conflict"}, {"message", "read it again"}}}}
                         .dump());
    switchOf("a")->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet->isChanging(); }));
    ASSERT_TRUE(sheet->issue());
    // Looks for the daemon's message inside the issue, which may carry other words around it.
    EXPECT_NE(sheet->issue()->find("read it again"), std::string::npos) << *sheet->issue();
    EXPECT_EQ(sheet->issueLabel()->text().toStdString(), *sheet->issue());
    EXPECT_FALSE(sheet->issueLabel()->isHidden());
    // The click had already unchecked the box, so the sheet has to set it back to the router's
    // unchanged state.
    EXPECT_TRUE(switchOf("a")->isChecked());

    daemon.answer("radozu.automation.set", {{"revision", 2}});
    // The delay lets the next check see the issue gone while the change is still in flight, so it
    // is cleared at the start and not by the reply.
    daemon.delay("radozu.automation.set", 200ms);
    switchOf("a")->click();
    EXPECT_FALSE(sheet->issue());
    ASSERT_TRUE(spinUntil([&] { return !sheet->isChanging(); }));
    EXPECT_FALSE(sheet->issue());
}

TEST_F(Sheet, IncludeAllSendsAnEmptyExclusionListAndGoesAwayWithTheReply) {
    // No exclusions are stored, so "c" counts as excluded because the list lacks it; that is why
    // the button shows and its switch is off.
    open(workspace(true, {profile("claude", "a"), profile("codex", "c")},
                   {{"revision", 2}, {"profiles", {account("claude", "a")}}}));
    ASSERT_TRUE(sheet->includeAllButton());
    EXPECT_FALSE(switchOf("c")->isChecked());
    daemon.answer("radozu.automation.set",
                  {{"revision", 3},
                   {"profiles", {account("claude", "a"), account("codex", "c")}},
                   {"excluded_profiles", Json::array()}});
    sheet->includeAllButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet->isChanging(); }));
    // An explicit empty list is sent, not a missing key. at(0) throws if nothing was sent, where
    // an index would be undefined.
    EXPECT_EQ(sent("radozu.automation.set").at(0)["excluded_profiles"], Json::array());
    EXPECT_FALSE(sheet->includeAllButton());
    EXPECT_TRUE(switchOf("c")->isChecked());
    EXPECT_EQ(sheet->content().countLine, "2 accounts enabled on this computer.");
}

TEST_F(Sheet, ADroppedConnectionSwitchesToItsSentenceAndTheEmptyRouterSaysHowToAdd) {
    open(workspace(false, {}, {{"revision", 1}, {"profiles", Json::array()}}));
    // An empty router is still a manageable one: there is neither a sentence nor a list, just the
    // hint on how to add a profile.
    ASSERT_TRUE(sheet->sentenceLabel() == nullptr);
    EXPECT_FALSE(sheet->list());
    bool sawAddHint = false;
    // Searches all the labels by their text, so the hint may sit anywhere in the sheet.
    for (auto* label : sheet->findChildren<QLabel*>())
        sawAddHint |= label->text() == QStringLiteral("Add a profile in Radozu to choose it here.");
    EXPECT_TRUE(sawAddHint);

    // Points the store at a socket that does not exist. The sentence is read with no wait in
    // between, so the sheet has to follow the change within this call.
    store->switchConnection(store::WorkspaceConnection::local(), std::string(root / "gone.sock"));
    ASSERT_TRUE(sheet->sentenceLabel());
    EXPECT_EQ(sheet->sentenceLabel()->text(),
              QStringLiteral("Connect to the local Radozu to manage accounts."));
}

}  // namespace
}  // namespace quorlex::accounts
