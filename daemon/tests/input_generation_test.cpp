// The input generation the daemon names in typed writes, as holder states and write replies
// come in: a state read before a write but folded in after its reply leaves the count alone,
// and only another holder starts it again.
#include "in_process.hpp"

namespace quord_test {
namespace {

quor_protocol::HolderSnapshot stateOf(std::int32_t holderPid, std::uint64_t generation,
                                      std::uint64_t epoch) {
    quor_protocol::HolderSnapshot snap;
    snap.meta.holder_pid = holderPid;
    snap.input_generation = generation;
    snap.dialog.screen_epoch = epoch;
    snap.running = true;
    snap.foreground_pgid = 42;
    return snap;
}

TEST(InputGeneration, AStateReadBeforeAWriteNeverSetsTheCountBack) {
    InProcessDaemon daemon;
    auto& d = daemon.d;
    quord::Session s;
    s.view.id = "s";
    bool moved = false;

    d.applyHolderSnapshot(s, stateOf(100, 4, 7), moved);
    EXPECT_EQ(s.inputGeneration, 4u);
    // A typed write's reply names the count it left.
    s.inputGeneration = 5;
    struct Case {
        const char* name;
        quor_protocol::HolderSnapshot state;
        std::uint64_t kept;
    };
    const Case cases[] = {
        {"a frame read before the write, on the same screen", stateOf(100, 4, 7), 5},
        {"one read before the write, though the screen had moved", stateOf(100, 4, 8), 5},
        {"a state read after a later write", stateOf(100, 9, 8), 9},
        {"then the first state again", stateOf(100, 4, 7), 9},
        {"another holder counts from its own start", stateOf(200, 1, 2), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        d.applyHolderSnapshot(s, c.state, moved);
        EXPECT_EQ(s.inputGeneration, c.kept);
    }
}

}  // namespace
}  // namespace quord_test
