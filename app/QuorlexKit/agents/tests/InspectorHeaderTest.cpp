// The inspector header: which of its six layouts a width gets and what each one shows, the
// readout's words per style, and the markers and buttons a session earns.
#include <map>

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "WorkspaceTestSupport.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/SidebarEditableTitle.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

using namespace testing;

// A toolbar of two known widths.
class FakeToolbar : public HeaderToolbar {
  public:
    using HeaderToolbar::HeaderToolbar;
    // The size hint depends on the flag, and updateGeometry tells the surrounding layout that the
    // hint is out of date. Without it the header could go on using the old width.
    void setIconsOnly(bool iconsOnly) override {
        iconsOnly_ = iconsOnly;
        updateGeometry();
    }
    bool iconsOnly() const { return iconsOnly_; }
    // The two widths are 100 apart, a difference that the toolbar room test below looks for in the
    // header's needed widths.
    QSize sizeHint() const override { return {iconsOnly_ ? 50 : 150, 24}; }

  private:
    bool iconsOnly_ = false;
};

// A session that is waiting for permission in both its state and its screen, with a title long
// enough to compete for room. Tests take a fresh one and change it, so each change starts from the
// same agent.
SessionSnapshot waitingAgent() {
    SessionSnapshot s = session("s1", "proj", "Refactor the conversation reader and its paging");
    s.kind = SessionKind::claude;
    s.provider = "claude";
    s.profileId = "work";
    s.state = AgentState::needs_permission;
    s.screenState = ScreenState::permission_prompt;
    return s;
}

TEST(InspectorHeaderLayouts, TheFirstRowThatFitsElseTwoRows) {
    // One needed width for each single-row layout, widest first. The two-row layout has none,
    // because it is what remains when no row fits.
    const std::array<int, headerRowLayoutCount> needed{600, 520, 460, 380, 300};
    // The cases stand in pairs around each limit. A width equal to the need still fits, so 520
    // gives layout 1 and 519 gives layout 2. Below 300 no row fits and the result is 5, down to a
    // width of 0.
    const std::pair<int, std::size_t> cases[] = {
        {2000, 0}, {600, 0}, {599, 1}, {520, 1}, {519, 2}, {460, 2},
        {459, 3}, {380, 3}, {379, 4}, {300, 4}, {299, 5}, {0, 5},
    };
    for (const auto& [width, expected] : cases)
        EXPECT_EQ(fittingHeaderLayout(width, needed), expected) << width;
    // Only the last layout has two rows; each single row shows less than the one before.
    const auto& layouts = inspectorHeaderLayouts();
    for (std::size_t i = 0; i < headerLayoutCount; ++i)
        EXPECT_EQ(layouts[i].twoRows, i == headerLayoutCount - 1) << i;
}

TEST(InspectorHeaderLayouts, TheReadoutWordsOfEachStyle) {
    using S = HeaderReadoutStyle;
    // The shorter styles drop a leading "claude-" or "gpt-" whatever its case, so "GPT-5" becomes
    // "5". A name that is nothing but the prefix is kept whole, as the readout would otherwise be
    // empty.
    const std::tuple<const char*, S, const char*> names[] = {
        {"claude-sonnet-4", S::header, "claude-sonnet-4"},
        {"claude-sonnet-4", S::compactHeader, "sonnet-4"},
        {"claude-sonnet-4", S::condensedHeader, "sonnet-4"},
        {"GPT-5", S::compactHeader, "5"},
        {"gpt-", S::compactHeader, "gpt-"},
        {"claude-", S::condensedHeader, "claude-"},
        {"o3", S::compactHeader, "o3"},
    };
    for (const auto& [model, style, expected] : names)
        EXPECT_EQ(headerModelName(model, style), QString::fromUtf8(expected)) << model;

    SessionActivity activity(waitingAgent());
    activity.model = "claude-opus-4";
    activity.effort = "high";
    // The state's words shrink from "Needs permission" to "Permit" to nothing as the style
    // narrows, while model and effort stay. The icon style replaces all the words with the final
    // flag.
    EXPECT_EQ(headerReadoutText(activity, S::header),
              (HeaderReadoutText{"Needs permission", "claude-opus-4", "high", false}));
    EXPECT_EQ(headerReadoutText(activity, S::compactHeader),
              (HeaderReadoutText{"Permit", "opus-4", "high", false}));
    EXPECT_EQ(headerReadoutText(activity, S::condensedHeader),
              (HeaderReadoutText{"", "opus-4", "high", false}));
    EXPECT_EQ(headerReadoutText(activity, S::iconHeader), (HeaderReadoutText{"", "", "", true}));
    activity.model.reset();
    // The effort is still set here, yet nothing is shown, so the icon depends on the model.
    EXPECT_EQ(headerReadoutText(activity, S::iconHeader), (HeaderReadoutText{}));
}

