/*
 * Works out which account a session runs on by taking the first evidence that holds.
 * localHistorySource identifies one run of a local shell, and sessionProfileEvidence accepts a
 * folder lookup only while the identity it was made for equals the present one.
 * OriginalConversationProfiles keeps resolved folders behind one mutex and matches a folder to a
 * profile.
 */
#include "store/router/SessionProfileEvidence.hpp"

#include <algorithm>

namespace quorlex::store {

const char* SessionProfileEvidence::text(Source source) {
    switch (source) {
        case Source::current: return "Current session";
        case Source::original: return "Original conversation";
        case Source::browser: return "Selected Chrome profile";
    }
    return "Current session";
}

std::optional<LocalHistorySource> localHistorySource(const SessionSnapshot& session,
                                                     const ConnectionBadgeState& connection,
                                                     const std::vector<DeviceSummary>& devices,
                                                     const void* client, std::uint64_t generation,
                                                     const std::string& home) {
    if (session.kind != SessionKind::shell || session.currentWriter) return std::nullopt;
    // Only the default daemon's holders leave their history where this computer reads it.
    if (connection.kind != ConnectionBadgeState::Kind::liveSocket ||
        connection.where != home + "/.local/state/quor/quord/quord.sock")
        return std::nullopt;
    const auto listed = std::count_if(devices.begin(), devices.end(),
                                      [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    // The count is tested first: with no match, device is the end iterator and must not be read.
    // Two entries sharing the id also give none, because they could disagree on isLocal.
    if (listed != 1 || !device->isLocal) return std::nullopt;
    return LocalHistorySource{client, generation, BrowserSessionIdentity::of(session)};
}

std::optional<SessionProfileEvidence> sessionProfileEvidence(const SessionSnapshot& session,
                                                             const EvidenceInputs& in) {
    using Source = SessionProfileEvidence::Source;
    std::optional<ProfileIdentities> own;
    // The reference may bind to own, so own is declared before it and lives for the whole call.
    // Callers must set devices and profiles, which are dereferenced without a check.
    const ProfileIdentities& identities = in.identities ? *in.identities : own.emplace(ProfileIdentities::of(*in.profiles));
    if (auto identity = sessionIdentity(session, *in.devices, *in.profiles, identities))
        return SessionProfileEvidence{*identity, Source::current};
    if (session.kind != SessionKind::shell || session.currentWriter) return std::nullopt;
    // A lookup made for another run or connection says nothing of this one.
    const bool current = in.lookup ? in.present && in.lookup->source == *in.present : !in.present;
    // A present source without a lookup ends here, so the browser choice is not reported while the
    // folder is still unknown. With neither, the browser choice below can still answer.
    if (!current) return std::nullopt;
    const auto& provider = in.agentProvider;
    if (in.lookup && in.lookup->folder) {
        const ProfileSummary* profile = OriginalConversationProfiles::profileForFolder(*in.lookup->folder, *in.profiles);
        // An unknown provider lets the folder match stand; a known one must agree with the
        // profile.
        if (profile && (!provider || *provider == profile->provider))
            return SessionProfileEvidence{identities.identity(*profile), Source::original};
    }
    // Stricter than the folder match: with an unknown provider the chosen account is no evidence
    // at all.
    if (in.browserChoice && provider && *provider == in.browserChoice->provider)
        return SessionProfileEvidence{identities.identity(*in.browserChoice), Source::browser};
    return std::nullopt;
}

OriginalConversationProfiles::OriginalConversationProfiles(Resolver resolver, Clock clock)
    : resolver_(std::move(resolver)), clock_(std::move(clock)) {}

OriginalConversationProfiles& OriginalConversationProfiles::shared(Resolver resolver) {
    // Built once, on the first call; the resolver passed to later calls is ignored.
    static OriginalConversationProfiles cache(std::move(resolver));
    return cache;
}

std::optional<std::string> OriginalConversationProfiles::folder(const Key& key) {
    // Held through the resolution: lookups of different sessions wait for one another.
    const std::lock_guard lock(mutex_);
    // An entry holding no folder counts as a hit too, so a failed resolution is not repeated at
    // once. Checked at 0 s, a key is answered from the map at 59 s and resolved again at 60 s.
    if (const auto found = entries_.find(key);
        found != entries_.end() && clock_() - found->second.checkedAt < freshFor)
        return found->second.folder;
    auto folder = resolver_(key);
    // Only a new key evicts: with 128 entries, refreshing a stored key keeps them all, while a
    // 129th key first drops the one checked longest ago.
    if (entries_.size() >= capacity && !entries_.count(key)) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.checkedAt < b.second.checkedAt;
        });
        entries_.erase(oldest);
    }
    // The time is read after the resolver returns, so a slow lookup still gets its full minute. If
    // the resolver throws, nothing is stored and the next call tries again.
    entries_[key] = Entry{folder, clock_()};
    return folder;
}

std::size_t OriginalConversationProfiles::size() const {
    // Waits for a running resolution, since folder() holds the same mutex throughout.
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

const ProfileSummary* OriginalConversationProfiles::profileForFolder(const std::string& folder,
                                                                     const std::vector<ProfileSummary>& profiles) {
    if (folder.empty() || folder.front() != '/') return nullptr;
    const ProfileSummary* found = nullptr;
    for (const auto& p : profiles) {
        // Text is compared exactly, so "/a/b/" does not match "/a/b". A profile using the folder
        // for both purposes counts once.
        if (p.provider != "codex" || (p.personalDir != folder && p.workDir != folder)) continue;
        // A second profile with the same folder makes the account ambiguous, so neither is
        // returned. The result points into profiles and lasts no longer than that vector's
        // elements.
        if (found) return nullptr;
        found = &p;
    }
    return found;
}

}  // namespace quorlex::store
