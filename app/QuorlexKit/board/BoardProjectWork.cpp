/*
 * Turns a board record, with its live session, measured figures and label readings, into the row a
 * project card shows. The text filters decide which device names, sentences, model names and pull
 * request links are fit to display, and drop the rest instead of repairing it.
 * `BoardEntryReadings::of` and `BoardEntryFigures::of` read what does not depend on the time or
 * the session, so a listing can keep it. `light` then settles just the status and the date, which
 * is enough to order rows, and `whole` hands the same inputs to `make` for the rest. Both go
 * through `rowStatus` and then `placeDate`, so a row keeps its place when it is made whole.
 */
#include "board/BoardProjectWork.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>

#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>

#include "model/ProductNames.hpp"
#include "model/SessionActivity.hpp"

namespace quorlex::board {

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

const std::string* label(const BoardEntry& entry, std::string_view key) { return store::boardLabel(entry.labels, key); }

// Counts what a reader sees as characters: a letter followed by a combining accent is one, though
// it is two code points. The length limits on names and sentences are measured this way.
int graphemes(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// The first n user-perceived characters.
QString leftGraphemes(const QString& text, int n) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The end of the last whole character found. A text shorter than n stops the loop early and
    // comes back complete, and a cut never falls inside a surrogate pair or before a combining
    // mark.
    int end = 0;
    for (int i = 0; i < n; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1) break;
        end = static_cast<int>(next);
    }
    return text.left(end);
}

// Accepts a number that fills the whole text. `from_chars` takes no leading plus and skips no
// spaces, so one plus is removed first: "+90" gives 90, while " 90", "90s", an empty text and a
// value beyond 64 bits give none.
std::optional<std::int64_t> wholeInteger(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool hasControlOrFormat(const QString& text) {
    // Goes by code points, so a character outside the basic plane is judged whole and not as two
    // surrogates. The format category includes invisible characters such as the zero-width joiner,
    // so a sentence with a joined emoji is refused too.
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) return true;
    }
    return false;
}

}  // namespace

// ---- Device names ----------------------------------------------------------------------------

namespace {

// Expects text already trimmed. Lengths of 1 to 60 visible characters pass, made of letters,
// digits, marks, spaces, hyphens, underscores and dots in any script; one other character refuses
// the whole name.
std::optional<std::string> passesNameFilter(const QString& trimmed) {
    if (trimmed.isEmpty() || graphemes(trimmed) > 60) return std::nullopt;
    for (const char32_t c : trimmed.toUcs4()) {
        const bool allowed = QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U' ' || c == U'-' ||
                             c == U'_' || c == U'.';
        if (!allowed) return std::nullopt;
    }
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"),
        QRegularExpression::CaseInsensitiveOption);
    // Catches identifiers that the full UUID pattern misses: the start of a UUID anywhere in the
    // name, a name of eight or more hex digits, or an unbroken run of 24 or more letters and
    // digits. "deadbeef" is refused as eight hex digits, while "build-box" passes.
    static const QRegularExpression idLike(
        QStringLiteral("([0-9a-f]{8}-[0-9a-f]{4}-|^[0-9a-f]{8,}$|^[A-Za-z0-9]{24,}$)"),
        QRegularExpression::CaseInsensitiveOption);
    if (uuid.match(trimmed).hasMatch() || idLike.match(trimmed).hasMatch()) return std::nullopt;
    return displayCloudName(trimmed.toStdString());
}

std::string lower(const std::string& s) {
    // Identifiers are mostly ASCII, where lower case is A-Z alone; anything else goes through Qt.
    if (std::any_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x80; }))
        return q(s).toLower().toStdString();
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::optional<std::string> deviceDisplayName(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return passesNameFilter(q(*text).trimmed());
}

