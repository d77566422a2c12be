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

SessionList::SessionList(const std::vector<SessionSnapshot>& sessions) {
    items_.reserve(sessions.size());
    for (const auto& s : sessions) items_.push_back(std::make_shared<const SessionSnapshot>(s));
}

// Records are compared place by place, not by id. From [A, B] to [A, C] the record A is shared;
// from [A, B] to [X, A, B] none is, as each has moved.
SessionList SessionList::sharing(std::vector<SessionSnapshot> fresh, const SessionList& previous) {
    SessionList list;
    list.items_.reserve(fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (i < previous.size() && previous[i] == fresh[i])
            list.items_.push_back(previous.items_[i]);
        else
            list.items_.push_back(std::make_shared<const SessionSnapshot>(std::move(fresh[i])));
    }
    return list;
}

bool SessionList::sameAt(std::size_t i, const SessionList& other) const {
    // Equal pointers settle it at once; the full comparison is left for records that are not
    // shared.
    return items_[i] == other.items_[i] || *items_[i] == *other.items_[i];
}

bool SessionList::operator==(const SessionList& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i)
        if (!sameAt(i, other)) return false;
    return true;
}

std::vector<SessionSnapshot> SessionList::copy() const {
    std::vector<SessionSnapshot> list;
    list.reserve(items_.size());
    for (const auto& s : items_) list.push_back(*s);
    return list;
}

WorkspaceHistory::VersionRef WorkspaceHistory::record(
    std::vector<SessionSnapshot> sessions, std::vector<quorlex::DaemonNotification> notifications,
    std::vector<quorlex::ProfileSummary> profiles, quorlex::RoutingPolicyView policy,
    OutsideMark outside, std::uint64_t revision) {
    // Noted even when no new version follows, so that recordedAt answers for a revision whose
    // changes left the state equal.
    latestRevision_ = revision;
    static const SessionList none;
    // Sharing comes before the comparison below, which then passes most quickly over unchanged
    // sessions by their pointers.
    SessionList list =
        SessionList::sharing(std::move(sessions), versions_.empty() ? none : versions_.back()->sessions);
    if (!versions_.empty()) {
        const auto& last = *versions_.back();
        if (last.sessions == list && last.notifications == notifications &&
            last.profiles == profiles && last.policy == policy && last.outside == outside)
            return versions_.back();
    }
    // Cursors travel in the upper-case form callers send back.
    auto cursor = quor_protocol::random_uuid_text(quor_protocol::HexCase::upper);
    // The new version is added first and the oldest are dropped after. With a limit of 64, the
    // 65th pushes out the first, and find no longer knows its cursor.
    versions_.push_back(std::make_shared<const Version>(
        Version{std::move(cursor), std::move(list), std::move(notifications),
                std::move(profiles), std::move(policy), outside}));
    while (versions_.size() > keep_) versions_.pop_front();
    return versions_.back();
}

WorkspaceHistory::VersionRef WorkspaceHistory::recordedAt(std::uint64_t revision) const {
    // Null tells the caller that the latest version does not stand for this revision, and that the
    // state has to go through record first.
    if (versions_.empty() || latestRevision_ != revision) return nullptr;
    return versions_.back();
}

WorkspaceHistory::VersionRef WorkspaceHistory::find(const std::string& cursor) const {
    auto same = [&](const std::string& c) {
        // The lengths must be equal first, as std::equal reads as many characters from cursor as c
        // has.
        return c.size() == cursor.size() &&
               std::equal(c.begin(), c.end(), cursor.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    // Goes from the newest back, so the latest cursor is met at the first comparison.
    for (auto it = versions_.rbegin(); it != versions_.rend(); ++it)
        if (same((*it)->cursor)) return *it;
    return nullptr;
}

namespace {
// A session started again keeps its id but has another startedAt, which makes it a different run.
bool sameRun(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt;
}
}  // namespace

quorlex::WorkspaceUpdate::Changes WorkspaceHistory::changes(const Version& base,
                                                            const Version& now) {
    // A part that is equal in both versions stays unset. The outside mark is not compared here, so
    // a caller has to check it separately.
    quorlex::WorkspaceUpdate::Changes c;
    if (base.sessions != now.sessions) {
        // Rows only work when each place holds the same run in both lists. From [A, B] to [A, B
        // with new text] there is one row, for index 1; when A goes away the sizes differ and the
        // whole list is sent.
        bool inPlace = base.sessions.size() == now.sessions.size();
        for (std::size_t i = 0; inPlace && i < now.sessions.size(); ++i)
            inPlace = sameRun(base.sessions[i], now.sessions[i]);
        if (inPlace) {
            c.rows.emplace();
            for (std::size_t i = 0; i < now.sessions.size(); ++i)
                if (!now.sessions.sameAt(i, base.sessions))
                    c.rows->push_back({static_cast<std::int64_t>(i), now.sessions[i]});
        } else {
            c.sessions = now.sessions.copy();
        }
    }
    if (base.notifications != now.notifications) c.notifications = now.notifications;
    if (base.profiles != now.profiles) c.profiles = now.profiles;
    if (!(base.policy == now.policy)) c.policy = now.policy;
    return c;
}

}  // namespace quord
