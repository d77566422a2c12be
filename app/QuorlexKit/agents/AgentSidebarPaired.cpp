// The sidebar's paired agents: the sessions paired computers serve, as request rows and rows
// of their own, the paired computers without a session, and why none can be listed.
#include "agents/AgentSidebar.hpp"

#include "model/FleetReadouts.hpp"
#include "model/ProductNames.hpp"
#include "store/devices/DevicesStore.hpp"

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

bool pairedMatches(const NativeFleetSession& s, const SidebarFilters& f) {
    if (!f.status.empty()) {
        SessionSnapshot probe;
        probe.state = s.state;
        probe.kind = s.kind == "shell" ? SessionKind::shell : SessionKind::claude;
        const bool questions = visibleQuestionCount(s).has_value();
        if (phaseTitle(probe) != f.status && !(questions && f.status == "Needs input"))
            return false;
    }
    const QString needle = QString::fromStdString(f.query).trimmed();
    if (needle.isEmpty()) return true;
    QStringList parts{QString::fromStdString(s.title), QString::fromStdString(s.deviceLabel)};
    if (s.project) parts << QString::fromStdString(*s.project);
    if (s.model) parts << QString::fromStdString(*s.model);
    return parts.join(QLatin1Char(' ')).contains(needle, Qt::CaseInsensitive);
}

}  // namespace

void AgentSidebar::addPairedExtras(SidebarExtras& extras, std::int64_t seconds) {
    pairedRequests_ = 0;
    std::vector<NativeFleetHost> idle;
    if (paired_) {
        // Only sessions a paired computer serves: this computer's own are listed as themselves.
        auto visible = fleet::visibleSessions(*paired_);
        idle = idlePairedHosts(*paired_, visible);
        // A session this computer streams from its peer is a row of the workspace already.
        std::erase_if(visible, [&](const auto& p) { return store_.session(p.target.sessionID) != nullptr; });
        pairedRequests_ = pairedRequestCount(visible);
        for (const auto& p : visible) {
            if (!pairedMatches(p, filters_)) continue;
            SidebarPairedEntry entry{p, pairedRequestNotice(p), std::nullopt};
            if (const auto turn = store_.nativeFleet().turnTime(p, seconds))
                entry.turnTime = AgentTurnTime{turn->seconds, turnStyle(turn->style), std::nullopt};
            (entry.notice ? extras.pairedRequests : extras.otherPaired).push_back(std::move(entry));
        }
    }
    availabilitySource_ = store_.connectedClient();
    availability_.clear();
    if (!filters_.active())
        availability_ = pairedAvailability(store_.connectionState().kind,
                                           store_.nativeFleet().readStatus(),
                                           availabilitySource_.has_value(), idle);
    extras.availability = availability_;
}

void AgentSidebar::setPairedDirectory(std::optional<NativeFleetDirectory> directory) {
    paired_ = std::move(directory);
    rebuild();
}

void AgentSidebar::activateAvailability(const PairedAvailabilityEntry& entry) {
    using K = PairedAvailabilityEntry::Kind;
    switch (entry.kind) {
        case K::connectLocal: store_.setActiveSheet(std::string("connectionSettings")); return;
        case K::update: store_.setActiveSheet(std::string(productUpdateSheet)); return;
        case K::retry: store_.nativeFleet().refreshDirectory(); return;
        case K::host:
            if (entry.clickable() && availabilitySource_)
                store_.devices().openPairedDevice(entry.peerID, *availabilitySource_);
            return;
    }
}

}  // namespace quorlex::agents
