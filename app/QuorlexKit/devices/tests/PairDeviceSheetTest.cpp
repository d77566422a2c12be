// The pair-device sheet on a scripted daemon: its states before and after a bootstrap and
// after a failure, its exact texts and copies, its guards, and what it asks the store to send.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "devices/PairDeviceSheet.hpp"
#include "devices/TunnelRecipeBuilder.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/ComposerEffortControl.hpp"
#include "ui/ComposerModelPickerPill.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/SegmentedSelector.hpp"
#include "store/devices/DevicesStore.hpp"

namespace quorlex::devices {
namespace {

using namespace std::chrono_literals;
using namespace store::testing;
using Json = nlohmann::json;

// Selecting everything first makes the typed keys replace the old text instead of adding to it. An
// empty string would send no keys at all, so Backspace deletes the selection in that case. Real
// key events also make the field emit textEdited, which setText would not.
void type(QLineEdit* field, const QString& text) {
    field->selectAll();
    if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Backspace);
    else QTest::keyClicks(field, text);
}

// Clicks the selector's segment titled `title`.
void pickTab(PairDeviceSheet& sheet, const QString& title) {
    // Items and segments share one index. A title that matches no item clicks nothing and reports
    // nothing here, so a misspelt title shows up only in the checks that follow.
    const auto& items = sheet.tabSelector()->items();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].title == title)
            QTest::mouseClick(sheet.tabSelector()->segment(i), Qt::LeftButton);
}

QString clipboardText() {
    return QApplication::clipboard()->text();
}

bool clipboardMarkedSecret() {
    // This hint is the KDE convention that asks clipboard managers to keep an entry out of their
    // history. A clipboard without mime data counts as unmarked.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && data->data("x-kde-passwordManagerHint") == "secret";
}

class PairSheet : public ScriptedStoreTest {
  protected:
    // ASSERT_TRUE returns from this helper only. The calling test runs on with the failure already
    // recorded, so the store's connection issue is printed here.
    void live() {
        connect();
        ASSERT_TRUE(store->connectionState().isLive()) << store->connectionIssue().value_or("");
    }
    // The sheet is shown before it is handed over because a child widget's isVisible() stays false
    // until its window is shown. show() returns at once, where exec() would block the test in a
    // nested event loop.
    std::unique_ptr<PairDeviceSheet> openSheet() {
        auto sheet = std::make_unique<PairDeviceSheet>(*store);
        sheet->show();
        return sheet;
    }
    // A new client under a new generation, live again on the same daemon.
    void reconnect() {
        // The switch names the connection and the socket already in use, so a sheet that reacts is
        // reacting to the new client and not to another address.
        ASSERT_TRUE(store->switchConnection(store->connection(), socket));
        await(store->refreshSnapshot(false));
    }
};

TEST_F(PairSheet, OpensOnConnectAndWaitsForAnAddressAndAToken) {
    live();
    auto sheet = openSheet();
    // The connect page is found through the address field, which has to stay a direct child of its
    // page for this lookup to work.
    EXPECT_EQ(sheet->pages()->currentIndex(), sheet->pages()->indexOf(sheet->urlField()->parentWidget()));
    // The selection is an id string and not a position: "1" is the connect tab, though its title
    // comes first, at index 0.
    EXPECT_EQ(sheet->tabSelector()->selection(), "1");
    QStringList titles;
    for (const auto& item : sheet->tabSelector()->items()) titles << item.title;
    EXPECT_EQ(titles, (QStringList{"Connect", "Set up a tunnel", "SSH"}));
    EXPECT_EQ(sheet->nameField()->text(), "Home Server");
    EXPECT_EQ(sheet->rolePicker()->currentData().toString(), "server");
    EXPECT_EQ(sheet->platformPicker()->currentText(), "Linux") << "this computer's kind of system comes first";
    // The address is real text equal to its own placeholder, so a new sheet lacks nothing but the
    // token.
    EXPECT_EQ(sheet->urlField()->text(), "https://home-server.example.com");
    EXPECT_EQ(sheet->urlField()->placeholderText(), sheet->urlField()->text());
    EXPECT_EQ(sheet->tokenField()->text(), "");
    EXPECT_EQ(sheet->tokenField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->tokenField()->placeholderText(), "Pairing token from the other computer");
    EXPECT_TRUE(sheet->streamToggle()->isChecked());
    EXPECT_EQ(sheet->streamToggle()->text(), "Stream Remote Sessions into Agents (Ctrl+1)");
    EXPECT_EQ(sheet->copyRecipeButton()->text(), "Copy Agent Recipe");

    EXPECT_TRUE(sheet->connectButton()->isVisible());
    // The close button's role follows the tab: cancel while the connect button stands beside it,
    // dismiss on the tunnel and SSH tabs.
    EXPECT_EQ(sheet->closeButton()->key(), ui::ModalKey::cancel);
    // With the address filled in, the empty token alone keeps the button off.
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    // Spaces are a token as far as the sheet goes; the daemon judges it.
    type(sheet->tokenField(), "  ");
    EXPECT_TRUE(sheet->connectButton()->isEnabled());
    // The token still holds its two spaces, so this shows that an empty address is enough to
    // switch the button off again.
    type(sheet->urlField(), "");
    EXPECT_FALSE(sheet->connectButton()->isEnabled());

    pickTab(*sheet, "Set up a tunnel");
    EXPECT_EQ(sheet->fields().selectedTab, PairDeviceFields::tunnelTab);
    EXPECT_FALSE(sheet->connectButton()->isVisible());
    EXPECT_EQ(sheet->closeButton()->key(), ui::ModalKey::dismiss);
    // Nothing has been generated in this test, so the card has no command to show.
    EXPECT_FALSE(sheet->bootstrapCard()->isVisible());
    EXPECT_EQ(sheet->quickCard()->title(), "Quick Tunnel (Zero Cloudflare Account)");
    EXPECT_EQ(sheet->quickCard()->command(), "quor-router devices tunnel-start --quick --publish");
    pickTab(*sheet, "SSH");
    EXPECT_EQ(sheet->closeButton()->key(), ui::ModalKey::dismiss);
    EXPECT_EQ(sheet->sshCard()->title(), "~/.ssh/config Block");
    // Entries survive a round of tabs.
    pickTab(*sheet, "Connect");
    EXPECT_EQ(sheet->tokenField()->text(), "  ");
}

