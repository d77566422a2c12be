// DeviceSummary: one machine the daemon knows (the local one or a paired remote): identity,
// names, role, platform, presence, capabilities, session counts, tunnel, streaming, version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Hashing.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

struct DeviceSummary {
    std::optional<std::string> registeredDeviceID;
    std::optional<std::string> shortName;
    std::optional<std::string> shortNameSource;
    std::string id;
    std::string name;
    std::string role;
    std::string platform;
    bool online = false;
    bool isLocal = false;
    std::vector<std::string> capabilities;
    std::int64_t runningSessions = 0;
    std::int64_t maxSessions = 0;
    std::optional<std::string> tunnelUrl;
    std::optional<std::string> tunnelScope;
    bool streamEnabled = true;
    std::string version;

    std::size_t hashValue() const {
        return hashFields(registeredDeviceID, shortName, shortNameSource, id, name, role, platform,
                          online, isLocal, capabilities, runningSessions, maxSessions, tunnelUrl,
                          tunnelScope, streamEnabled, version);
    }
    static DeviceSummary fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceSummary&) const = default;
};

}  // namespace quorlex
