// The tokens a conversation used across every session that carried it, as the daemon's
// session.usage reply gives them; the check that the reply's generations really are the
// conversation of the session on screen (the verified archive); the archive's earlier sessions
// among the snapshot's, and the number of provider threads it ran on. Read strictly: a missing
// required key or a mistyped value refuses the whole reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/JsonFields.hpp"
#include "model/ProjectContinuation.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/Uuid.hpp"

namespace quorlex {

// One session of a conversation. Member names are the JSON keys.
struct ConversationGeneration {
    std::string id;
    std::int64_t started_at = 0;
    std::string coverage;
    std::optional<std::string> provider;
    std::optional<std::string> profile_id;
    std::optional<Uuid> thread_id;

    static ConversationGeneration fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ConversationGeneration&) const = default;
};

// The generations of one conversation on one device that passed the check, oldest first and
// the shown session last.
struct ConversationArchive {
    std::string device;
    std::vector<ConversationGeneration> generations;

    // For every generation but the last, the one snapshot that is that very run on this device;
    // a run that is gone, restarted, elsewhere or listed twice is left out.
    std::vector<const SessionSnapshot*> sessions(const std::vector<SessionSnapshot>& in) const;
    bool operator==(const ConversationArchive&) const = default;
};

// Distinct (provider, thread) pairs over the generations; none once one lacks either.
std::optional<int> distinctThreadCount(const std::vector<ConversationGeneration>& generations);

// The session continues natively from the session with this id.
struct NativeHistory {
    std::string previousID;
    bool operator==(const NativeHistory&) const = default;
};

// How the shown session says it continues an earlier one.
using ConversationHistoryRelation = std::variant<ProjectContinuation, NativeHistory>;

// The short readout and its longer explanation.
struct ConversationUsageSummary {
    std::string label;
    std::string help;
    bool operator==(const ConversationUsageSummary&) const = default;
};

// How figures are written in the user's locale. The compact suffixes stay K, M, B, T.
struct NumberMarks {
    std::string group = ",";
    std::string decimal = ".";
};

struct ConversationUsage {
    struct Identity {
        std::string device_id;
        std::string id;
        std::int64_t started_at = 0;

        static Identity fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Identity&) const = default;
    };
    struct Tokens {
        std::optional<std::uint64_t> total;
        std::optional<std::uint64_t> input;
        std::optional<std::uint64_t> output;
        std::optional<std::uint64_t> cache_read_input;
        std::optional<std::uint64_t> cache_write_input;
        std::optional<std::uint64_t> reasoning_output;

        static Tokens fromJson(const Json& value);
        OrderedJson toJson() const;
        bool operator==(const Tokens&) const = default;
    };
    using Generation = ConversationGeneration;

    std::int64_t version = 0;
    Identity conversation;
    std::string coverage;
    std::optional<Tokens> tokens;
    std::vector<Generation> generations;

    static ConversationUsage fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const ConversationUsage&) const = default;

    // Nothing unless version 1, coverage "complete" or "partial", and a total.
    std::optional<ConversationUsageSummary> summary(const NumberMarks& marks = {}) const;
    // The archive this reply proves for `session` (started at `startedAt` on `device`), or none.
    std::optional<ConversationArchive> archive(const ConversationHistoryRelation& relation,
                                               const std::string& device,
                                               const std::string& session,
                                               std::int64_t startedAt) const;
};

// 1234567 as "1,234,567".
std::string groupedNumber(std::uint64_t value, const NumberMarks& marks = {});
// Up to three significant digits, rounded down, with K, M, B or T: 1234567 as "1.23M".
std::string compactNumber(std::uint64_t value, const NumberMarks& marks = {});

}  // namespace quorlex
