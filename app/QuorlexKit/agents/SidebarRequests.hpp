// The pending requests are derived by the store; the sidebar names them as its own.
#pragma once

#include "store/SidebarRequests.hpp"

namespace quorlex::agents {

using store::AgentRequestKind;
using store::AgentRequestTexts;
using store::collapsedRequestCount;
using store::makeSessionRequests;
using store::pairedRequestCount;
using store::pairedRequestNotice;
using store::requestKind;
using store::requestTexts;
using store::SessionRequestSources;
using store::sidebarSessionRequests;
using store::SidebarSessionRequest;

}  // namespace quorlex::agents
