/*
 * Overlays fresher task states on the board's entries. The record and observe methods check a
 * thread root or a managed record against the entry's key and store what it says as a reading with
 * an expiry time. Both start from currentRecord, which empties the store when the scope changes,
 * drops expired readings and begins a blank record when the key no longer matches. The reading
 * method changes nothing: it picks between the two stored readings and returns a copy of the entry
 * with the chosen one laid over it. Times are passed in by the caller as seconds, so one clock
 * must serve them all.
 */
#include "store/board/BoardTaskStates.hpp"

#include "store/board/BoardManagedLookup.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include <QDateTime>

#include "model/JsonFields.hpp"

namespace quorlex::store {

namespace {

// Completed, Failed and Canceled are not listed, so Key::of gives no key for an entry the board
// already shows as finished, and no reading is laid over it.
constexpr std::array<const char*, 5> trackedStatuses = {"Working", "Claimed", "Waiting",
                                                        "Needs input", "Unconfirmed"};
// Raw state words accepted before boardTaskStatus turns them into a status. Matching is exact,
// letter case included; any other word makes record ignore the root and observe drop its managed
// reading.
constexpr std::array<const char*, 18> stateWords = {
    "running", "working", "in_progress", "review", "unknown", "needs_you",
    "needs_input", "blocked", "ready", "waiting", "queued", "claimed",
    "done", "completed", "succeeded", "failed", "canceled", "cancelled"};
// claimRouteOpen in BoardTaskWorker.cpp compares against the same two strings, so a change to this
// list has to be made there too.
constexpr std::array<const char*, 2> ownSources = {"tarvell-d1-v1", "quor-d1-v1"};

template <std::size_t N>
bool among(const std::array<const char*, N>& words, const std::string& word) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return word == w; });
}

// A missing key gives an empty optional, which is unequal to any string, so tests such as
// label(...) != "task" also refuse a missing label.
std::optional<std::string> label(const std::map<std::string, std::string>& labels,
                                 const std::string& key) {
    const auto found = labels.find(key);
    if (found == labels.end()) return std::nullopt;
    return found->second;
}

bool startsWith(const std::string& text, std::string_view prefix) {
    return std::string_view(text).substr(0, prefix.size()) == prefix;
}
bool endsWith(const std::string& text, std::string_view suffix) {
    // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
    // than the suffix, and substr would then throw.
    return text.size() >= suffix.size() &&
           std::string_view(text).substr(text.size() - suffix.size()) == suffix;
}

// Splits into at most `most` pieces, the last keeping the rest with its newlines: "a\nb\nc" with 2
// gives "a" and "b\nc". An empty text gives one empty piece, so the result is never empty.
std::vector<std::string> lines(const std::string& text, std::size_t most) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (out.size() + 1 < most) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) break;
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12a" stops short of the end and is refused, as are an
    // empty text, a leading space or plus sign, and a value too large for 64 bits. A minus sign is
    // accepted, so callers check the range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> isoSeconds(const std::string& text) {
    const auto time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time.toSecsSinceEpoch();
}

// When the task's work finished, as its labels or its record text state it.
std::optional<std::int64_t> outcomeDate(const BoardMessageDetail& root, const std::string& status) {
    // A status other than these three has no outcome time, whatever the labels or the text say.
    const char* key = status == "Completed" ? "quor_completed_at"
                      : status == "Failed"  ? "quor_failed_at"
                      : status == "Canceled" ? "quor_canceled_at"
                                             : nullptr;
    if (!key) return std::nullopt;
    // A label that is present but does not parse as a time falls through to the record text.
    if (const auto stated = label(root.labels, key))
        if (const auto at = isoSeconds(*stated)) return at;
    const auto source = label(root.labels, "quor_source").value_or("");
    const auto task = label(root.labels, "quor_id");
    if (!among(ownSources, source) || label(root.labels, "quor_kind") != "task" || !task)
        return std::nullopt;
    // Split without a limit, because the "updated: " line is searched for in the whole text. The
    // header lines have fixed places: 2 names the task, 3 the state and 4 the revision; 14 and 17
    // are the lengths of their prefixes. The stated state must map to the status being dated, or
    // the time would belong to another state.
    const auto text = lines(BoardTaskStates::unwrappedText(root.text), std::string::npos);
    if (text.size() <= 5 || text[2] != "D1 task " + *task ||
        !startsWith(text[3], "Source state: ") ||
        boardTaskStatus(text[3].substr(14)) != status || !startsWith(text[4], "Source revision: ") ||
        !wholeNumber(std::string_view(text[4]).substr(17)))
        return std::nullopt;
    std::optional<std::string> updated;
    for (const auto& line : text) {
        if (!startsWith(line, "updated: ")) continue;
        // Two such lines leave it open which one counts, so neither is used.
        if (updated) return std::nullopt;
        updated = line.substr(9);
    }
    return updated ? isoSeconds(*updated) : std::nullopt;
}

}  // namespace

