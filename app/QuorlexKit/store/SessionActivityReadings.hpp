// The activity of each session of the held snapshot, read once per change of that session.
// Reading a screen decodes and scans its lines, and every poll hands the store the whole
// workspace again while most sessions stand still: a reading is kept for as long as its
// session's record is unchanged, and the readings are never more than the sessions held.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/SessionActivity.hpp"
#include "model/StateSnapshot.hpp"

namespace quorlex::store {

class SessionActivityReadings {
  public:
    // After the held snapshot went from `previous` to `next` (already in place): readings of
    // sessions whose records are equal in both, output clocks aside (no reading looks at
    // them), stay; the others go.
    void follow(const StateSnapshot& previous, const StateSnapshot& next);

    // The activity of `session`. A record of the held snapshot is read once and kept; any
    // other record (a copy, a probe) is read every time, into a reading the next call reuses.
    const SessionActivity& of(const SessionSnapshot& session);

    std::size_t size() const { return readings_.size(); }
    // How many screens were read so far.
    std::size_t readCount() const { return reads_; }

  private:
    struct Reading {
        const SessionSnapshot* source;
        SessionActivity activity;
    };
    bool isHeld(const SessionSnapshot* session) const;

    std::unordered_map<std::string, Reading> readings_;
    const std::vector<SessionSnapshot>* held_ = nullptr;
    std::optional<SessionActivity> loose_;
    std::size_t reads_ = 0;
};

}  // namespace quorlex::store
