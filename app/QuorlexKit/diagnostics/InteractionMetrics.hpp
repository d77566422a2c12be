// The process-wide recorder of interaction timings and workspace reply sizes: one histogram per
// metric for the current one-minute window, totals since launch and the windows of the last
// ten minutes. A window is handed to the window sink once it is a minute old; until a sink is
// attached every sample is dropped.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "diagnostics/InteractionHistogram.hpp"
#include "diagnostics/InteractionMetric.hpp"
#include "diagnostics/SerialQueue.hpp"

namespace quorlex::diagnostics {

using MetricHistograms = std::map<InteractionMetric, InteractionHistogram>;
using WallClock = std::chrono::system_clock;

class InteractionMetrics {
  public:
    using WindowSink = std::function<void(WallClock::time_point start, WallClock::time_point end,
                                          const MetricHistograms& window)>;

    struct Periods {
        MetricHistograms all;
        MetricHistograms lastFive;
        MetricHistograms previousFive;
    };

    // How the recorder tells time; the defaults are the wall clock and a 60 s window.
    struct Timing {
        std::function<WallClock::time_point()> now = [] { return WallClock::now(); };
        std::chrono::milliseconds windowLength{60000};
    };

    // The one instance of the process, created on first use and never released.
    static InteractionMetrics& shared();

    InteractionMetrics();
    explicit InteractionMetrics(Timing timing);
    // Pending window timers are dropped. Never destroy it from a window sink.
    ~InteractionMetrics() = default;

    // Milliseconds for timings, bytes for sizes; non-finite and negative values are ignored.
    void record(InteractionMetric metric, double value);
    // Installs the window sink once; later calls change nothing.
    void attach(WindowSink sink);
    // Hands the open window to the sink now, on the writer queue, and waits for it.
    void flush();
    Periods snapshot(WallClock::time_point now) const;

    SerialQueue& writer() { return writer_; }

  private:
    struct Flushed {
        WallClock::time_point end;
        MetricHistograms samples;
    };

    void flushWindow(bool fromTimer);

    Timing timing_;
    mutable std::mutex mutex_;
    WindowSink sink_;
    MetricHistograms window_;
    MetricHistograms totals_;
    std::deque<Flushed> recent_;
    WallClock::time_point since_;
    bool scheduled_ = false;
    // Declared last so that it stops before the state its timers use goes away.
    SerialQueue writer_{"local.quor.interaction-metrics"};
};

}  // namespace quorlex::diagnostics
