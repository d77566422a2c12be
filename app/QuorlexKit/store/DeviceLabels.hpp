// Four-character device short names: the names this machine saved per connection, and the
// collision-free directory built from the daemon's devices, those names and derived ones.
#pragma once

#include <QSettings>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/DeviceSummary.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::store {

class DeviceLabelError : public std::runtime_error {
  public:
    enum class Kind { invalid, duplicate, unavailable };
    explicit DeviceLabelError(Kind kind);
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

struct DeviceLabelPreferences {
    // Keyed by overrideKey, not by the plain device id.
    std::map<std::string, std::string> overrides;
    // Device UUID as saved in settings to a device name, from which a label is derived; filled for
    // local connections alone.
    std::map<std::string, std::string> registeredNames;
    // Where saveOverride writes; empty when the connection has no scope.
    std::optional<std::string> key;
    // Not owned, and it must outlive this object, because saveOverride writes through it.
    QSettings* defaults = nullptr;

    DeviceLabelPreferences() = default;
    DeviceLabelPreferences(const WorkspaceConnection& connection, const std::string& socketPath,
                           QSettings* defaults);
    static std::string overrideKey(const DeviceSummary& device);
    std::optional<std::string> overrideFor(const DeviceSummary& device) const;
    void saveOverride(const std::string& name, const DeviceSummary& device);
};

struct DeviceLabelDirectory {
    // Keys are device ids, or lowercase UUIDs for registered devices that are not listed. No two
    // keys share a label.
    std::map<std::string, std::string> labels;
    // Lowercase registered UUID to the one device id that claims it.
    std::map<std::string, std::string> registrations;
    // The names in labels, kept as a set so that one insert both tests and claims a name.
    std::set<std::string> occupied;

    DeviceLabelDirectory(std::vector<DeviceSummary> devices,
                         const DeviceLabelPreferences& preferences, bool overridesFirst);
    std::optional<std::string> label(const std::string& deviceID) const;
    // Throws DeviceLabelError invalid or duplicate.
    void validate(const std::string& name, const std::string& deviceID) const;

  private:
    void offer(const std::string& id, const std::optional<std::string>& name);
    void derive(const std::string& id, const std::string& seed, const std::string& name);
};

}  // namespace quorlex::store