// Builds the map from lower-case device id to shown name in two passes. Names agreed on by the
// records go in first, then the device list overwrites them. A listed device whose short and full
// names both fail the filter leaves the records' name in place, and a device missing from the list
// can still be named by them.
std::map<std::string, std::string> boardDeviceNames(const std::vector<DeviceSummary>& devices,
                                                    const std::vector<BoardEntry>& entries) {
    // The names the records' routing gives a device, kept only when they all agree.
    std::map<std::string, std::set<std::string>> routed;
    for (const auto& entry : entries) {
        const auto& routing = entry.routing;
        if (!routing.deviceID || !routing.deviceName) continue;
        if (auto name = deviceDisplayName(routing.deviceName)) routed[lower(*routing.deviceID)].insert(std::move(*name));
    }
    std::map<std::string, std::string> names;
    for (auto& [key, candidates] : routed)
        if (candidates.size() == 1) names[key] = *candidates.begin();
    std::map<std::string, std::vector<const DeviceSummary*>> byKey;
    for (const auto& device : devices) {
        // A set, because a device may carry the same id in both fields once case is folded. Listed
        // twice, it would count as two owners of its key and lose its name.
        std::set<std::string> keys{lower(device.id)};
        if (device.registeredDeviceID) keys.insert(lower(*device.registeredDeviceID));
        for (const auto& key : keys) byKey[key].push_back(&device);
    }
    for (const auto& [key, owners] : byKey) {
        // A key two devices claim names neither.
        if (owners.size() > 1) {
            // This also removes a name the records agreed on, since it cannot be told which of the
            // owners they meant.
            names.erase(key);
            continue;
        }
        auto name = deviceDisplayName(owners.front()->shortName);
        if (!name) name = deviceDisplayName(owners.front()->name);
        if (name) names[key] = *name;
    }
    return names;
}

std::optional<std::string> hostName(const std::optional<std::string>& id,
                                    const std::map<std::string, std::string>& deviceNames) {
    // Keys in `deviceNames` are lower case, so the id is folded before the lookup. An unknown id
    // is shown itself when it reads like a name, as a host name does; one that looks like a UUID
    // gives none.
    if (!id) return std::nullopt;
    if (const auto found = deviceNames.find(lower(*id)); found != deviceNames.end()) return found->second;
    return deviceDisplayName(id);
}

// ---- Brief sentences and model labels -------------------------------------------------------

namespace {

// `lowerPiece` must be `piece` in lower case: the openings, the fragments and the override pattern
// are written in lower case and compared as they stand. A piece is skipped when it is too short to
// say anything, repeats the title, addresses an agent instead of a reader, or carries markup,
// paths or credential-like text.
bool skippedSentence(const QString& piece, const QString& lowerPiece, const QString& title) {
    static const char* openings[] = {
        "judge the", "you are", "you must", "your task", "return only", "output only", "run one ",
        "climb goal", "make the smallest", "acceptance:", "goal:", "prompt:", "system:", "recordrefs:",
        "source state:", "source revision:", "private ", "run:", "note to agent", "scope:",
        "instructions:", "the owner turned ", "the owner authorized ", "you may ", "you can ", "you should "};
    static const char* fragments[] = {"`", "{", "}", "://", "/users/", "/home/", "bearer ", "-----begin",
                                      "sk-proj-", "github_pat_", "ghp_", "@", "private question",
                                      "private answer"};
    static const QRegularExpression override_(QStringLiteral(
        "\\b(?:this task overrides?|override the (?:general|standing|default) (?:rules?|instructions?)|"
        "ignore (?:the )?(?:previous|prior) instructions?)\\b"));
    // Under 12 visible characters is too short. The comparison with the title ignores case, and
    // the next test also drops a piece that opens with the title and a colon.
    if (graphemes(piece) < 12 || piece.compare(title, Qt::CaseInsensitive) == 0) return true;
    if (!title.isEmpty() && lowerPiece.startsWith(title.toLower() + u':')) return true;
    for (const char* o : openings)
        if (lowerPiece.startsWith(QLatin1String(o))) return true;
    if (override_.match(lowerPiece).hasMatch()) return true;
    for (const char* f : fragments)
        if (lowerPiece.contains(QLatin1String(f))) return true;
    if (piece.startsWith(u'[') || piece.startsWith(u'$') || piece.startsWith(QLatin1String("./"))) return true;
    return hasControlOrFormat(piece) || piece.contains(u'\t') || piece.contains(u'\n');
}

QString cutAtWord(const QString& piece) {
    // Takes 149 characters to leave room for the ellipsis, so the result has at most 150. The last
    // word is always dropped because the cut may have gone through it; a single word longer than
    // that leaves the ellipsis alone. Runs of spaces become one.
    QStringList words = leftGraphemes(piece, 149).split(u' ', Qt::SkipEmptyParts);
    if (!words.isEmpty()) words.removeLast();
    return words.isEmpty() ? QStringLiteral("\u2026") : words.join(u' ') + QStringLiteral("\u2026");
}

}  // namespace

