// The store owns the sidebar layout of the connection; the sidebar works on the store's copy.
#pragma once

#include "agents/AgentReadyClock.hpp"
#include "agents/AgentSidebarLayout.hpp"
#include "store/AgentSidebarPreferences.hpp"

namespace quorlex::agents {

using store::AgentSidebarPreferences;

}  // namespace quorlex::agents
