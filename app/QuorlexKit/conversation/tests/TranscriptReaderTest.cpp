// The provider transcript readers on recorded transcripts of both programs and on files that
// grow, shrink or are rewritten while they are read; the images of a transcript's user
// messages, loaded only from the unchanged line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <variant>

#include <QTest>

#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/TerminalConversationHistoryView.hpp"
#include "conversation/TranscriptImages.hpp"
#include "conversation/TranscriptReader.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::conversation {
namespace {

namespace fs = std::filesystem;

// Joins by plain string addition, so the folder has to end in a slash.
std::string fixture(const char* name) {
    return quor_sys::testing::sourcePath("app/QuorlexKit/conversation/tests/fixtures/") + name;
}

// getline drops the newline, so a line's length in the file is its size plus one; the offset sum
// in the first test relies on that.
std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Puts author and text into one string, so a single vector comparison checks speakers, texts,
// order and count together.
std::vector<std::string> texts(const std::vector<TranscriptMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.author + ": " + m.text);
    return out;
}

// A transcript of our own in a private folder under the build tree.
struct GrowingFile {
    // Counts the instances within this process. Together with the process id it gives each
    // instance its own folder, also when several test processes share the build tree.
    static inline int made = 0;
    fs::path folder = fs::path(quor_sys::testing::buildFolder()) / "conversation-test" /
                      (std::to_string(::getpid()) + "-" + std::to_string(++made));
    // Initialised from folder, so it has to stay declared after it; members are initialised in
    // declaration order.
    fs::path path = folder / "rollout.jsonl";
    GrowingFile() {
        fs::create_directories(folder);
        // The header line that a transcript opens with. Its id "t" is the thread that historyOf
        // names and that the local image events refer to, so the three have to agree.
        std::ofstream(path, std::ios::trunc) << R"({"type":"session_meta","payload":{"id":"t"}})" "\n";
        ::chmod(path.c_str(), 0600);
    }
    ~GrowingFile() { fs::remove_all(folder); }
    // The temporary stream is flushed and closed at the end of the statement, so the bytes are in
    // the file before the next read. No newline is added: callers can leave a line half written.
    void append(const std::string& bytes) { std::ofstream(path, std::ios::app) << bytes; }
    // One complete user message line, newline included; user(7) reads back as "You: m7".
    static std::string user(int n) {
        return R"({"type":"event_msg","payload":{"type":"user_message","message":"m)" + std::to_string(n) + "\"}}\n";
    }
    // The end is exclusive: users(0, 3) writes m0, m1 and m2, and users(3, 4) carries on with m3.
    void users(int from, int to) {
        for (int i = from; i < to; ++i) append(user(i));
    }
    TranscriptSource source(TranscriptDialect d = TranscriptDialect::codexEvents) const {
        return TranscriptSource::file(path.string(), d);
    }
};

TEST(TranscriptRecords, RecordedCodexTranscriptInBothDialects) {
    const auto source = TranscriptSource::file(fixture("codex-rollout.jsonl"), TranscriptDialect::codexResponses);
    const auto responses = readPage(source, std::nullopt);
    EXPECT_EQ(texts(responses.messages),
              (std::vector<std::string>{"You: list the tests", "Codex: Looking in tests/.",
                                        "Codex: There is one test: **a_test.c**"}));
    EXPECT_FALSE(responses.earlier);
    EXPECT_EQ(responses.messages[0].timestamp, 1740821401);
    // Only the dialect of the copy changes, so both reads go to the same file and differ just in
    // which records they take messages from.
    auto events = source;
    events.dialect = TranscriptDialect::codexEvents;
    EXPECT_EQ(texts(readPage(events, std::nullopt).messages), texts(responses.messages));

    // Ids are line offsets, so they grow along the file.
    const auto all = lines(fixture("codex-rollout.jsonl"));
    // The first shown message stands on the fourth line. Three lines of 10, 20 and 30 bytes would
    // give 11 + 21 + 31 = 63, the position of the fourth line's first byte.
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < 3; ++i) offset += all[i].size() + 1;
    EXPECT_EQ(responses.messages[0].id, offset);
}

// A transcript the real program wrote: its instructions, environment and settings records
// show nothing, the prompt and the answer show once in either dialect.
TEST(TranscriptRecords, ATranscriptTheProgramWroteReadsAsItsConversation) {
    const auto source = TranscriptSource::file(fixture("codex-recorded.jsonl"), TranscriptDialect::codexResponses);
    const std::vector<std::string> want = {"You: make a filethanks", "Codex: Done."};
    EXPECT_EQ(texts(readPage(source, std::nullopt).messages), want);
    auto events = source;
    events.dialect = TranscriptDialect::codexEvents;
    EXPECT_EQ(texts(readPage(events, std::nullopt).messages), want);
    // The live reader has to agree with the page reader on a whole transcript, and also reports
    // the activity in which the records leave the program.
    const auto live = readLive(events, std::nullopt);
    EXPECT_EQ(texts(live.messages), want);
    EXPECT_EQ(live.activity, Activity::ready);
}

