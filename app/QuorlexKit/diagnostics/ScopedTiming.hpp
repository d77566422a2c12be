// Records how long a scope took as one sample of an interaction metric, when it ends.
#pragma once

#include "diagnostics/ContinuousClock.hpp"
#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::diagnostics {

class ScopedTiming {
  public:
    explicit ScopedTiming(InteractionMetric metric) : metric_(metric), start_(ContinuousClock::now()) {}
    ~ScopedTiming() {
        InteractionMetrics::shared().record(metric_, fractionalMilliseconds(ContinuousClock::now() - start_));
    }
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;

  private:
    InteractionMetric metric_;
    ContinuousClock::time_point start_;
};

}  // namespace quorlex::diagnostics
