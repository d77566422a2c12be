// Identity, remote devices, short names and the endpoint with its token and scope checks. The
// tokens are device_tokens.cpp, the tunnel device_tunnel.cpp, the journal device_journal.cpp.
#include "daemon/devices.hpp"
#include "daemon/device_text.hpp"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "daemon/access.hpp"
#include "daemon/async.hpp"
#include "daemon/clock.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/request_line.hpp"
#include "daemon/supervisor.hpp"
#include "model/DeviceShortName.hpp"
#include "model/ProfileSummary.hpp"
#include "model/RpcEnvelope.hpp"
#include "model/UrlParts.hpp"
#include "protocol/enums.hpp"
#include "protocol/uuid.hpp"
#include "quor_version.hpp"
#include "sys/private_files.hpp"

// Keeps this computer's identity and its paired remote devices, and answers authenticated RPC over
// HTTP. load fills the shared state from the store, and start then takes the dispatcher, opens the
// endpoint if a port is set and spawns the remote watcher. A request passes address, path, method
// and token checks in answerHttp, after which its token's scope sends it to the peer path or to
// dispatch_. Pairing and renaming write the record to the store first or put the old value back on
// failure, so memory does not run ahead of what is saved. The device_text helpers at the top
// define the text forms of tokens, digests and addresses.
extern char** environ;

namespace quord {

namespace method = quor_protocol::method;
using namespace std::chrono_literals;

namespace device_text {

// Each byte gives two digits, high half first: 0xAF is 10 then 15, so "af". digestBytes reads this
// same order and accepts lower case only, so the two must change together.
std::string hex(const unsigned char* data, std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

std::array<unsigned char, 32> sha256(std::string_view text) {
    std::array<unsigned char, 32> out{};
    unsigned int n = 0;
    // Both the return value and the written length are checked, so a failed digest throws instead
    // of handing back the zeroed array as if it were a hash.
    if (EVP_Digest(text.data(), text.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 ||
        n != out.size())
        throw std::runtime_error("SHA-256 is not available");
    return out;
}

std::string digestHex(std::string_view token) {
    auto d = sha256(token);
    return hex(d.data(), d.size());
}

// Reverse of hex for a 32-byte digest. The text must be exactly 64 characters, and one bad pair
// rejects the whole text, so a caller gets all 32 bytes or nothing.
std::optional<std::array<unsigned char, 32>> digestBytes(std::string_view text) {
    std::array<unsigned char, 32> out{};
    if (text.size() != 2 * out.size()) return std::nullopt;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char* at = text.data() + 2 * i;
        // from_chars takes upper case too: the stored form is lower case only.
        if (std::any_of(at, at + 2, [](char c) { return c >= 'A' && c <= 'F'; })) return std::nullopt;
        // The end pointer matters as much as the error: for "1g" from_chars succeeds with 1 but
        // stops after one character, and only the comparison with at + 2 catches that.
        auto [end, err] = std::from_chars(at, at + 2, out[i], 16);
        if (err != std::errc() || end != at + 2) return std::nullopt;
    }
    return out;
}

// 32 random bytes become 64 lower-case hex characters, a form that passes headerSafe. If the
// generator fails this throws, so no token is made from an unfilled buffer.
std::string freshToken() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    return hex(bytes, sizeof bytes);
}

// Keeps the first six and last four characters around an ellipsis, so "0123456789abcdef" shows as
// "012345…cdef". The token needs at least four characters, since the start of the tail is counted
// back from its end; tokens from freshToken have 64.
std::string preview(const std::string& token) {
    return token.substr(0, 6) + "\xE2\x80\xA6" + token.substr(token.size() - 4);
}

// Texts that travel in HTTP headers or shell lines: printable ASCII without spaces.
bool headerSafe(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        // The bounds leave out the space (0x20) and DEL (0x7f) themselves. Control characters such
        // as line breaks fall below the range and the bytes of non-ASCII UTF-8 above it, so
        // neither can split a header.
        return c > 0x20 && c < 0x7f;
    });
}

// A missing key and an explicit null both count as not given, while a value of another type is
// refused with invalid_params. An empty string is returned as a value, so callers that need
// content must check for it.
std::optional<std::string> textParam(const Json& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw RpcError(error_code::invalid_params, std::string(key) + " must be text");
    return it->get<std::string>();
}