TEST(TranscriptRecords, EventRecordsGiveActivityAndFilteredMessages) {
    struct Case {
        const char* line;
        const char* text;  // nullptr: no message
        // An empty value means that the line says nothing about activity, which is different from
        // saying that the program is ready.
        std::optional<Activity> activity;
    };
    // The rows fall into three groups: records that only change the activity, agent messages kept
    // or dropped by phase, channel and recipient, and lines without usable text or JSON. Content
    // types are case-sensitive, as "Text" is taken and "text" is not. Blanks around a kept text
    // stay, as in " keep ", but a text of blanks alone is no message.
    const Case table[] = {
        {R"({"type":"event_msg","payload":{"type":"task_started"}})", nullptr, Activity::working},
        {R"({"type":"event_msg","payload":{"type":"turn_aborted"}})", nullptr, Activity::ready},
        {R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"McpToolCall"}}})", nullptr, Activity::working},
        {R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"Other"}}})", nullptr, {}},
        {R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","content":[{"type":"Text","text":"a"},{"type":"Text","text":"b"}]}}})", "a\nb", {}},
        {R"({"type":"event_msg","payload":{"type":"item_completed","item":{"type":"AgentMessage","content":[{"type":"text","text":"a"}]}}})", nullptr, {}},
        {R"({"type":"event_msg","payload":{"type":"agent_message","message":" keep ","phase":null}})", " keep ", {}},
        {R"({"type":"event_msg","payload":{"type":"agent_message","message":"x","phase":"draft"}})", nullptr, {}},
        {R"({"type":"event_msg","payload":{"type":"agent_message","message":"x","channel":"analysis"}})", nullptr, {}},
        {R"({"type":"event_msg","payload":{"type":"agent_message","message":"x","recipient":"tool"}})", nullptr, {}},
        {R"({"type":"event_msg","payload":{"type":"user_message","message":" \n "}})", nullptr, {}},
        {R"({"type":"event_msg","payload":{"type":"user_message"}})", nullptr, {}},
        {R"(["event_msg"])", nullptr, {}},
        {R"({"type":"event_msg","payload":{"type":"agent_mess)", nullptr, {}},
    };
    for (const auto& c : table) {
        // Names the failing row by its JSON, since the expectations below are the same for all
        // rows.
        SCOPED_TRACE(c.line);
        const auto got = eventMessage(c.line, 5);
        EXPECT_EQ(got.activity, c.activity);
        // An assertion rather than an expectation: the test has to stop here before an empty
        // message is dereferenced.
        ASSERT_EQ(got.message.has_value(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(got.message->text, c.text);
        }
    }
}

TEST(TranscriptRecords, ResponseItemsShowOnlyWhatTheUserTypedAndTheAnswers) {
    struct Case {
        const char* line;
        const char* text;
    };
    // A user item needs a list of kinds that tells typed text from added context. In the first row
    // the kinds pair up with the content by position, so "ctx" is dropped and "hi" stays; with no
    // list or an empty one nothing shows. An assistant item needs a phase here: null hides it,
    // while the event table above keeps an agent message whose phase is null.
    const Case table[] = {
        {R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"ctx"},{"type":"input_text","text":"hi"}],"internal_chat_message_metadata_passthrough":{"content_item_kinds":["environment_context","user.text"]}}})", "hi"},
        {R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}]}})", nullptr},
        {R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"hi"}],"internal_chat_message_metadata_passthrough":{"content_item_kinds":[]}}})", nullptr},
        {R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"done"}],"phase":"final_answer"}})", "done"},
        {R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"done"}],"phase":null}})", nullptr},
        {R"({"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"done"}],"phase":"commentary","channel":"analysis"}})", nullptr},
        {R"({"type":"response_item","payload":{"type":"message","role":"developer","content":[{"type":"input_text","text":"rules"}]}})", nullptr},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.line);
        const auto got = responseMessage(c.line, 9);
        ASSERT_EQ(got.has_value(), c.text != nullptr);
        if (c.text) {
            EXPECT_EQ(got->text, c.text);
            // The rows carry no timestamp, which has to come back as none and not as zero.
            EXPECT_FALSE(got->timestamp);
        }
    }
}

TEST(TranscriptRecords, RecordedClaudeCodeTranscript) {
    // A tool call shows as a message of its own, with the tool's name in backticks, between the
    // answers around it.
    const auto page = readPage(TranscriptSource::file(fixture("claude-session.jsonl"), TranscriptDialect::claude),
                               std::nullopt);
    // Thinking, tool results and the program's own meta records are left out; tool calls show.
    EXPECT_EQ(texts(page.messages),
              (std::vector<std::string>{"You: Why does the parser drop the last field?",
                                        "Claude: The loop stops one field early.", "Claude: `Read`",
                                        "Claude: Fixed: the bound is now inclusive.", "You: Here is the screenshot",
                                        "Claude: The chart shows one dot."}));
}

