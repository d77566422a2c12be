// The reply form answers only a genuine, fresh request of this user: every refusal leaves the
// request in place and writes nothing; an accepted request gets exactly one reply object.
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/UsageReader.hpp"

namespace quorlex::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Puts a complete, acceptable request on disk and then either spoils one detail of it or carries
// it through to the reply. The fixture holds the command line, the folder with request.json and
// reply.json, and an open descriptor on the reply file. accept() compares these with one another
// and takes the request away, runUsageReader() or append() then writes through the descriptor, and
// the tests read the result back by path. A request can be accepted once, so a test that needs a
// second one rebuilds the folder first.
const std::string requestId = "0123456789abcdef0123456789abcdef";

// Gives a wall-clock time in milliseconds since the epoch, counted from the moment of the call; a
// negative offset lies in the past.
std::int64_t msFromNow(std::chrono::milliseconds offset) {
    return std::chrono::duration_cast<std::chrono::milliseconds>((Clock::now() + offset).time_since_epoch()).count();
}

class RequestFolder : public ::testing::Test {
  public:
    void SetUp() override {
        // The process id keeps test processes running side by side apart. Tests within one process
        // share the path, so TearDown has to remove it before the next SetUp.
        home = fs::temp_directory_path() / ("quor-reader-" + std::to_string(::getpid()));
        folder = usageReaderRequestFolder(home.string(), requestId);
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        // Thirty seconds leave room for a slow run and stay well below the 61 seconds that are
        // refused as too far ahead.
        commandLine = {requestId, msFromNow(std::chrono::seconds(30)), {"preflight"}};
        writeRequest(commandLine);
        // The temporary stream closes at the end of the statement and leaves an empty file, ready
        // for the chmod and the open that follow.
        std::ofstream(folder / "reply.json");
        ::chmod((folder / "reply.json").c_str(), 0600);
        replyFd = ::open((folder / "reply.json").c_str(), O_WRONLY);
    }
    void TearDown() override {
        ::close(replyFd);
        // Removes the whole tree, including the extra files and links that a refusal case put
        // there.
        fs::remove_all(home);
    }
    // Writes the given command line as the request file. The stream is closed before the mode is
    // set, and the explicit chmod makes the mode independent of the umask.
    void writeRequest(const ReplyCommandLine& line, mode_t mode = 0600) {
        const nlohmann::json request{{"requestID", line.requestId}, {"deadlineMs", line.deadlineMs}, {"arguments", line.arguments}};
        std::ofstream(folder / "request.json", std::ios::trunc) << request.dump();
        ::chmod((folder / "request.json").c_str(), mode);
    }
    // Reads the fixture's fields at the time of the call, so whatever a test changed in them
    // before takes effect.
    std::optional<UsageReaderReply> accept() { return UsageReaderReply::accept(commandLine, home.string(), replyFd); }
    // Opens the file by path, because the fixture's descriptor is write-only.
    std::string replyText() {
        std::ifstream in(folder / "reply.json");
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    fs::path home, folder;
    ReplyCommandLine commandLine;
    int replyFd = -1;
};

TEST_F(RequestFolder, RefusalsKeepTheRequestAndWriteNothing) {
    // Each entry changes one thing in an otherwise valid setup, so a refusal can be put down to
    // that one thing. Some miss by the least possible amount: one letter's case in the arguments,
    // one millisecond in the deadline, one byte in the size.
    const std::vector<std::pair<const char*, std::function<void(RequestFolder&)>>> refusals{
        {"upper-case id", [](RequestFolder& t) { t.commandLine.requestId = "0123456789ABCDEF0123456789ABCDEF"; }},
        {"short id", [](RequestFolder& t) { t.commandLine.requestId = "abc"; }},
        {"deadline 61 s ahead", [](RequestFolder& t) { t.commandLine.deadlineMs = msFromNow(std::chrono::seconds(61)); }},
        {"deadline past", [](RequestFolder& t) { t.commandLine.deadlineMs = msFromNow(-std::chrono::seconds(1)); }},
        {"folder 0755", [](RequestFolder& t) { ::chmod(t.folder.c_str(), 0755); }},
        {"reply not stdout", [](RequestFolder& t) {
             ::close(t.replyFd);
             // The other file gets the same mode as reply.json, so what sets it apart is that it
             // is a different file.
             std::ofstream(t.folder / "other.json");
             ::chmod((t.folder / "other.json").c_str(), 0600);
             // Stored in the fixture's field so that TearDown closes this descriptor in place of
             // the one closed above.
             t.replyFd = ::open((t.folder / "other.json").c_str(), O_WRONLY);
         }},
        {"reply two links", [](RequestFolder& t) { fs::create_hard_link(t.folder / "reply.json", t.home / "extra"); }},
        {"request 0644", [](RequestFolder& t) { ::chmod((t.folder / "request.json").c_str(), 0644); }},
        {"request empty", [](RequestFolder& t) { std::ofstream(t.folder / "request.json", std::ios::trunc); }},
        {"request too big", [](RequestFolder& t) {
             std::ofstream(t.folder / "request.json", std::ios::trunc) << std::string(usageReaderRequestLimit + 1, ' ');
         }},
        {"arguments differ", [](RequestFolder& t) { t.commandLine.arguments = {"preflighT"}; }},
        {"deadline differs", [](RequestFolder& t) { t.commandLine.deadlineMs += 1; }},
    };
    for (const auto& [name, spoil] : refusals) {
        // GoogleTest runs SetUp and TearDown once per test, so the loop rebuilds the folder itself
        // for each entry. The calls stay paired: the first TearDown ends the framework's SetUp,
        // and the framework's TearDown ends the last one here.
        TearDown();
        SetUp();
        spoil(*this);
        EXPECT_FALSE(accept()) << name;
        EXPECT_TRUE(fs::exists(folder / "request.json")) << name;
        EXPECT_EQ(replyText(), "") << name;
    }
}

TEST_F(RequestFolder, PreflightRepliesOnceAndRemovesTheRequest) {
    auto reply = accept();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(fs::exists(folder / "request.json"));
    // The deadline was set 30 seconds ahead in SetUp; the time spent since then may bring the
    // whole seconds down to 29.
    EXPECT_GE(reply->alarmSeconds(), 29);
    EXPECT_LE(reply->alarmSeconds(), 30);
    std::ostringstream out, err;
    EXPECT_EQ(runUsageReader({"preflight"}, &*reply, {out, err}), 0);
    // Parsing the whole file also proves that there is a single reply, since a second object after
    // the first would make parse() throw.
    const auto object = nlohmann::json::parse(replyText());
    EXPECT_EQ(object["protocolVersion"], 2);
    EXPECT_EQ(object["requestID"], requestId);
    EXPECT_EQ(object["exitCode"], 0);
    EXPECT_EQ(object["diagnostic"], "");
    const std::string output = object["output"];
    EXPECT_EQ(output.back(), '\n');
    // The output is itself JSON text inside a string, with its own protocol version: 1 here,
    // against 2 for the reply around it. The line break at its end is white space to the parser.
    EXPECT_EQ(nlohmann::json::parse(output)["protocolVersion"], 1);
    // With a reply to write to, nothing goes to the ordinary output streams.
    EXPECT_TRUE(out.str().empty() && err.str().empty());
}

TEST_F(RequestFolder, RefusedVerbStillRepliesWithItsCode) {
    commandLine.arguments = {"reload"};
    // The file has to be written again because accept() refuses arguments that differ from the
    // request's.
    writeRequest(commandLine);
    auto reply = accept();
    ASSERT_TRUE(reply);
    std::ostringstream out, err;
    EXPECT_EQ(runUsageReader({"reload"}, &*reply, {out, err}), 7);
    const auto object = nlohmann::json::parse(replyText());
    EXPECT_EQ(object["exitCode"], 7);
    EXPECT_EQ(object["output"], "");
    EXPECT_EQ(object["diagnostic"], "The monitor needs its own permission to read or control a browser.");
}

TEST_F(RequestFolder, OutputLimitIsInclusiveAndDeadlineEndsTheReply) {
    auto reply = accept();
    ASSERT_TRUE(reply);
    // The text is one byte short of the limit, yet the stored output below measures exactly the
    // limit, so one byte is added to it. The next append is refused with 11 even though its text
    // is empty.
    EXPECT_EQ(reply->append(std::string(usageReaderOutputLimit - 1, 'x')), 0);
    EXPECT_EQ(reply->append(""), 11);
    EXPECT_EQ(nlohmann::json::parse(replyText())["output"].get<std::string>().size(), usageReaderOutputLimit);

    // The first request has been used up, so the second half starts from a new folder and a new
    // deadline.
    TearDown();
    SetUp();
    auto now = Clock::now();
    // The clock is passed in and reads a local variable by reference. Moving that variable on by
    // 31 seconds passes the 30-second deadline without any waiting.
    auto late = UsageReaderReply::accept(commandLine, home.string(), replyFd, [&now] { return now; });
    ASSERT_TRUE(late);
    now += std::chrono::seconds(31);
    EXPECT_EQ(late->append("page"), 12);
    EXPECT_EQ(nlohmann::json::parse(replyText())["diagnostic"], "The observation request expired.");
}

TEST(Preflight, KeysSortedAndChromeFoundByProcessName) {
    // Compared as text, not as parsed JSON, because the order of the keys and the lack of spaces
    // are part of what is checked.
    EXPECT_EQ(usageReaderPreflight(true), R"({"accessibility":false,"chrome":true,"protocolVersion":1})");
    const fs::path proc = fs::temp_directory_path() / ("quor-proc-" + std::to_string(::getpid()));
    fs::create_directories(proc / "17");
    // A folder whose name is not a process number and which has no comm file, as a real /proc also
    // has entries that are not processes.
    fs::create_directories(proc / "self");
    std::ofstream(proc / "17" / "comm") << "bash\n";
    EXPECT_FALSE(chromeIsRunning(proc.string()));
    fs::create_directories(proc / "18");
    // The name ends in a line break, as the kernel writes it, so the match has to hold in spite of
    // it. The bash entry stays, which shows that one matching process among others is enough.
    std::ofstream(proc / "18" / "comm") << "chrome\n";
    EXPECT_TRUE(chromeIsRunning(proc.string()));
    fs::remove_all(proc);
}

}  // namespace
}  // namespace quorlex::shell
