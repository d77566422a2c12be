// Reading (with the older key set), writing and the blocking tests of a daemon notification.
#include "model/DaemonNotification.hpp"

#include "protocol/text.hpp"

namespace quorlex {

namespace {

// Finds out whether the notification was seen. The first key that yields a boolean decides, with
// unread inverted, and the timestamps count only when none of the three does: read false together
// with an acked_at time is still unread.
bool readFlag(const ObjectReader& in) {
    if (auto read = in.lenient<bool>("read")) return *read;
    if (auto acked = in.lenient<bool>("acked")) return *acked;
    if (auto unread = in.lenient<bool>("unread")) return !*unread;
    if (in.decodeLenientTimestamp("acked_at")) return true;
    if (in.decodeLenientTimestamp("read_at")) return true;
    return false;
}

}  // namespace

DaemonNotification DaemonNotification::fromJson(const Json& value) {
    ObjectReader in(value);
    DaemonNotification n;
    n.id = in.required<std::string>("id");
    n.sound = in.lenientOr<bool>("sound", false);
    n.sessionId = in.lenient<std::string>("session_id");
    n.level = in.lenientEnum("level", NotificationLevel::info);
    n.title = in.lenientOr<std::string>("title", "Notification");
    n.body = in.lenient<std::string>("body");
    // Tests whether a body was found, not whether it has text, so an empty body is kept and
    // message is not consulted.
    if (!n.body) n.body = in.lenient<std::string>("message");
    auto created = in.decodeLenientTimestamp("created_at");
    if (!created) created = in.decodeLenientTimestamp("timestamp");
    // Without a usable time under either key the notification dates from 0.
    n.createdAt = created.value_or(0);
    n.read = readFlag(in);
    // Cut to the sizes the daemon keeps for its own notifications before anything shows them.
    quor_protocol::clip_to_bytes(n.title, quor_protocol::max_title_bytes);
    quor_protocol::clip_to_bytes(n.body, quor_protocol::max_body_bytes);
    return n;
}

OrderedJson DaemonNotification::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .putOptional("session_id", sessionId)
        .put("level", level)
        .put("title", title)
        .putOptional("body", body)
        .put("created_at", createdAt)
        .put("read", read)
        .put("sound", sound);
    return out.take();
}

bool DaemonNotification::isBlockingPrefix() const {
    // The comparison is case-sensitive. substr stops at the end of a short id, so "perm" is
    // compared whole with "perm:" and simply differs.
    for (std::string_view prefix : {"perm:", "ask:", "limit:", "mention:"})
        if (std::string_view(id).substr(0, prefix.size()) == prefix) return true;
    return false;
}

bool DaemonNotification::isBlockingNow() const {
    // Comes first so that a read notification never blocks, not even an urgent one or one with a
    // "perm:" id.
    if (read) return false;
    return isBlockingPrefix() || level == NotificationLevel::warn ||
           level == NotificationLevel::urgent;
}

}  // namespace quorlex
