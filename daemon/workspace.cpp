// Workspace versions and change sets of the long poll.
#include "daemon/workspace.hpp"

#include <algorithm>
#include <cctype>

#include "protocol/uuid.hpp"

namespace quord {

using quorlex::SessionSnapshot;

std::string newUuid() {
    return quor_protocol::random_uuid_text();
}

WorkspaceHistory::VersionRef WorkspaceHistory::record(
    std::vector<SessionSnapshot> sessions, std::vector<quorlex::DaemonNotification> notifications,
    std::vector<quorlex::ProfileSummary> profiles, quorlex::RoutingPolicyView policy,
    OutsideMark outside, std::uint64_t revision) {
    latestRevision_ = revision;
    if (!versions_.empty()) {
        const auto& last = *versions_.back();
        if (last.sessions == sessions && last.notifications == notifications &&
            last.profiles == profiles && last.policy == policy && last.outside == outside)
            return versions_.back();
    }
    // Cursors travel in the upper-case form callers send back.
    auto cursor = quor_protocol::random_uuid_text(quor_protocol::HexCase::upper);
    versions_.push_back(std::make_shared<const Version>(
        Version{std::move(cursor), std::move(sessions), std::move(notifications),
                std::move(profiles), std::move(policy), outside}));
    while (versions_.size() > keep_) versions_.pop_front();
    return versions_.back();
}

WorkspaceHistory::VersionRef WorkspaceHistory::recordedAt(std::uint64_t revision) const {
    if (versions_.empty() || latestRevision_ != revision) return nullptr;
    return versions_.back();
}

WorkspaceHistory::VersionRef WorkspaceHistory::find(const std::string& cursor) const {
    auto same = [&](const std::string& c) {
        return c.size() == cursor.size() &&
               std::equal(c.begin(), c.end(), cursor.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (auto it = versions_.rbegin(); it != versions_.rend(); ++it)
        if (same((*it)->cursor)) return *it;
    return nullptr;
}

namespace {
bool sameRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt;
}
}  // namespace

quorlex::WorkspaceUpdate::Changes WorkspaceHistory::changes(const Version& base,
                                                            const Version& now) {
    quorlex::WorkspaceUpdate::Changes c;
    if (base.sessions != now.sessions) {
        bool inPlace = base.sessions.size() == now.sessions.size();
        for (std::size_t i = 0; inPlace && i < now.sessions.size(); ++i)
            inPlace = sameRun(base.sessions[i], now.sessions[i]);
        if (inPlace) {
            c.rows.emplace();
            for (std::size_t i = 0; i < now.sessions.size(); ++i)
                if (!(base.sessions[i] == now.sessions[i]))
                    c.rows->push_back({static_cast<std::int64_t>(i), now.sessions[i]});
        } else {
            c.sessions = now.sessions;
        }
    }
    if (base.notifications != now.notifications) c.notifications = now.notifications;
    if (base.profiles != now.profiles) c.profiles = now.profiles;
    if (!(base.policy == now.policy)) c.policy = now.policy;
    return c;
}

}  // namespace quord
