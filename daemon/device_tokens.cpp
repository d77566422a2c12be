// The tokens this computer issues: their records, issue, first use, expiry, revocation and the
// bearer lookup of the endpoint. Only digests are kept; a token is shown once, when issued.
#include <algorithm>

#include "daemon/clock.hpp"
#include "daemon/device_text.hpp"
#include "daemon/devices.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"
#include "model/RpcEnvelope.hpp"
#include "protocol/enums.hpp"
#include "protocol/uuid.hpp"

namespace quord {

using namespace device_text;

OrderedJson IssuedToken::stored() const {
    quorlex::ObjectWriter out;
    out.put("digest", digestHex).put("scope", scope).put("name", name).put("role", role)
        .put("created_at", createdAt).putOptional("host_id", hostId)
        .putOptional("device_label", deviceLabel).putOptional("preview", preview)
        .put("via_tunnel", viaTunnel).putOptional("first_used_at", firstUsedAt);
    return out.take();
}

IssuedToken IssuedToken::fromStored(const Json& record) {
    quorlex::ObjectReader in(record);
    IssuedToken t;
    t.digestHex = in.required<std::string>("digest");
    const auto bytes = digestBytes(t.digestHex);
    if (!bytes) throw quorlex::DecodeError("digest is not 64 lower-case hexadecimal digits", "digest");
    t.digest = *bytes;
    t.scope = in.required<std::string>("scope");
    if (t.scope != kPeerScope && !quor_protocol::token_scope_from_wire(t.scope))
        throw quorlex::DecodeError("scope is not one this router issues", "scope");
    t.name = in.optionalOr<std::string>("name", "");
    t.role = in.optionalOr<std::string>("role", "");
    t.createdAt = in.optionalOr<std::int64_t>("created_at", 0);
    t.hostId = in.optional<std::string>("host_id");
    if (t.hostId && !quor_protocol::parse_hyphenated_uuid(*t.hostId))
        throw quorlex::DecodeError("host_id is not a UUID", "host_id");
    t.deviceLabel = in.optional<std::string>("device_label");
    t.preview = in.optional<std::string>("preview");
    t.viaTunnel = in.optionalOr<bool>("via_tunnel", false);
    t.firstUsedAt = in.optional<std::int64_t>("first_used_at");
    return t;
}

std::string Devices::issueToken(IssuedToken record) {
    std::string token = freshToken();
    record.digest = sha256(token);
    record.digestHex = hex(record.digest.data(), record.digest.size());
    record.createdAt = nowSecs();
    record.preview = preview(token);
    saveOrRefuse("the new token",
                 [&] { d_.store.saveDeviceRecord("token", record.digestHex, record.stored()); });
    tokens_.push_back(std::move(record));
    return token;
}

void Devices::forgetToken(const std::string& digest) {
    saveOrRefuse("the withdrawn token", [&] { d_.store.deleteDeviceRecord("token", digest); });
    std::erase_if(tokens_, [&](const IssuedToken& t) { return t.digestHex == digest; });
}

std::optional<std::int64_t> Devices::expiresAt(const IssuedToken& t) const {
    // Bound to the router that presented it first, a pairing token stays for that router.
    if (t.scope != kPeerScope || t.hostId) return std::nullopt;
    return t.createdAt + d_.options.pairingTokenLifetime.count();
}

void Devices::dropExpiredTokens() {
    const auto now = nowSecs();
    std::vector<std::string> expired;
    for (const auto& t : tokens_)
        if (auto end = expiresAt(t); end && now >= *end) expired.push_back(t.digestHex);
    for (const auto& digest : expired) {
        try {
            forgetToken(digest);
        } catch (const RpcError& e) {
            // Still refused below; the record goes at the next sweep.
            logLine(e.what());
        }
    }
}

void Devices::revoke(IssuedToken t, const std::string& reason) {
    forgetToken(t.digestHex);
    if (t.digestHex == tunnelDigest_) {
        tunnelDigest_.reset();
        tunnelScope_.reset();
        std::error_code ec;
        std::filesystem::remove(std::filesystem::path(d_.options.stateDir) / "bridge.token", ec);
    }
    const bool stillPaired = t.hostId && std::any_of(tokens_.begin(), tokens_.end(),
                                                     [&](const IssuedToken& k) {
                                                         return k.hostId == t.hostId;
                                                     });
    if (t.scope == kPeerScope && t.hostId && !stillPaired) {
        saveOrRefuse("the withdrawn grants",
                     [&] { d_.store.deleteDeviceRecord("grant", *t.hostId); });
        grants_.erase(*t.hostId);
        journal("peer_unpaired", "revoked", reason);
    } else {
        journal("token_revoked", "revoked", reason);
    }
    ++revision_;
    d_.touch();
}

OrderedJson Devices::tokens() {
    dropExpiredTokens();
    OrderedJson list = OrderedJson::array();
    for (const auto& t : tokens_) {
        quorlex::ObjectWriter out;
        out.put("id", t.publicId()).put("scope", t.scope).put("name", t.name).put("role", t.role)
            .put("created_at", t.createdAt).putOptional("expires_at", expiresAt(t))
            .put("used", t.used()).putOptional("first_used_at", t.firstUsedAt)
            .putOptional("host_id", t.hostId)
            .putOptional("device_label", t.deviceLabel).putOptional("preview", t.preview)
            .put("via_tunnel", t.viaTunnel);
        list.push_back(out.take());
    }
    quorlex::ObjectWriter out;
    out.putJson("tokens", std::move(list));
    return out.take();
}

OrderedJson Devices::revokeToken(const Json& params) {
    const auto id = textParam(params, "id");
    if (!id || id->empty()) throw RpcError(error_code::invalid_params, "id is required");
    dropExpiredTokens();
    auto it = std::find_if(tokens_.begin(), tokens_.end(),
                           [&](const IssuedToken& t) { return t.publicId() == *id; });
    if (it == tokens_.end())
        throw RpcError(error_code::invalid_params, "no issued token with id " + *id);
    revoke(*it, "user");
    quorlex::ObjectWriter out;
    out.put("id", *id).put("revoked", true);
    return out.take();
}

void Devices::markUsed(IssuedToken& t) {
    IssuedToken next = t;
    next.firstUsedAt = nowSecs();
    try {
        saveOrRefuse("the token's first use",
                     [&] { d_.store.saveDeviceRecord("token", next.digestHex, next.stored()); });
        t = next;
    } catch (const RpcError& e) {
        logLine(e.what());
    }
}

IssuedToken* Devices::tokenFor(std::string_view presented) {
    dropExpiredTokens();
    const auto digest = sha256(presented);
    IssuedToken* found = nullptr;
    // Every issued digest is compared, matching or not, so the time taken tells nothing.
    for (auto& t : tokens_)
        if (CRYPTO_memcmp(t.digest.data(), digest.data(), digest.size()) == 0) found = &t;
    if (found) {
        if (auto end = expiresAt(*found); end && nowSecs() >= *end) return nullptr;
    }
    return found;
}

IssuedToken* Devices::bearerOf(const HttpRequest& request) {
    const std::string* auth = request.header("authorization");
    if (!auth || auth->size() <= 7 || quor_protocol::ascii_lower(auth->substr(0, 7)) != "bearer ")
        return nullptr;
    return tokenFor(quor_protocol::trim_unicode_whitespace(std::string_view(*auth).substr(7)));
}

}  // namespace quord