TEST(TranscriptReader, BackwardPagesOfTwelveMeetWithoutGapOrOverlap) {
    GrowingFile file;
    file.users(0, 30);
    const auto source = file.source();
    const auto size = fs::file_size(file.path);
    std::vector<std::string> seen;
    // Empty at first, which asks for the page at the end of the file; after that it holds the
    // upper bound of the next older page.
    std::optional<std::uint64_t> before;
    std::vector<std::size_t> sizes;
    do {
        const auto page = readPage(source, before);
        sizes.push_back(page.messages.size());
        auto t = texts(page.messages);
        // Pages come newest first, but the messages within a page run in file order, so each page
        // goes in front of what was collected as one block.
        seen.insert(seen.begin(), t.begin(), t.end());
        // Empty once a page has reached the start of the file, which ends the loop. With 30
        // messages that is after 12, 12 and 6; a bound returned too many would show as a fourth
        // size.
        before = page.earlier;
    } while (before);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{12, 12, 6}));
    ASSERT_EQ(seen.size(), 30u);
    // A message lost or repeated where two pages meet would shift the numbers after it, so this
    // finds gaps and overlaps that the total might hide.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], "You: m" + std::to_string(i));

    // A bound beyond the end of the file is cut to the file's size.
    EXPECT_EQ(readPage(source, size + 100).end, size);
    // A bound of zero is not the same as no bound: nothing lies before it, so the page is empty
    // instead of being the newest one.
    const auto empty = readPage(source, 0);
    EXPECT_TRUE(empty.messages.empty());
    EXPECT_FALSE(empty.earlier);
}

TEST(TranscriptReader, PagingBothWaysAcrossAFileThatGrowsWhileRead) {
    GrowingFile file;
    file.users(0, 20);
    const auto source = file.source();
    // Holds m8 to m19, so the next older page has to end with m7, whatever is appended in the
    // meantime.
    const auto newest = readPage(source, std::nullopt);
    auto live = readLive(source, std::nullopt);
    // The live read is not held to twelve messages; it returns all of a transcript this short.
    EXPECT_EQ(live.messages.size(), 20u);
    EXPECT_TRUE(live.caughtUp);

    // Lines appended meanwhile: older pages stay as they were, the live read takes the new
    // ones, and a line still being written waits for its newline.
    file.users(20, 25);
    file.append(R"({"type":"event_msg","payload":{"type":"task_started"}})" "\n");
    // Stops in the middle of a JSON string and has no newline, so it can't be parsed yet.
    file.append(R"({"type":"event_msg","payload":{"type":"user_message","message":"half)");
    // The bound is a byte offset, and appending moves no earlier byte, so it still points to the
    // same place in the grown file.
    const auto older = readPage(source, newest.earlier);
    EXPECT_EQ(texts(older.messages).back(), "You: m7");
    live = readLive(source, live.cursor);
    EXPECT_EQ(texts(live.messages), (std::vector<std::string>{"You: m20", "You: m21", "You: m22", "You: m23", "You: m24"}));
    EXPECT_EQ(live.activity, Activity::working);
    // The unfinished bytes travel in the cursor, so each read has to be given the cursor that the
    // one before it returned.
    EXPECT_FALSE(live.cursor.fragment.empty());
    // Only the rest of the line is new in the file; the next read has to join it to the fragment
    // to get a whole record.
    file.append("\"}}\n");
    live = readLive(source, live.cursor);
    EXPECT_EQ(texts(live.messages), (std::vector<std::string>{"You: half"}));
    // Activity belongs to the batch: this one has no activity record, so the earlier "working" is
    // not reported again.
    EXPECT_FALSE(live.activity);
    EXPECT_TRUE(live.cursor.fragment.empty());

    // The newest page now ends at the new end and reaches back over the grown part.
    const auto again = readPage(source, std::nullopt);
    EXPECT_EQ(texts(again.messages).back(), "You: half");
    EXPECT_EQ(again.end, fs::file_size(file.path));

    // A file rewritten under the cursor fails the next live read.
    const auto cursor = live.cursor;
    // The file now ends three bytes before the cursor, which its size alone gives away.
    fs::resize_file(file.path, cursor.offset - 3);
    EXPECT_THROW(readLive(source, cursor), TranscriptReadError);
    // Brings the file back to exactly the cursor's offset, but the last three bytes are now "xyz"
    // instead of the end of the line that was read. The size fits again, so only a check of the
    // bytes before the cursor can notice the change.
    file.append("xyz");
    try {
        readLive(source, cursor);
        // Reached only if the read did not throw; without it the test would pass silently.
        ADD_FAILURE() << "a changed boundary was read";
    } catch (const TranscriptReadError& e) {
        EXPECT_EQ(e.kind, TranscriptReadError::Kind::unknown);
    }
}

