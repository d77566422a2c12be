// What the user decides about the sessions list, as one plain value kept per connection:
// custom session and folder names, the order of top-level entries and of sessions inside
// each folder, which session was moved into which group, which folders are collapsed, and
// the composer's model choice per session. Every change is made on a copy that the caller
// assigns back to the preferences, which publish and store it.
//
// Group ids: "project/<project>" (every session's default folder), "group/<UUID>" (a folder
// the user made) and "standalone/<UUID>" (one session standing on its own at the top level).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/ComposerModelSelection.hpp"
#include "model/SessionSnapshot.hpp"

namespace quorlex::store {

enum class AgentSidebarSort { manual, ready, working };
enum class SidebarInsertion { before, after };

inline constexpr std::string_view projectPrefix = "project/";
inline constexpr std::string_view userGroupPrefix = "group/";
inline constexpr std::string_view standalonePrefix = "standalone/";

struct AgentSidebarGroup {
    std::string id;
    std::string name;
    std::vector<const SessionSnapshot*> sessions;
};

// What a pointer drag carries: a top-level entry or one session.
struct SidebarDragItem {
    enum class Kind { group, session };
    Kind kind = Kind::session;
    std::string id;
    bool operator==(const SidebarDragItem&) const = default;
};

// Where a drop lands: the group under the pointer, the session row (absent for a folder
// header or a top-level drop), the side, and whether it is meant for the top level.
struct SidebarDrop {
    std::string group;
    std::optional<std::string> session;
    SidebarInsertion placement = SidebarInsertion::before;
    bool atRoot = false;
    bool operator==(const SidebarDrop&) const = default;
};

struct AgentSidebarLayout {
    std::optional<AgentSidebarSort> sortMode;
    std::optional<std::map<std::string, ComposerModelSelection>> modelSelections;
    std::map<std::string, std::string> groupNames;
    std::vector<std::string> groupOrder;
    std::map<std::string, std::string> sessionNames;
    std::optional<std::set<std::string>> automaticSessionNames;
    std::map<std::string, std::string> destinations;
    std::map<std::string, std::vector<std::string>> sessionOrder;
    std::optional<std::set<std::string>> collapsedGroups;

    bool operator==(const AgentSidebarLayout&) const = default;

    // Absent when a required key is missing or a value has the wrong type.
    static std::optional<AgentSidebarLayout> fromJson(const std::string& text);
    std::string toJson() const;

    // ---- Derived from the sessions ---------------------------------------------------------
    std::string groupID(const SessionSnapshot& session) const;
    std::vector<AgentSidebarGroup> groups(const std::vector<const SessionSnapshot*>& sessions) const;
    std::string groupName(const std::string& id,
                          const std::vector<const SessionSnapshot*>& members) const;
    std::string displayName(const SessionSnapshot& session,
                            const std::optional<std::string>& fallback = std::nullopt) const;
    bool isCollapsed(const std::string& group) const {
        return collapsedGroups && collapsedGroups->contains(group);
    }

    // ---- Naming and collapsing -------------------------------------------------------------
    std::optional<std::string> addGroup(const std::string& name);
    void renameSession(const std::string& session, const std::string& name);
    // False when the trimmed name is empty.
    bool renameGroup(const std::string& group, const std::string& name);
    void useAutomaticName(const std::string& session);
    void toggleCollapsed(const std::string& group);

    // ---- Continuations -----------------------------------------------------------------------
    void adoptContinuations(const std::vector<const SessionSnapshot*>& sessions);
    void transferSession(const std::string& from, const std::string& to);

    // ---- Moves (each answers whether anything changed) ---------------------------------------
    bool moveGroup(const std::string& entry, const std::string& reference,
                   std::optional<SidebarInsertion> insertion,
                   const std::vector<AgentSidebarGroup>& visibleGroups);
    bool moveSessionOutOfGroup(const std::string& session, const std::string& reference,
                               std::optional<SidebarInsertion> insertion,
                               const std::vector<AgentSidebarGroup>& visibleGroups);
    bool moveSession(const std::string& session, const std::string& group,
                     const std::optional<std::string>& reference,
                     std::optional<SidebarInsertion> insertion,
                     const std::vector<AgentSidebarGroup>& visibleGroups);
    // The move a drop asks for.
    bool applyDrop(const SidebarDrop& drop, const SidebarDragItem& item,
                   const std::vector<AgentSidebarGroup>& visibleGroups);
};

// White space and line breaks trimmed from both ends.
std::string trimmed(const std::string& text);
// A new id of the family, "group/" or "standalone/", with an upper-case UUID.
std::string newGroupID(std::string_view prefix);

}  // namespace quorlex::store

template <>
struct quorlex::EnumTraits<quorlex::store::AgentSidebarSort> {
    static constexpr std::array<std::pair<quorlex::store::AgentSidebarSort, std::string_view>, 3>
        cases{{{quorlex::store::AgentSidebarSort::manual, "Manual"},
               {quorlex::store::AgentSidebarSort::ready, "Ready"},
               {quorlex::store::AgentSidebarSort::working, "Working"}}};
};
