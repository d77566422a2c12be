// The board's measured figures: the task readings of `board.analytics` and the usage runs of
// `board.usage`, each held by a cache that loads in the background (a fresh disk copy first,
// then the daemon) and tells the views only its phase, value and revision; and the disk cache
// that keeps the last reply of each board scope across launches, bounded in size and count.
#pragma once

#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/JsonFields.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::store {

enum class BoardMetricPhase { idle, loading, refreshing, unavailable, stale };

// One row of a reply: its id and channel, with every field kept as the daemon sent it.
struct BoardMetricRow {
    std::string id;
    std::string channel;
    Json fields;
    static BoardMetricRow fromJson(const Json& value);
    Json toJson() const { return fields; }
    bool operator==(const BoardMetricRow&) const = default;
};

struct BoardAnalyticsReply {
    std::vector<BoardMetricRow> tasks;
    bool complete = false;
    static BoardAnalyticsReply fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const BoardAnalyticsReply&) const = default;
};

// One provider run of one task, read when the reply is decoded (off the main thread).
struct BoardUsageRun {
    std::string id, channel;
    std::optional<std::uint64_t> startedMs, endedMs, tokens, micros;
    // [UTC hour start in seconds, tokens]; `hoursShaped` is false when an entry was not a pair.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> hours;
    bool hoursShaped = true;
    bool partial = false;
    static BoardUsageRun fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const BoardUsageRun&) const = default;
};

struct BoardUsageReply {
    std::uint64_t revision = 0;  // tells loads apart; not part of the JSON
    std::vector<BoardUsageRun> runs;
    std::int64_t unavailableTasks = 0;
    bool complete = false;
    static BoardUsageReply fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const BoardUsageReply&) const = default;
};

struct BoardMetricKey {
    std::string id, channel;
    auto operator<=>(const BoardMetricKey&) const = default;
};

struct BoardTaskMeasurements {
    Json row;
    explicit BoardTaskMeasurements(const BoardMetricRow& from) : row(from.fields) {}
    bool operator==(const BoardTaskMeasurements&) const = default;
};

struct BoardTaskReadings {
    BoardInsightScope scope;
    std::map<BoardMetricKey, BoardTaskMeasurements> records;
    bool complete = false;
    bool operator==(const BoardTaskReadings&) const = default;
};

// Seconds since 1970, fractional.
using MetricsClock = std::function<double()>;
double systemSeconds();

// The disk key of a scope: none when the scope is not live, lacks a host, actor or name, is a
// hosted board with neither address nor tenant, or the connection is the preview.
std::optional<std::string> boardMetricsKey(const BoardInsightScope& scope,
                                           const WorkspaceConnection& connection,
                                           const std::string& socketPath);

// Files "<key>-tasks.json" and "<key>-usage.json", written privately and atomically; at most
// twelve are kept, and none above eight MiB is read or written. Its operations run one at a
// time, off the main thread.
class BoardMetricsDisk {
  public:
    static constexpr std::int64_t maxBytes = 8'388'608;
    static constexpr std::size_t maxFiles = 12;
    static constexpr double maxAge = 86'400;
    // Seconds between 1970 and 2001, the epoch of the saved times.
    static constexpr double referenceEpoch = 978'307'200;

    struct Entry {
        double saved = 0;  // seconds since 1970
        Json reply;
    };

    explicit BoardMetricsDisk(std::string directory)
        : folder_(std::make_shared<Folder>(std::move(directory))) {}
    const std::string& directory() const { return folder_->directory; }

    // The disk job holds the folder, not this object, so a store destroyed meanwhile leaves
    // the job nothing freed to touch.
    QCoro::Task<std::optional<Entry>> read(std::string name, double now);
    QCoro::Task<void> write(Entry entry, std::string name);
    std::optional<Entry> readNow(const std::string& name, double now) { return readIn(*folder_, name, now); }
    void writeNow(const Entry& entry, const std::string& name) { writeIn(*folder_, entry, name); }

  private:
    struct Folder {
        explicit Folder(std::string d) : directory(std::move(d)) {}
        const std::string directory;
        std::mutex serial;
    };
    static std::optional<Entry> readIn(Folder& folder, const std::string& name, double now);
    static void writeIn(Folder& folder, const Entry& entry, const std::string& name);
    std::shared_ptr<Folder> folder_;
};

// A cache of one kind of reading for one scope at a time; main thread only.
template <class Value>
struct BoardMetricsCache {
    struct Job {
        bool cancelled = false;
    };
    std::optional<BoardInsightScope> scope;
    std::shared_ptr<Job> job;
    bool triedDisk = false;
    double nextRead = -1e300;
    double savedAt = -1e300;
    bool invalidatedWhileReading = false;
    std::optional<Value> value;
    std::uint64_t revision = 0;
    BoardMetricPhase phase = BoardMetricPhase::idle;
    // Called after the value, the revision or the phase changed.
    std::function<void()> changed;

    void setPhase(BoardMetricPhase next) {
        if (next == phase) return;
        phase = next;
        if (changed) changed();
    }
    void setValue(std::optional<Value> next) {
        value = std::move(next);
        ++revision;
        if (changed) changed();
    }
    void reset(const BoardInsightScope& to) {
        if (scope == to) return;
        if (job) job->cancelled = true;
        job.reset();
        scope = to;
        setPhase(BoardMetricPhase::idle);
        if (value) setValue(std::nullopt);
        triedDisk = false;
        nextRead = savedAt = -1e300;
        invalidatedWhileReading = false;
    }
    void invalidate(double delay) {
        nextRead = std::min(savedAt + delay, nextRead);
        if (job) invalidatedWhileReading = true;
    }
};

}  // namespace quorlex::store
