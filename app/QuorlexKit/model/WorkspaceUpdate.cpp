// Reading and writing the long-poll reply and its change set.
#include "model/WorkspaceUpdate.hpp"

#include <stdexcept>

#include "model/BoundedLists.hpp"
#include "model/JsonText.hpp"

namespace quorlex {

namespace {

// An absent key gives an empty result, but text that is no UUID throws with the key's name. A
// malformed cursor is therefore an error and is not mistaken for a reply without one.
std::optional<Uuid> optionalUuid(const ObjectReader& in, std::string_view key) {
    auto text = in.optional<std::string>(key);
    if (!text) return std::nullopt;
    auto parsed = Uuid::parse(*text);
    if (!parsed) throw DecodeError("expected a UUID, found another text", std::string(key));
    return parsed;
}

}  // namespace

WorkspaceUpdate::Changes::Row WorkspaceUpdate::Changes::Row::fromJson(const Json& value) {
    const ObjectReader in(value);
    Row out;
    out.index = in.required<std::int64_t>("index");
    out.session = in.required<SessionSnapshot>("session");
    return out;
}

OrderedJson WorkspaceUpdate::Changes::Row::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

template <class Writer>
void WorkspaceUpdate::Changes::Row::writeMembers(Writer& out) const {
    out.put("index", index).put("session", session);
}

// Only rows may be present and empty. An empty sessions, profiles, devices or notifications list
// still counts as a change, since absence is what means unchanged.
bool WorkspaceUpdate::Changes::isEmpty() const {
    return !daemonVersion && !sessions && (!rows || rows->empty()) && !profiles && !devices &&
           !notifications && !board && !policy;
}

// The two bounded helpers also receive listedSessions and listedNotifications, so those counts are
// filled in during the read and have no key of their own here.
WorkspaceUpdate::Changes WorkspaceUpdate::Changes::fromJson(const Json& value) {
    const ObjectReader in(value);
    Changes out;
    out.daemonVersion = in.optional<std::string>("daemon_version");
    out.sessions = StateSnapshot::boundedSessions(in, "sessions", out.listedSessions);
    out.rows = in.optional<std::vector<Row>>("rows");
    out.profiles = readBounded<ProfileSummary>(in, "profiles", StateSnapshot::maxProfiles);
    out.devices = readBounded<DeviceSummary>(in, "devices", StateSnapshot::maxDevices);
    out.notifications =
        StateSnapshot::boundedNotifications(in, "notifications", out.listedNotifications);
    out.board = in.optional<BoardSnapshot>("board");
    out.policy = in.optional<RoutingPolicyView>("policy");
    return out;
}

OrderedJson WorkspaceUpdate::Changes::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

// The listed counts are left out: they describe how a reply was read and are not members of the
// change set.
template <class Writer>
void WorkspaceUpdate::Changes::writeMembers(Writer& out) const {
    out.putOptional("daemon_version", daemonVersion)
        .putOptional("sessions", sessions)
        .putOptional("rows", rows)
        .putOptional("profiles", profiles)
        .putOptional("devices", devices)
        .putOptional("notifications", notifications)
        .putOptional("board", board)
        .putOptional("policy", policy);
}

WorkspaceUpdate WorkspaceUpdate::fromJson(const Json& value) {
    const ObjectReader in(value);
    WorkspaceUpdate out;
    out.cursor = optionalUuid(in, "cursor");
    // The same object is decoded a second time as a snapshot; in this case full, base and changes
    // are not looked up as keys.
    if (!out.cursor) {
        out.full = StateSnapshot::fromJson(value);
        return out;
    }
    out.full = in.optional<StateSnapshot>("full");
    out.base = optionalUuid(in, "base");
    out.changes = in.optional<Changes>("changes");
    return out;
}

// The cursor alone selects the form. Without one, base and changes are not written even if they
// are set.
OrderedJson WorkspaceUpdate::toJson() const {
    if (!cursor) {
        if (!full) {
            throw std::invalid_argument(
                "a workspace update without a cursor must carry a complete snapshot");
        }
        return full->toJson();
    }
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

// The plain form goes through toJson and so throws the same std::invalid_argument when full is
// absent.
std::string WorkspaceUpdate::toJsonText() const {
    if (!cursor) return toJson().dump();
    return jsonText(*this, 4096);
}

// Requires a cursor, which is dereferenced unchecked; toJson and toJsonText both test it first.
// Identifiers are written in upper case, so a cursor received in lower case goes out with other
// letters but still compares equal.
template <class Writer>
void WorkspaceUpdate::writeMembers(Writer& out) const {
    out.put("cursor", cursor->text()).putOptional("full", full);
    if (base) out.put("base", base->text());
    out.putOptional("changes", changes);
}

// The template's body is visible only in this source file, so both writer types are instantiated
// here for use from other translation units.
template void WorkspaceUpdate::writeMembers(ObjectWriter&) const;
template void WorkspaceUpdate::writeMembers(TextObjectWriter&) const;

}  // namespace quorlex
