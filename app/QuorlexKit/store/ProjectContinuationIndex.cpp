/*
 * Walks continuation records backwards from a project's newest session to its first and keeps only
 * chains whose links agree on device, ids and start times. Lookups by session id and by operation
 * id are built once and shared by the walks, so a duplicate shows up as a match count. The result
 * stores array positions, so reading sessions back needs the same array in the same order. A
 * failed walk adds no links and leaves its source unconfirmed.
 */
#include "store/ProjectContinuationIndex.hpp"

namespace quorlex::store {

namespace {

using Indices = std::vector<std::size_t>;

// A missing key gives the shared empty list, so callers need only test the match count, and a
// lookup does not grow the map.
const Indices& at(const std::map<std::string, Indices>& map, const std::string& key) {
    static const Indices none;
    const auto found = map.find(key);
    return found == map.end() ? none : found->second;
}

// The chain from the head back to the source, head first, or none when any link fails.
std::optional<Indices> confirmedChain(const std::vector<SessionSnapshot>& a, std::size_t s,
                                      const std::map<std::string, Indices>& byId,
                                      const std::map<std::string, Indices>& byOperation) {
    const SessionSnapshot& source = a[s];
    const ProjectContinuation& r = *source.projectContinuation;
    // Only a source's own record starts a walk: a later generation names the source in source_id,
    // not itself, and is rejected here.
    if (r.source_id != source.id || r.device_id.empty() || r.operation_id.empty() ||
        r.phase != "ready")
        return std::nullopt;
    const Indices& sourceMatches = at(byId, r.source_id);
    if (r.source_id.empty() || r.source_started_at <= 0 || sourceMatches.size() != 1 ||
        a[sourceMatches[0]].deviceId != r.device_id || sourceMatches[0] != s ||
        r.source_started_at != source.startedAt)
        return std::nullopt;
    const Indices& targetMatches = at(byId, r.target_id);
    if (!r.target_started_at || *r.target_started_at <= 0 || r.target_id.empty() ||
        targetMatches.size() != 1)
        return std::nullopt;
    const std::size_t h = targetMatches[0];
    if (a[h].deviceId != r.device_id || h == s || a[h].startedAt != *r.target_started_at)
        return std::nullopt;
    if (source.kind == SessionKind::shell && source.workspace.starts_with("quor-companion/"))
        return std::nullopt;
    if (a[h].projectContinuation != r) return std::nullopt;
    // Source and head carry equal copies of the record, so its operation must appear exactly
    // twice; a third carrier makes it ambiguous.
    if (at(byOperation, r.operation_id).size() != 2) return std::nullopt;

    std::set<std::size_t> visited;
    Indices chain;
    std::size_t g = h;
    while (true) {
        // A position met twice means the previous links run in a circle. Each pass must add a new
        // position, so the loop ends after at most a.size() passes.
        if (!visited.insert(g).second || a[g].kind == SessionKind::shell) return std::nullopt;
        const auto& q = a[g].projectContinuation;
        if (!q || q->phase != "ready" || q->operation_id.empty()) return std::nullopt;
        if (at(byOperation, q->operation_id).size() != (g == h ? 2u : 1u)) return std::nullopt;
        // Start times must be in order: with the source started at 100 and this generation at 300,
        // the previous one may have started from 100 to 300, both ends included.
        if (q->device_id != r.device_id || q->source_id != source.id ||
            q->source_started_at != source.startedAt || q->target_id != a[g].id ||
            q->target_started_at != a[g].startedAt || q->previous_started_at < source.startedAt ||
            q->previous_started_at > a[g].startedAt || q->previous_id.empty() ||
            q->previous_started_at <= 0)
            return std::nullopt;
        const Indices& previous = at(byId, q->previous_id);
        if (previous.size() != 1) return std::nullopt;
        const std::size_t p = previous[0];
        if (a[p].deviceId != r.device_id || a[p].startedAt != q->previous_started_at)
            return std::nullopt;
        chain.push_back(g);
        // The source is not part of the chain: with source 0, first generation 1 and head 2 the
        // result is {2, 1}.
        if (p == s) return chain;
        g = p;
    }
}

}  // namespace

ProjectContinuationIndex ProjectContinuationIndex::of(const std::vector<SessionSnapshot>& a) {
    ProjectContinuationIndex index;
    Indices carrying;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].projectContinuation) carrying.push_back(i);
    if (carrying.empty()) return index;
    std::map<std::string, Indices> byId;
    std::map<std::string, Indices> byOperation;
    for (std::size_t i = 0; i < a.size(); ++i) byId[a[i].id].push_back(i);
    for (const std::size_t i : carrying) {
        index.unconfirmed.insert(a[i].id);
        byOperation[a[i].projectContinuation->operation_id].push_back(i);
    }
    for (const std::size_t s : carrying) {
        const auto chain = confirmedChain(a, s, byId, byOperation);
        if (!chain) continue;
        const SessionSnapshot& source = a[s];
        const std::size_t h = chain->front();
        index.targets[source.id] = h;
        index.committedLinks[a[h].id] = *source.projectContinuation;
        // For source 0 and chain {2, 1} this stores {0, 2, 1}; sessions 0 and 1 become read-only,
        // the head 2 does not.
        Indices generations{s};
        generations.insert(generations.end(), chain->begin(), chain->end());
        index.generations[source.id] = std::move(generations);
        index.readOnly.insert(source.id);
        index.unconfirmed.erase(source.id);
        for (const std::size_t c : *chain) {
            index.sources[a[c].id] = Source{source.id, s};
            index.unconfirmed.erase(a[c].id);
            if (c != h) index.readOnly.insert(a[c].id);
        }
    }
    return index;
}

std::vector<SessionSnapshot> ProjectContinuationIndex::continuations(
    const std::string& sourceId, const std::vector<SessionSnapshot>& sessions) const {
    std::vector<SessionSnapshot> out;
    const auto found = generations.find(sourceId);
    if (found == generations.end()) return out;
    for (const std::size_t i : found->second)
        if (i < sessions.size()) out.push_back(sessions[i]);
    return out;
}

std::optional<ProjectContinuation> ProjectContinuationIndex::committedLink(
    const SessionSnapshot& session) const {
    const auto found = committedLinks.find(session.id);
    if (found == committedLinks.end()) return std::nullopt;
    const auto& link = found->second;
    // The same id with another start time or device is a different run, which this record did not
    // create.
    if (link.target_started_at != session.startedAt || link.device_id != session.deviceId)
        return std::nullopt;
    return link;
}

}  // namespace quorlex::store