TEST_F(PairSheet, ConnectSendsTheEntriesAsTypedAfterClosing) {
    live();
    daemon.answer("devices.add_remote", {{"id", "peer-1"}, {"name", "Build Box"}});
    auto sheet = openSheet();
    type(sheet->nameField(), "Build Box");
    // Setting the index from code does not emit activated, which Qt sends only for a user's
    // choice, so the next line emits it by hand. Index 1 is the entry sent as "macos" below.
    sheet->platformPicker()->setCurrentIndex(1);
    emit sheet->platformPicker()->activated(1);
    type(sheet->urlField(), "build.example.net:7842");
    type(sheet->tokenField(), " tok en ");
    sheet->streamToggle()->click();
    sheet->connectButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    // The click has returned and the sheet is closed, but the request waits for the event loop.
    // The spinUntil below runs that loop and lets it go out.
    EXPECT_TRUE(sent("devices.add_remote").empty()) << "sent before the sheet closed";
    ASSERT_TRUE(spinUntil([&] { return !sent("devices.add_remote").empty(); }));
    // The whole object is compared, so a missing or extra key fails as well as a wrong value. The
    // token keeps its outer and inner spaces.
    EXPECT_EQ(sent("devices.add_remote").at(0),
              (Json{{"name", "Build Box"}, {"role", "server"}, {"platform", "macos"},
                    {"tunnel_url", "build.example.net:7842"}, {"bearer_token", " tok en "},
                    {"stream_enabled", false}}));
}

TEST_F(PairSheet, AChangedConnectionClosesTheSheetAndDropsAConnectNotYetSent) {
    live();
    daemon.answer("devices.add_remote", {{"id", "peer-1"}, {"name", "Home Server"}});
    auto open = openSheet();
    // First half: a sheet that is merely open is rejected when the connection changes.
    reconnect();
    EXPECT_FALSE(open->isVisible());
    EXPECT_EQ(open->result(), QDialog::Rejected);

    auto sheet = openSheet();
    type(sheet->tokenField(), "secret");
    // Nothing spins the event loop between this click and the switch, so the connect is still
    // pending when the client is replaced.
    sheet->connectButton()->click();
    reconnect();
    // The predicate is never true, so this spins for the full 300 ms and gives a stray request
    // time to appear before its absence is checked. The empty banner shows that the connect is
    // dropped silently.
    spinUntil([] { return false; }, 300ms);
    EXPECT_TRUE(sent("devices.add_remote").empty());
    EXPECT_EQ(banner(), "");
}

