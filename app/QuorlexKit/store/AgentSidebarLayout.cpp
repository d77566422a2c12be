// The sidebar layout: its JSON, the group list and names derived from the sessions, naming,
// collapsing and the carry-over of a session's entries to the session that continues it.
#include "store/AgentSidebarLayout.hpp"

#include <QCollator>
#include <QString>
#include <QUuid>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/ProductNames.hpp"

namespace quorlex::store {

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

std::string newGroupID(std::string_view prefix) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return std::string(prefix) + uuid.toStdString();
}

namespace {

bool startsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A required key: its absence fails the read, which is why toJson writes such keys even when they
// are empty.
template <class T>
bool readKey(const Json& object, const char* key, T& out) {
    const auto it = object.find(key);
    return it != object.end() && detail::readInto(*it, out);
}

// An optional key: absent is fine, present must read.
template <class T>
bool readOptional(const Json& object, const char* key, std::optional<T>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    // The value is read into a local first, so a failed read leaves the caller's optional as it
    // was. An explicit null counts as absent, like a missing key.
    T value{};
    if (!detail::readInto(*it, value)) return false;
    out = std::move(value);
    return true;
}

// Stored as a JSON list. Repeated entries collapse into one, and an absent key leaves the set
// unset rather than empty.
bool readSet(const Json& object, const char* key, std::optional<std::set<std::string>>& out) {
    std::optional<std::vector<std::string>> list;
    if (!readOptional(object, key, list)) return false;
    if (list) out = std::set<std::string>(list->begin(), list->end());
    return true;
}

bool readSelections(const Json& object,
                    std::optional<std::map<std::string, ComposerModelSelection>>& out) {
    const auto it = object.find("modelSelections");
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_object()) return false;
    std::map<std::string, ComposerModelSelection> selections;
    for (auto entry = it->begin(); entry != it->end(); ++entry) {
        // A selection that cannot be decoded throws. That becomes a plain false here, so one bad
        // entry rejects the whole layout instead of being dropped quietly.
        try {
            selections.emplace(entry.key(), ComposerModelSelection::fromJson(entry.value()));
        } catch (const DecodeError&) {
            return false;
        }
    }
    out = std::move(selections);
    return true;
}

}  // namespace

