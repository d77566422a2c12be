/*
 * Converts the bookmark and its nested session identity to and from JSON. The key names in each
 * fromJson and toJson pair must stay the same, or saved bookmarks no longer load.
 */
#include "store/HandoffBookmark.hpp"

namespace quorlex::store {

BrowserSessionIdentity BrowserSessionIdentity::fromJson(const Json& value) {
    ObjectReader in(value);
    // The values fill the struct by position. Several neighbours are strings, so a changed member
    // order would swap them without a compile error.
    return {in.required<std::string>("id"),          in.required<std::string>("deviceID"),
            in.required<std::int64_t>("startedAt"),  in.required<SessionKind>("kind"),
            in.required<std::string>("provider"),    in.required<std::string>("profileID")};
}

OrderedJson BrowserSessionIdentity::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("deviceID", deviceID)
        .put("startedAt", startedAt)
        .put("kind", kind)
        .put("provider", provider)
        .put("profileID", profileID);
    return out.take();
}

HandoffBookmark HandoffBookmark::fromJson(const Json& value) {
    ObjectReader in(value);
    HandoffBookmark b;
    const Json* session = in.get("session");
    // A bookmark without a session is rejected by an exception, as the identity is required;
    // registration, peerEndpoint and holderPID may be absent.
    if (!session) throw DecodeError("required value is missing", "session");
    b.session = BrowserSessionIdentity::fromJson(*session);
    b.registration = in.optional<std::string>("registration");
    b.peerEndpoint = in.optional<std::string>("peerEndpoint");
    b.holderPID = in.optional<std::int64_t>("holderPID");
    b.viewedLive = in.required<bool>("viewedLive");
    return b;
}

OrderedJson HandoffBookmark::toJson() const {
    ObjectWriter out;
    out.putJson("session", session.toJson())
        .putOptional("registration", registration)
        .putOptional("peerEndpoint", peerEndpoint)
        .putOptional("holderPID", holderPID)
        .put("viewedLive", viewedLive);
    return out.take();
}

}  // namespace quorlex::store