TEST(TranscriptReader, AnOversizedLineIsPassedOverByBothReaders) {
    GrowingFile file;
    file.users(0, 1);
    const std::string prefix = R"({"type":"event_msg","payload":{"type":"user_message","message":")";
    const std::string suffix = "\"}}";
    // Filled up so that the line without its newline is one byte over the limit, the smallest size
    // that has to be passed over. It is otherwise a valid user message, so it would show up if it
    // were read.
    file.append(prefix + std::string(transcriptLineLimit + 1 - prefix.size() - suffix.size(), 'x') + suffix + "\n");
    file.users(1, 2);
    const auto source = file.source();
    EXPECT_EQ(texts(readPage(source, std::nullopt).messages), (std::vector<std::string>{"You: m0", "You: m1"}));
    LiveBatch live;
    // A cursor, even a default one, is not the same as none: reading goes on from the start of the
    // file, where a fresh view of a long file would begin in its tail.
    live.cursor = {};
    std::vector<std::string> seen;
    // One read need not reach the end of the file, so the loop goes on until the reader reports
    // that it has caught up.
    do {
        live = readLive(source, live.cursor);
        for (auto& t : texts(live.messages)) seen.push_back(t);
    } while (!live.caughtUp);
    EXPECT_EQ(seen, (std::vector<std::string>{"You: m0", "You: m1"}));
}

// A fresh live view of a transcript longer than one read starts in its last 524,288 bytes, at
// the first line that begins there (here exactly at their start), and opens with the twelve
// messages before it; when those bytes hold no line end, it starts by skipping the line.
TEST(TranscriptReader, AFreshLiveViewOfALongTranscriptStartsInItsTail) {
    // m8 to m24: the twelve messages before the tail, m8 to m19, and the five inside it, m20 to
    // m24.
    std::vector<std::string> expected;
    for (int i = 8; i < 25; ++i) expected.push_back("You: m" + std::to_string(i));
    {
        GrowingFile file;
        file.users(0, 20);
        // The size before the window is added, and so the offset at which the tail will begin.
        const auto tail = fs::file_size(file.path);
        std::string window;
        for (int i = 20; i < 25; ++i) window += GrowingFile::user(i);
        const std::string pad = R"({"type":"other","pad":")", end = "\"}\n";
        // Fills the window to exactly one chunk with a record that shows nothing. The closing
        // newline counts too; one byte more or less would move the start of the tail off the first
        // byte of m20.
        window += pad + std::string(transcriptChunk - window.size() - pad.size() - end.size(), 'x') + end;
        ASSERT_EQ(window.size(), transcriptChunk);
        file.append(window);
        const auto live = readLive(file.source(), std::nullopt);
        EXPECT_EQ(texts(live.messages), expected);
        EXPECT_TRUE(live.caughtUp);
        EXPECT_EQ(live.cursor.offset, tail + transcriptChunk);
        EXPECT_FALSE(live.cursor.skippingOversizedLine);
    }
    {
        GrowingFile file;
        file.users(0, 20);
        // An unfinished line longer than the chunk: the last chunk of the file is nothing but its
        // "x" bytes, so there is no line start to begin at.
        file.append(R"({"type":"other","pad":")" + std::string(transcriptChunk + 10, 'x'));
        auto live = readLive(file.source(), std::nullopt);
        // Only the opening twelve, m8 to m19, since nothing in the tail can be read as a line.
        EXPECT_EQ(texts(live.messages), std::vector<std::string>(expected.begin(), expected.begin() + 12));
        EXPECT_TRUE(live.cursor.skippingOversizedLine);
        // The newline ends the skipped line, and reading resumes with the line after it.
        file.append("\"}\n" + GrowingFile::user(30));
        live = readLive(file.source(), live.cursor);
        EXPECT_EQ(texts(live.messages), (std::vector<std::string>{"You: m30"}));
        EXPECT_FALSE(live.cursor.skippingOversizedLine);
    }
}

