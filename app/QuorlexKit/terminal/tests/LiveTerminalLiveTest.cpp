// The live terminal pane over the real quord and holder on a shell: a scripted writer's output
// reaches the view byte for byte as the holder keeps it, keys typed into the view reach the
// shell in order, a new size of the view reaches the pseudo-terminal, a view built again paints
// the remembered frame and the scroll place at once, and replays of a tail that asks the
// terminal questions never answer the program a second time.
#include <gtest/gtest.h>

#include <signal.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "store/NotificationSink.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "terminal/tests/TerminalTestApp.hpp"
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::terminal {
namespace {

using namespace std::chrono_literals;
using client::testing::TempDir;

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string screenText(const term::Terminal& t) {
    std::string text;
    for (unsigned r = 0; r < t.rows(); ++r) text += t.visibleLine(r)->text() + "\n";
    return text;
}

class LiveTerminal : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::app();
        settings = std::make_unique<QSettings>(QString::fromStdString(root / "settings.ini"),
                                               QSettings::IniFormat);
        store = makeStore();
        ASSERT_TRUE(testing::spinUntil([&] { return store->connectionState().isLive(); }))
            << store->connectionIssue().value_or("");
        SessionSpawnParams params;
        params.kind = SessionKind::shell;
        params.cwd = root.path;
        const auto shell = client::waitForTask(store->spawnSession(params));
        ASSERT_TRUE(shell) << store->banners().errorBannerMessage().value_or("");
        id = shell->id;
        if (shell->holderPid) holder = static_cast<pid_t>(*shell->holderPid);
        ASSERT_TRUE(testing::spinUntil([&] { return store->session(id) != nullptr; }));
        pane = std::make_unique<LiveTerminalPane>(*store, id);
        pane->resize(900, 500);
        pane->show();
        // The window the user works in: only it changes the session's grid.
        pane->activateWindow();
        (void)QTest::qWaitForWindowActive(pane.get(), 2000);
        // The shell's prompt: "$ ", or "# " for the superuser.
        ASSERT_TRUE(testing::spinUntil([&] { return shows("$") || shows("#"); }, 30s))
            << screen() << state();
    }

    void TearDown() override {
        pane.reset();
        testing::spinUntil([] { return LiveTerminalCoordinator::runningLoops() == 0; });
        if (const auto* s = store && !id.empty() ? store->session(id) : nullptr) {
            store->agents().closeSession(*s, s->title);
            if (const auto request = store->agents().pendingSessionClose())
                client::waitForTask(store->agents().confirmSessionClose(*request));
        }
        if (holder > 0) ::kill(holder, SIGKILL);
        if (store) store->processManager().stopLaunchedDaemonIfOwned();
        store.reset();
        testing::spinUntil([] { return store::QuorAppStore::runningJobs() == 0; }, 30s);
    }

    // A store on the test's settings and daemon, as the app makes one at each launch.
    std::unique_ptr<store::QuorAppStore> makeStore() {
        auto environment = client::processEnvironment();
        environment["HOME"] = root / "home";
        environment["SHELL"] = "/bin/sh";
        // A dollar prompt also for the superuser.
        environment["PS1"] = "$ ";
        environment["QUOR_RADOZU_BIN"] = quor_sys::testing::builtProgram("quord");
        environment["QUOR_HOLDER_BIN"] = quor_sys::testing::builtProgram("quor-holder");
        store::StoreOptions options;
        options.socketPath = socketPath.empty() ? root / "state/quord.sock" : socketPath;
        options.selectionDefaults = settings.get();
        options.draftDirectory = root / "drafts";
        options.environment = environment;
        options.appDir = root / "app";
        options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
            std::make_shared<store::InMemoryNotificationSink>());
        return std::make_unique<store::QuorAppStore>(std::move(options));
    }

    // The view built again, as selecting the session again builds it.
    void rebuildPane(store::QuorAppStore& on) {
        pane.reset();
        pane = std::make_unique<LiveTerminalPane>(on, id);
        pane->resize(900, 500);
        pane->show();
        // The window the user works in: only it changes the session's grid.
        pane->activateWindow();
        (void)QTest::qWaitForWindowActive(pane.get(), 2000);
    }

    // The frame the next view of the session would paint at once, once the store's copy of
    // the session caught up with what the view painted.
    bool frameRemembered(store::QuorAppStore& on) const {
        const auto* session = on.session(id);
        const auto grid = pane->canvas().reportableGrid();
        const auto& owner = pane->coordinator().owner();
        return session && grid && owner &&
               on.restoration()
                   .terminalFrames()
                   .frame(*session, *owner, {grid->width(), grid->height()})
                   .has_value();
    }
    std::string rememberedState() const {
        const auto* session = store->session(id);
        const auto& recent = store->restoration().terminalFrames().recent();
        std::string out = "frames " + std::to_string(recent.size());
        if (!recent.empty() && session) {
            const auto& f = recent.back();
            out += " lines " + std::to_string(f.lines == session->screenLines) + " at " +
                   std::to_string(f.lastOutputAt.value_or(-1)) + "/" +
                   std::to_string(session->lastOutputAt.value_or(-1)) + " grid " +
                   std::to_string(f.grid.first) + "x" + std::to_string(f.grid.second) +
                   " owner " + std::to_string(f.owner == *pane->coordinator().owner());
        }
        return out;
    }
    std::string topRowText() const {
        const auto& t = pane->canvas().terminal();
        const term::Line* line = t.bufferLine(t.topVisibleRow());
        return line ? line->text() : std::string();
    }

    // The last line shown is a bare shell prompt.
    bool atPrompt() const {
        const auto& t = pane->canvas().terminal();
        for (unsigned r = t.rows(); r-- > 0;) {
            const std::string line = t.visibleLine(r)->text();
            if (!line.empty()) return line == "#" || line == "$";
        }
        return false;
    }
    std::string feedback() const {
        const auto& all = store->banners().terminalFeedback();
        const auto& d = pane->coordinator().displayedScreen();
        const auto now = client::waitForTask(store->client()->inspectSession(id));
        std::string states = d ? std::string(rawValue(d->state)) + "/" + std::to_string(d->foregroundPGID.value_or(-1)) : "none";
        states += " daemon " + std::string(rawValue(now.screenState)) + "/" + std::to_string(now.terminalForegroundPGID.value_or(-1));
        return (all.contains(id) ? all.at(id).text : "no feedback") + states;
    }
    std::string state() {
        auto& c = pane->coordinator();
        return "polling " + std::to_string(c.isPolling()) + " viewport " +
               std::to_string(c.viewport().has_value()) + " fitted " +
               std::to_string(c.fittedRevision()) + " painted " +
               std::to_string(c.paintedTail().has_value()) + " visible " +
               std::to_string(pane->isVisible()) + " size " +
               std::to_string(pane->canvas().width()) + "x" +
               std::to_string(pane->canvas().height()) + " missing " +
               std::to_string(c.missingTerminalFrame());
    }
    std::string screen() const { return screenText(pane->canvas().terminal()); }
    bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }

    // Types into the canvas as the user would: Return once the line shows what was typed,
    // so it carries the screen the user saw.
    void type(const QString& keys) {
        QTest::keyClicks(&pane->canvas(), keys);
        const std::string end = keys.right(6).toStdString();
        ASSERT_TRUE(testing::spinUntil([&] { return shows(end); })) << screen() << feedback();
        QTest::keyClick(&pane->canvas(), Qt::Key_Return);
    }

    // `cat > out` in front, as the view shows it, so what follows is typed at cat.
    void startCat(const std::string& out) {
        const auto foreground = [&] {
            return pane->coordinator().displayedScreen()->foregroundPGID;
        };
        const auto shellGroup = foreground();
        type(QString::fromStdString("cat > " + out));
        ASSERT_TRUE(testing::spinUntil([&] { return foreground() != shellGroup; })) << screen();
    }

    // Runs the event loop until `size` reaches `whole`, for as long as it keeps growing: false
    // once it has stood still for `stall`.
    static bool whileGrowing(const std::function<std::size_t()>& size, std::size_t whole,
                             std::chrono::milliseconds stall = 20s) {
        std::size_t seen = 0;
        while (seen < whole) {
            const bool grew = testing::spinUntil([&] { return size() != seen; }, stall);
            if (!grew) return false;
            seen = size();
        }
        return true;
    }

    SessionSnapshot inspect() {
        return client::waitForTask(store->client()->inspectSession(id));
    }

    TempDir root;
    // Where the store's daemon listens; empty for a folder of the test's own.
    std::string socketPath;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<store::QuorAppStore> store;
    std::unique_ptr<LiveTerminalPane> pane;
    std::string id;
    pid_t holder = 0;
};

