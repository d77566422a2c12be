// A session's conversation: pages and images of its history, its token usage, the chat
// status and stop of the command line, and the handoff between the two sessions of a pair.
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "daemon/conversation.hpp"
#include "daemon/limits.hpp"
#include "daemon/supervisor.hpp"
#include "daemon/transcript.hpp"
#include "protocol/uuid.hpp"
#include "model/SessionMessagePage.hpp"
#include "model/SessionMethods.hpp"

namespace quord {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorlex::ObjectReader;

struct RunParams {
    std::string id;
    std::int64_t startedAt = 0;
    static RunParams fromJson(const Json& params) {
        const ObjectReader in(params);
        return {in.required<std::string>("id"), in.required<std::int64_t>("started_at")};
    }
};

struct HistoryParams {
    std::optional<std::string> before, image;
    std::optional<std::int64_t> limit;
    static HistoryParams fromJson(const Json& params) {
        const ObjectReader in(params);
        return {in.optional<std::string>("before"), in.optional<std::string>("image"),
                in.optional<std::int64_t>("limit")};
    }
};

struct ChatParams {
    std::string cwd;
    static ChatParams fromJson(const Json& params) {
        return {ObjectReader(params).required<std::string>("cwd")};
    }
};

// The one run of the session the caller names.
std::shared_ptr<Session> sessionRun(Supervisor& d, const Json& params) {
    const auto p = readParams<RunParams>(params);
    for (auto& s : d.sessions) {
        if (s->id() != p.id) continue;
        if (s->view.startedAt != p.startedAt)
            throw RpcError(std::string(quor_protocol::error_code::session_changed),
                           "session " + p.id + " has started again since");
        return s;
    }
    throw RpcError(std::string(quor_protocol::error_code::session_not_found),
                   "no session with id " + p.id);
}

std::string providerHome(const std::string& provider) {
    const char* over = std::getenv(provider == "codex" ? "CODEX_HOME" : "CLAUDE_CONFIG_DIR");
    if (over && *over == '/') return over;
    const char* home = std::getenv("HOME");
    return std::string(home && *home == '/' ? home : "") + (provider == "codex" ? "/.codex" : "/.claude");
}

std::string runKey(const Session& s) {
    return s.id() + "@" + std::to_string(s.view.startedAt);
}

// Transcripts already tied to a run; a file once tied is never offered to another run.
std::map<std::string, TranscriptFile>& boundTranscripts() {
    static std::map<std::string, TranscriptFile> bound;
    return bound;
}

// Whether another run that is still going holds `path`.
bool heldByAnotherRun(Supervisor& d, const Session& s, const std::string& path) {
    for (const auto& [key, file] : boundTranscripts()) {
        if (key == runKey(s) || file.path != path) continue;
        for (const auto& other : d.sessions)
            if (runKey(*other) == key && !other->ended()) return true;
    }
    return false;
}

// The run's transcript: the one its program says it writes now (a new one after /clear or a
// new conversation), else the one found for it first and then kept.
TranscriptFile transcriptFor(Supervisor& d, const Session& s) {
    auto& bound = boundTranscripts();
    TranscriptOwner owner;
    owner.provider = s.isShell() ? "" : s.view.provider;
    owner.cwd = s.view.cwd;
    owner.startedAt = s.view.startedAt;
    owner.endedAt = s.view.endedAt;
    owner.home = accountHome(d, s, s.view.profileId);
    if (!s.ended() && s.view.pid)
        if (auto live = liveTranscript(owner, static_cast<int>(*s.view.pid));
            live && !heldByAnotherRun(d, s, live->path)) {
            bound[runKey(s)] = *live;
            return *live;
        }
    if (auto it = bound.find(runKey(s)); it != bound.end()) return it->second;
    for (const auto& [key, file] : bound) owner.taken.push_back(file.path);
    auto file = findTranscript(owner);
    bound.emplace(runKey(s), file);
    return file;
}

quorlex::SessionMessage wireMessage(TranscriptMessage m) {
    quorlex::SessionMessage out;
    out.id = std::move(m.id);
    out.role = std::move(m.role);
    out.text = std::move(m.text);
    if (const auto ms = m.timestamp ? transcriptTimeMs(*m.timestamp) : std::nullopt)
        out.timestamp = *ms / 1000;
    if (out.role == "user") {
        for (std::int64_t i = 0; i < m.imageCount; ++i)
            out.images.push_back(out.id + "." + std::to_string(i));
        out.providerTurn = m.turn;
    }
    return out;
}

asio::awaitable<OrderedJson> sessionHistory(Supervisor& d, const Json& params) {
    auto s = sessionRun(d, params);
    const auto p = readParams<HistoryParams>(params);
    quorlex::SessionMessagePage page;
    page.id = s->id();
    page.startedAt = s->view.startedAt;
    if (s->isShell() && !p.image) co_return page.toJson();  // a shell keeps no conversation
    const auto file = transcriptFor(d, *s);
    if (p.image) {
        checkLength("image", *p.image, kMaxNameBytes);
        // Named first: gcc 12 destroys a closure made inside a co_await expression twice.
        auto reading = d.readers.run([file, id = *p.image] { return readTranscriptImage(file, id); });
        auto image = co_await std::move(reading);
        OrderedJson out = OrderedJson::object();
        out["id"] = image.id;
        out["data"] = std::move(image.data);
        co_return out;
    }
    const auto limit = static_cast<std::size_t>(
        std::clamp<std::int64_t>(p.limit.value_or(kMaxPageMessages), 1, kMaxPageMessages));
    auto reading = d.readers.run(
        [file, before = p.before, limit] { return readTranscriptPage(file, before, limit); });
    auto read = co_await std::move(reading);
    for (auto& m : read.messages) page.messages.push_back(wireMessage(std::move(m)));
    page.before = read.before;
    page.oversizedRecordsSkipped = read.oversizedSkipped;
    co_return page.toJson();
}

// The sessions of the conversation, oldest first: each continues the one before.
std::vector<std::shared_ptr<Session>> generations(Supervisor& d, std::shared_ptr<Session> s) {
    std::vector<std::shared_ptr<Session>> chain{s};
    while (chain.size() < 64 && chain.front()->view.continuedFromSessionId) {
        std::shared_ptr<Session> previous;
        for (auto& candidate : d.sessions)
            if (candidate->id() == *chain.front()->view.continuedFromSessionId) previous = candidate;
        if (!previous || std::find(chain.begin(), chain.end(), previous) != chain.end()) break;
        chain.insert(chain.begin(), previous);
    }
    return chain;
}

asio::awaitable<OrderedJson> sessionUsage(Supervisor& d, const Json& params) {
    auto s = sessionRun(d, params);
    const auto chain = generations(d, s);
    OrderedJson out = OrderedJson::object();
    out["version"] = 1;
    out["conversation"] = {{"device_id", chain.front()->view.deviceId},
                           {"id", chain.front()->id()},
                           {"started_at", chain.front()->view.startedAt}};
    TranscriptTokens sum;
    bool partial = false, any = false;
    OrderedJson gens = OrderedJson::array();
    for (const auto& g : chain) {
        // One step, well inside the callers' 30 s.
        const auto read = co_await countConversation(d, g, 1, 5s);
        const auto& tokens = read.tokens;
        const bool complete = read.complete;
        const bool counted = tokens && tokens->any;
        if (counted) {
            any = true;
            sum.total += tokens->total;
            sum.input += tokens->input;
            sum.output += tokens->output;
            sum.cacheRead += tokens->cacheRead;
            sum.cacheWrite += tokens->cacheWrite;
            if (tokens->reasoning) sum.reasoning = sum.reasoning.value_or(0) + *tokens->reasoning;
        }
        partial = partial || !counted || !complete;
        OrderedJson gen = OrderedJson::object();
        gen["id"] = g->id();
        gen["started_at"] = g->view.startedAt;
        // A count still reading its file gives at least what it has found so far.
        gen["coverage"] = tokens && !complete ? "partial" : counted ? "complete" : "unavailable";
        gen["provider"] = g->view.provider;
        gen["profile_id"] = g->view.profileId;
        if (read.thread) gen["thread_id"] = *read.thread;
        gens.push_back(std::move(gen));
    }
    out["coverage"] = !any ? "unavailable" : partial ? "partial" : "complete";
    if (any) {
        OrderedJson t = OrderedJson::object();
        t["total"] = sum.total;
        t["input"] = sum.input;
        t["output"] = sum.output;
        t["cache_read_input"] = sum.cacheRead;
        t["cache_write_input"] = sum.cacheWrite;
        if (sum.reasoning) t["reasoning_output"] = *sum.reasoning;
        out["tokens"] = std::move(t);
    }
    out["generations"] = std::move(gens);
    co_return out;
}

// ---- Chat ---------------------------------------------------------------------------------

asio::awaitable<OrderedJson> chatCapabilities(Supervisor&, const Json&) {
    OrderedJson out = OrderedJson::object();
    out["version"] = 1;
    co_return out;
}

// The chat is the session run begun in that project folder.
std::shared_ptr<Session> chatSession(Supervisor& d, const Json& params) {
    auto s = sessionRun(d, params);
    const auto p = readParams<ChatParams>(params);
    std::error_code ec;
    const auto folder = fs::canonical(s->view.cwd, ec);
    if (ec || folder.string() != p.cwd)
        throw RpcError(std::string(quor_protocol::error_code::session_not_found),
                       "no chat " + s->id() + " in that project folder");
    return s;
}

OrderedJson chatState(const Session& s) {
    return OrderedJson{{"model", s.view.model.empty() ? "unknown" : s.view.model},
                       {"state", std::string(quorlex::rawValue(s.agentState()))}};
}

asio::awaitable<OrderedJson> chatPoll(Supervisor& d, const Json& params) {
    co_return chatState(*chatSession(d, params));
}

asio::awaitable<OrderedJson> chatStop(Supervisor& d, const Json& params) {
    auto s = chatSession(d, params);
    Json stop = Json::object();
    stop["id"] = s->id();
    for (const auto& m : sessionMethods())
        if (m.name == method::session_stop) co_await m.run(d, stop);
    co_return chatState(*s);
}

// ---- Pair handoff -------------------------------------------------------------------------

asio::awaitable<OrderedJson> pairHandoff(Supervisor& d, const Json& params) {
    const auto p = readParams<quorlex::SessionPairHandoffParams>(params);
    checkLength("note", p.note, kMaxBodyBytes);
    if (p.leftId == p.rightId)
        throw RpcError(error_code::invalid_params, "a handoff goes from one session to another");
    auto left = d.find(SessionTarget{p.leftId, {}, {}});
    auto right = d.find(SessionTarget{p.rightId, {}, {}});
    std::string text = "Handoff from session " + left->id();
    if (p.note && !p.note->empty()) text += ": " + *p.note;
    co_await d.steer(right, text, quorlex::SteerMode::auto_);
    co_return quorlex::SessionPairHandoffResult{true}.toJson();
}

const MethodEntry kMethods[] = {
    {method::session_history, sessionHistory},
    {method::session_usage, sessionUsage},
    {method::chat_capabilities, chatCapabilities},
    {method::chat_poll, chatPoll},
    {method::chat_stop, chatStop},
    {method::session_pair_handoff, pairHandoff},
};

}  // namespace

