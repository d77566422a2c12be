// How long a benchmark runs. By default it measures the full figures; with `--short` it runs a
// few iterations of every measurement, so the tests can show in seconds that the program still
// builds, runs and reaches each figure (its numbers then mean nothing).
#pragma once

#include <string_view>

namespace quor_bench {

class RunLength {
  public:
    RunLength(int argc, char** argv) {
        for (int i = 1; i < argc; ++i)
            if (std::string_view(argv[i]) == "--short") short_ = true;
    }

    bool isShort() const { return short_; }

    // The full run's amount, or the short run's.
    template <class T>
    T pick(T full, T brief) const {
        return short_ ? brief : full;
    }

  private:
    bool short_ = false;
};

}  // namespace quor_bench
