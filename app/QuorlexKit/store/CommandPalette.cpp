/*
 * Builds the palette's entries from a state snapshot and board entries, then finds and ranks those
 * that fit a typed query. Each entry gets its folded search texts once, in the CommandPaletteItem
 * constructor, so a query has to go through the same folding before it is compared with them.
 * Control runs from workspaceItems and boardArchiveItems, which make the lists, to matches, which
 * folds and splits the query, has every entry score itself and sorts the hits; search chains these
 * steps for callers holding only a snapshot. Nothing is kept between calls: the input lists stay
 * unchanged and hits are scored copies.
 */
#include "store/CommandPalette.hpp"

#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "model/Hashing.hpp"
#include "model/ProductNames.hpp"
#include "model/ProjectContinuationIndex.hpp"

namespace quorlex::store {

using Kind = CommandPaletteAction::Kind;

CommandPaletteAction CommandPaletteAction::navigate(AppSection section) {
    CommandPaletteAction a = plain(Kind::navigate);
    a.section = section;
    return a;
}

namespace {

// Shared by the factories whose kind has a text payload. The kinds passed here should also be
// listed in hasValue, or equality and the hash would ignore the value.
CommandPaletteAction withValue(Kind kind, std::string value) {
    CommandPaletteAction a = CommandPaletteAction::plain(kind);
    a.value = std::move(value);
    return a;
}

// Decides whether `value` takes part in equality and hashing. A new kind falls into the default
// and counts as having no payload, so two of its actions with different values would compare equal
// until it is added here.
bool hasValue(Kind kind) {
    switch (kind) {
        case Kind::selectSession:
        case Kind::selectProject:
        case Kind::selectBoardTask:
        case Kind::claimBoardTask:
        case Kind::selectProfile:
        case Kind::selectDevice:
            return true;
        default:
            return false;
    }
}

}  // namespace

CommandPaletteAction CommandPaletteAction::selectSession(std::string id) {
    return withValue(Kind::selectSession, std::move(id));
}
CommandPaletteAction CommandPaletteAction::selectProject(std::string project) {
    return withValue(Kind::selectProject, std::move(project));
}
CommandPaletteAction CommandPaletteAction::selectBoardTask(std::string id) {
    return withValue(Kind::selectBoardTask, std::move(id));
}
CommandPaletteAction CommandPaletteAction::claimBoardTask(std::string id) {
    return withValue(Kind::claimBoardTask, std::move(id));
}
// The id alone does not identify a profile: equality and the hash also take in the provider, so
// the same id under two providers gives two different actions.
CommandPaletteAction CommandPaletteAction::selectProfile(std::string provider, std::string id) {
    CommandPaletteAction a = withValue(Kind::selectProfile, std::move(id));
    a.provider = std::move(provider);
    return a;
}
CommandPaletteAction CommandPaletteAction::selectDevice(std::string id) {
    return withValue(Kind::selectDevice, std::move(id));
}
CommandPaletteAction CommandPaletteAction::plain(Kind kind) {
    CommandPaletteAction a;
    a.kind = kind;
    return a;
}

// Fields that do not belong to the kind are skipped, so a leftover section or value cannot make
// two plain actions differ. For selectProfile the provider is checked first and the id then falls
// through to the value comparison.
bool CommandPaletteAction::operator==(const CommandPaletteAction& other) const {
    if (kind != other.kind) return false;
    if (kind == Kind::navigate) return section == other.section;
    if (kind == Kind::selectProfile && provider != other.provider) return false;
    return !hasValue(kind) || value == other.value;
}

// Has to read the same fields as operator== for each kind, because equal actions must hash alike.
// Hashing an extra field, such as the section of a plain action, would break that. The kind goes
// in first, so a session and a project with the same text feed different input to the hash.
std::size_t CommandPaletteAction::hashValue() const {
    const auto position = static_cast<std::size_t>(kind);
    if (kind == Kind::navigate) return hashFields(position, std::string(rawValue(section)));
    if (kind == Kind::selectProfile) return hashFields(position, provider, value);
    if (hasValue(kind)) return hashFields(position, value);
    return hashFields(position);
}

namespace {

// The order matters: only after decomposition is an accent a separate mark that the loop can drop,
// so "Café" and "CAFE" both end as "cafe".
QString folded(QString text) {
    // Compatibility decomposition splits accents off their letters and maps full-width and
    // half-width forms to the ordinary ones; the marks go, then case folds.
    text = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    // Recomposing matters for letters that decompose into parts which are not marks, such as
    // Hangul syllables: their parts survive the loop and are put together again here.
    return out.toCaseFolded().normalized(QString::NormalizationForm_C);
}

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Cuts the text at the boundaries a reader would see, so a base letter with its combining marks,
// or an emoji made of several code points, stays one element. Empty text yields no elements.
std::vector<QString> graphemes(const QString& text) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

// Counts user-perceived characters, not bytes: "é" is two bytes in UTF-8 but counts as one, which
// keeps the length limit in scored fair to non-ASCII queries.
std::size_t graphemeCount(std::string_view text) {
    const QString s = fromUtf8(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    std::size_t n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// With skipEmpty an absent part leaves no stray separator: {"Quor", "", "Done"} with " / " gives
// "Quor / Done". Without it, empty parts keep their separators.
std::string joined(const std::vector<std::string>& parts, std::string_view separator,
                   bool skipEmpty) {
    std::string out;
    // A flag and not a test for empty output, since a kept empty first part must still be followed
    // by a separator.
    bool first = true;
    for (const auto& p : parts) {
        if (skipEmpty && p.empty()) continue;
        if (!first) out += separator;
        out += p;
        first = false;
    }
    return out;
}

constexpr std::string_view dot = " \xC2\xB7 ";  // " · "

// An end time overrides the state: a session with endedAt set is not running whatever its state
// says. Without one, any state but done and failed counts as running.
bool isRunning(const SessionSnapshot& s) {
    return !s.endedAt && s.state != AgentState::done && s.state != AgentState::failed;
}

// The fixed category "Command" and the empty subtitle are what set these entries apart; for an
// empty query, matches picks among them by action kind, not by category.
CommandPaletteItem command(std::string id, std::string title, std::string symbol,
                           std::optional<std::string> shortcut, CommandPaletteAction action) {
    return CommandPaletteItem(std::move(id), "Command", std::move(title), "", std::move(symbol),
                              std::move(shortcut), std::move(action));
}

// The title is the first available of the user's name for the session, the conversation title, the
// session's own title and its id.
CommandPaletteItem sessionItem(const SessionSnapshot& s,
                               const std::map<std::string, std::string>& names) {
    std::string title;
    if (const auto name = names.find(s.id); name != names.end())
        title = name->second;
    else if (s.conversationTitle)
        title = *s.conversationTitle;
    else if (!s.title.empty())
        title = s.title;
    else
        title = s.id;
    const std::string subtitle =
        joined({displayProductName(s.project), displayCloudName(s.deviceLabel),
                std::string(displayName(s.state))},
               dot, true);
    // The keywords include the titles that lost to a higher-ranking one, so a renamed session can
    // still be found by its earlier title, though only as a match in the details.
    return CommandPaletteItem(
        "session:" + s.id, "Session", std::move(title), subtitle, "terminal", std::nullopt,
        CommandPaletteAction::selectSession(s.id), 0,
        {s.model, s.provider, s.workspace, s.id, s.title, s.conversationTitle.value_or("")});
}

// A board record's title: its first non-blank line, trimmed.
std::string boardEntryTitle(const std::string& text) {
    // For "\n  Fix login \nmore" the first line trims to nothing and the second returns "Fix
    // login". A start equal to the size is a valid empty last line; after it, end + 1 passes the
    // size and ends the loop, so blank text reaches "Untitled".
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const QString line = fromUtf8(std::string_view(text).substr(start, end - start)).trimmed();
        if (!line.isEmpty()) return line.toStdString();
        start = end + 1;
    }
    return "Untitled";
}

}  // namespace

// Only the four characters of isSpace start a new word, so "claude code" becomes "Claude Code" but
// "migration-control" becomes "Migration-control". Capitals inside a word are lowered: "openAI"
// gives "Openai".
std::string capitalisedWords(std::string_view text) {
    QString s = fromUtf8(text);
    bool start = true;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (isSpace(s[i])) {
            start = true;
            continue;
        }
        s[i] = start ? s[i].toUpper() : s[i].toLower();
        start = false;
    }
    return s.toStdString();
}

std::string foldForSearch(std::string_view text) { return folded(fromUtf8(text)).toStdString(); }

CommandPaletteItem::CommandPaletteItem(std::string id_, std::string category_, std::string title_,
                                       std::string subtitle_, std::string symbolName_,
                                       std::optional<std::string> shortcutHint_,
                                       CommandPaletteAction action_, std::int64_t score_,
                                       const std::vector<std::string>& keywords,
                                       std::string_view body)
    : id(std::move(id_)),
      category(std::move(category_)),
      title(std::move(title_)),
      subtitle(std::move(subtitle_)),
      symbolName(std::move(symbolName_)),
      shortcutHint(std::move(shortcutHint_)),
      action(std::move(action_)),
      score(score_) {
    // Reads the members, because the parameters were already moved from in the initialiser list.
    // The space between parts keeps a token, which has no spaces itself, from matching across the
    // end of one field and the start of the next.
    std::vector<std::string> details{category, subtitle, id};
    details.insert(details.end(), keywords.begin(), keywords.end());
    searchTitle = foldForSearch(title);
    searchDetails = foldForSearch(joined(details, " ", false));
    searchBody = foldForSearch(body);
}

// Both arguments must already be folded, as matches does. A whole-query hit in the title scores
// 1000 or more, while the token path averages values of at most 90, so it can never outrank such a
// hit.
std::optional<CommandPaletteItem> CommandPaletteItem::scored(
    const std::string& query, const std::vector<std::string>& tokens) const {
    std::int64_t score = 0;
    if (searchTitle == query) {
        score = 1200;
    } else if (searchTitle.starts_with(query)) {
        score = 1100;
    } else if (searchTitle.find(query) != std::string::npos) {
        score = 1000;
    } else {
        // A query can be non-empty and still have no tokens: a lone acute accent (U+00B4) folds to
        // a single space. Leaving here also keeps the division below from dividing by zero.
        if (tokens.empty()) return std::nullopt;
        std::int64_t sum = 0;
        // Every token must match somewhere, and each counts only its best place. For two tokens,
        // one found in the title and one in the details, the score is (90 + 55) / 2 = 72, rounded
        // down. Tokens under three characters must occur literally, since one or two letters in
        // order would fit almost any title.
        for (const auto& t : tokens) {
            if (searchTitle.find(t) != std::string::npos)
                sum += 90;
            else if (searchDetails.find(t) != std::string::npos)
                sum += 55;
            else if (searchBody.find(t) != std::string::npos)
                sum += 20;
            else if (graphemeCount(t) < 3)
                return std::nullopt;
            else if (CommandPaletteEngine::isOrderedSubsequence(t, searchTitle))
                sum += 5;
            else
                return std::nullopt;
        }
        score = sum / static_cast<std::int64_t>(tokens.size());
    }
    // Scores a copy, so the list being searched is untouched and can serve the next query.
    CommandPaletteItem out = *this;
    out.score = score;
    return out;
}

namespace CommandPaletteEngine {

// A strict ordering, as std::stable_sort requires: two sessions tie only when running state, start
// and id all agree.
bool precedes(const SessionSnapshot& a, const SessionSnapshot& b) {
    const bool ar = isRunning(a), br = isRunning(b);
    if (ar != br) return ar;
    if (a.startedAt != b.startedAt) return a.startedAt > b.startedAt;
    return a.id < b.id;
}

// The order of insertion is meaningful: matches keeps it for equal scores and for the empty query.
// Entry ids carry a prefix by type ("session:", "project:", "act:"), so a session and a project
// with the same text do not collide.
std::vector<CommandPaletteItem> workspaceItems(
    const StateSnapshot& snapshot, bool hasLocalDaemonBinary, bool isLiveConnected,
    bool connectionCommandsOnly, const std::optional<std::vector<const SessionSnapshot*>>& sessions,
    const std::map<std::string, std::string>& sessionNames) {
    std::vector<CommandPaletteItem> items;
    const auto start = [] {
        return command("act:start", "Start local router", "play", std::nullopt,
                       CommandPaletteAction::plain(Kind::startLocalDaemon));
    };
    const auto connection = [] {
        return command("act:connection", "Connection settings", "cable.connector", std::nullopt,
                       CommandPaletteAction::plain(Kind::openConnectionSettings));
    };
    // In this mode the list ends here, with no navigation, sessions or other commands. Starting
    // the router is offered only when there is no live connection and a local binary exists; the
    // full list applies the same condition.
    if (connectionCommandsOnly) {
        if (!isLiveConnected && hasLocalDaemonBinary) items.push_back(start());
        items.push_back(connection());
        return items;
    }

    const auto section = [&](std::string id, std::string category, std::string title,
                             std::string subtitle, std::string symbol, std::string shortcut,
                             AppSection to) {
        items.emplace_back(std::move(id), std::move(category), std::move(title),
                           std::move(subtitle), std::move(symbol), std::move(shortcut),
                           CommandPaletteAction::navigate(to));
    };
    // The shortcut literal is split because a hex escape takes in every hex digit that follows:
    // "\x98" directly before "1" would be read as one longer escape. The same goes for "D" further
    // down, while "R" and "J" are not hex digits and need no split.
    section("nav:agents", "Workspace", "Agents", "", "terminal", "\xE2\x8C\x98" "1",
            AppSection::agents);
    section("nav:schedules", "Workspace", "Schedules", "", "calendar", "\xE2\x8C\x98" "2",
            AppSection::schedules);
    section("nav:router", "Workspace", "Radozu", "", "point.3.connected.trianglepath.dotted",
            "\xE2\x8C\x98" "3", AppSection::radozu);
    section("nav:devices", "Radozu", "Devices", "Paired machines and connections", "server.rack",
            "\xE2\x8C\x98" "4", AppSection::devices);
    if (!isLiveConnected && hasLocalDaemonBinary) items.push_back(start());
    items.push_back(connection());

    // Holds pointers into the snapshot or the caller's sessions, which must outlive this call; the
    // finished items hold their own texts. A given but empty session list means no sessions and
    // does not fall back to the snapshot.
    std::vector<const SessionSnapshot*> sorted;
    if (sessions) {
        sorted = *sessions;
    } else {
        for (const auto& s : snapshot.sessions) sorted.push_back(&s);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SessionSnapshot* a, const SessionSnapshot* b) {
                         return precedes(*a, *b);
                     });
    for (const auto* s : sorted) items.push_back(sessionItem(*s, sessionNames));