// Status and revision are part of the key, so once the board's copy changes in either, readings
// stored under the former key stop applying.
std::optional<BoardTaskStates::Key> BoardTaskStates::Key::of(const BoardEntry& entry) {
    if (entry.kind != "task") return std::nullopt;
    const auto source = label(entry.labels, "quor_source").value_or("");
    if (!among(ownSources, source) || !among(trackedStatuses, entry.status)) return std::nullopt;
    const auto task = label(entry.labels, "quor_id");
    if (!task) return std::nullopt;
    const auto revision = sourceRevision(entry.text, *task);
    if (!revision) return std::nullopt;
    return Key{entry.channel, entry.project, source, *task, entry.status, *revision};
}

std::optional<std::int64_t> BoardTaskStates::sourceRevision(const std::string& text,
                                                            const std::string& task) {
    // Six pieces, not five: the revision line is then cut at its own newline. With five, it would
    // carry the rest of the text and fail as a number.
    const auto split = lines(text, 6);
    if (split.size() < 5 || !split[1].empty() || split[2] != "D1 task " + task ||
        !startsWith(split[3], "Source state: ") || !startsWith(split[4], "Source revision: "))
        return std::nullopt;
    const auto revision = wholeNumber(std::string_view(split[4]).substr(17));
    if (!revision || *revision < 1) return std::nullopt;
    return revision;
}

std::string BoardTaskStates::unwrappedText(const std::string& text) {
    constexpr std::string_view open = "```text\n", close = "\n```", json = "\n```json\n";
    // The length test keeps the two fences from sharing a newline: "```text\n```" passes both
    // other tests but has 11 characters where 12 are needed, and the length passed to substr would
    // wrap.
    if (startsWith(text, open) && endsWith(text, close) && text.size() >= open.size() + close.size())
        return text.substr(open.size(), text.size() - open.size() - close.size());
    if (startsWith(text, "Source revision: ") && endsWith(text, close)) {
        const auto marker = text.find(json);
        // Makes sure the block's opening does not run into its closing fence, which would make the
        // length below wrap.
        if (marker != std::string::npos && marker + json.size() <= text.size() - close.size()) {
            const auto start = marker + json.size();
            const auto literal = text.substr(start, text.size() - close.size() - start);
            // Parsing with exceptions off turns bad JSON into a discarded value, which is no
            // string, so the text is returned as it came.
            const auto decoded = Json::parse(literal, nullptr, false);
            if (decoded.is_string()) return decoded.get<std::string>();
        }
    }
    return text;
}

// Returns a copy, which the caller changes and writes back to records_. When the key differs, the
// copy is blank, so writing it back discards both readings of the former key.
BoardTaskStates::Record BoardTaskStates::currentRecord(const std::string& id, const Key& key,
                                                       const std::optional<BoardInsightScope>& scope,
                                                       std::int64_t now) {
    if (scope_ != scope) {
        // Readings of another board or connection say nothing about this one.
        records_.clear();
        // Listeners are called twice: first with the records empty and the former scope still in
        // place, then with the new scope set.
        notify();
        scope_ = scope;
        notify();
    }
    // Runs before the lookup so that an expired reading is not copied out and written back with
    // the new one.
    reconcile(now);
    if (const auto found = records_.find(id); found != records_.end() && found->second.key == key)
        return found->second;
    return Record{key, std::nullopt, std::nullopt};
}

// The root is checked in full before currentRecord is called, so a refused root leaves records and
// scope untouched.
void BoardTaskStates::record(const BoardEntry& entry, const BoardMessageDetail& root,
                             const std::optional<BoardInsightScope>& scope, std::int64_t now) {
    const auto key = Key::of(entry);
    if (!key) return;
    if (root.id != entry.id || !root.channel || *root.channel != key->channel) return;
    if (label(root.labels, "quor_id") != key->task || label(root.labels, "quor_kind") != "task" ||
        label(root.labels, "quor_source") != key->source)
        return;
    // A root without a project label passes; only a label that folds to another project is
    // refused.
    if (const auto project = label(root.labels, "project");
        project && foldedBoardProject(*project) != key->project)
        return;
    const auto revision = sourceRevision(unwrappedText(root.text), key->task);
    // A root at a lower revision than the board's copy is older than what the entry already shows.
    // An equal revision is accepted.
    if (!revision || *revision < key->revision) return;
    const auto state = label(root.labels, "quor_state");
    if (!state || !among(stateWords, *state)) return;
    const std::string status = boardTaskStatus(*state);
    const auto outcome = outcomeDate(root, status);

    Record current = currentRecord(entry.id, *key, scope, now);
    // An equal revision replaces the stored reading and so renews its life; only a lower one is
    // ignored.
    if (current.thread && current.thread->revision > *revision) return;
    // A reading taken at 1000 expires at 1120: it is still used at 1119 and no longer at 1120. A
    // thread reading carries no update time.
    current.thread = Reading{*revision, status, std::nullopt, outcome, now + readingLife};
    records_[entry.id] = std::move(current);
    notify();
}

