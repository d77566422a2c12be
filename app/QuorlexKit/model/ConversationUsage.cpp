/*
 * Converts the usage reply to and from JSON, words its total for display, and proves that its list
 * of generations ends in the session being shown. Decoding checks shape only, so an odd version or
 * coverage gets through; summary and archive each judge the decoded values and return nothing when
 * they don't hold. A proven archive then finds its earlier generations among the snapshots, while
 * distinctThreadCount needs just a list of generations.
 */
#include "model/ConversationUsage.hpp"

#include <array>
#include <map>
#include <set>
#include <utility>

namespace quorlex {

ConversationGeneration ConversationGeneration::fromJson(const Json& value) {
    ObjectReader in(value);
    ConversationGeneration out;
    out.id = in.required<std::string>("id");
    out.started_at = in.required<std::int64_t>("started_at");
    out.coverage = in.required<std::string>("coverage");
    out.provider = in.optional<std::string>("provider");
    out.profile_id = in.optional<std::string>("profile_id");
    // Read as text first, so that an absent id leaves thread_id unset while text that doesn't
    // parse throws, instead of passing for a session without a thread.
    if (const auto text = in.optional<std::string>("thread_id")) {
        out.thread_id = Uuid::parse(*text);
        if (!out.thread_id) throw DecodeError("not an identifier", "thread_id");
    }
    return out;
}

OrderedJson ConversationGeneration::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("started_at", started_at)
        .put("coverage", coverage)
        .putOptional("provider", provider)
        .putOptional("profile_id", profile_id);
    // The member is a Uuid but the key holds text, so it is converted here; an unset id leaves the
    // key out.
    if (thread_id) out.put("thread_id", thread_id->text());
    return out.take();
}

ConversationUsage::Identity ConversationUsage::Identity::fromJson(const Json& value) {
    ObjectReader in(value);
    Identity out;
    out.device_id = in.required<std::string>("device_id");
    out.id = in.required<std::string>("id");
    out.started_at = in.required<std::int64_t>("started_at");
    return out;
}

OrderedJson ConversationUsage::Identity::toJson() const {
    ObjectWriter out;
    out.put("device_id", device_id).put("id", id).put("started_at", started_at);
    return out.take();
}

// Each count is optional by itself, which keeps "not reported" apart from zero: summary prints a
// line for a zero count and none for an unset one.
ConversationUsage::Tokens ConversationUsage::Tokens::fromJson(const Json& value) {
    ObjectReader in(value);
    Tokens out;
    out.total = in.optional<std::uint64_t>("total");
    out.input = in.optional<std::uint64_t>("input");
    out.output = in.optional<std::uint64_t>("output");
    out.cache_read_input = in.optional<std::uint64_t>("cache_read_input");
    out.cache_write_input = in.optional<std::uint64_t>("cache_write_input");
    out.reasoning_output = in.optional<std::uint64_t>("reasoning_output");
    return out;
}

OrderedJson ConversationUsage::Tokens::toJson() const {
    ObjectWriter out;
    out.putOptional("total", total)
        .putOptional("input", input)
        .putOptional("output", output)
        .putOptional("cache_read_input", cache_read_input)
        .putOptional("cache_write_input", cache_write_input)
        .putOptional("reasoning_output", reasoning_output);
    return out.take();
}

ConversationUsage ConversationUsage::fromJson(const Json& value) {
    ObjectReader in(value);
    ConversationUsage out;
    out.version = in.required<std::int64_t>("version");
    out.conversation = in.required<Identity>("conversation");
    out.coverage = in.required<std::string>("coverage");
    out.tokens = in.optional<Tokens>("tokens");
    out.generations = in.required<std::vector<Generation>>("generations");
    return out;
}

OrderedJson ConversationUsage::toJson() const {
    ObjectWriter out;
    out.put("version", version)
        .put("conversation", conversation)
        .put("coverage", coverage)
        .putOptional("tokens", tokens)
        .put("generations", generations);
    return out.take();
}

// A mark goes before a digit when the digits left, itself included, are a multiple of three: in
// 1234567 at i = 1 (six left) and i = 4 (three left). The i > 0 test keeps 123456 from starting
// with a mark.
std::string groupedNumber(std::uint64_t value, const NumberMarks& marks) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += marks.group;
        out += digits[i];
    }
    return out;
}

std::string compactNumber(std::uint64_t value, const NumberMarks& marks) {
    static constexpr std::array<std::pair<std::uint64_t, const char*>, 4> units{{
        {1'000'000'000'000ULL, "T"}, {1'000'000'000ULL, "B"}, {1'000'000ULL, "M"}, {1'000ULL, "K"}}};
    // The units must stay in falling order, because the first one not above the value wins. 999999
    // stays with K and gives "999K", since rounding down can't carry it to the next unit.
    for (const auto& [unit, suffix] : units) {
        if (value < unit) continue;
        const std::uint64_t whole = value / unit;
        std::string out = std::to_string(whole);
        // Rounded down to three significant digits, trailing zeros dropped.
        std::string fraction;
        // The remainder is below the unit, so ten times it fits in 64 bits and each quotient is a
        // single digit.
        std::uint64_t rest = value % unit;
        // Long division fills up to three digits in all: 1234567 has whole 1 and rest 234567,
        // which yields 2, then 3. A whole part of three or more digits gets no fraction.
        for (std::size_t shown = out.size(); shown < 3; ++shown) {
            rest *= 10;
            fraction += static_cast<char>('0' + rest / unit);
            rest %= unit;
        }
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        // The mark appears only if digits survive the trimming: 1050000 gives "1.05M", 1500 gives
        // "1.5K" and 1000000 gives "1M".
        if (!fraction.empty()) out += marks.decimal + fraction;
        return out + suffix;
    }
    return std::to_string(value);
}