TEST_F(LiveTerminal, ScriptedOutputArrivesAsTheHolderKeepsIt) {
    // Output in bursts, with characters of two, three and four bytes split across writes.
    const std::string script = root / "writer.sh";
    std::ofstream(script) << "for i in 1 2 3 4 5 6 7 8 9 10 11 12; do\n"
                             "  printf 'line %s caf\\303' $i; sleep 0.02; printf '\\251 \\344\\270"
                             "\\255 \\360\\237\\231\\202\\n'\n"
                             "done\n"
                             "printf 'writer-done\\n'\n";
    type(QString::fromStdString("sh " + script));
    ASSERT_TRUE(testing::spinUntil([&] { return shows("writer-done"); }, 30s)) << screen();
    ASSERT_TRUE(testing::spinUntil([&] {
        const SessionSnapshot held = inspect();
        return pane->coordinator().paintedTail() == held.ptyTail;
    })) << "the view's tail differs from the holder's";
    EXPECT_NE(pane->coordinator().paintedTail()->find("caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x99\x82"),
              std::string::npos);
    // What the view shows is what the holder's screen model shows.
    const SessionSnapshot held = inspect();
    for (std::size_t row = 0; row < held.screenLines.size(); ++row) {
        const term::Line* shown = pane->canvas().terminal().visibleLine(static_cast<unsigned>(row));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->text(), held.screenLines[row]) << "row " << row;
    }
}

