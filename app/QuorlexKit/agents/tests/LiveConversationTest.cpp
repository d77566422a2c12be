// The live conversation above the prompt on a real quord: a Claude Code transcript recorded from
// the real program is written under a session's agent stand-in block by block, and the view
// shows its messages in order with none repeated; /clear (the program naming a new transcript)
// replaces the conversation; a long recorded conversation of each program has its earlier pages
// come in at the top without moving the reading place.
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <set>

#include "AgentsTestSupport.hpp"
#include "agents/MessageReader.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "sys/tests/test_paths.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::vector<std::string> fixtureLines(const std::string& name) {
    std::ifstream in(quor_sys::testing::sourcePath("daemon/tests/fixtures/") + name);
    std::vector<std::string> out;
    // getline strips the line end, and it is put back so that a line can be appended to a
    // transcript as a complete record.
    for (std::string line; std::getline(in, line);) out.push_back(line + "\n");
    return out;
}

std::string claudeFolder(const std::string& home, const std::string& cwd) {
    std::string name = cwd;
    // Each character that is not a letter or digit becomes a hyphen, so "/tmp/a_b" turns into
    // "-tmp-a-b". The cast is needed because isalnum is undefined for negative char values.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return home + "/.claude/projects/" + name;
}

void write(const std::string& path, const std::string& text, bool append = true) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file exists before its mode is set.
    std::ofstream(path, append ? std::ios::app : std::ios::trunc) << text;
    ::chmod(path.c_str(), 0600);
}

std::vector<std::string> texts(const conversation::NativeConversationView& view) {
    std::vector<std::string> out;
    for (const auto& r : view.records()) out.push_back(r.text);
    return out;
}

// The order of calls matters: SetUp waits for the connection, start spawns the session and fills
// in pid and folder, names and the transcript paths depend on those, and view needs the session's
// id and start time.
struct LiveConversation : ::testing::Test {
    LiveDaemonStore live{LiveDaemonStore::Agent::provider_stand_ins};
    std::string project, folder, home;
    SessionSnapshot session;
    std::int64_t pid = 0;

    void SetUp() override {
        ASSERT_TRUE(spinUntil([&] { return live.store->connectionState().isLive(); }))
            << live.store->connectionIssue().value_or("");
        home = live.root / "home";
        project = live.root / "project";
        fs::create_directories(project);
    }
    void start(SessionKind kind) {
        SessionSpawnParams params;
        params.kind = kind;
        params.cwd = project;
        const auto spawned = client::waitForTask(live.store->spawnSession(params));
        ASSERT_TRUE(spawned) << live.store->banners().errorBannerMessage().value_or("");
        // The session can be listed before its process id is known, so this polls for both; names
        // builds its file name from that id.
        ASSERT_TRUE(spinUntil([&] {
            const auto* s = live.session(spawned->id);
            return s && s->pid;
        }));
        // This is a copy taken once the pid is present, and later changes in the store do not
        // reach it.
        session = *live.session(spawned->id);
        pid = *session.pid;
        folder = claudeFolder(home, project);
        fs::create_directories(folder);
        fs::create_directories(home + "/.claude/sessions");
    }
    // Claude Code's record of its process: which conversation it writes now.
    void names(const std::string& conversation) {
        // Truncating keeps the file a single JSON object, so a second call replaces the
        // conversation named before.
        write(home + "/.claude/sessions/" + std::to_string(pid) + ".json",
              nlohmann::json{{"pid", pid}, {"sessionId", conversation}, {"cwd", project}}.dump(), false);
    }
    std::unique_ptr<conversation::NativeConversationView> view() {
        const auto request = SessionMessageRequest::make(session, *live.store);
        EXPECT_TRUE(request.nativeSocket) << "the local daemon serves the session's history";
        auto made = std::make_unique<conversation::NativeConversationView>(store::NativeConversationFeed::overDaemon(
            request.client, request.nativeSocket, session.id, session.startedAt));
        // The small fixed size makes the long recordings overflow, which the scrolling test needs
        // for a scroll bar with a range.
        made->resize(640, 420);
        made->show();
        return made;
    }
};