TEST_F(PairSheet, ConnectNeedsAdminScope) {
    answerWorkspace();
    openStore({}, false);
    // Checks the premise: with admin scope present, the disabled button below would prove nothing
    // about the guard.
    ASSERT_FALSE(store->devices().hasAdminScope());
    auto sheet = openSheet();
    type(sheet->tokenField(), "secret");
    EXPECT_FALSE(sheet->connectButton()->isEnabled());
    // A disabled button ignores clicks, so the method is called directly. The sheet staying open
    // shows that the method has a guard of its own and does not rely on the button.
    sheet->connectRemoteDevice();
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(PairSheet, TheOfflineDemonstrationAddsTheDevice) {
    openStore({}, false);
    await(store->switchToDemoMode());
    auto sheet = openSheet();
    type(sheet->nameField(), "Build Box");
    type(sheet->tokenField(), "secret");
    // Demo mode has to be on before the sheet opens here; no live daemon connection is needed for
    // the button to be enabled.
    ASSERT_TRUE(sheet->connectButton()->isEnabled());
    sheet->connectButton()->click();
    EXPECT_TRUE(spinUntil([&] {
        // The new device is looked up by an id derived from its name: "Build Box" becomes
        // "build-box".
        for (const auto& d : store->snapshot().devices)
            if (d.id == "build-box") return true;
        return false;
    }));
}

TEST_F(PairSheet, TheTunnelHostNameGivesTheIdentifierOfBothRecipes) {
    live();
    auto sheet = openSheet();
    pickTab(*sheet, "Set up a tunnel");
    // One entry feeds three places: the device name takes the text as typed, the alias takes its
    // slug, and both cards are rebuilt from that slug.
    type(sheet->hostNameField(), "My Work Mac");
    EXPECT_EQ(sheet->nameField()->text(), "My Work Mac");
    EXPECT_EQ(sheet->aliasField()->text(), "my-work-mac");
    EXPECT_EQ(sheet->namedCard()->title(), "Permanent Named Tunnel");
    EXPECT_EQ(sheet->namedCard()->command(),
              "cloudflared tunnel login\n"
              "cloudflared tunnel create my-work-mac\n"
              "cloudflared tunnel route dns my-work-mac my-work-mac-quord.example.com\n"
              "quor-router devices tunnel-start --tunnel my-work-mac --hostname "
              "my-work-mac-quord.example.com");
    // The newlines on both sides make this match a whole Host line and not just the start of a
    // longer alias.
    EXPECT_TRUE(sheet->sshCard()->command().contains("\nHost my-work-mac\n"));

    // The connect tab's name leaves the identifier alone.
    pickTab(*sheet, "Connect");
    type(sheet->nameField(), "Other Name");
    EXPECT_EQ(sheet->fields().namedTunnelSlug, "my-work-mac");

    // An emptied identifier reaches the cards empty; the recipe falls back to the name.
    pickTab(*sheet, "SSH");
    type(sheet->aliasField(), "");
    EXPECT_TRUE(sheet->namedCard()->command().contains(
        "cloudflared tunnel route dns home-server -quord.example.com"));
    EXPECT_TRUE(sheet->sshCard()->command().contains("\nHost home-server\n"));
    // The cards and the recipe fall back differently. The SSH card turns an empty identifier into
    // the fixed home-server, while the recipe takes the current device name, so "Other Name" gives
    // other-name.
    sheet->copyRecipeButton()->click();
    EXPECT_TRUE(clipboardText().contains("- Tunnel identifier: `other-name`"));
    EXPECT_TRUE(clipboardText().contains("**Other Name** (`role: server`, `platform: linux`)"));
    // The address without its scheme is the recipe's daemon host.
    EXPECT_TRUE(clipboardText().contains("- `quord` HTTPS hostname: `home-server.example.com`"));
}

TEST_F(PairSheet, EveryCopyPutsPlainTextOnTheClipboardAndConfirms) {
    live();
    auto sheet = openSheet();
    // The expected text is a function because it is read after the click, from the sheet as it
    // then stands.
    struct Case {
        std::function<void()> click;
        std::function<QString()> copied;
        std::string status;
    };
    const Case cases[] = {
        {[&] { sheet->copyRecipeButton()->click(); },
         [&] { return sheet->fields().agentRecipe(QDir::homePath()); }, "Copied Agent Recipe"},
        {[&] { sheet->quickCard()->copyButton()->click(); },
         [] { return TunnelRecipeBuilder::quickTunnelCommand(); }, "Copied Quick Tunnel one-liner"},
        {[&] { sheet->namedCard()->copyButton()->click(); },
         [&] { return sheet->namedCard()->command(); }, "Copied Named Tunnel commands"},
        {[&] { sheet->sshCard()->copyButton()->click(); },
         [&] { return sheet->sshCard()->command(); }, "Copied SSH ProxyCommand block"},
    };
    for (const Case& c : cases) {
        // Known text goes in before each click, so a button that copies nothing cannot pass on
        // what the previous case left behind.
        QApplication::clipboard()->setText("before");
        c.click();
        EXPECT_EQ(clipboardText(), c.copied()) << c.status;
        // These texts carry no token, so they must stay unmarked, unlike the bootstrap command.
        EXPECT_FALSE(clipboardMarkedSecret()) << c.status;
        EXPECT_EQ(status(), c.status);
    }
}

TEST_F(PairSheet, AGeneratedBootstrapShowsItsPreviewAndStaysForLaterSheets) {
    live();
    const std::string command = "quor-radozu devices add-remote --bearer-token 'qrt_full'";
    // The daemon sends the preview beside the full command; the title shows the first and the card
    // holds the second.
    daemon.answer("devices.pair_command",
                  {{"bootstrap_command", command}, {"token_preview", "qrt_\u2026ab12"}});
    auto sheet = openSheet();
    pickTab(*sheet, "Set up a tunnel");
    type(sheet->hostNameField(), "Lab");
    // Index 1 is the role sent as "cloud"; activated is emitted by hand here too.
    sheet->tunnelRolePicker()->setCurrentIndex(1);
    emit sheet->tunnelRolePicker()->activated(1);
    sheet->bootstrapButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sheet->bootstrapCard()->isVisible(); })) << banner();
    EXPECT_EQ(sent("devices.pair_command").at(0), (Json{{"name", "Lab"}, {"role", "cloud"}}));
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->bootstrapCard()->title(),
              QString::fromUtf8("Bootstrap Command (Token Preview: qrt_\u2026ab12)"));
    EXPECT_EQ(sheet->bootstrapCard()->command().toStdString(), command);
    sheet->bootstrapCard()->copyButton()->click();
    EXPECT_EQ(clipboardText().toStdString(), command);
    // The copied command contains the full token, hence the mark.
    EXPECT_TRUE(clipboardMarkedSecret());
    EXPECT_EQ(status(), "Copied bootstrap command");

    // The first sheet is destroyed before the next one opens, so the command must be kept
    // somewhere that outlives the sheet.
    sheet.reset();
    auto later = openSheet();
    pickTab(*later, "Set up a tunnel");
    EXPECT_TRUE(later->bootstrapCard()->isVisible());
    EXPECT_EQ(later->bootstrapCard()->command().toStdString(), command);
    // Only the last presentation's entries start over.
    EXPECT_EQ(later->hostNameField()->text(), "Home Server");
}

