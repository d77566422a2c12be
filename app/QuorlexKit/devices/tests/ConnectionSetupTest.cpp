// The readouts of a device's address and access, the three connection guides, and the
// connection setup sheet on the preview workspace: remote access turned on and off, the token
// shown only on request, the guides' recipes and the setup agent's prompt.
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "demo/DemoFixtures.hpp"
#include "devices/tests/DevicesTestSupport.hpp"
#include "devices/ConnectionSetupSheet.hpp"
#include "devices/DeviceReadouts.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/CopyableCommandCard.hpp"

namespace quorlex::devices {
namespace {

using namespace store::testing;

// Sets just the two fields the readouts are tested on; an absent value stays absent, which differs
// from an empty text.
DeviceSummary device(std::optional<std::string> url, std::optional<std::string> scope) {
    DeviceSummary d;
    d.id = "d";
    d.tunnelUrl = std::move(url);
    d.tunnelScope = std::move(scope);
    return d;
}

// "localhost.example.com" contains the word but is another host, so a substring search would fail
// here. Case does not matter, the IPv6 form comes in brackets, and a text that is no URL or an
// absent address counts as not loopback.
TEST(DeviceAddressReadouts, LoopbackIsTheParsedHostNotASubstring) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:7842", true},  {"https://127.0.0.1", true},   {"http://LOCALHOST:80", true},
        {"http://[::1]:7842", true},      {"https://localhost.example.com", false},
        {"https://studio.example.com", false}, {"not a url", false},
    };
    for (const auto& [url, loopback] : cases) EXPECT_EQ(isLoopbackTunnel(device(url, std::nullopt)), loopback) << url;
    EXPECT_FALSE(isLoopbackTunnel(device(std::nullopt, std::nullopt)));
}

TEST(DeviceAddressReadouts, TheScopeSentenceAndTheStatusWords) {
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". Only the opening words are pinned, and the rest of the sentence may be reworded.
    EXPECT_EQ(accessScopeDescription(device(std::nullopt, "admin")).rfind("This connection has administrator", 0), 0u);
    EXPECT_EQ(accessScopeDescription(device("https://a.example.com", "stream_steer")).rfind("This token connects", 0), 0u);
    // The scope is compared exactly: "Admin" is not "admin" and gets the sentence for permissions
    // that were not reported, rather than a claim of administrator rights.
    EXPECT_EQ(accessScopeDescription(device("https://a.example.com", "Admin")),
              "This router hasn\u2019t reported which permissions its token grants.");
    EXPECT_EQ(accessScopeDescription(device(std::nullopt, std::nullopt)).rfind("Starting access creates", 0), 0u);
    EXPECT_EQ(fleetDeviceStatus("Paused"), FleetDeviceStatus::paused);
    EXPECT_FALSE(fleetDeviceStatus("online")) << "the raw values are capitalised";
    EXPECT_EQ(rawValue(FleetDeviceStatus::unreachable), "Unreachable");
}

TEST(DeviceAddressReadouts, ASessionIsStillOpenOnlyAsTheSameOneRun) {
    SessionSnapshot s;
    s.id = "s";
    s.deviceId = "local";
    s.startedAt = 100;
    // The same id with a later start stands for a session run again. It must not pass for the one
    // the caller held, so the id alone does not decide.
    auto restarted = s;
    restarted.startedAt = 200;
    auto ended = s;
    ended.endedAt = 300;
    EXPECT_TRUE(isSessionStillOpen(s, {s}));
    EXPECT_FALSE(isSessionStillOpen(s, {restarted}));
    EXPECT_FALSE(isSessionStillOpen(s, {ended}));
    // Two entries with one id leave it open which is meant, so the answer is no even though both
    // are equal to the session asked about.
    EXPECT_FALSE(isSessionStillOpen(s, {s, s})) << "an id listed twice";
    EXPECT_FALSE(isSessionStillOpen(s, {}));
}

TEST(ConnectionGuides, RawValuesTextsAndRecipes) {
    EXPECT_EQ(connectionGuide(QStringLiteral("Named tunnel")), DeviceConnectionGuide::named);
    EXPECT_FALSE(connectionGuide(QStringLiteral("named tunnel")));
    EXPECT_STREQ(guideTexts(DeviceConnectionGuide::quick).title, "Try QUOR from another computer");
    EXPECT_EQ(guideRecipe(DeviceConnectionGuide::quick, {}, {}, {}, {}, QStringLiteral("/h")),
              QStringLiteral("quor-router devices tunnel-start --quick --publish"));
    // The name and the host are both tidied on the way: "My Mac" becomes "my-mac" and the spaces
    // around the host are dropped. Four commands joined by line breaks split into four parts.
    const QString named = guideRecipe(DeviceConnectionGuide::named, QStringLiteral("My Mac"),
                                      QStringLiteral(" q.example.com "), {}, {}, QStringLiteral("/h"));
    EXPECT_EQ(named.split(QLatin1Char('\n')).size(), 4);
    EXPECT_TRUE(named.endsWith(QStringLiteral("--tunnel my-mac --hostname q.example.com"))) << named.toStdString();
    // The empty user becomes "developer". Only the first three lines are compared, since the
    // cloudflared path further down depends on what the probe finds on the machine running the
    // test.
    const QString ssh = guideRecipe(DeviceConnectionGuide::ssh, QStringLiteral("box"), QString(),
                                    QStringLiteral("s.example.com"), {}, QStringLiteral("/nowhere"));
    EXPECT_TRUE(ssh.contains(QStringLiteral("Host box\n  HostName s.example.com\n  User developer"))) << ssh.toStdString();
}

