// One session as the daemon keeps it: what it was started with, what its holder last
// reported, its queue and its decorations; and its snapshot as callers read it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>
#include <nlohmann/json.hpp>

#include "daemon/rpc.hpp"
#include "daemon/store.hpp"

namespace quord {

struct Session {
    // Identity and launch.
    std::string id;
    std::string title;
    std::string project = "workspace";
    std::string workspace = "Default";
    std::string cwd;
    std::string kind = "shell";  // claude, codex or shell
    std::string provider;
    std::string model;
    std::optional<std::string> effort;
    std::string profileId = "default";
    std::string holderDir;
    std::string socketPath;
    std::string metadataPath;
    std::int64_t startedAt = 0;
    std::optional<std::int64_t> pid;
    std::optional<std::int64_t> holderPid;
    std::optional<std::int64_t> endedAt;
    std::optional<std::int64_t> exitCode;

    // Decorations callers set.
    std::vector<OrderedJson> statusPills;
    std::optional<OrderedJson> progress;
    std::optional<OrderedJson> pr;
    std::optional<std::string> pairedSessionId;
    std::optional<std::string> activePrompt;
    std::optional<std::string> hookState;   // turn state from hook events
    std::optional<std::string> requestKey;  // the caller's name for the spawn request

    std::vector<StoredPrompt> queue;

    // Live view from the holder (not stored).
    std::string screenState = "unrecognized";
    std::optional<std::uint64_t> screenEpoch;
    std::optional<std::int64_t> foregroundPgid;
    std::optional<std::int64_t> lastOutputAt;
    std::uint64_t lastOutputMs = 0;
    std::uint64_t inputGeneration = 0;
    bool running = true;
    bool holderReachable = false;
    std::vector<std::string> screenLines;
    std::optional<OrderedJson> terminalModes;  // the app's form
    Json holderModes;                          // the holder's form, echoed in interactive writes
    Json dialog;
    std::optional<std::string> heldReason;

    std::string storedRecord;  // the durable record as last written to the store

    // Watching.
    std::unique_ptr<asio::steady_timer> wake;
    bool watching = false;
    bool delivering = false;
    bool closed = false;

    bool ended() const { return endedAt.has_value() || exitCode.has_value(); }
    std::string agentState() const;

    // Durable record for the store and its reader.
    Json durable() const;
    static std::shared_ptr<Session> fromDurable(const Json& record);
};

// The session as a SessionSnapshot object, keys in their fixed order. The screen lines and
// the raw tail are included only when asked for.
OrderedJson sessionSnapshot(const Session& s, bool withLines, const std::string* ptyTail = nullptr,
                            const OrderedJson* frameRange = nullptr);

OrderedJson queuedPromptsJson(const std::vector<StoredPrompt>& queue);

// Holder screen mode record to the app's terminal modes record.
OrderedJson appTerminalModes(const Json& holderModes);

}  // namespace quord
