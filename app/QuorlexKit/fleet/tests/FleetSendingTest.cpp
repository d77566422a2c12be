// Sending to a remote session: the receipt on file while the fate is open, the reply that
// settles it, the look-up and the clearing of an open one, storage failures, and the text rules.
#include <fcntl.h>
#include <sys/file.h>

#include <fstream>

#include "FleetTestSupport.hpp"

namespace quorlex::fleet::testing {
namespace {

using Sending = FleetStoreTest;

// Repeats the id of the request, because a status counts only for the message it names.
Json echo(const Json& params, const char* status) {
    return {{"message_id", params["message_id"]}, {"status", status}};
}

TEST_F(Sending, ADeliveredMessageLeavesNoReceipt) {
    openDesk();
    daemon.respond("fleet.send", [](const Json& p) { return echo(p, "delivered"); });
    EXPECT_EQ(await(store->send("Run the tests", target)), Delivery::delivered);
    EXPECT_EQ(store->delivery(target), Delivery::delivered);
    EXPECT_TRUE(store->pending().empty());
    // Asks the receipts themselves as well as the store, so a record dropped from memory but left
    // on file would be noticed.
    EXPECT_TRUE(receipts.pending(quorlex::testing::localHost, 800000000.0).empty());
    const Json params = daemon.lastParams();
    EXPECT_EQ(params["text"], "Run the tests");
    const std::string id = params["message_id"];
    // The id is compared with its own canonical form, so any other spelling of the same UUID
    // fails.
    EXPECT_EQ(id, quor_protocol::canonical_uuid(id).value()) << "lower-case UUID text";

    // A second message once the first is settled.
    EXPECT_EQ(await(store->send("And again", target)), Delivery::delivered);
}

TEST_F(Sending, AnOpenFateBlocksTheNextSendUntilLookedUpAndCleared) {
    openDesk();
    // The status says delivered, but for a different message id. It proves nothing about this
    // message, so the fate stays open and the receipt is kept.
    daemon.answer("fleet.send", {{"message_id", "another"}, {"status", "delivered"}});
    EXPECT_EQ(await(store->send("Run the tests", target)), Delivery::unknown);
    EXPECT_EQ(store->delivery(target), Delivery::unknown);
    const auto open = store->pending().at(target);
    EXPECT_EQ(receipts.pending(quorlex::testing::localHost, 800000000.0),
              std::vector<NativeFleetReceipts::Pending>{open});
    // No value means refused before anything happened, unlike a `Delivery` state, and the request
    // count stays at one.
    EXPECT_FALSE(await(store->send("Again", target)));
    EXPECT_EQ(sent("fleet.send"), 1u);
    EXPECT_FALSE(store->canClearReceipt(target)) << "never looked up";

    // The answer "unseen" does not settle the message: its state remains unknown. It does count as
    // a look-up, and that is what allows clearing.
    daemon.respond("fleet.receipt", [](const Json& p) { return echo(p, "unseen"); });
    await(store->checkReceipt(target));
    // The look-up must ask with the id on the receipt; a fresh one could never find the message.
    EXPECT_EQ(daemon.lastParams()["message_id"],
              quor_protocol::uuid_to_string(open.messageID.bytes));
    EXPECT_EQ(store->delivery(target), Delivery::unknown);
    ASSERT_TRUE(store->canClearReceipt(target));
    EXPECT_TRUE(await(store->clearReceipt(target)));
    EXPECT_FALSE(store->delivery(target));
    EXPECT_TRUE(receipts.pending(quorlex::testing::localHost, 800000000.0).empty());

    // Sending works again after the clearing, and "unavailable" is itself a final state, not an
    // open one.
    daemon.respond("fleet.send", [](const Json& p) { return echo(p, "unavailable"); });
    EXPECT_EQ(await(store->send("Now", target)), Delivery::unavailable);
}

TEST_F(Sending, ALookUpSettlesAndAFailedCallKeepsTheReceipt) {
    openDesk();
    // An error reply doesn't tell whether the message got through, so the result is unknown and
    // the receipt stays.
    daemon.replyText("fleet.send", R"({"ok":false,"error":{"code":"rpc_error","message":"x"}})");
    EXPECT_EQ(await(store->send("Run the tests", target)), Delivery::unknown);
    ASSERT_EQ(store->pending().size(), 1u);

    // After a restart the receipt comes back from the file.
    store = make(receipts);
    openDesk();
    // This store has sent nothing itself, so the state can only come from the record on file.
    EXPECT_EQ(store->delivery(target), Delivery::unknown);
    daemon.respond("fleet.receipt", [](const Json& p) { return echo(p, "delivered"); });
    await(store->checkReceipt(target));
    EXPECT_EQ(store->delivery(target), Delivery::delivered);
    EXPECT_TRUE(store->pending().empty());
    EXPECT_TRUE(receipts.pending(quorlex::testing::localHost, 800000000.0).empty());
}

// A damaged file is set aside and said so; a lock another window holds fails the send within
// its bound and sends nothing.
TEST_F(Sending, DamagedFilesAreSetAsideHeldLocksSendNothingAndNoStoreKeepsReceiptsInMemory) {
    openDesk();
    // The temporary stream closes at the end of the statement, so the damaged content is on disk
    // before the send reads it.
    std::ofstream(receipts.directory + "/pending.json") << "not json";
    int setAside = 0;
    QObject::connect(store.get(), &NativeFleetStore::receiptsSetAside, [&] { ++setAside; });
    daemon.respond("fleet.send", [](const Json& p) { return echo(p, "delivered"); });
    // The damage costs the old records but not this message, which is still sent and delivered.
    EXPECT_EQ(await(store->send("Run the tests", target)), Delivery::delivered);
    EXPECT_EQ(setAside, 1);
    EXPECT_EQ(sent("fleet.send"), 1u);

    // Opened without O_CREAT, so it relies on the lock file being there already. A flock belongs
    // to the open file description, so this second one shuts out the store even within the same
    // process.
    const int other = ::open((receipts.directory + "/lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // The receipt has to be on file before the message goes out. Without the lock it can't be
    // written, so the send stops there, with nothing pending and no second request.
    EXPECT_EQ(await(store->send("Once more", target)), Delivery::storageUnavailable);
    ::close(other);
    EXPECT_TRUE(store->pending().empty());
    EXPECT_EQ(sent("fleet.send"), 1u);

    store = make(std::nullopt);
    openDesk();
    daemon.respond("fleet.send", [](const Json&) { return Json{{"message_id", "another"}, {"status", "delivered"}}; });
    // With no receipts file the open fate is still held, in memory only.
    EXPECT_EQ(await(store->send("Run the tests", target)), Delivery::unknown);
    EXPECT_EQ(store->pending().size(), 1u);
}

TEST_F(Sending, RefusedBeforeAnythingHappens) {
    openDesk();
    auto other = target;
    other.startedAt += 1;
    EXPECT_FALSE(await(store->send("hi", other))) << "not the selected session";
    // The directory and selection were read under the earlier generation, so the unchanged target
    // no longer belongs to the current connection.
    ++generation;
    EXPECT_FALSE(await(store->send("hi", target))) << "another connection";
    EXPECT_EQ(sent("fleet.send"), 0u);
    // A refusal leaves no delivery state either, so nothing suggests that a message was tried.
    EXPECT_TRUE(store->deliveries().empty());
}

TEST(PairedText, WhatMayBeSent) {
    const std::string zwj = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB";
    struct Case {
        std::string text;
        bool controls;
        bool sendable;
    };
    // Columns are text, has controls, may be sent. A line feed is allowed but a tab or carriage
    // return is not. The limit counts every byte, the final line feed too: 16383 + 1 = 16384 still
    // passes, 16385 does not.
    const Case cases[] = {
        {"a\nb", false, true},
        {"", false, false},
        {" \n \n", false, false},
        {"a\tb", true, false},
        {"a\r\nb", true, false},
        {zwj, true, false},
        {std::string(16384, 'x'), false, true},
        {std::string(16383, 'x') + "\n", false, true},
        {std::string(16385, 'x'), false, false},
    };
    for (const auto& c : cases) {
        // Cut to 12 bytes so that a failure in one of the long cases doesn't print thousands of
        // characters.
        SCOPED_TRACE(c.text.substr(0, 12));
        // Both are checked because they are not opposites: empty, blank and overlong texts hold no
        // control scalars and still may not be sent.
        EXPECT_EQ(NativeFleetStore::hasControlScalars(c.text), c.controls);
        EXPECT_EQ(NativeFleetStore::isSendable(c.text), c.sendable);
    }
}

}  // namespace
}  // namespace quorlex::fleet::testing
