// Per-second stages, the thresholds and the repeated-delay rule, and the incident's timeline.
#include "diagnostics/SlowdownRecorder.hpp"

#include <algorithm>
#include <cmath>

namespace quorlex::diagnostics {

namespace {

using M = InteractionMetric;

struct Threshold {
    // Inclusive: a sample equal to it opens an incident.
    double opensAt = 0;
    // Three samples of at least half the threshold within a second count as one slow one.
    bool repeated = false;
};

// What a user feels as slow; metrics not listed never open an incident.
std::optional<Threshold> thresholdFor(M metric) {
    switch (metric) {
        case M::keyEventDelay:
        case M::scrollEventDelay:
            return Threshold{50, true};
        case M::chatScroll:
        case M::chatDraw:
            return Threshold{50, false};
        case M::inputDrainStartWait:
        case M::inputBacklogWait:
        case M::terminalWrite:
        case M::terminalApply:
        case M::workspaceApply:
            return Threshold{100, false};
        case M::keyToChangedFrame:
            return Threshold{100, true};
        case M::mainThreadBusy:
            return Threshold{250, false};
        default:
            return std::nullopt;
    }
}

std::int64_t wholeSecond(double uptime) { return static_cast<std::int64_t>(std::trunc(uptime)); }

template <typename Key>
OrderedJson stagesJson(const std::map<Key, SlowdownRecorder::Stage>& stages) {
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, stage] : stages) out[std::string(rawValue(key))] = stage.toJson();
    return out;
}

}  // namespace

// `maximum` starts at zero, which fits the non-negative values the metrics accept.
void SlowdownRecorder::Stage::add(double value) {
    count += 1;
    if (value > maximum) maximum = value;
}

OrderedJson SlowdownRecorder::Stage::toJson() const {
    ObjectWriter out;
    out.put("count", count).put("maximum", maximum);
    return out.take();
}

OrderedJson SlowdownRecorder::Second::toJson() const {
    OrderedJson counts = OrderedJson::object();
    for (const auto& [counter, n] : counters) counts[std::string(rawValue(counter))] = n;
    ObjectWriter out;
    out.put("second", second).putJson("stages", stagesJson(stages)).putJson("counters", counts);
    return out.take();
}

OrderedJson SlowdownRecorder::Incident::toJson() const {
    OrderedJson seconds = OrderedJson::array();
    for (const Second& entry : timeline) seconds.push_back(entry.toJson());
    const auto at =
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    ObjectWriter out;
    out.put("time", formatInternetDateTime(at))
        .put("surface", rawValue(surface))
        .put("trigger", rawValue(trigger))
        .putJson("triggers", stagesJson(triggers))
        .putJson("timeline", seconds);
    return out.take();
}

// A second lives at its remainder by six, and a slot still holding another second is wiped before
// use: second 106 lands on index 4 and replaces second 100. The extra addition keeps the index in
// range for negative seconds.
SlowdownRecorder::Second& SlowdownRecorder::slot(double uptime) {
    const std::int64_t second = wholeSecond(uptime);
    Slot& entry = ring_[static_cast<std::size_t>(((second % 6) + 6) % 6)];
    if (!entry.filled || entry.content.second != second) entry = Slot{true, Second{second, {}, {}}};
    return entry.content;
}

bool SlowdownRecorder::record(InteractionMetric metric, double value, double uptime,
                              std::chrono::system_clock::time_point now) {
    // Entered before any threshold is looked at, so the timeline also shows metrics that never
    // open an incident.
    slot(uptime).stages[metric].add(value);
    const auto threshold = thresholdFor(metric);
    if (!threshold) return false;
    // With a threshold of 50, samples of 30 at 10.0, 10.4 and 10.9 s pass on the third. Had the
    // third come at 11.5 s, the first two would have been more than a second old and dropped. A
    // sample of 50 or more passes at once but is remembered as well.
    if (threshold->repeated && value >= threshold->opensAt / 2) {
        auto& readings = recentDelays_[metric];
        std::erase_if(readings, [uptime](double t) { return uptime - t > 1.0; });
        if (readings.size() == 3) readings.erase(readings.begin());
        readings.push_back(uptime);
        if (value < threshold->opensAt && readings.size() < 3) return false;
    } else if (value < threshold->opensAt) {
        return false;
    }
    // The first slow sample fixes the time, surface, trigger and onset. Later ones join the
    // pending incident's triggers and return false. Of three repeated delays only the third enters
    // the triggers; the earlier two show in the stages alone.
    const bool opened = !pendingOpen_;
    if (opened) {
        pendingOpen_ = true;
        onset_ = wholeSecond(uptime);
        pending_ = Incident{now, surface, metric, {}, {}};
    }
    pending_.triggers[metric].add(value);
    return opened;
}

void SlowdownRecorder::count(Counter counter, std::int64_t n, double uptime) {
    slot(uptime).counters[counter] += n;
}

// Closes the pending incident, so the next slow sample opens a new one. `recentDelays_` is kept,
// so delays from before this call still count towards the repeated rule.
std::optional<SlowdownRecorder::Incident> SlowdownRecorder::takeIncident() {
    if (!pendingOpen_) return std::nullopt;
    pendingOpen_ = false;
    Incident incident = std::move(pending_);
    pending_ = Incident{};
    for (const Slot& entry : ring_) {
        if (!entry.filled) continue;
        // Seconds become offsets from the onset: with onset 104, seconds 100 to 105 turn into -4
        // to 1. That span fills the whole ring, so a sample in second 106 would already have
        // replaced the oldest one.
        const std::int64_t offset = entry.content.second - onset_;
        if (offset < -4 || offset > 1) continue;
        // Copied, not moved, because the next incident's timeline may need the same seconds. A
        // second without samples or counts has no entry.
        incident.timeline.push_back(Second{offset, entry.content.stages, entry.content.counters});
    }
    // The ring is ordered by remainder, not by time: seconds 100 to 105 sit at indexes 4, 5, 0, 1,
    // 2, 3.
    std::stable_sort(incident.timeline.begin(), incident.timeline.end(),
                     [](const Second& a, const Second& b) { return a.second < b.second; });
    return incident;
}

}  // namespace quorlex::diagnostics
