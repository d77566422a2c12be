// Turns the stream of interaction samples into incidents: a sample over its metric's threshold
// (or three moderately slow key, scroll or frame samples within a second) opens one, and the
// incident carries what was measured in the seconds around it, from a six-second ring of
// per-second stages and counters. Used only inside the lock of InteractionMetrics.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "diagnostics/InteractionMetric.hpp"
#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"

namespace quorlex::diagnostics {

class SlowdownRecorder {
  public:
    enum class Counter {
        terminalFrames,
        invalidatedRows,
        inspectorChanges,
        sidebarRequestChanges,
        radozuChanges,
    };

    struct Stage {
        std::int64_t count = 0;
        double maximum = 0;

        void add(double value);
        OrderedJson toJson() const;
    };

    struct Second {
        std::int64_t second = 0;
        std::map<InteractionMetric, Stage> stages;
        std::map<Counter, std::int64_t> counters;

        OrderedJson toJson() const;
    };

    struct Incident {
        std::chrono::system_clock::time_point time;
        AppSection surface = AppSection::agents;
        InteractionMetric trigger = InteractionMetric::keyEventDelay;
        std::map<InteractionMetric, Stage> triggers;
        std::vector<Second> timeline;

        OrderedJson toJson() const;
    };

    // The sample enters its second's stages; true when it opened a new incident.
    bool record(InteractionMetric metric, double value, double uptime,
                std::chrono::system_clock::time_point now);
    void count(Counter counter, std::int64_t n, double uptime);
    // The pending incident with its timeline of the seconds -4 to +1 around its onset.
    std::optional<Incident> takeIncident();

    // The section on screen, named by the incidents it opens.
    AppSection surface = AppSection::agents;

  private:
    struct Slot {
        bool filled = false;
        Second content;
    };

    Second& slot(double uptime);

    std::array<Slot, 6> ring_{};
    std::map<InteractionMetric, std::vector<double>> recentDelays_;
    bool pendingOpen_ = false;
    Incident pending_;
    std::int64_t onset_ = 0;
};

}  // namespace quorlex::diagnostics

namespace quorlex {

template <>
struct EnumTraits<diagnostics::SlowdownRecorder::Counter> {
    using C = diagnostics::SlowdownRecorder::Counter;
    static constexpr std::array<std::pair<C, std::string_view>, 5> cases{{
        {C::terminalFrames, "terminalFrames"},
        {C::invalidatedRows, "invalidatedRows"},
        {C::inspectorChanges, "inspectorChanges"},
        {C::sidebarRequestChanges, "sidebarRequestChanges"},
        {C::radozuChanges, "radozuChanges"},
    }};
};

}  // namespace quorlex