TEST(TranscriptReader, BookmarksRestoreOnlyWhileTheyStillFit) {
    GrowingFile file;
    file.users(0, 30);
    auto source = file.source(TranscriptDialect::codexEvents);
    const auto newest = readPage(source, std::nullopt);
    const auto older = readPage(source, newest.earlier);
    // In the order device, inode, first message, end, count and position. The two pages hold
    // twelve messages each, which gives the 24.
    TranscriptBookmark mark{source.device, source.inode, older.messages.front().id, newest.end, 24, 0.25};
    EXPECT_EQ(TranscriptBookmark::fromJson(mark.toJson()), mark);
    // A negative inode is refused, and so, in the next line, is a bookmark without its position:
    // parsing gives nothing instead of filling in a value.
    EXPECT_FALSE(TranscriptBookmark::fromJson(R"({"device":1,"inode":-1,"first":0,"end":1,"count":1,"position":0})"));
    EXPECT_FALSE(TranscriptBookmark::fromJson(R"({"device":1,"inode":1,"first":0,"end":1,"count":1})"));

    // Bookmarks are restored from response items, the overlay's dialect.
    GrowingFile items;
    for (int i = 0; i < 30; ++i)
        items.append(R"({"type":"response_item","payload":{"type":"message","role":"assistant","phase":"final_answer","content":[{"type":"output_text","text":"r)" +
                     std::to_string(i) + "\"}]}}\n");
    source = items.source(TranscriptDialect::codexResponses);
    const auto p1 = readPage(source, std::nullopt);
    const auto p2 = readPage(source, p1.earlier);
    // Spans the two newest pages, from r6, the oldest message of the second, to the end of the
    // first: 12 + 12 = 24 messages.
    mark = {source.device, source.inode, p2.messages.front().id, p1.end, 24, 0.5};
    const auto restored = restorePage(source, mark);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->messages.size(), 24u);
    // Paging further back from the restored page goes on just where it would have after the second
    // page.
    EXPECT_EQ(restored->earlier, p2.earlier);
    // Each bad bookmark starts from a fresh copy with one field changed, so a refusal can only
    // come from that field. A refused bookmark gives an empty result, not an exception.
    auto wrong = mark;
    // The range still holds 24 messages, so a count of 23 shows that the bookmark no longer
    // describes it.
    wrong.count = 23;
    EXPECT_FALSE(restorePage(source, wrong));
    wrong = mark;
    wrong.inode += 1;
    EXPECT_FALSE(restorePage(source, wrong));
    wrong = mark;
    wrong.position = 1.5;
    EXPECT_FALSE(restorePage(source, wrong));
}

}  // namespace
}  // namespace quorlex::conversation

