// Clipboard images: what counts as an image on the clipboard, the checks a paste into a
// session must pass in their order, and the search for the agent in a shell's foreground
// (on fake process facts, and the procfs reader on real processes of this test).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include <map>

#include "terminal/TerminalImagePaste.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

namespace quorlex::terminal {
namespace {

using testing::app;

// The payloads are placeholder bytes such as "x", which no decoder would take for a PNG, so the
// cases that use this helper can only turn on which formats are offered. The caller owns the
// result until it hands it to the clipboard.
std::unique_ptr<QMimeData> mime(const std::vector<std::pair<QString, QByteArray>>& items) {
    auto data = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : items) data->setData(format, bytes);
    return data;
}

// setUrls offers the list as text/uri-list, as a file manager does on copy. The tests create none
// of these files, so the expected answers rest on the URL's scheme, host and extension.
std::unique_ptr<QMimeData> files(const QStringList& urls) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> list;
    for (const QString& url : urls) list.append(QUrl(url));
    data->setUrls(list);
    return data;
}

// A picture counts unless plain text comes with a styled form of it: text/plain with text/html or
// text/rtf means copied rich text, and its image is a mere rendering. HTML without plain text, or
// plain text without a styled form, leaves the picture an image.
TEST(TerminalClipboardImage, TellsImagesFromTextThatCarriesOne) {
    app();
    struct Case {
        const char* name;
        std::unique_ptr<QMimeData> data;
        bool image;
    };
    // A plain array, because each case holds a unique_ptr and a vector's initializer list would
    // have to copy it.
    Case cases[] = {
        {"a picture", mime({{"image/png", "x"}}), true},
        {"a picture with its page", mime({{"image/png", "x"}, {"text/html", "<img>"}}), true},
        {"rich text with a picture",
         mime({{"text/plain", "a"}, {"text/html", "<b>a</b>"}, {"image/png", "x"}}), false},
        {"rtf with a picture", mime({{"text/plain", "a"}, {"text/rtf", "{}"}, {"image/png", "x"}}),
         false},
        {"text with only a picture", mime({{"text/plain", "a"}, {"image/png", "x"}}), true},
        {"plain text", mime({{"text/plain", "a"}}), false},
        {"a copied picture file", files({"file:///tmp/shot.png"}), true},
        {"a picture file on localhost", files({"file://localhost/tmp/shot.png"}), true},
        {"a picture file of another host", files({"file://elsewhere/tmp/shot.png"}), false},
        {"a text file", files({"file:///tmp/notes.txt"}), false},
        {"a web picture", files({"https://example.org/a.png"}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerminalClipboardImage::isImageItem(*c.data), c.image) << c.name;
}

TEST(TerminalClipboardImage, ReadsTheClipboardWithItsCountAndChanges) {
    app();
    QClipboard& clipboard = *QApplication::clipboard();
    // The clipboard takes ownership of the mime data, hence release(); a unique_ptr that kept it
    // would delete it a second time.
    clipboard.setMimeData(files({"file:///tmp/a.png", "file:///tmp/b.png"}).release());
    auto two = TerminalClipboardImage::read(clipboard);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->itemCount, 2);

    clipboard.setMimeData(mime({{"image/png", "x"}}).release());
    auto one = TerminalClipboardImage::read(clipboard);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->itemCount, 1);
    // Replacing the clipboard must raise the count even though both contents are images, since a
    // paste tells a stale image from the current one by this number alone.
    EXPECT_GT(one->changeCount, two->changeCount);

    clipboard.setText("just text");
    // With no image there is nothing to read, yet the change count can still be asked for and has
    // moved on.
    EXPECT_FALSE(TerminalClipboardImage::read(clipboard));
    EXPECT_NE(TerminalClipboardImage::changeCountOf(clipboard), one->changeCount);
}

// ---- The checks ---------------------------------------------------------------------------

struct Workspace {
    // Two views of one session: `session` is the one the paste was aimed at, while the entry in
    // `snapshot` is how it stands now. They start equal, and a case makes them differ by changing
    // just one.
    StateSnapshot snapshot;
    SessionSnapshot session;
    store::ConnectionBadgeState connection =
        store::ConnectionBadgeState::liveSocket("/tmp/q.sock", "1");