void BoardTaskStates::observe(const std::optional<BoardManagedAttempt>& managed,
                              const BoardEntry& entry, const BoardInsightScope& scope,
                              std::int64_t now) {
    const auto key = Key::of(entry);
    if (!key || !scope.boardID) return;
    // Fetched before the checks, unlike in record, because a managed record that fails them must
    // still clear the earlier managed reading.
    Record current = currentRecord(entry.id, *key, scope, now);
    const auto* task = managed ? &managed->task : nullptr;
    // The order matters: the null test guards the later ones, and the revision is tested for
    // presence before it is read.
    const bool applies = task && task->id == key->task && task->boardId == scope.boardID &&
                         task->boardThreadId == entry.id &&
                         foldedBoardProject(task->project) == key->project && task->revision &&
                         *task->revision >= key->revision && among(stateWords, task->state);
    if (!applies) {
        if (!current.managed) return;
        // Only the managed reading goes; a thread reading stays until it expires.
        current.managed.reset();
        records_[entry.id] = std::move(current);
        notify();
        return;
    }
    const std::string status = boardTaskStatus(task->state);
    if (current.managed && current.managed->revision > *task->revision) return;
    const BoardManagedAttempt::Attempt* finished = nullptr;
    int matching = 0;
    // An attempt can date the outcome only if it is the active one, under the task's current
    // fence, and its state maps to the same status as the task's.
    if (task->activeAttemptId)
        for (const auto& a : managed->attempts)
            if (a.taskId == key->task && a.id == *task->activeAttemptId && a.fence == task->fence &&
                among(stateWords, a.state) && boardTaskStatus(a.state) == status) {
                ++matching;
                finished = &a;
            }
    // Times from the record are believed only when they are not in the future.
    const auto past = [now](const std::optional<std::int64_t>& at) -> std::optional<std::int64_t> {
        if (!at || *at < 1 || *at > now) return std::nullopt;
        return at;
    };
    // Two matching attempts give no outcome rather than an arbitrary one. The count also guards
    // `finished`, which is null when nothing matched.
    const auto outcome = matching == 1 ? past(finished->finishedAt) : std::nullopt;
    current.managed =
        Reading{*task->revision, status, past(task->updatedAt), outcome, now + readingLife};
    records_[entry.id] = std::move(current);
    notify();
}

BoardEntry BoardTaskStates::reading(const BoardEntry& entry,
                                    const std::optional<BoardInsightScope>& scope,
                                    bool includeManaged, std::int64_t now) const {
    if (scope_ != scope) return entry;
    const auto found = records_.find(entry.id);
    if (found == records_.end()) return entry;
    const auto key = Key::of(entry);
    if (!key || *key != found->second.key) return entry;
    const auto& record = found->second;
    // Expiry is tested here as well, since this const method cannot drop readings and reconcile
    // may not have run since they expired.
    const Reading* thread = record.thread && record.thread->expires > now ? &*record.thread : nullptr;
    const Reading* managed = includeManaged && record.managed && record.managed->expires > now
                                 ? &*record.managed
                                 : nullptr;
    // The higher revision wins and a tie goes to the managed reading: managed 7 beats thread 7,
    // but thread 8 beats managed 7.
    const Reading* chosen = managed && (!thread || managed->revision >= thread->revision)
                                ? managed
                                : thread;
    if (!chosen || chosen->status == entry.status) return entry;
    BoardEntry observed = entry;
    observed.status = chosen->status;
    // Both times are overwritten even when the reading has none, so they never stem from a
    // different source than the status.
    observed.observedUpdatedAt = chosen->updated;
    observed.recordedOutcomeDate = chosen->outcome;
    return observed;
}

void BoardTaskStates::reconcile(std::int64_t now) {
    // Walks a copy, because the loop erases from records_ and notify calls a listener that may
    // come back into this object.
    const auto copy = records_;
    for (const auto& [id, record] : copy) {
        const bool threadOut = record.thread && record.thread->expires <= now;
        const bool managedOut = record.managed && record.managed->expires <= now;
        if (!threadOut && !managedOut) continue;
        Record kept = record;
        if (threadOut) kept.thread.reset();
        if (managedOut) kept.managed.reset();
        if (!kept.thread && !kept.managed)
            records_.erase(id);
        else
            records_[id] = std::move(kept);
        notify();
    }
}

}  // namespace quorlex::store
