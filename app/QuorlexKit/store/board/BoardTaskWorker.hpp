// The one live agent session working a board task, found either through the task's managed
// record (its active attempt's terminal) or through the board's claim (the claim epoch and
// claimer, and the claiming agent's reply in the task's thread naming its session), with the
// identity that tells one worker from the next.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "model/BoardMethods.hpp"
#include "model/DeviceSummary.hpp"
#include "model/StateSnapshot.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/board/BoardManagedAttempt.hpp"
#include "store/WorkspaceConnection.hpp"
#include "store/board/BoardManagedLookup.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class QuorAppStore;

struct BoardTaskWorker {
    // How the worker's conversation is read.
    struct Request {
        std::string sessionID;
        std::int64_t startedAt = 0;
        std::string deviceID;
        std::optional<std::string> nativeSocket;
        std::shared_ptr<client::QuorRadozuClient> client;
        std::uint64_t generation = 0;
    };
    // Whose conversation is presented: the run and the host it is named by.
    struct Writer {
        std::string session;
        std::int64_t started = 0;
        std::string host;
        bool operator==(const Writer&) const = default;
    };
    struct Identity {
        BoardInsightScope board;
        std::string channel, task, session, workspace, device;
        std::optional<std::string> host;
        std::int64_t epoch = 0;
        std::int64_t started = 0;
        Writer writer;
        bool native = false;
        bool operator==(const Identity&) const = default;
    };

    // What the worker is found from: the store's state at one moment.
    struct Inputs {
        const StateSnapshot* snapshot = nullptr;
        std::optional<std::string> selectedThreadId;
        const BoardThreadReadResult* inspectedThread = nullptr;
        ConnectionBadgeState connection;
        BoardInsightScope scope;
        std::optional<BoardManagedLookup> lookup;
        std::shared_ptr<client::QuorRadozuClient> client;
        std::uint64_t generation = 0;
    };

    Identity identity;
    SessionSnapshot session;
    Request request;

    // The worker at `now` (seconds since 1970): the managed route first when a record is given
    // and it finds a session; else the claim route.
    static std::optional<BoardTaskWorker> find(const BoardEntry& entry, const Inputs& in,
                                               const std::optional<BoardManagedAttempt>& managed,
                                               double now);
    static Inputs inputs(QuorAppStore& store, const BoardEntry& entry);
    static std::optional<BoardTaskWorker> current(const BoardEntry& entry, QuorAppStore& store,
                                                  const std::optional<BoardManagedAttempt>& proof,
                                                  double now);

    // "Claimed (epoch N) -> session `".
    static std::string claimPrefix(std::int64_t epoch);
    // The session a claim reply of the task's thread names, with the reply.
    static std::optional<std::pair<std::string, BoardMessageDetail>> claim(
        const BoardMessageDetail& reply, const BoardEntry& entry, const std::string& prefix);
    // "task-<task>-" and 32 lower-case hexadecimal digits.
    static bool isTaskWorkspace(const std::string& name, const std::string& task);
    // A reply's time in seconds: a positive number (milliseconds above 10^10) or ISO-8601.
    static std::optional<std::int64_t> claimTime(const std::string& createdAt);
};

}  // namespace quorlex::store
