// The fixture of the engine tests: an engine on the sample workspace with a clock and UUIDs
// the test controls, lookups into its snapshot, and the check that a refusal leaves the state
// as it was. After every test the engine's snapshot must survive the model's writer and
// reader, as the app would read it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "demo/DemoDaemonEngine.hpp"
#include "demo/DemoFixtures.hpp"

namespace quorlex::demo::testing {

inline constexpr std::int64_t sampleNow = 1'790'000'000;

inline StateSnapshot readBack(const StateSnapshot& s) {
    return StateSnapshot::fromJson(Json::parse(s.toJson().dump()));
}

class DemoEngineTest : public ::testing::Test {
  protected:
    StateSnapshot initial = DemoFixtures::makeInitialSnapshot(sampleNow);
    // Operations run a minute after the sample was made.
    std::int64_t clock = sampleNow + 60;
    int uuidCount = 0;
    std::unique_ptr<DemoDaemonEngine> engine = makeEngine();

    std::unique_ptr<DemoDaemonEngine> makeEngine() {
        uuidCount = 0;
        return std::make_unique<DemoDaemonEngine>(
            initial, [this] { return clock; },
            [this] {
                // Lower case, as a system source may give it; the count comes early so that
                // short ids taken from the front differ.
                char text[40];
                std::snprintf(text, sizeof text, "ab%04xcd-1111-4222-8333-444455556666",
                              ++uuidCount);
                return std::string(text);
            });
    }

    // Changes the starting workspace and starts a new engine on it.
    void restartWith(const std::function<void(StateSnapshot&)>& change) {
        change(initial);
        engine = makeEngine();
    }

    StateSnapshot state() const { return engine->snapshot(); }

    SessionSnapshot session(std::string_view id) const {
        for (const SessionSnapshot& s : state().sessions)
            if (s.id == id) return s;
        ADD_FAILURE() << "no session " << id;
        return {};
    }

    DaemonNotification notification(std::string_view id) const {
        for (const DaemonNotification& n : state().notifications)
            if (n.id == id) return n;
        ADD_FAILURE() << "no notification " << id;
        return {};
    }

    // The call refuses with the code and message, and the state stays as it was.
    void expectRefusal(const std::function<void()>& call, std::string_view code,
                       std::string_view message) {
        const StateSnapshot before = state();
        try {
            call();
            ADD_FAILURE() << "no refusal, expected " << code;
        } catch (const QuorRPCError& error) {
            EXPECT_EQ(error.kind(), QuorRPCError::Kind::daemonError);
            EXPECT_EQ(error.code(), code);
            EXPECT_EQ(error.message(), message);
        }
        EXPECT_TRUE(state() == before) << "a refusal changed the state: " << code;
    }

    void TearDown() override {
        const StateSnapshot last = state();
        EXPECT_TRUE(readBack(last) == last) << "the snapshot does not read back unchanged";
    }
};

}  // namespace quorlex::demo::testing
