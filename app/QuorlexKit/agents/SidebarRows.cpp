/*
 * Turns session snapshots into the plain data the sidebar draws and reacts to. phaseTitle reduces
 * a session to one title, and the pulse, the status filter and the search text all build on that
 * string. shownSections applies the filters group by group, sectionRows flattens each resulting
 * section into rows with offsets, and resolveDrop reads the same geometry back to place a drop.
 * The caller passes the current time in, so one pass over the list judges every session against
 * the same moment. Sections hold pointers to the sessions, so the snapshots must outlive them.
 */
#include "agents/SidebarRows.hpp"

#include <QLocale>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>

#include "model/FleetReadouts.hpp"
#include "model/ProductNames.hpp"

namespace quorlex::agents {

std::string_view updateWindowTitle(AgentUpdateWindow window) {
    switch (window) {
        case AgentUpdateWindow::any: return "Any time";
        case AgentUpdateWindow::minutes: return "Past 15 minutes";
        case AgentUpdateWindow::hour: return "Past hour";
        case AgentUpdateWindow::day: return "Past day";
        case AgentUpdateWindow::week: return "Past week";
        case AgentUpdateWindow::older: return "Over a week ago";
        case AgentUpdateWindow::unknown: return "No update yet";
    }
    // Only a value outside the enum gets here; leaving out a default case lets the compiler warn
    // when a new window has no title.
    return {};
}

// The recent windows nest instead of splitting time into bands: an age of 600 seconds passes
// minutes, hour, day and week alike. Limits are inclusive, so 604800 seconds still counts as the
// past week and 604801 is the first age that is older.
bool passesUpdateWindow(AgentUpdateWindow window, std::optional<std::int64_t> activity,
                        std::int64_t now) {
    constexpr std::int64_t week = 604800;
    if (window == AgentUpdateWindow::any) return true;
    // This has to come before the missing-activity test below, which would otherwise reject the
    // very sessions this window asks for.
    if (window == AgentUpdateWindow::unknown) return !activity;
    if (!activity) return false;
    const std::int64_t age = now - *activity;
    switch (window) {
        case AgentUpdateWindow::minutes: return age <= 900;
        case AgentUpdateWindow::hour: return age <= 3600;
        case AgentUpdateWindow::day: return age <= 86400;
        case AgentUpdateWindow::week: return age <= week;
        case AgentUpdateWindow::older: return age > week;
        default: return true;
    }
}

// Holds every title phaseTitle can return, in the same spelling, because the status filter
// compares whole strings. The list is built once, so the reference stays valid between calls.
const std::vector<std::string>& phaseTitles() {
    static const std::vector<std::string> titles = {
        "Working",     "Running a tool", "Ready",    "Needs input", "Needs permission",
        "At limit",    "Transferring",   "Shell prompt", "Starting", "Open",
        "Finished",    "Failed"};
    return titles;
}

// The order of the tests is the rule: failure outranks being closed, so a failed session that has
// ended reads "Failed", and being closed outranks the remaining states, so one left in thinking
// reads "Finished".
std::string phaseTitle(const SessionSnapshot& s) {
    if (s.state == AgentState::failed) return "Failed";
    if (!s.isOpen()) return "Finished";
    switch (s.state) {
        case AgentState::starting: return "Starting";
        case AgentState::thinking: return "Working";
        case AgentState::tool_running: return "Running a tool";
        case AgentState::needs_permission: return "Needs permission";
        case AgentState::needs_input: return "Needs input";
        case AgentState::rate_limited: return "At limit";
        case AgentState::idle: return s.kind == SessionKind::shell ? "Shell prompt" : "Ready";
        default: return "Open";
    }
}

// Works from the title and not the state, so closed sessions and idle shells drop out without
// tests of their own. A title reworded in phaseTitle must be reworded here too, or its mark stops
// pulsing.
std::optional<PulseStyle> pulseStyle(const SessionSnapshot& s) {
    const std::string phase = phaseTitle(s);
    if (phase == "Working") return PulseStyle::working;
    if (phase == "Ready") return PulseStyle::ready;
    if (phase == "Needs input" || phase == "Needs permission" || phase == "At limit")
        return PulseStyle::attention;
    return std::nullopt;
}

std::optional<std::int64_t> lastActivity(const SessionSnapshot& s) {
    // What the agent did counts, a prompt typed to it does not; a time of zero or less is
    // no time at all.
    std::optional<std::int64_t> latest;
    // Keeps the largest time whatever the order of the calls, so the turns need not be sorted.
    // With output at 100, a tool turn at 200 and a user turn at 300, the result is 200.
    const auto later = [&](std::int64_t at) {
        if (at > 0 && (!latest || at > *latest)) latest = at;
    };
    if (s.lastOutputAt) later(*s.lastOutputAt);
    for (const auto& turn : s.turns)
        if (turn.role == "assistant" || turn.role == "tool") later(turn.timestamp);
    if (s.endedAt) later(*s.endedAt);
    return latest;
}

// All the filters must pass, and the tests that need no search text run first, so the text is put
// together only when there is a query.
bool SidebarFilters::matches(const SessionSnapshot& s, const std::string& groupName,
                             const AgentSidebarLayout& layout, std::int64_t now) const {
    if (!passesUpdateWindow(updateWindow, lastActivity(s), now)) return false;
    if (query.empty() && status.empty()) return true;
    const std::string phase = phaseTitle(s);
    const auto questions = s.pendingQuestionCount.value_or(0);
    // A waiting question counts as needing input whatever the phase: a working session with two
    // questions is listed under both "Working" and "Needs input".
    if (!status.empty() && status != phase && !(questions > 0 && status == "Needs input"))
        return false;
    if (query.empty()) return true;
    std::vector<std::string> parts;
    if (const auto it = layout.sessionNames.find(s.id); it != layout.sessionNames.end())
        parts.push_back(it->second);
    if (s.conversationTitle) parts.push_back(*s.conversationTitle);
    parts.push_back(groupName);
    parts.push_back(s.title);
    parts.push_back(s.project);
    parts.push_back(displayProductName(s.project));
    parts.push_back(displayCloudName(s.deviceLabel));
    if (!s.model.empty()) parts.push_back(s.model);
    parts.push_back(phase);
    if (questions > 0)
        parts.push_back(questions == 1 ? "1 question" : std::to_string(questions) + " questions");
    if (s.providerExcerpt) parts.push_back(*s.providerExcerpt);
    // The parts are searched as one text, so a query may run from one into the next: "ready 2
    // questions" finds a ready session with two questions.
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return textMatchesQuery(text, query);
}

bool SidebarFilters::matchesPaired(const NativeFleetSession& s, std::int64_t now) const {
    return textMatchesQuery(pairedSearchText(s), query) &&
           passesUpdateWindow(updateWindow, s.lastOutputAt, now) && pairedMatchesStatus(s, status);
}

namespace {

// Both libraries store UTF-16, so the units can be taken over as they are. QString copies them,
// which lets the ICU string go out of scope afterwards.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// Composed, lowered in the current locale, fully case folded ("ß" and "SS" alike) and composed
// again, since folding can decompose ("ǰ" to "j" with a caron) or leave a base letter that now
// composes with its mark ("J" with a caron, lowered). Qt's own folding is the simple one only.
QString searchFolded(const QString& text) {
    const QString lowered = QLocale().toLower(text.normalized(QString::NormalizationForm_C));
    icu::UnicodeString folded(reinterpret_cast<const UChar*>(lowered.utf16()),
                              static_cast<int32_t>(lowered.size()));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without the normalizer the folded text is still usable. Query and text both come through
    // here, so they are compared in the same form.
    if (U_FAILURE(status)) return fromIcu(folded);
    const icu::UnicodeString composed = nfc->normalize(folded, status);
    return U_FAILURE(status) ? fromIcu(folded) : fromIcu(composed);
}

}  // namespace

bool textMatchesQuery(const std::string& text, const std::string& query) {
    if (query.empty()) return true;
    const QString needle = searchFolded(QString::fromStdString(query).trimmed());
    if (needle.isEmpty()) return false;
    const QString haystack = searchFolded(QString::fromStdString(text));
    // A match holds whole characters: a letter is not found inside the same letter with a mark
    // that has no composed form ("q" in "q" with a tilde).
    qsizetype at = haystack.indexOf(needle);
    if (at < 0) return false;
    // Finding character boundaries is put off until there is a first hit, so text without the
    // query costs only the plain search.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, haystack);
    const auto onBoundary = [&graphemes](qsizetype position) {
        graphemes.setPosition(position);
        return graphemes.isAtBoundary();
    };
    // A hit that cuts into a character does not end the search. For "q" in a "q" with a combining
    // tilde followed by a plain "q", the hit at 0 ends inside the first character and is refused,
    // and the one at 2 is accepted.
    for (; at >= 0; at = haystack.indexOf(needle, at + 1))
        if (onBoundary(at) && onBoundary(at + needle.size())) return true;
    return false;
}

// A group with exactly one session is shown as that session alone, unless the user made the group
// or gave it a name. Empty groups and groups of two or more are folders, and a standalone entry
// never is.
bool isFolder(const AgentSidebarLayout& layout, const std::string& group, std::size_t sessions) {
    if (group.starts_with(standalonePrefix)) return false;
    return sessions != 1 || group.starts_with(userGroupPrefix) || layout.groupNames.contains(group);
}

std::vector<SidebarListRow> sectionRows(int index, const SidebarGroupSection& section,
                                        const AgentSidebarLayout& layout, bool filtersActive,
                                        bool editingName) {
    const auto& id = section.group.id;
    // Counts all sessions, not just the visible ones, so a folder of five stays a folder when a
    // filter leaves one of them.
    const auto count = section.group.sessions.size();
    const auto visible = static_cast<int>(section.visible.size());
    // A group with nothing to list yields no rows, except an empty one the user made while no
    // filter is on. shownSections applies a matching test, and the two must agree.
    if (visible == 0 && !(!filtersActive && count == 0 && id.starts_with(userGroupPrefix)))
        return {};
    // Filters open collapsed groups, so a match is never hidden behind a closed header.
    const bool expanded = filtersActive || !layout.isCollapsed(id);
    const bool standalone = id.starts_with(standalonePrefix);
    const bool folder = !standalone && (isFolder(layout, id, count) || editingName);
    // A collapsed group of one session is no folder, but it still needs a header, or it would have
    // no row left to open it from.
    const bool header = folder || (!standalone && !expanded);
    const int sessionRows = expanded ? visible : 0;
    // Every row carries the height of its whole group, since resolveDrop needs the group's middle
    // from whichever row is hit. An open folder of two sessions is 42 + 2 * 78 = 198 high, with
    // rows at offsets 0, 42 and 120.
    const double total = (header ? folderRowHeight : 0) + sessionRows * sessionRowHeight;
    std::vector<SidebarListRow> rows;
    double offset = 0;
    if (header) {
        rows.push_back({index, std::nullopt, {folderRowHeight, 0, total, folder}});
        offset = folderRowHeight;
    }
    for (int i = 0; i < sessionRows; ++i, offset += sessionRowHeight)
        rows.push_back({index, i, {sessionRowHeight, offset, total, folder}});
    return rows;
}

std::vector<SidebarGroupSection> shownSections(const std::vector<AgentSidebarGroup>& groups,
                                               const AgentSidebarLayout& layout,
                                               const SidebarFilters& filters, std::int64_t now) {
    std::vector<SidebarGroupSection> sections;
    sections.reserve(groups.size());
    const bool active = filters.active();
    for (const auto& group : groups) {
        SidebarGroupSection section{group, {}};
        if (!active) {
            // Without filters the group's own list is taken over and no session is tested.
            section.visible = group.sessions;
        } else {
            for (const auto* s : group.sessions)
                if (filters.matches(*s, group.name, layout, now)) section.visible.push_back(s);
        }
        const bool shown = !section.visible.empty() ||
                           (!active && group.id.starts_with(userGroupPrefix));
        if (shown) sections.push_back(std::move(section));
    }
    return sections;
}

std::optional<std::string> stepSelection(const std::optional<std::string>& current,
                                         const std::vector<std::string>& selectable, int step) {
    if (selectable.empty()) return std::nullopt;
    const auto it = current ? std::find(selectable.begin(), selectable.end(), *current)
                            : selectable.end();
    if (it == selectable.end()) return step >= 0 ? selectable.front() : selectable.back();
    const auto at = static_cast<long>(it - selectable.begin()) + step;
    // A step past either end leaves the selection where it is; it neither wraps nor clamps. From
    // the first of three, a step of 5 stays on the first.
    if (at < 0 || at >= static_cast<long>(selectable.size())) return *it;
    return selectable[static_cast<std::size_t>(at)];
}

// Arrow keys count only with alt held and F2 only without it; every other combination yields
// nothing and is left to the caller.
std::optional<SidebarRowShortcut> rowShortcut(SidebarKey key, bool alt) {
    if (key == SidebarKey::f2 && !alt) return SidebarRowShortcut{SidebarRowShortcut::Kind::rename};
    if (!alt) return std::nullopt;
    if (key == SidebarKey::up) return SidebarRowShortcut{SidebarRowShortcut::Kind::move, -1};
    if (key == SidebarKey::down) return SidebarRowShortcut{SidebarRowShortcut::Kind::move, +1};
    return std::nullopt;
}

std::optional<std::string> rowFolder(const AgentSidebarLayout& layout, const std::string& groupId,
                                     const std::string& groupName, const std::string& title,
                                     bool topLevel) {
    if (!layout.sortMode || *layout.sortMode == AgentSidebarSort::manual) return std::nullopt;
    if (groupId.starts_with(standalonePrefix)) return std::nullopt;
    // Compared through QString so that letters beyond ASCII also match regardless of case.
    if (topLevel && QString::fromStdString(title).compare(QString::fromStdString(groupName),
                                                          Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return groupName;
}

DraftMarkerLine draftMarkerLine(bool busy, bool hasDraft) {
    if (!hasDraft) return DraftMarkerLine::none;
    return busy ? DraftMarkerLine::readout : DraftMarkerLine::title;
}

RowFootnote rowFootnote(bool selected, bool closeFailed, bool hasExcerpt) {
    if (!selected && closeFailed) return RowFootnote::closeUnconfirmed;
    return hasExcerpt ? RowFootnote::excerpt : RowFootnote::none;
}

QString queuedPromptPreview(const std::string& text) {
    // White space runs become one space, and the walk stops once the preview is full: the
    // rest of a long prompt is never looked at.
    constexpr qsizetype most = 64;
    const QString whole = QString::fromStdString(text);
    QString joined;
    bool gap = false;
    for (const QChar c : whole) {
        if (c.isSpace()) {
            gap = !joined.isEmpty();
            continue;
        }
        // The space is added only once another character follows, and a gap is noted only after
        // the first one, so the preview neither starts nor ends with white space from the prompt's
        // ends.
        if (gap) joined += u' ';
        gap = false;
        joined += c;
        // Checked after appending, so a text of exactly 64 is returned whole and the ellipsis
        // appears only when something was really left out.
        if (joined.size() > most) return joined.left(most) + QStringLiteral("\u2026");
    }
    return joined;
}

std::optional<SidebarDrop> resolveDrop(const SidebarDragItem& item, const SidebarDropRow& row,
                                       SidebarDropPoint point) {
    const auto& g = row.geometry;
    // The pointer's height within the whole group. At 10 points into a row at offset 120 of a
    // 198-point group it is 130, below the middle at 99, so a top-level drop goes after the group.
    const double inGroup = g.offsetInGroup + point.y;
    const auto topLevel = [&](bool atRoot) {
        return SidebarDrop{row.group, std::nullopt,
                           inGroup < g.groupHeight / 2 ? SidebarInsertion::before
                                                       : SidebarInsertion::after,
                           atRoot};
    };
    if (item.kind == SidebarDragItem::Kind::group) {
        if (row.group == item.id) return std::nullopt;
        return topLevel(false);
    }
    const bool ownRow = row.session == item.id;
    if (!g.folder) {
        if (ownRow) return std::nullopt;
        return topLevel(true);
    }
    const bool edge = (row.firstInGroup && point.y < folderEdge) ||
                      (row.lastInGroup && point.y > g.height - folderEdge) || point.x < rootGutter;
    // Tested before the own-row case, so a session can be pulled out of its folder without leaving
    // its row, by moving into the left gutter or to the folder's outer edge.
    if (edge) return topLevel(true);
    if (ownRow) return std::nullopt;
    // On the first session row of a folder without a header above it, 78 points high, the top 14
    // points leave the folder, those up to 39 insert before the session and the rest insert after
    // it. On a header the session is empty, so the drop names only the group.
    return SidebarDrop{row.group, row.session,
                       point.y < g.height / 2 ? SidebarInsertion::before : SidebarInsertion::after,
                       false};
}

}  // namespace quorlex::agents
