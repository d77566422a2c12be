// The conversation usage loader on replies served in process (it publishes only a verified
// reply of its current source, drops one whose connection changed meanwhile, keeps its reading
// through transport trouble) and on a real quord; and the lineage control's texts.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <coroutine>

#include "AgentsTestSupport.hpp"
#include "agents/ConversationLineageButton.hpp"
#include "agents/ConversationUsageLoader.hpp"
#include "client/BlockingWait.hpp"
#include "client/QuorRadozuClient.hpp"
#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// Replies the test hands out one by one, in the order the loader asked.
struct FakeDaemon {
    // One request held open. The coroutine and the test share it, and either the reply or the
    // failure is filled in before the coroutine is resumed.
    struct Pending {
        UsageSource source;
        std::coroutine_handle<> waiting;
        std::optional<ConversationUsage> reply;
        std::exception_ptr failure;
    };
    // Reports not ready, so the coroutine suspends at each wait and leaves its handle in the
    // pending request. It returns nothing itself, because the outcome is read from the request
    // after the resume.
    struct Wait {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { pending->waiting = h; }
        void await_resume() const {}
    };
    std::vector<std::shared_ptr<Pending>> asked;

    // The source is taken by value and so lives in the coroutine's own frame across the
    // suspension. The cancellation token is ignored on purpose of the fake: a request the loader
    // has given up can still be answered late, which the tests of dropped replies need.
    static QCoro::Task<ConversationUsage> serve(FakeDaemon* daemon, UsageSource source,
                                                client::CancellationToken) {
        auto pending = std::make_shared<Pending>();
        pending->source = std::move(source);
        // Recorded before the suspension, so the test can address the request by its index as soon
        // as the loader has asked.
        daemon->asked.push_back(pending);
        // Built outside the awaited expression: GCC 12 may destroy its temporaries twice.
        Wait wait{pending};
        co_await wait;
        if (pending->failure) std::rethrow_exception(pending->failure);
        co_return *pending->reply;
    }
    // The lambda is no coroutine itself. It passes the daemon on as a plain argument, so the
    // suspended work does not depend on the lambda's captures staying alive.
    ConversationUsageLoader::Fetch fetch() {
        return [this](UsageSource source, client::CancellationToken cancel) {
            return serve(this, std::move(source), std::move(cancel));
        };
    }
    // The reply must be stored before the resume, since the coroutine runs on inside that call and
    // reads it at once. Each request can be answered once, as resuming a finished coroutine is
    // undefined, and an index that was not asked throws.
    void answer(std::size_t i, ConversationUsage reply) {
        asked.at(i)->reply = std::move(reply);
        asked.at(i)->waiting.resume();
    }
    void fail(std::size_t i, std::exception_ptr failure) {
        asked.at(i)->failure = std::move(failure);
        asked.at(i)->waiting.resume();
    }
    // Nothing may stay suspended past the test.
    ~FakeDaemon() {
        // A request with neither reply nor failure is still suspended, and answered ones must not
        // be resumed again. In the tests the loader is declared after the daemon and so is
        // destroyed first, which means these late cancellations arrive when the loader has already
        // gone.
        for (const auto& p : asked)
            if (!p->reply && !p->failure) {
                p->failure = std::make_exception_ptr(client::Cancelled());
                p->waiting.resume();
            }
    }
};

// Conversation A then B on device D; B is shown.
ConversationUsage verified() {
    // Agrees with source() below in every part: device D, A as the earlier conversation, and a
    // last generation B started at 20, which is the session shown. Changing one side alone makes
    // the reply belong to another conversation.
    ConversationUsage u;
    u.version = 1;
    u.conversation = {"D", "A", 10};
    u.coverage = "complete";
    u.tokens = ConversationUsage::Tokens{1500, {}, {}, {}, {}, {}};
    u.generations = {{"A", 10, "complete", "codex", "work", {}},
                     {"B", 20, "complete", "codex", "spare", {}}};
    return u;
}

// The defaults describe one fixed session, so two sources differ just in the generation or the
// client passed in.
UsageSource source(std::uint64_t generation = 1,
                   std::shared_ptr<client::QuorRadozuClient> client = {}) {
    return {"/tmp/quord.sock", std::move(client), generation, "B", 20, "D", NativeHistory{"A"}};
}

