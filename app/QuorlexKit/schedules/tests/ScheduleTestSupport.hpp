// A schedule aimed at a local agent of the test fleet, and a ledger in a temporary folder.
#pragma once

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "client/tests/TestSupport.hpp"
#include "model/tests/FleetTestDirectory.hpp"
#include "schedules/RecurringWorkLedger.hpp"

namespace quorlex::schedules::testing {

using client::testing::TempDir;

inline NativeFleetTarget localTarget(std::string session = "local-1", std::int64_t startedAt = 50) {
    return {quorlex::testing::localHost, "local", std::move(session), startedAt};
}

inline WorkDestination localDestination(const std::string& socket) {
    return {socket, quorlex::testing::localHost, localTarget(), "This computer", "Nightly review"};
}

inline WorkSchedule schedule(const std::string& socket, WorkDate next = 1000,
                             WorkCadence cadence = WorkCadence::hourly) {
    WorkSchedule s;
    s.id = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
    s.revision = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000001");
    s.name = "Nightly review";
    s.work = "Review the open pull requests.\nSummarise them.";
    s.destination = localDestination(socket);
    s.cadence = cadence;
    s.next = next;
    return s;
}

// The fleet of the tests with one local Claude Code session at an empty prompt.
inline NativeFleetDirectory localDirectory() {
    NativeFleetDirectory d = quorlex::testing::deskDirectory();
    NativeFleetSession s = quorlex::testing::deskSession();
    s.target = localTarget();
    s.deviceLabel = "This computer";
    s.title = "Nightly review";
    d.sessions.push_back(s);
    return d;
}

class LedgerTest : public ::testing::Test {
  protected:
    // Stores `s` as new and returns it as stored (with its fresh revision).
    WorkSchedule stored(const WorkSchedule& s, WorkDate now = 0) {
        ledger.save(s, std::nullopt, now);
        return ledger.load().back();
    }
    void writeFile(const std::string& bytes) const {
        std::filesystem::create_directories(ledger.directory());
        std::ofstream(ledger.schedulesPath(), std::ios::binary) << bytes;
    }
    std::string fileBytes() const {
        std::ifstream in(ledger.schedulesPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempDir home;
    RecurringWorkLedger ledger{home / "QUOR/Recurring Work"};
};

}  // namespace quorlex::schedules::testing
