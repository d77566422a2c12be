// The sample workspace's schedules, in the schedules file's own form: one in each state the
// section shows (delivering hourly, paused, waiting on a receipt, waiting for a busy agent, never
// run), aimed at the sample sessions. Times are `now` plus or minus fixed offsets, in seconds
// since 2001-01-01 UTC as the file keeps them. Never stored.
#pragma once

#include "model/JsonFields.hpp"

namespace quorlex::demo {

Json sampleSchedules(double now);

}  // namespace quorlex::demo