    // Counts the listed sessions by raw project text, so the entries come out sorted by that text
    // and not by display name. Sessions without a project are counted under the empty key, which
    // is then skipped.
    std::map<std::string, std::size_t> projects;
    for (const auto* s : sorted) ++projects[s->project];
    for (const auto& [project, count] : projects) {
        if (project.empty()) continue;
        items.emplace_back("project:" + project, "Project", displayProductName(project),
                           std::to_string(count) + (count == 1 ? " session" : " sessions"),
                           "folder", std::nullopt, CommandPaletteAction::selectProject(project));
    }

    items.push_back(command("act:new", "New session", "plus.rectangle", std::nullopt,
                            CommandPaletteAction::plain(Kind::openNewSession)));
    items.push_back(command("act:refresh", "Refresh workspace", "arrow.clockwise",
                            "\xE2\x8C\x98R", CommandPaletteAction::plain(Kind::syncNow)));
    items.push_back(command("act:profile", "Add profile", "person.badge.plus", std::nullopt,
                            CommandPaletteAction::plain(Kind::openAddProfile)));
    items.push_back(command("act:pair", "Pair device", "network", std::nullopt,
                            CommandPaletteAction::plain(Kind::openPairDevice)));
    items.push_back(command("act:archive", "Open Board Archive", "archivebox", std::nullopt,
                            CommandPaletteAction::navigate(AppSection::board)));
    items.push_back(command("act:connectBoard", "Connect board", "link", std::nullopt,
                            CommandPaletteAction::plain(Kind::openConnectBoard)));
    // Ready tasks nobody holds can be claimed into a new session.
    for (const auto& t : snapshot.board.tasks)
        if (boardTaskStatus(t.state) == "Ready" && !t.claimedBy)
            items.emplace_back("claim:" + t.id, "Board", "Claim task #" + t.id, boardEntryTitle(t.text),
                               "hand.raised", std::nullopt, CommandPaletteAction::claimBoardTask(t.id));
    items.push_back(command("act:setup", "Set up coding agents", "wrench", std::nullopt,
                            CommandPaletteAction::plain(Kind::openAgentSetup)));
    // Looks at the listed sessions, not at the whole snapshot: the command needs at least one that
    // is not a companion shell, whereas the full-terminal toggle below needs only some session.
    if (std::any_of(sorted.begin(), sorted.end(),
                    [](const SessionSnapshot* s) { return !isCompanionShell(*s); }))
        items.push_back(command("act:companion", "Show or hide agent terminal", "terminal",
                                "\xE2\x8C\x98" "D",
                                CommandPaletteAction::plain(Kind::toggleCompanionTerminal)));
    if (!sorted.empty())
        items.push_back(command("act:terminal", "Toggle full terminal", "terminal",
                                "\xE2\x8C\x98J",
                                CommandPaletteAction::plain(Kind::cycleTerminalMode)));

