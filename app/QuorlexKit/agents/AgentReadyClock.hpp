// The ready clock is kept with the sidebar layout in the store; the sidebar reads it as its own.
#pragma once

#include "store/AgentReadyClock.hpp"

namespace quorlex::agents {

using store::AgentReadyClock;
using store::AgentTurnTime;
using store::ClockPhase;
using store::clockPhase;
using store::compactAge;
using store::compactTokens;

}  // namespace quorlex::agents
