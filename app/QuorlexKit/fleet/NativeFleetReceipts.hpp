// Messages sent to remote sessions whose delivery is not yet settled, kept in one private
// JSON file so that they survive a restart: at most one per origin and session. Every
// operation takes an exclusive lock on the folder's "lock" file for its whole read, edit and
// write, waiting for it a bounded time, and blocks the calling thread meanwhile (the fleet
// store calls from a worker). A list that does not decode is set aside and starts over
// empty. The file is the only state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/FleetRecords.hpp"
#include "model/Uuid.hpp"

namespace quorlex::fleet {

// A failed receipts operation; the file is as it was unless the kind says otherwise.
struct ReceiptsError : std::runtime_error {
    enum class Kind {
        posix,        // `code` is the errno (EACCES, EIO, EWOULDBLOCK while another holds the lock)
        corruptFile,  // "pending.json" is not a regular file, or too large
        outOfSpace,   // the list is full
        decoding,     // "pending.json" does not hold a list of records
    };
    ReceiptsError(Kind kind, int code, const std::string& what)
        : std::runtime_error(what), kind(kind), code(code) {}
    Kind kind;
    int code = 0;
};

struct NativeFleetReceipts {
    static constexpr std::size_t maxFileBytes = 1048576;
    static constexpr double retentionSeconds = 2592000;
    // Seconds between 1970 and 2001, the epoch of "created".
    static constexpr double epochOffset = 978307200;
    static constexpr std::chrono::milliseconds lockWait{2000};

    struct Pending {
        std::string origin;
        NativeFleetTarget target;
        Uuid messageID;
        // Seconds since 2001-01-01 UTC.
        double created = 0;

        static Pending fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Pending&) const = default;
    };
    using Edit = std::function<void(std::vector<Pending>&)>;

    std::string directory;
    std::int64_t limit = 256;

    // The records of `origin`, in file order, after dropping expired ones (written back when
    // any were dropped). `now` is in seconds since 2001. `setAside` is raised when a damaged
    // list was moved aside to "pending.corrupt-<ms>.json".
    std::vector<Pending> pending(const std::string& origin, double now, bool* setAside = nullptr) const;
    // Runs `edit` on the list (expired records dropped) under the lock and writes the list
    // when it changed. A failing edit writes nothing.
    void update(double now, const Edit& edit, bool* setAside = nullptr) const;
    // The record now on file for the candidate's session: an earlier one (same origin, host,
    // session and start; the peer may differ), or the candidate, appended while there is room.
    Pending reserve(const Pending& candidate, std::vector<Pending>& list) const;
    static void remove(const Pending& record, std::vector<Pending>& list);

    // The clock of "created".
    static double now();
};

}  // namespace quorlex::fleet