TEST(ConversationUsageLoader, PublishesOnlyAVerifiedReplyOfItsSource) {
    FakeDaemon daemon;
    ConversationUsageLoader loader(nullptr, daemon.fetch());
    QSignalSpy changed(&loader, &ConversationUsageLoader::changed);
    loader.setSource(source());
    // Setting a source asks straight away, without a turn of the event loop.
    ASSERT_EQ(daemon.asked.size(), 1u);
    EXPECT_TRUE(loader.loading());
    daemon.answer(0, verified());
    ASSERT_TRUE(loader.archive());
    EXPECT_EQ(*loader.archive(), (ConversationArchive{"D", verified().generations}));
    ASSERT_TRUE(loader.summary());
    // The label shortens the 1500 tokens of the reply to 1.5K.
    EXPECT_EQ(loader.summary()->label, "1.5K tokens");
    // The request and its reply together gave one signal, so starting to load did not announce a
    // change.
    EXPECT_EQ(changed.count(), 1);

    // The next poll's reply that is some other conversation drops the reading.
    loader.setActive(false);
    // Going inactive and active again brings the next request at once, so the test need not wait
    // for the poll.
    loader.setActive(true);
    ASSERT_EQ(daemon.asked.size(), 2u);
    EXPECT_TRUE(loader.archive()) << "kept while the app is in the background";
    auto other = verified();
    // Only the device differs from what the source asked for, E instead of D, and that is enough
    // to reject the reply.
    other.conversation.device_id = "E";
    daemon.answer(1, other);
    EXPECT_FALSE(loader.archive());
    EXPECT_FALSE(loader.summary());
    EXPECT_EQ(changed.count(), 2);
}

TEST(ConversationUsageLoader, DropsAReplyWhoseClientOrGenerationChanged) {
    const auto client = std::make_shared<client::QuorRadozuClient>(
        client::ConnectionTarget{client::UnixSocketTarget{"/tmp/quord.sock"}});
    // Both name the same conversation as the first source, so the reply to either would pass as
    // verified by its contents. Just the generation or the client tells them apart.
    const std::vector<std::pair<const char*, UsageSource>> changes = {
        {"another generation", source(2)},
        {"another client", source(1, client)},
    };
    for (const auto& [name, next] : changes) {
        SCOPED_TRACE(name);
        FakeDaemon daemon;
        ConversationUsageLoader loader(nullptr, daemon.fetch());
        loader.setSource(source());
        loader.setSource(next);
        ASSERT_EQ(daemon.asked.size(), 2u);
        EXPECT_EQ(daemon.asked[1]->source, next);
        // The older request is answered first, after its source was replaced. Its reply is a valid
        // one and must still not be published or end the loading of the newer request.
        daemon.answer(0, verified());
        EXPECT_FALSE(loader.archive());
        EXPECT_TRUE(loader.loading()) << "the new source's request still runs";
        daemon.answer(1, verified());
        EXPECT_TRUE(loader.archive());

        // A reading is published only for its own source, even before a new reply.
        loader.setSource(source(9));
        EXPECT_FALSE(loader.archive());
        loader.setSource(std::nullopt);
        // The third request came from source(9), and clearing the source added no fourth.
        EXPECT_EQ(daemon.asked.size(), 3u) << "no source asks nothing";
    }
}

TEST(ConversationUsageLoader, TransportTroubleKeepsTheReadingOtherFailuresDropIt) {
    // The flag says whether the reading survives. The first four errors tell nothing about the
    // conversation, so the last reading stays. In the other two a reply did come and was an error
    // or could not be read, so the reading goes.
    const std::vector<std::pair<QuorRPCError, bool>> table = {
        {QuorRPCError::socketNotFound("/tmp/quord.sock"), true},
        {QuorRPCError::connectionFailed("refused"), true},
        {QuorRPCError::timeout("reply"), true},
        {QuorRPCError::emptyResponse(), true},
        {QuorRPCError::daemonError("method_not_found", "no"), false},
        {QuorRPCError::decodingFailed("generations[1].coverage"), false},
    };
    for (const auto& [error, kept] : table) {
        SCOPED_TRACE(error.what());
        FakeDaemon daemon;
        ConversationUsageLoader loader(nullptr, daemon.fetch());
        loader.setSource(source());
        daemon.answer(0, verified());
        // Forces the second request, which then fails while a published reading exists.
        loader.setActive(false);
        loader.setActive(true);
        daemon.fail(1, std::make_exception_ptr(error));
        EXPECT_EQ(loader.archive() != nullptr, kept);
        EXPECT_FALSE(loader.loading()) << "the next attempt waits a minute";
    }
}