class ConnectionSetup : public ::testing::Test {
  protected:
    void SetUp() override {
        settings = privateSettings(root);
        store = testing::previewStore(root, settings.get());
        // The id stays empty when the preview has no local device, which the first test checks
        // before it relies on it.
        for (const auto& d : store->snapshot().devices)
            if (d.isLocal) local = d.id;
    }
    void TearDown() override { release(store); }

    // isHidden looks at the label's own flag, so a label that was not hidden itself counts even if
    // a parent is not on screen. The text must match in full. The parameter covers the fixture's
    // directory of the same name.
    bool shows(QWidget& root, const QString& text) {
        for (auto* label : root.findChildren<QLabel*>())
            if (label->text() == text && !label->isHidden()) return true;
        return false;
    }

    // Members are destroyed from the bottom up. The store holds a plain pointer to the settings,
    // so the settings must be declared before it, and the directory before both.
    TempDir root;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::string local;
};

TEST_F(ConnectionSetup, RemoteAccessTurnsOnWithItsTokenShownOnlyOnRequest) {
    ASSERT_FALSE(local.empty());
    // Access is stopped first so the sheet opens in a known state, whatever the preview workspace
    // starts with.
    await(store->devices().stopLocalScopedTunnel());
    ConnectionSetupSheet sheet(*store, local);
    sheet.show();
    ASSERT_TRUE(spinUntil([&] { return shows(sheet, QStringLiteral("Off")); }));
    EXPECT_TRUE(sheet.button(QStringLiteral("Start remote access")));
    // button returns null when the sheet has no button of that name, so these checks read as "is
    // offered" and "is not offered".
    EXPECT_FALSE(sheet.button(QStringLiteral("Rotate token")));

    sheet.button(QStringLiteral("Start remote access"))->click();
    ASSERT_TRUE(spinUntil([&] { return shows(sheet, QStringLiteral("Local listener")); }));
    ASSERT_TRUE(spinUntil([&] { return sheet.button(QStringLiteral("Reveal token")) != nullptr; }));
    // Kept from before the rotation, because the last wait compares the new token with it.
    const std::string token = store->devices().activeLocalTunnel()->token;
    EXPECT_FALSE(shows(sheet, QString::fromStdString(token))) << "hidden until asked";
    sheet.button(QStringLiteral("Reveal token"))->click();
    ASSERT_TRUE(spinUntil([&] { return shows(sheet, QString::fromStdString(token)); }));
    EXPECT_TRUE(sheet.button(QStringLiteral("Hide token")));
    EXPECT_FALSE(sheet.button(QStringLiteral("Get pairing token")));
    ASSERT_TRUE(sheet.button(QStringLiteral("Stop remote access")));
    EXPECT_EQ(sheet.button(QStringLiteral("Stop remote access"))->accessibleDescription(), QStringLiteral("Destructive"));
    sheet.button(QStringLiteral("Rotate token"))->click();
    // There is no wait between the click and this check: the token must be hidden within the click
    // itself, not when the new one arrives.
    EXPECT_FALSE(sheet.revealsToken()) << "rotating hides the token first";
    // The rotation ends with a new token before the test does.
    EXPECT_TRUE(spinUntil([&] {
        // An absent tunnel counts as not finished, so the wait ends only when there is a tunnel
        // whose token differs.
        const auto tunnel = store->devices().activeLocalTunnel();
        return tunnel && tunnel->token != token;
    }));
}

// Nothing is typed here, so the recipes show the defaults: the quick guide comes first, and the
// named tunnel is called "home-server". The prompt is checked against the sheet's current recipe,
// so the two cannot drift apart when the guide changes.
TEST_F(ConnectionSetup, TheGuidesFollowTheTypedValuesAndTheAgentPromptNamesThem) {
    ConnectionSetupSheet sheet(*store, local);
    sheet.show();
    EXPECT_EQ(sheet.recipeCard()->command(), QStringLiteral("quor-router devices tunnel-start --quick --publish"));
    EXPECT_TRUE(sheet.setupPrompt().startsWith(QStringLiteral("Help me with Quick tunnel for ")));
    sheet.setGuide(DeviceConnectionGuide::named);
    EXPECT_EQ(sheet.recipeCard()->title(), QStringLiteral("Named tunnel setup"));
    EXPECT_TRUE(sheet.recipeCard()->command().contains(QStringLiteral("cloudflared tunnel create home-server")));
    sheet.setGuide(DeviceConnectionGuide::ssh);
    EXPECT_EQ(sheet.recipeCard()->title(), QStringLiteral("~/.ssh/config"));
    EXPECT_TRUE(sheet.setupPrompt().contains(sheet.recipe()));
    EXPECT_TRUE(sheet.setupPrompt().endsWith(QStringLiteral("Keep pairing tokens out of messages and Board posts.")));

    // The chosen guide's title is read out as a heading.
    const QString title = QString::fromUtf8(guideTexts(DeviceConnectionGuide::ssh).title);
    QLabel* heading = nullptr;
    for (auto* label : sheet.findChildren<QLabel*>())
        if (label->text() == title) heading = label;
    ASSERT_TRUE(heading);
    // Asks for what a screen reader would be given. A label that merely looks like a heading would
    // fail on the role.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(heading);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::Heading);
    EXPECT_EQ(element->text(QAccessible::Name), title);
}

TEST_F(ConnectionSetup, ANewConnectionClosesTheSheet) {
    ConnectionSetupSheet sheet(*store, local);
    sheet.show();
    // Checked first, so that the later "not visible" means the sheet was closed and not that it
    // was never shown.
    ASSERT_TRUE(sheet.isVisible());
    // The test starts nothing at this path, so the sheet must close on the change of connection,
    // without waiting for the new one to work.
    await(store->connectLocalSocket(root / "other.sock"));
    EXPECT_FALSE(sheet.isVisible());
}

}  // namespace
}  // namespace quorlex::devices