TEST_F(PairSheet, AFailedBootstrapGoesToTheBannerAndShowsNoCard) {
    live();
    // The raw reply carries ok false and an error object. Its message has to reach the banner,
    // which may put other words around it.
    daemon.replyText("devices.pair_command",
                     R"({"ok":false,"error":{"code":"internal","message":"no tunnel address yet"}})");
    auto sheet = openSheet();
    pickTab(*sheet, "Set up a tunnel");
    sheet->bootstrapButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !banner().empty(); }));
    EXPECT_NE(banner().find("no tunnel address yet"), std::string::npos) << banner();
    EXPECT_FALSE(sheet->bootstrapCard()->isVisible());
    EXPECT_TRUE(sheet->isVisible());
}

TEST_F(PairSheet, TheSetupAgentStartsFromTheRecipeAfterClosing) {
    live();
    auto sheet = openSheet();
    pickTab(*sheet, "Set up a tunnel");
    EXPECT_EQ(sheet->startAgentButton()->text(), "Start Setup Agent in QUOR");
    // A new model choice puts the effort back to its recommendation.
    sheet->effortControl()->segment(EffortLevel::low)->click();
    EXPECT_EQ(sheet->fields().agentEffort, EffortLevel::low);
    const auto entries = sheet->modelPicker()->menuEntries();
    // back() on an empty list is undefined, so the test stops here if the menu has no entries.
    ASSERT_FALSE(entries.isEmpty());
    sheet->modelPicker()->choose(entries.back());
    EXPECT_EQ(sheet->fields().agentEffort, EffortLevel::max);

    type(sheet->hostNameField(), "Lab");
    // The recipe is taken after the last edit and before the click closes the sheet, then compared
    // with the prompt character for character.
    const QString recipe = sheet->fields().agentRecipe(QDir::homePath());
    sheet->startAgentButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(spinUntil([&] { return !sent("session.spawn").empty(); }));
    const Json spawn = sent("session.spawn").at(0);
    EXPECT_EQ(spawn.at("prompt").get<std::string>(), recipe.toStdString());
    EXPECT_EQ(spawn.at("workspace"), "CloudflareTunnel");
    EXPECT_EQ(spawn.at("effort"), "max");
}

}  // namespace
}  // namespace quorlex::devices