std::optional<AgentSidebarLayout> AgentSidebarLayout::fromJson(const std::string& text) {
    // With exceptions turned off, malformed text gives a discarded value. That is not an object
    // either, so the next check covers both cases.
    const Json object = Json::parse(text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    AgentSidebarLayout layout;
    // The sort mode is read leniently: a missing or non-string value leaves it unset, while the
    // keys below can reject the layout.
    if (const auto it = object.find("sortMode"); it != object.end() && it->is_string())
        layout.sortMode = fromRawValue<AgentSidebarSort>(it->get<std::string>());
    const bool read = readSelections(object, layout.modelSelections) &&
                      readKey(object, "groupNames", layout.groupNames) &&
                      readKey(object, "groupOrder", layout.groupOrder) &&
                      readKey(object, "sessionNames", layout.sessionNames) &&
                      readSet(object, "automaticSessionNames", layout.automaticSessionNames) &&
                      readKey(object, "destinations", layout.destinations) &&
                      readKey(object, "sessionOrder", layout.sessionOrder) &&
                      readSet(object, "collapsedGroups", layout.collapsedGroups);
    if (!read) return std::nullopt;
    // No collapsed groups is always held as an absent set. The defaulted equality tells an empty
    // set from an absent one, so without this two equal layouts could compare as different.
    // toggleCollapsed keeps the same rule.
    if (layout.collapsedGroups && layout.collapsedGroups->empty()) layout.collapsedGroups.reset();
    return layout;
}

std::string AgentSidebarLayout::toJson() const {
    OrderedJson out = OrderedJson::object();
    if (sortMode) out["sortMode"] = std::string(rawValue(*sortMode));
    if (modelSelections) {
        OrderedJson selections = OrderedJson::object();
        for (const auto& [id, selection] : *modelSelections) selections[id] = selection.toJson();
        out["modelSelections"] = std::move(selections);
    }
    // These maps and lists are written even when empty, because fromJson refuses a layout that
    // lacks one of them. The optional members are left out when unset.
    out["groupNames"] = groupNames;
    out["groupOrder"] = groupOrder;
    out["sessionNames"] = sessionNames;
    if (automaticSessionNames)
        out["automaticSessionNames"] = std::vector<std::string>(automaticSessionNames->begin(),
                                                                automaticSessionNames->end());
    out["destinations"] = destinations;
    out["sessionOrder"] = sessionOrder;
    if (collapsedGroups && !collapsedGroups->empty())
        out["collapsedGroups"] =
            std::vector<std::string>(collapsedGroups->begin(), collapsedGroups->end());
    return out.dump();
}

// A stored destination wins over the project folder. A session of project "api" without one
// belongs to "project/api", and one with an empty project to "project/", which groupName shows as
// "Ungrouped".
std::string AgentSidebarLayout::groupID(const SessionSnapshot& session) const {
    if (const auto it = destinations.find(session.id); it != destinations.end()) return it->second;
    return std::string(projectPrefix) + session.project;
}

std::string AgentSidebarLayout::displayName(const SessionSnapshot& session,
                                            const std::optional<std::string>& fallback) const {
    // The order of these tests is the precedence: the user's own name, the conversation's title,
    // the caller's fallback, then what the session's title offers.
    if (const auto it = sessionNames.find(session.id); it != sessionNames.end()) return it->second;
    if (session.conversationTitle) return *session.conversationTitle;
    if (fallback) return *fallback;
    if (session.title == session.project) return displayProductName(session.project);
    // Drops a leading project name, so project "api" with title "api · fix login" shows "fix
    // login". The strict size test keeps a title that is nothing but the prefix, which would
    // otherwise give an empty name.
    const std::string prefix = session.project + " \u00b7 ";
    if (prefix.size() < session.title.size() && startsWith(session.title, prefix))
        return session.title.substr(prefix.size());
    return session.title;
}

std::string AgentSidebarLayout::groupName(const std::string& id,
                                          const std::vector<const SessionSnapshot*>& members) const {
    // A standalone entry is named after its first member, ahead of any stored group name, so the
    // order of the members passed in matters.
    if (startsWith(id, standalonePrefix) && !members.empty()) return displayName(*members.front());
    if (const auto it = groupNames.find(id); it != groupNames.end()) return it->second;
    const std::string project = id.size() > projectPrefix.size() ? id.substr(projectPrefix.size())
                                                                  : std::string();
    return project.empty() ? "Ungrouped" : displayProductName(project);
}

namespace {

// The file manager's order: letters by the collator, case aside; runs of digits by their value
// (the collator's own numeric mode is missing under the C locale).
int finderCompare(const QCollator& collator, const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i].isDigit(), digitB = b[j].isDigit();
        // Each round takes one run of digits or of other characters from both sides. For "file10"
        // and "file9" the runs "file" are equal, then 10 is compared with 9.
        qsizetype endA = i, endB = j;
        while (endA < a.size() && a[endA].isDigit() == digitA) ++endA;
        while (endB < b.size() && b[endB].isDigit() == digitB) ++endB;
        const QString chunkA = a.mid(i, endA - i), chunkB = b.mid(j, endB - j);
        int order = 0;
        if (digitA && digitB) {
            QStringView numA(chunkA), numB(chunkB);
            while (numA.size() > 1 && numA.front() == u'0') numA = numA.mid(1);
            while (numB.size() > 1 && numB.front() == u'0') numB = numB.mid(1);
            // With leading zeros gone, the longer run is the larger number, and equal lengths
            // compare as text. Nothing is converted to an integer, so long runs cannot overflow.
            // "007" and "7" come out equal here.
            order = numA.size() != numB.size() ? (numA.size() < numB.size() ? -1 : 1)
                                               : numA.compare(numB);
        } else {
            order = collator.compare(chunkA, chunkB);
        }
        if (order != 0) return order;
        i = endA;
        j = endB;
    }
    // All shared runs were equal, so the text with something left sorts later: "a" against "a1"
    // gives 0 - 1 = -1.
    return (a.size() - i > 0) - (b.size() - j > 0);
}

// The group's sessions in its stored order first, then the rest in the given order.
std::vector<const SessionSnapshot*> orderedMembers(std::vector<const SessionSnapshot*> members,
                                                   const std::vector<std::string>* order) {
    if (!order || order->empty()) return members;
    std::unordered_map<std::string_view, std::size_t> first;
    // Walking backwards lets the lowest index overwrite the others, so an id that occurs twice
    // maps to its first session.
    for (std::size_t i = members.size(); i-- > 0;) first[members[i]->id] = i;
    std::vector<const SessionSnapshot*> result;
    result.reserve(members.size());
    std::vector<bool> taken(members.size(), false);
    for (const auto& id : *order) {
        const auto it = first.find(id);
        // The stored order may name sessions that are gone or repeat an id; both are skipped, so a
        // session is placed once.
        if (it == first.end() || taken[it->second]) continue;
        taken[it->second] = true;
        result.push_back(members[it->second]);
    }
    // A session not taken although its id is listed shares that id with one already placed, and is
    // left out. Members a, b, a with the order [a] give a, b.
    std::unordered_set<std::string_view> listed(order->begin(), order->end());
    for (std::size_t i = 0; i < members.size(); ++i)
        if (!taken[i] && !listed.contains(members[i]->id)) result.push_back(members[i]);
    return result;
}

}  // namespace

