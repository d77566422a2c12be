// session.spawn: the launch words checked, the program found, the holder started on its
// launch file, and the session recorded once the holder answers.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "daemon/async.hpp"
#include "daemon/clock.hpp"
#include "daemon/holder_link.hpp"
#include "daemon/holder_process.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/prompt.hpp"
#include "daemon/sockets.hpp"
#include "daemon/spawn.hpp"
#include "daemon/supervisor.hpp"
#include "model/SessionMethods.hpp"
#include "protocol/holder_launch_file.hpp"
#include "protocol/text.hpp"
#include "sys/private_files.hpp"

namespace quord {

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace hop = quor_protocol::holder_op;
using quorlex::EffortLevel;
using quorlex::ModelClass;
using quorlex::ModelTier;
using quorlex::SessionKind;

// The model's record reads kind and effort leniently (unknown words fall back); a spawn
// refuses words it does not know instead of starting something else.
struct SpawnWords {
    // Only the throwing matters here: the struct holds nothing, and spawnSession drops the value
    // it gets back. Both words are folded before the lookup, so a difference in letter case alone
    // is no ground for refusal.
    static SpawnWords fromJson(const Json& params) {
        const quorlex::ObjectReader in(params);
        if (auto kind = in.optional<std::string>("kind");
            kind && !quorlex::fromRawValue<SessionKind>(quor_protocol::fold_case(*kind)))
            throw quorlex::DecodeError("unknown session kind", "kind");
        // "med" is let through by name, beside the words the effort enum itself knows.
        if (auto effort = in.optional<std::string>("effort"); effort) {
            auto folded = quor_protocol::fold_case(*effort);
            if (folded != "med" && !quorlex::fromRawValue<EffortLevel>(folded))
                throw quorlex::DecodeError("unknown effort", "effort");
        }
        return {};
    }
};

// What the launch takes from the request: kind, tier and effort made consistent.
struct Launch {
    // Stands when the request names neither a kind nor a tier.
    SessionKind kind = SessionKind::claude;
    std::optional<ModelTier> tier;
    std::optional<EffortLevel> effort;
};

// An explicit kind wins, then the provider of the requested tier, then the default. A request with
// no kind, no tier and class frontier therefore ends as a claude session on the fable tier.
Launch launchOf(const quorlex::SessionSpawnParams& p) {
    Launch l;
    l.tier = p.modelTier;
    l.effort = p.effort;
    if (p.kind)
        l.kind = *p.kind;
    else if (l.tier)
        l.kind = *quorlex::fromRawValue<SessionKind>(quorlex::providerHint(*l.tier));
    // This can fail only when the caller named the kind itself, since a kind taken from the tier
    // agrees with it by construction.
    if (l.tier && quorlex::rawValue(l.kind) != quorlex::providerHint(*l.tier))
        throw RpcError(error_code::invalid_params, "model tier '" + std::string(quorlex::rawValue(*l.tier)) +
                                             "' does not run in a " +
                                             std::string(quorlex::rawValue(l.kind)) + " session");
    // The class is a fallback for a missing tier: with both given, the tier stands and the class
    // is not looked at. A shell runs no model, so its class is ignored rather than refused.
    if (!l.tier && p.modelClass && l.kind != SessionKind::shell) {
        const bool frontier = *p.modelClass == ModelClass::frontier;
        l.tier = l.kind == SessionKind::claude ? (frontier ? ModelTier::fable : ModelTier::opus)
                                               : (frontier ? ModelTier::astra : ModelTier::sol);
    }
    return l;
}

// Returns the first match in PATH order as an absolute path, so a match under a relative PATH
// entry still names the same file once the session runs in another folder.
std::optional<std::string> findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // The fallback covers an unset PATH only. One that is set but empty gives a single empty entry
    // and finds nothing.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The bound is inclusive so that the last entry ends the loop by itself. For "/a:/b" (5
    // characters) start goes 0, 3, 6, and 6 stops it.
    while (start <= dirs.size()) {
        auto end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty entry, as in "/a::/b", is skipped instead of being read as the current folder.
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            struct stat st {};
            // The regular-file test matters because folders usually carry the execute bit too and
            // would pass access() alone.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return fs::absolute(candidate).lexically_normal().string();
        }
        start = end + 1;
    }
    return std::nullopt;
}

