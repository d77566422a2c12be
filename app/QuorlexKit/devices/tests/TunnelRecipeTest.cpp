// The recipe texts another computer is prepared with: identifiers, commands, the SSH block and
// the agent brief, with their fallbacks.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "devices/TunnelRecipeBuilder.hpp"

namespace quorlex::devices {
namespace {

using B = TunnelRecipeBuilder;

TEST(TunnelRecipe, SlugKeepsLettersDigitsDashAndUnderscore) {
    // Case is lowered, and outer spaces, dashes and underscores are dropped, while an inner
    // underscore stays. Runs of dashes shrink pair by pair in a single pass: three become a pair
    // plus one, so two remain, and four become two pairs, so again two. A name with nothing left,
    // such as "***", gives home-server.
    const std::pair<QString, QString> cases[] = {
        {"My Mac", "my-mac"},
        {QString::fromUtf8("  B\u00fcro_PC!! "), QString::fromUtf8("b\u00fcro_pc")},
        // Decomposed accent: still one letter.
        {QString::fromUtf8("Cafe\u0301"), QString::fromUtf8("caf\u00e9")},
        {"a---b", "a--b"},
        {"a----b", "a--b"},
        {"_-edge-_", "edge"},
        {"***", "home-server"},
        {"", "home-server"},
        {"   ", "home-server"},
    };
    for (const auto& [name, slug] : cases) EXPECT_EQ(B::slug(name), slug) << name.toStdString();
}

TEST(TunnelRecipe, NamedCommandsTrimTheHostOrFallBackToAPlaceholder) {
    // With both arguments empty, the slug falls back to home-server, and the host name is that
    // slug followed by -quord.example.com.
    EXPECT_EQ(B::namedTunnelCommands("", "").join('\n'),
              "cloudflared tunnel login\n"
              "cloudflared tunnel create home-server\n"
              "cloudflared tunnel route dns home-server home-server-quord.example.com\n"
              "quor-router devices tunnel-start --tunnel home-server --hostname "
              "home-server-quord.example.com");
    // The trailing newline is trimmed along with the spaces; left in, it would split the command
    // over two lines.
    const QStringList trimmed = B::namedTunnelCommands("Work Box", "  quord.corp.example \n");
    EXPECT_EQ(trimmed.at(2), "cloudflared tunnel route dns work-box quord.corp.example");
    // A host of blanks only counts as empty, so the placeholder is built from the slug x.
    EXPECT_EQ(B::namedTunnelCommands("x", " \t").at(3),
              "quor-router devices tunnel-start --tunnel x --hostname x-quord.example.com");
}

TEST(TunnelRecipe, SshBlockFillsUserAndQuotesAPathWithSpaces) {
    // Blank host and user count as missing and get placeholders. The path is quoted because its
    // space would otherwise split it into two words; ssh itself fills in %h with the host name.
    EXPECT_EQ(B::sshConfigBlock("Home Server", " ", " ", QString("/opt/My Tools/cloudflared"), "/none"),
              "# quor-cloudflare-ssh:start\n"
              "Host home-server\n"
              "  HostName home-server-ssh.example.com\n"
              "  User developer\n"
              "  ProxyCommand \"/opt/My Tools/cloudflared\" access ssh --hostname %h\n"
              "# quor-cloudflare-ssh:end");
    const QString given = B::sshConfigBlock("a", "ssh.example.org", "ann", QString("/bin/cf"), "/none");
    // The space after /bin/cf shows that a path without spaces is left unquoted.
    EXPECT_TRUE(given.contains("  HostName ssh.example.org\n  User ann\n  ProxyCommand /bin/cf "));
}

TEST(TunnelRecipe, CloudflaredIsTheFirstExecutableCandidateElseTheBareName) {
    // A temporary home keeps the result independent of the account running the tests, and the
    // directory is removed when the test ends.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString path = home.path() + "/.local/bin/cloudflared";
    ASSERT_TRUE(QDir().mkpath(home.path() + "/.local/bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // Not executable yet: the home copy does not count.
    EXPECT_NE(B::detectCloudflaredPath(home.path()), path);
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
    // This holds whether or not a system copy exists, so the home candidate has to be tried before
    // the system ones.
    EXPECT_EQ(B::detectCloudflaredPath(home.path()), path);
    // Without a given path, the block runs the same detection on the home directory it receives.
    EXPECT_TRUE(B::sshConfigBlock("a", "h", "u", std::nullopt, home.path())
                    .contains("ProxyCommand " + path + " access ssh"));
    // The bare name can be expected only where none of these system copies is executable;
    // elsewhere the check is skipped.
    if (!QFileInfo("/usr/local/bin/cloudflared").isExecutable() &&
        !QFileInfo("/usr/bin/cloudflared").isExecutable() &&
        !QFileInfo("/opt/homebrew/bin/cloudflared").isExecutable()) {
        EXPECT_EQ(B::detectCloudflaredPath("/nonexistent"), "cloudflared");
    }
}

TEST(TunnelRecipe, BriefFallsBackToTheDeviceNameAndPlaceholders) {
    // /none stands in for a home without cloudflared, so no home copy can enter the text.
    const QString brief = B::agentSetupBrief("", "server", "macos", "", "", "", "", "/none");
    const QStringList lines = brief.split('\n');
    EXPECT_EQ(lines.at(0), "# QUOR Multi-Machine Cloudflare Tunnel Setup Brief");
    EXPECT_EQ(lines.at(2), "Configure multi-machine `quord` streaming and SSH access for **Home "
                           "Server** (`role: server`, `platform: macos`).");
    EXPECT_TRUE(lines.contains("- Tunnel identifier: `home-server`"));
    EXPECT_TRUE(lines.contains("- `quord` HTTPS hostname: `home-server-quord.example.com`"));
    EXPECT_TRUE(lines.contains("- SSH hostname: `home-server-ssh.example.com`"));
    // The expected block comes from the builder itself, so the brief has to repeat the same
    // commands the builder gives on its own.
    EXPECT_TRUE(brief.contains("```bash\n" + B::namedTunnelCommands("home-server", "").join('\n') +
                               "\n```"));
    // Both sides detect cloudflared with the same home, so the comparison holds whatever path this
    // machine yields.
    EXPECT_TRUE(brief.contains("```ssh-config\n" +
                               B::sshConfigBlock("home-server", "", "", std::nullopt, "/none") +
                               "\n```\n\n## Verification Checklist"));
    // The verification URL uses the placeholder host, so it agrees with the commands earlier in
    // the brief.
    EXPECT_TRUE(brief.endsWith(QString::fromUtf8(
        "2. Verify `curl -i https://home-server-quord.example.com/v1/rpc` without a header "
        "returns `401 Unauthorized` (and query-string tokens are rejected).\n"
        "3. In QUOR, open Radozu \u2192 Devices \u2192 Pair device and enter the HTTPS URL and "
        "pairing token.")));

    // The device name gives the identifier only while the tunnel name is empty.
    const QString named = B::agentSetupBrief("My Work Mac", "cloud", "linux", "", " q.example.net ",
                                             "", "", "/none");
    EXPECT_TRUE(named.contains("- Tunnel identifier: `my-work-mac`"));
    EXPECT_TRUE(named.contains("Run on the remote linux host to expose"));
    // The spaces around q.example.net are trimmed before the URL is built.
    EXPECT_TRUE(named.contains("https://q.example.net/v1/rpc"));
}

}  // namespace
}  // namespace quorlex::devices