std::optional<std::string> briefSentence(const std::optional<std::string>& text, const std::string& title) {
    if (!text) return std::nullopt;
    QString body = q(*text).trimmed();
    // A heading or a list item is refused as a whole, before any splitting, because its first
    // sentence is a label or a fragment of a longer list.
    if (body.isEmpty() || body.startsWith(u'#')) return std::nullopt;
    static const QRegularExpression listItem(QStringLiteral("^(?:[-*+\u2022]|[0-9]{1,3}[.)])\\s+"));
    if (listItem.match(body).hasMatch()) return std::nullopt;
    // The prefix is matched in any case and is nine characters long with its space, hence the cut
    // at 9.
    if (body.toLower().startsWith(QLatin1String("problem: "))) body = body.mid(9);
    const QString shownTitle = q(title);
    // Splitting removes the full stop between sentences, while the last piece keeps its own. For
    // "You are a helper. Fix the login timeout on slow links. Then test it." the first piece is
    // skipped for its opening and the second is returned without a stop. After three skipped
    // pieces the text counts as having no brief.
    const QStringList pieces = body.split(QStringLiteral(". "));
    for (int i = 0; i < std::min<int>(3, static_cast<int>(pieces.size())); ++i) {
        const QString piece = pieces[i].trimmed();
        if (skippedSentence(piece, piece.toLower(), shownTitle)) continue;
        return (graphemes(piece) > 150 ? cutAtWord(piece) : piece).toStdString();
    }
    return std::nullopt;
}

namespace {

// The lines a brief sentence is looked for in: an imported record's "brief: " paragraph up to
// its next field, else the first lines of the text.
QStringList briefCandidates(const BoardEntry& entry) {
    static const QRegularExpression breaks(QStringLiteral("[\n\r\v\f\u0085\u2028\u2029]"));
    const QStringList lines = q(entry.text).split(breaks);
    // From here on the text must have the fixed head of an imported record: at least six lines,
    // the third naming the same id as the label, then the source state and the source revision. A
    // record that differs gives no candidates, so its head is not mistaken for a brief.
    if (!store::isBoardSourceRecord(entry.labels)) return lines.mid(0, 8);
    const std::string* id = label(entry, "quor_id");
    if (!id || lines.size() < 6 || lines[2] != QStringLiteral("D1 task ") + q(*id) ||
        !lines[3].startsWith(QLatin1String("Source state: ")) || !lines[4].startsWith(QLatin1String("Source revision: ")))
        return {};
    static const QRegularExpression recordKey(QStringLiteral(
        "^(?:acceptance|recipe|preferredRole|node|priority|goal|created|updated|delivery|recordRefs|attempts):"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith(QLatin1String("brief: "))) continue;
        QStringList candidates{lines[i].mid(7)};
        // Takes up to eight lines after the one with the prefix, so at most nine candidates, and
        // stops earlier at a line that opens with a known field name. Field names are matched in
        // their exact case.
        for (qsizetype j = i + 1; j < lines.size() && j <= i + 8 && !recordKey.match(lines[j]).hasMatch(); ++j)
            candidates << lines[j];
        return candidates;
    }
    return {};
}

}  // namespace

std::optional<std::string> briefSentence(const BoardEntry& entry) {
    // Each line is tried by itself, so the limit of three sentences starts again on the next line
    // and a sentence wrapped over two lines is not joined.
    for (const QString& line : briefCandidates(entry))
        if (auto s = briefSentence(line.toStdString(), entry.title)) return s;
    return std::nullopt;
}

