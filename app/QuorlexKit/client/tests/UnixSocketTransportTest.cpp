// The control-socket transport against a scripted server: framing of the request and the
// reply, every failure kind with its sentence, the history cap, time-outs at each stage and
// cancellation in the middle of a read.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "TestSupport.hpp"
#include "client/ReplyCap.hpp"
#include "client/UnixSocketTransport.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex::client {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::Connection;
using testing::ScriptedServer;
using testing::TempDir;

// Sends one line and returns the reply. keepReply writes into the local string, which therefore
// has to live until await returns.
std::string raw(const UnixSocketTransport& transport, std::string request) {
    std::string reply;
    await(transport.sendRawLine(std::move(request), keepReply(reply)));
    return reply;
}

// The failing counterpart of raw(): returns the QuorRPCError the call ended with, so tests can
// compare it as a value.
QuorRPCError rawFailure(const UnixSocketTransport& transport, std::string request = "{}") {
    std::string reply;
    return testing::failureOf<QuorRPCError>(
        transport.sendRawLine(std::move(request), keepReply(reply)));
}

// Each row pairs a request with the exact bytes the server must receive, and the server's bytes
// with the reply the caller must get. The reply never includes its line feed.
TEST(UnixSocketTransport, FramesTheRequestAndTakesTheFirstLine) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string request;
        // What must arrive at the server: the request with exactly one line feed at its end,
        // whether or not the caller supplied it.
        std::string sentLine;
        std::string serverSends;
        std::string reply;
    };
    // In the last row the server closes without a line feed; the end of the stream then ends the
    // reply, and the bytes read so far are returned.
    const Case cases[] = {
        {"line feed appended", R"({"a":1})", "{\"a\":1}\n", "{\"ok\":true}\n", R"({"ok":true})"},
        {"line feed kept", "{\"a\":1}\n", "{\"a\":1}\n", "{\"ok\":true}\n", R"({"ok":true})"},
        {"empty request", "", "\n", "x\n", "x"},
        {"second line dropped", "{}", "{}\n", "{\"first\":1}\n{\"second\":2}\n", R"({"first":1})"},
        {"close without line feed", "{}", "{}\n", R"({"closed":true})", R"({"closed":true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server on the same path in each round; the previous one is gone by then because it
        // lives inside the loop body.
        ScriptedServer server(dir / "d.sock", testing::replyWith(c.serverSends));
        const UnixSocketTransport transport(dir / "d.sock", 2000);
        EXPECT_EQ(raw(transport, c.request), c.reply);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0], c.sentLine);
    }
}

// Every block uses the same path, so the order and the scopes matter: each must leave the path
// free for the next server to bind.
TEST(UnixSocketTransport, FailureKindsCarryTheirSentences) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    {
        SCOPED_TRACE("no file at the path");
        const auto error = rawFailure(UnixSocketTransport(socket, 500));
        EXPECT_EQ(error, QuorRPCError::socketNotFound(socket));
        EXPECT_EQ(error.errorDescription(), "Local daemon socket not found at " + socket);
    }
    {
        SCOPED_TRACE("a socket file nobody listens on");
        // Leaves a socket file without a listener, so the existence check passes and connect is
        // what fails, with the system's own text for ECONNREFUSED.
        testing::bindStaleSocket(socket);
        const auto error = rawFailure(UnixSocketTransport(socket, 500));
        EXPECT_EQ(error, QuorRPCError::connectionFailed(std::strerror(ECONNREFUSED)));
        ::unlink(socket.c_str());
    }
    {
        SCOPED_TRACE("empty reply and immediate close");
        // A line feed alone is a complete but empty line, and is reported the same way as a close
        // without any bytes, which the next block covers.
        ScriptedServer lone(socket, testing::replyWith("\n"));
        EXPECT_EQ(rawFailure(UnixSocketTransport(socket, 500)), QuorRPCError::emptyResponse());
    }
    {
        ScriptedServer closes(socket, testing::replyWith(""));
        const auto error = rawFailure(UnixSocketTransport(socket, 500));
        EXPECT_EQ(error, QuorRPCError::emptyResponse());
        EXPECT_EQ(error.errorDescription(), "Received empty response from quord");
    }
}