TEST(ConversationUsageLoader, ReadsTheUsageOfASessionFromARealDaemon) {
    LiveDaemonStore live;
    // The store connects in the background, so the spawn below has to wait until the connection is
    // live. On a timeout the connection's own issue is printed.
    ASSERT_TRUE(spinUntil([&] { return live.store->connectionState().isLive(); }))
        << live.store->connectionIssue().value_or("");
    SessionSpawnParams params;
    params.kind = SessionKind::shell;
    params.cwd = live.root.path;
    const auto spawned = client::waitForTask(live.store->spawnSession(params));
    ASSERT_TRUE(spawned);
    if (spawned->holderPid) live.holders.push_back(static_cast<pid_t>(*spawned->holderPid));

    // Socket and client both come from the live store, so they match. The relation claims an
    // earlier conversation for a session that was just spawned and has none.
    UsageSource asked{live.store->connectionState().where, live.store->client(), 1, spawned->id,
                      spawned->startedAt, spawned->deviceId, NativeHistory{"earlier"}};
    const auto usage = client::waitForTask(fetchConversationUsage(asked, {}));
    EXPECT_EQ(usage.version, 1);
    // A session that continues nothing is its own conversation, so the identity carries the
    // session's id and start, and the one generation below repeats them.
    EXPECT_EQ(usage.conversation,
              (ConversationUsage::Identity{spawned->deviceId, spawned->id, spawned->startedAt}));
    ASSERT_EQ(usage.generations.size(), 1u);
    EXPECT_EQ(usage.generations[0].id, spawned->id);
    EXPECT_EQ(usage.generations[0].started_at, spawned->startedAt);
    // A shell has no transcript to count, and a conversation that never continued no archive.
    EXPECT_FALSE(usage.summary());
    EXPECT_FALSE(usage.archive(asked.relation, asked.device, asked.session, asked.startedAt));

    // The loader on the real client: the reply proves nothing, so nothing is published; a
    // source for another socket is refused without asking.
    ConversationUsageLoader loader;
    loader.setSource(asked);
    // This loader has the real fetch, so the reply arrives through the event loop and has to be
    // waited for.
    ASSERT_TRUE(spinUntil([&] { return !loader.loading(); }));
    EXPECT_FALSE(loader.archive());
    // The client still belongs to the live socket while the source now names another path, so the
    // two disagree.
    asked.socket = live.root / "elsewhere.sock";
    EXPECT_THROW(client::waitForTask(fetchConversationUsage(asked, {})), QuorRPCError);
}

TEST(ConversationLineageButton, TitleAndHelp) {
    // Starts with neither a count nor an open action. The blocks below change this one object step
    // by step, so each depends on what the earlier ones left in it.
    ConversationLineage lineage{std::nullopt, "work", "spare", 1'700'000'000, std::nullopt};
    const ConversationUsageSummary usage{"1.5K tokens", "1,500 tokens across this conversation"};
    struct Case {
        std::optional<int> count;
        std::optional<ConversationUsageSummary> usage;
        const char* title;
    };
    // One chat is no history to count, so 1 reads like an unknown count. The usage is joined on
    // after the number of chats. The last row leaves the count at 2.
    for (const auto& c : std::vector<Case>{{std::nullopt, std::nullopt, "Account history"},
                                           {1, std::nullopt, "Account history"},
                                           {2, std::nullopt, "2 chats"},
                                           {2, usage, "2 chats \u00b7 1.5K tokens"}}) {
        lineage.count = c.count;
        EXPECT_EQ(lineageTitle(lineage, c.usage).toStdString(), c.title);
    }

    auto lines = lineageHelp(lineage, std::nullopt).split('\n');
    // Without usage there are two lines, the switch and what can be opened. With usage its help
    // text comes between them, which makes three.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Switched from work to spare on ")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "Earlier sessions are unavailable on this connection.");
    // The accounts are compared with case, so "Spare" to "spare" is still a switch. Equal names
    // read as a resume on the same account instead.
    lineage.from = "Spare";
    EXPECT_TRUE(lineageHelp(lineage, std::nullopt).startsWith("Switched from Spare to spare"));
    lineage.from = "spare";
    lineage.open = ConversationArchive{"D", {}};
    lines = lineageHelp(lineage, usage).split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Resumed on spare on "));
    EXPECT_EQ(lines[1], QString::fromStdString(usage.help));
    EXPECT_EQ(lines[2], "Open earlier conversations, terminals and saved drafts.");

    // The control: hidden without a lineage, clickable only with its open action.
    ConversationLineageButton button;
    QSignalSpy opened(&button, &ConversationLineageButton::openRequested);
    button.setLineage(lineage, usage);
    EXPECT_FALSE(button.isHidden());
    EXPECT_TRUE(button.opens());
    button.click();
    EXPECT_EQ(opened.count(), 1);
    // Taking away the open action leaves the control in place but makes the click emit nothing, so
    // the count stays at 1.
    lineage.open.reset();
    button.setLineage(lineage, usage);
    EXPECT_FALSE(button.opens());
    button.click();
    EXPECT_EQ(opened.count(), 1);
    button.setLineage(std::nullopt, usage);
    EXPECT_TRUE(button.isHidden());

    // Two lineages with other open actions but the same texts look the same.
    ConversationLineage a = lineage, b = lineage;
    a.open = ConversationArchive{"D", {}};
    b.open = ConversationArchive{"E", {}};
    EXPECT_EQ(LineageAppearance::of(a, usage), LineageAppearance::of(b, usage));
    // Losing the open action changes the last help line, so this pair has to look different.
    EXPECT_NE(LineageAppearance::of(a, usage), LineageAppearance::of(lineage, usage));
}

}  // namespace
}  // namespace quorlex::agents
