// This machine's identity among paired routers, the remote devices it reaches, the tokens
// others reach it with (kept only as SHA-256 digests), the grants it gives each peer, the
// fleet's delivery receipts, the activity journal, the HTTP endpoint and the tunnel.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio.hpp>

#include "daemon/access.hpp"
#include "daemon/http.hpp"
#include "daemon/rpc.hpp"
#include "model/DeviceMethods.hpp"
#include "model/FleetRecords.hpp"
#include "model/SessionSnapshot.hpp"

namespace quord {

struct Session;
class Supervisor;

// A router this one reaches; `bearerToken` is a secret: never in a reply or a log.
struct RemoteDevice {
    std::string id;
    std::string name;
    std::string role;
    std::string platform;
    std::string tunnelUrl;  // the checked endpoint, ending in /v1/rpc
    std::string bearerToken;
    bool streamEnabled = true;
    std::optional<std::string> hostId;  // the installation id it reported
    std::optional<std::string> shortName;
    std::optional<quorlex::NativeFleetGrant> peerGrant;  // what it grants us
    std::string deviceLabel;
    std::string version;
    std::int64_t runningSessions = 0;
    bool online = false;

    OrderedJson stored() const;
    static RemoteDevice fromStored(const Json& record);
};

// A token issued for someone to reach this router: by pairing (a peer router) or by the
// tunnel (the app's remote transport, "stream_steer" or "admin").
struct IssuedToken {
    std::string digestHex;  // SHA-256 of the token
    std::array<unsigned char, 32> digest{};  // the same as bytes, which requests are compared with
    std::string scope;      // "peer", "stream_steer" or "admin"
    std::string name;       // the name proposed for the paired device
    std::string role;
    std::int64_t createdAt = 0;
    std::optional<std::string> hostId;  // a peer's installation id, fixed at first use
    std::optional<std::string> deviceLabel;
    std::optional<std::int64_t> observedAt;
    std::optional<std::string> preview;  // the shortened form pair_command showed
    bool viaTunnel = false;               // issued for the tunnel's address: it ends with it
    std::optional<std::int64_t> firstUsedAt;

    // How listings and revocations name it: the digest's first characters, never the token's.
    std::string publicId() const { return digestHex.substr(0, 12); }
    bool used() const { return firstUsedAt || hostId; }
    OrderedJson stored() const;
    // Refuses (DecodeError) a record whose digest is not 64 lower-case hexadecimal digits,
    // whose scope is not one this router issues, or whose host id is not a UUID.
    static IssuedToken fromStored(const Json& record);
};

struct Grant {
    bool inspect = false;
    bool send = false;
    bool activity = false;
    bool any() const { return inspect || send || activity; }
};

inline constexpr std::string_view kPeerScope = "peer";

// A paired router's directory, conversation page and activity page, held to the bounds this
// machine's own keep: counts, texts and page sizes. `reportedSessions` takes the count of
// sessions the router reported before the cut. A page that lost anything reads as an excerpt.
quorlex::NativeFleetDirectory peerDirectory(Json answer, std::size_t* reportedSessions = nullptr);
quorlex::NativeFleetPage peerPage(Json answer);
quorlex::DeviceActivityPage peerActivity(Json answer);
// The characters of a prompt an activity event shows.
inline constexpr std::size_t kPreviewChars = 120;

class Devices {
  public:
    using Dispatch =
        std::function<asio::awaitable<std::string>(const std::string& line, Reach reach)>;

    explicit Devices(Supervisor& d);

    void load();
    // Starts the endpoint when --http-port was given. Throws std::runtime_error.
    void start(Dispatch dispatch);
    void stop();

    // ---- Devices.
    quorlex::DevicesListResult list() const;
    quorlex::DevicePairCommandResult pairCommand(const quorlex::DevicePairCommandParams& p);
    asio::awaitable<quorlex::DeviceSummary> addRemote(const quorlex::DeviceAddRemoteParams& p);
    quorlex::DeviceSummary toggleStream(const quorlex::DeviceToggleStreamParams& p);
    OrderedJson setShortName(const Json& params);
    asio::awaitable<quorlex::DeviceTunnelStartResult> tunnelStart(const Json& params);
    quorlex::DeviceTunnelStopResult tunnelStop();
    OrderedJson recipe(const Json& params) const;
    OrderedJson sshConfig(const Json& params) const;
    asio::awaitable<OrderedJson> deviceActivity(const Json& params);
    // The tokens issued for reaching this router, without their secrets.
    OrderedJson tokens();
    OrderedJson revokeToken(const Json& params);
    void journal(std::string kind, std::string outcome, std::string reason,
                 std::optional<std::string> sessionId = std::nullopt,
                 std::optional<std::string> preview = std::nullopt);
    // The work of `source` went on in `successor`: the successor names its source, and the
    // hand-off is journalled as confirmed once the source has ended, if it ends within
    // `bound` (`kind` says who moved it).
    static constexpr std::chrono::milliseconds kHandoffBound = std::chrono::seconds(60);
    void handoffStarted(std::string kind, std::shared_ptr<Session> source,
                        std::shared_ptr<Session> successor,
                        std::chrono::milliseconds bound = kHandoffBound);

