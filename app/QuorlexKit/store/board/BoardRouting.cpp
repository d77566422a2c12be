/*
 * Works out a board record's device, recipe, tier, class, rank and priority from its labels or,
 * for records from a known source, from text lines at set positions. BoardRouting::of picks one of
 * the two ways, and the source way checks the header before it chooses the loop, task or backlog
 * reader. Those readers locate fields relative to one another through lineValue and pass what they
 * find to finish, which validates ids and derives tier and class. Text that does not fit leaves
 * fields empty. Device names are looked up last, once the device id is known.
 */
#include "store/board/BoardRouting.hpp"

#include "store/board/BoardCatalog.hpp"

#include <QChar>
#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "model/JsonFields.hpp"
#include "model/ProductNames.hpp"
#include "model/Uuid.hpp"

namespace quorlex::store {

namespace {

using Lines = std::vector<std::string>;
using Labels = std::map<std::string, std::string>;

// Null means the label is absent, which callers tell apart from a present but empty one. The
// pointer refers into the map and lives no longer than its entry.
const std::string* labelOf(const Labels& labels, const char* key) {
    const auto it = labels.find(key);
    return it == labels.end() ? nullptr : &it->second;
}

// An optional sign and ASCII digits, the whole text, within 64 bits.
std::optional<std::int64_t> integerOf(const std::string& text) {
    std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    // Stops empty text and a lone sign here, so text[0] below can be read.
    if (start == text.size()) return std::nullopt;
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](unsigned char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    // from_chars takes a minus but no plus, so only a plus is skipped: "+12" reads as 12, while
    // "+-5" has already failed the digit check.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal floating-point number, the whole text; only a finite one is kept.
std::optional<double> finiteNumberOf(const std::string& text) {
    // from_chars, not strtod: the user's locale must not change what a rank reads as.
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // The plus is skipped only when no minus follows. "+1.5" reads as 1.5, but "+-1.5" keeps its
    // plus and from_chars refuses it.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars also accepts "inf" and "nan", hence the isfinite check. Comparing end with last
    // refuses trailing text such as "1.5x".
    if (first == last || error != std::errc() || end != last || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string trimmedLower(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    std::string out = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Blanks, tabs and letter case are forgiven here, unlike in the other field values, which must
// match exactly.
std::optional<ModelTier> tierOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return fromRawValue<ModelTier>(trimmedLower(*text));
}

template <std::size_t N>
bool oneOf(const std::optional<std::string>& value, const std::array<const char*, N>& words) {
    return value && std::find(words.begin(), words.end(), *value) != words.end();
}

// Ends every source layout: ids checked, and a tier read from a "<work|report|review>-<tier>"
// recipe, else from the explicit tier line only when there is no valid recipe.
BoardRouting finish(const std::optional<std::string>& node, const std::optional<std::string>& recipe,
                    const std::optional<std::string>& tierText) {
    BoardRouting r;
    r.deviceID = routingToken(node);
    r.recipe = routingToken(recipe);
    if (r.recipe) {
        // Exactly one dash is allowed. A valid recipe of another shape, such as "work-a-b", is
        // kept but gives no tier, and the tier line is not consulted either.
        const auto dash = r.recipe->find('-');
        const std::string head = r.recipe->substr(0, dash);
        if (dash != std::string::npos && r.recipe->find('-', dash + 1) == std::string::npos &&
            (head == "work" || head == "report" || head == "review"))
            r.tier = tierOf(r.recipe->substr(dash + 1));
    } else {
        r.tier = tierOf(tierText);
    }
    if (r.tier) r.modelClass = modelClass(*r.tier);
    return r;
}

bool headerHolds(const Labels& labels, const Lines& lines, const std::string& kind) {
    const std::string* id = labelOf(labels, "quor_id");
    if (!id || lines.size() < 6 || !lines[1].empty()) return false;
    if (lines[2] != "D1 " + kind + " " + *id || !lines[3].starts_with("Source state: "))
        return false;
    const std::string revision = "Source revision: ";
    return lines[4].starts_with(revision) && integerOf(lines[4].substr(revision.size()));
}

// Reads forward from the recipe at index 5. Each optional line that is present moves the next one
// down: with node at 6 and role at 7, grade is looked for at 8. A missing or unknown grade rejects
// the whole layout, recipe and device included.
BoardRouting readLoop(const Lines& lines) {
    const auto recipe = BoardRouting::lineValue("recipe", 5, lines);
    if (!recipe) return {};
    const auto node = BoardRouting::lineValue("node", 6, lines);
    std::size_t n = node ? 7 : 6;
    if (BoardRouting::lineValue("role", n, lines)) ++n;
    if (!oneOf(BoardRouting::lineValue("grade", n, lines), std::array{"watch", "tend", "climb"}))
        return {};
    return finish(node, recipe, std::nullopt);
}

std::optional<std::size_t> priorityLine(const Lines& lines) {
    std::optional<std::size_t> found;
    for (std::size_t i = 5; i < lines.size(); ++i) {
        const auto value = BoardRouting::lineValue("priority", i, lines);
        if (!value || !integerOf(*value)) continue;
        if (found) return std::nullopt;  // two priorities: the layout is not ours
        found = i;
    }
    return found;
}

// Reads backward from the priority line p. For p = 8 with node at 7 and preferredRole at 6, the
// recipe must be at 5. Without a recipe nothing is kept, not even the device or priority.
BoardRouting readTask(const Lines& lines, std::size_t p) {
    const auto node = BoardRouting::lineValue("node", p - 1, lines);
    std::size_t n = node ? p - 2 : p - 1;
    if (BoardRouting::lineValue("preferredRole", n, lines)) --n;
    const auto recipe = BoardRouting::lineValue("recipe", n, lines);
    if (!recipe) return {};
    BoardRouting r = finish(node, recipe, std::nullopt);
    r.priority = integerOf(*BoardRouting::lineValue("priority", p, lines));
    return r;
}

// Reads on both sides of the priority line p: role and node after it, recipe, tier and an anchor
// line before it. For p = 8 with recipe at 7 and tier at 6, the anchor is expected at 5.
BoardRouting readBacklog(const Lines& lines, std::size_t p) {
    std::size_t m = p + 1;
    if (BoardRouting::lineValue("role", m, lines)) ++m;
    const auto node = BoardRouting::lineValue("node", m, lines);
    const auto recipe = BoardRouting::lineValue("recipe", p - 1, lines);
    std::size_t n = recipe ? p - 2 : p - 1;
    std::optional<std::string> tierText = BoardRouting::lineValue("tier", n, lines);
    if (tierText) --n;
    const auto rank = BoardRouting::lineValue("rank", n, lines);
    const std::optional<double> rankNumber = rank ? finiteNumberOf(*rank) : std::nullopt;
    // The anchor is a finite rank, a known size or a known kind. It shows that the lines above
    // priority really are fields; without it the recipe, tier and priority are not trusted.
    const bool anchored =
        rankNumber ||
        oneOf(BoardRouting::lineValue("size", n, lines), std::array{"xs", "s", "m", "l", "xl"}) ||
        oneOf(BoardRouting::lineValue("kind", n, lines), std::array{"work", "report", "plan"});
    if (!anchored) return finish(node, std::nullopt, std::nullopt);  // the device alone
    BoardRouting r = finish(node, recipe, tierText);
    r.backlogRank = rankNumber;
    r.priority = integerOf(*BoardRouting::lineValue("priority", p, lines));
    return r;
}

BoardRouting readSourceLines(const Labels& labels, const Lines& lines) {
    const std::string* kind = labelOf(labels, "quor_kind");
    if (!kind || (*kind != "task" && *kind != "loop" && *kind != "backlog")) return {};
    if (!headerHolds(labels, lines, *kind)) return {};
    if (*kind == "loop") return readLoop(lines);
    const auto p = priorityLine(lines);
    // Task and backlog layouts are both located by the priority line, so without a single integer
    // priority neither can be read.
    if (!p) return {};
    return *kind == "task" ? readTask(lines, *p) : readBacklog(lines, *p);
}

BoardRouting readLabels(const Labels& labels) {
    BoardRouting r;
    if (const auto* v = labelOf(labels, "priority")) r.priority = integerOf(*v);
    if (const auto* v = labelOf(labels, "rank")) r.backlogRank = finiteNumberOf(*v);
    if (const auto* v = labelOf(labels, "tier")) r.tier = tierOf(*v);
    // A readable tier decides the class, and class labels count only without one.
    if (r.tier) {
        r.modelClass = modelClass(*r.tier);
    } else {
        // A present "class" label is the one read, whatever "model_class" says.
        const std::string* c = labelOf(labels, "class");
        if (!c) c = labelOf(labels, "model_class");
        if (c) r.modelClass = fromRawValue<ModelClass>(trimmedLower(*c));
    }
    if (const auto* v = labelOf(labels, "target_device")) r.deviceID = routingToken(*v);
    return r;
}

// A device name as shown: trimmed of blanks and tabs, 1 to 80 characters, no control or format
// characters.
std::optional<std::string> usableName(const std::string& raw) {
    QString name = QString::fromStdString(raw);
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype a = 0, b = name.size();
    while (a < b && blank(name[a])) ++a;
    while (b > a && blank(name[b - 1])) --b;
    name = name.mid(a, b - a);
    if (name.isEmpty()) return std::nullopt;
    // Goes by code points rather than QChar units, so a character stored as a surrogate pair is
    // judged by its own category.
    for (const char32_t c : name.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return std::nullopt;
    }
    // Length is counted in graphemes, so a letter with a combining accent counts as one.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, name);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) ++count;
    if (count > 80) return std::nullopt;
    return name.toStdString();
}

}  // namespace

std::optional<std::string> routingToken(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 128) return std::nullopt;
    if (!std::isalnum(static_cast<unsigned char>((*text)[0]))) return std::nullopt;
    const bool valid = std::all_of(text->begin(), text->end(), [](unsigned char c) {
        // std::isalnum depends on the locale, so the bound at 0x80 keeps the token to ASCII, its
        // first byte included.
        return c < 0x80 && (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':');
    });
    return valid ? text : std::nullopt;
}

std::optional<std::string> BoardRouting::lineValue(const std::string& key, std::size_t index,
                                                   const std::vector<std::string>& lines) {
    // Refusing indexes below 5 keeps header lines from being read as fields, and lets the readers
    // try positions such as p - 2 without checking them first.
    if (index < 5 || index >= lines.size()) return std::nullopt;
    const std::string head = key + ": ";
    if (!lines[index].starts_with(head)) return std::nullopt;
    return lines[index].substr(head.size());
}

BoardRouting BoardRouting::of(const std::map<std::string, std::string>& labels,
                              const std::vector<std::string>& lines,
                              const std::map<std::string, std::string>& deviceNames) {
    const std::string* source = labelOf(labels, "quor_source");
    // A sourced record whose header or layout fails gets an empty routing; its labels are not used
    // as a fallback.
    const bool sourced = source && (*source == "tarvell-d1-v1" || *source == "quor-d1-v1");
    BoardRouting r = sourced ? readSourceLines(labels, lines) : readLabels(labels);
    if (r.deviceID)
        if (const auto it = deviceNames.find(*r.deviceID); it != deviceNames.end())
            r.deviceName = usableName(it->second);
    return r;
}

BoardRouting BoardRouting::of(const BoardEntry& entry,
                              const std::map<std::string, std::string>& deviceNames) {
    // Starts from the routing already held by the entry. A stored device name stays when the map
    // lacks the id, but a listed name replaces it, and an unusable one clears it.
    BoardRouting r = entry.routing;
    if (r.deviceID)
        if (const auto it = deviceNames.find(*r.deviceID); it != deviceNames.end())
            r.deviceName = usableName(it->second);
    return r;
}

std::optional<std::string> BoardRouting::deviceLabel() const {
    if (!deviceID) return std::nullopt;
    const std::string id = displayCloudName(*deviceID);
    if (!deviceName) return id;
    const std::string name = displayCloudName(*deviceName);
    // Both sides are compared in display form, so a name that shows the same as its id is not
    // printed twice.
    return name == id ? id : name + " \u00B7 " + id;
}

std::optional<std::string> BoardRouting::compactDeviceLabel() const {
    if (deviceName) return displayCloudName(*deviceName);
    if (!deviceID) return std::nullopt;
    // Only an id that parses as a UUID is shortened; cutting a readable id such as "workstation-2"
    // would leave "workstat".
    if (Uuid::parse(*deviceID)) return deviceID->substr(0, 8);
    return displayCloudName(*deviceID);
}

}  // namespace quorlex::store