namespace quorlex::conversation {
namespace {

// A resolved history of a file of ours, with an empty registry folder beside it.
terminal::TerminalConversationHistory historyOf(const fs::path& path, const fs::path& registry) {
    // Describes the file as it is at the time of the call. The file has to exist and have its
    // header line, because the status and the header size are taken from it.
    struct stat status{};
    ::stat(path.c_str(), &status);
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    terminal::TerminalConversationHistory h;
    h.url = path.string();
    // Has to match the id in the header that GrowingFile writes.
    h.thread = "t";
    h.registry = registry.string();
    // Records that no registry file was there at resolution, so one that turns up later counts as
    // a change.
    h.registrations = {std::nullopt, std::nullopt, std::nullopt};
    // Counts the newline that getline removed: the 44 bytes of GrowingFile's header give 45.
    h.headerSize = static_cast<std::int64_t>(header.size() + 1);
    h.device = static_cast<std::int32_t>(status.st_dev);
    h.inode = status.st_ino;
    return h;
}

TEST(TranscriptReader, EveryReadReopensOnlyTheFileThatWasFound) {
    GrowingFile file;
    file.users(0, 3);
    const auto registry = file.folder / "registry";
    fs::create_directories(registry);
    const auto history = historyOf(file.path, registry);
    // Built once and used for all reads below, so each of them is checked against the file as it
    // was first found.
    const auto source = TranscriptSource::codex(history, TranscriptDialect::codexEvents);
    EXPECT_EQ(readPage(source, std::nullopt).messages.size(), 3u);
    file.users(3, 4);  // growing is fine
    EXPECT_EQ(readPage(source, std::nullopt).messages.size(), 4u);

    // Gives the kind of the error, or nothing if the read succeeded. Both returns have to be the
    // same optional type for the lambda's return type to be deduced.
    const auto kindOf = [&] {
        try {
            readPage(source, std::nullopt);
        } catch (const TranscriptReadError& e) {
            return std::optional(e.kind);
        }
        return std::optional<TranscriptReadError::Kind>();
    };
    // A registry file that appears since resolution.
    std::ofstream(registry / "live-agents.json") << "[]";
    ::chmod((registry / "live-agents.json").c_str(), 0600);
    // The file's mere appearance is enough: it is private and lists no agents, and the read is
    // still refused.
    EXPECT_EQ(kindOf(), TranscriptReadError::Kind::unknown);
    fs::remove(registry / "live-agents.json");
    // Removing it makes the same source readable again, so a refusal is not remembered.
    EXPECT_EQ(kindOf(), std::nullopt);

    // Opened to others' writes, then replaced by another file under the same name.
    ::chmod(file.path.c_str(), 0622);
    EXPECT_EQ(kindOf(), TranscriptReadError::Kind::unknown);
    ::chmod(file.path.c_str(), 0600);
    // The copy has the same bytes and the mode is back to private, so what differs after the
    // rename is the file's identity, its inode.
    const auto copy = file.folder / "copy.jsonl";
    fs::copy_file(file.path, copy);
    fs::rename(copy, file.path);
    EXPECT_EQ(kindOf(), TranscriptReadError::Kind::unknown);
    fs::remove(file.path);
    // A missing file is reported with another kind than a changed one.
    EXPECT_EQ(kindOf(), TranscriptReadError::Kind::noPermission);
}

// An error of the system's read says what it is, for both readers; it is no verdict on the file.
TEST(TranscriptReader, AReadErrorOfTheSystemIsPassedOnAsItIs) {
    GrowingFile file;
    // A folder opens, but reading it fails.
    const TranscriptSource source{[folder = file.folder] {
                                      terminal::VerifiedFile opened;
                                      // Opening a folder read-only succeeds on POSIX systems; it
                                      // is the read call that fails, with EISDIR.
                                      opened.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                                      ::fstat(opened.fd, &opened.status);
                                      // Pretends there are bytes to read. A folder's own size
                                      // depends on the file system, and with a size of zero a
                                      // reader could finish without reading at all.
                                      opened.status.st_size = 1000;
                                      return opened;
                                  },
                                  TranscriptDialect::codexEvents, 0, 0, {}, std::nullopt};
    // The two readers return different types, so each is wrapped in a call without a result.
    const std::function<void()> reads[] = {[&] { readPage(source, std::nullopt); },
                                           [&] { readLive(source, std::nullopt); }};
    for (const auto& read : reads) {
        try {
            read();
            ADD_FAILURE() << "read";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::is_a_directory);
        }
    }
}

const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
const std::string jpeg = "/9j/4AAQSkZJRgABAQ==";
// Includes the JSON quotes, so the result can go straight into an array or after a key.
std::string pngURL() { return "\"data:image/png;base64," + png + "\""; }
std::string jpegURL() { return "\"data:image/jpeg;base64," + jpeg + "\""; }
// Has the form of a UUID; the last test shows that a turn named just "x" finds no image, even when
// both records carry it.
const char* turn = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// A transcript of images: the ids its user message at the end lists, and each one's load.
struct ImageFile {
    GrowingFile file;
    // Needs file.folder, so it has to stay declared after file.
    fs::path registry = file.folder / "registry";
    std::uint64_t offset = 0;
    std::string line;
    // The text goes in as it is, so whole lines have to bring their own newline; an empty text
    // adds nothing.
    explicit ImageFile(const std::string& before = "") {
        fs::create_directories(registry);
        file.append(before);
    }
    // Made anew on each call, from the file's current status and header.
    terminal::TerminalConversationHistory history() const { return historyOf(file.path, registry); }
    std::vector<std::string> add(const std::string& text) {
        // Taken before the append, as it has to be the position of the line's first byte.
        offset = fs::file_size(file.path);
        line = text;
        file.append(text + "\n");
        // The line is passed without its newline, although the file has one.
        return importedImageIDs(history(), line, offset);
    }
    // The bytes loaded, or the error's kind.
    std::variant<QByteArray, TranscriptReadError::Kind> load(const std::string& id) const {
        // Only the transcript error becomes a value; any other exception passes through and fails
        // the test.
        try {
            return loadImportedImage(history(), id);
        } catch (const TranscriptReadError& e) {
            return e.kind;
        }
    }
};

using Kind = TranscriptReadError::Kind;
using Loaded = std::variant<QByteArray, Kind>;
// Decodes the same Base64 text that the data URL carries, so a load is compared with exactly the
// bytes put in.
Loaded bytes(const std::string& base64) { return QByteArray::fromBase64(QByteArray::fromStdString(base64)); }

// The images are quoted strings joined by commas, and the extra fields have to begin with a comma
// of their own. There is no newline at the end, because ImageFile::add writes it.
std::string userEvent(const std::string& images, const std::string& extra) {
    return R"({"type":"event_msg","payload":{"type":"user_message","message":"look","images":[)" + images + "]" +
           extra + "}}";
}

TEST(TranscriptImages, UserMessageEventsListTheirImagesInOrder) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<Loaded> loads;  // one per listed image
    };
    std::string twenty, fourteen;
    for (int i = 0; i < 20; ++i) twenty += (i ? "," : "") + pngURL();
    for (int i = 0; i < 14; ++i) fourteen += (i ? "," : "") + pngURL();
    // In the first row the order names three inline images and one file, which matches the
    // message, so the file's image comes second. In the second row it names two of each, which
    // doesn't match, so the inline images come first and the file last. An image that can't be
    // loaded is still listed and fails only when loaded; a hidden message lists none.
    const std::vector<Case> cases = {
        {"ordered inline and file images",
         userEvent(pngURL() + "," + jpegURL() + "," + pngURL(),
                   R"(,"file_ids":["f"],"image_order":["inline","file","inline","inline"])"),
         {bytes(png), Kind::corrupt, bytes(jpeg), bytes(png)}},
        {"an order that does not add up falls back",
         userEvent(pngURL() + "," + jpegURL() + "," + pngURL(),
                   R"(,"file_ids":["f"],"image_order":["inline","inline","file","file"])"),
         {bytes(png), bytes(jpeg), bytes(png), Kind::corrupt}},
        {"a declared type that is not the data's", userEvent("\"data:image/png;base64," + jpeg + "\"", ""),
         {Kind::corrupt}},
        {"a path is no data", userEvent("\"/home/user/shot.png\"", ""), {Kind::corrupt}},
        {"another phase hides the message", userEvent(pngURL(), R"(,"phase":"draft")"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile f;
        const auto ids = f.add(c.line);
        ASSERT_EQ(ids.size(), c.loads.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix.
            EXPECT_EQ(ids[i].rfind("import/", 0), 0u);
            EXPECT_EQ(f.load(ids[i]), c.loads[i]) << i;
        }
    }
    ImageFile f;
    // At most 16 images are listed: 20 inline ones are cut to 16, and so are 14 inline plus 5
    // local ones, 19 together.
    EXPECT_EQ(f.add(userEvent(twenty, "")).size(), 16u);
    EXPECT_EQ(f.add(userEvent(fourteen, R"(,"local_images":["a","b","c","d","e"])")).size(), 16u);
}

TEST(TranscriptImages, ResponseItemImagesReachThePageAndLoadOnlyFromTheUnchangedLine) {
    // Stops just before the list of kinds, so the same item can be written once with a list that
    // fits and once with one that doesn't.
    const std::string item = R"({"type":"response_item","payload":{"type":"message","role":"user","content":[)"
                             R"({"type":"input_text","text":"see"},{"type":"input_image","image_url":)" +
                             pngURL() + R"(}],"internal_chat_message_metadata_passthrough":{"content_item_kinds":)";
    ImageFile f;
    EXPECT_TRUE(f.add(item + R"(["user.text"]}}})").empty()) << "kinds must match the content";
    // Two content entries and two kinds, in the same order. The line before it has one kind for
    // two entries, and its message doesn't reach the page either, which therefore holds one
    // message.
    const auto ids = f.add(item + R"(["user.text","user.image"]}}})");
    ASSERT_EQ(ids.size(), 1u);
    const auto page = readPage(TranscriptSource::codex(f.history(), TranscriptDialect::codexResponses), std::nullopt);
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0].images, ids);
    EXPECT_EQ(f.load(ids[0]), bytes(png));

    f.file.users(0, 2);  // appended lines leave the image readable
    EXPECT_EQ(f.load(ids[0]), bytes(png));
    // The same line rewritten in place with other bytes of the same length.
    auto all = lines(f.file.path.string());
    std::string rewritten;
    for (auto& l : all) {
        // Both lines contain the text, but only the second has the image kind. The replacement is
        // as long as the original, so no offset in the file moves.
        if (l.find("\"see\"") != std::string::npos && l.find("user.image") != std::string::npos)
            l.replace(l.find("\"see\""), 5, "\"sea\"");
        rewritten += l + "\n";
    }
    // Opening for reading and writing does not truncate: the bytes are overwritten in the same
    // file, whose inode and size stay as they were. Only the content of the line can give the
    // change away.
    std::fstream(f.file.path, std::ios::in | std::ios::out) << rewritten;
    EXPECT_EQ(f.load(ids[0]), Loaded(Kind::corrupt));
}

