// The three moves every drag, menu command and row shortcut ends in: a top-level entry before
// or after another, a session into a folder at a place, a session out of its folder. Positions
// are taken in the list the sidebar shows; stored entries for what is not shown ride along.
#include <algorithm>

#include "store/AgentSidebarLayout.hpp"

namespace quorlex::store {

namespace {

std::vector<std::string> idsOf(const std::vector<AgentSidebarGroup>& groups) {
    std::vector<std::string> ids;
    ids.reserve(groups.size());
    for (const auto& g : groups) ids.push_back(g.id);
    return ids;
}

std::optional<std::size_t> indexOf(const std::vector<std::string>& list, const std::string& id) {
    const auto it = std::find(list.begin(), list.end(), id);
    if (it == list.end()) return std::nullopt;
    return static_cast<std::size_t>(it - list.begin());
}

// The shown order, then what the old order held beyond it.
std::vector<std::string> keepingHidden(std::vector<std::string> shown,
                                       const std::vector<std::string>& old) {
    // With shown [b, a] and old [a, x, b] the result is [b, a, x]: an unshown id keeps its order
    // among the unshown ones but ends up behind the shown entries.
    std::vector<std::string> result = shown;
    for (const auto& id : old)
        if (!indexOf(shown, id)) result.push_back(id);
    return result;
}

// The result points into the caller's vector, so it is valid only while that vector is unchanged.
// If two groups list the session, the first one wins.
const AgentSidebarGroup* groupHolding(const std::vector<AgentSidebarGroup>& groups,
                                      const std::string& session) {
    for (const auto& g : groups)
        for (const auto* s : g.sessions)
            if (s->id == session) return &g;
    return nullptr;
}

void eraseAll(std::vector<std::string>& list, const std::string& id) {
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

bool isStandalone(const std::string& id) { return id.starts_with(standalonePrefix); }

}  // namespace

// Both ids must be shown and must differ, otherwise nothing changes. A true result means
// groupOrder was rewritten.
bool AgentSidebarLayout::moveGroup(const std::string& entry, const std::string& reference,
                                   std::optional<SidebarInsertion> insertion,
                                   const std::vector<AgentSidebarGroup>& visibleGroups) {
    if (entry == reference) return false;
    const auto ids = idsOf(visibleGroups);
    const auto i = indexOf(ids, entry);
    const auto j = indexOf(ids, reference);
    if (!i || !j) return false;
    auto rest = ids;
    eraseAll(rest, entry);
    // The reference is looked up again because removing the entry shifts whatever stood behind it.
    // It is certain to be found, as it was in ids and is not the entry itself.
    const std::size_t k = *indexOf(rest, reference);
    // Without a given side, the entry lands beyond the reference in its direction of travel. In
    // [A, B, C], A moved onto C gives [B, C, A], and C moved onto A gives [C, A, B].
    const bool after = insertion ? *insertion == SidebarInsertion::after : *i < *j;
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(after ? k + 1 : k), entry);
    if (rest == ids) return false;
    groupOrder = keepingHidden(std::move(rest), groupOrder);
    return true;
}

bool AgentSidebarLayout::moveSessionOutOfGroup(const std::string& session,
                                               const std::string& reference,
                                               std::optional<SidebarInsertion> insertion,
                                               const std::vector<AgentSidebarGroup>& visibleGroups) {
    auto ids = idsOf(visibleGroups);
    const auto r = indexOf(ids, reference);
    if (!r) return false;
    const auto* group = groupHolding(visibleGroups, session);
    if (!group) return false;
    // A session that already stands alone, or the sole session of an unnamed folder without a
    // destination of its own, moves together with its whole entry. Otherwise only the session
    // leaves, under a new standalone entry.
    const bool takeOut = !isStandalone(group->id) &&
                         (group->sessions.size() > 1 || destinations.contains(session) ||
                          groupNames.contains(group->id));
    if (!takeOut) return moveGroup(group->id, reference, insertion, visibleGroups);

    const std::string entry = newGroupID(standalonePrefix);
    // With no side given the new entry goes before the reference. It has no earlier place in the
    // list, so there is no direction of travel to go by as in moveGroup.
    const bool after = insertion == SidebarInsertion::after;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(after ? *r + 1 : *r), entry);
    groupOrder = keepingHidden(std::move(ids), groupOrder);
    // The id put into groupOrder and the destination must be the same, since that is what ties the
    // session to its new place. The old folder's stored order then forgets the session.
    destinations[session] = entry;
    if (const auto it = sessionOrder.find(group->id); it != sessionOrder.end())
        eraseAll(it->second, session);
    return true;
}

// Every check that can refuse the move runs before the first write, so a false result leaves the
// layout as it was.
bool AgentSidebarLayout::moveSession(const std::string& session, const std::string& group,
                                     const std::optional<std::string>& reference,
                                     std::optional<SidebarInsertion> insertion,
                                     const std::vector<AgentSidebarGroup>& visibleGroups) {
    if (reference == session) return false;
    const auto target = std::find_if(visibleGroups.begin(), visibleGroups.end(),
                                     [&](const auto& g) { return g.id == group; });
    if (target == visibleGroups.end() || isStandalone(group)) return false;
    const auto* from = groupHolding(visibleGroups, session);
    if (!from) return false;

    std::vector<std::string> shown;
    for (const auto* s : target->sessions) shown.push_back(s->id);
    auto order = shown;
    eraseAll(order, session);
    if (reference) {
        const auto q = indexOf(order, *reference);
        if (!q) return false;
        std::size_t offset = 0;
        if (insertion) {
            offset = *insertion == SidebarInsertion::after ? 1 : 0;
        } else {
            // Places are compared in shown, which still contains the session. In [a, b, c], a
            // moved onto c goes after it, giving [b, c, a]. A session from another folder is not
            // in shown, so it goes before the reference.
            const auto s = indexOf(shown, session);
            const auto refAt = indexOf(shown, *reference);
            offset = s && refAt && *s < *refAt ? 1 : 0;
        }
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(*q + offset), session);
    } else {
        order.push_back(session);
    }
    if (from->id == group && order == shown) return false;
    if (from->id != group) {
        if (const auto it = sessionOrder.find(from->id); it != sessionOrder.end())
            eraseAll(it->second, session);
        // The standalone entry existed for this session, so it leaves the top-level order once the
        // session joins a folder.
        if (isStandalone(from->id)) eraseAll(groupOrder, from->id);
    }
    auto& stored = sessionOrder[group];
    // Stored ids that are not shown follow the shown ones. The session is skipped by name because,
    // coming from another folder, it is missing from shown and an old stored id would put it in
    // the list twice.
    for (const auto& id : stored)
        if (id != session && !indexOf(shown, id)) order.push_back(id);
    stored = std::move(order);
    // This is set for a reorder within the same folder too. From then on moveSessionOutOfGroup
    // finds a destination and takes the session out, even if it is the folder's only one.
    destinations[session] = group;
    return true;
}

bool AgentSidebarLayout::applyDrop(const SidebarDrop& drop, const SidebarDragItem& item,
                                   const std::vector<AgentSidebarGroup>& visibleGroups) {
    // For a group or a drop at the root, drop.group is the entry to land beside; in the last case
    // it is the folder that receives the session.
    if (item.kind == SidebarDragItem::Kind::group)
        return moveGroup(item.id, drop.group, drop.placement, visibleGroups);
    if (drop.atRoot)
        return moveSessionOutOfGroup(item.id, drop.group, drop.placement, visibleGroups);
    return moveSession(item.id, drop.group, drop.session, drop.placement, visibleGroups);
}

}  // namespace quorlex::store