TEST(UnixSocketTransport, PathLengthIsCheckedAfterExistence) {
    TempDir dir;
    // 103 bytes of path fit the 104-byte address area with the terminator; 104 do not.
    const std::string base = dir.path + "/";
    // Pads the name up to the wanted total: a base of 30 bytes gets 73 letters to make 103.
    const std::string fits = base + std::string(103 - base.size(), 'a');
    const std::string tooLong = base + std::string(104 - base.size(), 'b');
    ASSERT_EQ(fits.size(), 103u);

    // Nothing exists at the long path yet, so the missing file is reported and not the length.
    EXPECT_EQ(rawFailure(UnixSocketTransport(tooLong, 500)), QuorRPCError::socketNotFound(tooLong));
    // Linux binds 104-byte paths, so a plain file stands in for the too-long socket.
    { std::ofstream(tooLong) << ""; }
    const auto error = rawFailure(UnixSocketTransport(tooLong, 500));
    EXPECT_EQ(error, QuorRPCError::socketPathTooLong(tooLong));
    EXPECT_EQ(error.errorDescription(), "Unix socket path exceeds the sun_path limit: " + tooLong);

    // The longest permitted path has to work for a real exchange, not merely pass the length
    // check.
    ScriptedServer server(fits, testing::replyWith("{}\n"));
    EXPECT_EQ(raw(UnixSocketTransport(fits, 500), "{}"), "{}");
}

// The timeout applies to each wait, not to the whole exchange, and the error names the stage that
// ran out: read, write or connect.
TEST(UnixSocketTransport, EveryWaitTimesOutOnItsOwn) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    {
        SCOPED_TRACE("read: the daemon accepts and never answers");
        // The handler holds the connection for up to five seconds, far beyond the 300 ms timeout,
        // so the client gives up first.
        ScriptedServer silent(socket,
                              [](Connection& c, const std::string&) { c.waitForClose(5s); });
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rawFailure(UnixSocketTransport(socket, 300)), QuorRPCError::timeout("read"));
        // The lower bound shows that the failure came from waiting and not from an early error.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    }
    {
        SCOPED_TRACE("a slow trickle keeps the exchange alive: each wait is fresh");
        ScriptedServer trickle(socket, [](Connection& c, const std::string&) {
            for (char byte : std::string("{\"slow\":1}")) {
                // Ten bytes at 150 ms each take about 1.5 s, well over the 400 ms timeout, yet no
                // single gap reaches it. A limit on the whole exchange would fail here.
                std::this_thread::sleep_for(150ms);
                c.send(std::string(1, byte));
            }
            c.send("\n");
        });
        EXPECT_EQ(raw(UnixSocketTransport(socket, 400), "{}"), R"({"slow":1})");
    }
    {
        SCOPED_TRACE("write: the daemon never reads a large request");
        ScriptedServer deaf(
            socket, [](Connection&, const std::string&) { std::this_thread::sleep_for(1500ms); },
            false);
        // 32 << 20 is 33,554,432 bytes, more than the socket buffers take in, so the write has to
        // block when nobody reads.
        const std::string huge(32 << 20, 'x');
        EXPECT_EQ(rawFailure(UnixSocketTransport(socket, 300), huge),
                  QuorRPCError::timeout("write"));
    }
    {
        SCOPED_TRACE("connect: the listen backlog is full");
        // Built by hand because this stage needs a listener that never accepts.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        ::unlink(socket.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 0), 0);
        std::vector<int> queued;
        // With a backlog of 0, a few pending connections fill the queue. They are non-blocking so
        // that the test itself does not hang once it is full, and their results do not matter.
        for (int i = 0; i < 4; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            queued.push_back(fd);
        }
        EXPECT_EQ(rawFailure(UnixSocketTransport(socket, 300)), QuorRPCError::timeout("connect"));
        for (int fd : queued) ::close(fd);
        ::close(listener);
    }
}