// Clears the waiting state along with the kind, so a shell made from the waiting agent does not
// keep its permission prompt. The provider and profile stay as they were.
void shell(SessionSnapshot& s) {
    s.kind = SessionKind::shell;
    s.state = AgentState::idle;
    s.screenState = ScreenState::unrecognized;
}

// Each test gets its own store and companions, since the framework builds a new fixture object for
// every test. The store is declared first and so outlives the companions.
class HeaderOnDemo : public ::testing::Test {
  protected:
    DemoStore demo;
    CompanionTerminals companions{std::nullopt, nullptr};
};

// Narrowing the header steps through the layouts in order; at each layout's own width every
// part stays inside the header.
TEST_F(HeaderOnDemo, NarrowingStepsThroughTheSixLayouts) {
    InspectorHeader header(*demo.store, companions, waitingAgent());
    auto* toolbar = new FakeToolbar;
    header.setReaderToolbar(toolbar);
    header.resize(1200, 40);
    header.show();
    // Geometry is settled once the window is exposed, so the measuring starts after that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    std::array<int, headerRowLayoutCount> needed{};
    // Measured after the toolbar was set, because its width is part of what the wider layouts
    // need.
    for (std::size_t i = 0; i < needed.size(); ++i) needed[i] = header.neededWidth(i);
    // The needs must fall strictly. If two layouts needed the same width, the later one could not
    // be reached by narrowing, and the loop below would fail to find it.
    for (std::size_t i = 1; i < needed.size(); ++i) ASSERT_LT(needed[i], needed[i - 1]) << i;

    const auto& layouts = inspectorHeaderLayouts();
    for (std::size_t i = 0; i < headerLayoutCount; ++i) {
        SCOPED_TRACE(i);
        // The two-row layout has no width of its own, so it is tried one pixel below the narrowest
        // single row.
        const int width = i < needed.size() ? needed[i] : needed.back() - 1;
        // Resized twice, since the height depends on the layout and the layout on the width. The
        // first resize lets the header choose its layout, and the second gives it the height that
        // this layout asks for.
        header.resize(width, header.height());
        QApplication::processEvents();
        header.resize(width, header.sizeHint().height());
        QApplication::processEvents();
        ASSERT_EQ(header.layoutIndex(), i);
        EXPECT_EQ(header.readout().style(), layouts[i].readout);
        EXPECT_EQ(toolbar->iconsOnly(), layouts[i].toolbarIconsOnly);
        if (layouts[i].titleMaximum) {
            EXPECT_LE(header.title().width(), *layouts[i].titleMaximum);
        }
        // The button's rectangle is mapped into the header's coordinates, as the button need not
        // be a direct child. Its right edge must then leave the side padding free.
        const QRect close(header.closeButton().mapTo(&header, QPoint()),
                          header.closeButton().size());
        EXPECT_LE(close.right(), header.width() - headerSidePadding);
        const int titleY = header.title().geometry().center().y();
        const int readoutY = header.readout().geometry().center().y();
        // The two-row layout puts the readout under the title and the tools.
        if (layouts[i].twoRows) {
            EXPECT_GT(readoutY, header.title().geometry().bottom());
            EXPECT_GT(header.minimumHeight(), headerTopRowHeight + headerRowGap);
        } else {
            // The centres may differ by up to 2 pixels, as parts of different heights do not
            // centre on exactly the same whole pixel.
            EXPECT_NEAR(readoutY, titleY, 2);
            EXPECT_EQ(header.minimumHeight(), headerRowHeight);
        }
    }
    // Even a width too small for the last layout shows it, with the toolbar's icons only.
    header.resize(60, header.height());
    QApplication::processEvents();
    EXPECT_EQ(header.layoutIndex(), headerLayoutCount - 1);
    EXPECT_TRUE(toolbar->iconsOnly());
}

