// Shared by the workspace tests: a store on the sample workspace (as `quor --demo` runs it),
// the first sample session that passes a test, and the environment of a store that starts
// the built quord whose "claude" is the test agent on a script.
#pragma once

#include <QDateTime>
#include <QSettings>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "AgentsTestSupport.hpp"
#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "demo/DemoFixtures.hpp"
#include "store/NotificationCoordinator.hpp"
#include "store/NotificationSink.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::agents::testing {

struct DemoStore {
    client::testing::TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;

    DemoStore() {
        settings = std::make_unique<QSettings>(QString::fromStdString(root / "settings.ini"),
                                               QSettings::IniFormat);
        store::StoreOptions options;
        options.socketPath = root / "quord.sock";
        options.initialDemoSnapshot =
            demo::DemoFixtures::makeInitialSnapshot(QDateTime::currentSecsSinceEpoch());
        options.initialConnection = store::WorkspaceConnection::preview();
        options.draftDirectory = root / "drafts";
        options.selectionDefaults = settings.get();
        options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
            std::make_shared<store::InMemoryNotificationSink>());
        store = std::make_unique<store::QuorAppStore>(std::move(options));
    }
    ~DemoStore() {
        store.reset();
        spinUntil([] { return store::QuorAppStore::runningJobs() == 0; });
    }

    // Selects the first sample session that passes `test`; its id, or empty.
    // The workspace lists only this computer's sessions: a sample session that only a paired
    // computer serves is moved to this computer first, as it would run here.
    std::string select(const std::function<bool(const SessionSnapshot&)>& test) {
        for (const auto* s : store->workspaceSessions())
            if (test(*s)) return selectListed(s->id);
        const auto& sample = store->snapshot();
        const auto local = std::find_if(sample.devices.begin(), sample.devices.end(),
                                        [](const DeviceSummary& d) { return d.isLocal; });
        if (local == sample.devices.end()) return {};
        for (std::size_t i = 0; i < sample.sessions.size(); ++i) {
            if (!test(sample.sessions[i])) continue;
            auto edited = sample;
            edited.sessions[i].deviceId = local->id;
            edited.sessions[i].deviceLabel = local->name;
            const std::string id = edited.sessions[i].id;
            store->applyLocalEdit(std::move(edited));
            return store->session(id) ? selectListed(id) : std::string();
        }
        return {};
    }
    std::string selectListed(const std::string& id) {
        store->setSelectedSessionId(id);
        spinUntil([&] { return store->selectedSession() && store->selectedSession()->id == id; });
        return id;
    }
    const SessionSnapshot* session(const std::string& id) const { return store->session(id); }
};

// The live store whose "claude" is the test agent on a script.
struct LiveStore : LiveDaemonStore {
    LiveStore() : LiveDaemonStore(Agent::test_agent) {}
};

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace quorlex::agents::testing