TEST_F(LiveConversation, ATranscriptWrittenBlockByBlockShowsInOrderAndAClearReplacesIt) {
    // An ASSERT inside a helper returns from that helper alone; this wrapper makes the test stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(start(SessionKind::claude));
    const std::string before = "2d6ac84b-3a74-497d-9717-9e10fda8c41f";
    names(before);
    const auto lines = fixtureLines("claude-before-clear.jsonl");
    const std::string path = folder + "/" + before + ".jsonl";
    write(path, lines[0], false);
    auto shown = view();
    const std::vector<std::string> all = {"first question", "Done.", "and a second", "Done."};
    // Each round takes two lines, the first written whole and the second in halves, so the view
    // meets both complete and partial records. If the count is even, the last round has just one
    // line.
    for (std::size_t i = 1; i < lines.size(); i += 2) {
        write(path, lines[i]);
        if (i + 1 < lines.size()) {
            // A record still being written: half of it now, the rest with the next block.
            write(path, lines[i + 1].substr(0, lines[i + 1].size() / 2));
            // The pause gives the reader time to come across the half record before the rest
            // arrives.
            QTest::qWait(120);
            write(path, lines[i + 1].substr(lines[i + 1].size() / 2));
        }
        QTest::qWait(150);
        const auto now = texts(*shown);
        // This must stop the test, because the comparison below reads as many elements of all as
        // now contains.
        ASSERT_LE(now.size(), all.size());
        EXPECT_TRUE(std::equal(now.begin(), now.end(), all.begin())) << "in order, none repeated";
    }
    // The rounds above accept any correct beginning, even an empty one; this wait demands the
    // complete conversation.
    ASSERT_TRUE(spinUntil([&] { return texts(*shown) == all; }, std::chrono::seconds(10))) << texts(*shown).size();
    // "Done." is a legitimate text twice over, so a repeated message is detected by its id.
    std::set<std::string> ids;
    for (const auto& r : shown->records()) EXPECT_TRUE(ids.insert(r.id).second) << r.id;

    // /clear: the program writes a new transcript and names it.
    const std::string after = "76c7b837-7a27-4864-9070-f5fabf1dcd0c";
    // The new transcript is complete before the process record names it, so the view has content
    // to show as soon as it switches.
    for (const auto& line : fixtureLines("claude-after-clear.jsonl")) write(folder + "/" + after + ".jsonl", line);
    names(after);
    ASSERT_TRUE(spinUntil([&] {
        const auto now = texts(*shown);
        return !now.empty() && now.front() == "/clear";
    }, std::chrono::seconds(10)));
    for (const auto& text : texts(*shown)) EXPECT_NE(text, "first question");
    EXPECT_EQ(texts(*shown)[1], "after the clear");
}

// A recording of 45 turns of each program against the model-API fake (made with
// tools/record-provider-screens/record-transcripts); every prompt reads
// "question N: ...".
struct Recording {
    const char* fixture;
    SessionKind kind;
};
// GoogleTest finds this by argument-dependent lookup and prints the fixture name for a parameter
// instead of its raw bytes.
void PrintTo(const Recording& r, std::ostream* out) { *out << r.fixture; }

