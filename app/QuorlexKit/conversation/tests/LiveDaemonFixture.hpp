// A real quord for the conversation's live tests: started under a temporary root with a store
// of its own, the sessions it spawns, and all of it stopped again, holders first.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <QSettings>

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "model/SessionMethods.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::conversation::testing {

// Transcripts are the user's own: readers refuse one others may write.
inline void writePrivate(const std::string& path, const std::string& text, bool append) {
    std::ofstream(path, append ? std::ios::app : std::ios::trunc) << text;
    ::chmod(path.c_str(), 0600);
}

class LiveDaemonFixture : public ::testing::Test {
  protected:
    // Fails the test when the daemon does not come up.
    void startDaemon(client::Environment environment, std::optional<std::string> socket = std::nullopt) {
        settings = std::make_unique<QSettings>(QString::fromStdString(root / "settings.ini"), QSettings::IniFormat);
        store = store::testing::liveDaemonStore(root, settings.get(), std::move(environment), std::move(socket));
        ASSERT_TRUE(store::testing::spinUntil([&] { return store->connectionState().isLive(); }))
            << store->connectionIssue().value_or("");
    }
    // The spawned session as the store lists it, its holder stopped with the fixture.
    std::optional<SessionSnapshot> spawn(const SessionSpawnParams& params) {
        const auto spawned = client::waitForTask(store->spawnSession(params));
        EXPECT_TRUE(spawned) << store->banners().errorBannerMessage().value_or("");
        if (!spawned) return std::nullopt;
        if (spawned->holderPid) holder = static_cast<pid_t>(*spawned->holderPid);
        return spawned;
    }
    void stopDaemon() {
        if (holder > 0) ::kill(holder, SIGKILL);
        holder = -1;
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        store.reset();
        store::testing::spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }, std::chrono::seconds(30));
    }
    void TearDown() override { stopDaemon(); }

    client::testing::TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    pid_t holder = -1;
};

}  // namespace quorlex::conversation::testing