// Follows textParam: missing or null gives the fallback. Numbers and text are not converted, so 1
// or "true" is refused.
bool boolParam(const Json& params, const char* key, bool fallback) {
    auto it = params.find(key);
    if (it == params.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) throw RpcError(error_code::invalid_params, std::string(key) + " must be a boolean");
    return it->get<bool>();
}


// The one normal form of a remote's address: the path ends in /v1/rpc, no query or fragment.
std::string endpointOf(const quorlex::UrlParts& u) {
    std::string path = u.path;
    if (path.empty() || path == "/") path = "/v1/rpc";
    else {
        // Only one trailing slash is dropped before the ending is tested. "/v1/rpc/" becomes
        // "/v1/rpc" and stays so, while "/base/" becomes "/base" and then "/base/v1/rpc".
        if (path.back() == '/') path.pop_back();
        // The size test has to come first: for a path under seven characters the subtraction would
        // wrap around and compare would throw out_of_range.
        if (path.size() < 7 || path.compare(path.size() - 7, 7, "/v1/rpc") != 0) path += "/v1/rpc";
    }
    // The host is dereferenced without a test, so the caller must pass parts that have one.
    // addRemote compares the result with stored addresses to recognize a remote it already knows,
    // so a change to this form would make old records look like other devices.
    return quor_protocol::ascii_lower(u.scheme) + "://" + *u.host + (u.port ? ":" + *u.port : "") +
           path;
}

}  // namespace device_text

using namespace device_text;

