// The sidebar's paired agents: the sessions paired computers serve, as request rows and rows
// of their own, the paired computers without a session, and why none can be listed.
#include "agents/AgentSidebar.hpp"

#include <algorithm>

#include "model/FleetReadouts.hpp"
#include "model/ProductNames.hpp"
#include "store/StoreFleet.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/palette/PaletteStore.hpp"

namespace quorlex::agents {

namespace {

AgentTurnTime::Style turnStyle(fleet::PairedTurnTime::Style style) {
    using S = fleet::PairedTurnTime::Style;
    switch (style) {
        case S::waiting: return AgentTurnTime::Style::waiting;
        case S::finished: return AgentTurnTime::Style::finished;
        case S::working: break;
    }
    return AgentTurnTime::Style::working;
}

}  // namespace

void AgentSidebar::addPairedExtras(SidebarExtras& extras, std::int64_t seconds) {
    pairedRequests_ = 0;
    std::vector<NativeFleetHost> idle;
    if (paired_) {
        // Only sessions a paired computer serves: this computer's own are listed as themselves.
        auto visible = fleet::visibleSessions(*paired_);
        idle = idlePairedHosts(*paired_, visible);
        // A peer whose streamed sessions (its shells) are listed has agents at work.
        std::erase_if(idle, [&](const NativeFleetHost& host) {
            const auto& sessions = store_.snapshot().sessions;
            return std::any_of(sessions.begin(), sessions.end(),
                               [&](const SessionSnapshot& s) { return s.deviceId == host.peerID && s.isOpen(); });
        });
        pairedRequests_ = pairedRequestCount(visible);
        for (const auto& p : visible) {
            if (!filters_.matchesPaired(p, seconds)) continue;
            SidebarPairedEntry entry{p, pairedRequestNotice(p), std::nullopt};
            if (const auto turn = store_.fleet().nativeFleet().turnTime(p, seconds))
                entry.turnTime = AgentTurnTime{turn->seconds, turnStyle(turn->style), std::nullopt};
            (entry.notice ? extras.pairedRequests : extras.otherPaired).push_back(std::move(entry));
        }
    }
    availabilitySource_ = store_.fleet().connectedClient();
    availability_.clear();
    if (!filters_.active())
        availability_ = pairedAvailability(store_.connectionState().kind,
                                           store_.fleet().nativeFleet().readStatus(),
                                           availabilitySource_.has_value(), idle);
    // Filters or not, the list is never taken for all there is.
    if (auto cut = sessionsCutEntry(store_.snapshot())) availability_.insert(availability_.begin(), std::move(*cut));
    extras.availability = availability_;
}

void AgentSidebar::setPairedDirectory(std::optional<NativeFleetDirectory> directory) {
    paired_ = std::move(directory);
    rebuild();
}

void AgentSidebar::activateAvailability(const PairedAvailabilityEntry& entry) {
    using K = PairedAvailabilityEntry::Kind;
    switch (entry.kind) {
        case K::connectLocal: store_.palette().setActiveSheet(std::string("connectionSettings")); return;
        case K::update: store_.palette().setActiveSheet(std::string(productUpdateSheet)); return;
        case K::retry: store_.fleet().nativeFleet().refreshDirectory(); return;
        case K::host:
            if (entry.clickable() && availabilitySource_)
                store_.agents().openPairedDevice(entry.peerID, *availabilitySource_);
            return;
        case K::sessionsCut: return;
    }
}

}  // namespace quorlex::agents
