// The writer of the app's diagnostics files and the daemon round-trip log `workspace.jsonl`:
// one line per daemon call, repeats of one operation, transport and outcome suppressed for a
// minute and counted. Callers pay a set lookup and a map lookup under a lock; only a line to
// write goes to the diagnostics queue, where the files are written. Messages, bodies and
// tokens never reach a line. It also writes the one-minute performance windows, the slowdown
// incidents and the performance report, and finds the files the user asks to review.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diagnostics/DiagnosticsFiles.hpp"
#include "diagnostics/InteractionMetrics.hpp"
#include "diagnostics/SerialQueue.hpp"
#include "model/JsonFields.hpp"

namespace quorlex::diagnostics {

class WorkspaceDiagnostics : public std::enable_shared_from_this<WorkspaceDiagnostics> {
  public:
    using Time = std::chrono::system_clock::time_point;

    enum class Transport { socket, http };

    struct Key {
        std::string operation;
        Transport transport = Transport::socket;
        std::string outcome;
        bool operator==(const Key&) const = default;
    };

    struct Entry {
        Time time;
        Key key;
        std::int64_t durationMs = 0;
        std::optional<std::int64_t> suppressedSimilar;

        OrderedJson toJson() const;
    };

    // The resident memory of the process now and its lifetime peak, in bytes. On Linux these
    // are VmRSS and VmHWM, which count shared pages a footprint would leave out.
    struct MemoryFootprint {
        std::int64_t current = 0;
        std::int64_t peak = 0;
    };
    using FootprintReader = std::function<std::optional<MemoryFootprint>()>;
    static std::optional<MemoryFootprint> readMemoryFootprint();

    // What a review request found: a file to show, nothing, or a failure.
    struct ReviewFile {
        enum class Outcome { found, none, failed };
        Outcome outcome = Outcome::none;
        std::string path;
    };
    // Called on the diagnostics queue.
    using ReviewHandler = std::function<void(const ReviewFile&)>;

    // The instance of the app, writing under the user's state folder; created on first use.
    static const std::shared_ptr<WorkspaceDiagnostics>& application();
    // The folder of the app's diagnostics files: $XDG_STATE_HOME (or ~/.local/state) + "/QUOR".
    static std::string defaultDirectory();
    // "version (build number) <first 8 bytes of the program's build id in hex>", or without
    // the identity when the program carries none.
    static const std::string& build();

    explicit WorkspaceDiagnostics(std::string directory,
                                  InteractionMetrics& performance = InteractionMetrics::shared(),
                                  FootprintReader footprint = readMemoryFootprint);

    const std::string& directory() const { return directory_; }
    SerialQueue& queue() { return queue_; }

    // The operation word of a method: the method itself when known, else "other_rpc".
    static std::string_view operationFor(std::string_view method);
    static bool isKnownOperation(std::string_view method);
    static std::string_view transportText(Transport transport);

    // From any thread; returns at once.
    void logRoundTrip(std::string_view method, Transport transport, std::string outcome,
                      std::chrono::nanoseconds duration);
    // Counts one round trip with its completion time; a line to write goes to the queue.
    void recordRoundTrip(Key key, Time time, std::int64_t durationMs);
    // Waits until everything submitted so far has been handled.
    void drain();

    WriteResult writeFile(std::string_view bytes, DiagnosticsFile file);

    // Attaches the window and incident writers to the metrics (once) and samples the
    // footprint. Returns at once.
    void startPerformanceMonitoring();
    // Writes the pending incident and the open window before it returns.
    void flushPerformance();
    // Rewrites performance-report.txt from what was measured so far.
    void performanceReportForReview(ReviewHandler done);
    // The newest crash report of the app in `crashReportFolders()`, or none.
    void latestCrashReportForReview(ReviewHandler done);
    // Makes sure that workspace.jsonl exists (after the lines queued so far) and names it.
    void fileForReview(ReviewHandler done);

    // Where crash reports are looked for: the diagnostics folder, which the crash handler
    // writes to.
    std::vector<std::string> crashReportFolders() const { return {directory_}; }
    // Each folder and its Retired subfolder, in order; the newest candidate by modification
    // time. Missing and unreadable folders are skipped; any other error fails the search.
    static ReviewFile newestCrashReport(const std::vector<std::string>& folders);
    static bool isCrashReportName(std::string_view name);

    // The report text from the metrics' periods and a footprint sample (none when it failed).
    static std::string reportText(const InteractionMetrics::Periods& periods,
                                  const std::optional<MemoryFootprint>& footprint,
                                  std::int64_t firstFootprint);

  private:
    struct Seen {
        Time time;
        std::int64_t skipped = 0;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    // The line a round trip writes, or none when it repeats one of the last minute. Called
    // under `seenMutex_`.
    std::optional<Entry> entryFor(Key key, Time time, std::int64_t durationMs);
    void writeEntry(const Entry& entry);
    // On the queue: the footprint now, which also keeps the first and the peak sample.
    std::optional<MemoryFootprint> sampleFootprint();
    void writeWindow(Time start, Time end, const MetricHistograms& metrics);
    void writeIncident(const SlowdownRecorder::Incident& incident);
    ReviewFile writeReport();

    std::string directory_;
    InteractionMetrics& performance_;
    FootprintReader footprintReader_;
    Time monitoringStarted_;
    // Touched only on the queue; a first footprint below zero means none yet.
    std::int64_t firstFootprint_ = -1;
    std::int64_t peakFootprint_ = 0;
    static constexpr std::chrono::seconds repeatInterval{60};
    // Touched by the callers: a repeat never wakes the queue's thread.
    std::mutex seenMutex_;
    std::unordered_map<Key, Seen, KeyHash> seen_;
    SerialQueue queue_{"local.quor.workspace-diagnostics"};
};

}  // namespace quorlex::diagnostics