// The working folder: the caller's, else the home folder; it must exist.
std::string workingFolder(const std::optional<std::string>& cwd) {
    // A missing cwd and an empty one are treated alike.
    std::string dir = cwd.value_or("");
    if (dir.empty()) {
        const char* home = std::getenv("HOME");
        dir = home && *home ? home : "/";
    }
    std::error_code ec;
    // A relative path is refused because it would be resolved against the daemon's own folder. The
    // error_code overload makes a failed lookup return false, so it ends in the same
    // invalid_params answer instead of a filesystem exception.
    if (!fs::path(dir).is_absolute() || !fs::is_directory(dir, ec))
        throw RpcError(error_code::invalid_params, "working folder '" + dir + "' is not an existing folder");
    return dir;
}

// The program and its arguments; agents get their model and effort as separate words.
std::vector<std::string> commandLine(const Launch& l) {
    std::vector<std::string> argv;
    if (l.kind == SessionKind::shell) {
        const char* shell = std::getenv("SHELL");
        // SHELL is used only when it is an absolute path to something executable; a bare "bash"
        // gives /bin/sh.
        argv.push_back(shell && *shell == '/' && ::access(shell, X_OK) == 0 ? shell : "/bin/sh");
        return argv;
    }
    // The kind's raw value doubles as the name of the program to look up.
    const std::string name(quorlex::rawValue(l.kind));
    auto program = findOnPath(name);
    if (!program) throw RpcError(error_code::holder_error, "cannot find '" + name + "' on PATH");
    argv.push_back(*program);
    const std::string model = l.tier ? std::string(quorlex::defaultModelId(*l.tier)) : "";
    const std::string effort = l.effort ? std::string(quorlex::rawValue(*l.effort)) : "";
    if (l.kind == SessionKind::claude) {
        if (l.tier) argv.insert(argv.end(), {"--model", model});
        if (l.effort) argv.insert(argv.end(), {"--effort", effort});
    } else {
        if (l.tier) argv.insert(argv.end(), {"-m", model});
        // The quotes are part of the argument. For the effort word high, the second word is
        // model_reasoning_effort="high".
        if (l.effort) argv.insert(argv.end(), {"-c", "model_reasoning_effort=\"" + effort + "\""});
    }
    return argv;
}

// Fills the record in memory only: the holder paths are named here, but no folder is made and the
// session is not yet listed. spawnSession does both later.
std::shared_ptr<Session> newSession(Supervisor& d, const quorlex::SessionSpawnParams& p,
                                    const Launch& l, std::string cwd) {
    auto s = std::make_shared<Session>();
    auto& v = s->view;
    // Twelve characters from two UUIDs follow the "s". Pieces 1a2b3c4d and 5e6f give
    // s1a2b3c4d5e6f, and the title below then ends in 1a2b. The id also names the holder's folder,
    // so its length counts towards the socket path limit.
    v.id = "s" + newUuid().substr(0, 8) + newUuid().substr(0, 4);
    v.kind = l.kind;
    v.provider = std::string(quorlex::rawValue(l.kind));
    // An empty string means that no model was chosen; launchFile leaves the model out of the
    // launch file in that case.
    v.model = l.tier ? std::string(quorlex::defaultModelId(*l.tier)) : "";
    if (l.effort) v.configuredEffort = std::string(quorlex::rawValue(*l.effort));
    v.profileId = p.profileId.value_or("default");
    std::string project(quor_protocol::trim_unicode_whitespace(p.project.value_or("")));
    // A project of whitespace alone has been trimmed to nothing by now and gets the default as
    // well. The workspace name is not trimmed.
    v.project = project.empty() ? "workspace" : project;
    v.workspace = p.workspace && !p.workspace->empty() ? *p.workspace : "Default";
    v.title = std::string(quorlex::displayName(l.kind)) + " " + v.id.substr(1, 4);
    v.cwd = std::move(cwd);
    v.deviceLabel = "This Computer";
    s->holderDir = (fs::path(d.options.stateDir) / "holders" / v.id).string();
    s->socketPath = s->holderDir + "/holder.sock";
    s->metadataPath = s->holderDir + "/meta.json";
    s->requestKey = p.requestKey;
    s->wake = std::make_unique<asio::steady_timer>(d.io);
    return s;
}

