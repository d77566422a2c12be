// The schedules section's rules without a view: the editor's validity and agent list, the
// card's texts, the destination checks, and drafts saved, edited and removed through the
// schedules file as its strict reader reads it back.
#include "ScheduleTestSupport.hpp"
#include "schedules/DestinationChecks.hpp"
#include "schedules/ScheduleCardText.hpp"
#include "schedules/ScheduleDraft.hpp"

namespace quorlex::schedules::testing {
namespace {

// Checks the decisions behind the schedules section as plain function calls: whether a draft can
// be saved, which agents are listed, what a card says, and whether a destination can take a
// prompt. The table tests start from a valid value and change a detail per row, so a failing row
// points at one rule. The last test goes through a ledger file, turning drafts into schedules with
// scheduleOf and back with ScheduleDraft::of. A fixed time keeps the limits exact.
constexpr WorkDate now = 10000;
const std::string socket = "/run/q.sock";

// Differs from localDestination() only in session id and, if given, title, so it stands for
// another agent on the same socket and device.
WorkDestination other(const std::string& session, const std::string& title = "Nightly review") {
    WorkDestination d = localDestination(socket);
    d.target.sessionID = session;
    d.sessionTitle = title;
    return d;
}

TEST(ScheduleDraftRules, SaveNeedsAListedOrKeptAgentANameAPromptAndAFutureRun) {
    const WorkDestination listed = localDestination(socket);
    const WorkDestination gone = other("left");
    ScheduleDraft ok = ScheduleDraft::fresh(now);
    ok.destination = listed;
    ok.name = "  Review  ";
    ok.work = "Look at the PRs.";
    ScheduleDraft edited = ok;
    // Both the original and the draft are pointed at an agent that is not listed. A draft may keep
    // an unlisted agent only while it equals the one it was opened with.
    edited.original = scheduleOf(ok);
    edited.original->destination = gone;
    edited.destination = gone;

    struct Case {
        const char* name;
        ScheduleDraft draft;
        bool valid;
    };
    // The draft comes in by value, so a change made for one row reaches neither ok nor the other
    // rows.
    const auto with = [](ScheduleDraft d, auto change) {
        change(d);
        return d;
    };
    // The label row keeps the listed session id and still fails, so the whole destination is
    // compared and not just the id. The next run must lie strictly after now: 10000 is refused
    // just like 9999.
    const Case cases[] = {
        {"complete, name padded", ok, true},
        {"no agent", with(ok, [](auto& d) { d.destination.reset(); }), false},
        {"agent not listed", with(ok, [&](auto& d) { d.destination = gone; }), false},
        {"label differs from the listed one",
         with(ok, [](auto& d) { d.destination->deviceLabel = "Elsewhere"; }), false},
        {"edited, its own agent left", edited, true},
        {"edited, another unlisted agent", with(edited, [](auto& d) { d.destination = other("x"); }), false},
        {"blank name", with(ok, [](auto& d) { d.name = " \n\t"; }), false},
        {"blank prompt", with(ok, [](auto& d) { d.work = "\n  \n"; }), false},
        {"next run now", with(ok, [](auto& d) { d.next = now; }), false},
        {"next run past", with(ok, [](auto& d) { d.next = now - 1; }), false},
        {"paused is fine", with(ok, [](auto& d) { d.enabled = false; }), true},
    };
    for (const auto& c : cases) EXPECT_EQ(canSave(c.draft, {listed}, now), c.valid) << c.name;

    const ScheduleDraft fresh = ScheduleDraft::fresh(now);
    EXPECT_FALSE(fresh.original);
    EXPECT_EQ(fresh.cadence, WorkCadence::daily);
    // One hour ahead, 13600 here, so an untouched date already passes the rule about a future run.
    EXPECT_EQ(fresh.next, now + 3600);
    EXPECT_FALSE(fresh.enabled);
    EXPECT_TRUE(fresh.name.empty() && fresh.work.empty() && !fresh.destination);
}

TEST(ScheduleDraftRules, TheAgentListAddsTheSavedAgentAndTellsTwinsApart) {
    // a and b share title and device, so their labels would be the same; the session id is added
    // to those two and not to c.
    const WorkDestination a = other("s-a", "Review");
    const WorkDestination b = other("s-b", "Review");
    const WorkDestination c = other("s-c", "Docs");
    ScheduleDraft draft = ScheduleDraft::fresh(now);
    // This agent is missing from the list passed in, so it gets an entry of its own, marked as
    // saved, right after the placeholder.
    draft.destination = other("gone", "Old");
    std::vector<std::string> labels;
    for (const auto& e : agentEntries(draft, {a, b, c})) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "Choose an agent", "Old · This computer (saved)",
                          "Review · This computer · s-a", "Review · This computer · s-b",
                          "Docs · This computer"}));
    draft.destination = c;  // a listed choice: no saved entry
    // The placeholder and the three listed agents; a saved entry would make it five.
    EXPECT_EQ(agentEntries(draft, {a, b, c}).size(), 4u);
    // The first entry is the placeholder, which carries no destination, so picking it leaves the
    // draft without an agent.
    EXPECT_FALSE(agentEntries(draft, {a, b, c})[0].destination);
}

