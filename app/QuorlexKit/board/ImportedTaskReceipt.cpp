/*
 * Reads the outcome block at the end of an imported task's text into a receipt, and words its
 * delivery and states for display. ImportedTaskReceipt::of checks the entry's kind label, head and
 * status, finds the update line, then hands the lines below it to readTrailers, which fills in the
 * delivery, the attempts and the last host. A wrong structure gives no receipt at all, while a
 * trailer whose JSON cannot be read leaves just its own part empty. The functions share no state
 * that changes, so they need no order of calls.
 */
#include "board/ImportedTaskReceipt.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "board/BoardSourceRecord.hpp"
#include "model/JsonFields.hpp"
#include "model/ProductNames.hpp"

namespace quorlex::board {

namespace {

using Receipt = ImportedTaskReceipt;

// A missing word never equals a key, so it ends like an unknown one, with none. The views returned
// point at the string literals, not into the table, which is a temporary at the calls here.
std::optional<std::string_view> lookup(const std::optional<std::string>& word,
                                       const std::array<std::pair<std::string_view, std::string_view>, 3>& table) {
    for (const auto& [key, text] : table)
        if (word == key) return text;
    return std::nullopt;
}

Receipt::Delivery readDelivery(const Json& value) {
    ObjectReader in(value);
    return {in.optional<std::string>("pr"), in.optional<std::string>("checks"), in.optional<std::string>("verdict")};
}

Receipt::Attempt readAttempt(const Json& value) {
    ObjectReader in(value);
    Receipt::Attempt a;
    a.node = in.optional<std::string>("node");
    a.state = in.optional<std::string>("state");
    a.fence = in.required<std::int64_t>("fence");
    a.started = in.optional<std::int64_t>("started");
    a.updated = in.optional<std::int64_t>("updated");
    a.finished = in.optional<std::int64_t>("finished");
    return a;
}

// A trailer's JSON, read whole or not at all.
template <class Read>
auto readTrailer(const std::string& value, Read read) -> std::optional<decltype(read(Json()))> {
    const Json json = Json::parse(value, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        return read(json);
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

// An element that throws ends the whole read, so readTrailer returns none and the receipt keeps no
// attempts rather than some of them.
std::vector<Receipt::Attempt> readAttempts(const Json& value) {
    if (!value.is_array()) throw DecodeError("expected a list");
    std::vector<Receipt::Attempt> out;
    out.reserve(value.size());
    for (const auto& element : value) out.push_back(readAttempt(element));
    return out;
}

// ASCII only, whatever the locale: "web-01" passes, "web 01" and "web.01" do not.
bool plainNode(const std::string& node) {
    return !node.empty() && node.size() <= 96 && std::all_of(node.begin(), node.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The host of the attempt with the greatest fence (the first of equals), when it ran and names
// its node plainly.
std::optional<std::string> lastHostOf(const std::vector<Receipt::Attempt>& attempts) {
    const Receipt::Attempt* latest = nullptr;
    // With fences 2, 5 and 5 the second attempt is taken. If that one fails the test below there
    // is no host; an earlier attempt is not tried instead.
    for (const auto& a : attempts)
        if (!latest || a.fence > latest->fence) latest = &a;
    if (!latest || latest->fence < 1 || latest->started.value_or(0) < 1 || !latest->node || !plainNode(*latest->node))
        return std::nullopt;
    return displayCloudName(*latest->node);
}

// The one "created: " / "updated: " pair after the head; none when there is none or several.
std::optional<std::size_t> updateLine(const std::vector<std::string>& lines) {
    std::optional<std::size_t> found;
    // The pair can start no earlier than the sixth line, so k - 1 is in range and a text needs at
    // least seven lines. Both prefixes are nine characters long, hence the 9 where the numbers are
    // cut out.
    for (std::size_t k = 6; k < lines.size(); ++k) {
        if (!lines[k].starts_with("updated: ") || !lines[k - 1].starts_with("created: ") ||
            !decimalInteger(std::string_view(lines[k - 1]).substr(9)))
            continue;
        // A second pair, for instance one quoted in the task's own text, leaves it open which is
        // the block's, so neither is used.
        if (found) return std::nullopt;
        found = k;
    }
    return found;
}

// The trailer lines after the update line, in their fixed order, each at most once.
bool readTrailers(const std::vector<std::string>& lines, std::size_t from, Receipt& r) {
    static constexpr std::array<std::string_view, 4> keys = {"delivery", "needs", "recordRefs", "attempts"};
    // The first key still allowed. After "delivery" it is 1, so "attempts" may follow with the two
    // between left out; after "attempts" it is 4, and any further line fails, a repeat too.
    std::size_t next = 0;
    for (std::size_t i = from; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto colon = line.find(':');
        // An empty line, or "needs:" without the space after it, rejects the whole receipt.
        if (colon == std::string::npos || colon + 1 >= line.size() || line[colon + 1] != ' ') return false;
        const std::string_view key = std::string_view(line).substr(0, colon);
        const auto at = std::find(keys.begin() + static_cast<std::ptrdiff_t>(next), keys.end(), key);
        if (at == keys.end()) return false;
        next = static_cast<std::size_t>(at - keys.begin()) + 1;
        const std::string value = line.substr(colon + 2);
        // Unreadable JSON leaves this none and the receipt still stands. "needs" and "recordRefs"
        // are checked for their place but their values are not read.
        if (key == "delivery") r.delivery = readTrailer(value, readDelivery);
        if (key == "attempts") {
            r.attempts = readTrailer(value, readAttempts).value_or(std::vector<Receipt::Attempt>{});
            r.lastHost = lastHostOf(r.attempts);
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> deliveryDecisionText(const std::optional<std::string>& checks,
                                                const std::optional<std::string>& verdict) {
    // An unknown word counts as a missing one: checks "pending" with verdict "maybe" gives "Checks
    // pending" alone.
    const auto verdictText = lookup(verdict, {{{"approve", "Review approved"},
                                               {"changes", "Changes requested"},
                                               {"reject", "Review rejected"}}});
    const auto checksText =
        lookup(checks, {{{"pass", "Checks passed"}, {"fail", "Checks failed"}, {"pending", "Checks pending"}}});
    if (!verdictText && !checksText) return std::nullopt;
    if (!verdictText) return std::string(*checksText);
    if (!checksText) return std::string(*verdictText);
    return std::string(*verdictText) + " \u00B7 " + std::string(*checksText);
}

std::optional<std::string> ImportedTaskReceipt::Delivery::summary() const {
    return deliveryDecisionText(checks, verdict);
}

std::optional<std::string> ImportedTaskReceipt::stateLabel(const std::optional<std::string>& state) {
    static const std::map<std::string, std::string, std::less<>> labels = {
        {"running", "Running"},  {"needs_you", "Needs input"}, {"review", "In review"},
        {"succeeded", "Completed"}, {"done", "Completed"},   {"failed", "Failed"},
        {"lost", "Lost"},        {"unknown", "Unconfirmed"},  {"canceled", "Canceled"}};
    if (!state) return std::nullopt;
    const auto found = labels.find(*state);
    if (found == labels.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> ImportedTaskReceipt::Attempt::stateLabel() const { return ImportedTaskReceipt::stateLabel(state); }

std::optional<std::int64_t> ImportedTaskReceipt::Attempt::date() const {
    // A time out of range is passed over rather than ending the search: finished 0 with updated
    // 1700000000 gives updated.
    for (const auto& t : {finished, updated, started})
        if (t && *t >= 1 && *t <= lastRecordSecond) return t;
    return std::nullopt;
}

std::optional<ImportedTaskReceipt> ImportedTaskReceipt::of(const BoardEntry& entry) {
    const std::string* kind = store::boardLabel(entry.labels, "quor_kind");
    if (!kind || *kind != "task") return std::nullopt;
    const auto head = sourceRecordHead(entry, "task");
    // The state written in the text must map to the entry's own status; when the two disagree, the
    // block is not taken as this entry's outcome.
    if (!head || head->lines.size() < 7 || store::boardTaskStatus(head->state) != entry.status) return std::nullopt;
    const auto k = updateLine(head->lines);
    if (!k) return std::nullopt;
    // updateLine has tested the number on the "created: " line but not this one, so its form and
    // range are checked here.
    const auto updated = decimalInteger(std::string_view(head->lines[*k]).substr(9));
    if (!updated || *updated < 1 || *updated > lastRecordSecond) return std::nullopt;
    ImportedTaskReceipt r;
    r.revision = head->revision;
    r.updated = *updated;
    if (!readTrailers(head->lines, *k + 1, r)) return std::nullopt;
    return r;
}

}  // namespace quorlex::board