// Reads the profile from the session's view, so the account must be settled there before this is
// called.
quor_protocol::HolderLaunchFile launchFile(const Supervisor& d, const Session& s,
                                           std::vector<std::string> argv,
                                           const SpawnExtras& extras) {
    const auto& v = s.view;
    quor_protocol::HolderLaunchFile spec;
    spec.session_id = v.id;
    spec.title = v.title;
    spec.project = v.project;
    spec.workspace = v.workspace;
    spec.cwd = v.cwd;
    // The dereference relies on the holder protocol knowing the raw value of every session kind.
    spec.kind = *quor_protocol::session_kind_from_wire(quorlex::rawValue(v.kind));
    spec.provider = v.provider;
    if (!v.model.empty()) spec.model = v.model;
    if (v.configuredEffort)
        spec.effort = quor_protocol::effort_level_from_wire(*v.configuredEffort);
    spec.profile_id = v.profileId;
    spec.argv = std::move(argv);
    spec.env = {{"QUOR_SESSION_ID", v.id},
                {"QUOR_PROFILE_ID", v.profileId},
                {"QUOR_CONTROL_SOCKET", d.options.socketPath}};
    // The program reads its account from the profile's folder.
    if (const auto* profile = d.router.findById(v.profileId); profile && profile->provider == v.provider)
        for (auto& [name, value] : accountEnvironment(*profile)) spec.env[name] = value;
    // Applied last, so the caller's extras win over both the account's variables and the ones set
    // above.
    for (const auto& [name, value] : extras.env) spec.env[name] = value;
    spec.holders_dir = (fs::path(d.options.stateDir) / "holders").string();
    spec.socket_path = s.socketPath;
    spec.metadata_path = s.metadataPath;
    return spec;
}

// Waits until the holder answers, or reports why it ended.
asio::awaitable<void> awaitHolder(Supervisor& d, const Session& s, pid_t pid,
                                  const std::string& errPath) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
        // Children are reaped before the question about this pid, so a holder that has just died
        // is noticed in this pass instead of being pinged again.
        d.reapChildren();
        if (d.takeExited(pid)) {
            std::string message = lastLineOf(errPath);
            // With the prefix cut off, "quor-holder exited with error: no such file" reaches the
            // caller as "no such file".
            const std::string prefix = "quor-holder exited with error: ";
            if (message.rfind(prefix, 0) == 0) message = message.substr(prefix.size());
            if (message.empty()) message = "session holder ended before it answered";
            throw RpcError(error_code::holder_error, message);
        }
        // Tested between pings, so one begun just before the deadline may still use its 500 ms.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGTERM);
            throw RpcError(error_code::holder_unavailable, "session holder did not start in time");
        }
        try {
            // Any RpcError from the ping counts as "not up yet". Whether to give up is decided by
            // the two checks above.
            co_await holderRequest(s.socketPath, hop::Ping{}, 500ms);
            co_return;
        } catch (const RpcError&) {
        }
        // The pause stands after the handler because C++ does not allow co_await inside a catch
        // block.
        asio::steady_timer t(d.io, 5ms);
        co_await t.async_wait(awaitTuple());
    }
}

}  // namespace