TEST_F(LiveTerminal, TypedKeysReachTheProgramInOrder) {
    // One command line: its keys in order, then Ctrl+C, which belongs to the program and
    // ends the sleep through the shell's trap.
    const std::string out = root / "typed.txt";
    const auto foreground = [&] { return pane->coordinator().displayedScreen()->foregroundPGID; };
    const auto shellGroup = foreground();
    type(QString::fromStdString("echo abcdefghijklmnopqrstuvwxyz-0123456789 > " + out +
                                "; trap \"echo interrupted >> " + out + "\" INT; sleep 30"));
    ASSERT_TRUE(testing::spinUntil([&] { return fileText(out) != ""; })) << screen() << feedback();
    EXPECT_EQ(fileText(out), "abcdefghijklmnopqrstuvwxyz-0123456789\n");
    // Keys carry the foreground process the user saw: Ctrl+C waits until the view shows
    // the sleep in front.
    ASSERT_TRUE(testing::spinUntil([&] { return foreground() != shellGroup; }));
    QTest::keyClick(&pane->canvas(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(testing::spinUntil([&] { return fileText(out).ends_with("interrupted\n"); }))
        << fileText(out) << screen() << feedback();
}

// Keys typed faster than their echo comes back: each one changes the screen the next was
// typed on (a line ending in "$" even reads as a fresh prompt), and none may be refused.
TEST_F(LiveTerminal, KeysTypedAtAnySpeedAllArrive) {
    const std::string line = "price $5 and more text after the dollar $ and % too";
    for (const auto pace : {0ms, 20ms, 60ms}) {
        const std::string out = root / ("paced-" + std::to_string(pace.count()) + ".txt");
        const QString keys = QString::fromStdString("echo '" + line + "' > " + out);
        for (const QChar key : keys) {
            QTest::keyClicks(&pane->canvas(), QString(key));
            if (pace > 0ms) testing::spinFor(pace);
        }
        QTest::keyClick(&pane->canvas(), Qt::Key_Return);
        ASSERT_TRUE(testing::spinUntil([&] { return fileText(out) != ""; }))
            << pace.count() << " ms: " << screen() << feedback();
        EXPECT_EQ(fileText(out), line + "\n") << pace.count() << " ms per key";
        EXPECT_FALSE(store->banners().terminalFeedback().contains(id)) << feedback();
    }
}

// Two thousand keys at ten milliseconds a key, lines of them with Return in between, reach
// the program in front without one lost, and the session's screen shows the last line.
TEST_F(LiveTerminal, TwoThousandKeysTypedFastAllArrive) {
    const std::string out = root / "typed-fast.txt";
    ASSERT_NO_FATAL_FAILURE(startCat(out));
    std::string text, line;
    for (int key = 0; key < 2000; ++key) {
        if (key % 50 == 49) {
            QTest::keyClick(&pane->canvas(), Qt::Key_Return);
            text += line + "\n";
            line.clear();
        } else {
            const char c = "abcdefghijklmnopqrstuvwxyz 0123456789"[key % 37];
            line += c;
            QTest::keyClicks(&pane->canvas(), QString(QChar(c)));
        }
        testing::spinFor(10ms);
    }
    // Keys typed faster than a slow machine delivers them wait in the queue: they are all
    // still to come while the program keeps receiving them.
    ASSERT_TRUE(whileGrowing([&] { return fileText(out).size(); }, text.size()))
        << fileText(out).size() << " of " << text.size() << feedback() << screen();
    EXPECT_EQ(fileText(out), text);
    EXPECT_FALSE(store->banners().terminalFeedback().contains(id)) << feedback();
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1, 49);
    EXPECT_TRUE(testing::spinUntil([&] {
        const auto lines = inspect().screenLines;
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& shown) {
            return shown.find(last) != std::string::npos;
        });
    })) << screen();
    QTest::keyClick(&pane->canvas(), Qt::Key_D, Qt::ControlModifier);
}

