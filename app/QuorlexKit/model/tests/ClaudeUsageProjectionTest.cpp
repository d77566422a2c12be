// The usage-page projection over small walks: what the settings dialog lets through, the
// texts and meters that become values, the reset offers' purchase marks, and the account
// page's organization id.
#include <gtest/gtest.h>

#include "model/ClaudeUsageProjection.hpp"

namespace quorlex {
namespace {

using nlohmann::json;
using Labels = ClaudeUsageProjection::Labels;

// Aggregate initialised in the order path, role, subrole, labels, enabled. The flag comes last
// with a default so that a row can leave it out; a new member placed before it would shift every
// braced row below.
struct Element {
    std::string path, role, subrole;
    Labels labels;
    bool enabled = true;
};

// A projection already inside the settings dialog at path "1".
ClaudeUsageProjection inSettings(const std::string& page = "usage") {
    ClaudeUsageProjection projection(page);
    // The row's result is dropped because only its effect on the projection matters: it opens the
    // walk at path "1". Without it, the rows that follow at "1.x" would all yield nullopt, as the
    // rows before the dialog do in the first test.
    projection.row("1", "AXGroup", "AXApplicationDialog", {{"title", "Settings"}}, true);
    return projection;
}

// The projection keeps state from row to row, so the order of feed calls in a test is the order of
// the walk. A nullopt means the element is left out altogether; tests that use -> on the result
// rely on the element being kept, even if stripped of its texts.
std::optional<json> feed(ClaudeUsageProjection& p, const Element& e) {
    return p.row(e.path, e.role, e.subrole, e.labels, e.enabled);
}

TEST(ClaudeUsageProjection, OnlyTheFirstSettingsDialogOpensTheWalk) {
    ClaudeUsageProjection p("usage");
    // This same text is kept as a value inside the dialog, so here it is the position in the walk
    // that drops it, not the wording.
    EXPECT_EQ(feed(p, {"0", "AXStaticText", "", {{"value", "Resets Monday 9:00 AM"}}}), std::nullopt)
        << "before the settings dialog";
    // An alert dialog with the right title and, next, a plain dialog with another title are both
    // reported, but without their titles. The heading at 3.0 then shows that neither one opened
    // the walk.
    EXPECT_EQ(feed(p, {"2", "AXGroup", "AXApplicationAlertDialog", {{"title", "Settings"}}}),
              (json{{"path", "2"}, {"role", "AXGroup"}, {"sub", "AXApplicationAlertDialog"}}));
    EXPECT_EQ(feed(p, {"3", "AXGroup", "AXApplicationDialog", {{"title", "Other"}}}),
              (json{{"path", "3"}, {"role", "AXGroup"}, {"sub", "AXApplicationDialog"}}));
    EXPECT_EQ(feed(p, {"3.0", "AXHeading", "", {{"title", "Usage"}}}), std::nullopt) << "neither is the settings";

    // The name may arrive as a description instead of a title; it still opens the walk and is
    // written under "title".
    EXPECT_EQ(feed(p, {"1", "AXGroup", "AXApplicationDialog", {{"description", "Settings"}}}),
              (json{{"path", "1"}, {"role", "AXGroup"}, {"sub", "AXApplicationDialog"}, {"title", "Settings"}}));
    // Being inside is decided by whole path components. "10.2" starts with the character "1" but
    // is no descendant of "1", so a bare string prefix test would wrongly let it through.
    EXPECT_EQ(feed(p, {"10.2", "AXHeading", "", {{"title", "Usage"}}}), std::nullopt) << "10.2 is not inside 1";
    // The link is kept as a plain group so that its place in the tree survives, while its role and
    // its title "Docs" are lost.
    EXPECT_EQ(feed(p, {"1.0", "AXLink", "", {{"title", "Docs"}}}), (json{{"path", "1.0"}, {"role", "AXGroup"}}))
        << "an unkept role is a group without an enabled flag";
    // A kept control reports its enabled flag even when false, and an element with no labels
    // simply has no title key.
    EXPECT_EQ(feed(p, {"1.1", "AXPopUpButton", "", {}, false}),
              (json{{"path", "1.1"}, {"role", "AXPopUpButton"}, {"enabled", false}}));
}

// The landmark at 1.0 puts the rows below it under a stricter filter than the rest of the dialog.
// The filter follows the path, so it ends by itself at the sibling 1.1.
TEST(ClaudeUsageProjection, NavigationKeepsOnlyItsAccountAndUsageButtons) {
    ClaudeUsageProjection p = inSettings();
    EXPECT_EQ(feed(p, {"1.0", "AXGroup", "AXLandmarkNavigation", {}}),
              (json{{"path", "1.0"}, {"role", "AXGroup"}, {"sub", "AXLandmarkNavigation"}}));
    // Other navigation buttons vanish completely; elsewhere an unwanted text leaves at least a
    // path and a role.
    EXPECT_EQ(feed(p, {"1.0.0", "AXButton", "", {{"title", "Billing"}}}), std::nullopt);
    // The right word is not enough: it has to sit on a button.
    EXPECT_EQ(feed(p, {"1.0.1", "AXStaticText", "", {{"value", "Usage"}}}), std::nullopt);
    EXPECT_EQ(feed(p, {"1.0.2", "AXButton", "", {{"description", "Usage"}}, false}),
              (json{{"path", "1.0.2"}, {"role", "AXButton"}, {"title", "Usage"}, {"enabled", false}}));
    EXPECT_EQ(feed(p, {"1.1", "AXHeading", "", {{"title", "Your usage"}}}),
              (json{{"path", "1.1"}, {"role", "AXHeading"}, {"title", "Your usage"}}))
        << "after the navigation";
}

// The meter rows fix how a percentage is read. "100% used" passes unchanged and "07% used" is
// written back as "7% used", so the number is parsed and not copied. 101, -5, 1000 and "abc" lose
// the value but keep the meter and its title. The meter's name is taken from the title alone:
// given as a description it is dropped, while the 5% stays.
TEST(ClaudeUsageProjection, TextsMetersAndHeadingsOfTheUsagePage) {
    struct Case {
        Element element;
        json expected;
    };
    // A refused text costs the element its value, not its place. An hour of 13 with PM and an all
    // lower-case weekday are refused, yet "last updated" is accepted with a small first letter.
    // "No resets right now" loses its value here because no "Limit resets" heading came before it.
    // A limit heading is kept whole when its reset sentence is recognised; with any other ending,
    // as in "Come back later.", it is cut to "Limit hit."
    const Case cases[] = {
        {{"1.1", "AXStaticText", "", {{"value", "Resets Monday 9:00 AM"}}},
         {{"path", "1.1"}, {"role", "AXStaticText"}, {"value", "Resets Monday 9:00 AM"}}},
        {{"1.1", "AXStaticText", "", {{"value", "Resets Monday 13:00 PM"}}}, {{"path", "1.1"}, {"role", "AXStaticText"}}},
        {{"1.1", "AXStaticText", "", {{"value", "resets monday 9:00 am"}}}, {{"path", "1.1"}, {"role", "AXStaticText"}}},
        {{"1.1", "AXStaticText", "", {{"value", "last updated: Just now"}}},
         {{"path", "1.1"}, {"role", "AXStaticText"}, {"value", "last updated: Just now"}}},
        {{"1.1", "AXStaticText", "", {{"value", "Last updated: 12 minutes ago"}}},
         {{"path", "1.1"}, {"role", "AXStaticText"}, {"value", "Last updated: 12 minutes ago"}}},
        {{"1.1", "AXStaticText", "", {{"value", "No resets right now"}}}, {{"path", "1.1"}, {"role", "AXStaticText"}}},
        {{"1.2", "AXLevelIndicator", "", {{"title", "This week"}, {"value", "100% used"}}},
         {{"path", "1.2"}, {"role", "AXLevelIndicator"}, {"title", "This week"}, {"value", "100% used"}}},
        {{"1.2", "AXLevelIndicator", "", {{"title", "Current session"}, {"value", "07% used"}}},
         {{"path", "1.2"}, {"role", "AXLevelIndicator"}, {"title", "Current session"}, {"value", "7% used"}}},
        {{"1.2", "AXLevelIndicator", "", {{"title", "This week"}, {"value", "101% used"}}},
         {{"path", "1.2"}, {"role", "AXLevelIndicator"}, {"title", "This week"}}},
        {{"1.2", "AXLevelIndicator", "", {{"title", "This week"}, {"value", "-5% used"}}},
         {{"path", "1.2"}, {"role", "AXLevelIndicator"}, {"title", "This week"}}},
        {{"1.2", "AXLevelIndicator", "", {{"title", "This week"}, {"value", "abc% used"}}},
         {{"path", "1.2"}, {"role", "AXLevelIndicator"}, {"title", "This week"}}},
        {{"1.2", "AXLevelIndicator", "", {{"title", "This week"}, {"value", "1000% used"}}},
         {{"path", "1.2"}, {"role", "AXLevelIndicator"}, {"title", "This week"}}},
        {{"1.2", "AXLevelIndicator", "", {{"description", "This week"}, {"value", "5% used"}}},
         {{"path", "1.2"}, {"role", "AXLevelIndicator"}, {"value", "5% used"}}},
        {{"1.3", "AXHeading", "", {{"title", "Claude Code usage by product"}}},
         {{"path", "1.3"}, {"role", "AXHeading"}, {"title", "Claude Code usage by product"}}},
        {{"1.3", "AXHeading", "", {{"title", "Limit hit. You can send new messages when your week resets Monday, 9:00 AM PST."}}},
         {{"path", "1.3"}, {"role", "AXHeading"},
          {"title", "Limit hit. You can send new messages when your week resets Monday, 9:00 AM PST."}}},
        {{"1.3", "AXHeading", "", {{"title", "Limit hit. Come back later."}}},
         {{"path", "1.3"}, {"role", "AXHeading"}, {"title", "Limit hit."}}},
        {{"1.4", "AXButton", "", {{"title", "Refresh"}}, false},
         {{"path", "1.4"}, {"role", "AXButton"}, {"enabled", false}, {"title", "Refresh"}}},
    };
    for (const auto& c : cases) {
        // Headings change what later rows yield, so each case starts from a fresh projection;
        // sharing one would make the results depend on the order of the table.
        ClaudeUsageProjection p = inSettings();
        // The failure message names the case by its first label, so every row of the table must
        // have at least one.
        EXPECT_EQ(feed(p, c.element), c.expected) << c.element.labels.begin()->second;
    }
}

// The purchase mark depends on three things at once: a "Limit resets" heading already seen, a path
// below an offer group, and a title that reads as a purchase. The steps share one projection and
// take these away one by one.
TEST(ClaudeUsageProjection, ResetOffersMarkPurchasesUntilTheCreditsHeading) {
    ClaudeUsageProjection p = inSettings();
    const Element buy{"1.2", "AXButton", "", {{"title", "Buy more usage"}}};
    // The button is kept with its title and only the mark is missing. The same words in other
    // capitals are marked further down, once they stand inside an offer.
    EXPECT_FALSE(feed(p, buy)->contains("desc")) << "before the reset section";

    // Fed for its effect: this heading starts the reset section.
    feed(p, {"1.3", "AXHeading", "", {{"title", "Limit resets"}}});
    // The section is open but no offer group has been met, so a purchase title alone gets no mark.
    EXPECT_FALSE(feed(p, {"1.4", "AXButton", "", {{"title", "Add $5"}}})->contains("desc")) << "outside any offer";
    // The text that yields no value on a page without the reset heading is copied here.
    EXPECT_EQ(feed(p, {"1.4", "AXStaticText", "", {{"value", "No resets right now"}}})->value("value", ""),
              "No resets right now");
    // Inside the section an application group with a reset title keeps its subrole and title, and
    // becomes the offer that covers the 1.5.x paths.
    EXPECT_EQ(feed(p, {"1.5", "AXGroup", "AXApplicationGroup", {{"title", "Weekly reset"}}}),
              (json{{"path", "1.5"}, {"role", "AXGroup"}, {"sub", "AXApplicationGroup"}, {"title", "Weekly reset"}}));
    // Comparing the whole object also proves that the free reset has no "desc".
    EXPECT_EQ(feed(p, {"1.5.0", "AXButton", "", {{"title", "Reset for free Weekly reset"}}}),
              (json{{"path", "1.5.0"}, {"role", "AXButton"}, {"enabled", true}, {"title", "Reset for free Weekly reset"}}));
    EXPECT_EQ(feed(p, {"1.5.1", "AXButton", "", {{"title", "Add $5"}}})->value("desc", ""), "purchase");
    // The purchase words are matched without regard to case.
    EXPECT_EQ(feed(p, {"1.5.2", "AXButton", "", {{"title", "BUY more usage"}}})->value("desc", ""), "purchase");
    // "Buyer" begins with "Buy" but is another word, so the match has to end at a word boundary.
    EXPECT_FALSE(feed(p, {"1.5.3", "AXButton", "", {{"title", "Buyer guide"}}})->contains("desc"));
    EXPECT_FALSE(feed(p, {"1.6", "AXButton", "", {{"title", "Add €5"}}})->contains("desc")) << "after the offer";

    // This heading closes the reset section. The group after it keeps neither subrole nor offer
    // status, so the "Add $5" below it stays unmarked although its path lies inside a group.
    feed(p, {"1.7", "AXHeading", "", {{"title", "Usage credits"}}});
    EXPECT_FALSE(feed(p, {"1.8", "AXGroup", "AXApplicationGroup", {{"title", "Full reset"}}})->contains("sub"));
    EXPECT_FALSE(feed(p, {"1.8.0", "AXButton", "", {{"title", "Add $5"}}})->contains("desc"));
}

// The "Organization ID" label opens a window over the next eight elements in which a hyphenated id
// may be copied as a value. The rows before, at and after its edge use the same id, so its
// position decides.
TEST(ClaudeUsageProjection, TheAccountPageCopiesAnOrganizationIdWithinEightElements) {
    const std::string id = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
    ClaudeUsageProjection p = inSettings("account");
    EXPECT_EQ(feed(p, {"1.0", "AXHeading", "", {{"title", "Account"}}}),
              (json{{"path", "1.0"}, {"role", "AXHeading"}, {"title", "Account"}}));
    // The element itself is reported; a well-formed id is withheld until the label has been seen.
    EXPECT_FALSE(feed(p, {"1.1", "AXStaticText", "", {{"value", id}}})->contains("value")) << "before the label";
    EXPECT_EQ(feed(p, {"1.2", "AXStaticText", "", {{"title", "Organization ID"}}})->value("title", ""), "Organization ID");
    // These seven use up the window without matching. They all have the path 1.3, so the window
    // counts rows fed and not distinct paths. With the next row that makes 7 + 1 = 8, the last
    // place allowed.
    for (int n = 0; n < 7; ++n) feed(p, {"1.3", "AXStaticText", "", {{"value", "not an id"}}});
    // The id in "help" has no hyphens and leaves no trace in the output.
    EXPECT_EQ(feed(p, {"1.4", "AXStaticText", "", {{"value", id}, {"help", "3F2504E04F8911D39A0C0305E82C3301"}}}),
              (json{{"path", "1.4"}, {"role", "AXStaticText"}, {"value", id}}))
        << "the 8th element, only the hyphenated form";
    EXPECT_FALSE(feed(p, {"1.5", "AXStaticText", "", {{"value", id}}})->contains("value")) << "the 9th";
}

}  // namespace
}  // namespace quorlex
