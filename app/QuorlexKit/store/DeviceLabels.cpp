#include "store/DeviceLabels.hpp"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>

#include "model/Uuid.hpp"
#include "store/SettingsDictionary.hpp"

namespace quorlex::store {

namespace {

constexpr std::uint32_t codeSpace = 1'679'616;  // 36 to the 4th

const char* message(DeviceLabelError::Kind kind) {
    switch (kind) {
        case DeviceLabelError::Kind::invalid: return "Use four uppercase letters or digits.";
        case DeviceLabelError::Kind::duplicate:
            return "Another device already uses this short name.";
        case DeviceLabelError::Kind::unavailable: return "This device is no longer connected.";
    }
    return "";
}

bool isLabel(const std::string& name) {
    return name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

std::string code(std::uint32_t x) {
    static constexpr char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    x %= codeSpace;
    std::string out(4, '0');
    for (int i = 3; i >= 0; --i, x /= 36) out[static_cast<std::size_t>(i)] = digits[x % 36];
    return out;
}

std::uint32_t fnv1a(const std::string& bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::optional<std::string> lowerUuid(const std::string& text) {
    const auto parsed = Uuid::parse(text);
    if (!parsed) return std::nullopt;
    std::string lower = parsed->text();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

DeviceLabelError::DeviceLabelError(Kind kind) : std::runtime_error(message(kind)), kind_(kind) {}

DeviceLabelPreferences::DeviceLabelPreferences(const WorkspaceConnection& connection,
                                               const std::string& socketPath,
                                               QSettings* settings)
    : defaults(settings) {
    if (const auto scope = preferencesScope(connection, socketPath)) {
        key = "DeviceLabels." + *scope;
        overrides = textDictionary(defaults, QString::fromStdString(*key));
    }
    if (connection.isLocal()) registeredNames = textDictionary(defaults, "boardDeviceNamesByID");
}

std::string DeviceLabelPreferences::overrideKey(const DeviceSummary& device) {
    if (device.isLocal) return "host/" + device.id;
    const auto digest = QCryptographicHash::hash(
        QByteArray::fromStdString(device.tunnelUrl.value_or("")), QCryptographicHash::Sha256);
    return "peer/" + device.id + "/" + digest.toHex().toStdString();
}

std::optional<std::string> DeviceLabelPreferences::overrideFor(const DeviceSummary& device) const {
    const auto it = overrides.find(overrideKey(device));
    return it == overrides.end() ? std::nullopt : std::optional(it->second);
}

void DeviceLabelPreferences::saveOverride(const std::string& name, const DeviceSummary& device) {
    overrides[overrideKey(device)] = name;
    if (key && defaults) writeTextDictionary(defaults, QString::fromStdString(*key), overrides);
}

DeviceLabelDirectory::DeviceLabelDirectory(std::vector<DeviceSummary> devices,
                                           const DeviceLabelPreferences& preferences,
                                           bool overridesFirst) {
    std::stable_sort(devices.begin(), devices.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    std::map<std::string, std::set<std::string>> claims;
    for (const auto& d : devices)
        if (d.registeredDeviceID)
            if (const auto u = lowerUuid(*d.registeredDeviceID)) claims[*u].insert(d.id);
    for (const auto& [u, ids] : claims)
        if (ids.size() == 1) registrations[u] = *ids.begin();

    if (overridesFirst)
        for (const auto& d : devices) offer(d.id, preferences.overrideFor(d));
    for (const auto& d : devices)
        if (d.shortNameSource == "radozu" || d.shortNameSource == "host") offer(d.id, d.shortName);
    for (const auto& d : devices) offer(d.id, preferences.overrideFor(d));
    for (const auto& d : devices) offer(d.id, d.shortName);
    for (const auto& d : devices)
        if (!labels.contains(d.id)) derive(d.id, d.registeredDeviceID.value_or(d.id), d.name);
    for (const auto& [registered, name] : preferences.registeredNames) {
        const auto u = lowerUuid(registered);
        if (!u || registrations.contains(*u) || labels.contains(*u)) continue;
        derive(*u, *u, name);
    }
}

void DeviceLabelDirectory::offer(const std::string& id, const std::optional<std::string>& name) {
    if (labels.contains(id) || !name || !isLabel(*name) || !occupied.insert(*name).second) return;
    labels[id] = *name;
}

void DeviceLabelDirectory::derive(const std::string& id, const std::string& seed,
                                  const std::string& name) {
    const std::uint32_t h = fnv1a(seed);
    std::string candidate;
    for (unsigned char c : name)
        if (std::isalnum(c) && c < 0x80) candidate += static_cast<char>(std::toupper(c));
    if (candidate.size() > 4)
        candidate = std::isdigit(static_cast<unsigned char>(candidate.back()))
                        ? candidate.substr(0, 3) + candidate.back()
                        : candidate.substr(0, 4);
    else
        candidate += code(h).substr(candidate.size());
    if (occupied.size() > codeSpace - 1) return;
    std::uint32_t g = h;
    while (!occupied.insert(candidate).second) {
        g %= codeSpace;
        candidate = code(g);
        g += 1;
    }
    labels[id] = candidate;
}

std::optional<std::string> DeviceLabelDirectory::label(const std::string& deviceID) const {
    if (const auto it = labels.find(deviceID); it != labels.end()) return it->second;
    std::string id = lowerUuid(deviceID).value_or(deviceID);
    if (const auto it = registrations.find(id); it != registrations.end()) id = it->second;
    const auto it = labels.find(id);
    return it == labels.end() ? std::nullopt : std::optional(it->second);
}

void DeviceLabelDirectory::validate(const std::string& name, const std::string& deviceID) const {
    if (!isLabel(name)) throw DeviceLabelError(DeviceLabelError::Kind::invalid);
    for (const auto& [id, label] : labels)
        if (id != deviceID && label == name) throw DeviceLabelError(DeviceLabelError::Kind::duplicate);
}

}  // namespace quorlex::store
