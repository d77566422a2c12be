// A shell on a real quord whose Codex conversation is typed in another terminal: once the
// registry names the transcript, the conversation above the prompt is that conversation, followed
// as it grows (in place of the terminal while the shell is handed over); a transcript that can
// no longer be read takes it away until it is found again.
#include <gtest/gtest.h>

#include <signal.h>

#include <QSettings>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/BlockingWait.hpp"
#include "client/tests/TestSupport.hpp"
#include "conversation/NativeConversationView.hpp"
#include "conversation/OriginalConversationView.hpp"
#include "conversation/PaneConversation.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/TerminalHistoryHost.hpp"
#include "conversation/tests/LiveDaemonFixture.hpp"
#include "model/SessionActivity.hpp"
#include "model/SessionMethods.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::conversation {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using store::testing::spinUntil;

void write(const std::string& path, const std::string& text, bool append = false) {
    testing::writePrivate(path, text, append);
}

class OriginalConversationLive : public testing::LiveDaemonFixture {
  protected:
    void SetUp() override {
        if (const char* was = std::getenv("HOME")) savedHome = was;
        home = root / "home";
        fs::create_directories(home);
        ::setenv("HOME", home.c_str(), 1);
        // The default socket of the home: the only one an original conversation is looked up for.
        startDaemon(store::testing::liveDaemonEnvironment(root), home + "/.local/state/quor/quord/quord.sock");
        if (HasFatalFailure()) return;
        SessionSpawnParams params;
        params.kind = SessionKind::shell;
        params.cwd = root.path;
        const auto shell = spawn(params);
        ASSERT_TRUE(shell);
        id = shell->id;
        ASSERT_TRUE(spinUntil([&] { return store->session(id) != nullptr; }));
    }
    void TearDown() override {
        area.reset();
        pane.reset();
        stopDaemon();
        if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
        else ::unsetenv("HOME");
    }

    std::string home;
    std::optional<std::string> savedHome;
    std::string id;
    std::unique_ptr<terminal::LiveTerminalPane> pane;
    std::unique_ptr<PaneConversation> area;
    std::string transcript;