std::optional<std::string> modelLabel(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const QString v = q(*value).trimmed();
    if (v.isEmpty() || v.contains(u'\n') || v.contains(u'\r') || v.startsWith(u'{') || v.startsWith(u'[')) return std::nullopt;
    // The cut only bounds the conversion: 140 UTF-16 units still take more than 100 bytes, so a
    // longer value is refused by the next test and not shown shortened.
    const std::string text = v.left(140).toStdString();
    if (text.size() > 100) return std::nullopt;
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return std::nullopt;
    const QString lowered = q(text).toLower();
    if (lowered == u"auto" || lowered == u"default" || lowered == u"unknown") return std::nullopt;
    static const QRegularExpression nonWord(QStringLiteral("[^\\p{L}\\p{N}]+"));
    // A tier counts when its wire name is a whole word of the value, with hyphens, dots and
    // underscores as separators; inside a longer word it does not. Where a value names two tiers,
    // the one listed first below wins. A value that names none is returned as it was written.
    const QStringList words = lowered.split(nonWord, Qt::SkipEmptyParts);
    for (const ModelTier tier : {ModelTier::opus, ModelTier::sol, ModelTier::fable, ModelTier::astra,
                                 ModelTier::sonnet, ModelTier::terra, ModelTier::luna})
        if (words.contains(q(std::string(quor_protocol::wire_name(tier))))) return std::string(displayName(tier));
    return text;
}

// ---- Sessions --------------------------------------------------------------------------------

std::optional<std::int64_t> sessionLastActivity(const SessionSnapshot& s) {
    // The later of the last output and the end, whichever of them is set; none when neither is.
    std::optional<std::int64_t> latest = s.lastOutputAt;
    if (s.endedAt && (!latest || *s.endedAt > *latest)) latest = s.endedAt;
    return latest;
}

// ---- Work rows -------------------------------------------------------------------------------

std::optional<std::int64_t> validDate(std::optional<std::int64_t> date, std::int64_t now) {
    // Zero, negative and future times count as no date, so a clock running ahead cannot put a row
    // at the top. A time equal to `now` is valid, which is why `firstFutureRowDate` looks for
    // times strictly after it.
    return date && *date > 0 && *date <= now ? date : std::nullopt;
}

std::optional<std::pair<std::string, std::string>> pullRequestLink(const std::optional<std::string>& text) {
    // Read by hand: a general URL parser folds the host's case and would let "GitHub.com" pass.
    static const std::string prefix = "https://github.com/";
    if (!text || text->rfind(prefix, 0) != 0) return std::nullopt;
    const std::string path = text->substr(prefix.size());
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
        pieces.push_back(path.substr(start, slash - start));
    pieces.push_back(path.substr(start));
    // Exactly owner, repository, "pull" and number. A trailing slash adds a fifth, empty piece and
    // fails; a query or fragment stays attached to the number and fails the digit test below.
    if (pieces.size() != 4 || pieces[2] != "pull") return std::nullopt;
    for (int i = 0; i < 2; ++i) {
        const auto& part = pieces[static_cast<std::size_t>(i)];
        // Dot segments are refused because a browser resolves them, and the link would then open
        // another path than the one checked here.
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        for (const char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_') return std::nullopt;
    }
    const auto& number = pieces[3];
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size() || n == 0) return std::nullopt;
    // The label is written from the parsed number and the link keeps the given text: a path ending
    // in pull/012 is labelled "PR #12".
    return std::pair{"PR #" + std::to_string(n), *text};
}

