// What this computer may do on one paired computer ("Access to") and what that computer may
// do here ("Access from"): three permissions each, the guidance for what is missing, the
// installation a decision is bound to, removing a decision of an earlier installation and
// re-checking a connection. Every change goes through the devices slice for the connection
// the panel was built with.
#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "fleet/NativeFleetSource.hpp"
#include "model/RadozuConnections.hpp"

class QCheckBox;
class QFrame;
class QVBoxLayout;

namespace quorlex::store {
class DevicesStore;
}

namespace quorlex::devices {

class PairedAgentAccessView : public QWidget {
    Q_OBJECT
  public:
    PairedAgentAccessView(store::DevicesStore& store, RadozuConnections::Route route,
                          std::string local, fleet::NativeFleetSource source,
                          QWidget* parent = nullptr);
    ~PairedAgentAccessView() override;

    // The same route read again: the panel follows it, its open popups staying open.
    void update(RadozuConnections::Route route, std::string local);
    // The installation-ID popups, by installation and whether it is the saved one.
    QFrame* identityPopup(const std::string& id, bool saved) const;

    // "On Studio, open Radozu → Connections and select Laptop. …", or none.
    static std::optional<std::string> accessInstruction(const NativeFleetHost& host,
                                                        const std::optional<NativeFleetGrant>& grant,
                                                        const std::string& peerName,
                                                        const std::string& localName);

  private:
    struct Section;
    struct Shown;
    Shown shown() const;
    void rebuild();
    // The small information button beside a computer's name; its popup shows the ID.
    QWidget* installationIdentity(const std::string& name, const std::string& id, bool saved, QWidget* parent);
    void addAccessTo(const NativeFleetHost& host);
    void addAccessFrom(const NativeFleetIncomingPeer& peer);
    QWidget* permissionSection(const Section& section);
    void addRemoval(const NativeFleetHost& host, const std::optional<std::string>& observed);
    bool localActivitySupport() const;

    store::DevicesStore& store_;
    RadozuConnections::Route route_;
    std::string local_;
    fleet::NativeFleetSource source_;
    QWidget* content_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::map<std::string, QFrame*> popups_;
    std::unique_ptr<Shown> shown_;
};

}  // namespace quorlex::devices
