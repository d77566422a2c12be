// One run of one session: a restarted session with the same id is another run. Keys the tables
// that must never carry a state over from one run to the next.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "model/JsonFields.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

struct BrowserSessionIdentity {
    std::string id;
    std::string deviceID;
    std::int64_t startedAt = 0;
    SessionKind kind = SessionKind::claude;
    std::string provider;
    std::string profileID;

    static BrowserSessionIdentity of(const SessionSnapshot& s) {
        return {s.id, s.deviceId, s.startedAt, s.kind, s.provider, s.profileId};
    }
    // The saved presentation's form.
    static BrowserSessionIdentity fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const BrowserSessionIdentity&) const = default;
    bool operator<(const BrowserSessionIdentity& o) const {
        const auto fields = [](const BrowserSessionIdentity& x) {
            return std::tie(x.id, x.deviceID, x.startedAt, x.kind, x.provider, x.profileID);
        };
        return fields(*this) < fields(o);
    }
};

}  // namespace quorlex::store