std::optional<ConversationUsageSummary> ConversationUsage::summary(const NumberMarks& marks) const {
    // The tokens test must come before the look at tokens->total, which would otherwise read an
    // empty optional.
    if (version != 1 || (coverage != "complete" && coverage != "partial") || !tokens ||
        !tokens->total)
        return std::nullopt;
    const bool partial = coverage == "partial";
    ConversationUsageSummary out;
    // Partial coverage makes the total a lower bound, so 1234567 reads "≥1.23M tokens" here and
    // "At least 1,234,567 tokens" in the help.
    out.label = (partial ? "\u2265" : "") + compactNumber(*tokens->total, marks) + " tokens";
    out.help = (partial ? "At least " : "") + groupedNumber(*tokens->total, marks) +
               " tokens across this conversation";
    // Holds pointers into tokens, used only within this call. Unset counts are skipped below, in
    // this fixed order.
    const std::array<std::pair<const char*, const std::optional<std::uint64_t>*>, 5> details{{
        {"Input", &tokens->input},
        {"Output", &tokens->output},
        {"Cached input", &tokens->cache_read_input},
        {"Cache writes", &tokens->cache_write_input},
        {"Reasoning output", &tokens->reasoning_output},
    }};
    for (const auto& [name, count] : details)
        if (*count) out.help += std::string("\n") + name + " \u00b7 " + groupedNumber(**count, marks);
    if (partial) out.help += "\nSome usage is unavailable.";
    return out;
}

namespace {

// Tests whether the session's stated relation fits the generations. It keeps references, and both
// overloads index size() - 2, so archive checks for two generations before visiting.
struct RelationMatches {
    const std::vector<ConversationGeneration>& gens;
    const std::string& device;
    const std::string& session;
    std::int64_t startedAt;

    bool operator()(const NativeHistory& native) const {
        return gens[gens.size() - 2].id == native.previousID;
    }
    // The target must be the shown session and the previous run the one just before it, by id and
    // start time alike.
    bool operator()(const ProjectContinuation& c) const {
        const auto& previous = gens[gens.size() - 2];
        if (c.phase != "ready" || c.device_id != device || c.target_id != session ||
            c.target_started_at != startedAt || c.previous_id != previous.id ||
            c.previous_started_at != previous.started_at)
            return false;
        // The source may be any generation except the last, so it can lie further back than the
        // previous one.
        for (std::size_t i = 0; i + 1 < gens.size(); ++i)
            if (gens[i].id == c.source_id && gens[i].started_at == c.source_started_at) return true;
        return false;
    }
};

}  // namespace

std::optional<ConversationArchive> ConversationUsage::archive(
    const ConversationHistoryRelation& relation, const std::string& device,
    const std::string& session, std::int64_t startedAt) const {
    if (version != 1 || device.empty() || device != conversation.device_id) return std::nullopt;
    const auto& gens = generations;
    if (gens.size() < 2) return std::nullopt;
    if (gens.front().id != conversation.id || gens.front().started_at != conversation.started_at)
        return std::nullopt;
    // The front must be the conversation's own identity and the back the shown session; the loop
    // then checks what lies between.
    if (gens.back().id != session || gens.back().started_at != startedAt) return std::nullopt;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < gens.size(); ++i) {
        if (gens[i].id.empty() || gens[i].started_at <= 0) return std::nullopt;
        if (!ids.insert(gens[i].id).second) return std::nullopt;
        // Equal start times pass, so 100, 100 is accepted and 100, 99 is not.
        if (i > 0 && gens[i].started_at < gens[i - 1].started_at) return std::nullopt;
    }
    if (!std::visit(RelationMatches{gens, device, session, startedAt}, relation))
        return std::nullopt;
    return ConversationArchive{device, gens};
}

// The result follows the order of generations and points into `in`, so it holds only while that
// vector lives unchanged.
std::vector<const SessionSnapshot*> ConversationArchive::sessions(
    const std::vector<SessionSnapshot>& in) const {
    std::map<std::string, std::vector<const SessionSnapshot*>> byId;
    for (const auto& s : in) byId[s.id].push_back(&s);
    std::vector<const SessionSnapshot*> out;
    for (std::size_t i = 0; i + 1 < generations.size(); ++i) {
        const auto it = byId.find(generations[i].id);
        // An id listed twice is ambiguous, so it is skipped rather than settled by taking the
        // first.
        if (it == byId.end() || it->second.size() != 1) continue;
        const SessionSnapshot* s = it->second.front();
        if (s->deviceId == device && s->startedAt == generations[i].started_at) out.push_back(s);
    }
    return out;
}

// The provider is part of the key, so one thread id under two providers counts as two. An empty
// list gives 0, not none.
std::optional<int> distinctThreadCount(const std::vector<ConversationGeneration>& generations) {
    std::set<std::pair<std::string, std::string>> threads;
    for (const auto& g : generations) {
        if (!g.provider || g.provider->empty() || !g.thread_id) return std::nullopt;
        threads.emplace(*g.provider, g.thread_id->text());
    }
    return static_cast<int>(threads.size());
}

}  // namespace quorlex