// Works in three steps: gather the group ids in play, put them in order, then build each group
// with its sorted members. The result holds the caller's session pointers, so it must not outlive
// the sessions.
std::vector<AgentSidebarGroup> AgentSidebarLayout::groups(
    const std::vector<const SessionSnapshot*>& sessions) const {
    std::unordered_map<std::string, std::vector<const SessionSnapshot*>> members;
    std::unordered_set<std::string> known;
    for (const auto* session : sessions) {
        auto id = groupID(*session);
        // The project folder is listed even when all its sessions were moved elsewhere, so it
        // remains as an empty folder.
        known.insert(std::string(projectPrefix) + session->project);
        members[id].push_back(session);
        known.insert(std::move(id));
    }
    // Folders the user made stay visible without sessions. A standalone id gets no such treatment
    // and disappears once no session is assigned to it.
    for (const auto& [id, name] : groupNames)
        if (startsWith(id, userGroupPrefix)) known.insert(id);

    std::vector<std::string> ids;
    ids.reserve(known.size());
    // Erasing does two jobs: ids that no longer apply are skipped, and a repeated id is added only
    // once. What remains in the set has no stored position.
    for (const auto& id : groupOrder)
        if (known.erase(id)) ids.push_back(id);

    std::vector<std::pair<QString, std::string>> rest;
    rest.reserve(known.size());
    for (const auto& id : known) {
        const auto it = members.find(id);
        rest.emplace_back(QString::fromStdString(groupName(
                              id, it == members.end() ? std::vector<const SessionSnapshot*>{}
                                                      : it->second)),
                          id);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Equal names fall back to the id. Without that, their order would depend on the iteration
    // order of the hash set and could change between calls.
    std::sort(rest.begin(), rest.end(), [&](const auto& a, const auto& b) {
        const int order = finderCompare(collator, a.first, b.first);
        return order != 0 ? order < 0 : a.second < b.second;
    });
    for (auto& [name, id] : rest) ids.push_back(std::move(id));

    std::vector<AgentSidebarGroup> result;
    result.reserve(ids.size());
    // Each id occurs once in this list, so its members can be moved out of the map instead of
    // copied.
    for (auto& id : ids) {
        auto it = members.find(id);
        std::vector<const SessionSnapshot*> list =
            it == members.end() ? std::vector<const SessionSnapshot*>{} : std::move(it->second);
        const auto order = sessionOrder.find(id);
        list = orderedMembers(std::move(list),
                              order == sessionOrder.end() ? nullptr : &order->second);
        // The name is taken after the members are ordered, since a standalone entry uses the first
        // one, and before the id is moved away below.
        std::string name = groupName(id, list);
        result.push_back({std::move(id), std::move(name), std::move(list)});
    }
    return result;
}

// Names need not be unique, because the fresh id identifies the folder. The id is not added to
// groupOrder, so groups() sorts the new folder by name after the entries with a stored position.
std::optional<std::string> AgentSidebarLayout::addGroup(const std::string& name) {
    const std::string clean = trimmed(name);
    if (clean.empty()) return std::nullopt;
    std::string id = newGroupID(userGroupPrefix);
    groupNames[id] = clean;
    return id;
}

void AgentSidebarLayout::renameSession(const std::string& session, const std::string& name) {
    const std::string clean = trimmed(name);
    if (clean.empty()) return;
    // A custom name and the automatic mark exclude each other; useAutomaticName does the reverse.
    // A blank name has returned above and changes neither.
    if (automaticSessionNames) automaticSessionNames->erase(session);
    sessionNames[session] = clean;
}

bool AgentSidebarLayout::renameGroup(const std::string& group, const std::string& name) {
    const std::string clean = trimmed(name);
    if (clean.empty()) return false;
    groupNames[group] = clean;
    return true;
}

void AgentSidebarLayout::useAutomaticName(const std::string& session) {
    sessionNames.erase(session);
    if (!automaticSessionNames) automaticSessionNames.emplace();
    // Erasing the name alone would not last: for a continuing session, transferSession would copy
    // the predecessor's custom name again. The mark records that the user wants none.
    automaticSessionNames->insert(session);
}

void AgentSidebarLayout::toggleCollapsed(const std::string& group) {
    if (!collapsedGroups) collapsedGroups.emplace();
    // erase returns 0 when the group was not collapsed, and only then is it inserted.
    if (!collapsedGroups->erase(group)) collapsedGroups->insert(group);
    if (collapsedGroups->empty()) collapsedGroups.reset();
}

void AgentSidebarLayout::adoptContinuations(const std::vector<const SessionSnapshot*>& sessions) {
    // These three are all that transferSession copies from, so with none of them filled there is
    // nothing to carry over.
    if (sessionNames.empty() && destinations.empty() && sessionOrder.empty()) return;
    const bool anyContinued = std::any_of(sessions.begin(), sessions.end(), [](const auto* s) {
        return s->continuedFromSessionId.has_value();
    });
    if (!anyContinued) return;

    std::unordered_map<std::string_view, int> count;
    std::unordered_map<std::string_view, const SessionSnapshot*> byId;
    for (const auto* s : sessions) {
        ++count[s->id];
        byId.emplace(s->id, s);
    }
    std::map<std::string, std::vector<std::string>> successors;
    std::vector<std::string> predecessors;
    std::unordered_set<std::string> isSuccessor;
    for (const auto* s : sessions) {
        if (!s->continuedFromSessionId) continue;
        const std::string& p = *s->continuedFromSessionId;
        // The link counts only if the pairing names the same predecessor and both ids occur
        // exactly once in the snapshot. A predecessor that is absent has count 0 and is refused
        // here, so the lookup below finds a session.
        if (s->pairedSessionId != p || s->id == p || count[s->id] != 1 || count[p] != 1) continue;
        const auto* predecessor = byId[p];
        // The predecessor must be on the same device, no longer open, and started no later than
        // its successor.
        if (predecessor->deviceId != s->deviceId || predecessor->isOpen() ||
            s->startedAt < predecessor->startedAt)
            continue;
        auto& list = successors[p];
        if (list.empty()) predecessors.push_back(p);
        list.push_back(s->id);
        isSuccessor.insert(s->id);
    }
    std::vector<std::string> stack;
    // Chains are walked from their oldest member. For A, B, C, A passes its entries to B before B
    // passes them to C, so C can inherit A's name. A closed loop has no such start and is left
    // alone.
    for (const auto& p : predecessors)
        if (!isSuccessor.contains(p)) stack.push_back(p);
    std::unordered_set<std::string> visited;
    while (!stack.empty()) {
        const std::string p = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(p).second) continue;
        const auto it = successors.find(p);
        // With two or more successors it is unclear which one should inherit, so none does, and
        // the walk ends there.
        if (it == successors.end() || it->second.size() != 1) continue;
        transferSession(p, it->second.front());
        stack.push_back(it->second.front());
    }
}