// A reply that reaches the cap but does not pass it is still accepted.
TEST(UnixSocketTransport, HistoryCapCountsWholeChunks) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    constexpr std::int64_t cap = 5242880;
    // The line feed counts: a reply of cap-1 bytes plus its line feed fills the cap exactly.
    const std::string exact(static_cast<std::size_t>(cap - 1), 'a');
    ScriptedServer fits(socket, testing::replyWith(exact + "\n"));
    std::string reply;
    await(UnixSocketTransport(socket, 2000)
              .sendCancellableLine("{}", cap, WorkPriority::utility, {}, keepReply(reply)));
    // The line feed counted towards the cap but is not part of the reply handed over.
    EXPECT_EQ(reply.size(), exact.size());
}

TEST(UnixSocketTransport, HistoryCapRefusesOneByteMore) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    constexpr std::int64_t cap = 5242880;
    // As many letters as the cap allows plus the line feed: 5,242,881 bytes, one too many.
    ScriptedServer over(socket, testing::replyWith(std::string(cap, 'a') + "\n"));
    std::string reply;
    const auto error = testing::failureOf<QuorRPCError>(
        UnixSocketTransport(socket, 2000)
            .sendCancellableLine("{}", cap, WorkPriority::utility, {}, keepReply(reply)));
    EXPECT_EQ(error, QuorRPCError::decodingFailed("History response too large"));
}

TEST(UnixSocketTransport, EveryReplyIsCappedWithOrWithoutTheHistoryCap) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    // One byte over the general limit and no line feed, so only the size can end the read with
    // this error.
    ScriptedServer over(socket, testing::replyWith(std::string(maxReplyBytes + 1, 'a')));
    std::string reply;
    // Both entry points are tried: this one takes no cap at all, the next is given nullopt for it.
    // Neither lifts the general limit.
    EXPECT_EQ(testing::failureOf<QuorRPCError>(
                  UnixSocketTransport(socket, 2000).sendRawLine("{}", keepReply(reply))),
              replyTooLarge());
    EXPECT_EQ(testing::failureOf<QuorRPCError>(UnixSocketTransport(socket, 2000)
                                                   .sendCancellableLine("{}", std::nullopt,
                                                                        WorkPriority::utility, {},
                                                                        keepReply(reply))),
              replyTooLarge());
}

TEST(UnixSocketTransport, CancellationEndsAReadAtOnceAndLeavesNoDescriptor) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    ScriptedServer silent(socket, [](Connection& c, const std::string&) { c.waitForClose(10s); });
    // The 5 s timeout lies well above the 2 s bound checked below, so an early end can only come
    // from the cancellation.
    const UnixSocketTransport transport(socket, 5000);
    // Created before the pipes are counted, so that anything the application opens for itself is
    // already in the starting number.
    testing::application();
    const int before = testing::openPipeCount();

    CancellationSource source;
    QTimer::singleShot(200, [&] { source.cancel(); });
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(
        await(transport.sendCancellableLine("{}", std::nullopt, WorkPriority::userInteractive,
                                            source.token(), keepReply(reply))),
        Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // None left open; the process's other pipes (a sanitizer's, a helper thread's) may close meanwhile.
    EXPECT_LE(testing::openPipeCount(), before);

    // An already cancelled token never touches the socket.
    const int connections = silent.connections();
    EXPECT_THROW(
        await(transport.sendCancellableLine("{}", std::nullopt, WorkPriority::userInteractive,
                                            source.token(), keepReply(reply))),
        Cancelled);
    EXPECT_EQ(silent.connections(), connections);
}

