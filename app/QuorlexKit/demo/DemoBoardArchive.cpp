/*
 * Turns fixed tables of tasks, backlog records and loops into board views and JSON replies, with
 * times set back from the caller's `now`. The task table feeds both the task list and the
 * analytics, and the analytics rows in turn are the input from which the usage runs are split. The
 * backlog table likewise feeds both the importer-style threads and the roadmap, so an id or
 * project changed there shows in both. Nothing is stored between calls: the same `now` gives the
 * same result, and replies meant to agree with each other must be built from one `now`.
 */
#include "demo/DemoBoardArchive.hpp"

#include "demo/DemoOwnerQuestions.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <string>

namespace quorlex::demo::detail {

namespace {

// Table ages and offsets are written in these units, so plain sums such as `6 * day + 4 * hour`
// are already seconds.
constexpr std::int64_t hour = 3600, day = 86400;

// Formats seconds since the epoch as UTC text, so 0 gives 1970-01-01T00:00:00Z. The trailing Z is
// a literal in the format, which holds because gmtime_r, not the local-time call, fills the parts.
// A four-digit year needs 20 characters and a terminator, well within the 32 bytes.
std::string at(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// One row of the task table. For a finished row the age has to exceed the runtime plus 20 minutes,
// because the analytics place the end at creation plus both; a smaller age would put the finish
// after `now`. T-209, for example, is 90000 seconds old and ends 2975 + 1200 = 4175 seconds after
// it was created.
struct ArchivedTask {
    const char* id;
    const char* channel;
    const char* text;
    const char* state;
    const char* project;
    const char* tier;
    const char* tags;
    // Subtracted from `now`, so a larger value means an older task.
    std::int64_t age;       // seconds before now it was created
    // Zero also leaves the token, cost and model figures out of the analytics row, and with them
    // the task's usage runs.
    std::int64_t runtime;   // seconds worked, 0 when never run
    std::int64_t tokens;
};

// Finished tasks are spread over the last week; open ones over the last two days.
constexpr ArchivedTask archived[] = {
    {"T-210", "dev", "Retry the holder socket handshake after EAGAIN\nThe holder drops the first frame when the daemon restarts mid-write; retry once with backoff.",
     "in_progress", "quor-router", "sol", "ipc", 3 * hour, 0, 0},
    {"T-211", "dev", "Surface usage-limit resets in the tray menu\nShow the next reset time beside each provider so a stalled agent explains itself.",
     "needs_input", "quor-router", "fable", "ux", 5 * hour, 0, 0},
    {"T-212", "reader", "Cache decoded chapter tables between launches", "ready", "reader", "sol", "perf", 7 * hour, 0, 0},
    {"T-213", "reader", "Hyphenate long words in narrow reader columns\nUse the platform hyphenation dictionary when the column is under 40 characters.",
     "ready", "reader", "opus", "typography", 26 * hour, 0, 0},
    {"T-214", "fleet", "Rotate the home server tunnel certificate", "review", "fleet", "sol", "ops, security", 30 * hour, 0, 0},
    {"T-215", "dev", "Flag dialogs the screen guard could not classify", "blocked", "quor-router", "astra", "guard", 40 * hour, 0, 0},
    {"T-216", "dev", "Keep the sidebar order when a session is renamed", "ready", "quor-router", "sol", "ux", 44 * hour, 0, 0},
    {"T-217", "fleet", "Alert when a paired device stays offline for an hour", "claimed", "fleet", "sol", "ops", 20 * hour, 0, 0},
    {"T-200", "dev", "Split the session list into pinned and recent groups", "done", "quor-router", "sol", "ux", 6 * day + 4 * hour, 2710, 412000},
    {"T-201", "dev", "Stream terminal frames over one socket per window", "done", "quor-router", "fable", "ipc, perf", 5 * day + 2 * hour, 5423, 1280000},
    {"T-202", "reader", "Import annotated PDFs with their highlights", "done", "reader", "opus", "import", 5 * day + 7 * hour, 3912, 905000},
    {"T-203", "fleet", "Move the CI runner to the arm64 pool", "failed", "fleet", "sol", "ops", 4 * day + 3 * hour, 1880, 233000},
    {"T-204", "dev", "Record the VT screen of every usage-limit dialog", "done", "quor-router", "astra", "guard", 3 * day + 5 * hour, 6120, 1730000},
    {"T-205", "reader", "Show reading time left per chapter", "done", "reader", "sol", "ux", 3 * day + 9 * hour, 1440, 188000},
    {"T-206", "dev", "Drop the legacy JSON-RPC framing", "canceled", "quor-router", "sol", "ipc", 2 * day + 6 * hour, 0, 0},
    {"T-207", "fleet", "Nightly backup of the board database", "done", "fleet", "sol", "ops", 2 * day + 2 * hour, 960, 97000},
    {"T-208", "dev", "Open the board archive from the palette", "done", "quor-router", "fable", "ux", 1 * day + 5 * hour, 4210, 1010000},
    {"T-190", "projects/atlas", "Render the base map in the offline viewer", "done", "atlas", "sol", "maps", 10 * day, 3100, 520000},
    {"T-209", "reader", "Fix footnote anchors in right-to-left books", "done", "reader", "opus", "typography", 1 * day + 1 * hour, 2975, 640000},
};

// One backlog row, read twice: archiveThreads writes it out as an importer record, and
// archiveRoadmap reports its id and `next` flag. The id is what ties the two together, so it has
// to stay unique.
struct BacklogRecord {
    const char* id;
    const char* channel;
    const char* project;
    const char* title;
    const char* brief;
    const char* priority;  // empty for none
    const char* rank;
    bool next;  // the roadmap marks it eligible to start
    std::int64_t age;
};

// Rows of one project stand in rank order here. The roadmap hands them out reversed, so moving a
// row changes that reply as well as the thread list.
constexpr BacklogRecord backlog[] = {
    {"B-1", "dev", "quor-router", "Resume a session on another computer", "Hand a live session over to a paired device.", "2", "1", true, 9 * day},
    {"B-2", "dev", "quor-router", "Search across session transcripts", "Find a past answer without opening each session.", "", "2", true, 8 * day},
    {"B-3", "dev", "quor-router", "Export the board archive as CSV", "A flat file of every task with its figures.", "", "3", false, 7 * day},
    {"B-4", "reader", "reader", "Sync reading positions across devices", "Open a book where it was left on the other device.", "1", "1", true, 6 * day},
    {"B-5", "projects/atlas", "atlas", "Offline map bundles per region", "Download a region's tiles ahead of a trip.", "", "1", true, 11 * day},
};

// Decides which tasks get an analytics row. The state is copied into a std::string because
// comparing the char pointers directly would compare addresses, not text.
bool finished(const char* state) {
    const std::string s = state;
    return s == "done" || s == "failed" || s == "canceled";
}

// One recurring job. `fields` holds the schedule as `name: value` lines that go unchanged to the
// end of the record text, so several fields need line breaks between them, as in L-2.
struct DemoLoop {
    const char* id;
    const char* title;
    const char* fields;
    const char* state;
    const char* clock;  // "" for none
    std::int64_t armedIn;  // seconds from now of a hosted timer, 0 for none
};

// Recurring work in the importer's record layout, so the board reads each schedule.
constexpr DemoLoop loops[] = {
    {"L-1", "Nightly dependency audit", "atTime: 02:00", "enabled", "hosted", 14 * hour},
    {"L-2", "Weekly release notes", "timezone: Europe/Berlin\natTime: 09:00\ndays: mon", "enabled", "", 0},
    {"L-3", "Fleet health check", "everyMinutes: 30", "enabled", "hosted", 20 * 60},
    {"L-4", "Standup summary for the team", "atTime: 08:30\ndays: mon,tue,wed,thu,fri", "enabled", "returning", 0},
    {"L-5", "Prune stale branches", "everyMinutes: 1440", "paused", "", 0},
};

// Adds the loops to the end of `out` as tasks on the fleet channel. Each text is the title, a
// blank line, the record header and then the schedule lines; the loop's id appears in the header,
// in the `quor_id` label and as the task id, and the three have to match.
void appendLoops(std::vector<BoardTaskView>& out, std::int64_t now) {
    for (const auto& l : loops) {
        BoardTaskView loop;
        loop.id = l.id;
        loop.channel = "fleet";
        loop.text = std::string(l.title) + "\n\nD1 loop " + l.id + "\nSource state: active\nSource revision: 2\n" + l.fields;
        loop.state = l.state;
        loop.labels = {{"project", "fleet"}, {"quor_kind", "loop"}, {"quor_source", "quor-d1-v1"}, {"quor_id", l.id}};
        // An empty clock leaves the label out altogether, so a reader can tell a loop without a
        // clock by the missing key instead of an empty value.
        if (*l.clock) loop.labels["quor_clock"] = l.clock;
        // Only hosted loops carry a timer in the table. L-3 gets an arm time of `now` + 1200,
        // while L-4 has a clock label but no arm label because its offset is 0.
        if (l.armedIn) {
            loop.labels["quor_authority"] = "derudi-vized";
            loop.labels["quor_arm"] = std::to_string(now + l.armedIn);
        }
        loop.createdAt = at(now - 9 * day);
        out.push_back(std::move(loop));
    }
}

// A task the board's importer wrote, whose record ends with the outcome of its attempts: one
// lost early, then the run that ended when the analytics say the task did.
void writeImported(BoardTaskView& t, std::int64_t created, std::int64_t runtime) {
    // The second run starts 20 minutes after creation and lasts the whole runtime, the same sum
    // archiveAnalytics uses. For T-203, with a runtime of 1880, both end at creation + 3080. The
    // lost attempt starts after 2 minutes and was last updated 10 minutes later, at creation +
    // 720, so the two attempts don't overlap. Changing the 20 minutes in one place alone would
    // make the record and the analytics disagree.
    const std::int64_t lost = created + 2 * 60, second = created + 20 * 60, end = second + runtime;
    const auto n = [](std::int64_t v) { return std::to_string(v); };
    // The delivery and attempts values are JSON written by hand, each kept on a single line
    // because the record is made of one `name: value` entry per line. The times go in as bare
    // numbers, not as quoted strings.
    t.text += "\n\nD1 task " + t.id + "\nSource state: " + t.state + "\nSource revision: 4\n" +
              "brief: Build on the arm64 runners and retire the x86 pool.\ncreated: " + n(created) +
              "\nupdated: " + n(end) +
              "\ndelivery: {\"pr\":\"https://github.com/example/fleet/pull/203\",\"checks\":\"fail\",\"verdict\":\"changes\"}" +
              "\nattempts: [{\"node\":\"home-server\",\"state\":\"lost\",\"fence\":1,\"started\":" + n(lost) +
              ",\"updated\":" + n(lost + 10 * 60) + "},{\"node\":\"home-server\",\"state\":\"failed\",\"fence\":2,\"started\":" +
              n(second) + ",\"finished\":" + n(end) + "}]";
    t.labels["quor_source"] = "quor-d1-v1";
    t.labels["quor_kind"] = "task";
    t.labels["quor_id"] = t.id;
}

}  // namespace

// Builds the task views in table order and puts the loops after them. The state column decides the
// extra fields: a claim for tasks being worked on, a dependency for blocked ones and a pull
// request for done ones.
std::vector<BoardTaskView> archiveTasks(std::int64_t now) {
    std::vector<BoardTaskView> out;
    for (const auto& a : archived) {
        BoardTaskView t;
        t.id = a.id;
        t.channel = a.channel;
        t.text = a.text;
        t.state = a.state;
        t.owner = "local:user:developer";
        t.labels = {{"project", a.project}, {"tier", a.tier}, {"tags", a.tags}};
        t.createdAt = at(now - a.age);
        const std::string state = a.state;
        // These states mean that somebody holds the task, so they come with a claimant and a first
        // claim epoch. Ready, blocked and finished rows are left without either.
        if (state == "in_progress" || state == "claimed" || state == "needs_input" || state == "review") {
            t.claimedBy = "Home Server \u00B7 agent";
            t.claimEpoch = 1;
        }
        if (state == "blocked") {
            // Names another row of the same table, which is still in progress there, so the block
            // has a cause that can be looked up. Renaming T-210 means changing it here too.
            t.needs = {"T-210"};
            t.blockedReason = "Needs the handshake retry first";
        }
        // Has to follow the assignments of id, text and state above, since the record is appended
        // to that text and quotes the other two.
        if (std::string(a.id) == "T-203") writeImported(t, now - a.age, a.runtime);
        // Drops the two characters `T-` from the id to get the pull request number, so T-200 ends
        // in `pull/200`. Ids in the table therefore need a two-character prefix. Failed and
        // canceled tasks get no link here.
        if (state == "done") t.prUrl = "https://github.com/example/" + std::string(a.project) + "/pull/" + std::string(a.id).substr(2);
        out.push_back(std::move(t));
    }
    appendLoops(out, now);
    return out;
}

// Lists the discussions first, then one thread for each backlog row, then the decisions and the
// goal. The T-201 thread repeats the channel, title, age and labels of the task with that id, so
// the two copies have to be edited together.
std::vector<BoardThreadSummary> archiveThreads(std::int64_t now) {
    std::vector<BoardThreadSummary> out;
    // Captures `out` and `now` by reference and appends at once, so the order of the calls is the
    // order of the list.
    const auto thread = [&](const char* id, const char* channel, const char* text, const char* author,
                            std::int64_t age, std::map<std::string, std::string> labels) {
        BoardThreadSummary t;
        t.id = id;
        t.channel = channel;
        t.text = text;
        t.author = author;
        t.labels = std::move(labels);
        t.createdAt = at(now - age);
        out.push_back(std::move(t));
    };
    // The discussion of a task shares its id.
    thread("T-201", "dev", "Stream terminal frames over one socket per window", "developer", 5 * day + 2 * hour,
           {{"project", "quor-router"}, {"tier", "fable"}, {"tags", "ipc, perf"}});
    thread("3", "reader", "Which EPUB features do we drop for the first release?", "developer", 2 * day,
           {{"project", "reader"}});
    thread("4", "dev", "Release checklist for 0.2", "ops-bot", 30 * hour, {{"project", "quor-router"}});
    thread("M-1", "dev", "Move board records to the v2 schema", "developer", 4 * day,
           {{"project", "quor-router"}, {"quor_kind", "migration-control"}, {"quor_state", "draft"}});
    // Backlog records written by the board's importer, which the roadmap names by their id.
    for (const auto& b : backlog) {
        // The created and updated lines hold the same second, and the thread's own creation time
        // is set from the same age, so record and thread agree on when the item was written.
        const std::string text = std::string(b.title) + "\n\nD1 backlog " + b.id + "\nSource state: ready\nSource revision: 3\n" +
                                 "brief: " + b.brief + "\ncreated: " + std::to_string(now - b.age) + "\nupdated: " +
                                 std::to_string(now - b.age);
        std::map<std::string, std::string> labels{{"project", b.project}, {"quor_kind", "backlog"},
                                                  {"quor_source", "quor-d1-v1"}, {"quor_id", b.id},
                                                  {"quor_state", "ready"}, {"rank", b.rank}};
        // Rows without a priority get no label at all; of the current rows only B-1 and B-4 have
        // one.
        if (*b.priority) labels["priority"] = b.priority;
        thread(b.id, b.channel, text.c_str(), "importer", b.age, std::move(labels));
    }
    thread("D-1", "reader", "Ship EPUB 3 only in the first release\nEPUB 2 books convert on import instead.", "developer",
           3 * day, {{"project", "reader"}, {"quor_kind", "decision"}});
    thread("G-1", "fleet", "Every device reports within five minutes", "developer", 6 * day,
           {{"project", "fleet"}, {"quor_kind", "goal"}});
    thread("A-1", "projects/atlas", "Decide the map tile format\nVector tiles keep the offline bundle small.", "developer",
           12 * day, {{"quor_kind", "decision"}});
    return out;
}

// Selects the rows whose project equals the given name exactly. For quor-router the items come out
// as B-3, B-2, B-1, with B-3 not marked next. A project without rows gives an empty list, not an
// error.
Json archiveRoadmap(const std::string& project) {
    Json items = Json::array();
    for (const auto& b : backlog)
        if (b.project == project) items.push_back({{"id", b.id}, {"next", b.next}});
    // The scheduler's order, not the backlog's.
    std::reverse(items.begin(), items.end());
    return Json{{"project", project}, {"items", items}};
}

// Writes one row for each finished task and skips open ones. The measured figures are added as a
// group and only when the task ran, so a reader has to test for `runtime_seconds` before it reads
// tokens or cost. T-206, canceled without a run, gets just its id, channel, end times and zero
// attempts.
Json archiveAnalytics(std::int64_t now) {
    Json out = Json::object();
    out["tasks"] = Json::array();
    for (const auto& a : archived) {
        if (!finished(a.state)) continue;
        Json row = Json::object();
        const std::int64_t created = now - a.age;
        // Twenty minutes of waiting before the work plus the work itself; the attempt window
        // further down is this same span, so it equals the end minus the creation time.
        const std::int64_t end = created + a.runtime + 20 * 60;
        row["id"] = a.id;
        row["channel"] = a.channel;
        row["updated_at"] = end;
        // Failed and canceled tasks have ended but not completed, so they carry `terminal_at`
        // without this field.
        if (std::string(a.state) == "done") row["completed_at"] = end;
        row["terminal_at"] = end;
        if (a.runtime > 0) {
            row["runtime_seconds"] = a.runtime;
            row["runtime_basis"] = "process";
            // T-204 is the single partial row, which lets the partial case show up here and in the
            // usage runs.
            row["runtime_coverage"] = std::string(a.id) == "T-204" ? "partial" : "complete";
            row["tokens"] = a.tokens;
            row["usage_coverage"] = "complete";
            row["api_usd_micros"] = a.tokens * 3;
            // Whole-number division, one turn for each full 90 seconds: 2710 seconds give 30
            // turns.
            row["turns"] = a.runtime / 90;
            row["models"] = std::vector<std::string>{std::string(a.tier) == "fable" ? "claude-fable" : "gpt-sol"};
            row["attempt_window_seconds"] = a.runtime + 20 * 60;
        }
        row["attempts"] = a.runtime > 0 ? 1 : 0;
        out["tasks"].push_back(std::move(row));
    }
    out["complete"] = true;
    return out;
}

// Each worked task ran three times: the run that finished it, and two earlier attempts days and
// weeks before, so the timeline's days carry figures over several weeks.
Json archiveUsage(const Json& analytics) {
    Json out = Json::object();
    out["runs"] = Json::array();
    // Newest run first, and the shares add up to 1, so the three runs together stand for the
    // task's total work.
    constexpr double shares[] = {0.6, 0.25, 0.15};
    // Counts only the rows that ran, since skipped ones leave the loop body early. It varies the
    // offsets below so that the older runs don't all fall on the same days.
    int place = 0;
    for (const auto& row : analytics["tasks"]) {
        if (!row.contains("runtime_seconds") || !row.contains("terminal_at")) continue;
        const auto end = row["terminal_at"].get<std::int64_t>();
        const auto worked = row["runtime_seconds"].get<std::int64_t>();
        const auto total = row["tokens"].get<std::int64_t>();
        // How far before the task's end each run ended. The first row gives 0, 2 days and 9 days;
        // the second gives 0, 3 days 1 hour and 12 days 1 hour. The multiplication comes before
        // the remainder in `place * 3 % 11`, so the oldest run lies 9 to 19 days back, plus up to
        // 3 hours.
        const std::int64_t before[] = {0, (2 + place % 5) * day + (place % 3) * hour,
                                       (9 + place * 3 % 11) * day + (place % 4) * hour};
        std::int64_t tokensLeft = total;
        for (int i = 0; i < 3; ++i) {
            const auto runEnd = end - before[i];
            const auto runtime = static_cast<std::int64_t>(static_cast<double>(worked) * shares[i]);
            // The last run takes whatever is left, so the cuts to whole numbers never lose a
            // token. T-200's 412000 split into 247200, 103000 and 61800. Runtimes have no such
            // correction: its 2710 seconds become 1626, 677 and 406, one second short.
            const auto tokens = i == 2 ? tokensLeft : static_cast<std::int64_t>(static_cast<double>(total) * shares[i]);
            tokensLeft -= tokens;
            Json run = Json::object();
            run["id"] = row["id"];
            run["channel"] = row["channel"];
            // The analytics count in seconds and the runs in milliseconds, hence the factor of
            // 1000.
            run["started_at_ms"] = (runEnd - runtime) * 1000;
            run["ended_at_ms"] = runEnd * 1000;
            run["tokens"] = tokens;
            run["api_usd_micros"] = tokens * 3;
            // Only the oldest run of a partly covered task is marked, so T-204 gets one partial
            // run and two full ones.
            run["partial"] = row["runtime_coverage"] == "partial" && i == 2;
            out["runs"].push_back(std::move(run));
        }
        ++place;
    }
    out["unavailable_tasks"] = 0;
    out["complete"] = true;
    return out;
}

}  // namespace quorlex::demo::detail

namespace quorlex::demo {

using detail::hour;

// Builds four questions about two archive tasks, T-211 and T-214. Titles and projects are repeated
// by hand from the task table and have to follow it. Each question is younger than its task: Q-3
// is 4 hours old, T-211 is 5.
Json demoOwnerQuestions(std::int64_t now) {
    const auto question = [&](const char* id, const char* task, const char* title, const char* project,
                              const char* text, const char* responder, const char* status, std::int64_t age) {
        // The task id doubles as the thread id, because a task's discussion shares its id. The
        // last update lies halfway between creation and `now`, so Q-4, asked 6 hours ago, was
        // updated 3 hours ago.
        return Json{{"id", id},           {"revision", 1},       {"taskId", task},       {"threadId", task},
                    {"taskTitle", title}, {"project", project},  {"question", text},     {"responder", responder},
                    {"status", status},   {"createdAt", now - age}, {"updatedAt", now - age / 2}};
    };
    const char* tray = "Surface usage-limit resets in the tray menu";
    Json answered = question("Q-3", "T-211", tray, "quor-router", "Should the reset time use the provider's clock?",
                             "owner", "answered", 4 * hour);
    // Only an answered question has these three fields, and they have to be set before the array
    // below is built from this value.
    answered["answer"] = "Use the local clock and say which provider it is for.";
    answered["answeredBy"] = "owner";
    answered["decisionId"] = "D-7";
    Json questions = Json::array(
        {question("Q-1", "T-211", tray, "quor-router", "Show the reset for every provider, or only the stalled one?",
                  "owner", "open", 2 * hour),
         question("Q-2", "T-211", tray, "quor-router", "Is the tray icon allowed to change colour at the limit?",
                  "agent", "open", 3 * hour),
         answered,
         question("Q-4", "T-214", "Rotate the home server tunnel certificate", "fleet",
                  "May the tunnel drop for a minute during the rotation tonight?", "owner", "open", 6 * hour)});
    return Json{{"boardId", "brd_demo"}, {"available", true}, {"questions", std::move(questions)}};
}

}  // namespace quorlex::demo