TEST_F(HeaderOnDemo, WithoutReaderControlsNoToolbarRoomIsTaken) {
    InspectorHeader header(*demo.store, companions, waitingAgent());
    // Layouts 2 and 3 differ only in the toolbar.
    EXPECT_EQ(header.neededWidth(1), header.neededWidth(2));
    auto* toolbar = new FakeToolbar;
    header.setReaderToolbar(toolbar);
    // These are layouts 2 and 3 counted from zero. The first takes the toolbar at 150 and the
    // second at 50, so the gap is exactly 100.
    EXPECT_EQ(header.neededWidth(1) - header.neededWidth(2), 100);
    header.setReaderToolbar(nullptr);
    // Removing the toolbar gives its room back, so the needed widths follow the current toolbar
    // and are not kept from an earlier one.
    EXPECT_EQ(header.neededWidth(1), header.neededWidth(2));
}

TEST_F(HeaderOnDemo, TheDraftMarkerAndTheCloseButtonSayWhatTheyMean) {
    InspectorHeader header(*demo.store, companions, waitingAgent());
    // The header is not shown in this test, so visibility would be false for every part. isHidden
    // tells whether the part itself was hidden.
    EXPECT_TRUE(header.readout().draft().isHidden());
    SessionSnapshot drafted = waitingAgent();
    drafted.hasTerminalDraft = true;
    header.setSession(drafted);
    EXPECT_FALSE(header.readout().draft().isHidden());
    EXPECT_EQ(header.readout().draft().toolTip(), QStringLiteral("Unsent terminal draft"));
    // The close button names the session and says why it cannot close it from here.
    const auto blocker = demo.store->agents().sessionCloseBlocker(drafted);
    // The expected state comes from the store's own answer, so the button and its tooltip are held
    // to the same rule whichever way that answer goes.
    EXPECT_EQ(header.closeButton().isEnabled(), !blocker);
    EXPECT_EQ(header.closeButton().toolTip(),
              blocker ? QString::fromStdString(*blocker) : QStringLiteral("Close session\u2026"));
    EXPECT_TRUE(header.closeButton().accessibleName().startsWith(QStringLiteral("Close Refactor")));
    // The companion toggle wears the toolbar's prominent glyph.
    const auto* icon = header.companionToggle().findChild<ui::SessionToolbarIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(header.companionToggle().size(), ui::SessionToolbarIcon::cellSize(true));
}

