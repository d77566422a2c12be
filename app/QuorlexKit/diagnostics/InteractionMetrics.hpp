// The process-wide recorder of interaction timings and workspace reply sizes: one histogram per
// metric for the current one-minute window, totals since launch and the windows of the last
// ten minutes. A window is handed to the window sink once it is a minute old, and a slow
// interaction to the incident sink a second after it was noticed; until the sinks are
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
#include "diagnostics/SlowdownRecorder.hpp"

namespace quorlex::diagnostics {

using MetricHistograms = std::map<InteractionMetric, InteractionHistogram>;
using WallClock = std::chrono::system_clock;

class InteractionMetrics {
  public:
    using WindowSink = std::function<void(WallClock::time_point start, WallClock::time_point end,
                                          const MetricHistograms& window)>;
    using IncidentSink = std::function<void(const SlowdownRecorder::Incident& incident)>;

    struct Periods {
        MetricHistograms all;
        MetricHistograms lastFive;
        MetricHistograms previousFive;
    };

    // How the recorder tells time; the defaults are the wall clock, a 60 s window, the
    // seconds since boot and a second between a slow sample and its incident.
    struct Timing {
        std::function<WallClock::time_point()> now = [] { return WallClock::now(); };
        std::chrono::milliseconds windowLength{60000};
        std::function<double()> uptime = systemUptime;
        std::chrono::milliseconds incidentDelay{1000};
    };
    static double systemUptime();

    // The one instance of the process, created on first use and never released.
    static InteractionMetrics& shared();

    InteractionMetrics();
    explicit InteractionMetrics(Timing timing);
    // Pending window timers are dropped. Never destroy it from a window sink.
    ~InteractionMetrics() = default;

    // Milliseconds for timings, bytes for sizes; non-finite and negative values are ignored.
    void record(InteractionMetric metric, double value);
    // Installs the sinks once; later calls change nothing.
    void attach(WindowSink sink, IncidentSink slowdownSink = {});
    // The section on screen, named by the incidents that open from now on.
    void setSurface(AppSection section);
    // Adds n to a counter of the current second; nothing until the incident sink is attached.
    void count(SlowdownRecorder::Counter counter, std::int64_t n);
    // Hands the pending incident and then the open window on now, on the writer queue, and
    // waits for them.
    void flush();
    Periods snapshot(WallClock::time_point now) const;
    // The present moment on the recorder's clock.
    WallClock::time_point now() const { return timing_.now(); }

    SerialQueue& writer() { return writer_; }

  private:
    struct Flushed {
        WallClock::time_point end;
        MetricHistograms samples;
    };

    void flushIncident(bool fromTimer);
    void flushWindow(bool fromTimer);

    Timing timing_;
    mutable std::mutex mutex_;
    WindowSink sink_;
    IncidentSink slowdownSink_;
    SlowdownRecorder recorder_;
    bool incidentScheduled_ = false;
    MetricHistograms window_;
    MetricHistograms totals_;
    std::deque<Flushed> recent_;
    WallClock::time_point since_;
    bool scheduled_ = false;
    // Declared last so that it stops before the state its timers use goes away.
    SerialQueue writer_{"local.quor.interaction-metrics"};
};

}  // namespace quorlex::diagnostics
