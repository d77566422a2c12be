/*
 * Produces the texts for connecting computers through a Cloudflare tunnel: shell commands, an SSH
 * configuration block, a Markdown setup brief and the wording of the three guides. It only returns
 * text and runs none of the commands; the one thing it reads from the system is whether
 * cloudflared exists at a few paths. User input is first reduced by slug() or trimmed, gaps are
 * filled with placeholders, and the results go into the templates. agentSetupBrief combines the
 * other builders, while guideRecipe picks the one that suits a guide.
 */
#include "devices/TunnelRecipeBuilder.hpp"

#include <QFileInfo>

namespace quorlex::devices {
namespace {

// Tests for empty only, so callers that want blanks to count as missing trim the value first.
QString orElse(const QString& value, const QString& fallback) {
    return value.isEmpty() ? fallback : value;
}

// Adds the line break before the closing fence itself, so body should come without one at its end.
QString fenced(const QString& info, const QString& body) {
    return QStringLiteral("```") + info + QLatin1Char('\n') + body + QStringLiteral("\n```");
}

}  // namespace

QString TunnelRecipeBuilder::quickTunnelCommand() {
    return QStringLiteral("quor-router devices tunnel-start --quick --publish");
}

// The first match wins, so a copy under the user's home is preferred to a system-wide one.
// QFileInfo follows symbolic links, so a link to an executable file counts.
QString TunnelRecipeBuilder::detectCloudflaredPath(const QString& home) {
    const QStringList candidates{home + QStringLiteral("/.local/bin/cloudflared"),
                                 QStringLiteral("/opt/homebrew/bin/cloudflared"),
                                 QStringLiteral("/usr/local/bin/cloudflared"),
                                 QStringLiteral("/usr/bin/cloudflared")};
    for (const QString& path : candidates) {
        const QFileInfo file(path);
        if (file.isFile() && file.isExecutable()) return path;
    }
    // A bare name leaves the lookup to PATH when the command is eventually run.
    return QStringLiteral("cloudflared");
}

// Turns a free name into one usable as tunnel name, SSH alias and start of a host name. "Home
// Server!" is lowered to "home server!", mapped to "home-server-" and stripped to "home-server".
QString TunnelRecipeBuilder::slug(const QString& name, const QString& fallback) {
    // Composed form, so an accented letter typed as letter and mark counts as one letter.
    const QString lowered = name.normalized(QString::NormalizationForm_C).toLower().trimmed();
    QString mapped;
    // Goes by code point, not by UTF-16 unit, so a letter stored as a surrogate pair is tested and
    // copied whole.
    for (const char32_t c : lowered.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'_') mapped += QString::fromUcs4(&c, 1);
        else mapped += QLatin1Char('-');
    }
    mapped.replace(QStringLiteral("--"), QStringLiteral("-"));
    // begin and end bound a half-open range that shrinks from both sides. For "!" the mapped text
    // is "-", the range becomes empty, and the fallback is returned.
    qsizetype begin = 0;
    qsizetype end = mapped.size();
    // Underscores are kept inside a name but dropped at its ends, as hyphens are.
    const auto edge = [&](qsizetype i) { return mapped[i] == u'-' || mapped[i] == u'_'; };
    while (begin < end && edge(begin)) ++begin;
    while (end > begin && edge(end - 1)) --end;
    return orElse(mapped.mid(begin, end - begin), fallback);
}

// For the slug "studio" this is "studio-quord." followed by documentationDomain. It stands in
// until the user enters a host name.
QString TunnelRecipeBuilder::quordPlaceholderHost(const QString& slug) {
    return slug + QStringLiteral("-quord.") + QLatin1String(documentationDomain);
}

// The "-ssh" suffix keeps this name apart from the quord one when both are made from the same
// slug.
QString TunnelRecipeBuilder::sshPlaceholderHost(const QString& alias) {
    return alias + QStringLiteral("-ssh.") + QLatin1String(documentationDomain);
}

// The order matters: creating a tunnel needs the credentials that login stores, and the DNS route
// and the start both refer to the tunnel by the name it was created with.
QStringList TunnelRecipeBuilder::namedTunnelCommands(const QString& tunnelName,
                                                     const QString& quordHostname) {
    const QString id = slug(tunnelName);
    const QString host = orElse(quordHostname.trimmed(), quordPlaceholderHost(id));
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the first
    // value is not taken for a placeholder.
    return {QStringLiteral("cloudflared tunnel login"),
            QStringLiteral("cloudflared tunnel create ") + id,
            QStringLiteral("cloudflared tunnel route dns %1 %2").arg(id, host),
            QStringLiteral("quor-router devices tunnel-start --tunnel %1 --hostname %2").arg(id, host)};
}