// Keys typed right behind the key that ends the program in front, before the view could show
// the shell back, are the user's own typing ahead: they reach the shell that comes back, as in
// any terminal. Each round types Ctrl+D and the next command at once, on the screen of cat.
TEST_F(LiveTerminal, KeysTypedAheadOfTheProgramsEndReachTheShell) {
    for (int round = 0; round < 3; ++round) {
        const std::string out = root / ("ahead-" + std::to_string(round) + ".txt");
        ASSERT_NO_FATAL_FAILURE(startCat(root / "cat.txt"));
        QTest::keyClick(&pane->canvas(), Qt::Key_D, Qt::ControlModifier);
        QTest::keyClicks(&pane->canvas(), QString::fromStdString("echo ahead-" +
                                                                  std::to_string(round) + " > " +
                                                                  out));
        QTest::keyClick(&pane->canvas(), Qt::Key_Return);
        ASSERT_TRUE(testing::spinUntil([&] { return fileText(out) != ""; }))
            << "round " << round << ": " << screen() << feedback();
        EXPECT_EQ(fileText(out), "ahead-" + std::to_string(round) + "\n");
        EXPECT_FALSE(store->banners().terminalFeedback().contains(id)) << feedback();
        ASSERT_TRUE(testing::spinUntil([&] { return atPrompt(); })) << screen();
    }
}

// A large paste reaches the program whole, in order, and the session's raw tail holds its end.
TEST_F(LiveTerminal, ALargePasteArrivesWhole) {
    const std::string out = root / "pasted.txt";
    ASSERT_NO_FATAL_FAILURE(startCat(out));
    std::string text;
    for (int i = 0; text.size() < 100 * 1024; ++i)
        text += "line " + std::to_string(i) + " of the pasted text, with words to fill it out\n";
    QApplication::clipboard()->setText(QString::fromStdString(text));
    pane->canvas().paste();
    ASSERT_TRUE(whileGrowing([&] { return fileText(out).size(); }, text.size()))
        << fileText(out).size() << " of " << text.size() << feedback();
    QTest::keyClick(&pane->canvas(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(fileText(out), text);
    EXPECT_FALSE(store->banners().terminalFeedback().contains(id)) << feedback();
    // The terminal echoes each newline as CR LF: the last line is looked for on its own. The
    // holder may read the echo after cat has written the file.
    const std::string end = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_TRUE(testing::spinUntil([&] {
        return inspect().ptyTail.find(end.substr(0, end.size() - 1)) != std::string::npos;
    }, 30s)) << "the echo of the paste's last line";
}

// A drag selects in the live terminal while its frames keep being fetched and painted.
TEST_F(LiveTerminal, DraggingSelectsTheShownText) {
    type(QStringLiteral("echo drag-me-please"));
    const auto& t = pane->canvas().terminal();
    std::optional<unsigned> row;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (unsigned r = 0; r < t.rows(); ++r)
            if (t.visibleLine(r)->text() == "drag-me-please") row = r;
        return row.has_value() && atPrompt();
    })) << screen();
    const QSizeF cell = pane->canvas().cellSize();
    const auto at = [&](unsigned col) {
        return QPoint(static_cast<int>((col + 0.5) * cell.width()),
                      static_cast<int>((*row + 0.5) * cell.height()));
    };
    QWidget* surface = pane->canvas().viewport();
    QTest::mousePress(surface, Qt::LeftButton, {}, at(0));
    for (unsigned col = 1; col <= 6; ++col) {
        QTest::mouseMove(surface, at(col));
        testing::spinFor(30ms);
    }
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at(6));
    EXPECT_EQ(pane->canvas().selectedText(), QStringLiteral("drag-me"));
    testing::spinFor(300ms);
    EXPECT_EQ(pane->canvas().selectedText(), QStringLiteral("drag-me")) << "a frame took it";
}

