// A fleet store on a scripted daemon, with a connection the test switches: live or not, and
// its generation; receipts in the test's own folder.
#pragma once

#include <gtest/gtest.h>

#include "client/tests/DaemonStandIn.hpp"
#include "fleet/NativeFleetStore.hpp"
#include "model/tests/FleetTestDirectory.hpp"

namespace quorlex::fleet::testing {

using client::testing::await;
using client::testing::DaemonStandIn;
using client::testing::TempDir;

// Runs the event loop until `done` holds, for at most 20 s; true when it held.
inline bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        client::testing::spinFor(std::chrono::milliseconds(10));
    }
    return true;
}

class FleetStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        client::testing::application();
        store = make(receipts);
    }

    std::unique_ptr<NativeFleetStore> make(std::optional<NativeFleetReceipts> kept) {
        FleetConnection connection{
            [this]() -> std::optional<NativeFleetSource> {
                if (!live) return std::nullopt;
                return NativeFleetSource::of(client, generation);
            },
            [this] { return client; }};
        auto made = std::make_unique<NativeFleetStore>(std::move(connection), std::move(kept));
        made->setClock([] { return 800000000.0; });
        return made;
    }
    NativeFleetSource current() const { return NativeFleetSource::of(client, generation); }
    void answerDirectory(const NativeFleetDirectory& d) { daemon.answer("fleet.list", d.toJson()); }
    std::optional<NativeFleetDirectory> refresh() { return await(store->refreshDirectory()); }
    // The directory read and the desk session opened for reading.
    void openDesk() {
        answerDirectory(directory);
        ASSERT_TRUE(refresh());
        store->open(target);
        ASSERT_EQ(store->selected(), target);
    }
    std::size_t sent(const std::string& method) const {
        std::size_t n = 0;
        for (const auto& r : daemon.requests()) n += r.value("method", "") == method;
        return n;
    }

    TempDir root;
    DaemonStandIn daemon{root / "d.sock"};
    std::shared_ptr<client::QuorRadozuClient> client =
        std::make_shared<client::QuorRadozuClient>(client::UnixSocketTarget{root / "d.sock"});
    bool live = true;
    std::uint64_t generation = 0;
    NativeFleetReceipts receipts{root / "receipts", 256};
    NativeFleetTarget target = quorlex::testing::deskTarget();
    NativeFleetDirectory directory = quorlex::testing::deskDirectory();
    std::unique_ptr<NativeFleetStore> store;
};

}  // namespace quorlex::fleet::testing