// hostAlias becomes the word typed after ssh, and the host name behind it is derived from the
// alias if none is given. With the alias "Home Server" and no user, the block begins "Host
// home-server" and logs in as "developer".
QString TunnelRecipeBuilder::sshConfigBlock(const QString& hostAlias, const QString& sshHostname,
                                            const QString& user,
                                            const std::optional<QString>& cloudflaredPath,
                                            const QString& home) {
    const QString alias = slug(hostAlias);
    const QString host = orElse(sshHostname.trimmed(), sshPlaceholderHost(alias));
    const QString login = orElse(user.trimmed(), QStringLiteral("developer"));
    QString path = cloudflaredPath ? cloudflaredPath->trimmed() : QString();
    // An unset path and a blank one are treated alike: both lead to detection on the computer
    // where this code runs.
    if (path.isEmpty()) path = detectCloudflaredPath(home);
    // ssh hands ProxyCommand to a shell, which would split an unquoted path at the space.
    if (path.contains(QLatin1Char(' '))) path = QLatin1Char('"') + path + QLatin1Char('"');
    // The two marker lines are comments to ssh and delimit the block within a larger file. In the
    // ProxyCommand line arg() replaces just %1; %h stays as it is, and ssh expands it to the
    // HostName given above.
    return QStringList{QStringLiteral("# quor-cloudflare-ssh:start"),
                       QStringLiteral("Host ") + alias,
                       QStringLiteral("  HostName ") + host,
                       QStringLiteral("  User ") + login,
                       QStringLiteral("  ProxyCommand %1 access ssh --hostname %h").arg(path),
                       QStringLiteral("# quor-cloudflare-ssh:end")}
        .join(QLatin1Char('\n'));
}

// Writes the whole brief as Markdown. With only the device name "Home Server" given, the tunnel is
// "home-server", both host names are placeholders built on that, and the SSH user is "developer".
QString TunnelRecipeBuilder::agentSetupBrief(const QString& deviceName, const QString& role,
                                             const QString& platform, const QString& tunnelName,
                                             const QString& quordHostname,
                                             const QString& sshHostname, const QString& sshUser,
                                             const QString& home) {
    const QString id = slug(tunnelName.isEmpty() ? deviceName : tunnelName);
    // Host names and user are settled once here and passed on, so the commands, the SSH block, the
    // configuration list and the checklist all show the same ones.
    const QString quordHost = orElse(quordHostname.trimmed(), quordPlaceholderHost(id));
    const QString sshHost = orElse(sshHostname.trimmed(), sshPlaceholderHost(id));
    const QString user = orElse(sshUser.trimmed(), QStringLiteral("developer"));
    const QString commands = namedTunnelCommands(id, quordHost).join(QLatin1Char('\n'));
    // No cloudflared path is passed, so it is detected on this computer, which is also where the
    // brief says the block belongs.
    const QString block = sshConfigBlock(id, sshHost, user, std::nullopt, home);
    // This default appears only in the introduction. The tunnel identifier was derived from the
    // original names above and does not pick it up.
    const QString device = orElse(deviceName, QStringLiteral("Home Server"));
    // Empty strings become blank lines in the join below, which Markdown needs to separate
    // paragraphs.
    const QStringList lines{
        QStringLiteral("# QUOR Multi-Machine Cloudflare Tunnel Setup Brief"),
        QString(),
        QStringLiteral("Configure multi-machine `quord` streaming and SSH access for **%1** "
                       "(`role: %2`, `platform: %3`).")
            .arg(device, role, platform),
        QString(),
        QStringLiteral("## Default Configuration"),
        QStringLiteral("- Local `quord` Unix socket: `~/.local/state/quor/quord/quord.sock` (mode `0600`)"),
        QStringLiteral("- Scoped HTTP bridge listen address: `127.0.0.1:7842`"),
        QStringLiteral("- Scoped bearer token file: `~/.local/state/quor/quord/bridge.token` (mode "
                       "`0600`, `stream_steer` scope \u2014 allows streaming & steering supervised "
                       "sessions; never grants raw shell spawn)"),
        QStringLiteral("- Tunnel identifier: `%1`").arg(id),
        QStringLiteral("- `quord` HTTPS hostname: `%1`").arg(quordHost),
        QStringLiteral("- SSH hostname: `%1`").arg(sshHost),
        QString(),
        QStringLiteral("## Option A \u2014 Quick Tunnel (Zero Cloudflare Account Required)"),
        QStringLiteral("Run on the remote %1 host to expose `quord` over an ephemeral "
                       "`trycloudflare.com` URL and optionally announce ONLY the public URL "
                       "(never the bearer token) to `#fleet` on the hosted Board:")
            .arg(platform),
        fenced(QStringLiteral("bash"), quickTunnelCommand()),
        QString(),
        QStringLiteral("## Option B \u2014 Permanent Named Tunnel + DNS Route"),
        QStringLiteral("Run once on the remote host after installing `cloudflared`:"),
        fenced(QStringLiteral("bash"), commands),
        QString(),
        QStringLiteral("## Option C \u2014 Local OpenSSH `ProxyCommand` (`~/.ssh/config`)"),
        QStringLiteral("Add this managed block to `~/.ssh/config` on this computer so `ssh %1` "
                       "connects cleanly through Cloudflare Access:")
            .arg(id),
        fenced(QStringLiteral("ssh-config"), block),
        QString(),
        QStringLiteral("## Verification Checklist"),
        QStringLiteral("1. Confirm `cloudflared --version` and `quor-router --version` are installed."),
        QStringLiteral("2. Verify `curl -i https://%1/v1/rpc` without a header returns `401 "
                       "Unauthorized` (and query-string tokens are rejected).")
            .arg(quordHost),
        QStringLiteral("3. In QUOR, open Radozu \u2192 Devices \u2192 Pair device and enter the "
                       "HTTPS URL and pairing token.")};
    return lines.join(QLatin1Char('\n'));
}

