// Links in the read-only screen of a paired computer's shell: Ctrl+click opens a web address
// in the browser profile of the account bound to the session, asks for one when none is bound,
// and never hands on an address with a name or password in it.
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <filesystem>
#include <fstream>

#include "WorkspaceTestSupport.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/PairedShellTerminal.hpp"
#include "client/tests/DaemonStandIn.hpp"
#include "store/router/RouterStore.hpp"
#include "store/router/SessionBrowser.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::agents {
namespace {

using agents::testing::spinUntil;

constexpr const char* kLink = "https://example.com/pr/7";

StateSnapshot pairedShellWorkspace() {
    StateSnapshot state;
    state.daemonVersion = "0.1.1";
    for (const auto& [id, local] : {std::pair{"local", true}, std::pair{"peer", false}}) {
        DeviceSummary d;
        d.id = id;
        d.name = id;
        d.isLocal = local;
        d.online = true;
        state.devices.push_back(d);
    }
    SessionSnapshot shell;
    shell.id = "far";
    shell.kind = SessionKind::shell;
    shell.deviceId = "peer";
    shell.startedAt = 20;
    shell.state = AgentState::idle;
    // The index in this list is the line number the test clicks: 0 has no address, 1 has a link
    // followed by a full stop, and 2 has an address with a name and password. Changing a text
    // shifts the columns tested.
    shell.screenLines = {"$ gh pr view", "see https://example.com/pr/7.", "or https://me:pw@example.com/x"};
    state.sessions = {shell};
    ProfileSummary work;
    work.id = "work";
    work.provider = "claude";
    work.label = "work";
    work.email = "me@example.com";
    work.preservedInPlace = true;
    // This directory name is expected back in the browser's `--profile-directory` argument.
    work.chromeProfileDirectory = "Default";
    state.profiles = {work};
    return state;
}

// The middle of character `column` of screen line `line`.
QPoint characterAt(QPlainTextEdit& text, int line, int column) {
    // The cursor's rectangle is taken before and after the character and the two left edges are
    // averaged, so edges at 40 and 48 give x = 44. The rectangles are in viewport coordinates, so
    // the point must be used on the viewport and not on the text widget.
    QTextCursor cursor(text.document()->findBlockByNumber(line));
    cursor.setPosition(cursor.block().position() + column);
    const QRect left = text.cursorRect(cursor);
    cursor.movePosition(QTextCursor::NextCharacter);
    return QPoint((left.left() + text.cursorRect(cursor).left()) / 2, left.center().y());
}

// A file that does not exist yet gives an empty list, which lets the test poll for it.
std::vector<std::string> linesOf(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(PairedShellLinks, CtrlClickOpensTheBoundAccountsBrowserProfile) {
    client::testing::TempDir root;
    const std::string bin = root / "bin", home = root / "home";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(home + "/.config/google-chrome/Default");
    std::filesystem::copy_file(
        quor_sys::testing::sourcePath("app/QuorlexKit/store/tests/fakes/browser.sh"),
        bin + "/google-chrome");
    client::testing::DaemonStandIn daemon(root / "d.sock");
    // The answer is set before the store is created, so it is ready for the first snapshot
    // request.
    daemon.answer("state.snapshot", {{"cursor", "00000000-0000-4000-8000-000000000001"},
                                     {"full", pairedShellWorkspace().toJson()}});
    QSettings settings(QString::fromStdString(root / "settings.ini"), QSettings::IniFormat);
    store::StoreOptions options;
    options.socketPath = root / "d.sock";
    options.autoConnectOnInit = false;
    options.selectionDefaults = &settings;
    options.environment = {{"HOME", home}, {"PATH", bin}};
    options.appDir = root / "app";
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    auto store = std::make_unique<store::QuorAppStore>(std::move(options));
    store->refreshSnapshot(false);
    // A paired computer's shell is no session of this workspace: the inspector gets its record.
    const auto far = [&]() -> const SessionSnapshot* {
        for (const auto& s : store->snapshot().sessions)
            if (s.id == "far") return &s;
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return store->connectionState().isLive() && far(); }));
    auto& browser = store->router().sessionBrowser();
    {
        CompanionTerminals companions(std::nullopt, nullptr);
        InspectorPane pane(*store, companions, *far());
        pane.resize(900, 600);
        pane.show();
        auto* shell = pane.findChild<PairedShellTerminal*>();
        ASSERT_NE(shell, nullptr);
        // Character positions are only meaningful once the window is shown and laid out, so this
        // comes before any click.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        QWidget* viewport = shell->text().viewport();
        const auto click = [&](int line, int column, Qt::KeyboardModifiers modifiers) {
            QTest::mouseClick(viewport, Qt::LeftButton, modifiers, characterAt(shell->text(), line, column));
        };

        // The address is shown as a link; the one with a name and password stays plain text.
        const auto formatAt = [&](int line, int column) {
            QTextCursor at(shell->text().document()->findBlockByNumber(line));
            // `charFormat()` describes the character before the cursor, hence the `+ 1`: column 27
            // puts the cursor at 28 and reads the final `7` of the address.
            at.setPosition(at.block().position() + column + 1);
            return at.charFormat();
        };
        EXPECT_TRUE(formatAt(1, 4).isAnchor());
        EXPECT_EQ(formatAt(1, 27).anchorHref(), QString::fromLatin1(kLink));
        EXPECT_FALSE(formatAt(1, 28).isAnchor()) << "the full stop after it is not";
        EXPECT_TRUE(formatAt(1, 4).fontUnderline());
        EXPECT_FALSE(formatAt(2, 12).isAnchor());
        EXPECT_FALSE(formatAt(0, 2).isAnchor());

        // A plain click selects; the address's last character (before the full stop) is a link.
        click(1, 10, {});
        EXPECT_FALSE(browser.choice());
        click(1, 27, Qt::ControlModifier);
        ASSERT_TRUE(browser.choice()) << "no account is bound to a peer's shell yet";
        EXPECT_EQ(browser.choice()->url, kLink);
        // The choice is copied before `bind`, so the argument does not refer to state the browser
        // may change during the call.
        const store::SessionBrowserChoice asked = *browser.choice();
        ASSERT_TRUE(browser.bind(store->snapshot().profiles[0], *far(), asked));

        click(1, 5, Qt::ControlModifier);
        // Waiting for all five lines keeps the checks below from reading a half-written file.
        ASSERT_TRUE(spinUntil([&] { return linesOf(bin + "/args.txt").size() == 5; }, std::chrono::seconds(5)));
        EXPECT_EQ(linesOf(bin + "/args.txt").front(), "--profile-directory=Default");
        EXPECT_EQ(linesOf(bin + "/args.txt").back(), kLink);

        // An address carrying a name and password reaches neither the browser nor a question.
        std::filesystem::remove(bin + "/args.txt");
        click(2, 12, Qt::ControlModifier);
        // The condition is never true, so this waits the full 300 ms and gives an unwanted launch
        // time to show itself.
        spinUntil([] { return false; }, std::chrono::milliseconds(300));
        EXPECT_FALSE(std::filesystem::exists(bin + "/args.txt"));
        // The question raised by the first Ctrl+click must be gone by now too, since it was
        // answered by `bind`.
        EXPECT_FALSE(browser.choice());
    }
    store.reset();
    // The pane is already destroyed here, so the shell's loops as well as the store's jobs must
    // come to an end.
    EXPECT_TRUE(spinUntil([] {
        return store::QuorAppStore::runningJobs() == 0 && PairedShellTerminal::runningLoops() == 0;
    }));
}

}  // namespace
}  // namespace quorlex::agents