std::vector<std::string> resumeConversation(Supervisor& d, const Session& from,
                                            const std::string& toHome) {
    if (from.view.provider != "codex") return {};
    const auto file = transcriptOf(d, from);
    if (!file) return {};
    const auto id = transcriptConversationId(*file);
    if (!id) return {};
    // The next account's program looks for the conversation in its own folder, under the
    // same day as it was begun.
    const auto at = file->path.rfind("/sessions/");
    if (at == std::string::npos) return {};
    const fs::path copy = fs::path(toHome) / file->path.substr(at + 1);
    std::error_code ec;
    if (copy != fs::path(file->path)) {
        fs::create_directories(copy.parent_path(), ec);
        if (!ec) fs::copy_file(file->path, copy, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, ec);
        if (ec) return {};
    }
    return {"resume", *id};
}

// The account's own provider folder, else the user's.
std::string accountHome(Supervisor& d, const Session& s, const std::string& profileId) {
    if (const auto* profile = d.router.findById(profileId);
        profile && profile->provider == s.view.provider && !profile->personalDir.empty())
        return profile->personalDir;
    return providerHome(s.view.provider);
}

std::span<const MethodEntry> conversationMethods() {
    return kMethods;
}

std::optional<TranscriptFile> transcriptOf(Supervisor& d, const Session& s) {
    if (s.isShell()) return std::nullopt;
    try {
        return transcriptFor(d, s);
    } catch (const RpcError&) {
        return std::nullopt;
    }
}

namespace {

UsageRun usageRun(const Session& s) {
    return {s.id(), s.view.startedAt};
}

ConversationReading conversationOf(UsageReading read) {
    // Readers take the thread for a UUID; anything else is left out, not passed on.
    if (read.thread) read.thread = quor_protocol::canonical_uuid(*read.thread);
    return {std::move(read.tokens), std::move(read.thread), read.complete};
}

}  // namespace

ConversationReading knownConversation(Supervisor& d, const Session& s) {
    auto file = transcriptOf(d, s);
    if (!file) return {};
    return conversationOf(d.usage.known(usageRun(s), *file));
}

asio::awaitable<ConversationReading> countConversation(Supervisor& d, std::shared_ptr<Session> s,
                                                       int steps, std::chrono::milliseconds wait) {
    auto file = transcriptOf(d, *s);
    if (!file) co_return ConversationReading{};
    co_return conversationOf(co_await d.usage.count(usageRun(*s), *file, steps, wait));
}

}  // namespace quord
