// A codex agent held by its usage limit on a real quord, for the store's and the views' tests:
// accounts signed in through the providers' status stand-in, and the daemon tests' agent
// stand-in, which shows the provider's limit menu when a prompt asks for it.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store::testing {

// Adds the codex account `id` and checks it; false when the daemon refused it.
inline bool signInCodex(QuorAppStore& store, const std::string& id) {
    const auto added = client::waitForTask(store.router().addProfile("codex", id, id, std::nullopt));
    if (!added) return false;
    std::ofstream(std::filesystem::path(added->personalDir) / "stdout")
        << "Logged in using ChatGPT\n";
    client::waitForTask(store.router().probeProfile("codex", id));
    return true;
}

// Starts a codex agent on account `profile` in `cwd` and drives it to its usage limit; the
// session's id once the store shows it held there, none otherwise.
inline std::optional<std::string> limitedCodexAgent(QuorAppStore& store, const std::string& cwd,
                                                    const std::string& profile) {
    const auto until = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < end)
            client::testing::spinFor(std::chrono::milliseconds(20));
        return done();
    };
    SessionSpawnParams params;
    params.kind = SessionKind::codex;
    params.cwd = cwd;
    params.profileId = profile;
    const auto agent = client::waitForTask(store.spawnSession(params));
    if (!agent) return std::nullopt;
    const std::string id = agent->id;
    const auto shows = [&](ScreenState screen) {
        return until([&] { return store.session(id) && store.session(id)->screenState == screen; });
    };
    if (!shows(ScreenState::empty_input_box)) return std::nullopt;
    if (!client::waitForTask(store.steerSession(id, "hit the limit", SteerMode::now)))
        return std::nullopt;
    if (!until([&] { return store.session(id) && store.session(id)->isAtUsageLimit(); }))
        return std::nullopt;
    return id;
}

}  // namespace quorlex::store::testing
