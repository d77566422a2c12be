// The HTTPS transport: endpoint checks and normalisation as a table, then a local TLS server
// for the headers and body sent, statuses and error bodies, a redirect that is not followed,
// the HTTP client's own time-out, and a refused endpoint that sends nothing.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <filesystem>
#include <fstream>

#include "TestSupport.hpp"
#include "TlsTestServer.hpp"
#include "client/HttpRpcTransport.hpp"
#include "client/ReplyCap.hpp"
#include "client/QuorRadozuClient.hpp"

namespace quorlex::client {
namespace {

using testing::await;
using testing::HttpResponse;
using testing::TlsTestServer;

// Each row holds either the normalised URL or the text of the error, so one loop covers accepted
// and refused endpoints alike.
TEST(HttpEndpoint, IsCheckedAndNormalised) {
    const std::string enter =
        "Invalid remote endpoint URL: Enter the address of the remote daemon.";
    const std::string https = "Invalid remote endpoint URL: Use HTTPS for a remote daemon.";
    const std::string query =
        "Bearer tokens must be sent in the Authorization header, never in URL query parameters.";
    // An accepted address keeps its port and base path, loses query and fragment, has scheme and
    // host in lower case, and ends in /v1/rpc exactly once: "/base?page=2#top" becomes
    // "/base/v1/rpc", while "/v1/rpc/" only loses its slash. Plain HTTP passes for loopback hosts
    // alone. A query such as page=2 is just dropped, but a token-like name is refused whatever its
    // case, and even without a value, as in "?a=1&key".
    const std::pair<const char*, std::string> cases[] = {
        {"https://mac.example", "https://mac.example/v1/rpc"},
        {"  https://mac.example/\n", "https://mac.example/v1/rpc"},
        {"HTTPS://MAC.example:8443/v1/rpc", "https://mac.example:8443/v1/rpc"},
        {"https://mac.example/v1/rpc/", "https://mac.example/v1/rpc"},
        {"https://mac.example/base/", "https://mac.example/base/v1/rpc"},
        {"https://mac.example/base?page=2#top", "https://mac.example/base/v1/rpc"},
        {"http://localhost:7842", "http://localhost:7842/v1/rpc"},
        {"http://127.0.0.1", "http://127.0.0.1/v1/rpc"},
        {"HTTP://[::1]:9", "http://[::1]:9/v1/rpc"},
        {"   ", enter},
        {"mac.example", enter},
        {"ftp://mac.example", enter},
        {"https://", enter},
        {"https://user@mac.example", enter},
        {"https://@mac.example", enter},
        {"https://mac example", enter},
        {"http://mac.example", https},
        {"https://mac.example/?Access_Token=x", query},
        {"https://mac.example/?a=1&key", query},
    };
    for (const auto& [endpoint, expected] : cases) {
        SCOPED_TRACE(endpoint);
        // The expected text tells the two outcomes apart. A URL never equals an error sentence, so
        // a bad endpoint that is let through fails in the first comparison, and a good one that is
        // refused fails in the second.
        try {
            EXPECT_EQ(normalizedRpcEndpoint(endpoint).toString(QUrl::FullyEncoded).toStdString(),
                      expected);
        } catch (const QuorRPCError& error) {
            EXPECT_EQ(error.errorDescription(), expected);
        }
    }
}

TEST(HttpReasonPhrase, NamesStatusesAsTheClientDoes) {
    EXPECT_EQ(httpReasonPhrase(404), "not found");
    EXPECT_EQ(httpReasonPhrase(502), "bad gateway");
    // 599 has no registered phrase of its own, so this row shows the general wording used for a
    // 5xx status.
    EXPECT_EQ(httpReasonPhrase(599), "server error");
}

class HttpsTransport : public ::testing::Test {
  protected:
    void TearDown() override {
        // The test body's transports are gone by now, so this gives up the fixture's own share of
        // the session before the wait for its worker. The server is a member and is destroyed only
        // after TearDown, so it is still there while the worker ends.
        session.reset();
        testing::waitForHttpWorkerToEnd();
    }

    // The method name is not written into the body. It only decides the flag passed to
    // sendRawJSON, which is true for board.connect alone, so a test picks the error handling it
    // wants by the name it gives.
    std::string send(const std::string& method, const std::string& body = R"({"id":"req-1"})",
                     const std::string& token = "tok") {
        const HttpRpcTransport transport(server.url(), token, session);
        return await(transport.sendRawJSON(body, 5, method == "board.connect", {}));
    }
    // Only a QuorRPCError is returned. A transport error of another type passes through, and a
    // call that succeeds reaches the throw below, so neither can be taken for the expected
    // failure.
    QuorRPCError failure(const std::string& method) {
        try {
            send(method);
        } catch (const QuorRPCError& error) {
            return error;
        }
        throw std::runtime_error("no failure");
    }

