// Colour rules, age and countdown texts, and the product mark.
#include <limits>

#include <QSignalSpy>

#include "TestSupport.hpp"
#include "ui/QuorMark.hpp"
#include "ui/QuorTheme.hpp"

namespace quorlex::ui {
namespace {

using test::AppearanceScope;

// Compares the theme colours before they are resolved, so the result does not depend on the
// appearance that is set.
TEST(QuorTheme, StateColours) {
    const struct {
        AgentState state;
        SystemColor colour;
    } cases[] = {
        {AgentState::starting, SystemColor::blue},      {AgentState::thinking, SystemColor::blue},
        {AgentState::tool_running, SystemColor::indigo}, {AgentState::needs_permission, SystemColor::orange},
        {AgentState::needs_input, SystemColor::yellow},  {AgentState::rate_limited, SystemColor::pink},
        {AgentState::idle, SystemColor::green},         {AgentState::done, SystemColor::secondary},
        {AgentState::failed, SystemColor::red},         {AgentState::unknown, SystemColor::gray},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuorTheme::stateColor(c.state), ThemeColor::named(c.colour)) << displayName(c.state);
}

// Words match in either case but are not trimmed: "warning " with its trailing space falls back to
// secondary, like the unknown "purple" and the empty word.
TEST(QuorTheme, PillAndProviderColours) {
    const struct {
        const char* word;
        SystemColor colour;
    } pills[] = {
        {"good", SystemColor::green}, {"OK", SystemColor::green},       {"Success", SystemColor::green},
        {"amber", SystemColor::orange}, {"warning ", SystemColor::secondary}, {"DANGER", SystemColor::red},
        {"info", SystemColor::blue},  {"purple", SystemColor::secondary}, {"", SystemColor::secondary},
    };
    for (const auto& p : pills)
        EXPECT_EQ(QuorTheme::pillColor(QString::fromUtf8(p.word)), ThemeColor::named(p.colour)) << p.word;

    const ThemeColor claude = ThemeColor::rgb(0.85, 0.46, 0.28);
    EXPECT_EQ(QuorTheme::providerColor(QStringLiteral("Claude")), claude);
    EXPECT_EQ(QuorTheme::providerColor(QStringLiteral("CLAUDE")), claude);
    EXPECT_EQ(QuorTheme::providerColor(QStringLiteral("codex")), ThemeColor::rgb(0.22, 0.67, 0.56));
    EXPECT_EQ(QuorTheme::providerColor(QStringLiteral("shell")), ThemeColor::named(SystemColor::secondary));
    // A null name takes the same fallback as an unknown provider.
    EXPECT_EQ(QuorTheme::providerColor(QString()), ThemeColor::named(SystemColor::secondary));
    // Fixed colours do not change with the appearance; named ones do.
    Appearance dark;
    dark.dark = true;
    EXPECT_EQ(claude.resolve(Appearance{}), claude.resolve(dark));
    EXPECT_NE(ThemeColor::named(SystemColor::blue).resolve(Appearance{}),
              ThemeColor::named(SystemColor::blue).resolve(dark));
}

// Ages are rounded down to one whole unit: 3599 s is 59m and 86399 s is 23h. A start of zero or
// less reads "just now", while a start in the future counts as an age of zero and reads "0s ago".
TEST(QuorTheme, RelativeAgeTexts) {
    constexpr std::int64_t now = 1'700'000'000;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // In the last two rows `now` is itself an end of the range. From 1 to max is
    // 9223372036854775806 s, which is 106751991167300 whole days. From max to min the plain
    // subtraction would overflow, and the start lies in the future, so zero is expected.
    const struct {
        std::int64_t from, now;
        const char* text;
    } cases[] = {
        {0, now, "just now"},          {-5, now, "just now"},         {now + 30, now, "0s ago"},
        {now - 59, now, "59s ago"},    {now - 60, now, "1m ago"},     {now - 3599, now, "59m ago"},
        {now - 3600, now, "1h ago"},   {now - 86399, now, "23h ago"}, {now - 86400, now, "1d ago"},
        {now - 400 * 86400, now, "400d ago"},
        // No overflow at the ends of the range.
        {1, max, "106751991167300d ago"}, {max, min, "0s ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuorTheme::formatRelativeAge(c.from, c.now), QString::fromUtf8(c.text)) << c.from;
}

// Any time left shows at least "1m", so 1 s does not read as "now"; above that, minutes are
// rounded down and 119 s is still "1m". From a day on, minutes are dropped: 90061 s is 1 day, 1
// hour and 61 s, shown as "1d 1h". A missing target gives a dash, a target reached or passed gives
// "now".
TEST(QuorTheme, CountdownTexts) {
    constexpr std::int64_t now = 1'700'000'000;
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // The real distance from min to max does not fit in 64 signed bits. The expected text is that
    // of the largest value: 9223372036854775807 s is 106751991167300 days and 55807 s, hence 15h.
    const struct {
        std::optional<std::int64_t> target;
        std::int64_t now;
        const char* text;
    } cases[] = {
        {std::nullopt, now, "\u2014"}, {now, now, "now"},          {now - 100, now, "now"},
        {now + 1, now, "1m"},          {now + 59, now, "1m"},      {now + 60, now, "1m"},
        {now + 119, now, "1m"},        {now + 3599, now, "59m"},   {now + 3600, now, "1h 0m"},
        {now + 86399, now, "23h 59m"}, {now + 86400, now, "1d 0h"}, {now + 90061, now, "1d 1h"},
        {min, max, "now"},             {max, min, "106751991167300d 15h"},
    };
    // The -1 only labels a failure for the case without a target; it is not passed to the
    // formatter.
    for (const auto& c : cases)
        EXPECT_EQ(QuorTheme::formatCountdown(c.target, c.now), QString::fromUtf8(c.text))
            << c.target.value_or(-1);
}

TEST(Theme, FollowsTheDesktopPaletteUntilPinned) {
    // The dark palette is in place before following starts, so the next check shows that
    // followDesktop() reads the current palette and does not wait for a change.
    QApplication::setPalette(darkPalette());
    Theme::shared().followDesktop();
    EXPECT_TRUE(Theme::shared().appearance().dark);
    // The spy is attached after the first reading, so it counts the switch to light alone.
    QSignalSpy changes(&Theme::shared(), &Theme::appearanceChanged);
    QApplication::setPalette(lightPalette());
    EXPECT_FALSE(Theme::shared().appearance().dark);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(Theme::color(SystemColor::accent), lightPalette().color(QPalette::Highlight));

    Appearance pinned;
    pinned.dark = true;
    pinned.reduceMotion = true;
    Theme::shared().setAppearance(pinned);
    // The pinned appearance is dark, so a theme still listening to the palette would show up here
    // as light.
    QApplication::setPalette(lightPalette());
    EXPECT_EQ(Theme::shared().appearance(), pinned);
    // The theme is shared by the whole process, so the pinned dark appearance must not reach later
    // tests.
    Theme::shared().setAppearance(Appearance{});
}

// The shorter side sets the scale. The 512-unit design square becomes 50 wide with 25 free on each
// side, so the left edge is 25 + 120 * 50 / 512 = 36.71875 and the top is 40 * 50 / 512 = 3.90625.
TEST(QuorMark, FitsCentredInTheRectangle) {
    const QRectF body = QuorMarkShape::path(QRectF(0, 0, 100, 50)).boundingRect();
    EXPECT_NEAR(body.left(), 36.71875, 1e-6);
    EXPECT_NEAR(body.right(), 63.28125, 1e-6);
    EXPECT_NEAR(body.top(), 3.90625, 1e-6);
    EXPECT_NEAR(body.bottom(), 46.09375, 1e-6);
}

TEST(QuorMark, FillsTheBandAndBarAndLeavesTheOpeningsOpen) {
    AppearanceScope light(false);
    // At size 512 one design unit is one pixel, so the points below are used as image positions
    // without scaling.
    QuorMarkIcon icon(512, ThemeColor::named(SystemColor::red));
    const QImage image = test::render(icon);
    const QColor red = systemColor(SystemColor::red, light.appearance());
    // The filled points lie on the band and the bar. The others lie in the two openings, at (256,
    // 180) and (256, 330), or outside the outline.
    const struct {
        QPointF design;
        bool filled;
    } points[] = {
        {{150, 300}, true},  {{360, 150}, true},  {{256, 60}, true}, {{256, 450}, true},
        {{256, 256}, true},  {{256, 180}, false}, {{256, 330}, false}, {{60, 60}, false},
        {{450, 256}, false},
    };
    for (const auto& p : points) {
        const QColor c = test::pixel(image, p.design);
        if (p.filled) {
            EXPECT_TRUE(test::near(c, red)) << p.design.x() << "," << p.design.y();
        } else {
            // Where the mark paints nothing, the grabbed image shows the window colour of the
            // palette that the scope has set.
            EXPECT_TRUE(test::near(c, light.window())) << p.design.x() << "," << p.design.y();
        }
    }
}

}  // namespace
}  // namespace quorlex::ui
