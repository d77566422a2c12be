// The round-trip log: one line per key and minute with the count of what was suppressed, and
// the guarded writer (private folder and file, no links followed, rotation at 256 KiB).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "diagnostics/WorkspaceDiagnostics.hpp"

namespace quorlex::diagnostics {
namespace {

using namespace std::chrono_literals;
using Key = WorkspaceDiagnostics::Key;
using Transport = WorkspaceDiagnostics::Transport;

struct TempDir {
    TempDir() {
        // mkdtemp writes the final name over the six X, so this has to be a writable array.
        char pattern[] = "/tmp/qd-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string path;
};

// A file that does not exist reads as no lines.
std::vector<Json> lines(const std::string& file) {
    std::vector<Json> out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
    return out;
}

class RoundTripLog : public ::testing::Test {
  protected:
    // Times are offsets from a fixed start, so the minute rule is tested without waiting.
    void record(const Key& key, std::chrono::seconds at, std::int64_t ms = 3) {
        log.recordRoundTrip(key, start + at, ms);
    }
    // Drains first, so that records still on their way are in the file. The whole file is read
    // again each time, so the counts in the tests are running totals.
    std::vector<Json> written() {
        log.drain();
        return lines(dir.path + "/logs/workspace.jsonl");
    }

    // Declared before log, so the log is destroyed before its folder is removed.
    TempDir dir;
    WorkspaceDiagnostics log{dir.path + "/logs"};
    WorkspaceDiagnostics::Time start = WorkspaceDiagnostics::Time(std::chrono::seconds(1700000000));
    Key snapshot{"state.snapshot", Transport::socket, "ok"};
};

TEST_F(RoundTripLog, RepeatsWithinAMinuteAreCountedNotWritten) {
    // Offsets 0 to 27 s: the first is written and the other nine are only counted.
    for (int i = 0; i < 10; ++i) record(snapshot, std::chrono::seconds(i * 3));
    EXPECT_EQ(written().size(), 1u);
    // More than a minute after the line at 0 s, so it is written and carries the nine, with its
    // own duration and not theirs.
    record(snapshot, 62s, 1999);
    const auto out = written();
    ASSERT_EQ(out.size(), 2u);
    // Compares the whole text, which also fixes the order of the fields and shows that a first
    // line has no count.
    EXPECT_EQ(
        out[0].dump(),
        R"({"duration_ms":3,"operation":"state.snapshot","outcome":"ok","time":"2023-11-14T22:13:20Z","transport":"socket"})");
    EXPECT_EQ(out[1]["suppressed_similar"], 9);
    EXPECT_EQ(out[1]["duration_ms"], 1999);

    // Exactly a minute later is written; with nothing suppressed no count is written.
    record(snapshot, 122s);
    // The minute runs from the last written line, at 62 s, and not from the first. That line
    // already reported the nine, so the count began again at zero.
    EXPECT_FALSE(written().back().contains("suppressed_similar"));
    // A clock set back writes at once.
    record(snapshot, 100s);
    // 100 s lies 22 s before the last line at 122 s. The four lines are those at 0, 62, 122 and
    // 100 s.
    EXPECT_EQ(written().size(), 4u);
}

TEST_F(RoundTripLog, KeysAreOperationTransportAndOutcome) {
    // This name and session.history are both logged as other_rpc, so the first two calls share a
    // key and the second is suppressed: four calls, three lines.
    log.logRoundTrip("board.search", Transport::http, "ok", 1ms);
    log.logRoundTrip("session.history", Transport::http, "ok", 1ms);
    log.logRoundTrip("session.history", Transport::socket, "ok", 1ms);
    // 1999.999 ms is cut to 1999, not rounded up to 2000.
    log.logRoundTrip("session.history", Transport::socket, "timeout", 1999999us);
    const auto out = written();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["operation"], "other_rpc");
    EXPECT_EQ(out[0]["transport"], "http");
    EXPECT_EQ(out[1]["transport"], "socket");
    EXPECT_EQ(out[2]["outcome"], "timeout");
    EXPECT_EQ(out[2]["duration_ms"], 1999);
    EXPECT_EQ(WorkspaceDiagnostics::operationFor("board.usage"), "board.usage");
    // Names are matched with their case.
    EXPECT_EQ(WorkspaceDiagnostics::operationFor("Board.usage"), "other_rpc");
}

TEST(DiagnosticsFiles, MakesAPrivateFolderAndFile) {
    TempDir dir;
    // Neither state nor QUOR exists yet, so the writer has to create both levels.
    const std::string folder = dir.path + "/state/QUOR";
    // An empty text still creates the file and counts as written.
    EXPECT_EQ(writeDiagnosticsFile(folder, "", DiagnosticsFile::workspace), WriteResult::written);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/workspace.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
}

TEST(DiagnosticsFiles, RotatesBeforePassingTheThreshold) {
    TempDir dir;
    const std::string file = dir.path + "/workspace.jsonl";
    ASSERT_EQ(writeDiagnosticsFile(dir.path, std::string(262100, 'a'), DiagnosticsFile::workspace),
              WriteResult::written);
    // 262100 + 44 = 262144, exactly 256 KiB, which still fits in the same file.
    ASSERT_EQ(writeDiagnosticsFile(dir.path, std::string(44, 'b'), DiagnosticsFile::workspace),
              WriteResult::written);
    EXPECT_EQ(std::filesystem::file_size(file), 262144u);
    // One byte would already be too much, so the full file is moved aside first and the new one
    // holds just these 45 bytes.
    ASSERT_EQ(writeDiagnosticsFile(dir.path, std::string(45, 'c'), DiagnosticsFile::workspace),
              WriteResult::written);
    EXPECT_EQ(std::filesystem::file_size(file), 45u);
    EXPECT_EQ(std::filesystem::file_size(dir.path + "/workspace.previous.jsonl"), 262144u);
    // The report is replaced, never rotated.
    writeDiagnosticsFile(dir.path, "first", DiagnosticsFile::report);
    writeDiagnosticsFile(dir.path, "second", DiagnosticsFile::report);
    // The length of "second" alone; appending would have given 11.
    EXPECT_EQ(std::filesystem::file_size(dir.path + "/performance-report.txt"), 6u);
}

TEST(DiagnosticsFiles, RefusesLinkedFoldersAndFiles) {
    TempDir dir;
    const std::string real = dir.path + "/real";
    std::filesystem::create_directory(real);
    std::filesystem::create_directory_symlink(real, dir.path + "/linked");
    EXPECT_EQ(writeDiagnosticsFile(dir.path + "/linked", "x", DiagnosticsFile::workspace),
              WriteResult::noPermission);

    std::ofstream(dir.path + "/elsewhere") << "keep";
    std::filesystem::create_symlink(dir.path + "/elsewhere", real + "/workspace.jsonl");
    EXPECT_EQ(writeDiagnosticsFile(real, "x", DiagnosticsFile::workspace),
              WriteResult::noPermission);
    // Removes the link itself; the file it points to stays for the size check below.
    std::filesystem::remove(real + "/workspace.jsonl");
    std::ofstream(real + "/workspace.jsonl") << "";
    // A hard link is no symbolic link: the path is a regular file, and only its link count of 2
    // tells that it has another name.
    ASSERT_EQ(::link((real + "/workspace.jsonl").c_str(), (dir.path + "/second").c_str()), 0);
    EXPECT_EQ(writeDiagnosticsFile(real, "x", DiagnosticsFile::workspace),
              WriteResult::noPermission);
    // The refusals must also have left the contents alone: "keep" is still 4 bytes and the second
    // name still empty.
    EXPECT_EQ(std::filesystem::file_size(dir.path + "/elsewhere"), 4u);
    EXPECT_EQ(std::filesystem::file_size(dir.path + "/second"), 0u);
}

}  // namespace
}  // namespace quorlex::diagnostics