namespace {

std::string hostName() {
    // The buffer starts zeroed and gethostname is given one byte less than its size, so the text
    // is terminated even when a long name is cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "this computer";
    return name;
}

// Made from the device's own name and filled up from its id, the way the app names a device
// nobody named: the same across restarts, and readable ("Studio Mac 2" is STU2).
std::string automaticShortName(std::string_view seed, std::string_view name) {
    return quorlex::shortNameFromName(name, quorlex::shortNameHash(seed));
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

OrderedJson RemoteDevice::stored() const {
    // The keys here must match those in fromStored. The online flag and the running session count
    // are left out because they describe the moment, not the pairing.
    quorlex::ObjectWriter out;
    out.put("id", id).put("name", name).put("role", role).put("platform", platform)
        .put("tunnel_url", tunnelUrl).put("bearer_token", bearerToken)
        .put("stream_enabled", streamEnabled).putOptional("host_id", hostId)
        .putOptional("short_name", shortName).putOptional("peer_grant", peerGrant)
        .put("device_label", deviceLabel).put("version", version);
    return out.take();
}

// Only the id, name, address and token are required. The other fields have defaults or stay unset,
// so a record without them still loads; for example, a missing stream_enabled reads as true.
RemoteDevice RemoteDevice::fromStored(const Json& record) {
    quorlex::ObjectReader in(record);
    RemoteDevice r;
    r.id = in.required<std::string>("id");
    r.name = in.required<std::string>("name");
    r.role = in.optionalOr<std::string>("role", "");
    r.platform = in.optionalOr<std::string>("platform", "");
    r.tunnelUrl = in.required<std::string>("tunnel_url");
    r.bearerToken = in.required<std::string>("bearer_token");
    r.streamEnabled = in.optionalOr<bool>("stream_enabled", true);
    r.hostId = in.optional<std::string>("host_id");
    r.shortName = in.optional<std::string>("short_name");
    r.peerGrant = in.optional<quorlex::NativeFleetGrant>("peer_grant");
    // The label falls back to the name, so the name must have been read before this line.
    r.deviceLabel = in.optionalOr<std::string>("device_label", r.name);
    r.version = in.optionalOr<std::string>("version", "");
    return r;
}


// ---- State ---------------------------------------------------------------------------------

Devices::Devices(Supervisor& d) : d_(d), label_(hostName()) {}

void Devices::load() {
    auto& store = d_.store;
    for (auto& [id, rec] : store.loadDeviceRecords("identity")) {
        if (id != "local" || !rec.is_object()) continue;
        hostId_ = rec.value("host_id", "");
        if (rec.contains("short_name") && rec["short_name"].is_string())
            shortName_ = rec["short_name"].get<std::string>();
        streamEnabled_ = rec.value("stream_enabled", true);
    }
    // Covers a first start, where no identity record was found and the id is empty, as well as a
    // damaged id. The new id is saved at once because it must survive restarts: the automatic
    // short name is derived from it.
    if (!quor_protocol::parse_hyphenated_uuid(hostId_)) {
        hostId_ = quor_protocol::random_uuid_text();
        saveIdentity();
    }
    // Reads all records of one kind and hands each to take. A DecodeError costs only the record
    // that raised it, so one unreadable entry does not keep the rest from loading.
    auto readAll = [&](const char* kind, auto&& take) {
        for (auto& [id, rec] : store.loadDeviceRecords(kind)) {
            try {
                if (rec.is_discarded()) throw quorlex::DecodeError("it is not JSON");
                take(id, rec);
            } catch (const quorlex::DecodeError& e) {
                // A token record is keyed by its digest: the log names neither.
                const std::string which = std::string(kind) == "token" ? "a token record"
                                                                       : std::string(kind) + " record " + id;
                logLine(which + " cannot be read (" + e.what() + "); ignoring it");
            }
        }
    };
    readAll("remote", [&](const std::string&, const Json& rec) {
        remotes_.push_back(RemoteDevice::fromStored(rec));
    });
    readAll("token", [&](const std::string&, const Json& rec) {
        tokens_.push_back(IssuedToken::fromStored(rec));
        const auto& t = tokens_.back();
        // The scope test is needed because pairCommand stores a name chosen by the user: a peer
        // token may also be called "tunnel" and must not be taken for the tunnel's own.
        if (t.scope != kPeerScope && t.name == "tunnel") {
            tunnelDigest_ = t.digestHex;
            tunnelScope_ = t.scope;
        }
    });
    readAll("grant", [&](const std::string& id, const Json& rec) {
        quorlex::ObjectReader in(rec);
        grants_[id] = {in.required<bool>("inspect"), in.required<bool>("send"),
                       in.required<bool>("activity")};
    });
    readAll("sent", [&](const std::string& id, const Json& rec) {
        sent_[id] = quorlex::NativeFleetSendReceipt::fromJson(rec);
    });
    readAll("receipt", [&](const std::string& id, const Json& rec) {
        receipts_[id] = quorlex::NativeFleetSendReceipt::fromJson(rec);
    });
}

void Devices::saveIdentity() {
    // The count goes up before the save is attempted, so it advances even when saving fails. A
    // changed revision therefore does not prove that a record was written.
    ++revision_;
    quorlex::ObjectWriter out;
    out.put("host_id", hostId_).putOptional("short_name", shortName_)
        .put("stream_enabled", streamEnabled_);
    saveOrRefuse("this device's identity",
                 [&] { d_.store.saveDeviceRecord("identity", "local", out.take()); });
}

void Devices::saveRemote(const RemoteDevice& r) {
    ++revision_;
    saveOrRefuse("remote device " + r.id,
                 [&] { d_.store.saveDeviceRecord("remote", r.id, r.stored()); });
}

// The dispatcher is stored before the port opens, because answerHttp calls it for requests that
// are not from peers. The watcher is spawned whether or not a port is configured.
void Devices::start(Dispatch dispatch) {
    dispatch_ = std::move(dispatch);
    if (d_.options.httpPort) listenOn(*d_.options.httpPort);
    asio::co_spawn(d_.io, watchRemotes(), asio::detached);
}

void Devices::listenOn(std::uint16_t port) {
    ++revision_;
    // The server gets two callbacks: one answers a complete request, the other names the caller
    // from the head alone. The second returns nothing for an unknown token, and answerHttp looks
    // the token up again by itself, so it does not depend on this earlier result.
    server_ = std::make_shared<HttpServer>(
        d_.io, [this](HttpRequest r) { return answerHttp(std::move(r)); },
        [this](const HttpRequest& head) -> std::optional<Caller> {
            const IssuedToken* token = bearerOf(head);
            if (!token) return std::nullopt;
            return Caller{token->digestHex, callerKind(*token)};
        });
    // TLS needs both the certificate and the key; with only one of them the endpoint speaks plain
    // HTTP. It is set before listening, so the first connection already meets the right protocol.
    if (d_.options.tlsCertificate && d_.options.tlsKey)
        server_->useTls(*d_.options.tlsCertificate, *d_.options.tlsKey);
    // Listening on the loopback address keeps the port out of reach of other machines; they need
    // something on this computer that forwards to it, such as the tunnel. The log takes the port
    // that listen returned, which can differ from the one asked for when that is 0.
    const auto bound = server_->listen("127.0.0.1", port);
    logLine(std::string(server_->tls() ? "HTTPS" : "HTTP") + " endpoint on 127.0.0.1:" +
            std::to_string(bound) + "/v1/rpc");
}

CallerKind Devices::callerKind(const IssuedToken& t) const {
    // Every scope other than the peer one counts as owner here, narrower tokens included. What
    // those may call is decided later, in answerHttp.
    if (t.scope != kPeerScope) return CallerKind::owner;
    // Not yet presented, or a router nobody has let in: the smallest share.
    return t.hostId && grantFor(*t.hostId).any() ? CallerKind::peer : CallerKind::limited;
}

void Devices::stop() {
    stopped_ = true;
    if (pollTimer_) pollTimer_->cancel();
    if (server_) server_->close();
    // The test matters because kill gives 0 and negative numbers a wider meaning: -1 addresses
    // every process the caller may signal. Resetting the pid to -1 makes a second stop skip this
    // step.
    if (tunnelPid_ > 0) {
        ::kill(tunnelPid_, SIGTERM);
        tunnelPid_ = -1;
    }
}

// A tunnel's public address wins over the local one, since another computer cannot use a loopback
// address. With neither a tunnel nor a listening server there is no address, and pairCommand
// refuses on that.
std::optional<std::string> Devices::endpointUrl() const {
    if (tunnelPublicUrl_) return tunnelPublicUrl_;
    if (!server_ || !server_->listening()) return std::nullopt;
    return std::string(server_->tls() ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(server_->port()) + "/v1/rpc";
}


// ---- Devices -------------------------------------------------------------------------------

quorlex::DeviceSummary Devices::localSummary() const {
    quorlex::DeviceSummary s;
    s.id = "local";
    s.name = label_;
    s.role = "workstation";
    s.platform = "linux";
    s.online = true;
    s.isLocal = true;
    // What this daemon answers, so the app offers it: terminal frames, guarded terminal input,
    // continuing a limited session, automatic routing with exclusions, the providers' usage
    // checks, the profiles' readings it takes by itself, a session's saved conversation and its
    // token usage across the sessions that carried it.
    s.capabilities = {"inspect",
                      "send",
                      "activity",
                      "terminal_frame",
                      "manual_terminal_input",
                      "project_continuation",
                      "automation_profile_exclusions",
                      "profile_capacity_probe",
                      "profile_monitor_readings",
                      "native_codex_capacity_probe",
                      "session_history",
                      "session_usage"};
    for (const auto& session : d_.sessions)
        if (!session->ended()) ++s.runningSessions;
    s.tunnelUrl = endpointUrl();
    s.tunnelScope = tunnelScope_;
    s.streamEnabled = streamEnabled_;
    s.version = QUOR_VERSION;
    s.registeredDeviceID = hostId_;
    // A chosen short name wins; otherwise one is derived from the host id and the name, so both
    // must be set by now.
    s.shortName = shortName_.value_or(automaticShortName(hostId_, s.name));
    s.shortNameSource = shortName_ ? "radozu" : "automatic";
    return s;
}

quorlex::DeviceSummary Devices::remoteSummary(const RemoteDevice& r) const {
    quorlex::DeviceSummary s;
    s.id = r.id;
    s.name = r.name;
    s.role = r.role;
    s.platform = r.platform;
    s.online = r.online;
    s.isLocal = false;
    // A remote's capabilities come only from the grant it gave this computer. Without a grant the
    // list stays empty, and an activity flag that is not set counts as false.
    if (r.peerGrant) {
        if (r.peerGrant->inspect) s.capabilities.push_back("inspect");
        if (r.peerGrant->send) s.capabilities.push_back("send");
        if (r.peerGrant->activity.value_or(false)) s.capabilities.push_back("activity");
    }
    s.runningSessions = r.runningSessions;
    s.tunnelUrl = r.tunnelUrl;
    s.streamEnabled = r.streamEnabled;
    s.version = r.version;
    s.registeredDeviceID = r.hostId;
    // The seed is the remote's host id when known, else the local record id. The automatic name of
    // a remote first stored while unreachable can therefore change once its host id is learned.
    s.shortName = r.shortName.value_or(automaticShortName(r.hostId.value_or(r.id), r.name));
    s.shortNameSource = r.shortName ? "radozu" : "automatic";
    return s;
}

quorlex::DevicesListResult Devices::list() const {
    quorlex::DevicesListResult out;
    out.devices.push_back(localSummary());
    for (const auto& r : remotes_) out.devices.push_back(remoteSummary(r));
    return out;
}

// The reference points into the remotes_ vector, so it must not be kept across a co_await or
// anything else that may add or remove a remote.
RemoteDevice& Devices::remoteNamed(const std::string& id) {
    for (auto& r : remotes_)
        if (r.id == id) return r;
    throw RpcError(error_code::device_not_found, "no device with id " + id);
}

// The command is meant to run on the other computer, where it registers this one. That is why it
// carries this computer's label, while the given name and role go into the record of the issued
// token. Without an address it throws before a token is issued, so a refused call leaves none
// behind.
quorlex::DevicePairCommandResult Devices::pairCommand(const quorlex::DevicePairCommandParams& p) {
    checkLength("name", p.name, kMaxNameBytes);
    checkLength("role", p.role, kMaxNameBytes);
    auto address = endpointUrl();
    if (!address)
        throw RpcError(error_code::invalid_request,
                       "remote access is off: start quord with --http-port or start the tunnel");
    IssuedToken record;
    record.scope = kPeerScope;
    record.name = p.name;
    record.role = p.role;
    // A pairing command for the tunnel's address is withdrawn when the tunnel stops.
    record.viaTunnel = listenerFromTunnel_ || tunnelPublicUrl_.has_value();
    const std::string token = issueToken(std::move(record));
    journal("pairing_issued", "issued", "pair_command");
    quorlex::DevicePairCommandResult r;
    // Label, address and token are quoted because the line is pasted into a shell, where a host
    // name with a space or quote would otherwise break it. The full token appears only in this
    // command; the separate preview is shortened.
    r.bootstrapCommand = "quor-radozu devices add-remote --name " + quorlex::shellQuoted(label_) +
                         " --role workstation --platform linux --tunnel-url " +
                         quorlex::shellQuoted(*address) + " --bearer-token " + quorlex::shellQuoted(token);
    r.tokenPreview = preview(token);
    return r;
}

// Works on a copy, next, while it waits for the remote, because remotes_ may change during the
// wait. The coroutine takes its parameters by reference and starts lazily, so the caller must keep
// them alive until it has finished.
asio::awaitable<quorlex::DeviceSummary> Devices::addRemote(const quorlex::DeviceAddRemoteParams& p) {
    checkLength("name", p.name, kMaxNameBytes);
    checkLength("role", p.role, kMaxNameBytes);
    checkLength("platform", p.platform, kMaxNameBytes);
    checkLength("tunnel_url", p.tunnelUrl, kMaxPathBytes);
    if (p.name.empty()) throw RpcError(error_code::invalid_params, "name is empty");
    if (!p.tokenTravelsSafely())
        throw RpcError(error_code::invalid_params,
                       "tunnel_url must be an https address, or http to this computer's loopback");
    const std::string token(quor_protocol::trim_unicode_whitespace(p.bearerToken));
    if (!headerSafe(token) || token.size() > kMaxPathBytes)
        throw RpcError(error_code::invalid_params, "bearer_token must be printable text without spaces");
    auto parts = quorlex::UrlParts::split(quor_protocol::trim_unicode_whitespace(p.tunnelUrl));
    const std::string url = endpointOf(*parts);

    RemoteDevice next;
    for (const auto& r : remotes_)
        if (r.tunnelUrl == url) next = r;  // pairing again keeps the device's id
    // Checked again once the remote has answered: another pairing may have ended meanwhile.
    const auto checkRoom = [this](const std::string& id) {
        // The bound is worked out on the first call and kept for the life of the process, so a
        // later change of the environment variable has no effect. A known id passes even at the
        // limit: with a bound of 3 and three remotes, pairing one of them again works and a fourth
        // is refused.
        static const std::size_t maxRemotes = loweredBound(kRemoteDevicesEnv, kMaxRemoteDevices);
        const bool known = std::any_of(remotes_.begin(), remotes_.end(), [&](const auto& r) { return r.id == id; });
        if (!known && remotes_.size() >= maxRemotes)
            throw RpcError(error_code::invalid_params,
                           "this computer pairs with at most " + std::to_string(maxRemotes) + " others");
    };
    checkRoom(next.id);
    if (next.id.empty()) next.id = quor_protocol::random_uuid_text();
    next.name = p.name;
    next.role = p.role;
    next.platform = p.platform;
    next.tunnelUrl = url;
    next.bearerToken = token;
    // If the caller does not say, a repeated pairing keeps the remote's earlier stream setting,
    // which came in with the copy above.
    next.streamEnabled = p.streamEnabled.value_or(next.streamEnabled);
    // The remote is asked once: a refused token stores nothing.
    try {
        OrderedJson none = OrderedJson::object();
        Json dir = co_await callPeer(next, method::fleet_list, std::move(none));
        auto directory = peerDirectory(std::move(dir));
        // The remote lists itself under the peer id "local", so that entry holds its own host id
        // and label and the grant it gives this computer.
        for (const auto& h : directory.hosts)
            if (h.peerID == "local") {
                next.hostId = h.hostID;
                next.deviceLabel = h.deviceLabel;
                next.peerGrant = h.localGrant;
            }
        next.online = true;
    } catch (const RpcError& e) {
        // A refused token ends the pairing, while other RPC errors are only logged and the remote
        // is stored anyway. A computer that is switched off can thus be paired now and reached
        // later.
        if (e.code() == error_code::unauthorized || e.code() == error_code::forbidden ||
            e.code() == error_code::insufficient_scope)
            throw;
        logLine("remote device " + next.name + " is not reachable yet: " + e.what());
    } catch (const quorlex::DecodeError& e) {
        throw RpcError(error_code::invalid_request, std::string("the remote's answer cannot be read: ") +
                                              e.what());
    }
    // The host id in the answer reveals this computer even under an address that looks foreign,
    // such as its own tunnel's.
    if (next.hostId == hostId_)
        throw RpcError(error_code::invalid_params, "that address is this computer's own endpoint");
    checkRoom(next.id);
    // Saved before the list changes: if this throws, remotes_ still holds what it held before.
    saveRemote(next);
    bool known = false;
    // The entry is searched for again, as the list may have changed while the remote was being
    // asked. A match is replaced in place and keeps its position.
    for (auto& r : remotes_)
        if (r.id == next.id) r = next, known = true;
    if (!known) remotes_.push_back(next);
    journal("remote_added", "added", next.online ? "verified" : "unreachable");
    d_.touch();
    co_return remoteSummary(next);
}

quorlex::DeviceSummary Devices::toggleStream(const quorlex::DeviceToggleStreamParams& p) {
    // This computer can be named by "local" or by its host id. saveIdentity writes the member
    // itself, so the new value has to be set first and put back if saving throws.
    if (p.id == "local" || p.id == hostId_) {
        bool before = streamEnabled_;
        streamEnabled_ = p.enabled;
        try {
            saveIdentity();
        } catch (...) {
            streamEnabled_ = before;
            throw;
        }
        d_.touch();
        return localSummary();
    }
    auto& r = remoteNamed(p.id);
    RemoteDevice next = r;
    next.streamEnabled = p.enabled;
    saveRemote(next);
    r = next;
    journal("stream_toggled", p.enabled ? "enabled" : "paused", "user");
    d_.touch();
    return remoteSummary(r);
}

// The two optional expectations let a caller say which device it meant. If the id now belongs to
// another registration or address, the call fails with device_changed instead of naming the wrong
// device.
OrderedJson Devices::setShortName(const Json& params) {
    const auto id = textParam(params, "id");
    const auto name = textParam(params, "short_name");
    if (!id || !name) throw RpcError(error_code::invalid_params, "id and short_name are required");
    if (!quorlex::isShortName(*name))
        throw RpcError(error_code::invalid_params,
                       "a short name is four characters from 0-9 and A-Z");
    const auto expectedRegistration = textParam(params, "expected_registration");
    const auto expectedEndpoint = textParam(params, "expected_endpoint");
    const bool local = *id == "local";
    RemoteDevice* remote = local ? nullptr : &remoteNamed(*id);
    const auto summary = local ? localSummary() : remoteSummary(*remote);
    if (expectedRegistration && summary.registeredDeviceID != expectedRegistration)
        throw RpcError(error_code::device_changed, "device " + *id + " is registered as another device now");
    // This computer has no stored remote address to compare with, so an expected endpoint together
    // with "local" is refused in each case.
    if (expectedEndpoint && (local || remote->tunnelUrl != *expectedEndpoint))
        throw RpcError(error_code::device_changed, "device " + *id + " is reached at another address now");
    // The comparison uses the names as listed, so automatic ones count as taken too. The device
    // itself is skipped, which lets it set the name it already shows.
    for (const auto& other : list().devices)
        if (other.id != *id && other.shortName == *name)
            throw RpcError(error_code::invalid_params, "Another device already uses this short name.");
    if (local) {
        auto before = shortName_;
        shortName_ = *name;
        try {
            saveIdentity();
        } catch (...) {
            shortName_ = before;
            throw;
        }
    } else {
        RemoteDevice next = *remote;
        next.shortName = *name;
        saveRemote(next);
        *remote = next;
    }
    journal("short_name_set", "saved", "user");
    d_.touch();
    quorlex::ObjectWriter out;
    out.put("id", *id).put("short_name", *name).put("short_name_source", "radozu");
    return out.take();
}

// ---- The endpoint --------------------------------------------------------------------------

namespace {

// Looks for parameter names, not values, and ignores case. "?a=1&Token=x" matches because "token"
// follows an "&" and is followed by "=". "?monkey=1" does not, since the "key" in it follows an
// "n", and in "?x=key" the word follows "=".
bool queryCarriesToken(std::string_view target) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return false;
    std::string query = quor_protocol::ascii_lower(target.substr(q + 1));
    for (std::string_view name : {"token", "access_token", "bearer", "auth", "api_key", "key"}) {
        std::size_t at = 0;
        while ((at = query.find(name, at)) != std::string::npos) {
            const bool starts = at == 0 || query[at - 1] == '&';
            const std::size_t end = at + name.size();
            const bool ends = end == query.size() || query[end] == '=' || query[end] == '&';
            if (starts && ends) return true;
            at = end;
        }
    }
    return false;
}

// The body is an RPC error beside the HTTP status. Callers pass an empty id when the refusal comes
// before the request was parsed.
HttpReply refused(int status, std::string_view id, std::string_view code, std::string_view message) {
    return {status, quorlex::errorResponse(id, code, message).dump()};
}

}  // namespace

// The checks run from cheap to costly, and the body is parsed only after the token is accepted. A
// token in the address is refused first, before the path or the header is considered.
asio::awaitable<HttpReply> Devices::answerHttp(HttpRequest request) {
    if (queryCarriesToken(request.target))
        co_return refused(400, "", error_code::invalid_request,
                          "send the bearer token in the Authorization header, never in the address");
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path != quor_protocol::https_rpc_path)
        co_return refused(404, "", error_code::invalid_request, "the endpoint is /v1/rpc");
    if (request.method != "POST")
        co_return refused(405, "", error_code::invalid_request, "send requests with POST");
    IssuedToken* token = bearerOf(request);
    if (!token) co_return refused(401, "", error_code::unauthorized, "a valid bearer token is required");

    auto read = readRequestLine(request.body);
    if (auto* r = std::get_if<RequestRefusal>(&read))
        co_return refused(400, r->id, r->code, r->message);
    auto& line = std::get<RequestLine>(read);
    // Peers branch off here, so the scope rules and the first-use mark below apply only to other
    // tokens.
    if (token->scope == kPeerScope)
        co_return co_await answerPeer(*token, request, line.id, line.method, line.params);
    if (!token->firstUsedAt) markUsed(*token);
    if (token->scope != "admin") {
        if (!streamSteerMay(line.method))
            co_return refused(403, line.id, error_code::insufficient_scope,
                              "a " + token->scope + " token may not call " + line.method);
        try {
            // The method gets the run checked here, not whatever holds its id by then.
            if (refuseShellInput(d_, "a " + token->scope + " token", line.method, line.params)) {
                // The request is rebuilt from the checked parameters because dispatch_ takes text
                // and parses it itself; passing on the received body would lose what the check
                // settled. The id is added only if there was one.
                Json pinned{{"method", line.method}, {"params", line.params}};
                if (!line.id.empty()) pinned["id"] = line.id;
                request.body = pinned.dump();
            }
        } catch (const RpcError& e) {
            co_return refused(403, line.id, e.code(), e.what());
        }
    }
    const Reach reach = token->scope == "admin" ? Reach::owner : Reach::narrowed;
    std::string answer = co_await dispatch_(request.body, reach);
    // Once dispatched, the HTTP status is 200 whatever the method did; its own errors travel
    // inside the answer. The other statuses above mean the request never reached the dispatcher.
    co_return HttpReply{200, std::move(answer)};
}

// ---- The tunnel ----------------------------------------------------------------------------

}  // namespace quord