    // Qt objects with sockets need the application first.
    QCoreApplication& app = testing::application();
    TlsTestServer server;
    std::shared_ptr<QNetworkAccessManager> session = std::make_shared<QNetworkAccessManager>();
};

TEST_F(HttpsTransport, PostsTheBodyWithTheBearerToken) {
    server.respond({200, R"({"ok":true,"result":{}})"});
    // The token goes in with a space and a line feed around it and must arrive as "Bearer tok",
    // since a line feed cannot be part of a header value.
    EXPECT_EQ(send("daemon.ping", R"({"id":"req-1","method":"daemon.ping","params":{}})", " tok\n"),
              R"({"ok":true,"result":{}})");
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/rpc");
    EXPECT_EQ(request.body, R"({"id":"req-1","method":"daemon.ping","params":{}})");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer tok");
    EXPECT_EQ(request.headers.at("content-type"), "application/json");
    EXPECT_EQ(request.headers.at("accept"), "application/json");

    // A token of blanks trims to nothing, and then the header is left out altogether instead of
    // being sent with an empty credential.
    send("daemon.ping", "{}", "  ");
    EXPECT_FALSE(server.requests().back().headers.count("authorization"));
}

TEST_F(HttpsTransport, StatusesAndErrorBodies) {
    // The same envelope is used with both flag values: board.connect turns it into the daemon's
    // own code and message, while session.list keeps status 500 with the body as plain text.
    const std::string envelope =
        R"({"ok":false,"error":{"code":"insufficient_scope","message":"needs admin"}})";
    struct Case {
        const char* name;
        HttpResponse response;
        const char* method;
        QuorRPCError error;
    };
    // This page is 6 + 300 + 7 = 313 bytes long, so it exceeds the 256 bytes an error keeps. With
    // the flag set, a body that is no envelope gives way to the reason phrase.
    const std::string html = "<html>" + std::string(300, 'x') + "</html>";
    // In the row cut inside a character the body is 255 + 2 = 257 bytes. A cut at 256 would leave
    // the first half of a two-byte UTF-8 character, and the expected text is then empty, not a
    // broken string.
    const Case cases[] = {
        {"refusal body read",
         {500, envelope},
         "board.connect",
         QuorRPCError::daemonError("insufficient_scope", "needs admin")},
        {"refusal body not read",
         {500, envelope},
         "session.list",
         QuorRPCError::httpStatus(500, envelope)},
        {"html with the flag",
         {404, html},
         "board.connect",
         QuorRPCError::httpStatus(404, "not found")},
        {"html cut to 256 bytes",
         {404, html},
         "session.list",
         QuorRPCError::httpStatus(404, html.substr(0, 256))},
        {"cut inside a character",
         {500, std::string(255, 'a') + "\xc3\xa9"},
         "session.list",
         QuorRPCError::httpStatus(500, "")},
        {"empty body with the flag",
         {502, ""},
         "board.connect",
         QuorRPCError::httpStatus(502, "bad gateway")},
        {"empty body", {502, ""}, "session.list", QuorRPCError::httpStatus(502, "")},
        {"success without a body", {200, ""}, "session.list", QuorRPCError::emptyResponse()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.respond(c.response);
        EXPECT_EQ(failure(c.method), c.error);
    }
}

TEST_F(HttpsTransport, AReplyOverTheCapFails) {
    // One byte over the limit is the smallest body that must fail, and status 200 makes sure that
    // the size alone is the cause.
    server.respond({200, std::string(static_cast<std::size_t>(maxReplyBytes) + 1, ' ')});
    EXPECT_EQ(failure("session.list"), replyTooLarge());
}

TEST_F(HttpsTransport, ARedirectIsNotFollowed) {
    TlsTestServer elsewhere;
    server.respond({302, "moved", {{"Location", elsewhere.url("/steal")}}});
    EXPECT_EQ(failure("daemon.ping"), QuorRPCError::httpStatus(302, "moved"));
    // A followed redirect would arrive a little later through the event loop. Without this pause
    // the check below could pass merely because it looked too early.
    testing::spinFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(HttpsTransport, TheClientsOwnTimeOutPassesThrough) {
    server.respond({200, "", {}, true});
    const HttpRpcTransport transport(server.url(), "tok", session);
    // The fixture's failure() does not fit here, because this error is an HttpTransportError and
    // must reach the caller without being turned into a QuorRPCError.
    try {
        await(transport.sendRawJSON("{}", 0.3, false, {}));
        ADD_FAILURE() << "no time-out";
    } catch (const HttpTransportError& error) {
        EXPECT_EQ(error.kind(), HttpTransportError::Kind::timedOut);
    }
}

TEST_F(HttpsTransport, ACallToARefusedEndpointSendsNothing) {
    server.respond({200, R"({"ok":true,"result":{"pid":1}})"});
    // The host only begins with "localhost", so it does not count as loopback. Building the client
    // does not throw; the refusal comes out of the task that ping returns.
    const QuorRadozuClient plain(RemoteHttpTarget{
        "http://localhost.example:" + std::to_string(server.port()), "tok", session});
    EXPECT_EQ(testing::failureOf<QuorRPCError>(plain.ping()),
              QuorRPCError::invalidEndpoint("Use HTTPS for a remote daemon."));
    // This address does lead to the running server, so a request sent in spite of the refusal
    // would show up in its list below.
    const QuorRadozuClient leaky(RemoteHttpTarget{server.url("/?token=tok"), "tok", session});
    EXPECT_EQ(testing::failureOf<QuorRPCError>(leaky.ping()),
              QuorRPCError::tokenInQueryForbidden());
    EXPECT_TRUE(server.requests().empty());

    // The same calls through a good endpoint; the long poll names no terminal tails remotely.
    const QuorRadozuClient remote(RemoteHttpTarget{server.url(), "tok", session});
    EXPECT_EQ(await(remote.ping()).pid, 1);
    server.respond({200, R"({"ok":true,"result":{"daemon_version":"1"}})"});
    await(remote.workspaceUpdate(nullptr, false, false, std::nullopt));
    const Json params = Json::parse(server.requests().back().body)["params"];
    EXPECT_FALSE(params.contains("workspace_terminal_tails"));
}

}  // namespace
}  // namespace quorlex::client
