// The tray's painted counts, tool tip and panel placement; and screenshots of the main window
// on the sample workspace in both palettes, saved for review and checked not to be blank.
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "../../ui/tests/TestSupport.hpp"
#include "agents/AgentSidebar.hpp"
#include "demo/DemoFixtures.hpp"
#include "DemoWindow.hpp"
#include "shell/AgentsSection.hpp"
#include "shell/PreviewContent.hpp"
#include "shell/PreviewShellModel.hpp"
#include "shell/QuitCoordinator.hpp"
#include "shell/StoreShellModel.hpp"
#include "store/NotificationSink.hpp"
#include "store/NotificationCoordinator.hpp"
#include "shell/TrayIcon.hpp"
#include "shell/TrayQuota.hpp"
#include "shell/WorkspaceScene.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "store/tests/StoreTestSupport.hpp"
#include "ui/ComposerEffortControl.hpp"
#include "ui/ComposerModelPickerPill.hpp"
#include "sys/tests/test_paths.hpp"

namespace quorlex::shell {
namespace {

// Drives the tray's free functions with fixed inputs, then builds real panels and windows and
// reads their widgets back. The panel tests put a shell model under a TrayPanel: the preview model
// creates no session, while the store-backed one takes a prompt from the click through to a
// selected session. Models, counters and coordinators are declared before the widgets that refer
// to them, so they are destroyed after them. Image checks count colours on every third pixel of
// every third row, so a 32-pixel icon gives 11 × 11 = 121 samples and the count is a lower bound.
int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

TEST(Tray, CountsArePaintedAndWritten) {
    // The first two arguments are the active and the waiting count, in the same order as for the
    // tool tip below. Both images share the size and the last flag, so a difference between them
    // can only come from the counts.
    const QImage none = trayIconImage(0, 0, 32, false);
    const QImage busy = trayIconImage(3, 2, 32, false);
    EXPECT_GT(distinctColours(none), 2);
    EXPECT_NE(none, busy);
    // A waiting count of zero drops its part of the text, while the active count is written even
    // when it is zero.
    EXPECT_EQ(trayToolTip(0, 0, QStringLiteral("Preview Mode")), QStringLiteral("QUOR · 0 active · Preview Mode"));
    EXPECT_EQ(trayToolTip(3, 2, QStringLiteral("Live")), QStringLiteral("QUOR · 3 active · 2 waiting · Live"));
}

// The icon's centre follows QRect's integer rounding: an icon at x 500, 24 wide, has its centre at
// 511, and 511 − 390/2 = 316. For the corner icon the centre is 989, which would put the panel at
// 794; its right edge must stay within 1000, so it moves back to 1000 − 390 = 610. With no icon
// the screen's centre (499, 399) less half the panel gives (304, 249).
TEST(Tray, PanelSitsNearTheIconInsideTheScreen) {
    const QRect screen(0, 0, 1000, 800);
    const QSize panel(390, 300);
    struct Case {
        QRect icon;
        QPoint expected;
    };
    const std::vector<Case> cases{
        {QRect(), QPoint(304, 249)},                      // no geometry: centred
        {QRect(500, 0, 24, 24), QPoint(316, 24)},         // top bar: below
        {QRect(500, 776, 24, 24), QPoint(316, 476)},      // bottom panel: above
        {QRect(980, 0, 20, 24), QPoint(610, 24)},         // corner: kept on screen
    };
    for (const Case& c : cases) EXPECT_EQ(trayPanelPosition(c.icon, panel, screen), c.expected) << c.icon.x();
}

// Builds a profile from the used share of the 5-hour window; the 7-day window gets half of it.
// Used 40 therefore reads as 60% left and 80% left. Without a value both windows stay unset, which
// is how a profile without quota data is made.
ProfileSummary quotaProfile(std::string label, std::string provider, std::optional<double> used5h) {
    ProfileSummary p;
    // The id must be built before the label is moved from on the next line.
    p.id = label + "-id";
    p.label = std::move(label);
    p.provider = std::move(provider);
    p.window5h.reportedPercent = used5h;
    p.window7d.reportedPercent = used5h ? std::optional(*used5h / 2) : std::nullopt;
    return p;
}

// Each row's key joins the provider and the profile id with a colon, using the raw provider name,
// while the title shows the provider's display name: "open router" in the key, "Open Router" in
// the title.
TEST(TrayQuota, FirstThreeProfilesWithTheirProviderAndWhatIsLeft) {
    const std::vector<ProfileSummary> four{quotaProfile("Work", "claude", 40), quotaProfile("Home", "codex", 10),
                                           quotaProfile("Spare", "open router", std::nullopt),
                                           quotaProfile("Fourth", "claude", 0)};
    const struct {
        std::size_t profiles;
        std::vector<TrayQuotaRow> expected;
    } cases[] = {
        {0, {}},
        {2,
         {{QStringLiteral("claude:Work-id"), QStringLiteral("Work (Claude)"), QStringLiteral("5h 60% left · 7d 80% left")},
          {QStringLiteral("codex:Home-id"), QStringLiteral("Home (Codex)"), QStringLiteral("5h 90% left · 7d 95% left")}}},
        // The fourth is left out; a profile without windows keeps its row with no summary.
        {4,
         {{QStringLiteral("claude:Work-id"), QStringLiteral("Work (Claude)"), QStringLiteral("5h 60% left · 7d 80% left")},
          {QStringLiteral("codex:Home-id"), QStringLiteral("Home (Codex)"), QStringLiteral("5h 90% left · 7d 95% left")},
          {QStringLiteral("open router:Spare-id"), QStringLiteral("Spare (Open Router)"), QString()}}},
    };
    for (const auto& c : cases) {
        // Takes the first c.profiles entries; the cast matches the signed offset that iterator
        // arithmetic expects. Zero gives an empty list, which must yield no rows.
        const std::vector<ProfileSummary> profiles(four.begin(), four.begin() + static_cast<long>(c.profiles));
        EXPECT_EQ(trayQuotaRows(profiles, 1'700'000'000), c.expected) << c.profiles;
    }
}

TEST(TrayQuota, PanelShowsTheHeadingAndOneRowPerProfile) {
    StateSnapshot snapshot;
    snapshot.profiles = {quotaProfile("Work", "claude", 40), quotaProfile("Home", "codex", std::nullopt)};
    PreviewShellModel model({LaunchConnection::Kind::preview, {}, {}}, snapshot, {});
    TrayPanel panel(model, {});
    // Collects the texts of the labels with one object name. They are sorted so that the checks
    // don't depend on the order in which findChildren meets the rows; the empty summary of Home
    // thus comes before the one of Work.
    const auto texts = [&panel](const char* name) {
        QStringList out;
        for (const QLabel* label : panel.findChildren<QLabel*>(QString::fromLatin1(name))) out << label->text();
        out.sort();
        return out;
    };
    QStringList all;
    for (const QLabel* label : panel.findChildren<QLabel*>()) all << label->text();
    EXPECT_TRUE(all.contains(QStringLiteral("5H / 7D WORKSPACE QUOTA")));
    EXPECT_EQ(texts("quotaTitle"), (QStringList{QStringLiteral("Home (Codex)"), QStringLiteral("Work (Claude)")}));
    EXPECT_EQ(texts("quotaSummary"), (QStringList{QString(), QStringLiteral("5h 60% left · 7d 80% left")}));
    // A repaint with the same rows builds nothing new.
    panel.showNear(QRect());
    // Labels waiting for deleteLater still count as children, so a rebuild that deferred its
    // deletions would show up here as more than two.
    EXPECT_EQ(panel.findChildren<QLabel*>(QStringLiteral("quotaTitle")).size(), 2);
    panel.hide();
}

TEST(Tray, PanelClosesOnAClickOutsideIt) {
    PreviewShellModel model({LaunchConnection::Kind::preview, {}, {}}, {}, {});
    TrayPanel panel(model, {});
    panel.showNear(QRect(500, 0, 24, 24));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // The centre is inside the panel. This click comes first because the next one hides the panel.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, panel.rect().center());
    EXPECT_TRUE(panel.isVisible()) << "a click inside keeps it";
    // The position is in the panel's own coordinates, so (-20, -20) lies above and to the left of
    // it. The event still goes to the panel itself, as Qt does for an open popup when the press
    // lands elsewhere.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_FALSE(panel.isVisible());
}

TEST(Tray, QuickSpawnIgnoresBlankPromptsAndKeepsEditedText) {
    PreviewShellModel model({LaunchConnection::Kind::preview, {}, {}}, {}, {});
    int opened = 0;
    TrayPanel panel(model, {[&opened] { ++opened; }, {}});
    panel.promptField()->setText(QStringLiteral("  \n "));
    EXPECT_FALSE(panel.spawnButton()->isEnabled());
    // Return is a second way to submit that does not pass through the disabled button, so it has
    // to refuse the blank prompt by itself.
    QTest::keyClick(panel.promptField(), Qt::Key_Return);
    EXPECT_EQ(opened, 0);
    panel.promptField()->setText(QStringLiteral("fix the build"));
    EXPECT_TRUE(panel.spawnButton()->isEnabled());
    panel.spawnButton()->click();
    // The stand-in model creates nothing: the prompt stays for another try, the window comes up.
    EXPECT_EQ(panel.promptField()->text(), QStringLiteral("fix the build"));
    EXPECT_EQ(opened, 1);
    // Checked straight after the click with no wait: with this model the attempt has already ended
    // when click() returns, and the panel is ready for another.
    EXPECT_FALSE(panel.isSubmitting());
}

// The selection decides how much is fixed in advance. The default leaves kind, class and tier
// open, the frontier choice sets only the class, and a pinned tier sets all three, with the kind
// following from the tier: sonnet gives claude, astra gives codex.
TEST(Tray, QuickSpawnAsksForTheChosenModelInTheMenuBarWorkspace) {
    using S = ComposerModelSelection;
    const struct {
        S selection;
        std::optional<SessionKind> kind;
        std::optional<ModelClass> modelClass;
        std::optional<ModelTier> tier;
    } cases[] = {
        {S::bestAvailableDefault(), std::nullopt, std::nullopt, std::nullopt},
        {S::bestAvailableFrontier(), std::nullopt, ModelClass::frontier, std::nullopt},
        {S::pinned(ModelTier::sonnet), SessionKind::claude, ModelClass::standard, ModelTier::sonnet},
        {S::pinned(ModelTier::astra), SessionKind::codex, ModelClass::frontier, ModelTier::astra},
        {S::pinned(ModelTier::fable), SessionKind::claude, ModelClass::frontier, ModelTier::fable},
    };
    for (const auto& c : cases) {
        const SessionSpawnParams params = quickSpawnParams({QStringLiteral("  fix it \n"), c.selection, EffortLevel::high});
        EXPECT_EQ(params.kind, c.kind);
        EXPECT_EQ(params.modelClass, c.modelClass);
        EXPECT_EQ(params.modelTier, c.tier);
        EXPECT_EQ(params.project, "workspace");
        EXPECT_EQ(params.workspace, "MenuBar");
        // The tilde is passed on unexpanded; turning it into a folder is left to the receiver of
        // the parameters.
        EXPECT_EQ(params.cwd, "~");
        EXPECT_EQ(params.effort, EffortLevel::high);
        // The blanks and the line break around the prompt are trimmed, while the space inside it
        // stays.
        EXPECT_EQ(params.prompt, "fix it");
        // One check for three optionals: it fails as soon as any of them holds a value.
        EXPECT_FALSE(params.profileId || params.deviceId || params.requestKey);
    }
}

TEST(Tray, QuickSpawnStartsTheSessionThroughTheStoreAndSelectsIt) {
    // Declared first so that the folder outlives the store and the wait for its jobs at the end.
    client::testing::TempDir root;
    store::StoreOptions options = store::testing::scriptedOptions(root / "d.sock", root, nullptr);
    options.initialConnection = store::WorkspaceConnection::preview();
    options.initialDemoSnapshot = demo::DemoFixtures::makeInitialSnapshot(1'700'000'000);
    // The sample's routing asks for max effort only; here the chosen effort is to count.
    options.initialDemoSnapshot.policy.maxEffortOnly = false;
    options.notificationCoordinator = std::make_shared<store::NotificationCoordinator>(
        std::make_shared<store::InMemoryNotificationSink>());
    // Held by pointer so that the store can be destroyed at a chosen point, after the block below
    // has taken down the panel and the model that refer to it.
    auto store = std::make_unique<store::QuorAppStore>(std::move(options));
    {
        StoreShellModel model(*store);
        int opened = 0;
        TrayPanel panel(model, {[&opened] { ++opened; }, {}});
        EXPECT_EQ(panel.selection(), model.quickSpawnChoices().initialSelection());
        // A pinned model from the picker, then an effort; a new model resets the effort to max.
        const auto entries = panel.modelPicker()->menuEntries();
        const auto sonnet = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
            return e.choice == ComposerModelSelection::pinned(ModelTier::sonnet);
        });
        ASSERT_NE(sonnet, entries.end());
        // Low is set first so that the reset to max is visible; had the effort already been max,
        // choosing the model would change nothing that could be checked.
        panel.effortControl()->segment(EffortLevel::low)->click();
        EXPECT_EQ(panel.effort(), EffortLevel::low);
        panel.modelPicker()->choose(*sonnet);
        EXPECT_EQ(panel.effort(), EffortLevel::max);
        // The effort is chosen after the model, since the other order would lose it to the reset.
        // High also differs from max, so the created session shows that the panel's choice
        // arrived.
        panel.effortControl()->segment(EffortLevel::high)->click();

        const std::size_t before = store->snapshot().sessions.size();
        panel.promptField()->setText(QStringLiteral("tidy the docs"));
        panel.spawnButton()->click();
        // The session may be created after click() has returned, so the test runs the event loop
        // until the panel calls its open callback, for ten seconds at most. The checks on the
        // store below are valid only from then on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 10'000));
        ASSERT_EQ(store->snapshot().sessions.size(), before + 1);
        const auto& created = store->selectedSession();
        ASSERT_TRUE(created);
        EXPECT_EQ(created->project, "workspace");
        EXPECT_EQ(created->workspace, "MenuBar");
        // The store put the home folder in place of "~".
        EXPECT_EQ(created->cwd, root / "home");
        EXPECT_EQ(created->kind, SessionKind::claude);
        EXPECT_EQ(created->effort(), EffortLevel::high);
        EXPECT_EQ(store->selectedSection(), AppSection::agents);
        // The prompt is cleared once a session was created, unlike in the test with the preview
        // model, where it stays.
        EXPECT_TRUE(panel.promptField()->text().isEmpty());
    }
    // Destroys the store while the temporary folder still exists, then lets the jobs counted by
    // runningJobs() come down to zero, so that none is left working when the folder goes.
    store.reset();
    (void)QTest::qWaitFor([] { return store::QuorAppStore::runningJobs() == 0; }, 30'000);
}

TEST(Screenshots, MainWindowOnTheSampleWorkspaceInBothPalettes) {
    const QString folder =
        QString::fromStdString(quor_sys::testing::buildFolder()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // The tag becomes part of the file name, so runs with different tags keep separate pictures.
    // Without the variable the dark one is main-window-demo-dark-offscreen.png.
    const QString tag = qEnvironmentVariable("QUOR_SCREENSHOT_TAG", QStringLiteral("offscreen"));
    for (const bool dark : {false, true}) {
        // Set before the window is built and kept for the whole pass, so the window is created,
        // painted and destroyed under one palette.
        ui::test::AppearanceScope appearance(dark);
        int quits = 0;
        // Lives outside the inner block because the window is handed a reference to it.
        QuitCoordinator quit([&quits] { ++quits; });
        {
            testing::DemoWindow demo(quit);
            WorkspaceWindow* window = demo.window;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            QTest::qWait(200);
            // The sample sessions of this computer are listed in the sidebar.
            auto* agents = window->findChild<AgentsSection*>();
            ASSERT_TRUE(agents);
            const auto listed = demo.store().workspaceSessions();
            // An empty list would let the loop below pass without checking a single session.
            ASSERT_FALSE(listed.empty());
            for (const auto* session : listed)
                EXPECT_TRUE(agents->sidebar().model().rowOfSession(session->id)) << session->id;
            const QImage shot = window->grab().toImage();
            const QString path = folder + QStringLiteral("/main-window-demo-%1-%2.png")
                                              .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), tag);
            ASSERT_TRUE(shot.save(path)) << path.toStdString();
            const QSize room = window->screen()->availableGeometry().size() - WorkspaceWindow::frameAllowance;
            // The grabbed image is measured in device pixels and firstWindowSize in logical ones,
            // hence the factor: at scale 2 the picture is twice as wide and twice as high as the
            // window.
            EXPECT_EQ(shot.size(), firstWindowSize(WorkspaceWindow::firstSize, WorkspaceWindow::minimumContentSize, room) *
                                       shot.devicePixelRatio());
            // A blank window would give a single colour, so more than eight sampled colours means
            // that content was painted.
            EXPECT_GT(distinctColours(shot), 8) << path.toStdString();
            const QColor corner = shot.pixelColor(5, shot.height() - 5);
            // Lightness runs from 0 to 255, and the pixel near the bottom left corner must fall in
            // the dark half exactly when the dark palette is on. This catches a picture saved
            // under the wrong palette name.
            EXPECT_EQ(corner.lightness() < 128, dark) << path.toStdString();
        }
    }
}

}  // namespace
}  // namespace quorlex::shell