// Everything that can refuse the request comes first, while there is nothing to undo. The session
// joins d.sessions only once its holder has answered and its record is saved, so other requests
// never find a half-started one. d and params are held by reference across suspensions and must
// outlive the coroutine.
asio::awaitable<std::shared_ptr<Session>> spawnSession(Supervisor& d, const Json& params,
                                                       SpawnExtras extras) {
    const auto p = readParams<quorlex::SessionSpawnParams>(params);
    readParams<SpawnWords>(params);
    for (const auto& [field, text] : {std::pair{"project", &p.project},
                                      {"workspace", &p.workspace},
                                      {"profile_id", &p.profileId},
                                      {"device_id", &p.deviceId},
                                      {"request_key", &p.requestKey}})
        checkLength(field, *text, kMaxNameBytes);
    checkLength("cwd", p.cwd, kMaxPathBytes);
    if (p.deviceId && *p.deviceId != "local")
        throw RpcError(error_code::invalid_params,
                       "device '" + *p.deviceId + "' is not known to this daemon");
    const Launch launch = launchOf(p);
    std::optional<std::string> prompt;
    if (p.prompt) prompt = normalisePrompt(*p.prompt);
    if (p.requestKey) {
        // A repeated key is answered with the session it already made. This comes before the limit
        // check, so a repeat succeeds even when the computer is full.
        for (auto& s : d.sessions)
            if (s->requestKey == p.requestKey) co_return s;
    }
    // Being static, the bound is worked out on the first call that gets here and kept for the life
    // of the process.
    static const std::size_t maxSessions = loweredBound(kLocalSessionsEnv, kMaxLocalSessions);
    // Spawns still waiting for their holder count too: with a limit of 8, six listed sessions and
    // two starting ones refuse the next.
    if (d.sessions.size() + d.spawning >= maxSessions)
        throw RpcError(error_code::invalid_params,
                       "this computer holds at most " + std::to_string(maxSessions) +
                           " sessions; close ended ones to start more");
    std::string cwd = workingFolder(p.cwd);
    std::vector<std::string> argv = commandLine(launch);
    // Extra arguments are meant for agents; a shell gets only the extra environment.
    if (launch.kind != SessionKind::shell) argv.insert(argv.end(), extras.args.begin(), extras.args.end());

    auto s = newSession(d, p, launch, std::move(cwd));
    // Without a named profile the router picks the account.
    if (auto account = accountForSession(d, launch.kind, p.profileId)) s->view.profileId = account->id;
    const std::size_t ownBytes = d.checkSessionRoom(nullptr, s->view);
    // The added one leaves room for the terminating zero byte: a path of 103 bytes passes, one of
    // 104 is refused.
    if (s->socketPath.size() + 1 > 104)
        throw RpcError(error_code::holder_error, "state folder path is too long for a holder socket");
    ensurePrivateDir((fs::path(d.options.stateDir) / "holders").string());
    ensurePrivateDir(s->holderDir);
    // From here a failure takes back what this spawn made: the holder and its folder.
    struct Spawning {
        // Holds this spawn's place in the count and byte totals while the coroutine is suspended.
        // No co_await lies between the limit checks and this point, so no other coroutine on the
        // same thread can take the place in between.
        Supervisor& d;
        std::size_t bytes;
        bool counted = true;
        Spawning(Supervisor& daemon, std::size_t own) : d(daemon), bytes(own) {
            ++d.spawning;
            d.spawningBytes += bytes;
        }
        ~Spawning() { done(); }
        void done() {
            // The flag makes done() harmless to repeat: it is called by hand on success and again
            // by the destructor.
            if (counted) {
                --d.spawning;
                d.spawningBytes -= bytes;
            }
            counted = false;
        }
    } spawning{d, ownBytes};
    // Zero means that no holder was started. The cleanup must test for it, because kill() with pid
    // 0 signals the daemon's own process group.
    pid_t pid = 0;
    try {
        const std::string specPath = s->holderDir + "/spec.json";
        const std::string errPath = s->holderDir + "/holder.err";
        writePrivateFile(specPath,
                         quor_protocol::to_json(launchFile(d, *s, std::move(argv), extras)).dump());
        pid = startHolder(d.options.holderBinary, specPath, errPath);
        // Kept with the pid so that the cleanup can tell this holder from a later process given
        // the same number.
        s->holderStartTicks = processStartTicks(pid);
        co_await awaitHolder(d, *s, pid, errPath);
        s->view.holderPid = pid;
        try {
            // A refused or failed inspect is tolerated: the session is then recorded with the
            // values it was launched with.
            auto reply = co_await d.holder(s, hop::Inspect{});
            if (reply.snapshot) {
                bool moved = false;
                d.applyHolderSnapshot(*s, *reply.snapshot, moved);
                d.applyLines(*s, *reply.snapshot);
            }
        } catch (const RpcError&) {
        }
        OrderedJson record = s->durable();
        saveOrRefuse("session " + s->id(), [&] { d.store.saveSession(s->id(), record); });
        // Set only after the save went through, so it matches what the store holds.
        s->storedRecord = record.dump();
        if (prompt) {
            try {
                d.enqueue(*s, *prompt);
            } catch (const RpcError&) {
                // The record is already stored, and the outer handler is about to end the holder,
                // so the record must go too. A failing delete is only logged; the throw after it
                // still passes on the refusal from enqueue.
                try {
                    d.store.deleteSession(s->id());
                } catch (const StoreError& e) {
                    logLine(std::string("session ") + s->id() + " stays in the store: " + e.what());
                }
                throw;
            }
        }
    } catch (...) {
        if (pid > 0 && !processGone(pid, s->holderStartTicks)) ::kill(pid, SIGTERM);
        quor_sys::remove_own_folder((fs::path(d.options.stateDir) / "holders").string(), s->id());
        throw;
    }
    // The reservation is given up just before the session is listed, with no suspension between,
    // so it is never counted twice or missed by another coroutine on this thread.
    spawning.done();
    d.sessions.push_back(s);
    logLine("spawned " + std::string(quorlex::rawValue(launch.kind)) + " session " + s->id());
    d.touch();
    // The prompt goes in as a steer would: now when the program takes it, else when it
    // shows that it waits.
    if (prompt) co_await d.flushQueue(s);
    d.startWatching(s);
    co_return s;
}

namespace {

asio::awaitable<OrderedJson> sessionSpawn(Supervisor& d, const Json& params) {
    auto s = co_await spawnSession(d, params, {});
    co_return snapshot(*s, true).toJson();
}

const MethodEntry kMethods[] = {
    {method::session_spawn, sessionSpawn},
};

}  // namespace

// The table has static storage, so the span stays valid for as long as the program runs.
std::span<const MethodEntry> spawnMethods() {
    return kMethods;
}

}  // namespace quord