void AgentSidebarLayout::transferSession(const std::string& from, const std::string& to) {
    if (from == to) return;
    // A successor that has its own name or is marked automatic keeps that choice. Otherwise the
    // name is copied, and the predecessor keeps it too.
    const bool automatic = automaticSessionNames && automaticSessionNames->contains(to);
    if (!sessionNames.contains(to) && !automatic)
        if (const auto it = sessionNames.find(from); it != sessionNames.end())
            sessionNames[to] = it->second;
    // A successor that already has a destination or a position in some order is left in place.
    // This also makes repeated calls with later snapshots harmless.
    if (destinations.contains(to)) return;
    for (const auto& [group, order] : sessionOrder)
        if (std::find(order.begin(), order.end(), to) != order.end()) return;
    if (const auto it = destinations.find(from); it != destinations.end()) {
        const std::string group = it->second;
        destinations[to] = group;
        // A standalone entry stands for one session, so the successor takes it over and the
        // predecessor falls back to its project folder. In other groups both stay.
        if (startsWith(group, standalonePrefix)) destinations.erase(from);
    }
    for (auto& [group, order] : sessionOrder) {
        std::vector<std::string> next;
        next.reserve(order.size() + 1);
        for (auto& id : order) {
            // The successor goes directly before its predecessor: [x, from, y] becomes [x, to,
            // from, y].
            if (id == from) next.push_back(to);
            next.push_back(std::move(id));
        }
        order = std::move(next);
    }
}

}  // namespace quorlex::store