namespace {

std::string rowStatus(const BoardEntry& entry, const std::optional<SessionActivity>& activity) {
    // A finished record outranks a session that is still live, and without a session the record
    // speaks for itself. Otherwise the session's phase replaces the record's status, so a blocked
    // record whose session is working reads "Working". In the remaining phases a claim stays
    // "Claimed" and other statuses become "Waiting".
    if (isTerminalStatus(entry.status) || !activity) return entry.status;
    using P = SessionActivity::Phase;
    switch (activity->phase) {
        case P::working:
        case P::tool: return "Working";
        case P::input:
        case P::permission: return "Needs input";
        case P::limit: return "Waiting";
        default: return entry.status == "Claimed" ? "Claimed" : "Waiting";
    }
}

// A finished row's status is its record's.
std::optional<std::int64_t> finishedDate(const BoardEntry& e, const BoardEntryFigures::Measured* m,
                                         std::optional<std::int64_t> completionDate,
                                         std::int64_t now) {
    // The first valid date, each read only when those before are not: a listing asks this of
    // every finished task.
    auto date = m ? validDate(m->terminal, now) : std::nullopt;
    if (!date) date = validDate(e.recordedOutcomeDate, now);
    // The two completion dates below are used for "Completed" alone. A task that ended in another
    // way, with neither a measured terminal date nor a recorded outcome, stays undated instead of
    // borrowing one.
    if (date || std::string_view(e.status) != "Completed") return date;
    if (m) date = validDate(m->completed, now);
    return date ? date : validDate(completionDate, now);
}

void placeDate(BoardProjectWork& w, const SessionSnapshot* session, const BoardEntryFigures::Measured* m,
               const ImportedTaskReceipt* receipt, std::optional<std::int64_t> completionDate,
               std::int64_t now) {
    // The caller must have set `entry` and `status` already: the entry selects the branch, and the
    // status becomes the label of a finished row.
    const auto& e = *w.entry;
    if (!isTerminalStatus(e.status)) {
        // The first valid date, as `finishedDate` reads its own.
        auto d = validDate(e.observedUpdatedAt, now);
        if (!d && session) d = validDate(sessionLastActivity(*session), now);
        if (!d && m) d = validDate(m->updated, now);
        if (!d && receipt) d = validDate(receipt->updated, now);
        if (d) {
            w.date = d;
            w.dateLabel = "Updated";
        } else if (const auto created = validDate(e.created, now)) {
            // Creation is a last resort with a label of its own, so it does not pass for activity.
            w.date = created;
            w.dateLabel = "Created";
        }
        return;
    }
    w.date = finishedDate(e, m, completionDate, now);
    if (w.date) w.dateLabel = w.status == "Completed" ? std::string("Finished") : w.status;
}

}  // namespace

std::optional<std::int64_t> finishedRowDate(const BoardEntry& entry,
                                            const BoardEntryFigures& figures, std::int64_t now) {
    // Gives the date `placeDate` would give, without making a row. The status is not checked here,
    // so the entry must be a finished one.
    return finishedDate(entry, figures.measured ? &*figures.measured : nullptr, figures.completion,
                        now);
}

std::optional<std::int64_t> firstFutureRowDate(const BoardEntry& e, const SessionSnapshot* session,
                                               const BoardEntryFigures& figures, const BoardEntryReadings& readings,
                                               std::int64_t now) {
    // Read in place: a listing asks this of every task, and a list of the dates would copy each.
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    bool found = false;
    const auto consider = [&](const std::optional<std::int64_t>& d) {
        if (d && *d > now && (!found || *d < first)) {
            first = *d;
            found = true;
        }
    };
    consider(e.observedUpdatedAt);
    if (session) consider(sessionLastActivity(*session));
    if (const auto& m = figures.measured) {
        consider(m->updated);
        consider(m->terminal);
        consider(m->completed);
    }
    if (readings.receipt) consider(readings.receipt->updated);
    consider(e.created);
    consider(e.recordedOutcomeDate);
    consider(figures.completion);
    return found ? std::optional(first) : std::nullopt;
}