    for (const auto& p : snapshot.profiles)
        items.emplace_back("profile:" + p.provider + ":" + p.id, "Profile", p.label,
                           capitalisedWords(p.provider) + std::string(dot) + p.id,
                           "person.crop.circle", std::nullopt,
                           CommandPaletteAction::selectProfile(p.provider, p.id));
    for (const auto& d : snapshot.devices) {
        // Paused wins over online: a remote device with its stream disabled reads "Paused" even
        // while reachable. A local device is never shown as paused.
        const char* state = !d.isLocal && !d.streamEnabled ? "Paused"
                            : d.online                     ? "Online"
                                                           : "Unreachable";
        items.emplace_back("device:" + d.id, "Device", displayCloudName(d.name),
                           capitalisedWords(d.role) + std::string(dot) + state,
                           d.isLocal ? "desktopcomputer" : "server.rack", std::nullopt,
                           CommandPaletteAction::selectDevice(d.id));
    }
    return items;
}

// "loop" and "migration-control" get their own wording; other kinds are capitalised, so "task"
// shows as "Task".
CommandPaletteItem boardItem(const BoardEntry& entry) {
    std::string category;
    if (entry.kind == "loop")
        category = "Schedule";
    else if (entry.kind == "migration-control")
        category = "Migration control";
    else
        category = capitalisedWords(entry.kind);
    const auto quorId = entry.labels.find("quor_id");
    // The id is a keyword both bare and with "#", so either way of typing it matches. The full
    // record text goes in as the body, where a token earns the least of the literal matches, 20
    // points. A thread has no status, and joined then leaves out the dot as well.
    return CommandPaletteItem(
        "board:" + entry.id, std::move(category), boardEntryTitle(entry.text),
        joined({displayProductName(entry.project), entry.status}, dot, true), "square.grid.2x2",
        std::nullopt, CommandPaletteAction::selectBoardTask(entry.id), 0,
        {entry.id, "#" + entry.id, entry.channel,
         quorId == entry.labels.end() ? std::string() : "#" + quorId->second},
        entry.text);
}

std::vector<CommandPaletteItem> boardArchiveItems(const std::vector<BoardEntry>& entries) {
    std::vector<CommandPaletteItem> items;
    items.reserve(entries.size());
    for (const auto& e : entries) items.push_back(boardItem(e));
    return items;
}

std::vector<CommandPaletteItem> matches(const std::string& query,
                                        const std::vector<CommandPaletteItem>& workspace,
                                        const std::vector<CommandPaletteItem>& boardArchive,
                                        const CancelCheck& cancelled) {
    // Trimmed before folding, so a space typed at either end does not spoil an exact or prefix
    // match. A query of nothing but blanks counts as empty and gets the starting list.
    const QString q = folded(fromUtf8(query).trimmed());
    std::vector<CommandPaletteItem> out;
    if (q.isEmpty()) {
        // The starting list is built in three passes to fix its order: navigation, sessions,
        // commands. The category must be exactly "Workspace", so the Devices entry, filed under
        // "Radozu", appears only once something is typed.
        for (const auto& item : workspace)
            if (item.category == "Workspace") out.push_back(item);
        // Takes the first five in list order. For a list from workspaceItems these are the first
        // five by precedes, so running sessions come before ended ones.
        std::size_t sessions = 0;
        for (const auto& item : workspace)
            if (item.category == "Session" && sessions < 5) {
                out.push_back(item);
                ++sessions;
            }
        for (const auto& item : workspace) {
            const Kind k = item.action.kind;
            if (k == Kind::openNewSession || k == Kind::startLocalDaemon ||
                k == Kind::openConnectionSettings)
                out.push_back(item);
        }
        return out;
    }
    const std::string folded = q.toStdString();
    std::vector<std::string> tokens;
    // Tokens come from the folded query, so they compare directly with the entries' search texts.
    // Runs of blanks collapse: "fix   login" gives "fix" and "login", while the whole query keeps
    // its inner spacing for the title comparison.
    for (const QString& t : q.simplified().split(u' ', Qt::SkipEmptyParts))
        tokens.push_back(t.toStdString());
    // Returns false only on cancellation. The check precedes the scoring of each entry, so at most
    // one more entry is scored after the caller gives up.
    const auto visit = [&](const std::vector<CommandPaletteItem>& items) {
        for (const auto& item : items) {
            if (cancelled && cancelled()) return false;
            if (auto hit = item.scored(folded, tokens)) out.push_back(std::move(*hit));
        }
        return true;
    };
    // Hits already collected are dropped on cancellation, so a caller never takes a partial list
    // for a full one. An empty result therefore means either no match or a cancelled search.
    if (!visit(workspace) || !visit(boardArchive)) return {};
    // Must stay stable: on equal scores workspace entries, visited first, remain ahead of board
    // entries, and sessions keep their running-first order.
    std::stable_sort(out.begin(), out.end(),
                     [](const CommandPaletteItem& a, const CommandPaletteItem& b) {
                         return a.score > b.score;
                     });
    return out;
}

// Runs without a cancel check, so it always goes through all entries. The board entries come from
// the snapshot alone, since no channel histories are passed.
std::vector<CommandPaletteItem> search(const std::string& query, const StateSnapshot& snapshot,
                                       bool hasLocalDaemonBinary, bool isLiveConnected,
                                       bool includingBoardArchive) {
    const auto workspace =
        workspaceItems(snapshot, hasLocalDaemonBinary, isLiveConnected, false);
    std::vector<CommandPaletteItem> board;
    if (includingBoardArchive && snapshot.board.connected)
        board = boardArchiveItems(BoardCatalog::of(snapshot.board).entries);
    return matches(query, workspace, board);
}

// A scale of its own, not comparable with the scores from scored. The query is folded but neither
// trimmed nor split, so a space in it has to match as well. "quor" against "Quor Board" is a
// prefix and gives 850; "qbd" matches only in order and gives 100.
std::optional<std::int64_t> fuzzyScore(std::string_view query, std::string_view target) {
    const std::string q = foldForSearch(query);
    const std::string t = foldForSearch(target);
    if (q.empty()) return 1;
    if (t == q) return 1000;
    if (t.starts_with(q)) return 850;
    if (t.find(q) != std::string::npos) return 700;
    if (isOrderedSubsequence(q, t)) return 100;
    return std::nullopt;
}

// Composes both texts so that equivalent spellings compare equal, but does not fold case; callers
// pass folded text.
bool isOrderedSubsequence(std::string_view needle, std::string_view haystack) {
    const auto wanted = graphemes(fromUtf8(needle).normalized(QString::NormalizationForm_C));
    if (wanted.empty()) return true;
    const auto within = graphemes(fromUtf8(haystack).normalized(QString::NormalizationForm_C));
    std::size_t next = 0;
    // One greedy pass is enough, as taking the earliest match leaves the most text for the rest.
    // "dpy" in "deploy" matches d, p and y in turn, while "ypd" gets no further than its y.
    // Returning on the last match keeps `next` within `wanted`.
    for (const auto& g : within)
        if (g == wanted[next] && ++next == wanted.size()) return true;
    return false;
}

}  // namespace CommandPaletteEngine

}  // namespace quorlex::store
