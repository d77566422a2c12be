// Confirming a chain walks from the head back to the source and checks every record on the
// way; one failed test leaves the whole chain unconfirmed.
#include "model/ProjectContinuationIndex.hpp"

#include <optional>

namespace quorlex {

namespace {

// The slash is part of the match: "quor-companion/abc" passes in isCompanionShell, a bare
// "quor-companion" does not.
constexpr std::string_view companionPrefix = "quor-companion/";

using Indices = std::map<std::string, std::vector<std::size_t>>;

// Gives a position only when the key has exactly one. An absent key and a duplicated one both give
// nullopt, so a caller never has to choose between two sessions sharing an id.
std::optional<std::size_t> only(const Indices& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.size() != 1) return std::nullopt;
    return it->second.front();
}

std::size_t countOf(const Indices& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? 0 : it->second.size();
}

struct Chain {
    std::size_t head = 0;
    std::vector<std::size_t> links;  // head first, back to the first generation
};

// Two lookup tables over the session list, built once so that each chain can be tested without
// rescanning it. It keeps a reference to the list, which has to outlive the finder and stay
// unchanged.
class ChainFinder {
  public:
    explicit ChainFinder(const std::vector<SessionSnapshot>& sessions) : all_(sessions) {
        for (std::size_t i = 0; i < all_.size(); ++i) {
            // Every position is kept, not just the last, because a duplicated id or operation must
            // show up as a count above one.
            byId_[all_[i].id].push_back(i);
            if (all_[i].projectContinuation)
                byOperation_[all_[i].projectContinuation->operation_id].push_back(i);
        }
    }

    // Expects that all_[s] carries a record, since it is dereferenced untested. A record is held
    // by the head as well as by the source; called on the head, the first test fails because
    // source_id names another session.
    std::optional<Chain> confirm(std::size_t s) const {
        const SessionSnapshot& source = all_[s];
        const ProjectContinuation& r = *source.projectContinuation;
        if (r.source_id != source.id || r.device_id.empty() || r.operation_id.empty() ||
            r.phase != "ready")
            return std::nullopt;
        // An empty optional compares unequal to s, so a duplicated source id is refused here too.
        if (r.source_started_at <= 0 || only(byId_, r.source_id) != s ||
            source.deviceId != r.device_id || r.source_started_at != source.startedAt)
            return std::nullopt;
        if (!r.target_started_at || *r.target_started_at <= 0 || r.target_id.empty())
            return std::nullopt;
        const auto h = only(byId_, r.target_id);
        if (!h || *h == s || all_[*h].deviceId != r.device_id ||
            all_[*h].startedAt != *r.target_started_at)
            return std::nullopt;
        if (isCompanionShell(source)) return std::nullopt;
        // Source and head must hold equal records. A head without one also compares unequal.
        if (all_[*h].projectContinuation != r) return std::nullopt;
        // The two holders are the source and the head; a third session with the same operation
        // makes the chain ambiguous.
        if (countOf(byOperation_, r.operation_id) != 2) return std::nullopt;
        return walk(s, *h);
    }

