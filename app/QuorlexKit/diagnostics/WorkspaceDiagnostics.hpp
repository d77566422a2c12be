// The writer of the app's diagnostics files and the daemon round-trip log `workspace.jsonl`:
// one line per daemon call, repeats of one operation, transport and outcome suppressed for a
// minute and counted. Callers pay a set lookup and one queue submission; the files are
// written on the diagnostics queue. Messages, bodies and tokens never reach a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "diagnostics/DiagnosticsFiles.hpp"
#include "diagnostics/SerialQueue.hpp"
#include "model/JsonFields.hpp"

namespace quorlex::diagnostics {

class WorkspaceDiagnostics {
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

    // The instance of the app, writing under the user's state folder; created on first use.
    static const std::shared_ptr<WorkspaceDiagnostics>& application();
    // The folder of the app's diagnostics files: $XDG_STATE_HOME (or ~/.local/state) + "/QUOR".
    static std::string defaultDirectory();

    explicit WorkspaceDiagnostics(std::string directory);

    const std::string& directory() const { return directory_; }
    SerialQueue& queue() { return queue_; }

    // The operation word of a method: the method itself when known, else "other_rpc".
    static std::string_view operationFor(std::string_view method);
    static bool isKnownOperation(std::string_view method);
    static std::string_view transportText(Transport transport);

    // From any thread; returns at once.
    void logRoundTrip(std::string_view method, Transport transport, std::string outcome,
                      std::chrono::nanoseconds duration);
    // Submits one round trip with its completion time to the queue.
    void recordRoundTrip(Key key, Time time, std::int64_t durationMs);
    // Waits until everything submitted so far has been handled.
    void drain();

    WriteResult writeFile(std::string_view bytes, DiagnosticsFile file);

  private:
    struct Seen {
        Time time;
        std::int64_t skipped = 0;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    void writeEntry(const Key& key, Time time, std::int64_t durationMs);

    std::string directory_;
    static constexpr std::chrono::seconds repeatInterval{60};
    // Touched only on the queue.
    std::unordered_map<Key, Seen, KeyHash> seen_;
    // Declared last so that it stops before `seen_` goes away.
    SerialQueue queue_{"local.quor.workspace-diagnostics"};
};

}  // namespace quorlex::diagnostics
