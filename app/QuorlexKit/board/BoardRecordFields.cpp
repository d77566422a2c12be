/*
 * Turns a board entry, its measurements and its thread into the texts of the record pane.
 * recordFields fixes the order of the rows by the order it pushes them, and calls measurementRows
 * midway, so the measured figures land between the dates and the tags. An absent value usually
 * adds no row rather than a blank one. messageText and visibleReplies split one thread between
 * them: the first works from its root, the second from its replies. Nothing is kept between calls,
 * so the same input and locale give the same texts.
 */
#include "board/BoardRecordFields.hpp"

#include <QDateTime>
#include <QLocale>

#include "board/BoardDates.hpp"
#include "board/BoardActivity.hpp"
#include "board/BoardGridModel.hpp"
#include "model/ProductNames.hpp"
#include "store/board/BoardCatalog.hpp"

namespace quorlex::board {

namespace {

// Digits are grouped by the default locale, so 12345 reads "12,345" in US English.
std::string grouped(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)).toStdString(); }

// US dollars with two to four fraction digits, as the locale writes them.
std::string usd(double amount) { return usdText(amount, 2, 4, false); }

// Appends to the caller's rows. Each figure is tested on its own, so a record with only some
// measurements still shows those it has.
void measurementRows(std::vector<FieldRow>& rows, const BoardEntry& e, const BoardMeasurements& m) {
    // Held back when the entry carries its own update time, since recordFields has then already
    // pushed "Task updated" and two update dates would stand side by side.
    if (m.updated && !e.observedUpdatedAt) rows.push_back({"Updated", dateText(*m.updated), ""});
    if (isTerminalStatus(e.status)) {
        // The completion time stands in for a missing terminal time only when the status is
        // "Completed"; another terminal status would otherwise be dated by an event that is not
        // its own. With neither time the row stays and says that the date is unavailable.
        std::optional<std::int64_t> at = m.terminal;
        if (!at && e.status == "Completed") at = m.completed;
        rows.push_back({e.status, at ? dateText(*at) : "Date unavailable", ""});
    }
    if (m.elapsed) {
        // Under partial coverage the sum is a lower bound, hence the "at least" sign before it.
        // The coverage row below goes with this one and appears only when there is an elapsed time
        // to qualify.
        rows.push_back({"Runtime", (m.runtimeCoverage == "partial" ? "\u2265" : "") + durationText(*m.elapsed),
                        runtimeHelp(m)});
        rows.push_back({"Runtime coverage",
                        m.runtimeCoverage == "complete"  ? "All recorded attempts"
                        : m.runtimeCoverage == "partial" ? "Some attempts measured"
                                                         : "Unreported",
                        ""});
    }
    if (const auto basis = runtimeBasisText(m)) rows.push_back({"Runtime basis", *basis, ""});
    if (m.attemptWindow)
        rows.push_back({"Attempt window", durationText(*m.attemptWindow),
                        "Time covered by archived attempt intervals from creation to finish, including "
                        "waits and reconciliation."});
    if (m.estimate) rows.push_back({"Estimated", durationText(*m.estimate), ""});
    if (m.tokens) rows.push_back({"Tokens", grouped(*m.tokens) + (m.tokensPartial ? " \u00B7 partial" : ""), ""});
    if (m.apiUSD) rows.push_back({"API equivalent", usd(*m.apiUSD) + (m.costPartial ? " \u00B7 partial" : ""), ""});
    if (m.attempts) rows.push_back({"Attempts", grouped(*m.attempts), ""});
    if (m.turns) rows.push_back({"Turns", grouped(*m.turns), ""});
    if (m.agents) rows.push_back({"Subagents", grouped(*m.agents), ""});
    if (!m.models.empty()) {
        std::string models;
        // The separator is chosen before the name is appended, while the string still shows
        // whether this is the first one.
        for (const auto& name : m.models) models += (models.empty() ? "" : ", ") + name;
        rows.push_back({"Models", models, ""});
    }
}

}  // namespace

std::string dateText(std::int64_t seconds) {
    // The stored seconds count from the epoch in UTC; converting to local time can move the shown
    // date to the day before or after.
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    return abbreviatedDateTime(QLocale(), at).toStdString();
}

std::string detailTitle(const BoardEntry* entry) { return entry ? recordKindLabel(entry->kind) : "Thread"; }