TEST(TranscriptImages, AMessageOfOnlyImagesIsKeptWithEmptyText) {
    // The same blank text without an image is no message, as the event table shows; the image is
    // what keeps this one, with its blanks unchanged.
    const std::string blankEvent = R"({"type":"event_msg","payload":{"type":"user_message","message":" \n ","images":[)" +
                                   pngURL() + "]}}";
    const std::string noMessage = R"({"type":"event_msg","payload":{"type":"user_message","images":[)" + pngURL() + "]}}";
    const std::string imageItem = R"({"type":"response_item","payload":{"type":"message","role":"user","content":[)"
                                  R"({"type":"input_image","image_url":)" +
                                  pngURL() + R"(}],"internal_chat_message_metadata_passthrough":{"content_item_kinds":["user.image"]}}})";
    struct Case {
        const char* name;
        std::string line;
        TranscriptDialect dialect;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"blank event text", blankEvent, TranscriptDialect::codexEvents, " \n "},
        {"no event text", noMessage, TranscriptDialect::codexEvents, ""},
        {"an image item alone", imageItem, TranscriptDialect::codexResponses, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile f;
        const auto ids = f.add(c.line);
        ASSERT_EQ(ids.size(), 1u);
        const auto source = TranscriptSource::codex(f.history(), c.dialect);
        const auto page = readPage(source, std::nullopt);
        ASSERT_EQ(page.messages.size(), 1u);
        EXPECT_EQ(page.messages[0].text, c.text);
        EXPECT_EQ(page.messages[0].images, ids);
        EXPECT_EQ(f.load(ids[0]), bytes(png));
        if (c.dialect == TranscriptDialect::codexEvents) {
            const auto live = readLive(source, std::nullopt);
            ASSERT_EQ(live.messages.size(), 1u);
            EXPECT_EQ(live.messages[0].images, ids);
        }
        // Without a resolved transcript there are no images, so nothing is left to show.
        EXPECT_FALSE(transcriptMessage(c.dialect, c.line, f.offset));
    }
}

