/*
 * Gives devices short names that do not collide, and keeps the names chosen on this machine in
 * settings. The preferences are loaded for one connection; the directory's constructor then hands
 * out names in passes of falling priority, where the first claim to a name wins. The directory
 * keeps no link to the preferences, so a saved override shows up only in a directory built
 * afterwards. Lookups accept a device id or a registered UUID in either letter case.
 */
#include "store/DeviceLabels.hpp"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>

#include "model/DeviceShortName.hpp"
#include "model/Uuid.hpp"
#include "store/SettingsDictionary.hpp"

namespace quorlex::store {

namespace {

const char* message(DeviceLabelError::Kind kind) {
    switch (kind) {
        case DeviceLabelError::Kind::invalid: return "Use four uppercase letters or digits.";
        case DeviceLabelError::Kind::duplicate:
            return "Another device already uses this short name.";
        case DeviceLabelError::Kind::unavailable: return "This device is no longer connected.";
    }
    return "";
}

// Lower case gives map keys one spelling, so two spellings of a UUID meet in the same entry. Text
// that does not parse as a UUID yields nothing.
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
    // Without a scope the key stays empty: no overrides are loaded, and saveOverride changes
    // memory alone.
    if (const auto scope = preferencesScope(connection, socketPath)) {
        key = "DeviceLabels." + *scope;
        overrides = textDictionary(defaults, QString::fromStdString(*key));
    }
    if (connection.isLocal()) registeredNames = textDictionary(defaults, "boardDeviceNamesByID");
}

std::string DeviceLabelPreferences::overrideKey(const DeviceSummary& device) {
    if (device.isLocal) return "host/" + device.id;
    // The tunnel address is part of a peer's key, so an override does not carry over when the same
    // id is reached through another address. Hashing gives that part a fixed length of 64 hex
    // digits.
    const auto digest = QCryptographicHash::hash(
        QByteArray::fromStdString(device.tunnelUrl.value_or("")), QCryptographicHash::Sha256);
    return "peer/" + device.id + "/" + digest.toHex().toStdString();
}

std::optional<std::string> DeviceLabelPreferences::overrideFor(const DeviceSummary& device) const {
    const auto it = overrides.find(overrideKey(device));
    return it == overrides.end() ? std::nullopt : std::optional(it->second);
}

void DeviceLabelPreferences::saveOverride(const std::string& name, const DeviceSummary& device) {
    // The name is stored unchecked; DeviceLabelDirectory::validate is the test for its form and
    // for duplicates.
    overrides[overrideKey(device)] = name;
    if (key && defaults) writeTextDictionary(defaults, QString::fromStdString(*key), overrides);
}

DeviceLabelDirectory::DeviceLabelDirectory(std::vector<DeviceSummary> devices,
                                           const DeviceLabelPreferences& preferences,
                                           bool overridesFirst) {
    // Sorting by id makes the winner of a contested name independent of the order in which the
    // devices arrived.
    std::stable_sort(devices.begin(), devices.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    std::map<std::string, std::set<std::string>> claims;
    for (const auto& d : devices)
        if (d.registeredDeviceID)
            if (const auto u = lowerUuid(*d.registeredDeviceID)) claims[*u].insert(d.id);
    // A UUID claimed by two different device ids is ambiguous and gets no entry; the same id
    // repeated counts once, because claims holds sets.
    for (const auto& [u, ids] : claims)
        if (ids.size() == 1) registrations[u] = *ids.begin();

    // The order of the passes is the priority. If A has the override AB12 and B has AB12 as its
    // host name, B gets it normally and A tries its own short name next; with overridesFirst A
    // gets it and B falls through to a derived name.
    if (overridesFirst)
        for (const auto& d : devices) offer(d.id, preferences.overrideFor(d));
    for (const auto& d : devices)
        if (d.shortNameSource == "radozu" || d.shortNameSource == "host") offer(d.id, d.shortName);
    for (const auto& d : devices) offer(d.id, preferences.overrideFor(d));
    for (const auto& d : devices) offer(d.id, d.shortName);
    // Derived names come after every offered one, so they cannot take a name that a device was
    // explicitly given.
    for (const auto& d : devices)
        if (!labels.contains(d.id)) derive(d.id, d.registeredDeviceID.value_or(d.id), d.name);
    for (const auto& [registered, name] : preferences.registeredNames) {
        const auto u = lowerUuid(registered);
        // A registered name whose UUID already leads to a listed device is skipped, since that
        // device has had its turn above.
        if (!u || registrations.contains(*u) || labels.contains(*u)) continue;
        derive(*u, *u, name);
    }
}

void DeviceLabelDirectory::offer(const std::string& id, const std::optional<std::string>& name) {
    // The insertion into occupied must be the last test: a missing or malformed name, or a device
    // that already has a label, must not use up a name. A refused device stays unlabelled and can
    // try again in a later pass.
    if (labels.contains(id) || !name || !isShortName(*name) || !occupied.insert(*name).second) return;
    labels[id] = *name;
}

void DeviceLabelDirectory::derive(const std::string& id, const std::string& seed,
                                  const std::string& name) {
    const std::uint32_t h = shortNameHash(seed);
    std::string candidate = shortNameFromName(name, h);
    // With as many names taken as there are codes the device gets no label; without this exit the
    // search below could run forever.
    if (occupied.size() > shortNameCodeSpace - 1) return;
    std::uint32_t g = h;
    while (!occupied.insert(candidate).second) {
        // The first collision moves from the name-based candidate to the code at the hash modulo
        // the code space, then steps by one. After the last code the modulo wraps to 0.
        g %= shortNameCodeSpace;
        candidate = shortNameCode(g);
        g += 1;
    }
    labels[id] = candidate;
}

std::optional<std::string> DeviceLabelDirectory::label(const std::string& deviceID) const {
    if (const auto it = labels.find(deviceID); it != labels.end()) return it->second;
    std::string id = lowerUuid(deviceID).value_or(deviceID);
    // A registered UUID is translated to the id of its device; a UUID without a registration may
    // itself be a key in labels, in lower case.
    if (const auto it = registrations.find(id); it != registrations.end()) id = it->second;
    const auto it = labels.find(id);
    return it == labels.end() ? std::nullopt : std::optional(it->second);
}

void DeviceLabelDirectory::validate(const std::string& name, const std::string& deviceID) const {
    if (!isShortName(name)) throw DeviceLabelError(DeviceLabelError::Kind::invalid);
    // The device's own current label does not count as a duplicate, so saving an unchanged name
    // passes.
    for (const auto& [id, label] : labels)
        if (id != deviceID && label == name) throw DeviceLabelError(DeviceLabelError::Kind::duplicate);
}

}  // namespace quorlex::store