struct RecordedPages : LiveConversation, ::testing::WithParamInterface<Recording> {
    // Puts the recording where the daemon looks for this session's transcript.
    void place() {
        auto lines = fixtureLines(GetParam().fixture);
        // This catches a fixture that is absent or cut short before the first line is parsed.
        ASSERT_GT(lines.size(), 200u);
        std::string path;
        if (GetParam().kind == SessionKind::claude) {
            const auto first = nlohmann::json::parse(lines[0]);
            // The conversation id comes from the recording itself, so the process record, the file
            // name and the records inside agree.
            names(first["sessionId"].get<std::string>());
            path = folder + "/" + first["sessionId"].get<std::string>() + ".jsonl";
        } else {
            // A rollout lies under the day its session began; its header names the folder.
            const auto began = static_cast<std::time_t>(session.startedAt);
            std::tm day{};
            ::localtime_r(&began, &day);
            // "YYYY/MM/DD" takes 10 characters and a terminator, which fits in 16.
            char name[16];
            std::strftime(name, sizeof name, "%Y/%m/%d", &day);
            const std::string sessions = home + "/.codex/sessions/";
            fs::create_directories(sessions + name);
            fs::permissions(sessions, fs::perms::owner_all);
            path = sessions + name + "/rollout-2026-12-20T05-21-01-01a291e5-6d1b-7db3-8b29-88f3b5b5f1cc.jsonl";
            auto header = nlohmann::json::parse(lines[0]);
            // The recording names the folder it was made in; it has to name this test's project to
            // be matched with the session.
            header["payload"]["cwd"] = project;
            // dump writes no line end, and without one the header would run into the next record.
            lines[0] = header.dump() + "\n";
        }
        std::string text;
        for (const auto& line : lines) text += line;
        write(path, text, false);
    }
};

// The colon keeps a low number from matching a higher one, as "question 4" would match "question
// 45".
std::string question(int n) { return "question " + std::to_string(n) + ":"; }

TEST_P(RecordedPages, EarlierPagesComeInAtTheTopWithoutMovingTheReadingPlace) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam().kind));
    ASSERT_NO_FATAL_FAILURE(place());
    auto shown = view();
    // Forty records are twenty turns of two, which makes the first one turn 26 of 45.
    ASSERT_TRUE(spinUntil([&] { return shown->records().size() == 40; }, std::chrono::seconds(10)))
        << shown->records().size();
    // The newest page: the last twenty turns, a prompt and its answer each.
    EXPECT_TRUE(shown->records().front().text.starts_with(question(26))) << shown->records().front().text;
    // Index 38 is the prompt of the twentieth turn shown, 26 + 19 = 45, and its answer is the last
    // record.
    EXPECT_TRUE(shown->records()[38].text.starts_with(question(45))) << shown->records()[38].text;
    EXPECT_EQ(shown->records().back().text, "Done.");
    ASSERT_TRUE(shown->before());
    auto* bar = shown->text().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Going to the middle first makes the step to 0 a real change, since a scroll bar signals
    // nothing when it is set to the value it already has.
    bar->setValue(bar->maximum() / 2);
    bar->setValue(0);
    const auto anchor = shown->text().readingAnchor();
    ASSERT_TRUE(anchor);
    // Position minus scroll value is the row's distance from the top of the viewport. If the new
    // page adds 3000 pixels above, the position grows by 3000 and the scroll value must grow
    // equally.
    const int onScreen = *shown->text().position(*anchor) - bar->value();
    // The second page adds twenty more turns, so 80 records reach back to turn 6.
    ASSERT_TRUE(spinUntil([&] { return shown->records().size() == 80; }, std::chrono::seconds(10)))
        << shown->records().size();
    QTest::qWait(50);
    EXPECT_TRUE(shown->records().front().text.starts_with(question(6))) << shown->records().front().text;
    // Neighbouring pages must not overlap, and a record delivered by both would show up here as a
    // repeated id.
    std::set<std::string> ids;
    for (const auto& r : shown->records()) EXPECT_TRUE(ids.insert(r.id).second) << "repeated: " << r.text;
    ASSERT_TRUE(shown->text().position(*anchor));
    EXPECT_NEAR(*shown->text().position(*anchor) - bar->value(), onScreen, 1) << "the row read stays put";
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RecordedPages,
                         ::testing::Values(Recording{"claude-many-turns.jsonl", SessionKind::claude},
                                           Recording{"codex-many-turns.jsonl", SessionKind::codex}),
                         [](const auto& info) {
                             // The suffix becomes part of the test name, which may not contain the
                             // hyphens and dots of the fixture names.
                             return std::string(info.param.kind == SessionKind::claude ? "claude" : "codex");
                         });

}  // namespace
}  // namespace quorlex::agents