TEST_F(HeaderOnDemo, MarkersAndButtonsFollowTheSession) {
    struct Case {
        const char* name;
        std::function<void(SessionSnapshot&)> change;
        bool viewOnly, companion, close;
    };
    // Each row changes a fresh waiting agent. View only needs both a shell and another device, so
    // an agent on the paired device does not get it. A workspace with the companion prefix loses
    // the companion toggle. An exit code, a failed state or an end time each removes the close
    // button, and an exit code of 0 counts because it is present.
    const Case cases[] = {
        {"agent", [](SessionSnapshot&) {}, false, true, true},
        {"agent on a paired device", [](SessionSnapshot& s) { s.deviceId = "home-server"; },
         false, true, true},
        {"shell on a paired device",
         [&](SessionSnapshot& s) {
             shell(s);
             s.deviceId = "home-server";
         },
         true, true, true},
        {"shell here",
         [&](SessionSnapshot& s) {
             shell(s);
             s.deviceId = "local";
         },
         false, true, true},
        {"companion shell",
         [&](SessionSnapshot& s) {
             shell(s);
             s.workspace = std::string(CompanionTerminals::workspacePrefix) + "agent";
         },
         false, false, true},
        {"exited", [](SessionSnapshot& s) { s.exitCode = 0; }, false, true, false},
        {"failed", [](SessionSnapshot& s) { s.state = AgentState::failed; }, false, true, false},
        {"ended", [](SessionSnapshot& s) { s.endedAt = 300; }, false, true, false},
    };
    // One header serves all the rows, so each new session also has to undo the markers that the
    // row before it left behind.
    InspectorHeader header(*demo.store, companions, waitingAgent());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionSnapshot s = waitingAgent();
        c.change(s);
        header.setSession(s);
        EXPECT_EQ(!header.viewOnly().isHidden(), c.viewOnly);
        EXPECT_EQ(!header.companionToggle().isHidden(), c.companion);
        EXPECT_EQ(!header.closeButton().isHidden(), c.close);
    }
    SessionSnapshot paired = waitingAgent();
    shell(paired);
    paired.deviceId = "home-server";
    // The label is the raw device name, and the tooltip turns "home-server" into "Home Server".
    paired.deviceLabel = "home-server";
    header.setSession(paired);
    EXPECT_EQ(header.viewOnly().toolTip(),
              QStringLiteral("View only. Open this session on Home Server to type."));
}

// Counts the paints of a widget and everything inside it, by object class and name.
class PaintCounter : public QObject {
  public:
    // Watches the widgets that exist at this moment. Children created later are not counted, so
    // the counter is attached after the header has been shown.
    explicit PaintCounter(QWidget& root) {
        root.installEventFilter(this);
        for (QWidget* w : root.findChildren<QWidget*>()) w->installEventFilter(this);
    }
    std::map<std::string, int> paints;
    int total() const {
        int n = 0;
        for (const auto& [name, count] : paints) n += count;
        return n;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Keyed by class and object name, so a debugger shows which part was painted. Returning
        // false lets the event go on to the widget, which paints as usual.
        if (event->type() == QEvent::Paint)
            ++paints[std::string(watched->metaObject()->className()) + "/" +
                     watched->objectName().toStdString()];
        return false;
    }
};

// Typing into a shell moves its output alone: the header keeps every part as it is, while a
// change it shows repaints it.
TEST_F(HeaderOnDemo, OutputThatChangesNothingShownRepaintsNothing) {
    SessionSnapshot s = waitingAgent();
    shell(s);
    s.screenLines = {"$ "};
    InspectorHeader header(*demo.store, companions, s);
    header.resize(1000, 40);
    header.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
    // Delivers the paints left over from showing the window before the counter starts, so they are
    // not charged to the typing.
    QApplication::processEvents();
    PaintCounter counter(header);
    for (const char* key : {"e", "c", "h", "o"}) {
        // Each key changes the tail, the screen lines, the epoch and the output revision, as typed
        // output would, and leaves alone what the header shows.
        s.ptyTail += key;
        s.screenLines[0] += key;
        s.screenLines.push_back(std::string("output of ") + key);
        s.screenEpoch = s.screenEpoch.value_or(0) + 1;
        s.workspaceOutputRevision = s.ptyTail;
        // A prompt reads as empty and as drafted by turns while it is typed into.
        s.screenState = s.screenState == ScreenState::empty_input_box
                            ? ScreenState::unrecognized
                            : ScreenState::empty_input_box;
        header.setSession(s);
        // Events are handled after every key, so a repaint caused by one key is delivered and
        // counted before the next key arrives.
        QApplication::processEvents();
    }
    EXPECT_EQ(counter.total(), 0);
    s.exitCode = 0;
    header.setSession(s);
    QApplication::processEvents();
    // The exit code hides the close button and so must repaint. It also shows that the counter
    // does see paints, without which the zero above would prove nothing.
    EXPECT_GT(counter.total(), 0);
    EXPECT_TRUE(header.closeButton().isHidden());
}

}  // namespace
}  // namespace quorlex::agents