namespace {

// The first model of the "quor_models" label that yields a label.
std::optional<std::string> labelledModel(const BoardEntry& entry) {
    if (const auto* models = label(entry, "quor_models"))
        for (const QString& piece : q(*models).split(u',', Qt::SkipEmptyParts))
            if (auto observed = modelLabel(piece.toStdString())) return observed;
    return std::nullopt;
}

void placeModel(BoardProjectWork& w, const std::optional<SessionActivity>& activity, const BoardEntryFigures& figures,
                const BoardEntryReadings& readings) {
    const BoardRouting& routing = w.entry->routing;
    std::optional<std::string> observed;
    // A model reported by the live session settles the matter even when it yields no label: the
    // measured and labelled models are then not consulted, and an open task falls through to its
    // routing.
    if (activity && activity->model) observed = modelLabel(activity->model);
    else observed = figures.measuredModel ? figures.measuredModel : readings.labelModel;
    if (observed) {
        w.model = observed;
        if (const auto tier = quor_protocol::model_tier_from_wire(lower(*observed))) w.modelClass = modelClass(*tier);
        return;
    }
    // A routed model is a plan and not an observation, so a finished row goes without a model
    // instead of showing one. For an open row `isRoutingModel` records the difference.
    if (isTerminalStatus(w.entry->status)) return;
    if (routing.tier) w.model = std::string(displayName(*routing.tier));
    else if (routing.modelClass) w.model = std::string(displayName(*routing.modelClass));
    if (w.model) {
        w.isRoutingModel = true;
        w.modelClass = routing.modelClass;
    }
}

// The runtime the entry's labels record, for a task without a measured one.
std::optional<std::string> durationFromLabels(const BoardEntry& entry) {
    const auto* seconds = label(entry, "quor_runtime_seconds");
    if (!seconds) return std::nullopt;
    const auto value = wholeInteger(*seconds);
    // A value out of range drops the label instead of being clamped; zero is accepted.
    if (!value || *value < 0 || *value > 3155760000) return std::nullopt;
    const auto* coverage = label(entry, "quor_runtime_coverage");
    // A partly covered runtime is a lower bound, so it is shown with a greater-or-equal sign.
    const bool partial = coverage && (*coverage == "partial" || *coverage == "p");
    return (partial ? "\u2265" : "") + durationText(*value);
}

}  // namespace

BoardEntryRef entryAt(const BoardEntries& entries, std::size_t index) {
    // The ref points into the catalog's own storage and no entry is copied. The index is not
    // checked, so it must be within the catalog.
    return BoardEntryRef(entries, &(*entries)[index]);
}

const std::optional<std::string>& BoardLabelMemo::modelLabel(const std::string& value) {
    // Bounds the memo by dropping everything once it holds more than 4096 values. The result is a
    // reference into the map, so a caller must copy it before calling again.
    if (models_.size() > 4096) models_.clear();
    auto [found, fresh] = models_.try_emplace(value);
    // Values without a label are remembered as well, so they are not parsed again. The namespace
    // is spelled out because the plain name would find this member and not the free function.
    if (fresh) found->second = board::modelLabel(value);
    return found->second;
}

const std::optional<std::string>& BoardLabelMemo::deviceName(const std::string& id) {
    if (devices_.size() > 4096) devices_.clear();
    auto [found, fresh] = devices_.try_emplace(id);
    if (fresh) found->second = deviceDisplayName(id);
    return found->second;
}

BoardEntryReadings BoardEntryReadings::of(const BoardEntry& entry, BoardLabelMemo* memo) {
    BoardEntryReadings r;
    // Nothing read here depends on the time, the session or the figures, so the result holds for
    // as long as the entry stays the same.
    r.labelModel = labelledModel(entry);
    r.labelledDuration = durationFromLabels(entry);
    if (auto receipt = ImportedTaskReceipt::of(entry))
        r.receipt = std::make_shared<const ImportedTaskReceipt>(std::move(*receipt));
    // Comes after the receipt is stored, since the summary is taken from the stored copy.
    if (r.receipt && r.receipt->delivery) r.deliverySummary = r.receipt->delivery->summary();
    if (!isTerminalStatus(entry.status)) {
        // Only an open task's row shows a brief or a routed device.
        r.open = true;
        if (memo && entry.routing.deviceID) r.routedDevice = memo->deviceName(*entry.routing.deviceID);
        else r.routedDevice = deviceDisplayName(entry.routing.deviceID);
    }
    return r;
}

std::shared_ptr<const BoardEntryBriefs> BoardEntryReadings::briefs() const {
    // The holder starts empty and is shared by the rows made from these readings, so a brief found
    // for one row is ready for the next. A finished entry gets none.
    if (open && !briefs_) briefs_ = std::make_shared<const BoardEntryBriefs>();
    return briefs_;
}

