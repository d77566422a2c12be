// The sidebar layout is the store's record (it also keeps the composer's choice per session);
// the sidebar's code names it as its own.
#pragma once

#include "store/AgentSidebarLayout.hpp"

namespace quorlex::agents {

using store::AgentSidebarGroup;
using store::AgentSidebarLayout;
using store::AgentSidebarSort;
using store::newGroupID;
using store::projectPrefix;
using store::SidebarDragItem;
using store::SidebarDrop;
using store::SidebarInsertion;
using store::standalonePrefix;
using store::trimmed;
using store::userGroupPrefix;

}  // namespace quorlex::agents