    // Sets up a state in which the paste is allowed, so a case needs to spoil only what it is
    // about. The session is copied into the snapshot last, after its fields are filled; later
    // changes to one copy don't reach the other.
    Workspace() {
        DeviceSummary device;
        device.id = "dev-1";
        device.isLocal = true;
        device.online = true;
        device.capabilities = {"manual_terminal_input"};
        snapshot.devices.push_back(device);
        session.id = "s1";
        session.kind = SessionKind::codex;
        session.provider = "codex";
        session.startedAt = 100;
        session.pid = 20;
        session.holderPid = 10;
        session.screenState = ScreenState::empty_input_box;
        session.state = AgentState::idle;
        snapshot.sessions.push_back(session);
    }
    // Needs a session in the snapshot: front() on an empty vector is undefined.
    SessionSnapshot& current() { return snapshot.sessions.front(); }
};

TEST(TerminalImagePaste, ChecksThePasteInOrder) {
    app();
    QClipboard& clipboard = *QApplication::clipboard();
    clipboard.setMimeData(mime({{"image/png", "x"}}).release());
    // Dereferencing needs read() to find an image, which the picture just set provides. Its change
    // count matches the clipboard for the whole table, as nothing below touches the clipboard
    // again.
    const auto image = *TerminalClipboardImage::read(clipboard);
    using namespace imagePasteText;
    struct Case {
        const char* name;
        std::function<void(Workspace&, TerminalClipboardImage&)> change;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"all well", [](Workspace&, TerminalClipboardImage&) {}, std::nullopt},
        {"two images", [](Workspace&, TerminalClipboardImage& i) { i.itemCount = 2; }, oneImage},
        {"remote daemon",
         [](Workspace& w, TerminalClipboardImage&) {
             w.connection = store::ConnectionBadgeState::remoteHTTP("https://h", "1");
         },
         otherMachine},
        {"device offline",
         [](Workspace& w, TerminalClipboardImage&) { w.snapshot.devices[0].online = false; },
         otherMachine},
        {"session gone",
         [](Workspace& w, TerminalClipboardImage&) { w.snapshot.sessions.clear(); }, notLive},
        {"session ended",
         [](Workspace& w, TerminalClipboardImage&) { w.current().endedAt = 200; }, notLive},
        {"no typed input",
         [](Workspace& w, TerminalClipboardImage&) { w.snapshot.devices[0].capabilities.clear(); },
         notLive},
        {"holder restarted",
         [](Workspace& w, TerminalClipboardImage&) { w.current().holderPid = 11; }, notLive},
        {"codex kind of another provider",
         [](Workspace& w, TerminalClipboardImage&) {
             // Both copies change together, so they still agree and the refusal comes from the
             // provider not fitting the codex kind, not from a difference between them.
             w.session.provider = w.current().provider = "claude";
         },
         notAgent},
        {"shell whose writer changed",
         [](Workspace& w, TerminalClipboardImage&) {
             // The kind changes in both copies but the writer differs, codex then and claude now,
             // which leaves the changed agent as the reason to refuse.
             w.session.kind = w.current().kind = SessionKind::shell;
             w.session.currentWriter = SessionWriter{"codex", "default", {}};
             w.current().currentWriter = SessionWriter{"claude", "default", {}};
         },
         agentChanged},
        {"permission prompt",
         [](Workspace& w, TerminalClipboardImage&) {
             w.current().screenState = ScreenState::permission_prompt;
         },
         finishPrompt},
        {"client reset wait is fine",
         [](Workspace& w, TerminalClipboardImage&) {
             w.current().screenState = ScreenState::client_reset_wait;
         },
         std::nullopt},
        {"clipboard changed",
         [](Workspace&, TerminalClipboardImage& i) { i.changeCount -= 1; }, clipboardChanged},
    };
    for (const auto& c : cases) {
        Workspace w;
        TerminalClipboardImage pasted = image;
        c.change(w, pasted);
        // Taken after the change, because a case may empty the session list. A null pointer is how
        // a vanished session is passed on.
        const SessionSnapshot* current = w.snapshot.sessions.empty() ? nullptr : &w.current();
        EXPECT_EQ(clipboardImageRefusal(pasted, w.session, {w.connection, &w.snapshot, current}),
                  c.refusal)
            << c.name;
    }
}

// ---- The foreground agent -----------------------------------------------------------------