TEST_F(LiveTerminal, ANewViewSizeReachesThePseudoTerminal) {
    pane->resize(700, 420);
    const auto& engine = pane->canvas().terminal();
    const std::string expected = std::to_string(engine.rows()) + " " + std::to_string(engine.cols());
    ASSERT_TRUE(testing::spinUntil([&] {
        return pane->coordinator().fittedRevision() == pane->coordinator().viewportRevision();
    }));
    const std::string out = root / "size.txt";
    type(QString::fromStdString("stty size > " + out));
    ASSERT_TRUE(testing::spinUntil([&] { return fileText(out) == expected + "\n"; }))
        << fileText(out) << " wanted " << expected;
}

// A second view of the session (another window): the newest view's grid is the session's, and
// the older view, resized meanwhile, sends nothing and shows the shared screen.
TEST_F(LiveTerminal, TwoViewsOfOneSessionDoNotResizeItAgainstEachOther) {
    LiveTerminalPane second(*store, id);
    second.resize(600, 320);
    second.show();
    second.activateWindow();
    const auto fitted = [](LiveTerminalPane& p) {
        return p.coordinator().viewport() &&
               p.coordinator().fittedRevision() == p.coordinator().viewportRevision();
    };
    ASSERT_TRUE(testing::spinUntil([&] { return fitted(second); })) << state();
    EXPECT_EQ(store->restoration().terminalFrames().latestViewer(*second.coordinator().owner()),
              second.coordinator().viewer());
    const auto& engine = second.canvas().terminal();
    const std::string expected = std::to_string(engine.rows()) + " " + std::to_string(engine.cols());
    // The first view is resized and reports its grid, as a window the user drags: its fit
    // ends without asking again.
    pane->resize(800, 450);
    pane->canvas().reportGrid(true);
    EXPECT_TRUE(pane->coordinator().isOlderView());
    ASSERT_TRUE(testing::spinUntil([&] { return fitted(*pane); })) << state();
    const std::string out = root / "size.txt";
    QTest::keyClicks(&second.canvas(), QString::fromStdString("stty size > " + out));
    ASSERT_TRUE(testing::spinUntil([&] {
        return screenText(second.canvas().terminal()).find("size.txt") != std::string::npos;
    }));
    QTest::keyClick(&second.canvas(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return fileText(out) == expected + "\n"; }))
        << fileText(out) << " wanted " << expected;
    // Both views show the command, the older one at the session's grid.
    EXPECT_TRUE(testing::spinUntil([&] { return shows("stty size"); })) << screen();
    const auto& older = pane->canvas().terminal();
    EXPECT_EQ(std::to_string(older.rows()) + " " + std::to_string(older.cols()), expected);
}

// Two views of one session and the newest one closes: the one left is the newest again, and
// its own grid reaches the session.
TEST_F(LiveTerminal, TheViewLeftWhenTheNewestClosesTakesTheSession) {
    auto second = std::make_unique<LiveTerminalPane>(*store, id);
    second->resize(600, 320);
    second->show();
    second->activateWindow();
    const auto fitted = [](LiveTerminalPane& p) {
        return p.coordinator().viewport() &&
               p.coordinator().fittedRevision() == p.coordinator().viewportRevision();
    };
    ASSERT_TRUE(testing::spinUntil([&] { return fitted(*second); })) << state();
    ASSERT_TRUE(pane->coordinator().isOlderView());
    const auto own = pane->canvas().reportableGrid();
    ASSERT_TRUE(own);
    ASSERT_NE(second->canvas().reportableGrid(), own);
    second.reset();
    ASSERT_TRUE(testing::spinUntil([&] {
        return !pane->coordinator().isOlderView() && fitted(*pane) &&
               pane->canvas().terminal().cols() == unsigned(own->width());
    })) << state();
    const std::string expected =
        std::to_string(own->height()) + " " + std::to_string(own->width());
    const std::string out = root / "size.txt";
    type(QString::fromStdString("stty size > " + out));
    ASSERT_TRUE(testing::spinUntil([&] { return fileText(out) == expected + "\n"; }))
        << fileText(out) << " wanted " << expected;
}

