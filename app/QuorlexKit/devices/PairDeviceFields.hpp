// What the pair-device sheet holds for one presentation, and the texts it derives from it:
// the named-tunnel commands, the SSH block, the agent recipe and the remote device to add.
// Plain values; the sheet draws them and the store acts on them.
#pragma once

#include <QString>

#include "model/ComposerModelSelection.hpp"
#include "model/DeviceMethods.hpp"
#include "model/Enumerations.hpp"

namespace quorlex::devices {

struct PairDeviceFields {
    enum Tab { tunnelTab = 0, connectTab = 1, sshTab = 2 };

    int selectedTab = connectTab;
    QString name;
    QString role;
    QString platform;
    QString tunnelUrl;
    QString bearerToken;
    bool streamEnabled = true;
    QString namedTunnelSlug;
    QString sshHostname;
    QString sshUser;
    ComposerModelSelection agentModelSelection = ComposerModelSelection::bestAvailableDefault();
    EffortLevel agentEffort = EffortLevel::max;

    // The sheet's starting values.
    static PairDeviceFields initial();

    // The tunnel tab's host field: the name, and the identifier made from it (lower-cased,
    // spaces to "-", nothing else changed).
    void editTunnelHostName(const QString& typed);

    // The identifier as typed, then "-quord.example.com".
    QString namedTunnelHost() const;
    QString namedTunnelCommands() const;
    // `cloudflaredPath`: where the program was found (looked up once per sheet).
    QString sshBlock(const QString& cloudflaredPath) const;
    QString agentRecipe(const QString& home) const;

    // Address and token both typed (spaces count): the fields' part of the connect guard.
    bool hasConnectEntries() const;
    // Exactly as entered: the daemon checks the address and the token.
    DeviceAddRemoteParams addRemoteParams() const;
};

}  // namespace quorlex::devices