std::vector<FieldRow> recordFields(const BoardEntry& e, const BoardMeasurements* measurements,
                                   const store::DeviceLabelDirectory* labels) {
    std::vector<FieldRow> rows;
    rows.push_back({"Project", displayProductName(e.project), ""});
    rows.push_back({"Channel", "#" + canonicalProjectID(e.channel), "", FieldRow::Mark::channel});
    if (e.created) rows.push_back({"Created", dateText(*e.created), ""});
    if (!e.status.empty()) rows.push_back({"State", e.status, "", FieldRow::Mark::status});
    if (e.observedUpdatedAt) rows.push_back({"Task updated", dateText(*e.observedUpdatedAt), ""});
    // A null pointer means no measurements for this entry, and the rest of the rows are built
    // without them.
    if (measurements) measurementRows(rows, e, *measurements);
    if (const auto tags = metadataTags(e); !tags.empty()) {
        std::string joined;
        for (const auto& t : tags) joined += (joined.empty() ? "" : " \u00B7 ") + t;
        rows.push_back({"Tags", joined, ""});
    }
    const auto& routing = e.routing;
    // The device label from the routing decides whether there is a row. A short name found through
    // the directory goes in front of it and does not replace it.
    if (const auto device = routing.deviceLabel()) {
        const auto shortName = routedShortName(routing, labels);
        rows.push_back({"Target device", shortName ? *shortName + " \u00B7 " + *device : *device, ""});
    }
    if (routing.modelClass) rows.push_back({"Model class", std::string(displayName(*routing.modelClass)), ""});
    // A recipe takes the place of the tier: with both set, only the recipe is listed.
    if (routing.recipe)
        rows.push_back({"Recipe", *routing.recipe, ""});
    else if (routing.tier)
        rows.push_back({"Requested tier", std::string(displayName(*routing.tier)), ""});
    if (e.task) {
        const std::string board = store::boardTaskStatus(e.task->state);
        // The task's own state gets a row only where it differs from the entry's status, so the
        // two agreeing does not print the same word twice.
        if (board != e.status) rows.push_back({"Board state", board, ""});
        if (e.task->claimedBy) rows.push_back({"Claimed by", *e.task->claimedBy, ""});
    }
    return rows;
}

std::vector<BoardMessageDetail> visibleReplies(const BoardThreadReadResult& thread) {
    std::vector<BoardMessageDetail> out;
    for (const auto& reply : thread.replies) {
        const auto kind = reply.labels.find("quor_kind");
        // Both conditions must hold for a reply to be dropped: the label marks it as a metric note
        // and the root's author wrote it. The same label on another author's reply leaves that
        // reply visible.
        const bool note = kind != reply.labels.end() &&
                          (kind->second == "attempt-usage" || kind->second == "task-metrics");
        if (!(note && reply.author == thread.root.author)) out.push_back(reply);
    }
    return out;
}

MessageText messageText(const BoardEntry* entry, const BoardThreadReadResult& thread) {
    if (entry && store::isBoardSourceRecord(entry->labels)) {
        // The source flag is set before the search, so a record without a summary line still comes
        // back marked as a source record, with no text.
        MessageText shown{std::nullopt, true};
        // The views below point into the entry's text and copy nothing until the summary is
        // stored.
        std::string_view rest = entry->text;
        // Goes line by line and stops at the first line with one of the three prefixes, whichever
        // it is. The last line needs no newline: its end is npos, substr then takes all that is
        // left, and the rest becomes empty, which ends the loop.
        while (!rest.empty() && !shown.text) {
            const auto end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            if (!line.starts_with("brief: ") && !line.starts_with("why: ") && !line.starts_with("decision: ")) continue;
            // Cuts at the first colon and trims both ends: "why:  faster start " gives "faster
            // start". For a summary of blanks alone find_last_not_of returns npos, and npos + 1
            // wraps to 0, so the result is an empty string.
            std::string_view summary = line.substr(line.find(':') + 1);
            const auto first = summary.find_first_not_of(" \t");
            summary = first == std::string_view::npos ? std::string_view() : summary.substr(first);
            summary = summary.substr(0, summary.find_last_not_of(" \t") + 1);
            shown.text = std::string(summary);
        }
        return shown;
    }
    // Without this test a record whose title is its whole message would show the same words twice.
    // A null entry skips it and gets the root's text.
    if (entry && entry->title == thread.root.text) return {};
    return {thread.root.text, false};
}

std::string sourceRecordBody(const BoardMessageDetail& root) { return store::boardCleanedText(root.text, true); }

std::optional<MeasurementStatus> measurementStatus(store::BoardMetricPhase t, store::BoardMetricPhase a) {
    using P = store::BoardMetricPhase;
    // The order of the tests below is the precedence, worst state first, because the two phases
    // share one line. With tasks refreshing and activity stale, the stale text wins and retry is
    // offered.
    const auto either = [&](P p) { return t == p || a == p; };
    const std::string problem = "Retry the measurements that couldn\u2019t refresh.";
    const std::string progress = "Task durations and usage refresh in the background.";
    if (either(P::unavailable)) return MeasurementStatus{"Some measurements unavailable", true, problem};
    if (either(P::stale)) return MeasurementStatus{"Showing saved measurements", true, problem};
    if (either(P::loading)) return MeasurementStatus{"Loading measurements\u2026", false, progress};
    if (either(P::refreshing)) return MeasurementStatus{"Refreshing measurements\u2026", false, progress};
    return std::nullopt;
}

}  // namespace quorlex::board
