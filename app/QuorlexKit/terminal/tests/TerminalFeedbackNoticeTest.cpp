// The notice under a live terminal over a store fed by a scripted daemon: each refusal of
// typed keys shows its sentence, the keys a changed screen refused can be copied while their
// run is on show, "Dismiss" forgets both; and a Ctrl+click on a link reaches the opener.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "terminal/tests/TerminalTestApp.hpp"

namespace quorlex::terminal {
namespace {

using namespace store::testing;
using Json = nlohmann::json;

constexpr std::int64_t started = 1000;

Json agent(std::int64_t pid = 10) {
    return {{"id", "S"},          {"device_id", "host"}, {"started_at", started},
            {"kind", "claude"},   {"provider", "claude"}, {"profile_id", "work"},
            {"state", "running"}, {"pid", pid},           {"holder_pid", 20}};
}

Json workspace(Json session) {
    return {{"sessions", Json::array({std::move(session)})},
            {"devices", Json::array({{{"id", "host"},
                                      {"is_local", true},
                                      {"online", true},
                                      {"capabilities", {"manual_terminal_input"}}}})}};
}

std::string refusal(const std::string& code) {
    return Json{{"ok", false}, {"error", {{"code", code}, {"message", "no"}}}}.dump();
}

class FeedbackNotice : public ScriptedStoreTest {
  protected:
    void SetUp() override {
        // Widgets need the application before the store's test support makes a core one.
        quorlex::terminal::testing::app();
        ScriptedStoreTest::SetUp();
        connect(workspace(agent()));
        host = std::make_unique<QWidget>();
        notice = new TerminalFeedbackNotice(*store, "S", host.get());
        host->show();
    }
    void TearDown() override {
        host.reset();
        ScriptedStoreTest::TearDown();
    }
    // Keys typed at the empty prompt and answered with `reply`.
    void typeRefused(const std::string& reply) {
        daemon.replyText("session.terminal_input", reply);
        const store::TerminalInputScreen screen{ScreenState::empty_input_box, 7, 300, false};
        // Typed as the terminal view types keys, with its frame refresh.
        ASSERT_TRUE(store->terminalInput().enqueueTerminalInput("S", "ab", store->client(), started, screen, [] {}));
        ASSERT_TRUE(spinUntil([&] { return !store->terminalInput().hasTerminalInputInFlight(); }));
    }
    std::unique_ptr<QWidget> host;
    TerminalFeedbackNotice* notice = nullptr;
};

TEST_F(FeedbackNotice, EachRefusalShowsItsSentence) {
    EXPECT_FALSE(notice->isVisible()) << "no sentence, no notice";
    struct Case {
        const char* code;
        const char* sentence;
        // Only keys refused for a changed screen are kept to copy; after any other answer the
        // user retypes what the sentence asks for.
        bool copies;
    };
    const Case cases[] = {
        {"screen_epoch_changed", "Input wasn\u2019t sent. Check the prompt and re-enter your last keys.",
         true},
        {"limit_dialog_blocked",
         "This provider dialog controls usage or charges. Try Escape to leave it, or open a "
         "companion shell.",
         false},
        {"session_changed", "The session changed. Check the current terminal before typing again.",
         false},
        {"write_uncertain",
         "QUOR couldn\u2019t confirm which keys arrived. Check the terminal before typing again.",
         false},
        {"active_rate_limit", "This session is at its usage limit. Check its reset time in Radozu.",
         false},
        {"client_reset_wait", "This session is at its usage limit. Check its reset time in Radozu.",
         false},
        {"permission_prompt_open",
         "Review the prompt above, then use the session\u2019s approval controls.", false},
        {"folder_trust_dialog_open",
         "Review the prompt above, then use the session\u2019s approval controls.", false},
        {"session_not_found", "This session has closed. Select another session to continue.",
         false},
        {"something_else", "QUOR couldn\u2019t confirm delivery. Check the terminal before trying again.",
         false},
    };
    for (const Case& c : cases) {
        store->banners().clearTerminalFeedback("S");
        typeRefused(refusal(c.code));
        EXPECT_TRUE(notice->isVisible()) << c.code;
        EXPECT_EQ(notice->sentence()->text().toStdString(), c.sentence) << c.code;
        EXPECT_EQ(notice->copyButton()->isVisible(), c.copies) << c.code;
        EXPECT_TRUE(notice->dismissButton()->isVisible()) << c.code;
    }
}

TEST_F(FeedbackNotice, UnsentKeysAreCopiedWhileTheirRunIsShownAndDismissForgetsThem) {
    typeRefused(refusal("screen_epoch_changed"));
    ASSERT_TRUE(notice->copyButton()->isVisible());
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(notice->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("ab"));
    EXPECT_TRUE(notice->isVisible()) << "copying leaves the notice";

    QTest::mouseClick(notice->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_FALSE(store->drafts().unsentTerminalDrafts().contains("S"));

    // Refused again, then the session restarts: its keys belong to the run that is gone.
    typeRefused(refusal("screen_epoch_changed"));
    ASSERT_TRUE(notice->copyButton()->isVisible());
    answerWorkspace(workspace(agent(11)), "00000000-0000-4000-8000-000000000002");
    await(store->refreshSnapshot(true));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->copyButton()->isVisible());
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_EQ(store->drafts().unsentTerminalText("S"), std::nullopt);
}

// Only web links open: a local file, a script or any other scheme does nothing, also behind
// link text that reads as a web address; such a hidden target shows under the pointer.
TEST_F(FeedbackNotice, TheLiveTerminalShowsTheNoticeAndOpensOnlyWebLinksOnCtrlClick) {
    LiveTerminalPane pane(*store, "S");
    std::vector<QUrl> opened;
    pane.linkOpener = [&](const QUrl& url) { opened.push_back(url); };
    pane.resize(900, 300);
    pane.show();
    EXPECT_FALSE(pane.notice().isVisible());
    store->banners().postTerminalFeedback("S", "Something happened.");
    EXPECT_TRUE(pane.notice().isVisible());

    auto& canvas = pane.canvas();
    canvas.feed("\x1b[Hhttps://quor.test/a b \x1b]8;;file:///tmp/x\x1b\\file\x1b]8;;\x1b\\ "
                "\x1b]8;;javascript:alert(1)\x1b\\bad\x1b]8;;\x1b\\ "
                "\x1b]8;;file:///etc/passwd\x1b\\https://quor.test/\x1b]8;;\x1b\\ "
                "\x1b]8;;https://other.test/\x1b\\https://quor.test/b\x1b]8;;\x1b\\");
    const QSizeF cell = canvas.cellSize();
    const auto at = [&](int col) {
        return QPoint(static_cast<int>((col + 0.5) * cell.width()),
                      static_cast<int>(0.5 * cell.height()));
    };
    // The plain address, the file, the script, the file behind an address, the other site.
    for (int col : {3, 22, 27, 33, 52})
        QTest::mouseClick(canvas.viewport(), Qt::LeftButton, Qt::ControlModifier, at(col));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://quor.test/a")));
    EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://other.test/")));
    // Without Ctrl a click is the terminal's.
    QTest::mouseClick(canvas.viewport(), Qt::LeftButton, {}, at(3));
    EXPECT_EQ(opened.size(), 2u);

    EXPECT_EQ(canvas.hiddenTargetAt(at(33)), QStringLiteral("file:///etc/passwd"));
    EXPECT_EQ(canvas.hiddenTargetAt(at(52)), QStringLiteral("https://other.test/"));
    EXPECT_EQ(canvas.hiddenTargetAt(at(3)), std::nullopt);
    QMouseEvent hover(QEvent::MouseMove, at(52), canvas.viewport()->mapToGlobal(at(52)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas.viewport(), &hover);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("https://other.test/"));
}

// The device's capabilities decide: frames are fetched only from a device that serves them,
// and typed keys carry the run's start (the guarded path) only where the device checks it;
// operator input is always offered.
TEST_F(FeedbackNotice, TheDeviceCapabilitiesDecideFramesAndGuardedInput) {
    LiveTerminalPane pane(*store, "S");
    daemon.answer("session.input", {{"written", 1}});
    daemon.answer("session.terminal_input", {{"written", 1}});
    struct Case {
        Json capabilities;
        bool frames;
        const char* method;
    };
    const Case cases[] = {
        {Json::array({"manual_terminal_input"}), false, "session.terminal_input"},
        {Json::array({"terminal_frame", "manual_terminal_input"}), true, "session.terminal_input"},
        {Json::array({"terminal_frame"}), true, "session.input"},
    };
    int reads = 2;
    for (const Case& c : cases) {
        Json state = workspace(agent());
        state["devices"][0]["capabilities"] = c.capabilities;
        answerWorkspace(state, "00000000-0000-4000-8000-00000000001" + std::to_string(++reads));
        await(store->refreshSnapshot(true));
        const auto inputs = pane.inputsFor(*store->session("S"));
        EXPECT_EQ(inputs.supportsTerminalFrame, c.frames) << c.capabilities.dump();
        ASSERT_TRUE(inputs.onOperatorInput) << c.capabilities.dump();
        const auto before = sent(c.method).size();
        inputs.onOperatorInput("k", store::TerminalInputScreen{ScreenState::empty_input_box, 7, 300, false},
                               {});
        EXPECT_TRUE(spinUntil([&] { return sent(c.method).size() > before; })) << c.capabilities.dump();
        ASSERT_TRUE(spinUntil([&] { return !store->terminalInput().hasTerminalInputInFlight(); }));
    }
}

TEST(LinkOpener, OnlyWebAddresses) {
    for (const char* good : {"https://a.test/x", "http://a.test", "HTTPS://a.test/"})
        EXPECT_TRUE(LiveTerminalPane::openableLink(QUrl(QString::fromLatin1(good)))) << good;
    for (const char* bad : {"javascript:alert(1)", "ftp://a.test/", "https://user:pw@a.test/",
                            "https:///nohost", "file:///home/u/f.txt", "file://localhost/etc/passwd",
                            "file://host/share/f", "mailto:a@b.test"})
        EXPECT_FALSE(LiveTerminalPane::openableLink(QUrl(QString::fromLatin1(bad)))) << bad;
}

}  // namespace
}  // namespace quorlex::terminal