// Coming back to a session paints its last frame at once, no notice and no wait for the
// daemon, at the place the user had scrolled to; the app relaunched on the same settings
// shows the same text on top once the daemon answers.
TEST_F(LiveTerminal, AViewBuiltAgainPaintsTheRememberedFrameAndScrollPlace) {
    type(QStringLiteral("seq 1 300"));
    ASSERT_TRUE(testing::spinUntil([&] { return shows("300") && atPrompt(); })) << screen();
    QScrollBar* bar = pane->canvas().verticalScrollBar();
    ASSERT_GT(bar->maximum(), 150);
    bar->setValue(120);
    const std::string top = topRowText();
    ASSERT_FALSE(top.empty());
    const auto bookmark = store->restoration().scrollBookmark(id);
    ASSERT_TRUE(bookmark);
    EXPECT_EQ(bookmark->row, 120);

    ASSERT_TRUE(testing::spinUntil([&] { return frameRemembered(*store); })) << rememberedState();
    rebuildPane(*store);
    // Checked before the event loop runs: no reply of the daemon can have arrived yet.
    EXPECT_FALSE(pane->coordinator().isAttaching()) << rememberedState();
    EXPECT_EQ(topRowText(), top);
    EXPECT_FALSE(pane->canvas().noticeText());
    EXPECT_TRUE(pane->coordinator().canWrite());
    // The daemon's full frame rebuilds the scroll-back; the place stays.
    ASSERT_TRUE(testing::spinUntil([&] { return pane->coordinator().fittedRevision() >= 0; }));
    EXPECT_EQ(topRowText(), top);

    ASSERT_TRUE(store->flushWorkspaceRestoration());
    auto relaunched = makeStore();
    ASSERT_TRUE(testing::spinUntil(
        [&] { return relaunched->connectionState().isLive() && relaunched->session(id); }));
    rebuildPane(*relaunched);
    ASSERT_TRUE(testing::spinUntil([&] { return topRowText() == top; })) << topRowText();

    // Back at the bottom, the place is forgotten.
    bar = pane->canvas().verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_FALSE(relaunched->restoration().scrollBookmark(id));

    // Output while no view shows the session: its remembered frame is no longer what the
    // terminal shows, so a view built again waits for the daemon's frame.
    ASSERT_TRUE(testing::spinUntil([&] { return frameRemembered(*relaunched); }));
    pane.reset();
    client::waitForTask(
        relaunched->client()->steerSession(id, "echo moved-$((40+2))", SteerMode::auto_));
    const auto listedShows = [&](const std::string& text) {
        const auto* s = relaunched->session(id);
        return s && std::any_of(s->screenLines.begin(), s->screenLines.end(), [&](const auto& l) {
                   return l.find(text) != std::string::npos;
               });
    };
    ASSERT_TRUE(testing::spinUntil([&] { return listedShows("moved-42"); }));
    rebuildPane(*relaunched);
    EXPECT_TRUE(pane->coordinator().isAttaching()) << "the stale frame was painted";
    EXPECT_TRUE(testing::spinUntil([&] { return shows("moved-42"); })) << screen();
    pane.reset();
}

TEST_F(LiveTerminal, ReplayedQueriesAreNeverAnsweredByTheView) {
    // The program asks for the background colour and the device attributes, then records
    // whatever comes back on its input for two seconds.
    const std::string answers = root / "answers.bin";
    const std::string script = root / "ask.sh";
    std::ofstream(script) << "stty -echo -icanon min 0 time 20\n"
                             "printf '\\033]11;?\\007\\033[c\\033[6n'\n"
                             "cat > " << answers << "\n"
                             "stty sane\n"
                             "echo asked-done\n";
    type(QString::fromStdString("sh " + script));
    // Meanwhile the view replays the tail holding the questions from a clean terminal: once
    // for each rebinding.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(testing::spinUntil([&] { return pane->coordinator().paintedTail().has_value(); }));
        testing::spinFor(200ms);
        pane->hide();
        pane->coordinator().bind(*store->session(id), nullptr, 1000 + i);
        pane->show();
    }
    ASSERT_TRUE(testing::spinUntil([&] { return shows("asked-done"); }, 30s)) << screen();
    // The holder answers the colour query, once; nothing else ever comes back.
    EXPECT_EQ(fileText(answers), "\x1b]11;rgb:1616/1717/1818\x1b\\");
}