TEST(ScheduleCardTexts, Table) {
    WorkSchedule s = schedule(socket, now, WorkCadence::daily);
    struct Case {
        WorkCadence cadence;
        bool enabled;
        const char* line;
        const char* toggle;
    };
    const Case cases[] = {
        {WorkCadence::hourly, true, "Every hour", "Pause schedule"},
        {WorkCadence::daily, false, "Paused · Every 24 hours", "Enable schedule"},
        {WorkCadence::weekly, true, "Every 7 days", "Pause schedule"},
        {WorkCadence::weekly, false, "Paused · Every 7 days", "Enable schedule"},
    };
    for (const auto& c : cases) {
        s.cadence = c.cadence;
        s.enabled = c.enabled;
        EXPECT_EQ(cadenceLine(s), c.line);
        EXPECT_EQ(toggleTitle(s), c.toggle);
    }
    EXPECT_EQ(agentLine(s.destination), "Nightly review · This computer");
    EXPECT_EQ(runNowTip(true), "Send this prompt once");
    EXPECT_EQ(runNowTip(false), "The agent must be ready to receive a prompt");
    const std::pair<WorkDelivery, const char*> outcomes[] = {
        {WorkDelivery::pending, "Checking delivery"},
        {WorkDelivery::delivered, "Delivered to agent"},
        {WorkDelivery::unavailable, "Agent could not accept the prompt"},
        {WorkDelivery::unconfirmed, "Delivery could not be confirmed"}};
    for (const auto& [outcome, text] : outcomes) EXPECT_EQ(deliveryText(outcome), text);
    EXPECT_EQ(removalMessage(s),
              "Remove “Nightly review” and its saved run history from this computer?");
    // No cadence is set on the archived schedule, and its line still says every 24 hours.
    LegacyWorkSchedule old;
    // Three blank entries are enough, since the line shows only their number.
    old.history.resize(3);
    EXPECT_EQ(archiveLine(old), "Every 24 hours · 3 previous runs");
}

TEST(ScheduleCardTexts, HistoryIsLatestFirstAndStableForEqualTimes) {
    WorkSchedule s = schedule(socket);
    // b and d are due at the same time. The stored order must decide between them, and reversing
    // the list before sorting would put d first.
    for (const auto& [id, due] : std::vector<std::pair<std::string, WorkDate>>{
             {"a", 10}, {"b", 30}, {"c", 20}, {"d", 30}}) {
        WorkOccurrence o;
        o.id = id;
        o.due = due;
        s.history.push_back(o);
    }
    std::string order;
    for (const auto& o : historyNewestFirst(s)) order += o.id;
    // The due times run 30, 30, 20, 10, with b ahead of d as stored.
    EXPECT_EQ(order, "bdca");
    EXPECT_EQ(s.history[0].id, "a");  // the stored order stays
}

