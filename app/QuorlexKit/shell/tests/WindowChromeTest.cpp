// The root window's banners and its window registration, offscreen: which banner shows for
// which state, what the banner offers, and which windows the model is told of.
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
