// Token counts of the sessions' transcripts, read off the event loop. A count reads its file
// in steps of at most kUsageStepBytes on the worker pool; after each step the loop keeps the
// position and the figures in memory and in the store, so a restart goes on where the count
// stopped, and starts the next step until the file's end. A caller waits for one step begun
// after it asked (at most a few seconds on a slow disk) and is answered with the figures so
// far, marked complete only when that step reached the end: a transcript of any size costs a
// caller one step, never the whole file.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "daemon/store.hpp"
#include "daemon/transcript.hpp"
#include "daemon/worker_pool.hpp"

namespace quord {

inline constexpr std::size_t kUsageStepBytes = 16u << 20;

// One run of a session: whose transcript is counted.
struct UsageRun {
    std::string sessionId;
    std::int64_t startedAt = 0;
};

struct UsageReading {
    std::optional<TranscriptTokens> tokens;  // absent when nothing of the file is known
    std::optional<std::string> thread;       // the provider's own id, as the header gives it
    bool complete = false;                   // counted up to the file's end
};

class UsageCounts {
  public:
    UsageCounts(asio::io_context& io, WorkerPool& pool, Store& store);

    // The figures once a step begun after this call has ended, waiting for at most `steps`
    // such steps while the file is not read to its end, and no longer than `wait`.
    asio::awaitable<UsageReading> count(UsageRun run, TranscriptFile file, int steps,
                                        std::chrono::milliseconds wait);
    // The figures so far, without waiting; complete when the file is as it was when its end
    // was reached. A count of what is new goes on in the background.
    UsageReading known(const UsageRun& run, const TranscriptFile& file);
    // No step begins after this.
    void stop();

  private:
    struct Count;
    std::shared_ptr<Count> countOf(const UsageRun& run, const TranscriptFile& file);
    void readOn(const std::shared_ptr<Count>& c);
    asio::awaitable<void> readSteps(std::shared_ptr<Count> c);
    asio::awaitable<bool> stepEnded(std::shared_ptr<Count> c, std::uint64_t step,
                                    std::chrono::steady_clock::time_point deadline);
    void keep(const Count& c);

    asio::io_context& io_;
    WorkerPool& pool_;
    Store& store_;
    std::map<std::string, std::shared_ptr<Count>> counts_;
    bool stopping_ = false;
};

}  // namespace quord
