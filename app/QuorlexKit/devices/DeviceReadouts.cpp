/*
 * Turns a device record and the workspace's session list into the states, labels and sentences
 * shown for a device. `deviceActivity` comes first in the flow: it settles the status, picks and
 * orders the device's open sessions, and its result is what `sessionCountText` later words. The
 * other functions work straight from the record's reported strings, matching them without regard
 * to case where spelling may vary and falling back to a fixed text when nothing was reported. No
 * state is kept between calls, so they can run in any order.
 */
#include "devices/DeviceReadouts.hpp"

#include "store/BrowserSessionIdentity.hpp"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <set>

namespace quorlex::devices {

namespace {

// Works byte by byte; the cast to unsigned char is needed because `std::tolower` is undefined for
// negative values.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string capitalisedWords(const std::string& text) {
    std::string out = lower(text);
    bool start = true;
    for (char& c : out) {
        if (start && std::isalpha(static_cast<unsigned char>(c)))
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Only a space starts a new word, and a word that begins with a non-letter gets no
        // capital: "2ND unit" becomes "2nd Unit".
        start = c == ' ';
    }
    return out;
}

// Any one sign of an end is enough. `deviceActivity` and `isSessionStillOpen` share this test, so
// listing and opening agree on what is open.
bool hasEnded(const SessionSnapshot& s) {
    return s.endedAt || s.exitCode || s.state == AgentState::done || s.state == AgentState::failed;
}

}  // namespace


// The order of the checks decides the status: an unusable connection outranks a pause, and a pause
// outranks being offline, so a paused remote device that is also offline reads as paused. Only an
// online device gets sessions.
DeviceCardReadout deviceActivity(const DeviceSummary& device,
                                 const std::vector<SessionSnapshot>& sessions, bool usable,
                                 bool sessionsCut) {
    DeviceCardReadout out{device, FleetDeviceStatus::unreachable, {}, sessionsCut};
    if (!usable) return out;
    // The stream switch is ignored for the local device, which therefore never reads as paused.
    if (!device.isLocal && !device.streamEnabled) {
        out.status = FleetDeviceStatus::paused;
        return out;
    }
    if (!device.online) return out;
    out.status = FleetDeviceStatus::online;
    std::set<std::string> seen;
    // The insert into `seen` must stay last in the condition: an ended record then doesn't use up
    // its id, and a later open record with that id is still listed. Of several open records with
    // one id, the first wins.
    for (const auto& s : sessions)
        if (s.deviceId == device.id && !hasEnded(s) && seen.insert(s.id).second) out.sessions.push_back(s);
    std::stable_sort(out.sessions.begin(), out.sessions.end(),
                     [](const SessionSnapshot& a, const SessionSnapshot& b) {
                         // Titles that are equal in natural order fall back to the id, unique
                         // after the filtering above, so the order doesn't depend on how the input
                         // was listed.
                         if (naturalLess(a.title, b.title)) return true;
                         if (naturalLess(b.title, a.title)) return false;
                         return a.id < b.id;
                     });
    return out;
}

std::string DeviceCardReadout::sessionCountText() const {
    switch (status) {
        case FleetDeviceStatus::online: {
            const auto n = sessions.size();
            // One session from a cut list gives "At least 1 open session".
            return (sessionsCut ? "At least " : "") + std::to_string(n) + " open " +
                   (n == 1 ? "session" : "sessions");
        }
        case FleetDeviceStatus::paused: return "Session stream is paused";
        case FleetDeviceStatus::unreachable: break;
    }
    return "Session count unavailable";
}

std::string devicePlatformLabel(const std::string& platform) {
    const std::string p = lower(platform);
    if (p == "macos" || p == "darwin") return "macOS";
    if (p == "linux") return "Linux";
    if (p == "windows") return "Windows";
    if (p.empty()) return "Platform unreported";
    // An unknown platform keeps its reported spelling, not the lower-cased copy used for matching.
    return platform;
}

std::pair<std::string, std::string> deviceRoleDescription(const std::string& role) {
    const std::string r = lower(role);
    if (r == "workstation" || r == "desktop" || r == "laptop") return {capitalisedWords(role), "laptopcomputer"};
    if (r == "server") return {"Server", "server.rack"};
    if (r == "cloud") return {"Cloud", "cloud"};
    if (r.empty()) return {"Role unreported", "questionmark.circle"};
    return {role, "square.stack"};
}