// The waits of one thread share their watchers: a wait cancelled from another thread ends at
// once, and the waits after it, cancellable or not, still get their replies.
TEST(UnixSocketTransport, WaitsAfterACancelledOneOnTheSameThreadGetTheirReplies) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    ScriptedServer server(socket, [](Connection& c, const std::string&) {
        // The reply comes after 300 ms and the cancellation after 100. The 280 ms bound below lies
        // between them, so passing it means the wait ended before any reply was due.
        std::this_thread::sleep_for(300ms);
        c.send("{\"ok\":true}\n");
    });
    const UnixSocketTransport transport(socket, 5000);
    testing::application();
    // One exchange with the given token; it throws Cancelled when the token is cancelled during
    // the wait.
    const auto frame = [&](CancellationToken token) {
        std::string reply;
        await(transport.sendCancellableLine("{}", std::nullopt, WorkPriority::userInteractive,
                                            std::move(token), keepReply(reply)));
        return reply;
    };

    CancellationSource source;
    std::thread canceller([&] {
        std::this_thread::sleep_for(100ms);
        source.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(frame(source.token()), Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 280ms);
    canceller.join();

    // Never cancelled: this wait can be cancelled but must run to its reply, even though the one
    // before it on this thread was cut short.
    CancellationSource unused;
    EXPECT_EQ(frame(unused.token()), R"({"ok":true})");
    std::string reply;
    // The same check for a wait without a token.
    await(transport.sendInteractiveLine("{}", keepReply(reply)));
    EXPECT_EQ(reply, R"({"ok":true})");
}

// The sockets this process holds open, the scripted server's among them.
int openSocketCount() {
    return testing::openDescriptorCount("socket:");
}

// Waits up to five seconds for `done`, which the server's threads make true. Events run
// meanwhile: a call closes its socket and makes the next connection on the loop's next turn.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    // Asks once more, so a condition that came true just as the deadline passed still counts.
    return done();
}

// Sends through the interactive call, the one these tests use to observe connections made ahead.
std::string writeOn(const UnixSocketTransport& transport) {
    std::string reply;
    await(transport.sendInteractiveLine("{}", keepReply(reply)));
    return reply;
}