const std::optional<std::string>& BoardEntryBriefs::brief(const BoardEntry& entry) const {
    // The outer optional says whether the search was made and the inner one what it found, so an
    // entry without a brief is searched once. The entry passed must be the same each time, as a
    // kept answer is not checked against it.
    if (!brief_) brief_ = briefSentence(entry);
    return *brief_;
}

const std::optional<std::string>& BoardEntryBriefs::blockedBrief(const BoardEntry& entry) const {
    if (!blocked_) blocked_ = entry.task ? briefSentence(entry.task->blockedReason, entry.title) : std::nullopt;
    return *blocked_;
}

BoardEntryFigures BoardEntryFigures::of(const BoardMeasurements* measured, std::optional<std::int64_t> completion,
                                        BoardLabelMemo* memo) {
    BoardEntryFigures f;
    f.completion = completion;
    // An empty `measured` tells later steps that there were no readings at all; the completion
    // date is kept either way.
    if (!measured) return f;
    f.measured = BoardEntryFigures::Measured{measured->updated, measured->completed, measured->terminal,
                                             measured->elapsed, measured->runtimeCoverage == "partial"};
    // Stops at the first model that yields a label; when none does, the field ends up empty.
    for (const auto& model : measured->models)
        if ((f.measuredModel = memo ? memo->modelLabel(model) : modelLabel(model))) break;
    return f;
}

BoardProjectWork BoardProjectWork::make(BoardEntryRef entry, const SessionSnapshot* session,
                                        const std::map<std::string, std::string>& deviceNames,
                                        const BoardMeasurements* measurements,
                                        std::optional<std::int64_t> completionDate, std::int64_t now) {
    // Read before the next statement moves the entry away.
    const auto readings = BoardEntryReadings::of(*entry);
    return make(std::move(entry), readings, session, deviceNames, BoardEntryFigures::of(measurements, completionDate),
                now);
}

BoardProjectWork BoardProjectWork::make(BoardEntryRef shared, const BoardEntryReadings& readings,
                                        const SessionSnapshot* session,
                                        const std::map<std::string, std::string>& deviceNames,
                                        const BoardEntryFigures& figures, std::int64_t now) {
    const BoardEntryFigures::Measured* measurements = figures.measured ? &*figures.measured : nullptr;
    const std::optional<std::int64_t>& completionDate = figures.completion;
    BoardProjectWork w;
    w.entry = std::move(shared);
    // Taken from the row, because `shared` has been moved from by now.
    const BoardEntry& entry = *w.entry;
    std::optional<SessionActivity> activity;
    if (session) activity.emplace(*session);
    const bool finished = isTerminalStatus(entry.status);
    w.status = rowStatus(entry, activity);
    const auto& delivery = readings.receipt ? readings.receipt->delivery : std::nullopt;
    placeDate(w, session, measurements, readings.receipt.get(), completionDate, now);
    // The task's own link comes first; the receipt's delivery is tried when that is absent or not
    // a plain pull request address.
    auto link = pullRequestLink(entry.task ? entry.task->prUrl : std::nullopt);
    if (!link && delivery) link = pullRequestLink(delivery->pr);
    if (link) {
        w.pullRequest = link->first;
        w.pullRequestURL = link->second;
    }
    // Only the ingredients of the detail line are gathered here. Choosing among them, and
    // searching the text for a brief, waits until `detail` is called.
    auto detail = std::make_shared<DetailSource>();
    auto& source = *detail;
    source.finished = finished;
    source.delivery = readings.deliverySummary;
    if (!finished) {
        source.briefs = readings.briefs();
        source.waits = w.status == "Waiting" || w.status == "Blocked" || w.status == "Needs input" ||
                       w.status == "Unconfirmed";
        // A review outcome outranks the brief only when checks ran or the review pushed back.
        source.reviewLine =
            delivery && (delivery->checks || delivery->verdict == "changes" || delivery->verdict == "reject");
        if (session && session->progress) source.progress = session->progress->label;
    }
    w.detailSource = std::move(detail);
    placeModel(w, activity, figures, readings);
    // The device is taken from the best evidence first: where the session runs, then the receipt's
    // last host, then the routing of an open task. `isRoutingDevice` is set for the last alone,
    // and only when it gave a name.
    if (session) {
        const auto found = deviceNames.find(lower(session->deviceId));
        w.device = found != deviceNames.end() ? std::optional(found->second) : deviceDisplayName(session->deviceId);
    }
    if (!w.device && readings.receipt) w.device = hostName(readings.receipt->lastHost, deviceNames);
    if (!w.device && !finished && entry.routing.deviceID) {
        // hostName, with the id's own name read once for the entry.
        const auto found = deviceNames.find(lower(*entry.routing.deviceID));
        w.device = found != deviceNames.end() ? std::optional(found->second) : readings.routedDevice;
        w.isRoutingDevice = w.device.has_value();
    }
    if (measurements && measurements->elapsed)
        w.duration = (measurements->partialRuntime ? "\u2265" : "") + durationText(*measurements->elapsed);
    else
        w.duration = readings.labelledDuration;
    return w;
}

