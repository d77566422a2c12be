// The sidebar's list as plain data: filters that decide which sessions are listed, the
// flattened rows of every shown group with their heights, selection stepping, the row
// shortcuts of the keyboard, and where a pointer drop lands on a row.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agents/AgentSidebarLayout.hpp"
#include "agents/SidebarPulse.hpp"
#include "model/FleetRecords.hpp"

namespace quorlex::agents {

inline constexpr double folderRowHeight = 42;
inline constexpr double sessionRowHeight = 78;

enum class AgentUpdateWindow { any, minutes, hour, day, week, older, unknown };
std::string_view updateWindowTitle(AgentUpdateWindow window);
bool passesUpdateWindow(AgentUpdateWindow window, std::optional<std::int64_t> activity,
                        std::int64_t now);

// The phase title a session's state reads as ("Working", "Ready", ...).
std::string phaseTitle(const SessionSnapshot& session);
const std::vector<std::string>& phaseTitles();
// The pulsing mark of a phase: working, ready and the three that wait on the user move; a
// tool, a shell at its prompt and the rest show a still symbol and cost nothing.
std::optional<PulseStyle> pulseStyle(const SessionSnapshot& session);
std::optional<std::int64_t> lastActivity(const SessionSnapshot& session);

struct SidebarFilters {
    std::string query;
    AgentUpdateWindow updateWindow = AgentUpdateWindow::any;
    std::string status;

    bool active() const {
        return !query.empty() || updateWindow != AgentUpdateWindow::any || !status.empty();
    }
    bool menuActive() const { return updateWindow != AgentUpdateWindow::any || !status.empty(); }
    void clear() { *this = {}; }
    bool matches(const SessionSnapshot& session, const std::string& groupName,
                 const AgentSidebarLayout& layout, std::int64_t now) const;
    // A paired computer's session: its own status rule and search text, the same query rule,
    // the window over its last output.
    bool matchesPaired(const NativeFleetSession& session, std::int64_t now) const;
};

// The search rule: an empty query matches; otherwise the query without surrounding white space,
// found in the text as whole characters, ignoring case and how an accent is encoded but not the
// accent itself (so one of only spaces matches nothing, and "e" does not find "é").
bool textMatchesQuery(const std::string& text, const std::string& query);

struct SidebarRowGeometry {
    double height = 0;
    double offsetInGroup = 0;
    double groupHeight = 0;
    bool folder = false;
    bool operator==(const SidebarRowGeometry&) const = default;
};

// One row of the flattened list: a folder header (no session) or a session.
struct SidebarListRow {
    int groupIndex = 0;
    std::optional<int> sessionIndex;
    SidebarRowGeometry geometry;
    bool isHeader() const { return !sessionIndex; }
    bool operator==(const SidebarListRow&) const = default;
};

// A shown group with the sessions that pass the filters.
struct SidebarGroupSection {
    AgentSidebarGroup group;
    std::vector<const SessionSnapshot*> visible;
};

bool isFolder(const AgentSidebarLayout& layout, const std::string& group, std::size_t sessions);
std::vector<SidebarListRow> sectionRows(int index, const SidebarGroupSection& section,
                                        const AgentSidebarLayout& layout, bool filtersActive,
                                        bool editingName = false);

// The groups with their listed sessions, filtered; hidden groups left out.
std::vector<SidebarGroupSection> shownSections(const std::vector<AgentSidebarGroup>& groups,
                                               const AgentSidebarLayout& layout,
                                               const SidebarFilters& filters, std::int64_t now);

// The next selectable session from `current` by `step`; the first or last when there is none.
std::optional<std::string> stepSelection(const std::optional<std::string>& current,
                                         const std::vector<std::string>& selectable, int step);

struct SidebarRowShortcut {
    enum class Kind { move, rename };
    Kind kind = Kind::rename;
    int offset = 0;
    bool operator==(const SidebarRowShortcut&) const = default;
};
enum class SidebarKey { up, down, f2, other };
std::optional<SidebarRowShortcut> rowShortcut(SidebarKey key, bool alt);

// The folder a session row names beside its title: only while the list is sorted by
// readiness or work, never for a session standing on its own, and for a top-level row only
// when its title differs from the folder's name.
std::optional<std::string> rowFolder(const AgentSidebarLayout& layout, const std::string& groupId,
                                     const std::string& groupName, const std::string& title,
                                     bool topLevel);

// Where a session row shows its unsent terminal draft: beside the update age while the agent
// rests, on the readout line while it works.
enum class DraftMarkerLine { none, title, readout };
DraftMarkerLine draftMarkerLine(bool busy, bool hasDraft);

// A session row's last line: the warning of a close that was not confirmed, on every row but
// the selected one (whose inspector says it in full), else the agent's latest output.
enum class RowFootnote { none, excerpt, closeUnconfirmed };
RowFootnote rowFootnote(bool selected, bool closeFailed, bool hasExcerpt);

// A queued prompt's text on one line: white space runs made one space, at most 64 characters
// and an ellipsis beyond.
QString queuedPromptPreview(const std::string& text);

// A point in a row, measured from its top-left corner.
struct SidebarDropPoint {
    double x = 0;
    double y = 0;
};
// What the row under the pointer is.
struct SidebarDropRow {
    std::string group;
    std::optional<std::string> session;
    SidebarRowGeometry geometry;
    bool firstInGroup = false;
    bool lastInGroup = false;
};
inline constexpr double dragThreshold = 4;
// A drag near the list's top or bottom edge scrolls it: from nothing 24 points inside the edge
// to 16 points a step 8 points inside it, and at full speed up to 20 points outside, a step
// every 35 ms.
inline constexpr int autoscrollEdge = 24;
inline constexpr int autoscrollOutside = 20;
inline constexpr int autoscrollMaxStep = 16;
inline constexpr int autoscrollIntervalMs = 35;
// The step for a pointer at (x, y) over a list viewport of that size; negative scrolls up.
int autoscrollSpeed(int x, int y, int width, int height);
inline constexpr double folderEdge = 14;
inline constexpr double rootGutter = 21;
std::optional<SidebarDrop> resolveDrop(const SidebarDragItem& item, const SidebarDropRow& row,
                                       SidebarDropPoint point);

}  // namespace quorlex::agents
