// The command line decides the mode before any window exists; the app's options pick the
// initial connection and read the token file carefully.
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "shell/LaunchOptions.hpp"

namespace quorlex::shell {
namespace {

using Args = std::vector<std::string>;
// An id of 32 characters, the form that the parsed replies below carry.
const std::string id(32, 'a');

TEST(LaunchDecision, FirstRuleThatAppliesDecides) {
    struct Case {
        Args arguments;
        LaunchKind kind;
        bool replyParsed;
    };
    // `--demo` wins over the other modes whichever comes first. A reply keeps its kind even when
    // it cannot be parsed: a missing id, a deadline of "soon" or of nothing, no "--", or nothing
    // after the "--" leave only `reply` empty.
    const std::vector<Case> cases{
        {{"quor"}, LaunchKind::application, false},
        {{"quor", "--run-schedules"}, LaunchKind::runSchedules, false},
        {{"quor", "--run-schedules", "--demo"}, LaunchKind::application, false},
        {{"quor", "--demo", "--run-schedules"}, LaunchKind::application, false},
        {{"quor", "--demo", "--usage-reader-reply", id, "1", "--", "preflight"}, LaunchKind::application, false},
        {{"quor", "--usage-reader"}, LaunchKind::usageReader, false},
        {{"quor", "--usage-reader-reply", id, "1700000000000", "--", "preflight"}, LaunchKind::usageReaderReply, true},
        {{"quor", "--usage-reader-reply"}, LaunchKind::usageReaderReply, false},
        {{"quor", "--usage-reader-reply", id, "soon", "--", "preflight"}, LaunchKind::usageReaderReply, false},
        {{"quor", "--usage-reader-reply", id, "", "--", "preflight"}, LaunchKind::usageReaderReply, false},
        {{"quor", "--usage-reader-reply", id, "5", "preflight"}, LaunchKind::usageReaderReply, false},
        {{"quor", "--usage-reader-reply", id, "5", "--"}, LaunchKind::usageReaderReply, false},
    };
    for (const Case& c : cases) {
        const LaunchDecision decision = decideLaunch(c.arguments);
        // The argument count is printed as a hint to which case failed.
        EXPECT_EQ(decision.kind, c.kind) << c.arguments.size();
        EXPECT_EQ(decision.reply.has_value(), c.replyParsed) << c.arguments.size();
    }
    // A negative deadline parses too, and everything after the "--" is passed on in order, here
    // "read" and "x".
    const auto reply = decideLaunch({"quor", "--usage-reader-reply", id, "-12", "--", "read", "x"}).reply;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->deadlineMs, -12);
    EXPECT_EQ(reply->arguments, (Args{"read", "x"}));
    EXPECT_EQ(decideLaunch({"quor", "--usage-reader", "preflight", "x"}).readerArguments, (Args{"preflight", "x"}));
}

TEST(LaunchDecision, DeadlineIsAStrictSignedInteger) {
    // One leading sign is accepted, and both ends of the 64-bit range are still valid.
    EXPECT_EQ(parseDeadline("+42"), 42);
    EXPECT_EQ(parseDeadline("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseDeadline("9223372036854775807"), INT64_MAX);
    // The first value is one above the largest and is refused, not clamped. Spaces, a lone sign, a
    // second sign, exponents and hex are refused as well.
    for (const char* bad : {"9223372036854775808", " 1", "1 ", "+", "-", "1e3", "0x10", "", "++1"})
        EXPECT_FALSE(parseDeadline(bad)) << bad;
}

// Gives each test a folder that doubles as the home directory, so "~/token" means the file written
// there. The process id in its name keeps test processes running at once apart.
class TokenFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("quor-launch-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        environment["HOME"] = folder.string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // The stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before the mode is set. Setting the mode explicitly makes it independent of the umask;
    // the default lets only the owner read and write.
    std::string write(const std::string& name, const std::string& bytes, mode_t mode = 0600) {
        const auto path = folder / name;
        std::ofstream(path) << bytes;
        ::chmod(path.c_str(), mode);
        return path.string();
    }
    std::filesystem::path folder;
    client::Environment environment;
};

TEST_F(TokenFolder, ConnectionFollowsTheArguments) {
    write("token", "qrd_secret\n");
    struct Case {
        Args arguments;
        LaunchConnection expected;
    };
    using K = LaunchConnection::Kind;
    // A token file counts only along with a URL, and `--demo` overrides the URL. A URL option
    // without a value is still remote, with an empty address. The address keeps its spaces while
    // the token loses its newline, the first of two URLs is used, and a missing file leaves the
    // token empty.
    const std::vector<Case> cases{
        {{"quor"}, {K::local, "", ""}},
        {{"quor", "--quord-token-file", "~/token"}, {K::local, "", ""}},
        {{"quor", "--demo", "--quord-url", "https://a"}, {K::preview, "", ""}},
        {{"quor", "--quord-url"}, {K::remote, "", ""}},
        {{"quor", "--quord-url", "https://a", "--quord-token-file"}, {K::remote, "https://a", ""}},
        {{"quor", "--quord-url", " https://a ", "--quord-token-file", "~/token"}, {K::remote, " https://a ", "qrd_secret"}},
        {{"quor", "--quord-url", "https://a", "--quord-url", "https://b"}, {K::remote, "https://a", ""}},
        {{"quor", "--quord-url", "https://a", "--quord-token-file", "~/missing"}, {K::remote, "https://a", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(readAppOptions(c.arguments, environment).connection, c.expected);
    EXPECT_TRUE(readAppOptions({"quor", "--demo"}, environment).demo);
}

TEST_F(TokenFolder, TokenFileIsReadOnlyWhenItIsThisUsersOwnFile) {
    // Blanks on both sides are trimmed: "  tok\n\n" gives "tok".
    const std::string good = write("good", "  tok\n\n");
    EXPECT_EQ(readTokenFile(good, environment).token, "tok");
    EXPECT_TRUE(readTokenFile(good, environment).warning.empty());

    // Mode 0644 lets others read the file. The token is still used, but a warning comes with it.
    const std::string shared = write("shared", "tok", 0644);
    const TokenFileRead sharedRead = readTokenFile(shared, environment);
    EXPECT_EQ(sharedRead.token, "tok");
    EXPECT_NE(sharedRead.warning.find("other users"), std::string::npos);
    EXPECT_EQ(sharedRead.warning.find("tok\n"), std::string::npos);

    // The target is the file accepted above, so it is the link itself that is refused, with a
    // warning.
    std::filesystem::create_symlink(good, folder / "link");
    EXPECT_EQ(readTokenFile((folder / "link").string(), environment).token, "");
    EXPECT_FALSE(readTokenFile((folder / "link").string(), environment).warning.empty());

    // The byte E9 at the end starts a UTF-8 sequence that never continues, so the content is not
    // valid text and no token is taken.
    EXPECT_EQ(readTokenFile(write("latin1", "tok\xE9"), environment).token, "");
    // A folder is not a regular file and gives no token either.
    EXPECT_EQ(readTokenFile(folder.string(), environment).token, "");
}

TEST(Updates, OfferedOnlyWithAFeedAndNeverInTheDemo) {
    EXPECT_FALSE(shouldOfferUpdates(std::nullopt, {"quor"}));
    // A feed of nothing but blanks counts as no feed.
    EXPECT_FALSE(shouldOfferUpdates(std::string(" \n"), {"quor"}));
    EXPECT_FALSE(shouldOfferUpdates(std::string("https://feed"), {"quor", "--demo"}));
    EXPECT_TRUE(shouldOfferUpdates(std::string("https://feed"), {"quor"}));
}

}  // namespace
}  // namespace quorlex::shell