    // ---- Fleet, as asked by a caller of this machine.
    asio::awaitable<quorlex::NativeFleetDirectory> fleetList();
    asio::awaitable<OrderedJson> fleetInspect(const Json& params);
    asio::awaitable<OrderedJson> fleetSend(const Json& params);
    asio::awaitable<OrderedJson> fleetReceipt(const Json& params);
    quorlex::NativeFleetTrust fleetTrust(const quorlex::NativeFleetTrust& t);
    quorlex::NativeFleetIncomingTrust fleetTrustIncoming(const quorlex::NativeFleetIncomingTrust& t);
    asio::awaitable<OrderedJson> fleetActivity(const Json& params);

    const std::string& hostId() const { return hostId_; }
    // Moves on whenever what list() reports may have changed, apart from the count of this
    // machine's running sessions, which the sessions tell.
    std::uint64_t revision() const { return revision_; }
    // The sessions paired routers reported last, as workspace sessions of their device.
    std::vector<quorlex::SessionSnapshot> remoteSessions() const;
    // A session a paired router streams here, with the screen its router shows now (read with
    // "fleet.inspect" under this router's grant there); none when no streamed session is the
    // one named. Throws RpcError when its router cannot be read.
    asio::awaitable<std::optional<quorlex::SessionSnapshot>> inspectStreamed(std::string id,
                                                                            std::optional<std::string> deviceId,
                                                                            std::optional<std::int64_t> startedAt);

  private:
    // Refreshes the paired routers' sessions while the daemon runs.
    asio::awaitable<void> watchRemotes();

    // ---- The endpoint.
    asio::awaitable<HttpReply> answerHttp(HttpRequest request);
    // The issued token the presented one matches, compared in constant time over all.
    IssuedToken* tokenFor(std::string_view presented);
    // The issued token of the request's "Authorization: Bearer" header.
    IssuedToken* bearerOf(const HttpRequest& request);
    // Which share of the endpoint a token's requests take.
    CallerKind callerKind(const IssuedToken& t) const;
    asio::awaitable<HttpReply> answerPeer(IssuedToken& token, const HttpRequest& request,
                                          const std::string& id, const std::string& method,
                                          const Json& params);
    std::optional<std::string> endpointUrl() const;
    void listenOn(std::uint16_t port);
    std::string issueToken(IssuedToken record);
    void forgetToken(const std::string& digestHex);
    // When an unused pairing token stops being accepted; none for the others.
    std::optional<std::int64_t> expiresAt(const IssuedToken& t) const;
    void dropExpiredTokens();
    // Records the first time a token let a caller in.
    void markUsed(IssuedToken& t);
    // Withdraws a token; a used pairing token takes its router's pairing and grants with it.
    void revoke(IssuedToken t, const std::string& reason);

    // ---- Fleet: this machine's own part, for the user or for a peer with its grant.
    std::vector<quorlex::NativeFleetSession> localSessions(const Grant& grant,
                                                           const std::string& peerId) const;
    quorlex::NativeFleetHost localHost(const std::optional<Grant>& grantForCaller) const;
    asio::awaitable<quorlex::NativeFleetPage> inspectLocal(const quorlex::FleetInspectQuery& q);
    asio::awaitable<quorlex::NativeFleetSendReceipt> sendLocal(const quorlex::FleetSendParams& p,
                                                               const std::string& from);
    quorlex::NativeFleetSendReceipt receiptLocal(const std::string& messageId) const;
    quorlex::DeviceActivityPage activityPage(const quorlex::DeviceActivityRequest& r) const;
    Grant grantFor(const std::string& hostId) const;
    void saveGrant(const std::string& hostId, const Grant& g);

    // ---- Calls to a paired router.
    RemoteDevice& remoteNamed(const std::string& id);
    RemoteDevice* remoteWithId(const std::string& id);
    // `r` is a copy: the list may change while the call is out.
    asio::awaitable<Json> callPeer(RemoteDevice r, std::string_view method, OrderedJson params,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void saveRemote(const RemoteDevice& r);

    quorlex::DeviceSummary localSummary() const;
    quorlex::DeviceSummary remoteSummary(const RemoteDevice& r) const;
    void saveIdentity();

    asio::awaitable<void> confirmHandoff(std::string kind, std::shared_ptr<Session> source,
                                         std::shared_ptr<Session> successor,
                                         std::chrono::milliseconds bound);
    void append(const quorlex::DeviceActivityEvent& e);
    Supervisor& d_;
    Dispatch dispatch_;
    std::string hostId_;
    std::string label_;
    std::optional<std::string> shortName_;
    bool streamEnabled_ = true;
    std::vector<RemoteDevice> remotes_;
    std::vector<IssuedToken> tokens_;
    std::map<std::string, Grant> grants_;
    std::map<std::string, quorlex::NativeFleetSendReceipt> sent_;  // relayed by us, by message
    std::map<std::string, quorlex::NativeFleetSendReceipt> receipts_;  // delivered here
    std::shared_ptr<HttpServer> server_;
    bool listenerFromTunnel_ = false;
    // The tunnel: its token's digest, scope and the address its program reported.
    std::optional<std::string> tunnelDigest_;
    std::optional<std::string> tunnelScope_;
    std::optional<std::string> tunnelPublicUrl_;
    pid_t tunnelPid_ = -1;
    std::map<std::string, std::vector<quorlex::NativeFleetSession>> remoteSessions_;
    std::shared_ptr<asio::steady_timer> pollTimer_;
    bool stopped_ = false;
    std::uint64_t revision_ = 0;
    // Reads large peer replies; last, so it has finished before the rest goes.
    asio::thread_pool pool_{1};
};

}  // namespace quord
