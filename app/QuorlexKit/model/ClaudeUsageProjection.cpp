/*
 * Turns page elements one by one into small JSON rows, matching their labels against fixed English
 * texts and leaving out labels that no rule accepts. Every element enters through row(), which
 * drops what lies outside the Settings dialog, apart from dialogs themselves, and sends the rest
 * to the navigation, account or usage rules. Earlier elements steer later ones: the paths of the
 * dialog, the navigation and the current offer, the open section and a countdown are all kept
 * between calls. Elements must therefore come in document order, parents before children, with a
 * fresh object for each walk.
 */
#include "model/ClaudeUsageProjection.hpp"

#include <algorithm>
#include <array>
#include <regex>
#include <string_view>

#include "protocol/uuid.hpp"

namespace quorlex {

namespace {

using Labels = ClaudeUsageProjection::Labels;
using nlohmann::json;

// An element inside the dialog with any other role is still reported, but as a plain AXGroup.
constexpr std::array keptRoles{"AXButton", "AXPopUpButton", "AXHeading", "AXStaticText", "AXLevelIndicator"};
constexpr std::array usageHeadings{"Usage", "Your usage", "Limit resets", "Usage credits"};
constexpr std::array meterTitles{"This week", "Current session"};
constexpr std::array resetNames{"Weekly reset", "Full reset", "Fable reset"};

// Returns the list's own entry or null, so it serves both as a test and as a lookup. Comparing
// through string_view compares characters, not pointers, and the whole text must match, case
// included.
template <std::size_t N>
const char* among(const std::array<const char*, N>& list, std::string_view text) {
    for (const char* item : list)
        if (text == item) return item;
    return nullptr;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Paths are steps joined by dots. The added dot keeps siblings apart: "1.2" contains "1.2.3" and
// itself, but not "1.20".
bool inside(const std::string& path, const std::string& parent) {
    return path == parent || startsWith(path, parent + ".");
}

bool strictlyInside(const std::string& path, const std::string& parent) {
    return startsWith(path, parent + ".");
}

bool isButton(const std::string& role) { return role == "AXButton" || role == "AXPopUpButton"; }

// The first label text that `accept` takes.
template <typename Accept>
const std::string* firstLabel(const Labels& labels, Accept accept) {
    // The map iterates in key order, so when several labels fit, the one under the alphabetically
    // first key wins. The returned pointer points into `labels` and is valid only as long as that
    // map.
    for (const auto& [key, text] : labels)
        if (accept(text)) return &text;
    return nullptr;
}

bool hasLabel(const Labels& labels, std::string_view wanted) {
    return firstLabel(labels, [&](const std::string& text) { return text == wanted; }) != nullptr;
}

// Built on first use and then reused, as are the other patterns. The hour runs from 1 to 12 and a
// zone of two to five capitals may follow, so "9:05 AM PST" fits and "13:00 PM" does not.
const std::regex& limitHit() {
    static const std::regex expression(
        "^Limit hit\\. You can send new messages when your week resets "
        "(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (?:[1-9]|1[0-2]):[0-5][0-9] "
        "(?:AM|PM)(?: [A-Z]{2,5})?\\.$");
    return expression;
}

// Unlike the limit sentence, this form has no comma after the day and no zone: "Resets Monday 9:00
// AM" fits, "Resets Monday, 9:00 AM" does not.
const std::regex& resetTime() {
    static const std::regex expression(
        "^Resets (?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday) (?:[1-9]|1[0-2]):[0-5][0-9] "
        "(?:AM|PM)$");
    return expression;
}

const std::regex& lastUpdated() {
    static const std::regex expression(
        "^Last updated: (?:just now|less than a minute ago|a few seconds ago|[0-9]{1,2} seconds? ago|"
        "a minute ago|[0-9]{1,3} minutes? ago|(?:[1-9]|1[0-2]):[0-5][0-9] (?:AM|PM))$",
        std::regex::ECMAScript | std::regex::icase);
    return expression;
}

// Searched for anywhere in a label, in any case. Several entries are word stems: "purchas" catches
// both "purchase" and "purchasing", and "\bpay" catches "payment" but not "repay".
const std::regex& purchaseWords() {
    static const std::regex expression(
        "\\$|\\busd\\b|€|£|\\bpay|purchas|\\bbuy\\b|charg|\\bbill|credit|subscri|upgrade|\\bcard\\b|"
        "invoice|price|\\bcost|auto-reload|spend",
        std::regex::ECMAScript | std::regex::icase);
    return expression;
}

// "07% used" reads as "7% used"; anything but 0 to 100 in at most 9 bytes reads as nothing.
std::optional<std::string> meterValue(const std::string& label) {
    constexpr std::string_view used = "% used";
    // The suffix takes 6 of the 9 bytes, which leaves at most three digits, so the stoi below
    // cannot overflow. "100% used" just fits.
    if (label.size() > 9 || !endsWith(label, used)) return std::nullopt;
    const std::string digits = label.substr(0, label.size() - used.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int number = std::stoi(digits);
    // Three digits allow values up to 999, so 101 and above are refused here.
    if (number > 100) return std::nullopt;
    return std::to_string(number) + std::string(used);
}

}  // namespace

ClaudeUsageProjection::ClaudeUsageProjection(std::string page) : page_(std::move(page)) {}

std::optional<json> ClaudeUsageProjection::row(const std::string& path, const std::string& role,
                                               const std::string& subrole, const Labels& labels, bool enabled) {
    // Dialogs are kept wherever they stand, even before Settings is found, and are handled ahead
    // of every other rule.
    if (subrole == "AXApplicationDialog" || subrole == "AXApplicationAlertDialog") {
        json dialog{{"path", path}, {"role", "AXGroup"}, {"sub", subrole}};
        // The first application dialog labelled Settings becomes the root for the rest of the
        // walk. Alert dialogs never do, and a later Settings dialog does not replace it.
        if (!settings_ && subrole == "AXApplicationDialog" && hasLabel(labels, "Settings")) {
            settings_ = path;
            dialog["title"] = "Settings";
        }
        return dialog;
    }
    if (!settings_ || !strictlyInside(path, *settings_)) return std::nullopt;
    // Must be set before the next test, so that the landmark itself already counts as navigation
    // and gets its own row.
    if (subrole == "AXLandmarkNavigation") navigation_ = path;
    if (navigation_ && inside(path, *navigation_)) return navigationRow(path, role, labels, enabled);

    json out{{"path", path}, {"role", among(keptRoles, role) ? role : std::string("AXGroup")}};
    if (isButton(role)) out["enabled"] = enabled;
    if (page_ == "account") return accountRow(std::move(out), role, labels);
    return usageRow(std::move(out), path, role, subrole, labels);
}

// Of the navigation only the landmark itself and its Account and Usage buttons are kept.
std::optional<json> ClaudeUsageProjection::navigationRow(const std::string& path, const std::string& role,
                                                         const Labels& labels, bool enabled) const {
    // Relies on row() calling this only once `navigation_` is set.
    if (path == *navigation_) return json{{"path", path}, {"role", "AXGroup"}, {"sub", "AXLandmarkNavigation"}};
    if (role != "AXButton") return std::nullopt;
    const std::string* title = firstLabel(labels, [](const std::string& t) { return t == "Account" || t == "Usage"; });
    if (!title) return std::nullopt;
    return json{{"path", path}, {"role", role}, {"title", *title}, {"enabled", enabled}};
}

// The organization id follows its label within a few elements, under the key it came from.
json ClaudeUsageProjection::accountRow(json row, const std::string& role, const Labels& labels) {
    if (role == "AXHeading" && hasLabel(labels, "Account")) row["title"] = "Account";
    if (hasLabel(labels, "Organization ID")) {
        row["title"] = "Organization ID";
        // The label's own row returns before the countdown starts, so the next eight elements that
        // reach this method are searched. Navigation elements and dialogs never get here and use
        // up none; meeting the label again restarts the count.
        organizationRows_ = 8;
        return row;
    }
    if (organizationRows_ > 0) {
        --organizationRows_;
        // A hyphenated UUID is 32 hex digits and 4 hyphens, hence 36 characters. The length is
        // checked first, so only texts of that size are parsed.
        for (const auto& [key, text] : labels)
            if (text.size() == 36 && quor_protocol::parse_hyphenated_uuid(text)) row[key] = text;
    }
    return row;
}

void ClaudeUsageProjection::headingTitle(json& row, const Labels& labels) {
    if (const std::string* heading = firstLabel(labels, [](const std::string& t) { return among(usageHeadings, t); })) {
        row["title"] = *heading;
        // "Limit resets" opens the reset section and "Usage credits" closes it; "Usage" and "Your
        // usage" leave it as it was. Either switch forgets the current offer, so its path cannot
        // mark elements of the next section.
        if (*heading == "Limit resets" || *heading == "Usage credits") {
            resetSection_ = *heading == "Limit resets";
            offer_.reset();
        }
        return;
    }
    if (const std::string* t = firstLabel(labels, [](const std::string& x) { return endsWith(x, "usage by product"); }))
        row["title"] = *t;
    else if (const std::string* hit = firstLabel(labels, [](const std::string& x) {
                 // The length test comes first, so the pattern only runs on short texts. A full
                 // sentence is kept word for word; one that merely begins with "Limit hit." is cut
                 // down to those words by the last branch.
                 return x.size() <= 160 && std::regex_match(x, limitHit());
             }))
        row["title"] = *hit;
    else if (firstLabel(labels, [](const std::string& x) { return startsWith(x, "Limit hit."); }))
        row["title"] = "Limit hit.";
}

json ClaudeUsageProjection::usageRow(json row, const std::string& path, const std::string& role,
                                     const std::string& subrole, const Labels& labels) {
    // Headings go first because headingTitle can open or close the reset section, which the tests
    // below depend on.
    if (role == "AXHeading") headingTitle(row, labels);
    if (role == "AXStaticText") {
        if (const std::string* t = firstLabel(labels, [](const std::string& x) {
                return x.size() <= 96 && (std::regex_match(x, resetTime()) || std::regex_match(x, lastUpdated()));
            }))
            row["value"] = *t;
        // Accepted only in the reset section, and it overwrites a time text found just above.
        if (resetSection_ && hasLabel(labels, "No resets right now")) row["value"] = "No resets right now";
    }
    if (role == "AXLevelIndicator") {
        // Meters are read from the exact keys "title" and "value", not from whichever label fits.
        // An unknown title or unreadable value is left off, but the row is still kept.
        const auto title = labels.find("title");
        if (title != labels.end() && among(meterTitles, title->second)) row["title"] = title->second;
        const auto value = labels.find("value");
        if (value != labels.end()) {
            if (auto reading = meterValue(value->second)) row["value"] = *reading;
        }
    }
    if (role == "AXButton" && hasLabel(labels, "Refresh")) row["title"] = "Refresh";
    // Everything below concerns reset offers, so outside that section the row is finished.
    if (!resetSection_) return row;

    if (subrole == "AXApplicationGroup") {
        row["sub"] = "AXApplicationGroup";
        // An application group becomes the current offer, replacing the previous one, even when it
        // carries none of the known reset names.
        offer_ = path;
        if (const std::string* name = firstLabel(labels, [](const std::string& t) { return among(resetNames, t); }))
            row["title"] = *name;
    }
    if (isButton(role)) {
        // The prefix is 15 characters long, so substr(15) leaves the reset's name: "Reset for free
        // Full reset" gives "Full reset", which is in the list. Testing the prefix first also
        // guarantees that the text is long enough for substr.
        if (const std::string* reset = firstLabel(labels, [](const std::string& t) {
                return startsWith(t, "Reset for free ") && among(resetNames, std::string_view(t).substr(15));
            }))
            row["title"] = *reset;
    }
    // Applies to the offer's group and everything beneath it, not only to buttons. The fixed word
    // goes under "desc", so a title set above stays and the matching label text is not copied.
    if (offer_ && inside(path, *offer_) &&
        firstLabel(labels, [](const std::string& t) { return std::regex_search(t, purchaseWords()); }))
        row["desc"] = "purchase";
    return row;
}

}  // namespace quorlex
