// Lane locks and lane evidence: whether a lane of a provider account is verified, busy or
// uncertain, judged from its lock file and the private evidence files beside it. Nothing
// here writes a file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "providers/account_records.hpp"

namespace quor_providers {

enum class Lane { work, personal };

struct LaneState {
    std::optional<std::string> account_key;  // verified Codex account key
    nlohmann::json runtime_state;            // the lane's runtime ledger, null when absent
    std::map<std::string, std::uint64_t> qualified_models;  // model id -> qualification start
    bool verified = false;
    bool busy = false;
    bool uncertain = false;
};

// True while another open file holds the advisory lock on lane/.quor-lane.lock, and on
// every doubt (a symbolic link, an open failure other than a missing file).
bool is_lane_busy(const std::string& lane_dir);

// Judges one lane. Throws ProviderError when evidence exists but cannot be read safely, a
// lock existence test or the sessions listing fails, or the ledger version is unknown.
LaneState lane_state(const StoredProfileEntry& entry, Lane lane, std::uint64_t now_ms,
                     bool lease_held);

// True when bindingKey is the digest of the binding's fixed-order text.
bool binding_key_matches(const nlohmann::json& binding, const std::string& binding_key);

// A JSON integer from 2 to 2147483647 naming a process that signal 0 reaches.
bool pid_alive(const nlohmann::json& pid);

}  // namespace quor_providers
