// The header's usage meters: which chips and menus a list of meters gives, the percentage, fill
// and texts of a chip, the account colours, and that choosing a meter opens its profile.
#include <cmath>

#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "accounts/ProfileCapacityBar.hpp"
#include "accounts/tests/ProfileViewsTestSupport.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/tests/StoreTestSupport.hpp"

namespace quorlex::accounts {
namespace {

using store::ProfileCapacity;
using store::ProfileMeterEntry;

// The entry's id joins provider and profile id, as in "claude:work", which is the form the palette
// tests compare with. The identity takes the bare id as its name and has no third value, so titles
// read "Codex · x" until a test sets a name of its own.
ProfileMeterEntry meter(const std::string& provider, const std::string& id,
                        std::optional<double> remaining, std::uint64_t full = 0,
                        std::uint64_t scoped = 0, int slot = 0) {
    ProfileMeterEntry e;
    e.id = provider + ":" + id;
    e.profileID = id;
    e.identity = {id, provider, std::nullopt, slot};
    e.capacity = ProfileCapacity{remaining, full, scoped};
    return e;
}

// Ids run p0, p1 and so on and the readings 50, 51 and so on, so a position in the bar can be told
// from the entry. Two calls with the same count give equal lists, which the test of kept chips
// builds on.
std::vector<ProfileMeterEntry> meters(int count) {
    std::vector<ProfileMeterEntry> out;
    for (int i = 0; i < count; ++i) out.push_back(meter("codex", "p" + std::to_string(i), 50.0 + i));
    return out;
}

class CapacityBar : public store::testing::ScriptedStoreTest {
  protected:
    // A preview workspace with one Claude profile, "work".
    void SetUp() override {
        ScriptedStoreTest::SetUp();
        openStore(
            [](store::StoreOptions& options) {
                options.initialConnection = store::WorkspaceConnection::preview();
                // The snapshot lists this one profile, so "claude:work" is a key that can be
                // opened and "codex:gone" is not; the tests of choosing a meter need both
                // outcomes.
                options.initialDemoSnapshot = StateSnapshot::fromJson(
                    {{"daemon_version", "0.1.1"},
                     {"profiles", {{{"provider", "claude"}, {"id", "work"}, {"label", "Work"}}}}});
            },
            false);
    }
};

TEST_F(CapacityBar, ShowsUpToEightChipsInlineAndTheRestInAMenu) {
    struct Case {
        int count;
        bool compact;
        int chips;
        const char* menuLabel;  // none: no menu
        int menuItems;
    };
    // Eight is the limit: 9 meters give 8 chips and a "+1" menu, 12 give 8 and "+4". Compact moves
    // the whole list into the menu, whose label is then the plain total, and keeps the menu with
    // "0" even when there is nothing to list.
    const Case cases[] = {
        {0, false, 0, nullptr, 0}, {1, false, 1, nullptr, 0},  {8, false, 8, nullptr, 0},
        {9, false, 8, "+1", 1},    {12, false, 8, "+4", 4},    {12, true, 0, "12", 12},
        {0, true, 0, "0", 0},
    };
    for (const auto& c : cases) {
        // A new bar for each case keeps the chips and menu of one case out of the next.
        ProfileCapacityBar bar(*store);
        bar.setCompact(c.compact);
        bar.setEntries(meters(c.count));
        SCOPED_TRACE(std::to_string(c.count) + (c.compact ? " compact" : " full"));
        const auto chips = bar.chips();
        ASSERT_EQ(chips.size(), c.chips);
        for (int i = 0; i < chips.size(); ++i)
            EXPECT_EQ(chips[i]->entry().profileID, "p" + std::to_string(i));
        ProfileMeterMenu* menu = bar.menu();
        ASSERT_EQ(menu != nullptr, c.menuLabel != nullptr);
        // The assertion above has already settled that a missing menu was expected, so the case
        // ends here instead of failing.
        if (!menu) continue;
        EXPECT_EQ(menu->countText(), QString::fromUtf8(c.menuLabel));
        const auto items = menu->menu()->actions();
        ASSERT_EQ(items.size(), c.menuItems);
        // The menu goes on where the chips stop.
        if (c.menuItems > 0) {
            // The three spaces before the percentage are part of the searched text, so "p1" cannot
            // match "p12". With 12 meters the first item must be p8 beside the chips, but p0 in
            // the compact bar.
            EXPECT_TRUE(items.front()->text().contains(
                QString::fromStdString(" \u00b7 p" + std::to_string(c.chips) + "   ")))
                << items.front()->text().toStdString();
        }
        EXPECT_EQ(menu->accessibleName(), c.compact ? "Profile meters" : "More profile meters");
    }
}

TEST_F(CapacityBar, AnEqualListKeepsTheChipsAndAChangedOneRebuildsThem) {
    ProfileCapacityBar bar(*store);
    bar.setEntries(meters(2));
    const auto before = bar.chips();
    bar.setEntries(meters(2));
    // The lists hold pointers, so equality means the very same widgets are still in place, not
    // merely chips that look alike.
    EXPECT_EQ(bar.chips(), before);
    auto changed = meters(2);
    changed[1].capacity.remaining = 10;
    bar.setEntries(changed);
    ASSERT_EQ(bar.chips().size(), 2);
    // Compares addresses only; the old chip is not used again once the bar has been given the
    // changed list.
    EXPECT_NE(bar.chips()[1], before[1]);
    EXPECT_EQ(bar.chips()[1]->percentText(), "10%");
}

// A full reset adds 100 to the percentage and also widens the scale of the fill: 40 with one reset
// reads 140% and fills 140 of 200, which is 0.7. Scoped resets change neither number and show up
// as the arrow alone. Without a reading the chip has a dash and no fill, even with two resets in
// reserve.
TEST(CapacityChip, PercentageAndFillCountFullResetsButNotScopedOnes) {
    struct Case {
        std::optional<double> remaining;
        std::uint64_t full, scoped;
        const char* percent;
        double fill;
        bool arrow;
    };
    const Case cases[] = {
        {40.0, 1, 0, "140%", 0.7, false},
        {100.0, 0, 0, "100%", 1.0, false},
        {0.0, 0, 0, "0%", 0.0, false},
        {std::nullopt, 2, 0, "\u2014", 0.0, false},
        {62.5, 0, 2, "62.5%", 0.625, true},
        // Readings outside the range never draw outside the chip.
        {-20.0, 0, 0, "-20%", 0.0, false},
        {130.0, 0, 0, "130%", 1.0, false},
    };
    for (const auto& c : cases) {
        const ProfileCapacityChip chip(meter("claude", "w", c.remaining, c.full, c.scoped));
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(chip.percentText(), QString::fromUtf8(c.percent));
        EXPECT_NEAR(capacityFillFraction(chip.entry().capacity), c.fill, 1e-9);
        EXPECT_EQ(chip.showsScopedResets(), c.arrow);
        EXPECT_EQ(chip.sizeHint().height(), 23);
    }
}

TEST(CapacityChip, FillsFromTheBottomAndOnlyWithinTheChip) {
    const auto render = [](std::optional<double> remaining) {
        ProfileCapacityChip chip(meter("codex", "w", remaining, 0, 0, 3));
        chip.resize(chip.sizeHint());
        return chip.grab().toImage();
    };
    // Both samples come from one column, three pixels in from the right edge, so they differ in
    // height alone.
    const auto pixel = [](const QImage& image, int y) { return image.pixelColor(image.width() - 3, y); };
    const QImage half = render(50.0);
    // In a chip 23 pixels high, drawn at a scale of one, these are rows 19 and 3, one on either
    // side of the edge of a half fill.
    const int bottom = half.height() - 4, top = 3;
    EXPECT_NE(pixel(half, bottom), pixel(half, top));
    // A negative reading is no fill at all, not a fill drawn upwards.
    const QImage negative = render(-40.0);
    // Equal samples would also come from a chip filled to the top, so the next check compares the
    // colour with that of a chip that has no reading.
    EXPECT_EQ(pixel(negative, bottom), pixel(negative, top));
    EXPECT_EQ(pixel(negative, top), pixel(render(std::nullopt), top));
}

TEST(CapacityTexts, SummaryLabelAndMenuTitle) {
    struct Summary {
        ProfileCapacity capacity;
        const char* text;
    };
    // The wording follows the counts: "1 full reset" but "2 full resets", "1 Claude offer" but "3
    // Claude offers". The total counts the reserve, 42.5 + 100 = 142.5, and the second sentence
    // then gives the current part by itself.
    const Summary summaries[] = {
        {{42.5, 1, 0},
         "142.5% remaining in the reported limits.\n42.5% in the current allowance and 1 full "
         "reset in reserve."},
        {{std::nullopt, 2, 0},
         "Usage will appear after a current provider reading.\n2 full resets in reserve."},
        {{80.0, 0, 1},
         "80% remaining in the reported limits.\n1 Claude offer. Each offer applies to its own "
         "usage limit."},
        {{std::nullopt, 0, 3},
         "Usage will appear after a current provider reading.\n3 Claude offers. Each offer "
         "applies to its own usage limit."},
    };
    for (const auto& s : summaries) EXPECT_EQ(s.capacity.summaryText(), s.text);

    auto work = meter("claude", "work", 62.5);
    work.identity.name = "Work";
    EXPECT_EQ(meterMenuTitle(work), "Claude Code \u00b7 Work   62.5%");
    EXPECT_EQ(meterMenuTitle(meter("codex", "x", std::nullopt)), "Codex \u00b7 x   \u2014");

    // A name that is not a known provider gets a capital on each word. The lookup minds case:
    // "claude" becomes "Claude Code", while "CLAUDE" falls through to the plain rule and becomes
    // "Claude".
    EXPECT_EQ(providerDisplayName("gemini cli"), "Gemini Cli");
    EXPECT_EQ(providerDisplayName("CLAUDE"), "Claude");
    // A name equal to the address is spoken once; the next identity, whose name differs, has both.
    store::ProfileIdentity same{"me@example.com", "claude", "me@example.com", 0};
    EXPECT_EQ(identityAccessibilityLabel(same), "Claude Code, me@example.com");
    store::ProfileIdentity named{"Work", "codex", "me@example.com", 0};
    EXPECT_EQ(identityAccessibilityLabel(named), "Codex, Work, me@example.com");
    const ProfileCapacityChip chip(work);
    EXPECT_EQ(chip.accessibleName(), "Claude Code, Work");
    EXPECT_EQ(chip.toolTip(), "Claude Code, Work\n62.5% remaining in the reported limits.");
}

// A round has twelve hues, 1/12 apart, so slot 5 is 5/12. Slot 12 starts the second round at
// 0.0515028, and slot 13 is one step on, 0.1348361. Two such shifts make 0.1030056, which less one
// step of 1/12 is 0.0196723, the hue of slot 24.
TEST(ProfileColors, OneHuePerSlotShiftedInEachFurtherRound) {
    const struct {
        int slot;
        double hue;
    } cases[] = {{0, 0.0}, {5, 5.0 / 12}, {12, 0.0515028}, {13, 0.1348361}, {24, 0.0196723}};
    for (const auto& c : cases) {
        EXPECT_NEAR(profileColor(c.slot, false).hsvHueF(), c.hue, 1e-4) << c.slot;
        EXPECT_NEAR(profileColor(c.slot, true).hsvHueF(), c.hue, 1e-4) << c.slot;
    }
    // The flag leaves the hue alone and trades a strong dark shade for a pale bright one, so a
    // slot stays recognisable in both.
    EXPECT_NEAR(profileColor(5, false).hsvSaturationF(), 0.82, 1e-3);
    EXPECT_NEAR(profileColor(5, false).valueF(), 0.40, 1e-3);
    EXPECT_NEAR(profileColor(5, true).hsvSaturationF(), 0.40, 1e-3);
    EXPECT_NEAR(profileColor(5, true).valueF(), 0.97, 1e-3);
}

TEST_F(CapacityBar, ChoosingAMeterOpensItsProfileInTheRouterSection) {
    ProfileCapacityBar bar(*store);
    bar.setEntries({meter("claude", "work", 70.0)});
    // Presented first, so that its closing at the end is a change the click has made.
    store->palette().setCommandPalettePresented(true);
    QTest::mouseClick(bar.chips().at(0), Qt::LeftButton);
    EXPECT_EQ(store->palette().paletteProfileKey(), std::optional<std::string>("claude:work"));
    EXPECT_EQ(store->selectedSection(), AppSection::radozu);
    EXPECT_FALSE(store->palette().isCommandPalettePresented());
}

TEST_F(CapacityBar, AMeterOfAProfileNoLongerListedOnlyClosesThePalette) {
    ProfileCapacityBar bar(*store);
    bar.setCompact(true);
    bar.setEntries({meter("codex", "gone", 70.0)});
    store->palette().setCommandPalettePresented(true);
    // Triggers the action directly, without opening the popup, which would need a shown window and
    // a place on screen.
    bar.menu()->menu()->actions().at(0)->trigger();
    EXPECT_FALSE(store->palette().paletteProfileKey().has_value());
    EXPECT_EQ(store->selectedSection(), AppSection::agents);
    EXPECT_FALSE(store->palette().isCommandPalettePresented());
}

TEST_F(CapacityBar, TheHeaderBarFollowsTheStoreAndHidesWithoutMeters) {
    QWidget header;
    auto* bar = ProfileCapacityBar::followingStore(*store, &header);
    ASSERT_EQ(bar->entries().size(), 1u);
    EXPECT_EQ(bar->entries()[0].id, "claude:work");
    // Asks isHidden() because the header itself is not shown here: isVisible() would be false
    // whether or not the bar had hidden itself.
    EXPECT_FALSE(bar->isHidden());
    store->applyLocalEdit(StateSnapshot::fromJson({{"daemon_version", "0.1.1"}}));
    EXPECT_TRUE(bar->entries().empty());
    EXPECT_TRUE(bar->isHidden());
}

}  // namespace
}  // namespace quorlex::accounts