TEST(DestinationCheckRules, SourceStatusAndAvailability) {
    const NativeFleetDirectory ready = localDirectory();
    NativeFleetDirectory busy = ready;
    // Only the last session changes, the one the destination aims at, so the agent stays listed
    // but cannot take a prompt.
    busy.sessions.back().screenState = ScreenState::permission_prompt;
    NativeFleetDirectory none = ready;
    none.sessions.clear();
    NativeFleetDirectory anonymous = ready;
    // Without its first host the directory no longer says which computer is the local one, though
    // the agents are still in it.
    anonymous.hosts.erase(anonymous.hosts.begin());
    const WorkDestination mine = localDestination(socket);
    WorkDestination elsewhere = mine;
    elsewhere.socket = "/other.sock";
    struct Case {
        const char* name;
        DestinationSource source;
        WorkDestination destination;
        std::optional<std::string> status, availability;
        bool ready;
    };
    // The source holds a plain pointer, so the directories above must live as long as the table. A
    // null directory with a finished read is a case of its own.
    const auto live = [&](const NativeFleetDirectory* d, DirectoryRead r = DirectoryRead::ready) {
        return DestinationSource{false, socket, r, d};
    };
    // Built field by field: gcc's -O2 reads an absent optional in a nested brace list as maybe
    // uninitialised.
    const auto unconnected = [](bool preview, const NativeFleetDirectory* d) {
        DestinationSource s;
        s.preview = preview;
        s.read = DirectoryRead::ready;
        s.readyDirectory = d;
        return s;
    };
    // The rows also fix which reason wins. Preview comes before a missing connection, and a
    // missing connection before a directory that is ready. An unfinished or failed read is named
    // before the missing identity, although its directory is null as well.
    const Case cases[] = {
        {"preview", unconnected(true, nullptr), mine,
         "Preview schedules are examples.", std::nullopt, false},
        {"remote", unconnected(false, &ready), mine,
         "Reconnect to this computer’s Radozu to choose an agent or send a prompt.",
         "Agent unavailable", false},
        {"loading", live(nullptr, DirectoryRead::loading), mine,
         "Finding agents on this computer and its paired devices…", "Agent unavailable", false},
        {"unsupported", live(nullptr, DirectoryRead::unsupported), mine,
         "Update this computer’s Radozu to choose an agent.", "Agent unavailable", false},
        {"unavailable", live(nullptr, DirectoryRead::unavailable), mine,
         "The agent directory is unavailable. Saved schedules can still be paused.",
         "Agent unavailable", false},
        {"read for another client", live(nullptr), mine,
         "The local Radozu’s identity is unavailable.", "Agent unavailable", false},
        {"no local host", live(&anonymous), mine, "The local Radozu’s identity is unavailable.",
         "Agent unavailable", false},
        {"no agents", live(&none), mine,
         "Start an agent on this computer or allow sending to an agent on a paired device.",
         "Agent unavailable", false},
        {"ready", live(&ready), mine, std::nullopt, std::nullopt, true},
        {"at a permission prompt", live(&busy), mine, std::nullopt,
         "Waiting for the agent to be ready", false},
        {"another socket, same agent listed", live(&ready), elsewhere, std::nullopt,
         "Waiting for the agent to be ready", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sourceStatus(c.source), c.status) << c.name;
        EXPECT_EQ(availability(c.source, c.destination), c.availability) << c.name;
        // Checked apart from the availability text, because the preview row has no such text and
        // still is not ready.
        EXPECT_EQ(destinationReady(c.source, c.destination), c.ready) << c.name;
    }
    // The last argument decides whether the agent's state counts: at a permission prompt it is
    // still offered with false and refused with true.
    EXPECT_TRUE(offersDestination(socket, busy, mine, false));
    EXPECT_FALSE(offersDestination(socket, busy, mine, true));
    // Even the looser check needs to know the local computer, and the line below shows that it
    // needs the session to be listed.
    EXPECT_FALSE(offersDestination(socket, anonymous, mine, false));
    EXPECT_FALSE(offersDestination(socket, ready, other("missing"), false));
}

// Adds nothing to the ledger fixture but a suite name of its own.
class DraftRoundTrip : public LedgerTest {};

TEST_F(DraftRoundTrip, CreateEditAndRemoveThroughTheStrictReader) {
    ScheduleDraft draft = ScheduleDraft::fresh(now);
    draft.name = "  Morning check-in ";
    draft.work = "Summarise the open issues.\nSuggest the next task.";
    draft.destination = localDestination(socket);
    draft.cadence = WorkCadence::hourly;
    ledger.save(scheduleOf(draft), std::nullopt, now);

    // Decodes the raw bytes instead of asking the ledger, so the written format itself is checked.
    auto read = decodeSchedules(fileBytes());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].id, draft.id);
    // The outer spaces are gone from the name, while the line break inside the prompt is kept.
    EXPECT_EQ(read[0].name, "Morning check-in");
    EXPECT_EQ(read[0].work, draft.work);
    EXPECT_EQ(read[0].destination, *draft.destination);
    EXPECT_EQ(read[0].cadence, WorkCadence::hourly);
    EXPECT_FALSE(read[0].enabled);
    EXPECT_NE(read[0].revision, draft.id);  // every save renews it

    ScheduleDraft edit = ScheduleDraft::of(read[0]);
    edit.work = "Only the blockers.";
    edit.enabled = true;
    // Passes the revision the editor started from; the save goes through because that is still the
    // stored one.
    ledger.save(scheduleOf(edit), edit.original->revision, now);
    // An editor still open on the first copy is refused.
    EXPECT_THROW(ledger.save(scheduleOf(ScheduleDraft::of(read[0])), read[0].revision, now),
                 WorkScheduleError);
    // Read again after the refused save, to show that it left the first edit in place.
    read = decodeSchedules(fileBytes());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].work, "Only the blockers.");
    EXPECT_TRUE(read[0].enabled);

    // Takes the copy just read, which carries the current revision.
    ledger.remove(read[0]);
    // The file must still decode after the last schedule is gone, as an empty list.
    EXPECT_TRUE(decodeSchedules(fileBytes()).empty());
}

}  // namespace
}  // namespace quorlex::schedules::testing