// The texts are static, so they are built once and the returned reference stays valid for callers
// to keep. connectionGuide matches on rawValue, so changing that field also changes which strings
// it accepts.
const ConnectionGuideTexts& guideTexts(DeviceConnectionGuide guide) {
    static const ConnectionGuideTexts quick{
        "Quick tunnel", "Try QUOR from another computer",
        "Install QUOR Radozu, the agent and cloudflared on the destination. On Windows, use Ubuntu inside "
        "WSL2 for all three and keep it running. Sign in to the agent there. Run quor-router daemon install "
        "to start its user service, then use the command below for a temporary HTTPS address.",
        "On your other device, choose Pair device and enter the HTTPS address and token from the command. "
        "The command also shares the address in your Board\u2019s fleet channel when connected. Keep the "
        "token private."};
    static const ConnectionGuideTexts named{
        "Named tunnel", "Reconnect to the same computer regularly",
        "Use a domain you manage in Cloudflare for a stable address. Install QUOR Radozu, the agent and "
        "cloudflared together on Linux, macOS or in a running Windows WSL2 distribution. Sign in to the "
        "agent and run quor-router daemon install. Enter a hostname and keep the tunnel running.",
        "Choose Pair device on your workstation and enter the HTTPS address and pairing token. In New "
        "Session, choose this device under Start on."};
    static const ConnectionGuideTexts ssh{
        "SSH", "Open a terminal on another computer",
        "Use SSH when you want a command line for files or maintenance. First enable SSH on the other "
        "computer and route an SSH hostname to it through Cloudflare Access. Install cloudflared on this "
        "computer and enter the other computer\u2019s login name below.",
        "Add the block to your SSH configuration on this computer. In Terminal, type ssh followed by the "
        "alias you chose, then sign in when prompted."};
    // The ssh case leaves the switch and shares the final return, so every path returns a value.
    // Without a default label, a compiler can warn when a new guide is not handled.
    switch (guide) {
        case DeviceConnectionGuide::quick: return quick;
        case DeviceConnectionGuide::named: return named;
        case DeviceConnectionGuide::ssh: break;
    }
    return ssh;
}

// The reverse of reading rawValue from guideTexts. The match is exact, including case, and an
// unknown string gives nullopt. A new guide is found only once it is in allConnectionGuides.
std::optional<DeviceConnectionGuide> connectionGuide(const QString& rawValue) {
    for (const auto guide : allConnectionGuides)
        if (rawValue == QString::fromUtf8(guideTexts(guide).rawValue)) return guide;
    return std::nullopt;
}

// Each guide uses just some of the arguments: quick none, named the tunnel name and quord host
// name, ssh the remaining ones with tunnelName as its alias. So "Home Server" yields "Host
// home-server" in the ssh recipe.
QString guideRecipe(DeviceConnectionGuide guide, const QString& tunnelName, const QString& quordHostname,
                    const QString& sshHostname, const QString& sshUser, const QString& home) {
    switch (guide) {
        case DeviceConnectionGuide::quick: return TunnelRecipeBuilder::quickTunnelCommand();
        case DeviceConnectionGuide::named:
            return TunnelRecipeBuilder::namedTunnelCommands(tunnelName, quordHostname).join(QLatin1Char('\n'));
        case DeviceConnectionGuide::ssh: break;
    }
    return TunnelRecipeBuilder::sshConfigBlock(tunnelName, sshHostname, sshUser, std::nullopt, home);
}

}  // namespace quorlex::devices
