// The root window's header: what each switcher item draws and reads out, the count circle, the
// drawn glyphs, the row chosen by width, the compact agents header, and the search and
// new-session buttons.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QPushButton>
#include <QTest>

#include "shell/PreviewShellModel.hpp"
#include "shell/RootWindow.hpp"
#include "shell/WindowHeader.hpp"
#include "shell/WorkspaceActionButton.hpp"
#include "shell/WorkspaceSwitcherGlyph.hpp"
#include "ui/CompactSessionListButton.hpp"
#include "ui/Theme.hpp"

namespace quorlex::shell {
namespace {

using Kind = SwitcherGlyphContent::Kind;
using Phase = SessionActivity::Phase;
using Status = AgentWorkspaceStatus;

// Leaving out the schedules gives an unset count, which the tests below keep apart from 0: unset
// reads out as "Schedule count unavailable", 0 as "0 schedules".
WorkspaceSwitcherReadout R(Status agents, std::optional<std::int64_t> schedules = {},
                           std::int64_t profiles = 0, std::int64_t devices = 0) {
    return {agents, schedules, profiles, devices};
}
// A case names just what matters for its kind. The other fields keep ready, 0 and the agents
// glyph, and the expected value carries those defaults into the comparison too.
SwitcherGlyphContent of(Kind kind, Phase phase = Phase::ready, std::int64_t count = 0,
                        DrawnGlyph glyph = DrawnGlyph::agents) {
    return {kind, phase, count, glyph};
}
SwitcherGlyphContent drawn(DrawnGlyph glyph) { return of(Kind::drawn, Phase::ready, 0, glyph); }

// The expected texts contain English words and comma grouping such as "12,345", so they depend on
// the default locale. That locale belongs to the whole process, hence the reset to the system's
// after each test. A test that checks formatted numbers should derive from this fixture.
struct EnglishLocale : ::testing::Test {
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

using SwitcherReadouts = EnglishLocale;

// The fallback flag decides what a section shows when it has no live readout: its drawn glyph if
// set, nothing if not. The agents section ignores the flag, and the board has no live readout even
// when the counts are high. A schedule count of 0 is handled like an unset one, so no circle with
// a 0 appears.
TEST(SwitcherGlyph, ContentBySectionReadoutAndFallback) {
    const WorkspaceSwitcherReadout none = R(Status::empty);
    // Three schedules, no profiles and three devices: a single count above zero is enough for the
    // pair of counts.
    const WorkspaceSwitcherReadout busy = R(Status::working, 3, 0, 3);
    const struct Case {
        AppSection section;
        WorkspaceSwitcherReadout readout;
        bool fallback;
        SwitcherGlyphContent expected;
    } cases[] = {
        {AppSection::agents, R(Status::ready), false, of(Kind::statusIcon, Phase::ready)},
        {AppSection::agents, R(Status::working), true, of(Kind::statusIcon, Phase::working)},
        {AppSection::agents, R(Status::needsYou), true, of(Kind::statusIcon, Phase::input)},
        // The agents glyph stays whatever the row says.
        {AppSection::agents, R(Status::empty), false, drawn(DrawnGlyph::agents)},
        {AppSection::agents, R(Status::unconfirmed), false,
         drawn(DrawnGlyph::agents)},
        {AppSection::schedules, busy, false, of(Kind::countCircle, Phase::ready, 3)},
        {AppSection::schedules, R(Status::empty, 0), true,
         drawn(DrawnGlyph::schedules)},
        {AppSection::schedules, none, true, drawn(DrawnGlyph::schedules)},
        {AppSection::schedules, none, false, of(Kind::nothing)},
        {AppSection::board, busy, true, drawn(DrawnGlyph::board)},
        {AppSection::board, busy, false, of(Kind::nothing)},
        {AppSection::radozu, busy, false, of(Kind::countsPair)},
        {AppSection::devices, R(Status::empty, {}, 1, 0), false, of(Kind::countsPair)},
        {AppSection::radozu, none, true, drawn(DrawnGlyph::router)},
        {AppSection::devices, none, true, drawn(DrawnGlyph::router)},
        {AppSection::radozu, none, false, of(Kind::nothing)},
    };
    // The struct has no printer of its own here, so the message adds the section, the flag and the
    // kind to tell which row of the table failed.
    for (const auto& c : cases) {
        const auto got = switcherGlyphContent(c.section, c.readout, c.fallback);
        EXPECT_EQ(got, c.expected) << rawValue(c.section) << " fallback " << c.fallback
                                   << " got kind " << static_cast<int>(got.kind);
    }
}

// The rows cover singular and plural, grouping from a thousand up, and the split between unset and
// 0 schedules. The board row passes 4 for each count and still expects an empty text.
TEST_F(SwitcherReadouts, TextsOfEachSection) {
    const struct Case {
        AppSection section;
        WorkspaceSwitcherReadout readout;
        const char* expected;
    } cases[] = {
        {AppSection::agents, R(Status::empty), "No live agents"},
        {AppSection::agents, R(Status::ready), "All agents ready"},
        {AppSection::agents, R(Status::unconfirmed), "Agent status unconfirmed"},
        {AppSection::agents, R(Status::working), "Working"},
        {AppSection::agents, R(Status::needsYou), "Needs you"},
        {AppSection::schedules, R(Status::empty), "Schedule count unavailable"},
        {AppSection::schedules, R(Status::empty, 0), "0 schedules"},
        {AppSection::schedules, R(Status::empty, 1), "1 schedule"},
        {AppSection::schedules, R(Status::empty, 12345), "12,345 schedules"},
        {AppSection::board, R(Status::needsYou, 4, 4, 4), ""},
        {AppSection::radozu, R(Status::empty, {}, 1, 1), "1 profile, 1 device"},
        {AppSection::devices, R(Status::empty, {}, 0, 3), "0 profiles, 3 devices"},
        {AppSection::radozu, R(Status::empty, {}, 2500, 2), "2,500 profiles, 2 devices"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readoutText(c.section, c.readout).toStdString(), c.expected) << c.expected;

    // The help text joins title, shortcut and readout, while the accessibility value carries the
    // readout alone, so that a screen reader does not hear the title twice.
    const auto item = WindowHeader::switcherItem(AppSection::schedules, R(Status::empty, 1));
    EXPECT_EQ(item.title, QStringLiteral("Schedules"));
    EXPECT_EQ(item.help, QStringLiteral("Schedules (Ctrl+2) \u00B7 1 schedule"));
    EXPECT_EQ(item.accessibilityValue, QStringLiteral("1 schedule"));
}

TEST_F(SwitcherReadouts, CountCircleGroupsAndCutsOut) {
    EXPECT_EQ(countCircleText(7), QStringLiteral("7"));
    EXPECT_EQ(countCircleText(12345), QStringLiteral("12,345")) << "never abbreviated";
    // A default Appearance is the light one, so only the dark variant needs setting up. The digits
    // take black in dark mode and white in light mode.
    ui::Appearance dark;
    dark.dark = true;
    EXPECT_EQ(countCircleTextColor(dark), QColor(Qt::black));
    EXPECT_EQ(countCircleTextColor(ui::Appearance{}), QColor(Qt::white));
}

// The bounds are given as left, top, width and height. For the agents glyph, 1.5 + 13 puts the
// right edge at 14.5 and 3 + 10 puts the bottom at 13. The edges are compared with a tolerance
// because sums such as 1.8 + 12.4 are not exact in floating point.
TEST(SwitcherGlyph, DrawnPathsFillTheirCanvas) {
    const struct Case {
        DrawnGlyph glyph;
        QRectF bounds;
    } cases[] = {
        {DrawnGlyph::agents, {1.5, 3, 13, 10}},
        {DrawnGlyph::schedules, {1.5, 1.5, 13, 12.5}},
        {DrawnGlyph::board, {1.5, 1.5, 13, 13}},
        {DrawnGlyph::router, {1.8, 1.5, 12.4, 13}},
    };
    for (const auto& c : cases) {
        const QRectF got = drawnGlyphPath(c.glyph).boundingRect();
        EXPECT_NEAR(got.left(), c.bounds.left(), 0.01) << int(c.glyph);
        EXPECT_NEAR(got.top(), c.bounds.top(), 0.01) << int(c.glyph);
        EXPECT_NEAR(got.right(), c.bounds.right(), 0.01) << int(c.glyph);
        EXPECT_NEAR(got.bottom(), c.bounds.bottom(), 0.01) << int(c.glyph);
    }
    // Three strokes for the agents; the board's four squares.
    EXPECT_EQ(drawnGlyphPath(DrawnGlyph::agents).elementCount(), 6);
    // Each closed square is its own subpath and so gives one polygon. In the check above, a stroke
    // counts as two elements, a move and a line, which makes six for three strokes.
    EXPECT_EQ(drawnGlyphPath(DrawnGlyph::board).toSubpathPolygons().size(), 4);
}

TEST(SwitcherGlyph, ChangesFadeUnlessMotionIsReduced) {
    auto& theme = ui::Theme::shared();
    // The theme is shared by the whole process, so its appearance is saved here and put back on
    // the last line. The checks in between are EXPECTs, which do not leave the test on failure, so
    // the restore is still reached. The first half needs a theme that does not reduce motion.
    const ui::Appearance before = theme.appearance();
    WorkspaceSwitcherGlyph glyph(AppSection::agents);
    glyph.update(R(Status::working), true);
    // The fade is checked after a second update with a different status, so there is an earlier
    // picture to fade from.
    glyph.update(R(Status::ready), true);
    EXPECT_TRUE(glyph.isFading());
    EXPECT_LT(glyph.fade(), 1.0);
    EXPECT_FALSE(glyph.icon().isNull());
    // qWaitFor runs the event loop while it waits, which lets the animation advance. The two
    // seconds are an upper limit, not a fixed delay.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !glyph.isFading(); }, 2000));
    EXPECT_EQ(glyph.fade(), 1.0);

    WorkspaceSwitcherGlyph board(AppSection::board);
    board.update(R(Status::ready), false);
    EXPECT_FALSE(board.isFading()) << "the board glyph is never animated";
    EXPECT_TRUE(board.icon().isNull()) << "nothing to show without the fallback";

    ui::Appearance reduced = before;
    reduced.reduceMotion = true;
    theme.setAppearance(reduced);
    // With reduced motion the new content must be in place as soon as update returns, with no fade
    // to wait for.
    glyph.update(R(Status::needsYou), true);
    EXPECT_FALSE(glyph.isFading());
    EXPECT_EQ(glyph.content().phase, Phase::input);
    theme.setAppearance(before);
}

// Row 0 is the widest. At 899 the 900 of row 0 no longer fits, so row 1 with its 700 is taken. At
// 100 not even the 400 of row 3 fits, yet row 3 is the answer because there is nothing narrower.
TEST(WindowHeaderRows, FirstRowThatFitsElseTheLast) {
    const std::array<int, 4> ideal{900, 700, 600, 400};
    const struct Case {
        int available;
        int row;
    } cases[] = {{1200, 0}, {900, 0}, {899, 1}, {650, 2}, {600, 2}, {599, 3}, {100, 3}};
    for (const auto& c : cases) EXPECT_EQ(WindowHeader::rowFor(c.available, ideal), c.row) << c.available;
}

struct CountingModel : PreviewShellModel {
    using PreviewShellModel::PreviewShellModel;
    // Replaces the real start with a count, so a click on the new-session button can be checked
    // without starting anything.
    void startFirstSession() override { ++started; }
    int started = 0;
};

// The model is declared before the window because the window is built from it, and members are
// destroyed in reverse order, so the model outlives the window. Keep that order.
struct HeaderFixture : EnglishLocale {
    void SetUp() override {
        // The locale has to be set before the window is shown, and the base class does not do it
        // once SetUp is overridden unless it is called.
        EnglishLocale::SetUp();
        root.resize(1260, 820);
        root.show();
    }
    WindowHeader& header() { return *root.header(); }

    CountingModel model{{LaunchConnection::Kind::preview, {}, {}}, {}, QStringLiteral("/s")};
    // The callback supplies an empty widget as the page of whichever section is asked for; these
    // tests look at the header alone.
    RootWindow root{model, [](AppSection, QWidget* parent) { return new QWidget(parent); }};
};

// The limit is exact: 727 is still the full header and 726 is compact. Width alone is not enough,
// as the schedules row at 400 shows.
TEST_F(HeaderFixture, CompactBelow727OnlyInTheAgentsSection) {
    const struct Case {
        int width;
        AppSection section;
        bool compact;
    } cases[] = {
        {727, AppSection::agents, false},
        {726, AppSection::agents, true},
        {400, AppSection::agents, true},
        {400, AppSection::schedules, false},
        {1260, AppSection::agents, false},
    };
    for (const auto& c : cases) {
        model.selectWorkspace(c.section);
        root.resize(c.width, 820);
        EXPECT_EQ(header().isCompact(), c.compact) << c.width;
        // isVisibleTo asks whether the button would show if the root did, so the answer does not
        // depend on the state of the window on screen.
        EXPECT_EQ(header().sessionListButton()->isVisibleTo(&root), c.compact) << c.width;
    }
    // The loop ends at 1260, where the list button is hidden, so the window is narrowed again
    // before the click.
    model.selectWorkspace(AppSection::agents);
    root.resize(500, 820);
    QTest::mouseClick(header().sessionListButton(), Qt::LeftButton);
    EXPECT_TRUE(model.showsCompactSessionList());
    EXPECT_TRUE(header().sessionListButton()->isPresented());
}

// The layout is measured right after each resize, before any layout pass: the nested rows
// must already have dropped the widths of the previous row style.
TEST_F(HeaderFixture, NarrowerWindowsTakeLaterRows) {
    model.selectWorkspace(AppSection::agents);
    root.resize(1260, 820);
    EXPECT_EQ(header().row(), 0);
    EXPECT_TRUE(header().searchButton()->titleLabel()->isVisibleTo(&root));
    // Holds the row of the previous, wider step. As the window shrinks the row may stay or rise,
    // but must not fall back.
    int last = 0;
    // Steps of 40 from 1200 end exactly on 360, the width at which the last row is expected below.
    for (int width = 1200; width >= 360; width -= 40) {
        root.resize(width, 820);
        EXPECT_GE(header().row(), last) << width;
        last = header().row();
        // The last row is exempt because it is also taken when it does not fit.
        if (header().row() < 3) {
            EXPECT_LE(header().layout()->sizeHint().width(), header().width()) << width;
        }
        EXPECT_EQ(header().searchButton()->titleLabel()->isVisibleTo(&root), header().row() == 0);
    }
    EXPECT_EQ(last, 3);
}

TEST_F(HeaderFixture, SwitcherItemsReadTheModelsCounts) {
    // A second model of the local kind takes the counts set below, while the fixture's preview
    // model keeps its own sample data, which the last check compares.
    CountingModel local({LaunchConnection::Kind::local, {}, {}}, {}, QStringLiteral("/s"));
    RootWindow window(local, [](AppSection, QWidget* parent) { return new QWidget(parent); });
    local.setSwitcherStatus(Status::needsYou, 3);
    const auto& items = window.switcher()->items();
    // An ASSERT, since the indexing that follows would run past the end of a shorter list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0].help, QStringLiteral("Agents (Ctrl+1) \u00B7 Needs you"));
    EXPECT_EQ(items[1].accessibilityValue, QStringLiteral("3 schedules"));
    EXPECT_EQ(items[2].help, QStringLiteral("Radozu (Ctrl+3) \u00B7 0 profiles, 0 devices"));
    EXPECT_EQ(window.header()->glyph(AppSection::schedules)->content().kind, Kind::countCircle);
    EXPECT_EQ(model.switcherReadout().schedules, 1) << "the sample workspace's one schedule";
}

TEST_F(HeaderFixture, SearchAndNewSessionButtons) {
    auto* search = header().searchButton();
    EXPECT_EQ(search->label().title, QStringLiteral("Search"));
    EXPECT_EQ(search->shortcutLabel()->text(), QStringLiteral("Ctrl+K"));
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search workspace"));
    EXPECT_EQ(search->toolTip(), QStringLiteral("Search workspace (Ctrl+K)"));
    // The same button opens and closes the palette, so two clicks bring the model back to where it
    // was.
    search->click();
    EXPECT_TRUE(model.isCommandPalettePresented());
    search->click();
    EXPECT_FALSE(model.isCommandPalettePresented());

    auto* create = header().newSessionButton();
    EXPECT_EQ(create->label().title, QStringLiteral("New session"));
    EXPECT_EQ(create->shortcutLabel()->text(), QStringLiteral("Ctrl+N"));
    EXPECT_EQ(create->accessibleName(), QStringLiteral("New session"));
    EXPECT_EQ(create->toolTip(), QStringLiteral("Start a supervised session (Ctrl+N)"));
    // Connected, the click must reach startFirstSession exactly once and open no sheet.
    create->click();
    EXPECT_EQ(model.started, 1);
    EXPECT_FALSE(model.activeSheet());
    model.selectWorkspace(AppSection::schedules);
    EXPECT_FALSE(create->isVisibleTo(&root)) << "only in the agents section";

    // Disconnected, the button leads to the connection settings instead.
    CountingModel offline({LaunchConnection::Kind::local, {}, {}}, {}, QStringLiteral("/s"));
    RootWindow window(offline, [](AppSection, QWidget* parent) { return new QWidget(parent); });
    window.header()->newSessionButton()->click();
    // The counter staying at 0 shows that the click was redirected, not that it did both things.
    EXPECT_EQ(offline.started, 0);
    EXPECT_EQ(offline.activeSheet(), QStringLiteral("connectionSettings"));
}

}  // namespace
}  // namespace quorlex::shell
