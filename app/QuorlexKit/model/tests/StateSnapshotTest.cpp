// Tests of StateSnapshot and RoutingPolicyView: defaults, refusal propagation from one bad
// element, the device slot summary that never refuses, strict policy fields, plug-ins,
// decisions and the automatic-routing enrolment.
#include <gtest/gtest.h>

#include <functional>

#include "RecordTestSupport.hpp"
#include "model/FleetRecords.hpp"
#include "model/QueueMethods.hpp"
#include "model/SessionMessagePage.hpp"
#include "model/SessionMethods.hpp"
#include "model/StateSnapshot.hpp"
#include "protocol/text.hpp"

namespace quorlex {
namespace {

using testing::readRecord;

// Puts the given members after the one required member, daemon_version, and reads the result. It
// returns the optional itself, because half of the callers expect a refusal; why receives its
// reason when given.
std::optional<StateSnapshot> state(const std::string& members, std::string* why = nullptr) {
    return readRecord<StateSnapshot>(
        R"({"daemon_version":"1.0")" + (members.empty() ? "" : "," + members) + "}", why);
}

// Policy and board are plain members with defaults and are written even when nothing was read for
// them. The device slots are optional, and their key stays out.
TEST(StateSnapshot, VersionAloneReadsWithDefaults) {
    auto s = state("");
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->sessions.empty() && s->notifications.empty() && s->profiles.empty() &&
                s->devices.empty());
    EXPECT_FALSE(s->deviceSlots);
    EXPECT_TRUE(s->policy == RoutingPolicyView{});
    EXPECT_TRUE(s->board == BoardSnapshot{});
    EXPECT_EQ(testing::keysOf(s->toJson()),
              (std::vector<std::string>{"daemon_version", "sessions", "notifications", "profiles",
                                        "policy", "devices", "board"}));
    testing::expectRoundTrip(*s);
    // An empty list and an absent one give equal snapshots, so a sender may leave out what it has
    // nothing for.
    EXPECT_TRUE(*state(R"("sessions":[])") == *s);
    EXPECT_FALSE(readRecord<StateSnapshot>("{}"));
    EXPECT_FALSE(readRecord<StateSnapshot>(R"({"daemon_version":1})"));
}

// A refusal deep in one element refuses everything, and its reason carries the path down to the
// member at fault.
TEST(StateSnapshot, OneBadElementRefusesTheWholeSnapshot) {
    struct Row {
        std::string members;
        std::string path;  // of the refusal
    };
    // Indices in a path count from 0: the second session with an epoch of -1 gives
    // "sessions[1].screen_epoch". A member that is required but absent is named as well, as in
    // "policy.automation.revision".
    const std::vector<Row> rows = {
        {R"("sessions":[{"id":"a"},{"id":"b","screen_epoch":-1}])", "sessions[1].screen_epoch"},
        {R"("sessions":{"id":"a"})", "sessions"},
        {R"("sessions":[{"id":"a"},{"title":"no id"}])", "sessions[1].id"},
        {R"("notifications":[{"id":3}])", "notifications[0].id"},
        {R"("profiles":[{"id":"p","preserved_in_place":1}])", "profiles[0].preserved_in_place"},
        {R"("devices":[{"id":"d"},{"id":"e","short_name":1}])", "devices[1].short_name"},
        {R"("policy":{"max_effort_only":"yes"})", "policy.max_effort_only"},
        {R"("policy":{"automation":{}})", "policy.automation.revision"},
        {R"("policy":[])", "policy"},
        {R"("board":"none")", "board"},
    };
    for (const auto& row : rows) {
        std::string why;
        EXPECT_FALSE(state(row.members, &why)) << row.members;
        // Finding the path at position 0 means the reason starts with it. The ": " is part of the
        // match, so "sessions" cannot pass for "sessions[1].id".
        EXPECT_EQ(why.rfind(row.path + ": ", 0), 0u) << row.members << " -> " << why;
    }
}

// A daemon listing more records than the app keeps costs what the bound costs: the first
// sessions, devices and profiles are read, the newest (last) notifications, and the listed
// count of the cut lists is remembered. What lies past the bound is never read.
TEST(StateSnapshot, LongListsAreCutToTheirBounds) {
    struct Row {
        std::string key;
        std::string element;  // with %d for the index
        std::size_t listed;
        std::size_t kept;
        std::string firstKept;
        bool remembersListed;
    };
    // The bounds come from the class, so the rows stay right if it changes them, as long as the
    // fixed list lengths remain above the new bounds.
    const std::size_t sessions = StateSnapshot::maxSessions, notes = StateSnapshot::maxNotifications;
    // The pair of rows at sessions and sessions + 1 pins the edge: a list exactly at the bound is
    // not cut and remembers no count. For notifications the first one kept is the listed length
    // less the bound: with a bound of 500, a list of 5,000 starts at n4500.
    const std::vector<Row> rows = {
        {"sessions", R"({"id":"s%d","started_at":1})", sessions, sessions, "s0", false},
        {"sessions", R"({"id":"s%d","started_at":1})", sessions + 1, sessions, "s0", true},
        {"sessions", R"({"id":"s%d","started_at":1})", 50'000, sessions, "s0", true},
        {"notifications", R"({"id":"n%d","created_at":%d})", notes, notes, "n0", false},
        {"notifications", R"({"id":"n%d","created_at":%d})", 5'000, notes,
         "n" + std::to_string(5'000 - notes), true},
        {"devices", R"({"id":"d%d"})", 1'000, StateSnapshot::maxDevices, "d0", false},
        {"profiles", R"({"id":"p%d"})", 1'000, StateSnapshot::maxProfiles, "p0", false},
    };
    for (const auto& row : rows) {
        std::string list = "[";
        for (std::size_t i = 0; i < row.listed; ++i) {
            std::string element = row.element;
            // Replaces each %d in turn, since a notification uses the index twice. The search
            // restarts at the front and still ends, because the digits put in hold no new %d.
            for (auto at = element.find("%d"); at != std::string::npos; at = element.find("%d"))
                element.replace(at, 2, std::to_string(i));
            list += (i ? "," : "") + element;
        }
        const std::string members = "\"" + row.key + "\":" + list + "]";
        const auto s = state(members);
        ASSERT_TRUE(s) << row.key << " " << row.listed;
        // Called on the spot. The four lists hold different record types, so their ids are copied
        // into one list of strings that the checks below can share.
        const auto ids = [&]() -> std::vector<std::string> {
            std::vector<std::string> out;
            if (row.key == "sessions") for (const auto& x : s->sessions) out.push_back(x.id);
            if (row.key == "notifications") for (const auto& x : s->notifications) out.push_back(x.id);
            if (row.key == "devices") for (const auto& x : s->devices) out.push_back(x.id);
            if (row.key == "profiles") for (const auto& x : s->profiles) out.push_back(x.id);
            return out;
        }();
        // Has to stop the test on a mismatch: front() and back() below need a list that is not
        // empty.
        ASSERT_EQ(ids.size(), row.kept) << row.key << " " << row.listed;
        EXPECT_EQ(ids.front(), row.firstKept) << row.key << " " << row.listed;
        // Kept in the order listed: the last kept notification is the newest listed.
        if (row.key == "notifications") {
            EXPECT_EQ(ids.back(), "n" + std::to_string(row.listed - 1));
        }
        // For devices and profiles this binds to the notification count, which is then not looked
        // at; the condition below lets only sessions and notifications through.
        const auto& listed = row.key == "sessions" ? s->listedSessions : s->listedNotifications;
        if (row.key == "sessions" || row.key == "notifications") {
            EXPECT_EQ(listed.has_value(), row.remembersListed) << row.key << " " << row.listed;
            if (row.remembersListed) {
                EXPECT_EQ(*listed, static_cast<std::int64_t>(row.listed));
            }
        }
    }

    // Past the bound nothing is read, so nothing there refuses; within it a bad one still does.
    std::string list;
    // Each element ends with a comma, so the text can stand before another element but is not a
    // complete list by itself.
    for (std::size_t i = 0; i < notes; ++i) list += R"({"id":"n)" + std::to_string(i) + R"("},)";
    // With a bound of 500 this list has 502 elements, of which the last 500 are read. The bad one
    // at index 0 is outside them, so it refuses nothing.
    EXPECT_TRUE(state(R"("notifications":[{"id":1},)" + list + R"({"id":"last"}])"));
    std::string why;
    // Now 501 elements are listed and the bad one is last, hence among those kept. Its path counts
    // from the start of the list as sent, not from the first element kept.
    EXPECT_FALSE(state(R"("notifications":[)" + list + R"({"id":2}])", &why));
    EXPECT_EQ(why.rfind("notifications[" + std::to_string(notes) + "].id: ", 0), 0u) << why;
}

// The other replies of unbounded length are read to their bounds the same way.
TEST(StateSnapshot, OtherRepliesAreCutToTheirBounds) {
    // Builds a JSON array of n elements, each made from its index, so a list can be made too long
    // without writing it out.
    const auto many = [](std::size_t n, const std::function<Json(std::size_t)>& element) {
        Json list = Json::array();
        for (std::size_t i = 0; i < n; ++i) list.push_back(element(i));
        return list;
    };
    const auto id = [](std::size_t i) { return std::to_string(i); };
    const Json session = {{"target", {{"host_id", "h"}, {"peer_id", "p"}, {"session_id", "s"}, {"started_at", 1}}},
                          {"title", "t"}, {"kind", "claude"}, {"device_label", "Desk"}, {"state", "idle"},
                          {"screen_state", "empty_input_box"}, {"can_inspect", true}, {"can_send", false}};
    // The capabilities form a long list inside each element of another long list, so one reading
    // tests both bounds.
    const Json host = {{"peer_id", "p"}, {"device_label", "Desk"}, {"availability", "online"},
                       {"capabilities", many(100, [&](std::size_t i) { return Json("c" + id(i)); })}};
    // Hosts and incoming peers go from 100 to 64, sessions from 12,000 to 10,000, and the
    // capabilities within a host from 100 to 32.
    const auto directory = NativeFleetDirectory::fromJson(
        {{"hosts", many(100, [&](std::size_t) { return host; })},
         {"sessions", many(12'000, [&](std::size_t) { return session; })},
         {"incoming_peers", many(100, [&](std::size_t i) { return Json{{"host_id", id(i)}, {"inbound_evidence", "x"}}; })}});
    EXPECT_EQ(directory.hosts.size(), 64u);
    EXPECT_EQ(directory.hosts[0].capabilities.size(), 32u);
    EXPECT_EQ(directory.sessions.size(), 10'000u);
    EXPECT_EQ(directory.incomingPeers->size(), 64u);

    const Json event = {{"id", "e"}, {"at", 1}, {"device_id", "d"}, {"kind", "k"}, {"outcome", "o"}, {"reason", "r"}};
    EXPECT_EQ(DeviceActivityPage::fromJson({{"events", many(1'500, [&](std::size_t) { return event; })}}).events.size(),
              1'000u);
    // Notifications keep their end: of 800, the last 500 remain, and 800 - 500 makes n300 the
    // first.
    const auto notes = NotificationListResult::fromJson(
        {{"notifications", many(800, [&](std::size_t i) { return Json{{"id", "n" + id(i)}}; })}});
    ASSERT_EQ(notes.notifications.size(), StateSnapshot::maxNotifications);
    EXPECT_EQ(notes.notifications.front().id, "n300");
    EXPECT_EQ(notes.notifications.back().id, "n799");
    // Sessions keep their start instead, so the first one listed is still there after the cut.
    const auto listed = SessionListResult::fromJson(
        {{"sessions", many(2'100, [&](std::size_t i) { return Json{{"id", "s" + id(i)}}; })}});
    ASSERT_EQ(listed.sessions.size(), StateSnapshot::maxSessions);
    EXPECT_EQ(listed.sessions.front().id, "s0");
    // The index comes after 5,000 equal characters and is lost when the name is cut. The 32 kept
    // capabilities are thus the same text, and they are still counted as 32: equal ones are not
    // merged.
    const auto device = DeviceSummary::fromJson(
        {{"id", "d"}, {"capabilities", many(100, [&](std::size_t i) { return Json(std::string(5'000, 'c') + id(i)); })}});
    ASSERT_EQ(device.capabilities.size(), 32u);
    EXPECT_LE(device.capabilities[0].size(), quor_protocol::max_name_bytes);
    // A fleet page keeps its newest messages, each text cut, and its cursor cut too.
    const Json target = {{"host_id", "h"}, {"peer_id", "p"}, {"session_id", "s"}, {"started_at", 1}};
    // Of 500 messages the newest 40 remain, m460 to m499. Only the last has a long text: 3 MiB,
    // cut to 1 MiB, while the short ones keep their four characters.
    const auto page = NativeFleetPage::fromJson(
        {{"target", target}, {"history_state", "history"}, {"before", std::string(5'000, 'b')},
         {"messages", many(500, [&](std::size_t i) {
              return Json{{"id", "m" + id(i)}, {"role", "user"}, {"text", std::string(i == 499 ? 3u << 20 : 4, 'x')}};
          })}});
    ASSERT_EQ(page.messages.size(), SessionMessagePage::maxMessages);
    EXPECT_EQ(page.messages.front()["id"], "m460");
    EXPECT_EQ(page.messages.back()["id"], "m499");
    EXPECT_EQ(page.messages.back()["text"].get_ref<const std::string&>().size(), std::size_t{1} << 20);
    EXPECT_EQ(page.messages.front()["text"], "xxxx");
    // The sender said "history", but a reader of the cut page must not take it for the whole
    // conversation, so the state is lowered.
    EXPECT_EQ(page.historyState, "excerpt") << "a page cut here is no longer the whole history";
    ASSERT_TRUE(page.before.has_value());
    EXPECT_EQ(page.before->size(), quor_protocol::max_name_bytes);
    // A whole page keeps its state; a message's id, role and images are cut to their bounds.
    const auto images = many(10'000, [&](std::size_t i) { return Json{{"id", std::string(1'000, 'i') + id(i)}}; });
    // The first message is within its bounds and keeps "history". Each other row breaks one bound,
    // and cutting any part of a message, not just its text, is enough to turn the page into an
    // excerpt.
    for (const auto& [message, state] : std::vector<std::pair<Json, std::string>>{
             {{{"id", "m"}, {"role", "user"}, {"text", "t"}}, "history"},
             {{{"id", std::string(4'096, 'm')}, {"role", "user"}, {"text", "t"}}, "excerpt"},
             {{{"id", "m"}, {"role", std::string(4'096, 'r')}, {"text", "t"}}, "excerpt"},
             {{{"id", "m"}, {"role", "user"}, {"text", "t"}, {"images", images}}, "excerpt"}}) {
        const auto one = NativeFleetPage::fromJson(
            {{"target", target}, {"history_state", "history"}, {"messages", Json::array({message})}});
        ASSERT_EQ(one.messages.size(), 1u);
        EXPECT_EQ(one.historyState, state) << message.dump().substr(0, 80);
        // The page holds its messages as JSON, so the kept one is read again as a SessionMessage
        // to check the lengths that a reader of it would get.
        const auto shown = SessionMessage::fromJson(Json(one.messages[0]));
        EXPECT_LE(shown.id.size(), quor_protocol::max_name_bytes);
        EXPECT_LE(shown.role.size(), quor_protocol::max_name_bytes);
        // Most rows have no images; the empty array stands in for them and passes with size 0.
        EXPECT_LE(one.messages[0].value("images", OrderedJson::array()).size(), SessionMessage::maxImages);
    }
    // The images of a message read from anywhere: the first ones, the rest never looked at.
    Json withImages = {{"id", "m"}, {"role", "user"}, {"text", "t"}, {"images", images}};
    // An image without an id, placed after 10,000 others, lies past the bound and does not disturb
    // the reading.
    withImages["images"].push_back(Json{{"no id", 1}});
    const auto read = SessionMessage::fromJson(withImages);
    ASSERT_EQ(read.images.size(), SessionMessage::maxImages);
    EXPECT_EQ(read.images[0].size(), quor_protocol::max_name_bytes);
    // A required list still refuses when missing.
    EXPECT_THROW(SessionListResult::fromJson(Json::object()), DecodeError);
    EXPECT_THROW(NotificationListResult::fromJson({{"notifications", nullptr}}), DecodeError);
}

// A fleet page's texts together are held to what a router relays of a page: the newest whole
// messages that fit are kept, in order, and a page so cut reads as an excerpt.
TEST(StateSnapshot, AFleetPageKeepsTheNewestMessagesItsTextBoundHolds) {
    // Two bounds work together here: one text holds at most 1 MiB, and the texts of a page
    // together hold at most max_page_text_bytes.
    constexpr std::size_t MiB = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::vector<std::size_t> texts;  // oldest first
        std::size_t kept;
        const char* state;
    };
    // Four texts of 1 MiB fit exactly, and one more byte drops the oldest message whole. Forty
    // texts of 100 KiB come to 4,096,000 bytes, under the 4,194,304 of 4 MiB, so all stay. In the
    // last case the texts are cut first and then added up: the newest four count 1 MiB each and
    // fit, where 3 and 2 MiB at full length would have left only the newest.
    const std::vector<Case> cases = {
        {"forty of the longest texts", std::vector<std::size_t>(40, MiB), 4, "excerpt"},
        {"exactly the bound", std::vector<std::size_t>(4, MiB), 4, "history"},
        {"one byte past the bound, oldest", {1, MiB, MiB, MiB, MiB}, 4, "excerpt"},
        {"many short texts under it", std::vector<std::size_t>(40, 100 << 10), 40, "history"},
        {"long texts count as cut", {MiB, MiB, MiB, 3 * MiB, 2 * MiB}, 4, "excerpt"},
    };
    const Json target = {{"host_id", "h"}, {"peer_id", "p"}, {"session_id", "s"}, {"started_at", 1}};
    for (const auto& c : cases) {
        Json messages = Json::array();
        for (std::size_t i = 0; i < c.texts.size(); ++i)
            messages.push_back({{"id", "m" + std::to_string(i)}, {"role", "user"}, {"text", std::string(c.texts[i], 'x')}});
        const auto page = NativeFleetPage::fromJson({{"target", target}, {"history_state", "history"}, {"messages", messages}});
        // Stops the test on a wrong count, because the loop below indexes up to kept.
        ASSERT_EQ(page.messages.size(), c.kept) << c.name;
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < c.kept; ++i) {
            // The kept messages are the tail of the list in its own order: with five texts and
            // four kept, they are m1 to m4.
            EXPECT_EQ(page.messages[i]["id"], "m" + std::to_string(c.texts.size() - c.kept + i)) << c.name;
            bytes += page.messages[i]["text"].get_ref<const std::string&>().size();
        }
        // The sum is taken over the texts as kept, after each has been cut.
        EXPECT_LE(bytes, quor_protocol::max_page_text_bytes) << c.name;
        EXPECT_EQ(page.historyState, c.state) << c.name;
    }
}

// A session's own lists and long texts are read to their bounds: the newest turns, the first
// queued prompts (the order the queue runs in), texts cut at a character's start, and the
// output tail kept from its end.
TEST(StateSnapshot, SessionListsAndTextsAreCutToTheirBounds) {
    const auto many = [](std::size_t n, const std::function<Json(std::size_t)>& element) {
        Json list = Json::array();
        for (std::size_t i = 0; i < n; ++i) list.push_back(element(i));
        return list;
    };
    // 20 MiB, far beyond each text bound used below, so one string serves for all of them.
    const std::string huge(20u << 20, 'y');
    const std::string accented = "\u00e9";  // two bytes
    struct Row {
        std::string name;
        Json members;
        // The checks are functions without a result, as gtest's ASSERT macros require. A failed
        // ASSERT leaves only its own check, and the rows after it still run.
        std::function<void(const SessionSnapshot&)> check;
    };
    // Turns keep their newest, while queued prompts and pills keep their first. Within its bound
    // the queue is all or nothing: one prompt without an id leaves it empty, but the same prompt
    // just past the bound is not read and the queue stays full.
    const std::vector<Row> rows = {
        {"many turns",
         {{"turns", many(50'000, [](std::size_t i) { return Json{{"seq", i}, {"summary", "s"}}; })}},
         [](const SessionSnapshot& s) {
             ASSERT_EQ(s.turns.size(), SessionSnapshot::maxTurns);
             // The turns are numbered by index, so the first one kept has the listed length less
             // the bound as its seq.
             EXPECT_EQ(s.turns.front().seq, static_cast<std::int64_t>(50'000 - SessionSnapshot::maxTurns));
             EXPECT_EQ(s.turns.back().seq, 49'999);
             // The count as listed is remembered only for the list that was cut; the other list's
             // count stays unset.
             EXPECT_EQ(s.listedTurns, 50'000);
             EXPECT_EQ(s.listedQueuedPrompts, std::nullopt);
         }},
        {"huge turn texts",
         {{"turns", Json::array({{{"seq", 1}, {"summary", huge}, {"detail", huge}, {"diff", huge},
                                  {"role", huge}, {"id", huge}}})}},
         [](const SessionSnapshot& s) {
             ASSERT_EQ(s.turns.size(), 1u);
             // Each text of a turn has its own bound: summary and detail share one, the diff has
             // another, and role and id are held to the length of a name.
             EXPECT_EQ(s.turns[0].summary.size(), SessionSnapshot::maxTurnTextBytes);
             EXPECT_EQ(s.turns[0].detail->size(), SessionSnapshot::maxTurnTextBytes);
             EXPECT_EQ(s.turns[0].diff->size(), SessionSnapshot::maxTurnDiffBytes);
             EXPECT_EQ(s.turns[0].role.size(), quor_protocol::max_name_bytes);
             EXPECT_EQ(s.turns[0].id.size(), quor_protocol::max_name_bytes);
         }},
        {"many queued prompts",
         {{"queued_prompts", many(10'000, [](std::size_t i) { return Json{{"id", "q" + std::to_string(i)}}; })}},
         [](const SessionSnapshot& s) {
             ASSERT_EQ(s.queuedPrompts.size(), SessionSnapshot::maxQueuedPrompts);
             EXPECT_EQ(s.queuedPrompts.front().id, "q0");
             // The back is the last prompt within the bound, so the cut takes away the end of the
             // queue and not what runs next.
             EXPECT_EQ(s.queuedPrompts.back().id, "q" + std::to_string(SessionSnapshot::maxQueuedPrompts - 1));
             EXPECT_EQ(s.listedQueuedPrompts, 10'000);
             EXPECT_EQ(s.listedTurns, std::nullopt);
         }},
        {"many status pills",
         {{"status_pills", many(1'000, [&](std::size_t i) {
               return Json{{"key", "k" + std::to_string(i)}, {"text", huge.substr(0, 4096)}, {"tone", "info"}};
           })}},
         [](const SessionSnapshot& s) {
             ASSERT_EQ(s.statusPills.size(), SessionSnapshot::maxStatusPills);
             EXPECT_EQ(s.statusPills.front().key, "k0");
             EXPECT_EQ(s.statusPills.back().text.size(), quor_protocol::max_name_bytes);
         }},
        {"huge queued prompt",
         {{"queued_prompts", Json::array({{{"id", "q" + huge}, {"text", "a" + huge}}})}},
         [](const SessionSnapshot& s) {
             ASSERT_EQ(s.queuedPrompts.size(), 1u);
             // The text and the id of one prompt are cut separately, the text to its own bound and
             // the id to that of a name.
             EXPECT_EQ(s.queuedPrompts[0].text.size(), SessionSnapshot::maxPromptTextBytes);
             EXPECT_EQ(s.queuedPrompts[0].id.size(), quor_protocol::max_name_bytes);
         }},
        {"a real prompt is kept whole",
         {{"queued_prompts", Json::array({{{"id", "q"}, {"text", std::string(20'000, 'p')}}})}},
         [](const SessionSnapshot& s) {
             // A prompt of 20,000 characters is under the text bound, and a queue that was not cut
             // remembers no count.
             EXPECT_EQ(s.queuedPrompts.at(0).text.size(), 20'000u);
             EXPECT_EQ(s.listedQueuedPrompts, std::nullopt);
         }},
        {"huge output tail, kept from its end at a character",
         {{"pty_tail", "a" + accented + std::string(65'532, 'z') + "END"}},
         [](const SessionSnapshot& s) {
             // The text is 1 + 2 + 65,532 + 3 = 65,538 bytes. Its last 65,536 would begin at index
             // 2, in the middle of the two-byte letter, so the start moves on to index 3 and
             // 65,535 bytes remain. The next row is exactly 65,536 bytes long and stays whole.
             EXPECT_EQ(s.ptyTail.size(), 65'535u);
             EXPECT_EQ(s.ptyTail.substr(s.ptyTail.size() - 3), "END");
             EXPECT_EQ(s.ptyTail.front(), 'z');
         }},
        {"an ordinary output tail is kept whole",
         {{"pty_tail", accented + std::string(65'534, 'z')}},
         [&](const SessionSnapshot& s) { EXPECT_EQ(s.ptyTail, accented + std::string(65'534, 'z')); }},
        {"past the bound nothing is read; within it a bad prompt leaves the queue empty",
         {{"queued_prompts", many(SessionSnapshot::maxQueuedPrompts + 1, [](std::size_t i) {
               return i < SessionSnapshot::maxQueuedPrompts ? Json{{"id", "q"}} : Json{{"text", "no id"}};
           })}},
         [](const SessionSnapshot& s) { EXPECT_EQ(s.queuedPrompts.size(), SessionSnapshot::maxQueuedPrompts); }},
        {"a bad prompt within the bound",
         {{"queued_prompts", Json::array({{{"id", "q"}}, {{"text", "no id"}}})}},
         [](const SessionSnapshot& s) { EXPECT_TRUE(s.queuedPrompts.empty()); }},
    };
    for (const auto& row : rows) {
        // The checks do not print which row they belong to, so the trace adds the row's name to
        // each failure inside them.
        SCOPED_TRACE(row.name);
        // Works on a copy, to which the id that a session cannot do without is added; the rows
        // list only what they test.
        Json session = row.members;
        session["id"] = "s";
        row.check(SessionSnapshot::fromJson(session));
    }
}

// The counterpart of the refusals above: here a bad part is replaced by its default and the rest
// of the snapshot is kept.
TEST(StateSnapshot, LenientPartsNeverRefuse) {
    EXPECT_FALSE(state(R"("device_slots":"x")")->deviceSlots);
    EXPECT_FALSE(state(R"("device_slots":5)")->deviceSlots);
    // Taken by value, because the snapshot it comes from is a temporary that ends with this
    // statement. An empty object still gives a summary, filled with defaults, where a string or a
    // number gives none.
    auto slots = state(R"("device_slots":{})")->deviceSlots;
    ASSERT_TRUE(slots);
    EXPECT_TRUE(*slots == (DeviceSlotSummary{"codex", 0, 3, {}}));
    // A null policy counts as absent and gives the defaults, while a policy of another type, such
    // as an array, refuses.
    EXPECT_TRUE(state(R"("policy":null)")->policy == RoutingPolicyView{});
    // The board must be an object, but inside it one task without an id brings the whole board
    // back to its default.
    EXPECT_TRUE(state(R"("board":{"tasks":[{"no":"id"}]})")->board == BoardSnapshot{});
    // A lenient field inside a session does not refuse the snapshot.
    EXPECT_EQ(state(R"("sessions":[{"id":"a","pid":"x"}])")->sessions.size(), 1u);
}

// Fills each part of the snapshot at least once, including an automation whose profile list is
// present but empty, which writing must keep distinct from an absent one.
TEST(StateSnapshot, FullSnapshotRoundTrips) {
    auto s = state(R"(
        "sessions":[{"id":"a","screen_epoch":3,"screen_lines":["x"]},{"id":"b","kind":"codex"}],
        "notifications":[{"id":"perm:1","acked":true}],
        "profiles":[{"id":"work","window_5h":{"used_percent":40}}],
        "device_slots":{"provider":"claude","used":1,"limit":2,"accounts":["a"]},
        "policy":{"automation":{"revision":3,"profiles":[]},"max_effort_only":false,
                  "recommended_default_tier":"opus","project_pins":{"p":"m"},
                  "loaded_plugins":[{"id":"pl"}],"recent_decisions":[{"timestamp":"5"}]},
        "devices":[{"id":"local"}],
        "board":{"connected":true,"threads":[{"id":"h"}]})");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sessions.size(), 2u);
    testing::expectRoundTrip(*s);
    StateSnapshot changed = *s;
    // Equality reaches into the sessions: a change in one tail text is enough to make two
    // snapshots differ.
    changed.sessions[1].ptyTail = "x";
    EXPECT_FALSE(changed == *s);
}

// The keys written back leave out what is optional: the automation, max_effort_only and the
// recommended tiers appear only when they hold a value.
TEST(RoutingPolicyView, DefaultsAndLenientFields) {
    auto p = readRecord<RoutingPolicyView>("{}");
    ASSERT_TRUE(p);
    EXPECT_TRUE(*p == RoutingPolicyView{});
    EXPECT_EQ(p->interactivePreferredProvider, "claude");
    EXPECT_EQ(p->headlessPreferredProvider, "codex");
    EXPECT_TRUE(p->crossFamilyReview && p->modelFallback && p->crossProviderFallback);
    EXPECT_FALSE(p->autoFolderTrust || p->codexEarnedResets);
    EXPECT_EQ(
        testing::keysOf(p->toJson()),
        (std::vector<std::string>{
            "interactive_preferred_provider", "headless_preferred_provider", "cross_family_review",
            "model_fallback", "cross_provider_fallback", "auto_folder_trust", "codex_earned_resets",
            "project_pins", "loaded_plugins", "recent_decisions"}));

    // Each member is odd in its own way, and none refuses the policy. "no" is not a boolean, so
    // the default true stands; "Opus" is not matched because tier names are compared with their
    // case, while "fable" is. One pin that is not a string empties all pins, and one plug-in
    // without an id empties that list. The preferred provider is kept as sent, spaces and capitals
    // included.
    auto odd = readRecord<RoutingPolicyView>(
        R"({"cross_family_review":"no","recommended_default_tier":"Opus",
            "recommended_frontier_tier":"fable","project_pins":{"a":"m","b":1},
            "interactive_preferred_provider":" Codex ",
            "loaded_plugins":[{"id":"a"},{"kind":"advisor"}]})");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->crossFamilyReview);
    EXPECT_EQ(odd->recommendedDefaultTier, std::nullopt);
    EXPECT_EQ(odd->recommendedFrontierTier, ModelTier::fable);
    EXPECT_TRUE(odd->projectPins.empty());
    EXPECT_EQ(odd->interactivePreferredProvider, " Codex ");
    EXPECT_TRUE(odd->loadedPlugins.empty());

    // Copied out by value, since the policy it belongs to is gone after this statement. The id is
    // all a plug-in needs; the rest is filled in.
    auto plugin =
        readRecord<RoutingPolicyView>(R"({"loaded_plugins":[{"id":"a"}]})")->loadedPlugins;
    ASSERT_EQ(plugin.size(), 1u);
    EXPECT_TRUE(plugin[0] == (PolicyPluginSummary{"a", "advisor", "", "", true}));
}

// Unlike the policy around it, the automation refuses on any bad member, so no half-read enrolment
// gets through.
TEST(RoutingPolicyView, AutomationIsStrict) {
    auto onlyRevision = readRecord<AutomaticRouting>(R"({"revision":4})");
    ASSERT_TRUE(onlyRevision);
    // A list that was not sent stays unset, and the text written back does not mention it.
    EXPECT_FALSE(onlyRevision->profiles || onlyRevision->excludedProfiles);
    EXPECT_EQ(onlyRevision->toJson().dump(), R"({"revision":4})");

    // An empty list is a statement of its own, so it differs from an absent one both in comparison
    // and in the written text.
    auto empty = readRecord<AutomaticRouting>(R"({"revision":4,"profiles":[]})");
    ASSERT_TRUE(empty && empty->profiles);
    EXPECT_FALSE(*empty == *onlyRevision);
    EXPECT_EQ(empty->toJson().dump(), R"({"revision":4,"profiles":[]})");

    // The revision is 2^64 - 1, the largest unsigned 64-bit value, and must survive writing and
    // reading unchanged.
    auto full = readRecord<AutomaticRouting>(
        R"({"revision":18446744073709551615,"profiles":[{"provider":"codex","id":"w","expires_at":9}],
            "excluded_profiles":[{"provider":"claude","id":"x"}]})");
    ASSERT_TRUE(full);
    testing::expectRoundTrip(*full);

    // The revision is required and takes no negative number and no text. A bad element or a list
    // of the wrong type refuses in the same way, down to an expires_at given as text.
    for (const char* bad :
         {R"({})", R"({"revision":-1})", R"({"revision":"4"})",
          R"({"revision":1,"profiles":[{"provider":"codex"}]})",
          R"({"revision":1,"profiles":[{"provider":"c","id":"w","expires_at":"9"}]})",
          R"({"revision":1,"excluded_profiles":{}})"})
        EXPECT_FALSE(readRecord<AutomaticRouting>(bad)) << bad;
}

// A timestamp given as ISO text is turned into seconds since 1970, and one that cannot be read
// becomes 0 instead of refusing the record.
TEST(RoutingDecisionItem, TimestampAndIdentity) {
    auto iso =
        readRecord<RoutingDecisionItem>(R"({"timestamp":"2026-12-15T03:40:00Z","model":"m"})");
    ASSERT_TRUE(iso);
    EXPECT_EQ(iso->timestamp, 1797306000);
    EXPECT_EQ(readRecord<RoutingDecisionItem>(R"({"timestamp":"later"})")->timestamp, 0);
    // The second value is the optional session id, left empty here; the identity then has "none"
    // in its place, as in 1795135000-none-opus.
    RoutingDecisionItem d{1795135000, {}, "s", "claude", "opus", "p"};
    EXPECT_EQ(d.id(), "1795135000-none-opus");
    // A negative timestamp keeps its sign, so the identity begins with a dash. Code that split it
    // at the dashes would have to allow for that.
    d.timestamp = -3;
    d.sessionId = "s1";
    EXPECT_EQ(d.id(), "-3-s1-opus");
    testing::expectRoundTrip(d);
    EXPECT_FALSE(readRecord<RoutingDecisionItem>("[]"));
}

}  // namespace
}  // namespace quorlex