// Counts connections against writes: after each reply one new connection is opened for the next
// write, so n writes lead to n + 1 connections with a single one waiting.
TEST(UnixSocketTransport, WritesGoOnTheConnectionMadeAheadAndOneWaitsAtMost) {
    TempDir dir;
    const std::string socket = dir / "d.sock";
    ScriptedServer server(socket, testing::replyWith("{\"ok\":true}\n"));
    // The last argument is true in every test here that expects a connection made ahead.
    const UnixSocketTransport transport(socket, 2000, false, true);
    testing::application();
    // The first write lets go of any connection an earlier test left waiting.
    EXPECT_EQ(writeOn(transport), R"({"ok":true})");
    // One connection carried the write and the second was opened after its reply.
    ASSERT_TRUE(eventually([&] { return server.connections() == 2; }));
    // Once the server has closed its end of the first.
    int waiting = openSocketCount();
    // Takes the socket count as settled after five equal readings in a row, 10 ms apart. A change
    // starts the count again, and 200 rounds, about two seconds, are the limit.
    for (int steady = 0, round = 0; steady < 5 && round < 200; ++round) {
        std::this_thread::sleep_for(10ms);
        const int now = openSocketCount();
        steady = now == waiting ? steady + 1 : 0;
        waiting = now;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(writeOn(transport), R"({"ok":true})");
    // One request from the first write and three from the loop; connections made ahead carry no
    // request until a write uses them.
    EXPECT_EQ(server.requests().size(), 4u);
    // Each later write took the one made after the reply before it, and one more waits.
    EXPECT_TRUE(eventually([&] { return server.connections() == 5; }));
    // The server closes its ends on its own threads.
    EXPECT_TRUE(eventually([&] { return openSocketCount() <= waiting; }));

    // A transport to another daemon never takes it (and closes it).
    const std::string other = dir / "e.sock";
    ScriptedServer second(other, testing::replyWith("{\"other\":true}\n"));
    const UnixSocketTransport elsewhere(other, 2000, false, true);
    EXPECT_EQ(writeOn(elsewhere), R"({"other":true})");
    // Unchanged at four: the write went to the second server, although a connection to the first
    // was waiting.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(second.requests().size(), 1u);
}

// Whatever happened to the waiting connection, the caller must see an ordinary reply. Each round
// spoils the second connection in one way, then expects the write to succeed on a third.
TEST(UnixSocketTransport, AConnectionMadeAheadThatCannotCarryTheWriteGivesWayToANewOne) {
    // What the daemon did to the connection made ahead before the write came.
    enum class Spoiled { closed, refusesWrites, spokeFirst };
    for (const Spoiled spoiled : {Spoiled::closed, Spoiled::refusesWrites, Spoiled::spokeFirst}) {
        SCOPED_TRACE(static_cast<int>(spoiled));
        TempDir dir;
        const std::string socket = dir / "d.sock";
        // Handlers run on the server's threads while the test reads and sets these flags, hence
        // atomics.
        std::atomic<int> accepted{0};
        std::atomic<bool> spoilt{false};
        std::atomic<bool> finished{false};
        ScriptedServer server(
            socket,
            [&](Connection& c, const std::string&) {
                // The first connection carries the first write; the second is the one made ahead
                // after its reply. Later ones are served normally.
                if (++accepted == 2) {
                    if (spoiled == Spoiled::closed) {
                        ::shutdown(c.fd(), SHUT_RDWR);
                        spoilt = true;
                        return;
                    }
                    if (spoiled == Spoiled::refusesWrites) {
                        // Open, and nothing to read on it, but a write fails.
                        ::shutdown(c.fd(), SHUT_RD);
                        spoilt = true;
                        // Keeps this handler on its connection until the test is done with the
                        // round, for five seconds at most.
                        eventually([&] { return finished.load(); });
                        return;
                    }
                    // These bytes arrive before any request, so they must not be taken for the
                    // reply to the next write.
                    c.send("{\"stale\":true}\n");
                    spoilt = true;
                }
                // An empty line means the connection ended without a request, as a connection made
                // ahead may, and then nothing is sent.
                if (!c.readLine().empty()) c.send("{\"ok\":true}\n");
            },
            false);
        const UnixSocketTransport transport(socket, 2000, false, true);
        testing::application();
        EXPECT_EQ(writeOn(transport), R"({"ok":true})");
        // The second write must not start before the waiting connection has been spoiled, or it
        // could still use it.
        ASSERT_TRUE(eventually([&] { return spoilt.load(); }));
        // A new connection, the third, carries it.
        EXPECT_EQ(writeOn(transport), R"({"ok":true})");
        // Four in all: the first, the spoiled one, its replacement, and one made ahead after the
        // second reply.
        EXPECT_TRUE(eventually([&] { return accepted == 4; }));
        finished = true;
    }
}

// Without a usable setting the path is built from HOME. Otherwise the setting is trimmed at both
// ends and a leading ~ becomes the home directory, while a space inside the path is kept.
TEST(UnixSocketTransport, DefaultSocketPathFollowsTheEnvironment) {
    const Environment home{{"HOME", "/home/tester"}};
    struct Case {
        // nullopt leaves the variable unset; a value of blanks only must give the same default
        // path.
        std::optional<std::string> configured;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, "/home/tester/.local/state/quor/quord/quord.sock"},
        {"   ", "/home/tester/.local/state/quor/quord/quord.sock"},
        {"  ~/run/q.sock \n", "/home/tester/run/q.sock"},
        {"/tmp/a b/q.sock", "/tmp/a b/q.sock"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row, so a value set for one does not carry over to the next.
        Environment environment = home;
        if (c.configured) environment["QUOR_CONTROL_SOCKET"] = *c.configured;
        EXPECT_EQ(UnixSocketTransport::defaultSocketPath(environment), c.expected);
    }
}

}  // namespace
}  // namespace quorlex::client