std::vector<std::string> deviceCapabilityLabels(const DeviceSummary& device) {
    std::vector<std::string> out;
    const std::string platform = lower(device.platform);
    for (const auto& capability : device.capabilities) {
        const std::string c = lower(capability);
        // Drops a capability that merely repeats the platform, as "macos" does for "macOS".
        if (c == platform) continue;
        out.push_back(c == "browser-auth" ? "Browser sign-in" : c == "metal" ? "Metal" : capability);
    }
    return out;
}

std::string deviceAccessText(const DeviceSummary& device) {
    // Tested before the scope, so a local device without a tunnel reads as off even if a scope is
    // still set.
    if (device.isLocal && !device.tunnelUrl) return "Remote access off";
    if (!device.tunnelScope || device.tunnelScope->empty()) return "Access scope unreported";
    const std::string& scope = *device.tunnelScope;
    const std::string label = scope == "stream_steer" ? "View and steer"
                              : scope == "admin"      ? "Administrator"
                                                      : scope;
    // A remote device with scope "admin" gives "Pairing · Administrator"; an unknown scope is
    // shown as reported.
    return (device.isLocal ? "Listener \u00b7 " : "Pairing \u00b7 ") + label;
}

std::optional<std::string> deviceTunnelAddress(const DeviceSummary& device) {
    if (!device.tunnelUrl) return std::nullopt;
    // Strict parsing rejects a malformed URL, where Qt's default mode would try to repair it.
    const QUrl url(QString::fromStdString(*device.tunnelUrl), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    std::string address = url.host().toStdString();
    // `port()` is -1 when the URL names none, so a scheme's default port is not added. Host "box"
    // with port 8443 gives "box:8443".
    if (url.port() >= 0) address += ":" + std::to_string(url.port());
    return address;
}

std::string rawValue(FleetDeviceStatus status) {
    switch (status) {
        case FleetDeviceStatus::online: return "Online";
        case FleetDeviceStatus::paused: return "Paused";
        case FleetDeviceStatus::unreachable: break;
    }
    return "Unreachable";
}

std::optional<FleetDeviceStatus> fleetDeviceStatus(std::string_view raw) {
    // Compares against `rawValue` itself, so the two directions can't drift apart; a new status
    // must also be added to this list.
    for (const auto status : {FleetDeviceStatus::online, FleetDeviceStatus::paused, FleetDeviceStatus::unreachable})
        if (raw == rawValue(status)) return status;
    return std::nullopt;
}

bool isLoopbackTunnel(const DeviceSummary& device) {
    if (!device.tunnelUrl) return false;
    const QUrl url(QString::fromStdString(*device.tunnelUrl), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString host = url.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1") || host == QLatin1String("[::1]");
}

std::string accessScopeDescription(const DeviceSummary& device) {
    // Comparing whole optionals lets an absent scope simply match neither case. An unknown scope
    // falls through to the answers below, which depend on the tunnel URL.
    if (device.tunnelScope == std::optional<std::string>("admin"))
        return "This connection has administrator access to the router, including its settings and terminals.";
    if (device.tunnelScope == std::optional<std::string>("stream_steer"))
        return "This token connects another Radozu. Select that computer in the Radozu map to allow "
               "conversation access or messages to ready agents. Review permission prompts on the computer "
               "running the agent.";
    if (device.tunnelUrl) return "This router hasn\u2019t reported which permissions its token grants.";
    return "Starting access creates a private pairing token. Grant incoming session permissions after the "
           "other computer connects.";
}

bool isSessionStillOpen(const SessionSnapshot& session, const std::vector<SessionSnapshot>& sessions) {
    const SessionSnapshot* only = nullptr;
    for (const auto& s : sessions) {
        if (s.id != session.id) continue;
        // A second record with the same id settles it as not open, even if one of the two has
        // ended.
        if (only) return false;
        only = &s;
    }
    if (!only || hasEnded(*only)) return false;
    // A matching id is not enough: the identities must be equal too, which tells a restarted run
    // from the one passed in.
    return store::BrowserSessionIdentity::of(*only) == store::BrowserSessionIdentity::of(session);
}

std::string deviceSubtitle(const DeviceSummary& device) {
    std::vector<std::string> parts;
    // Empty values are skipped here, so the "unreported" labels never reach the subtitle: "darwin"
    // with no role gives just "macOS".
    if (!device.platform.empty()) parts.push_back(devicePlatformLabel(device.platform));
    if (!device.role.empty()) parts.push_back(deviceRoleDescription(device.role).first);
    if (parts.empty()) return "Registered device";
    return parts.size() == 1 ? parts[0] : parts[0] + " \u00b7 " + parts[1];
}

}  // namespace quorlex::devices