  private:
    // From the head back to the source, one generation at a time.
    std::optional<Chain> walk(std::size_t s, std::size_t h) const {
        const SessionSnapshot& source = all_[s];
        const std::string& device = source.projectContinuation->device_id;
        Chain chain{h, {}};
        std::set<std::size_t> visited;
        for (std::size_t g = h;;) {
            // Start times may be equal along a chain, so two records could name each other as
            // previous. The visited set ends such a loop.
            if (!visited.insert(g).second || all_[g].kind == SessionKind::shell)
                return std::nullopt;
            const auto& q = all_[g].projectContinuation;
            if (!q || q->phase != "ready" || q->operation_id.empty()) return std::nullopt;
            // The head shares its operation with the source, hence two; a generation in between is
            // the sole holder of its own.
            if (countOf(byOperation_, q->operation_id) != (g == h ? 2u : 1u)) return std::nullopt;
            // Each record must name this source and the very session that carries it, and the
            // previous start must lie between the source's start and this session's, both ends
            // included.
            if (q->device_id != device || q->source_id != source.id ||
                q->source_started_at != source.startedAt || q->target_id != all_[g].id ||
                q->target_started_at != all_[g].startedAt ||
                q->previous_started_at < source.startedAt ||
                q->previous_started_at > all_[g].startedAt || q->previous_id.empty() ||
                q->previous_started_at <= 0)
                return std::nullopt;
            const auto p = only(byId_, q->previous_id);
            if (!p || all_[*p].deviceId != device || all_[*p].startedAt != q->previous_started_at)
                return std::nullopt;
            // The link is added before the source test, so the head is present even in a chain of
            // two, and the source itself is never among the links.
            chain.links.push_back(g);
            if (*p == s) return chain;
            g = *p;
        }
    }

    const std::vector<SessionSnapshot>& all_;
    Indices byId_;
    Indices byOperation_;
};

}  // namespace

bool isCompanionShell(const SessionSnapshot& s) {
    return s.kind == SessionKind::shell && s.workspace.starts_with(companionPrefix);
}

ProjectContinuationIndex::ProjectContinuationIndex(const std::vector<SessionSnapshot>& sessions) {
    std::vector<std::size_t> carrying;
    for (std::size_t i = 0; i < sessions.size(); ++i)
        if (sessions[i].projectContinuation) carrying.push_back(i);
    if (carrying.empty()) return;
    // Every carrier starts out unconfirmed and is taken off once a chain proves it. A carrier that
    // no chain reaches therefore stays held back without further code.
    for (const std::size_t i : carrying) unconfirmed.insert(sessions[i].id);
    const ChainFinder finder(sessions);
    for (const std::size_t s : carrying) {
        const auto chain = finder.confirm(s);
        if (!chain) continue;
        const SessionSnapshot& source = sessions[s];
        const ProjectContinuation& r = *source.projectContinuation;
        targets[source.id] = chain->head;
        committedLinks.insert_or_assign(r.target_id, r);
        auto& order = generations[source.id];
        // With the links [B, A] of source S this gives [S, B, A]: the source first, then newest to
        // oldest.
        order = {s};
        order.insert(order.end(), chain->links.begin(), chain->links.end());
        readOnly.insert(source.id);
        unconfirmed.erase(source.id);
        for (const std::size_t c : chain->links) {
            sources[sessions[c].id] = Source{source.id, s};
            unconfirmed.erase(sessions[c].id);
            // The head is left out because it is the one session of the chain that may still be
            // steered.
            if (c != chain->head) readOnly.insert(sessions[c].id);
        }
    }
}

// Pass the list the index was built from; the bounds test drops positions past the end but cannot
// notice a reordered list. The pointers refer into that list and last only as long as its elements
// stay in place.
std::vector<const SessionSnapshot*> ProjectContinuationIndex::continuations(
    const std::string& sourceId, const std::vector<SessionSnapshot>& sessions) const {
    std::vector<const SessionSnapshot*> out;
    const auto it = generations.find(sourceId);
    if (it == generations.end()) return out;
    for (const std::size_t i : it->second)
        if (i < sessions.size()) out.push_back(&sessions[i]);
    return out;
}

const ProjectContinuation* ProjectContinuationIndex::committedLink(
    const SessionSnapshot& session) const {
    const auto it = committedLinks.find(session.id);
    if (it == committedLinks.end()) return nullptr;
    const ProjectContinuation& link = it->second;
    // An id can come back with another start time or on another device; such a session gets
    // nullptr, not the record of the earlier run. The returned pointer refers into this index.
    if (link.target_started_at != session.startedAt || link.device_id != session.deviceId)
        return nullptr;
    return &link;
}

}  // namespace quorlex
