// Which account a session runs on, and how that is known. An agent's account comes from the
// session itself; a plain shell on this computer may have had an agent started in it by hand,
// so its account is inferred from the profile folder of the conversation its holder left here,
// or from the browser profile the user chose for it. The folder lookups are cached for the
// process: a minute each, at most 128 sessions.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "model/DeviceSummary.hpp"
#include "model/ProfileSummary.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/BrowserSessionIdentity.hpp"
#include "store/router/ProfileReadings.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::store {

struct SessionProfileEvidence {
    enum class Source { current, original, browser };
    ProfileIdentity identity;
    Source source = Source::current;
    // "Current session", "Original conversation", "Selected Chrome profile".
    static const char* text(Source source);
    bool operator==(const SessionProfileEvidence&) const = default;
};

// The run of a shell on this computer's default daemon, under one connection.
struct LocalHistorySource {
    const void* client = nullptr;
    std::uint64_t generation = 0;
    BrowserSessionIdentity session;
    bool operator==(const LocalHistorySource&) const = default;
};

// A finished folder lookup and the source it was made for.
struct HistoryLookup {
    LocalHistorySource source;
    std::optional<std::string> folder;
};

// A shell without a writer, on the default socket under `home`, of exactly one listed device,
// which is this computer; else none.
std::optional<LocalHistorySource> localHistorySource(const SessionSnapshot& session,
                                                     const ConnectionBadgeState& connection,
                                                     const std::vector<DeviceSummary>& devices,
                                                     const void* client, std::uint64_t generation,
                                                     const std::string& home);

struct EvidenceInputs {
    const std::vector<DeviceSummary>* devices = nullptr;
    const std::vector<ProfileSummary>* profiles = nullptr;
    std::optional<LocalHistorySource> present;
    std::optional<HistoryLookup> lookup;
    // The account the user chose for the session's links, if any.
    std::optional<ProfileSummary> browserChoice;
    // The provider the session's agent is known by (its model, for a shell); none when unknown.
    std::optional<std::string> agentProvider;
    // The slots of `profiles` worked out once for many sessions; none works them out.
    const ProfileIdentities* identities = nullptr;
};

// The first of: the session's own account; for a shell without a writer, while the lookup is
// the present source's, the one Codex profile using the original conversation's folder, then
// the chosen browser account, each only when the agent provider does not say otherwise.
std::optional<SessionProfileEvidence> sessionProfileEvidence(const SessionSnapshot& session,
                                                             const EvidenceInputs& inputs);

class OriginalConversationProfiles {
  public:
    struct Key {
        std::string device;
        std::string holder;
        std::int64_t startedAt = 0;
        bool operator<(const Key& o) const {
            return std::tie(device, holder, startedAt) < std::tie(o.device, o.holder, o.startedAt);
        }
    };
    // The original conversation's profile folder, empty text when it names none; none when no
    // history resolves.
    using Resolver = std::function<std::optional<std::string>(const Key&)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::size_t capacity = 128;
    static constexpr std::chrono::seconds freshFor{60};

    explicit OriginalConversationProfiles(Resolver resolver, Clock clock = std::chrono::steady_clock::now);
    // The process's one cache, resolving through `resolver` from its first use on.
    static OriginalConversationProfiles& shared(Resolver resolver);

    // Blocking: resolves at most once a minute per key, one lookup at a time.
    std::optional<std::string> folder(const Key& key);
    std::size_t size() const;

    // The one Codex profile whose personal or work folder is exactly `folder`, an absolute path.
    static const ProfileSummary* profileForFolder(const std::string& folder,
                                                  const std::vector<ProfileSummary>& profiles);

  private:
    struct Entry {
        std::optional<std::string> folder;
        std::chrono::steady_clock::time_point checkedAt;
    };
    Resolver resolver_;
    Clock clock_;
    mutable std::mutex mutex_;
    std::map<Key, Entry> entries_;
};

}  // namespace quorlex::store