TEST(TranscriptImages, TheHistoryOverlayShowsAndLoadsThem) {
    ImageFile f;
    const auto ids = f.add(userEvent(pngURL(), ""));
    ASSERT_EQ(ids.size(), 1u);
    // The cache is shared within the process, so it is emptied first; a thumbnail found at the end
    // was then loaded by this view.
    ConversationThumbnails::shared().clear();
    TerminalConversationHistoryView view(TranscriptSource::codex(f.history(), TranscriptDialect::codexEvents),
                                         std::nullopt, {});
    view.resize(600, 400);
    view.show();
    // Runs the event loop while it waits, so work that finishes through events can complete.
    QTRY_VERIFY(!view.loading());
    ASSERT_EQ(view.records().size(), 1u);
    EXPECT_EQ(view.records()[0].images, ids);
    // In a text document's plain text an embedded object shows as this one character, so the count
    // is the number of images placed.
    EXPECT_EQ(view.text().document()->toPlainText().count(QChar::ObjectReplacementCharacter), 1);
    // The thumbnail may arrive after the text, so it is waited for separately.
    QTRY_VERIFY(ConversationThumbnails::shared().cached(ids[0], ImageCells::inlinePixels).has_value());
}

TEST(TranscriptImages, LocalImagesTakeTheirDataFromTheResponseItemOfTheSameTurn) {
    // Adds one kind for each content entry so that the two lists stay equally long: with one image
    // there are two of each. It ends in a newline because it is written ahead of the tested line.
    const auto response = [](const std::string& turnID, int images) {
        std::string content = R"({"type":"input_text","text":"see"})", kinds = R"("user.text")";
        for (int i = 0; i < images; ++i) {
            content += R"(,{"type":"input_image","image_url":)" + jpegURL() + "}";
            kinds += R"(,"user.image")";
        }
        return R"({"type":"response_item","payload":{"type":"message","role":"user","content":[)" + content +
               R"(],"internal_chat_message_metadata_passthrough":{"content_item_kinds":[)" + kinds +
               R"(],"turn_id":")" + turnID + "\"}}}\n";
    };
    // Carries only the path of the image, never its data, and ends without a newline, which
    // ImageFile::add supplies.
    const auto event = [](const std::string& thread, const std::string& turnID) {
        return R"({"type":"event_msg","payload":{"type":"item_completed","thread_id":")" + thread +
               R"(","turn_id":")" + turnID +
               R"(","item":{"type":"UserMessage","content":[{"type":"text","text":"see"},)"
               R"({"type":"local_image","path":"/home/user/shot.jpg"}]}}})";
    };
    struct Case {
        const char* name;
        std::string before, line;
        Loaded load;
    };
    // If no response item fits by thread and turn, the load ends in noPermission. If the turn's
    // item is there but holds too few images, it ends in corrupt.
    const std::vector<Case> cases = {
        {"same thread and turn", response(turn, 1), event("t", turn), bytes(jpeg)},
        {"another turn before it", response("0199a1b2-c3d4-7e5f-8a9b-000000000000", 1), event("t", turn),
         Kind::noPermission},
        {"another thread", response(turn, 1), event("other", turn), Kind::noPermission},
        {"a turn that is no id", response("x", 1), event("t", "x"), Kind::noPermission},
        {"one image fewer before it", response(turn, 0), event("t", turn), Kind::corrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageFile f(c.before);
        const auto ids = f.add(c.line);
        // The image is listed in all five rows; whether its data can be found is settled only when
        // it is loaded.
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(f.load(ids[0]), c.load);
    }
    // An id of another transcript is refused before anything is read.
    ImageFile f(response(turn, 1));
    auto id = f.add(event("t", turn))[0];
    // The id carries the thread between slashes, so this turns it into an id of thread "u" and
    // leaves the rest as it was.
    id.replace(id.find("/t/"), 3, "/u/");
    EXPECT_EQ(f.load(id), Loaded(Kind::corrupt));
}

}  // namespace
}  // namespace quorlex::conversation
