// The root window's banners and its window registration, offscreen: which banner shows for
// which state, what the banner offers, and which windows the model is told of.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <gtest/gtest.h>

#include "shell/PreviewShellModel.hpp"
#include "shell/RootWindow.hpp"
#include "shell/WorkspaceFeedback.hpp"
#include "ui/WorkspaceToolButton.hpp"

namespace quorlex::shell {
namespace {

using Kind = LaunchConnection::Kind;

struct ChromeFixture : ::testing::Test {
    PreviewShellModel model{{Kind::preview, {}, {}}, {}, QStringLiteral("/run/q.sock")};
    RootWindow root{model, [](AppSection, QWidget* parent) { return new QWidget(parent); }};

    bool shown(const QWidget* banner) const { return banner->isVisibleTo(&root); }
};

TEST_F(ChromeFixture, OneMessageBannerByPrecedenceAndAProgressBannerBeside) {
    struct Case {
        const char* name;
        std::optional<QString> error, status;
        bool delayed, progress;
        std::optional<QString> message;  // none: no message banner
        bool error_banner;
    };
    // A preview status stays until it times out, so the cases with one come last.
    const Case cases[] = {
        {"nothing", {}, {}, false, false, {}, false},
        {"progress alone", {}, {}, false, true, {}, false},
        {"delay alone", {}, {}, true, true, "Workspace updates are delayed. Retrying…", false},
        {"status over delay", {}, "Saved", true, false, "Saved", false},
        {"error over all", "Boom", "Saved", true, false, "Boom", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setErrorBanner(c.error);
        if (c.status) model.postStatus(*c.status);
        model.setConnectionFeedback(c.progress, c.delayed);
        WorkspaceFeedback* banner = root.feedbackBanner();
        EXPECT_EQ(shown(banner), c.message.has_value());
        if (c.message) {
            EXPECT_EQ(banner->message(), *c.message);
            EXPECT_EQ(banner->isError(), c.error_banner);
        }
        EXPECT_EQ(shown(root.progressBanner()), c.progress);
    }
}

TEST_F(ChromeFixture, ErrorBannerOffersDismissAndTheStatusBehindItReturns) {
    model.postStatus(QStringLiteral("Saved"));
    model.setErrorBanner(QStringLiteral("Could not reach the daemon"));
    WorkspaceFeedback* banner = root.feedbackBanner();
    ui::WorkspaceToolButton* dismiss = banner->dismissButton();
    ASSERT_TRUE(dismiss->isVisibleTo(banner));
    EXPECT_EQ(dismiss->accessibleName(), QStringLiteral("Dismiss error"));
    EXPECT_EQ(dismiss->toolTip(), QStringLiteral("Dismiss this notification"));
    EXPECT_EQ(banner->lineLimit(), 6);
    EXPECT_EQ(banner->indicator()->property("symbol").toString(), QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(banner->messageLabel()->toolTip(), QStringLiteral("Could not reach the daemon"));
    EXPECT_FALSE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
    dismiss->click();
    EXPECT_EQ(model.errorBanner(), std::nullopt);
    // The status posted meanwhile shows now: no close button, clicks pass through.
    EXPECT_EQ(banner->message(), QStringLiteral("Saved"));
    EXPECT_FALSE(dismiss->isVisibleTo(banner));
    EXPECT_EQ(banner->lineLimit(), 2);
    EXPECT_EQ(banner->indicator()->property("symbol").toString(), QStringLiteral("checkmark"));
    EXPECT_TRUE(banner->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(ChromeFixture, ConnectingBannerShowsASpinnerInPlaceOfAMark) {
    model.setConnectionFeedback(true, false);
    WorkspaceFeedback* progress = root.progressBanner();
    ASSERT_TRUE(shown(progress));
    EXPECT_EQ(progress->message(), QStringLiteral("Connecting to QUOR Radozu…"));
    EXPECT_TRUE(progress->spinner()->isVisibleTo(progress));
    EXPECT_FALSE(progress->indicator()->isVisibleTo(progress));
    EXPECT_FALSE(progress->dismissButton()->isVisibleTo(progress));
}

// The banners float over the content, which keeps its whole height: the message banner at the
// bottom-trailing corner and the progress banner at the bottom-leading one, 12 points in, each
// as large as its text and the message banner at most 420 points wide.
TEST_F(ChromeFixture, BannersFloatOverTheContentSizedToTheirText) {
    root.resize(1000, 700);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    QWidget* content = root.currentContent();
    const int contentHeight = content->height();
    model.postStatus(QStringLiteral("Queued prompt in FIFO order"));
    model.setConnectionFeedback(true, false);
    QApplication::processEvents();
    EXPECT_EQ(content->height(), contentHeight) << "nothing pushes the content up";
    const QRect area = content->geometry().translated(content->parentWidget()->mapTo(&root, QPoint()));
    const QRect message = root.feedbackBanner()->geometry();
    const QRect progress = root.progressBanner()->geometry();
    EXPECT_EQ(message.right(), area.right() - 12);
    EXPECT_EQ(message.bottom(), area.bottom() - 12);
    EXPECT_EQ(progress.left(), area.left() + 12);
    EXPECT_EQ(progress.bottom(), area.bottom() - 12);
    EXPECT_LT(message.width(), 420) << "a short text gets a short banner";
    EXPECT_GE(message.height(), root.feedbackBanner()->heightForWidth(message.width()));
    // The text is whole: one line fits in the banner's label.
    const QLabel* text = root.feedbackBanner()->messageLabel();
    EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text()));

    // A long message wraps inside 420 points and grows upwards, still clear of the edges.
    model.setErrorBanner(QString(QStringLiteral("The workspace could not be read. ")).repeated(8));
    QApplication::processEvents();
    const QRect wrapped = root.feedbackBanner()->geometry();
    EXPECT_EQ(wrapped.width(), 420);
    EXPECT_GT(wrapped.height(), message.height());
    EXPECT_EQ(wrapped.bottom(), area.bottom() - 12);
    EXPECT_GE(wrapped.top(), area.top());
}

TEST(WindowReference, FollowsTheContentFromWindowToWindowAndLetsGo) {
    PreviewShellModel model({Kind::preview, {}, {}}, {}, QStringLiteral("/run/q.sock"));
    QWidget first, second;
    auto* root = new RootWindow(model, [](AppSection, QWidget* parent) { return new QWidget(parent); },
                                &first);
    EXPECT_EQ(model.workspaceWindows(), std::vector<QWidget*>{&first});
    root->setParent(&second);
    EXPECT_EQ(model.workspaceWindows(), std::vector<QWidget*>{&second});
    delete root;
    EXPECT_TRUE(model.workspaceWindows().empty());
}

}  // namespace
}  // namespace quorlex::shell