TEST_F(LiveTerminal, CommandRowsAreColouredInTheViewOnly) {
    type(QStringLiteral("echo tinted --loud 'word'"));
    ASSERT_TRUE(testing::spinUntil([&] { return shows("tinted --loud word"); })) << screen();
    const auto& t = pane->canvas().terminal();
    std::optional<unsigned> row;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (unsigned r = 0; r < t.rows(); ++r)
            if (t.visibleLine(r)->text().starts_with("$ echo tinted")) row = r;
        return row && !t.cell(2, *row).attributes.foreground.isDefault();
    })) << screen();
    EXPECT_EQ(t.cell(2, *row).attributes.foreground, term::Color::rgb(143, 197, 219));
    EXPECT_EQ(t.cell(14, *row).attributes.foreground, term::Color::rgb(217, 177, 127));
    EXPECT_EQ(t.cell(21, *row).attributes.foreground, term::Color::rgb(157, 193, 151));
    // The output row below is plain, and the program never saw a colour of ours.
    EXPECT_TRUE(t.cell(0, *row + 1).attributes.foreground.isDefault());
    EXPECT_EQ(inspect().ptyTail.find("143;197;219"), std::string::npos);
    EXPECT_FALSE(pane->canvas().shadeNativeCodexPrompt);
}

// The daemon on the default socket of a home of the test's own, where the registry of
// original conversations is read.
class LiveTerminalAtHome : public LiveTerminal {
  protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        if (home) savedHome = home;
        homeFolder = root / "home";
        ::setenv("HOME", homeFolder.c_str(), 1);
        socketPath = homeFolder + "/.local/state/quor/quord/quord.sock";
        LiveTerminal::SetUp();
    }
    void TearDown() override {
        LiveTerminal::TearDown();
        if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
        else ::unsetenv("HOME");
    }
    std::optional<std::string> savedHome;
    std::string homeFolder;
};

TEST_F(LiveTerminalAtHome, AShellWhoseOriginalConversationIsCodexGetsTheCodexDraftEditor) {
    ASSERT_TRUE(testing::spinUntil([&] { return pane->completedLookup().has_value(); }));
    ASSERT_TRUE(pane->completedLookup()->scope) << "the shell qualifies for an original conversation";
    EXPECT_FALSE(pane->resolution().original);
    EXPECT_FALSE(pane->canvas().draftEditor());

    // The registry names a Codex transcript for this session.
    const std::string thread = "0199a8f2-3c4d-7e5f-8a9b-0c1d2e3f4a5b";
    const std::string registry = homeFolder + "/.local/state/quor-parallel";
    const std::string transcript = homeFolder + "/.codex/sessions/rollout-" + thread + ".jsonl";
    std::filesystem::create_directories(registry);
    std::filesystem::create_directories(homeFolder + "/.codex/sessions");
    auto write = [](const std::string& path, const std::string& text) {
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms(0600));
    };
    write(registry + "/holders.json", "{\"" + thread + "\":{\"id\":\"" + id + "\"}}");
    write(registry + "/live-agents.json", "[{\"provider\":\"codex\",\"thread\":\"" + thread +
                                              "\",\"profile_home\":\"" + homeFolder + "/.codex\",\"transcript\":\"" +
                                              transcript + "\"}]");
    write(transcript, "{\"type\":\"session_meta\",\"payload\":{\"id\":\"" + thread + "\"}}\n");
    // Shown again, the pane looks again.
    pane->hide();
    pane->show();
    ASSERT_TRUE(testing::spinUntil([&] { return pane->canvas().draftEditor() == SessionKind::codex; }))
        << rawValue(inspect().screenState);
    EXPECT_EQ(pane->resolution().original->holder, id);
}

}  // namespace
}  // namespace quorlex::terminal
