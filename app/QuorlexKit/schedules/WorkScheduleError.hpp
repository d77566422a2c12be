// The error of recurring work: one sentence for the user, which is also its description.
#pragma once

#include <stdexcept>
#include <string>

namespace quorlex::schedules {

class WorkScheduleError : public std::runtime_error {
  public:
    explicit WorkScheduleError(const std::string& sentence) : std::runtime_error(sentence) {}
    std::string errorDescription() const { return what(); }
};

// A schedules file that cannot be read or decoded; nothing can change it until it reads again.
class ScheduleFileError : public WorkScheduleError {
  public:
    using WorkScheduleError::WorkScheduleError;
};

}  // namespace quorlex::schedules
