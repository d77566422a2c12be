// Recording samples into the open window, flushing windows, and the report's three periods.
#include "diagnostics/InteractionMetrics.hpp"

#include <cmath>

#include "diagnostics/ContinuousClock.hpp"

namespace quorlex::diagnostics {

namespace {

// Bounds the history by number, while recentSpan bounds it by age; flushWindow applies both.
constexpr std::size_t recentWindows = 10;
constexpr auto recentSpan = std::chrono::seconds(600);
constexpr auto halfSpan = std::chrono::seconds(300);

void mergeInto(MetricHistograms& into, const MetricHistograms& from) {
    // Indexing creates an empty histogram for a metric not yet present, and merging into zeros is
    // the same as copying.
    for (const auto& [metric, histogram] : from) into[metric].merge(histogram);
}

}  // namespace

InteractionMetrics& InteractionMetrics::shared() {
    // Never deleted, so code that still records while the process exits does not meet a destroyed
    // object.
    static auto* instance = new InteractionMetrics();
    return *instance;
}

InteractionMetrics::InteractionMetrics() : InteractionMetrics(Timing{}) {}

double InteractionMetrics::systemUptime() {
    return std::chrono::duration<double>(ContinuousClock::now().time_since_epoch()).count();
}

InteractionMetrics::InteractionMetrics(Timing timing)
    : timing_(std::move(timing)), since_(timing_.now()) {}

void InteractionMetrics::record(InteractionMetric metric, double value) {
    // NaN, infinities and negative values are dropped before they can distort a maximum or land in
    // a bucket.
    if (!std::isfinite(value) || value < 0) return;
    bool startTimer = false;
    bool startIncidentTimer = false;
    {
        std::lock_guard lock(mutex_);
        if (!sink_) return;
        // The recorder comes before the flag in this condition, so it sees every sample even while
        // an incident timer is pending; swapping them would hide samples from it.
        if (slowdownSink_ && recorder_.record(metric, value, timing_.uptime(), timing_.now()) &&
            !incidentScheduled_) {
            startIncidentTimer = incidentScheduled_ = true;
        }
        // A window begins at its first sample, not at the previous flush, so idle time is not part
        // of it.
        if (window_.empty()) since_ = timing_.now();
        window_[metric].add(value, metric);
        // The queue wait is the sum of its two parts, so each part counts there as well.
        if (metric == InteractionMetric::inputDrainStartWait ||
            metric == InteractionMetric::inputBacklogWait) {
            window_[InteractionMetric::inputQueueWait].add(value,
                                                           InteractionMetric::inputQueueWait);
        }
        if (!scheduled_) startTimer = scheduled_ = true;
    }
    // The flags were set under the lock, so one caller posts each timer; the posting itself
    // happens after the lock is released.
    if (startIncidentTimer)
        writer_.postAfter(timing_.incidentDelay, [this] { flushIncident(true); });
    if (startTimer) writer_.postAfter(timing_.windowLength, [this] { flushWindow(true); });
}

void InteractionMetrics::attach(WindowSink sink, IncidentSink slowdownSink) {
    std::lock_guard lock(mutex_);
    // The first sink stays; later calls are ignored.
    if (sink_) return;
    since_ = timing_.now();
    sink_ = std::move(sink);
    slowdownSink_ = std::move(slowdownSink);
}

void InteractionMetrics::setSurface(AppSection section) {
    std::lock_guard lock(mutex_);
    recorder_.surface = section;
}

void InteractionMetrics::count(SlowdownRecorder::Counter counter, std::int64_t n) {
    std::lock_guard lock(mutex_);
    if (slowdownSink_) recorder_.count(counter, n, timing_.uptime());
}

void InteractionMetrics::flush() {
    writer_.sync([this] {
        // Passing false leaves the scheduled flags set, because a timer already posted will still
        // run and clear them.
        flushIncident(false);
        flushWindow(false);
    });
}

void InteractionMetrics::flushIncident(bool fromTimer) {
    IncidentSink sink;
    std::optional<SlowdownRecorder::Incident> incident;
    {
        std::lock_guard lock(mutex_);
        if (fromTimer) incidentScheduled_ = false;
        // Copied so that the sink runs without the lock, and may itself record a sample without
        // deadlocking.
        sink = slowdownSink_;
        // Taken even without a sink, so an incident never outlives its second.
        incident = recorder_.takeIncident();
    }
    if (incident && sink) sink(*incident);
}

void InteractionMetrics::flushWindow(bool fromTimer) {
    const auto now = timing_.now();
    WindowSink sink;
    MetricHistograms window;
    WallClock::time_point start;
    {
        std::lock_guard lock(mutex_);
        if (fromTimer) scheduled_ = false;
        if (!sink_ || window_.empty()) return;
        // Totals and recent history take their copies before the window is moved out below.
        mergeInto(totals_, window_);
        while (!recent_.empty() && now - recent_.front().end >= recentSpan) recent_.pop_front();
        // Leaves at most nine entries, so the push makes ten at most.
        if (recent_.size() > recentWindows - 1) recent_.pop_front();
        recent_.push_back({now, window_});
        start = since_;
        window = std::move(window_);
        // A moved-from map need not be empty, and record() relies on an empty one to set the start
        // of the next window.
        window_.clear();
        sink = sink_;
    }
    sink(start, now, window);
}

InteractionMetrics::Periods InteractionMetrics::snapshot(WallClock::time_point now) const {
    MetricHistograms totals, window;
    WallClock::time_point since;
    std::deque<Flushed> recent;
    {
        // Only copying happens under the lock; the merging below does not hold up threads that
        // record.
        std::lock_guard lock(mutex_);
        totals = totals_;
        window = window_;
        since = since_;
        recent = recent_;
    }
    Periods out;
    out.all = std::move(totals);
    mergeInto(out.all, window);
    if (!window.empty()) {
        // The open window is dated at its planned end or now, whichever is earlier. If
        // windowLength is 60 s and the window began 100 s ago, it counts as 40 s old.
        const auto end = since + timing_.windowLength < now ? since + timing_.windowLength : now;
        recent.push_back({end, std::move(window)});
    }
    for (const auto& entry : recent) {
        const auto age = now - entry.end;
        // An age of 299 s falls in the last five minutes, 300 s in the five before, and 600 s in
        // neither. An entry from the future, as after the wall clock is set back, is left out too;
        // `all` still includes these samples.
        if (age < WallClock::duration::zero() || age >= recentSpan) continue;
        mergeInto(age < halfSpan ? out.lastFive : out.previousFive, entry.samples);
    }
    return out;
}

}  // namespace quorlex::diagnostics
