// The texts that prepare another computer for pairing: the quick and named tunnel commands,
// the managed OpenSSH block and the Markdown brief an agent can follow. Pure text, except the
// probe for the cloudflared program; nothing here runs anything.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace quorlex::devices {

// The three ways to reach this computer's agents from another one, with the texts the
// connection setup shows for each and the recipe it offers.
enum class DeviceConnectionGuide { quick, named, ssh };

struct ConnectionGuideTexts {
    const char* rawValue;
    const char* title;
    const char* detail;
    const char* nextStep;
};
inline constexpr DeviceConnectionGuide allConnectionGuides[] = {
    DeviceConnectionGuide::quick, DeviceConnectionGuide::named, DeviceConnectionGuide::ssh};
const ConnectionGuideTexts& guideTexts(DeviceConnectionGuide guide);
// Only the exact raw values ("Quick tunnel", "Named tunnel", "SSH") name a guide.
std::optional<DeviceConnectionGuide> connectionGuide(const QString& rawValue);
// The quick command; the named tunnel's four commands; or the SSH block without a program
// path (the probe's answer from `home`), the tunnel name being its alias.
QString guideRecipe(DeviceConnectionGuide guide, const QString& tunnelName, const QString& quordHostname,
                    const QString& sshHostname, const QString& sshUser, const QString& home);

struct TunnelRecipeBuilder {
    // Placeholder hosts live under a domain reserved for documentation.
    static constexpr const char* documentationDomain = "example.com";
    static constexpr const char* slugFallback = "home-server";

    static QString quickTunnelCommand();
    // The first executable of ~/.local/bin, /opt/homebrew/bin, /usr/local/bin, /usr/bin, else
    // the bare name.
    static QString detectCloudflaredPath(const QString& home);
    // Lower-cased, trimmed, every character but letters, digits, "-" and "_" made "-", one pass
    // of "--" to "-", "-" and "_" trimmed from the ends; the fallback when nothing is left.
    static QString slug(const QString& name, const QString& fallback = slugFallback);
    // "<slug>-quord.example.com" and "<alias>-ssh.example.com".
    static QString quordPlaceholderHost(const QString& slug);
    static QString sshPlaceholderHost(const QString& alias);
    static QStringList namedTunnelCommands(const QString& tunnelName, const QString& quordHostname);
    // Without a path (or a blank one) the probe's answer from `home` is used.
    static QString sshConfigBlock(const QString& hostAlias, const QString& sshHostname,
                                  const QString& user,
                                  const std::optional<QString>& cloudflaredPath,
                                  const QString& home);
    static QString agentSetupBrief(const QString& deviceName, const QString& role,
                                   const QString& platform, const QString& tunnelName,
                                   const QString& quordHostname, const QString& sshHostname,
                                   const QString& sshUser, const QString& home);
};

}  // namespace quorlex::devices