    // The registry names a Codex transcript, recorded from the real program, for this session;
    // the recording's lines are returned for the test to write.
    std::vector<std::string> registerTranscript() {
        const std::string thread = "01a28f0d-f0a1-7ad1-b2ff-0ebd0b8192f7";
        const std::string registry = home + "/.local/state/quor-parallel";
        transcript = home + "/.codex/sessions/rollout-2026-12-19T16-06-25-" + thread + ".jsonl";
        fs::create_directories(registry);
        fs::create_directories(home + "/.codex/sessions");
        write(registry + "/holders.json", "{\"" + thread + "\":{\"id\":\"" + id + "\"}}");
        write(registry + "/live-agents.json", "[{\"provider\":\"codex\",\"thread\":\"" + thread +
                                                  "\",\"profile_home\":\"" + home + "/.codex\",\"transcript\":\"" +
                                                  transcript + "\"}]");
        std::ifstream in(quor_sys::testing::sourcePath("app/QuorlexKit/conversation/tests/fixtures/codex-live.jsonl"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
        return lines;
    }
};

TEST_F(OriginalConversationLive, AShellShowsItsOriginalConversationLiveAndLosesItWithItsFile) {
    const auto lines = registerTranscript();
    write(transcript, lines[0]);
    for (std::size_t i = 1; i < 7; ++i) write(transcript, lines[i], true);  // the first turn

    pane = std::make_unique<terminal::LiveTerminalPane>(*store, id);
    auto* host = TerminalHistoryHost::attach(*pane);
    auto* native = new NativeConversationView(nullptr);
    area = std::make_unique<PaneConversation>(native, *pane);
    area->setNative(false);
    pane->resize(800, 300);
    area->resize(800, 400);
    pane->show();
    area->show();
    ASSERT_TRUE(spinUntil([&] { return area->original() != nullptr; })) << "the lookup found the transcript";
    auto* original = area->original();
    EXPECT_EQ(area->currentWidget(), original);
    EXPECT_FALSE(original->header().isVisible()) << "above the prompt: no header";
    ASSERT_TRUE(spinUntil([&] { return original->messages().size() == 2; }));
    EXPECT_EQ(original->messages()[0].text, "first question");

    // The other terminal goes on: the second turn shows.
    for (std::size_t i = 7; i < lines.size(); ++i) write(transcript, lines[i], true);
    ASSERT_TRUE(spinUntil([&] { return original->messages().size() == 4; }));
    EXPECT_EQ(original->messages()[2].text, "and a second");

    // The history over the terminal opens its links as the terminal does: web links only.
    std::vector<QUrl> opened;
    pane->linkOpener = [&](const QUrl& url) { opened.push_back(url); };
    ASSERT_TRUE(host->open());
    for (const char* link : {"https://example.com/a", "file:///etc/passwd", "mailto:a@example.com",
                             "http://user:secret@example.com/", "quor-custom://x", "http://example.com/b"})
        emit host->overlay()->text().anchorClicked(QUrl(link));
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://example.com/a"), QUrl("http://example.com/b")}));
    host->close();

    // Cut under the reader: the conversation goes, and the lookup finds nothing to take back.
    QPointer<OriginalConversationView> gone(original);
    fs::resize_file(transcript, 50);
    ASSERT_TRUE(spinUntil([&] { return !gone && !area->original(); }));
    EXPECT_FALSE(pane->original());
    EXPECT_FALSE(area->hasContent());
}

// A shell being handed over from the terminal it was typed in: in place of that terminal the
// pane follows the original conversation, under a header that says where to type.
TEST_F(OriginalConversationLive, AShellBeingHandedOverFollowsItsConversationInPlaceOfTheTerminal) {
    const auto lines = registerTranscript();
    write(transcript, lines[0]);
    for (std::size_t i = 1; i < 7; ++i) write(transcript, lines[i], true);
    // The shell waits on a program of its own, with no prompt on its screen.
    ASSERT_TRUE(client::waitForTask(store->terminalInput().sendTerminalInput(id, "clear; echo handing over; exec sleep 600\r")));
    SessionMetaUpdateParams meta;
    meta.id = id;
    meta.statusPill = StatusPill{"transfer", "Awaiting original", "info"};
    ASSERT_NO_THROW(client::waitForTask(store->client()->updateSessionMeta(meta)));
    ASSERT_TRUE(spinUntil([&] {
        const auto* s = store->session(id);
        return s && SessionActivity(*s).phase == SessionActivity::Phase::handoff;
    })) << "the session reads as handed over";

    pane = std::make_unique<terminal::LiveTerminalPane>(*store, id);
    TerminalHistoryHost::attach(*pane);
    pane->resize(800, 500);
    pane->show();
    ASSERT_TRUE(spinUntil([&] { return pane->waitingOriginal() != nullptr; })) << "the lookup found the transcript";
    auto* original = qobject_cast<OriginalConversationView*>(pane->waitingOriginal());
    ASSERT_NE(original, nullptr);
    EXPECT_TRUE(original->isVisible());
    EXPECT_FALSE(pane->waitingNotice().isVisible()) << "the notice gives way to the conversation";
    EXPECT_TRUE(original->header().isVisible());
    EXPECT_TRUE(original->whereLabel().text().startsWith(QStringLiteral("Type in the original terminal on ")));
    EXPECT_TRUE(pane->waitingRow().isVisible());
    EXPECT_TRUE(pane->readConversationButton().isVisible()) << "a found conversation can be read in full";
    ASSERT_TRUE(spinUntil([&] { return original->messages().size() == 2; }));

    // The other terminal goes on: the view follows it.
    for (std::size_t i = 7; i < lines.size(); ++i) write(transcript, lines[i], true);
    ASSERT_TRUE(spinUntil([&] { return original->messages().size() == 4; }));
    EXPECT_EQ(original->messages()[2].text, "and a second");
}

}  // namespace
}  // namespace quorlex::conversation