BoardProjectWork BoardProjectWork::light(BoardEntryRef entry, std::shared_ptr<const BoardEntryReadings> readings,
                                         std::shared_ptr<const SessionSnapshot> session,
                                         std::shared_ptr<const std::map<std::string, std::string>> deviceNames,
                                         std::shared_ptr<const BoardEntryFigures> figures, std::int64_t now) {
    // `readings` and `figures` are read at once and must not be null, while `session` may be.
    // `deviceNames` is merely stored, but must be set by the time `whole` reads it.
    BoardProjectWork w;
    w.entry = std::move(entry);
    std::optional<SessionActivity> activity;
    if (session) activity.emplace(*session);
    w.status = rowStatus(*w.entry, activity);
    placeDate(w, session.get(), figures->measured ? &*figures->measured : nullptr, readings->receipt.get(),
              figures->completion, now);
    // Comes last because it moves away the pointers that the status and the date were read from.
    w.pending.emplace(
        Pending{std::move(readings), std::move(figures), std::move(session), std::move(deviceNames), now});
    return w;
}

BoardProjectWork BoardProjectWork::whole() const {
    if (!pending) return *this;
    const auto& p = *pending;
    // Uses the time kept with the row and not the current one, so the whole row has the same date
    // as the light one it replaces.
    return make(entry, *p.readings, p.session.get(), *p.deviceNames, *p.figures, p.now);
}

const std::optional<std::string>& BoardProjectWork::detail() const {
    if (detail_) return *detail_;
    if (pending) {
        // A light row builds a whole one for its detail and keeps just the text, so it stays light
        // and later calls cost nothing.
        detail_ = whole().detail();
        return *detail_;
    }
    if (!detailSource) return *(detail_ = std::optional<std::string>());
    const auto& s = *detailSource;
    std::optional<std::string> d;
    if (s.finished || !entry) {
        d = s.delivery;
    } else {
        // The first source with something to say wins. A waiting row gives its blocked reason,
        // then the session's progress, which must pass the same sentence filter as a brief. The
        // delivery is asked twice: ahead of the brief when `reviewLine` is set, and otherwise as
        // the last resort.
        if (s.waits && s.briefs) d = s.briefs->blockedBrief(*entry);
        if (!d && s.progress) d = briefSentence(s.progress, entry->title);
        if (!d && s.reviewLine) d = s.delivery;
        if (!d && s.briefs) d = s.briefs->brief(*entry);
        if (!d) d = s.delivery;
    }
    return *(detail_ = std::move(d));
}

bool workPrecedes(const BoardProjectWork& a, const BoardProjectWork& b) {
    return workPrecedes(a.date, *a.entry, b.date, *b.entry);
}

bool workPrecedes(std::optional<std::int64_t> dateA, const BoardEntry& a,
                  std::optional<std::int64_t> dateB, const BoardEntry& b) {
    if (dateA != dateB) {
        constexpr auto past = std::numeric_limits<std::int64_t>::min();
        return dateA.value_or(past) > dateB.value_or(past);
    }
    if (a.channel != b.channel) return a.channel < b.channel;
    return a.id < b.id;
}

}  // namespace quorlex::board
