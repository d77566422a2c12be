/*
 * Holds the values behind the pair-device sheet and derives its command texts from them through
 * TunnelRecipeBuilder. initial() seeds a fresh set, the sheet then writes fields directly or
 * through editTunnelHostName(), and the const methods recompute their text on each call, so
 * nothing derived is stored or can go stale.
 */
#include "devices/PairDeviceFields.hpp"

#include "devices/TunnelRecipeBuilder.hpp"
#include "model/InitialValues.hpp"

namespace quorlex::devices {
namespace {

QString text(std::string_view value) {
    // The length is passed explicitly because a string_view need not end in a null character.
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

}  // namespace

PairDeviceFields PairDeviceFields::initial() {
    const initial::PairDeviceSheet start;
    // bearerToken is not seeded below, so it starts empty and hasConnectEntries() is false until a
    // token is entered.
    PairDeviceFields out;
    out.selectedTab = start.selectedTab;
    out.name = text(start.name);
    out.role = text(start.role);
    out.platform = text(start.platform);
    out.tunnelUrl = text(start.tunnelUrl);
    out.streamEnabled = start.streamEnabled;
    out.namedTunnelSlug = text(start.namedTunnelSlug);
    out.sshHostname = text(start.sshHostname);
    out.sshUser = text(start.sshUser);
    out.agentModelSelection = start.agentModelSelection;
    out.agentEffort = start.agentEffort;
    return out;
}

void PairDeviceFields::editTunnelHostName(const QString& typed) {
    name = typed;
    // "Home Server" gives "home-server"; two spaces in a row give two hyphens.
    namedTunnelSlug = typed.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

QString PairDeviceFields::namedTunnelHost() const {
    return TunnelRecipeBuilder::quordPlaceholderHost(namedTunnelSlug);
}

QString PairDeviceFields::namedTunnelCommands() const {
    return TunnelRecipeBuilder::namedTunnelCommands(namedTunnelSlug, namedTunnelHost())
        .join(QLatin1Char('\n'));
}

QString PairDeviceFields::sshBlock(const QString& cloudflaredPath) const {
    return TunnelRecipeBuilder::sshConfigBlock(namedTunnelSlug, sshHostname, sshUser,
                                               cloudflaredPath, QString());
}

QString PairDeviceFields::agentRecipe(const QString& home) const {
    const QString quordHost = QString(tunnelUrl).remove(QStringLiteral("https://"));
    return TunnelRecipeBuilder::agentSetupBrief(name, role, platform, namedTunnelSlug, quordHost,
                                                sshHostname, sshUser, home);
}

bool PairDeviceFields::hasConnectEntries() const {
    return !tunnelUrl.isEmpty() && !bearerToken.isEmpty();
}

DeviceAddRemoteParams PairDeviceFields::addRemoteParams() const {
    return {name.toStdString(),      role.toStdString(),        platform.toStdString(),
            tunnelUrl.toStdString(), bearerToken.toStdString(), streamEnabled};
}

}  // namespace quorlex::devices