TEST(TerminalImagePaste, FindsOnlyARecentAgentLeadingTheForeground) {
    // The shell session has pid 20 under holder pid 10. The agent's facts give 10 as parent and 20
    // as both its group and the terminal's foreground group, which is what leading the foreground
    // means here.
    SessionSnapshot shell;
    shell.id = "s1";
    shell.kind = SessionKind::shell;
    shell.provider = "shell";
    shell.startedAt = 1000;
    shell.pid = 20;
    shell.holderPid = 10;
    const ProcessFacts holder{"quor-holder", 1, 10, 10, 999};
    const ProcessFacts agent{"codex", 10, 20, 20, 999};
    struct Case {
        const char* name;
        std::function<void(SessionSnapshot&, ProcessFacts&, ProcessFacts&, std::string&)> change;
        bool found;
    };
    // Start times decide three cases. With the session at 1000, an agent from 999 passes and one
    // from 998 is too old. A holder from 1000 rules out the agent from 999, since a child can't
    // predate its parent, while equal times of 999 pass.
    const std::vector<Case> cases = {
        {"codex a second before the start", [](auto&, auto&, auto&, auto&) {}, true},
        {"claude", [](auto&, auto&, auto& a, auto&) { a.name = "claude"; }, true},
        {"two seconds before the start", [](auto&, auto&, auto& a, auto&) { a.started = 998; },
         false},
        {"older than the holder", [](auto&, auto& h, auto&, auto&) { h.started = 1000; }, false},
        {"an editor", [](auto&, auto&, auto& a, auto&) { a.name = "vim"; }, false},
        {"not in the foreground", [](auto&, auto&, auto& a, auto&) { a.foreground = 30; }, false},
        {"another parent", [](auto&, auto&, auto& a, auto&) { a.parent = 11; }, false},
        {"not our holder", [](auto&, auto& h, auto&, auto&) { h.name = "bash"; }, false},
        {"another socket", [](auto&, auto&, auto&, auto& s) { s = "/tmp/other.sock"; }, false},
        {"another device", [](auto& s, auto&, auto&, auto&) { s.deviceId = "dev-2"; }, false},
        {"not a shell", [](auto& s, auto&, auto&, auto&) { s.kind = SessionKind::codex; }, false},
        {"no holder pid", [](auto& s, auto&, auto&, auto&) { s.holderPid.reset(); }, false},
    };
    for (const auto& c : cases) {
        SessionSnapshot session = shell;
        ProcessFacts h = holder, a = agent;
        std::string socket = "/tmp/q.sock";
        c.change(session, h, a, socket);
        // Built after the change so that altered facts are what the lookup sees. The keys stay 10
        // and 20, matching the session's holderPid and pid.
        std::map<pid_t, ProcessFacts> table{{10, h}, {20, a}};
        // Stands in for the procfs reader: an unknown pid gives nullopt, just as a process that
        // has gone does.
        auto facts = [&](pid_t pid) -> std::optional<ProcessFacts> {
            const auto it = table.find(pid);
            if (it == table.end()) return std::nullopt;
            return it->second;
        };
        EXPECT_EQ(hasForegroundAgent(session, socket, "/tmp/q.sock", facts), c.found) << c.name;
    }
}

TEST(TerminalImagePaste, ReadsRealProcessesAndNoZombies) {
    const auto self = processFacts(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent, ::getppid());
    EXPECT_EQ(self->group, ::getpgrp());
    // The start time must be in seconds since the Unix epoch to compare with time() and a
    // session's startedAt; a value counted from boot would fall far below this bound.
    EXPECT_GT(self->started, 1'600'000'000);
    EXPECT_LE(self->started, ::time(nullptr));
    // Zero and negative numbers name no single process, so they must yield nothing.
    EXPECT_FALSE(processFacts(0));
    EXPECT_FALSE(processFacts(-5));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stdio flushing inherited from the test process, which
    // could otherwise print its buffered output twice.
    if (child == 0) ::_exit(0);
    // Not reaped yet: a zombie, which reads as gone.
    for (int i = 0; i < 200 && processFacts(child); ++i) ::usleep(10'000);
    // Must come before waitpid: once reaped, the pid is gone altogether and the zombie case would
    // go untested. The loop above allows the child about two seconds, 200 waits of 10 ms, to exit.
    EXPECT_FALSE(processFacts(child));
    // Reaps the child so that no zombie outlives this test.
    int status = 0;
    ::waitpid(child, &status, 0);
}

}  // namespace
}  // namespace quorlex::terminal
