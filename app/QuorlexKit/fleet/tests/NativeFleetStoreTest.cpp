// The fleet store's directory refresh: what a reply or a failure leaves, late replies, a new
// connection, and stored receipts coming back under a session's new pairing.
#include "FleetTestSupport.hpp"

namespace quorlex::fleet::testing {
namespace {

using ReadStatus = NativeFleetStore::ReadStatus;

using DirectoryRefresh = FleetStoreTest;

TEST_F(DirectoryRefresh, AReplyIsAppliedAndFailuresTellUnsupportedFromUnavailable) {
    answerDirectory(directory);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(store->readStatus(), ReadStatus::ready);
    EXPECT_EQ(store->origin(), quorlex::testing::localHost);
    EXPECT_TRUE(sameSource(store->source(), current()));
    store->open(target);

    struct Case {
        const char* code;
        ReadStatus status;
    };
    for (const auto& c : {Case{"method_not_found", ReadStatus::unsupported},
                          Case{"unknown_method", ReadStatus::unsupported},
                          Case{"rpc_error", ReadStatus::unavailable}}) {
        SCOPED_TRACE(c.code);
        daemon.replyText("fleet.list", std::string(R"({"ok":false,"error":{"code":")") + c.code +
                                           R"(","message":"no"}})");
        EXPECT_FALSE(refresh());
        EXPECT_EQ(store->readStatus(), c.status);
        EXPECT_FALSE(store->directory());
        EXPECT_EQ(store->historyState(), "unavailable");
    }
    // A reply that breaks the record is a failure like any other.
    daemon.answer("fleet.list", {{"hosts", Json::array()}});
    EXPECT_FALSE(refresh());
    EXPECT_EQ(store->readStatus(), ReadStatus::unavailable);

    answerDirectory(directory);
    EXPECT_TRUE(refresh());
    EXPECT_EQ(store->readStatus(), ReadStatus::ready);
    EXPECT_EQ(store->selected(), target) << "the selection outlives a failed read";
}

TEST_F(DirectoryRefresh, LateRepliesAndNewConnectionsLeaveNothingBehind) {
    answerDirectory(directory);
    // Slow enough that every reply comes after the test's next step.
    daemon.delay("fleet.list", std::chrono::milliseconds(200));
    auto late = store->refreshDirectory();
    store->reset();
    EXPECT_FALSE(await(std::move(late)));
    EXPECT_EQ(store->readStatus(), ReadStatus::loading);
    EXPECT_FALSE(store->directory());

    // Two refreshes in a row: only the newer one may apply.
    auto first = store->refreshDirectory();
    auto second = store->refreshDirectory();
    EXPECT_FALSE(await(std::move(first)));
    EXPECT_TRUE(await(std::move(second)));

    store->open(target);
    auto& draft = store->draft(target);
    draft.text = "half a thought";
    EXPECT_EQ(&store->draft(target), &draft);

    // A disconnect leaves a connection pair that no longer matches; the next refresh starts over.
    ++generation;
    EXPECT_TRUE(refresh());
    EXPECT_FALSE(store->selected());
    EXPECT_TRUE(store->draft(target).text.empty());
    EXPECT_TRUE(sameSource(store->source(), current()));

    live = false;
    EXPECT_FALSE(refresh());
    EXPECT_FALSE(store->source());
    EXPECT_EQ(store->readStatus(), ReadStatus::loading);
    EXPECT_EQ(sent("fleet.list"), 4u) << "without a connection nothing is asked";
}

TEST_F(DirectoryRefresh, StoredReceiptsReturnUnderTheSessionsNewPairing) {
    auto before = target;
    before.peerID = "peer-old";
    const NativeFleetReceipts::Pending open{quorlex::testing::localHost, before,
                                            freshUuid(), 800000000.0 - 60};
    receipts.update(800000000.0, [&](auto& list) { list.push_back(open); });

    answerDirectory(directory);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(store->delivery(target), Delivery::unknown);
    EXPECT_EQ(store->pending().at(target), open);
    EXPECT_FALSE(store->delivery(before));

    // Another installation of this machine has nothing on file.
    auto elsewhere = directory;
    elsewhere.hosts[0].hostID = "33333333-3333-4333-8333-333333333333";
    answerDirectory(elsewhere);
    ASSERT_TRUE(refresh());
    EXPECT_TRUE(store->pending().empty());
    EXPECT_TRUE(store->deliveries().empty());
    // And the first one finds its receipt again.
    answerDirectory(directory);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(store->delivery(target), Delivery::unknown);
}

TEST_F(DirectoryRefresh, TheOpenConversationEndsWhenItsSessionCannotBeRead) {
    openDesk();
    auto closed = directory;
    closed.sessions[0].canInspect = false;
    closed.sessions[0].canSend = true;
    answerDirectory(closed);
    ASSERT_TRUE(refresh());
    EXPECT_EQ(store->historyState(), "unavailable");
    EXPECT_EQ(store->selected(), target);
}

}  // namespace
}  // namespace quorlex::fleet::testing
