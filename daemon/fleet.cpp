// The fleet: this machine's sessions and the paired routers' directories, conversation
// pages, messages with receipts that outlive restarts, and the grants checked on every
// request a peer makes.
#include <algorithm>
#include <iterator>

#include "daemon/access.hpp"
#include "daemon/async.hpp"
#include "daemon/clock.hpp"
#include "daemon/devices.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/prompt.hpp"
#include "daemon/request_line.hpp"
#include "daemon/supervisor.hpp"
#include "daemon/transcript.hpp"
#include "model/ProfileSummary.hpp"
#include "model/RpcEnvelope.hpp"
#include "protocol/holder_request.hpp"
#include "protocol/text.hpp"
#include "protocol/uuid.hpp"

namespace quord {

namespace method = quor_protocol::method;
namespace hop = quor_protocol::holder_op;
using namespace std::chrono_literals;

namespace {

// The refusal in checkMessageText spells this number out, so the two have to change together.
constexpr std::size_t kMaxFleetMessageBytes = 16384;

// Our label as a header value: printable ASCII only, so it cannot end the header early.
std::string labelForHeader(std::string_view label) {
    std::string out;
    for (unsigned char c : label) out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    return out.substr(0, 128);
}

// A message is plain text: valid UTF-8, at most 16 KiB, no control or format characters
// other than the line feed.
void checkMessageText(std::string_view text) {
    if (text.size() > kMaxFleetMessageBytes)
        throw RpcError(error_code::invalid_params, "text is longer than 16384 bytes");
    // Each line is checked by itself, since the line feed is a control character too and would be
    // refused. A UTF-8 character never holds the byte 0x0A inside it, so the split leaves
    // characters whole. For "a\nb" the rounds check [0,1) and [2,3), then `at` becomes 4 and the
    // loop ends; an empty text takes one round.
    for (std::size_t at = 0; at <= text.size();) {
        const auto end = std::min(text.find('\n', at), text.size());
        if (quorlex::hasControlOrFormatCharacter(text.substr(at, end - at)))
            throw RpcError(error_code::invalid_params, "text holds a control or format character, or is not UTF-8");
        at = end + 1;
    }
}

// Receipts are kept under the canonical spelling, so one UUID written in two ways is still one
// message. The receipts made here give the id back as the caller wrote it.
std::string messageIdOf(const std::string& given) {
    auto canonical = quor_protocol::canonical_uuid(given);
    if (!canonical) throw RpcError(error_code::invalid_params, "message_id is not a UUID");
    return *canonical;
}

// The host id is the caller's choice: localHost puts this router's own id there, as the one that
// grants, while fleetList puts the id of the router the grant is for.
quorlex::NativeFleetGrant wireGrant(const Grant& g, std::optional<std::string> hostId) {
    return {std::move(hostId), g.inspect, g.send, g.activity};
}

// Bodies larger than this are read on the pool, so the event loop keeps answering.
constexpr std::size_t kReadOnLoopBytes = 256u << 10;
// Bounds the peer's wording in resultOf, which ends up in this router's own error replies.
constexpr std::size_t kMaxPeerMessageBytes = 1024;

// A peer's refusal arrives as an error envelope; it becomes ours with its code.
Json resultOf(PeerReply reply) {
    // The peer's code is kept as it came, apart from its length, because callers decide by it:
    // fleetList shows a router that answers unknown_method as "unsupported" and one that refuses
    // otherwise as "offline".
    if (reply.ok) return std::move(reply.result);
    clip_to_bytes(reply.code, kMaxNameBytes);
    clip_to_bytes(reply.message, kMaxPeerMessageBytes);
    throw RpcError(reply.code, "the paired router refused: " + reply.message);
}

// A paired router names this router's sessions as its own: peer id exactly "local" (ids are
// compared as they are written, never folded) and our installation id.
void requireOwnPeer(const std::string& peerId) {
    if (peerId != "local")
        throw RpcError(error_code::device_not_found,
                       "no paired device " + quor_protocol::clip_text(peerId, 64) +
                           " here: a paired router names this router with peer_id \"local\"");
}

// The peer id is checked first, so a wrong one is told as device_not_found and a right one with
// another installation's id as session_not_found.
void requireOwnTarget(const quorlex::NativeFleetTarget& t, const std::string& hostId) {
    requireOwnPeer(t.peerID);
    if (t.hostID != hostId) throw RpcError(error_code::session_not_found, "not this router");
}

// The texts are cut here because fleetSend stores this receipt and fleetReceipt hands it on to the
// caller.
quorlex::NativeFleetSendReceipt peerReceipt(const Json& answer) {
    auto receipt = quorlex::NativeFleetSendReceipt::fromJson(answer);
    clip_to_bytes(receipt.messageID, kMaxNameBytes);
    clip_to_bytes(receipt.status, kMaxNameBytes);
    return receipt;
}

}  // namespace

quorlex::NativeFleetDirectory peerDirectory(Json answer, std::size_t* reportedSessions) {
    // Cut before it is read: a router reporting 50,000 sessions costs what 200 cost.
    std::size_t sessions = 0;
    if (answer.is_object()) {
        if (auto it = answer.find("sessions"); it != answer.end() && it->is_array()) {
            sessions = it->size();
            if (it->size() > kMaxPeerSessions) it->erase(it->begin() + kMaxPeerSessions, it->end());
        }
        if (auto it = answer.find("hosts"); it != answer.end() && it->is_array() &&
                                            it->size() > kMaxPeerHosts)
            it->erase(it->begin() + kMaxPeerHosts, it->end());
        answer.erase("incoming_peers");  // another router's own business
    }
    // Stays 0 when the answer is no object or holds no list of sessions. It is written before the
    // decoding below, which may throw.
    if (reportedSessions) *reportedSessions = sessions;
    // The records' readers cut their texts; a session is named by its id, and one too long
    // to be an id is not taken at all.
    auto dir = quorlex::NativeFleetDirectory::fromJson(answer);
    // Dropped, not clipped: a shortened id would name another session or none, and later requests
    // send it back to the router.
    std::erase_if(dir.sessions, [](const quorlex::NativeFleetSession& s) {
        return s.target.sessionID.size() > kMaxNameBytes || s.target.hostID.size() > kMaxNameBytes;
    });
    return dir;
}

quorlex::DeviceActivityPage peerActivity(Json answer) {
    // Cut before decoding, as in peerDirectory, so that an overlong list costs no more to read
    // than a full page. The first events stay and the tail goes.
    if (answer.is_object())
        if (auto it = answer.find("events"); it != answer.end() && it->is_array() &&
                                             it->size() > kMaxActivityEvents)
            it->erase(it->begin() + kMaxActivityEvents, it->end());
    auto page = quorlex::DeviceActivityPage::fromJson(answer);
    clip_to_bytes(page.nextBefore, kMaxNameBytes);
    for (auto& e : page.events) {
        for (std::string* text : {&e.id, &e.deviceID, &e.kind, &e.outcome, &e.reason})
            clip_to_bytes(*text, kMaxNameBytes);
        for (auto* text : {&e.sessionID, &e.provider, &e.model, &e.sourceSessionID, &e.fromProvider,
                           &e.fromProfile, &e.toProfile})
            clip_to_bytes(*text, kMaxNameBytes);
        // Counted in characters, unlike the byte bounds above, so a preview in a multi-byte script
        // shows as many characters as one in ASCII.
        if (e.promptPreview) e.promptPreview = quor_protocol::clip_text(*e.promptPreview, kPreviewChars);
    }
    return page;
}

namespace {

// Cuts `text` at a character's start to at most `max` bytes as a reply carries it; whether
// it was cut.
bool clipToWireBytes(std::string& text, std::size_t max) {
    if (wireBytes(text) <= max) return false;
    // A prefix never takes fewer bytes on the wire than it has.
    std::size_t fits = 0, past = std::min(text.size(), max) + 1;
    // Binary search between `fits`, a length known to fit, and `past`, one known not to or beyond
    // the text. With max 10 and four control characters of six bytes each, it starts at 0 and 5,
    // finds that 2 is too long and that 1 fits, and stops at 1.
    while (past - fits > 1) {
        const std::size_t mid = fits + (past - fits) / 2;
        if (wireBytes(std::string_view(text).substr(0, mid)) <= max)
            fits = mid;
        else
            past = mid;
    }
    // The search counts bytes and may stop inside a character; this cut moves back to where that
    // character starts.
    clip_to_bytes(text, fits);
    return true;
}

// One message of a paired router's page as this router's own pages carry it: its id, role,
// text (cut to kMaxPageMessageBytes on the wire), time and image ids. None when it is no such
// message.
std::optional<OrderedJson> peerMessage(const Json& m, bool& cut) {
    // `cut` is set here but never cleared, so one flag can gather the losses of a whole page. A
    // message that yields none does not set it; peerPage does so for that case.
    if (!m.is_object()) return std::nullopt;
    const auto text = [&](const char* key) -> const std::string* {
        auto it = m.find(key);
        return it != m.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
    };
    const std::string* id = text("id");
    const std::string* role = text("role");
    const std::string* body = text("text");
    // An overlong id or role costs the whole message, while an overlong text is only shortened: a
    // clipped id would no longer name the message.
    if (!id || !role || !body || id->size() > kMaxNameBytes || role->size() > kMaxNameBytes)
        return std::nullopt;
    std::string kept = *body;
    // The plain cut comes first and bounds the text that clipToWireBytes has to measure. Both are
    // needed, since a text within the bound in memory can exceed it once escaped.
    if (kept.size() > kMaxPageMessageBytes) cut = true;
    clip_to_bytes(kept, kMaxPageMessageBytes);
    if (clipToWireBytes(kept, kMaxPageMessageBytes)) cut = true;
    quorlex::ObjectWriter out;
    out.put("id", *id).put("role", *role).put("text", kept);
    for (const char* stamp : {"at", "timestamp"}) {
        auto it = m.find(stamp);
        if (it == m.end()) continue;
        // A stamp of another type, or a string over 64 bytes, is left out without losing the
        // message.
        if (it->is_number_integer()) out.put(stamp, it->get<std::int64_t>());
        else if (it->is_string() && it->get_ref<const std::string&>().size() <= 64)
            out.put(stamp, it->get<std::string>());
    }
    if (auto images = m.find("images"); images != m.end() && images->is_array()) {
        OrderedJson ids = OrderedJson::array();
        for (const auto& image : *images) {
            if (ids.size() == kMaxMessageImages) break;
            // An entry that is no object gets its own end as the result, so the test below skips
            // it just like an object without an id.
            auto imageId = image.is_object() ? image.find("id") : image.end();
            if (imageId != image.end() && imageId->is_string() &&
                imageId->get_ref<const std::string&>().size() <= kMaxNameBytes)
                ids.push_back({{"id", imageId->get<std::string>()}});
        }
        out.putJson("images", std::move(ids));
    }
    return out.take();
}

}  // namespace

// Builds a new page from the fields it knows, so whatever else the peer put into its answer is not
// passed on. A missing target, history state or message list throws DecodeError; an empty list is
// a valid page.
quorlex::NativeFleetPage peerPage(Json answer) {
    quorlex::ObjectReader in(answer);
    quorlex::NativeFleetPage page;
    page.target = in.required<quorlex::NativeFleetTarget>("target");
    page.historyState = in.required<std::string>("history_state");
    clip_to_bytes(page.historyState, kMaxNameBytes);
    page.before = in.optional<std::string>("before");
    const Json* messages = in.get("messages");
    if (!messages) throw quorlex::DecodeError("is missing", "messages");
    if (!messages->is_array()) throw quorlex::DecodeError("is not a list", "messages");
    bool cut = false;
    // An overlong cursor is dropped, since a shortened one would not be the position the peer
    // meant. The page then counts as cut.
    if (page.before && page.before->size() > kMaxNameBytes) {
        page.before.reset();
        cut = true;
    }
    // Newest last: kept from the end, as many as this router's own pages hold.
    std::vector<OrderedJson> kept;
    std::size_t bytes = 0;
    // Walks from the newest message to the oldest, so that the limits cost the oldest ones. A
    // message that cannot be read is skipped and takes up neither the count nor the bytes.
    for (auto it = messages->rbegin(); it != messages->rend(); ++it) {
        if (kept.size() == kMaxPageMessages) {
            cut = true;
            break;
        }
        auto m = peerMessage(*it, cut);
        if (!m) {
            cut = true;
            continue;
        }
        // Counted as the reply carries it: a control character takes six bytes there.
        bytes += wireBytes((*m)["text"].get_ref<const std::string&>());
        // Stops at the first message that does not fit and does not try smaller ones behind it,
        // which would leave a hole in the conversation.
        if (bytes > kMaxPeerPageBytes) {
            cut = true;
            break;
        }
        kept.push_back(std::move(*m));
    }
    page.messages = OrderedJson::array();
    // Collected newest first, so it is turned round here to give the page its usual order.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) page.messages.push_back(std::move(*it));
    // What was cut is no longer the whole page: the reader shows it as a partial one.
    if (cut && page.historyState == "history") page.historyState = "excerpt";
    return page;
}

Grant Devices::grantFor(const std::string& hostId) const {
    // A router without a record gets a grant with every flag false, so a newly paired one is
    // refused until the user decides.
    auto it = grants_.find(hostId);
    return it == grants_.end() ? Grant{} : it->second;
}

void Devices::saveGrant(const std::string& hostId, const Grant& g) {
    quorlex::ObjectWriter out;
    out.put("inspect", g.inspect).put("send", g.send).put("activity", g.activity);
    // Stored before memory changes: if the store fails, saveOrRefuse throws and the grant in force
    // stays the one a restart would load.
    saveOrRefuse("the grants of " + hostId,
                 [&] { d_.store.saveDeviceRecord("grant", hostId, out.take()); });
    grants_[hostId] = g;
}

// ---- This machine's part -------------------------------------------------------------------

std::vector<quorlex::NativeFleetSession> Devices::localSessions(const Grant& grant,
                                                                const std::string& peerId) const {
    std::vector<quorlex::NativeFleetSession> out;
    if (!streamEnabled_ && peerId != "local") return out;
    for (const auto& s : d_.sessions) {
        // An ended session stays out of the listing, though inspectLocal can still show its last
        // screen.
        if (s->ended()) continue;
        const auto& v = s->view;
        quorlex::NativeFleetSession f;
        f.target = {hostId_, peerId, v.id, v.startedAt};
        f.title = v.title;
        f.kind = std::string(quorlex::rawValue(v.kind));
        f.deviceLabel = label_;
        f.provider = v.provider;
        if (!v.model.empty()) f.model = v.model;
        f.project = v.project;
        f.state = s->agentState();
        f.screenState = v.screenState;
        f.lastOutputAt = v.lastOutputAt;
        f.pendingQuestionCount = v.pendingQuestionCount;
        // These flags tell the reader what it may ask for. They do not replace the checks in
        // answerPeer, which looks at the grant again when a request arrives.
        f.canInspect = grant.inspect;
        // The fleet sends prompts to agents; a shell would run them as commands.
        f.canSend = grant.send && v.kind != quorlex::SessionKind::shell;
        out.push_back(std::move(f));
    }
    return out;
}

// No grant means that the user of this machine is asking: that caller gets every capability and
// "online" even while streaming is off. A peer sees "paused" then, and the capabilities of its own
// grant.
quorlex::NativeFleetHost Devices::localHost(const std::optional<Grant>& grantForCaller) const {
    quorlex::NativeFleetHost h;
    h.hostID = hostId_;
    h.peerID = "local";
    h.deviceLabel = label_;
    h.availability = streamEnabled_ || !grantForCaller ? "online" : "paused";
    const Grant all{true, true, true};
    const Grant g = grantForCaller.value_or(all);
    if (g.inspect) h.capabilities.push_back("inspect");
    if (g.send) h.capabilities.push_back("send");
    if (g.activity) h.capabilities.push_back("activity");
    // Told to a peer: what this router grants it.
    if (grantForCaller && grantForCaller->any()) h.localGrant = wireGrant(*grantForCaller, hostId_);
    return h;
}

// Answers with one message that holds the session's current screen, and hence calls the page an
// excerpt. The caller checks the grant: answerPeer does so for a peer, and fleetInspect needs none
// for the user.
asio::awaitable<quorlex::NativeFleetPage> Devices::inspectLocal(const quorlex::FleetInspectQuery& q) {
    SessionTarget t{q.target.sessionID, q.target.startedAt, std::nullopt};
    auto s = d_.find(t);
    quorlex::NativeFleetPage page;
    page.target = q.target;
    page.historyState = "excerpt";
    // The fallback, used for an ended session and for one whose holder does not answer. It is a
    // copy because the stored lines may change while the call below is out.
    std::vector<std::string> lines = s->screenLines;
    if (!s->ended()) {
        try {
            auto reply = co_await d_.holder(s, hop::Inspect{});
            // A reply without a snapshot leaves the stored lines in place, just as the swallowed
            // refusal below does.
            if (reply.snapshot) lines = reply.snapshot->screen_lines;
        } catch (const RpcError&) {
        }
    }
    // A terminal screen is mostly blank below its last output; those lines go. Blank lines between
    // others stay, so the layout holds.
    while (!lines.empty() && quor_protocol::trim_unicode_whitespace(lines.back()).empty())
        lines.pop_back();
    std::string text;
    for (const auto& l : lines) text += std::string(quor_protocol::trim_unicode_whitespace_end(l)) + "\n";
    quorlex::ObjectWriter m;
    m.put("id", "screen-" + s->id()).put("role", "assistant").put("text", text);
    // The time is that of the session's last output, not of this request, and is left out when
    // there was none.
    if (s->view.lastOutputAt) m.put("at", *s->view.lastOutputAt);
    page.messages.push_back(m.take());
    co_return page;
}

// Delivers a message to a session of this machine at most once for each id. The receipt goes from
// "sending" to "delivered", "queued" or "unavailable", and is stored at both steps. A malformed id
// or text and a shell as the target are refused by an exception before any receipt exists, so the
// same id can still be used afterwards.
asio::awaitable<quorlex::NativeFleetSendReceipt> Devices::sendLocal(
    const quorlex::FleetSendParams& p, const std::string& from) {
    const std::string id = messageIdOf(p.messageID);
    checkMessageText(p.text);
    quorlex::NativeFleetSendReceipt r{p.messageID, "unavailable"};
    // The same message id is delivered once, however often it is sent.
    if (auto it = receipts_.find(id); it != receipts_.end()) {
        // "sending" means that a delivery is still under way or broke off, and the two look alike
        // from here, so the answer is "unknown". Any other status is repeated as it was stored.
        r.status = it->second.status == "sending" ? "unknown" : it->second.status;
        co_return r;
    }
    // Writes the store first and memory second, so `receipts_` does not hold a status that the
    // store refused. A failed write throws and ends the send.
    auto save = [&](const std::string& status) {
        quorlex::NativeFleetSendReceipt stored{p.messageID, status};
        saveOrRefuse("the receipt of message " + id,
                     [&] { d_.store.saveDeviceRecord("receipt", id, stored.toJson()); });
        receipts_[id] = stored;
    };
    const auto s = localFleetSession(d_, p.target);
    // Checked on the session the message reaches, whoever sent it and however they named it:
    // a shell would run the message as commands.
    if (s) refuseShell(*s, "a fleet message", method::fleet_send);
    if (!s || s->ended()) {
        // This outcome is final for the id too: sending it again answers "unavailable" even if the
        // session is there by then. A new attempt needs a new id.
        save("unavailable");
        co_return r;
    }
    // Stored before delivery: a crash in between answers "unknown" later, never a second copy.
    save("sending");
    std::string status = "unavailable";
    try {
        // A paired router's message queues within the routers' share of the budget.
        const auto origin = from == "peer" ? PromptOrigin::peer : PromptOrigin::owner;
        auto steered =
            co_await d_.steer(s, normalisePrompt(p.text), quorlex::SteerMode::auto_, origin);
        // "queued" means that the session took the prompt but has not been given it yet. The
        // receipt keeps that word, as nothing here updates it later.
        status = steered.delivered ? "delivered" : "queued";
    } catch (const RpcError& e) {
        // A refused delivery is an outcome, not an error for the sender: the status stays
        // "unavailable" and the reason goes to the log alone.
        logLine("fleet message " + id + " was not delivered: " + e.what());
    }
    // If this write fails, the receipt stays at "sending" and later questions get "unknown",
    // though the message may have arrived.
    save(status);
    journal("fleet_message", status, from, s->id(), p.text);
    r.status = status;
    co_return r;
}

// "unseen" means that no message with this id was recorded here; "unknown" means that one was, but
// its outcome cannot be told.
quorlex::NativeFleetSendReceipt Devices::receiptLocal(const std::string& messageId) const {
    const std::string id = messageIdOf(messageId);
    auto it = receipts_.find(id);
    if (it == receipts_.end()) return {messageId, "unseen"};
    return {messageId, it->second.status == "sending" ? "unknown" : it->second.status};
}

// ---- Peers ---------------------------------------------------------------------------------

RemoteDevice* Devices::remoteWithId(const std::string& id) {
    for (auto& r : remotes_)
        if (r.id == id) return &r;
    return nullptr;
}

// Posts one request and returns the peer's result, or throws RpcError. No usable reply gives
// holder_unavailable and marks the device offline; a refusal by the peer keeps the peer's code and
// leaves the device online, since it did answer.
asio::awaitable<Json> Devices::callPeer(RemoteDevice r, std::string_view m, OrderedJson params,
                                        std::chrono::milliseconds timeout) {
    OrderedJson request = OrderedJson::object();
    request["id"] = quor_protocol::random_uuid_text();
    request["method"] = std::string(m);
    request["params"] = std::move(params);
    std::map<std::string, std::string> headers{
        {"Authorization", "Bearer " + r.bearerToken},
        {"X-Quor-Host-Id", hostId_},
        {"X-Quor-Device-Label", labelForHeader(label_)},
    };
    // Whatever fails here marks the peer offline and is that call's refusal, never more.
    std::string why;
    // Stays empty until a reply has been read in full. Its presence decides both the online flag
    // and whether the call throws.
    std::optional<PeerReply> reply;
    try {
        std::string body = request.dump();
        HttpResponse response =
            co_await httpPost(d_.io, r.tunnelUrl, headers, std::move(body), timeout);
        std::variant<PeerReply, std::string> read;
        if (response.body.size() > kReadOnLoopBytes) {
            // The body moves into the task, which then owns it while the loop goes on.
            // `response.status` is still there for the message below.
            auto reading = [body = std::move(response.body)] { return readPeerReply(body); };
            read = co_await onPool(pool_, std::move(reading));
        } else {
            read = readPeerReply(response.body);
        }
        if (auto* refused = std::get_if<std::string>(&read))
            why = "its reply (HTTP " + std::to_string(response.status) + ") " + *refused;
        else
            reply = std::move(std::get<PeerReply>(read));
    } catch (const std::runtime_error& e) {
        why = e.what();
    }
    // Looked up by id again because the device may have been removed during the call. The revision
    // moves only when the flag flips, so the regular polling does not look like a change each
    // time.
    if (auto* now = remoteWithId(r.id); now && now->online != reply.has_value()) {
        now->online = reply.has_value();
        ++revision_;
    }
    if (!reply)
        throw RpcError(error_code::holder_unavailable, "paired device " + r.name + " cannot be reached: " + why);
    co_return resultOf(std::move(*reply));
}

// Serves a request that came with a pairing token. The caller's identity is settled first, then
// its grant is read, then the method runs. Every method checks its own grant, and one not listed
// here is refused as outside the token's scope.
asio::awaitable<HttpReply> Devices::answerPeer(IssuedToken& token, const HttpRequest& request,
                                               const std::string& id, const std::string& m,
                                               const Json& params) {
    auto refuse = [&](int status, std::string_view code, const std::string& message) {
        return HttpReply{status, quorlex::errorResponse(id, code, message).dump()};
    };
    const std::string* host = request.header("x-quor-host-id");
    if (!host || !quor_protocol::parse_hyphenated_uuid(*host))
        co_return refuse(400, error_code::invalid_request, "a paired router names its installation id");
    // The canonical form is the key of the grants, so a host id in another spelling finds the same
    // record.
    const std::string hostId = *quor_protocol::canonical_uuid(*host);
    // A token belongs to one installation: bound to router A, it is refused when B presents it,
    // whatever grants B has.
    if (token.hostId && *token.hostId != hostId)
        co_return refuse(403, error_code::forbidden, "this token belongs to another paired router");
    if (hostId == hostId_) co_return refuse(403, error_code::forbidden, "a router cannot pair with itself");
    // Changes go to a copy that is stored first and replaces the token afterwards. If the store
    // fails, the caller gets a 503 and the token stays unbound, so pairing can be tried again.
    if (!token.hostId) {
        // First use binds the token to the router that presented it. It is granted nothing
        // yet: the user grants access once the router is known.
        IssuedToken next = token;
        next.hostId = hostId;
        next.firstUsedAt = nowSecs();
        // The label is the peer's own claim and serves for display; the host id is what grants are
        // looked up by.
        if (const std::string* label = request.header("x-quor-device-label"))
            next.deviceLabel = quor_protocol::clip_text(*label, 128);
        try {
            saveOrRefuse("the pairing", [&] {
                d_.store.saveDeviceRecord("token", next.digestHex, next.stored());
            });
        } catch (const RpcError& e) {
            co_return refuse(503, e.code(), e.what());
        }
        token = next;
        journal("peer_paired", "verified", "pair_token");
    }
    // Kept in memory here, without a write to the store for each request. fleetList shows it as
    // the time the router was last seen.
    token.observedAt = nowSecs();
    // A copy taken at the start: a grant changed while this request waits takes effect from the
    // next request.
    const Grant grant = grantFor(hostId);

    OrderedJson result;
    try {
        if (m == method::fleet_list) {
            quorlex::NativeFleetDirectory dir;
            dir.hosts.push_back(localHost(grant));
            // The host entry is given even without a grant, so a newly paired router learns the
            // identity and label. Sessions need the right to inspect or to send; the right to
            // activity alone shows none.
            if (grant.inspect || grant.send) dir.sessions = localSessions(grant, "local");
            result = dir.toJson();
        } else if (m == method::fleet_inspect) {
            if (!grant.inspect) co_return refuse(403, error_code::forbidden, "inspecting is not granted");
            auto q = readParams<quorlex::FleetInspectQuery>(params);
            requireOwnTarget(q.target, hostId_);
            auto page = co_await inspectLocal(q);
            result = page.toJson();
        } else if (m == method::fleet_send) {
            if (!grant.send) co_return refuse(403, error_code::forbidden, "sending is not granted");
            auto p = readParams<quorlex::FleetSendParams>(params);
            requireOwnTarget(p.target, hostId_);
            auto receipt = co_await sendLocal(p, "peer");
            result = receipt.toJson();
        } else if (m == method::fleet_receipt) {
            if (!grant.send) co_return refuse(403, error_code::forbidden, "sending is not granted");
            auto q = readParams<quorlex::FleetReceiptQuery>(params);
            // The target must name this router, but the receipt is found by message id alone.
            requireOwnTarget(q.target, hostId_);
            result = receiptLocal(q.messageID).toJson();
        } else if (m == method::fleet_activity) {
            if (!grant.activity) co_return refuse(403, error_code::forbidden, "activity is not granted");
            auto q = readParams<quorlex::FleetActivityQuery>(params);
            requireOwnPeer(q.peerID);
            result = activityPage(q.page).toJson();
        } else {
            co_return refuse(403, error_code::insufficient_scope,
                             "a paired router's token may not call " + m);
        }
    } catch (const RpcError& e) {
        // A call outside the scope is an HTTP 403. Other refusals are ordinary RPC answers in a
        // 200, which the calling router reads from the envelope.
        const bool scope = e.code() == error_code::insufficient_scope;
        co_return HttpReply{scope ? 403 : 200, quorlex::errorResponse(id, e.code(), e.what()).dump()};
    }
    co_return HttpReply{200, quorlex::okResponse(id, std::move(result)).dump()};
}

// ---- The user's fleet ----------------------------------------------------------------------

namespace {

quorlex::SessionSnapshot streamedSnapshot(const RemoteDevice& r, const quorlex::NativeFleetSession& f) {
    quorlex::SessionSnapshot s;
    s.id = f.target.sessionID;
    s.title = f.title;
    if (f.project) s.project = *f.project;
    // A kind this version does not know is taken as a shell, the kind that fleet messages are
    // refused for.
    s.kind = quorlex::fromRawValue<quorlex::SessionKind>(f.kind).value_or(quorlex::SessionKind::shell);
    if (f.provider) s.provider = *f.provider;
    if (f.model) s.model = *f.model;
    s.deviceId = r.id;
    s.deviceLabel = f.deviceLabel;
    s.state = f.state;
    s.screenState = f.screenState;
    s.startedAt = f.target.startedAt;
    s.lastOutputAt = f.lastOutputAt;
    s.pendingQuestionCount = f.pendingQuestionCount;
    return s;
}

// What a paired computer's session adds to the fleet listing at most: what it adds to the
// workspace listing and the two texts only the fleet's form carries.
std::size_t listedSessionWireBytes(const RemoteDevice& r, const quorlex::NativeFleetSession& f) {
    return remoteSessionWireBytes(streamedSnapshot(r, f)) + wireBytes(f.target.hostID) +
           wireBytes(f.kind);
}

}  // namespace

// Asks the paired routers one after another and joins their sessions to this machine's. It does
// more than list: it also refreshes `remoteSessions_`, which remoteSessions() and
// inspectStreamed() read, and saves what each router said about itself. watchRemotes() calls it
// for these effects. A router that fails becomes a host entry with its state and does not end the
// listing.
asio::awaitable<quorlex::NativeFleetDirectory> Devices::fleetList() {
    quorlex::NativeFleetDirectory dir;
    dir.hosts.push_back(localHost(std::nullopt));
    dir.sessions = localSessions(Grant{true, true, true}, "local");
    // The ids are copied because `remotes_` may change during the calls, which would break an
    // iteration over it. A device removed in the meantime is not found below and is skipped.
    std::vector<std::string> ids;
    for (const auto& r : remotes_) ids.push_back(r.id);
    // The paired computers' sessions share the workspace listing's budget here too.
    std::vector<std::vector<quorlex::NativeFleetSession>> theirSessions;
    std::vector<std::vector<std::size_t>> costs;
    for (const auto& id : ids) {
        RemoteDevice* found = remoteWithId(id);
        if (!found) continue;
        // Works on a copy for the same reason; the results are carried back by id at the end.
        RemoteDevice r = *found;
        quorlex::NativeFleetHost h;
        h.peerID = r.id;
        h.hostID = r.hostId;
        // The name this router's user gave the pairing, not the label that router goes by.
        const auto givenName = [&r](const std::string& theirs) { return r.name.empty() ? theirs : r.name; };
        h.deviceLabel = givenName(r.deviceLabel);
        h.transportScope = r.tunnelUrl.rfind("https", 0) == 0 ? "https" : "loopback";
        h.outboundEvidence = "configured";
        if (r.hostId && grantFor(*r.hostId).any())
            h.localGrant = wireGrant(grantFor(*r.hostId), r.hostId);
        // Forgotten before the router is asked, so a paused, unreachable or exchanged one leaves
        // no old sessions behind.
        remoteSessions_.erase(id);
        if (!r.streamEnabled) {
            h.availability = "paused";
            dir.hosts.push_back(std::move(h));
            continue;
        }
        try {
            OrderedJson none = OrderedJson::object();
            Json answer = co_await callPeer(r, method::fleet_list, std::move(none));
            std::size_t reported = 0;
            // `reported` is captured by reference, which holds because this coroutine waits for
            // the pool right below and keeps the variable alive.
            auto reading = [answer = std::move(answer), &reported]() mutable {
                return peerDirectory(std::move(answer), &reported);
            };
            auto theirs = co_await onPool(pool_, std::move(reading));
            for (auto& host : theirs.hosts) {
                // A router calls itself "local" in its own directory; entries under other names
                // are not about the router asked.
                if (host.peerID != "local") continue;
                h.observedHostID = host.hostID;
                // The first answer fixes the installation when none was known. A known id is not
                // overwritten: with A stored and B reported, `h.hostID` stays A,
                // `h.observedHostID` becomes B, and the comparison below catches the difference.
                if (!r.hostId) r.hostId = host.hostID;
                h.hostID = r.hostId;
                // What that router grants this one is its "local grant" seen from its side, and so
                // the peer's grant seen from here.
                h.peerGrant = host.localGrant;
                h.capabilities = host.capabilities;
                h.availability = host.availability;
                h.deviceLabel = givenName(host.deviceLabel);
                r.peerGrant = host.localGrant;
                r.deviceLabel = host.deviceLabel;
            }
            // A router that now reports another installation is not the one that was paired.
            if (!h.observedHostID || h.observedHostID != r.hostId) {
                h.availability = "offline";
                h.outboundEvidence = "none";
            } else {
                h.outboundEvidence = "verified";
                // The count it reported, so its card tells that not all of them are listed.
                r.runningSessions = static_cast<std::int64_t>(reported);
                // Logged when the count differs from the one last kept, so a router that stays
                // above the limit does not write this line at every poll.
                if (reported > theirs.sessions.size() &&
                    (!remoteWithId(id) || remoteWithId(id)->runningSessions != r.runningSessions))
                    logLine("paired device " + r.name + " reports " + std::to_string(reported) +
                            " sessions; the first " + std::to_string(kMaxPeerSessions) +
                            " are read");
                for (auto& s : theirs.sessions) {
                    // The router wrote "local" here, which would mean this machine in the joined
                    // list. Its device id takes that place, and requests to the router turn it
                    // back into "local".
                    s.target.peerID = r.id;
                    s.deviceLabel = h.deviceLabel;
                }
                remoteSessions_[id] = theirs.sessions;
                // `costs` and `theirSessions` grow together, one entry for each router that was
                // read, so the same index means the same router in both. It is not the index in
                // `remotes_`, as paused and failed routers add nothing.
                auto& cost = costs.emplace_back();
                for (const auto& s : theirs.sessions) cost.push_back(listedSessionWireBytes(r, s));
                theirSessions.push_back(std::move(theirs.sessions));
            }
            // Found anew, since the device may have gone during the call. Just these four fields
            // are copied, so a name or stream setting that the user changed in the meantime is not
            // overwritten.
            if (RemoteDevice* now = remoteWithId(id)) {
                now->hostId = r.hostId;
                now->peerGrant = r.peerGrant;
                now->deviceLabel = r.deviceLabel;
                now->runningSessions = r.runningSessions;
                try {
                    saveRemote(*now);
                } catch (const RpcError& e) {
                    // The listing is still good when the record cannot be saved, so the failure is
                    // logged and the answer goes on.
                    logLine(e.what());
                }
            }
        } catch (const RpcError& e) {
            // A router that does not know the method does run and answer, so it is told apart from
            // one that cannot be reached.
            h.availability = e.code() == error_code::unknown_method ? "unsupported" : "offline";
        } catch (const quorlex::DecodeError&) {
            // It answered, but in a form that this router cannot decode.
            h.availability = "unsupported";
        }
        dir.hosts.push_back(std::move(h));
    }
    const auto kept =
        sharedRemoteBudget(costs, loweredBound(kRemoteSessionBytesEnv, kMaxRemoteSessionBytes));
    // kept[i] is how many sessions of router i fit the shared budget; that many are moved from the
    // front of its list. The cut affects this answer alone: `remoteSessions_` already holds the
    // full lists.
    for (std::size_t i = 0; i < theirSessions.size(); ++i)
        std::move(theirSessions[i].begin(),
                  theirSessions[i].begin() + static_cast<std::ptrdiff_t>(kept[i]),
                  std::back_inserter(dir.sessions));
    std::vector<quorlex::NativeFleetIncomingPeer> incoming;
    for (const auto& t : tokens_) {
        // Tokens of the tunnel belong to no router, and a pairing token without a host id has not
        // been used yet, so neither stands for a peer.
        if (t.scope != kPeerScope || !t.hostId) continue;
        quorlex::NativeFleetIncomingPeer p;
        p.hostID = *t.hostId;
        p.deviceLabel = t.deviceLabel;
        p.observedAt = t.observedAt;
        p.inboundEvidence = "verified";
        const Grant g = grantFor(*t.hostId);
        if (g.any()) {
            p.incomingGrant = wireGrant(g, t.hostId);
            p.effectiveIncomingGrant = p.incomingGrant;
        }
        incoming.push_back(std::move(p));
    }
    dir.incomingPeers = std::move(incoming);
    co_return dir;
}

namespace {

// The screen lines of a page whose one message is a router's screen of the session.
std::vector<std::string> screenLinesOf(const quorlex::NativeFleetPage& page) {
    std::vector<std::string> lines;
    for (const auto& m : page.messages) {
        const auto text = m.contains("text") && m["text"].is_string() ? m["text"].get<std::string>() : "";
        // Stops at the end of the text, so a final line feed adds no empty line: "a\n\nb\n" gives
        // "a", "" and "b". The line limit holds across all messages of the page together.
        for (std::size_t at = 0; at < text.size() && lines.size() < kMaxScreenLines;) {
            const auto nl = std::min(text.find('\n', at), text.size());
            lines.push_back(text.substr(at, nl - at));
            at = nl + 1;
        }
    }
    return lines;
}

}  // namespace

// Reads what the last fleetList() left and makes no calls. A device whose stream was turned off is
// passed over at once, even while its sessions are still kept.
std::vector<quorlex::SessionSnapshot> Devices::remoteSessions() const {
    std::vector<quorlex::SessionSnapshot> out;
    for (const auto& r : remotes_) {
        auto it = remoteSessions_.find(r.id);
        if (!r.streamEnabled || it == remoteSessions_.end()) continue;
        for (const auto& f : it->second) out.push_back(streamedSnapshot(r, f));
    }
    return out;
}

asio::awaitable<std::optional<quorlex::SessionSnapshot>> Devices::inspectStreamed(
    std::string id, std::optional<std::string> deviceId, std::optional<std::int64_t> startedAt) {
    // Copies, not pointers: both are used after the call below, when the lists may have changed.
    std::optional<RemoteDevice> device;
    std::optional<quorlex::NativeFleetSession> found;
    for (const auto& r : remotes_) {
        auto it = remoteSessions_.find(r.id);
        if (!r.streamEnabled || it == remoteSessions_.end() || (deviceId && *deviceId != r.id)) continue;
        for (const auto& f : it->second) {
            if (f.target.sessionID != id || (startedAt && *startedAt != f.target.startedAt)) continue;
            // An id two routers both report names neither.
            if (found) co_return std::nullopt;
            device = r;
            found = f;
        }
    }
    if (!found) co_return std::nullopt;
    // Listed for sending only: the peer would refuse the read, so it is not asked.
    if (!found->canInspect)
        throw RpcError(error_code::forbidden, device->name + " grants no read access to this session");
    quorlex::FleetInspectQuery asked{found->target, std::nullopt};
    // The kept target carries this router's name for the device, but the other side accepts
    // nothing except "local" for itself.
    asked.target.peerID = "local";
    Json answer = co_await callPeer(*device, method::fleet_inspect, asked.toJson());
    auto reading = [answer = std::move(answer)]() mutable { return peerPage(std::move(answer)); };
    const auto page = co_await onPool(pool_, std::move(reading));
    auto snapshot = streamedSnapshot(*device, *found);
    snapshot.screenLines = screenLinesOf(page);
    co_return snapshot;
}

asio::awaitable<void> Devices::watchRemotes() {
    using namespace std::chrono_literals;
    auto timer = std::make_shared<asio::steady_timer>(d_.io);
    // Kept in a member too, so that the wait can be reached from outside this coroutine.
    pollTimer_ = timer;
    while (!stopped_) {
        // Counted from the end of the last refresh, so refreshes do not overlap: one that takes 12
        // seconds starts 17 seconds before the next.
        timer->expires_after(5s);
        co_await timer->async_wait(awaitTuple());
        // Checked again because the daemon may have stopped during the wait; the loop condition
        // was tested before it.
        if (stopped_) break;
        if (remotes_.empty()) continue;
        // A copy of the old state, compared after the refresh, so that watchers are woken for a
        // real change and not every five seconds.
        const auto before = remoteSessions();
        try {
            // The directory itself is not used here; the refreshed `remoteSessions_` is the
            // purpose.
            auto refreshed = co_await fleetList();
        } catch (const std::exception& e) {
            // Everything is caught here, since an exception that got out would end the polling for
            // good.
            logLine(std::string("refreshing the paired devices failed: ") + e.what());
        }
        if (remoteSessions() != before) d_.touch();
    }
}

asio::awaitable<OrderedJson> Devices::fleetInspect(const Json& params) {
    auto q = readParams<quorlex::FleetInspectQuery>(params);
    if (q.target.peerID == "local") {
        auto result = co_await inspectLocal(q);
        co_return result.toJson();
    }
    // A copy, because the reference from remoteNamed() might not outlast the call.
    const RemoteDevice r = remoteNamed(q.target.peerID);
    auto asked = q;
    // Only the peer id is rewritten. The host id goes out as the caller gave it, and the other
    // router compares it with its own.
    asked.target.peerID = "local";
    OrderedJson request = asked.toJson();
    Json answer = co_await callPeer(r, method::fleet_inspect, std::move(request));
    // Read and let go of off the loop: a page can be megabytes.
    auto reading = [answer = std::move(answer)]() mutable { return peerPage(std::move(answer)); };
    auto page = co_await onPool(pool_, std::move(reading));
    page.target = q.target;  // echoed as the caller named it
    co_return page.toJson();
}

asio::awaitable<OrderedJson> Devices::fleetSend(const Json& params) {
    auto p = readParams<quorlex::FleetSendParams>(params);
    if (p.target.peerID == "local") {
        auto result = co_await sendLocal(p, "local");
        co_return result.toJson();
    }
    // Checked here as well as by the receiver, so a malformed message is refused without a call to
    // the peer.
    const std::string id = messageIdOf(p.messageID);
    checkMessageText(p.text);
    const RemoteDevice r = remoteNamed(p.target.peerID);
    // "delivered" is the one status that ends the matter, so it is answered from memory. With
    // another status, or after a call that failed, the same id goes out again and the receiver's
    // own receipt prevents a second delivery.
    if (auto it = sent_.find(id); it != sent_.end() && it->second.status == "delivered")
        co_return it->second.toJson();
    auto asked = p;
    asked.target.peerID = "local";
    OrderedJson request = asked.toJson();
    // Longer than callPeer's usual five seconds, because the receiver answers after it has tried
    // to steer the session.
    Json answer = co_await callPeer(r, method::fleet_send, std::move(request), 15s);
    auto receipt = peerReceipt(answer);
    // Stored before it is kept in memory, like the receipts of sendLocal. If this fails the caller
    // gets an error although the peer has the message; asking with the same id then brings back
    // the peer's receipt.
    saveOrRefuse("the receipt of message " + id,
                 [&] { d_.store.saveDeviceRecord("sent", id, receipt.toJson()); });
    sent_[id] = receipt;
    journal("fleet_message_sent", receipt.status, "peer", p.target.sessionID, p.text);
    co_return receipt.toJson();
}

asio::awaitable<OrderedJson> Devices::fleetReceipt(const Json& params) {
    auto q = readParams<quorlex::FleetReceiptQuery>(params);
    if (q.target.peerID == "local") co_return receiptLocal(q.messageID).toJson();
    const std::string id = messageIdOf(q.messageID);
    const RemoteDevice r = remoteNamed(q.target.peerID);
    auto asked = q;
    asked.target.peerID = "local";
    try {
        OrderedJson request = asked.toJson();
        Json answer = co_await callPeer(r, method::fleet_receipt, std::move(request));
        auto receipt = peerReceipt(answer);
        co_return receipt.toJson();
    } catch (const RpcError& e) {
        // The peer is away: what it last told us, or that we cannot say.
        if (e.code() != error_code::holder_unavailable) throw;
        auto it = sent_.find(id);
        co_return quorlex::NativeFleetSendReceipt{
            q.messageID, it == sent_.end() ? "unknown" : it->second.status}
            .toJson();
    }
}

quorlex::NativeFleetTrust Devices::fleetTrust(const quorlex::NativeFleetTrust& t) {
    auto& r = remoteNamed(t.peerID);
    auto host = quor_protocol::canonical_uuid(t.hostID);
    // The caller has to name both the pairing and its installation, and they must agree. A pairing
    // whose installation is not known yet cannot be given a grant.
    if (!host || !r.hostId || *r.hostId != *host)
        throw RpcError(error_code::invalid_params, "host_id is not the installation paired as " + t.peerID);
    // The whole grant is replaced, not merged: if a router had all three rights and this call
    // gives inspect without an activity field, just inspect remains. fleetTrustIncoming writes the
    // same record, so the later of the two calls counts.
    saveGrant(*host, Grant{t.inspect, t.send, t.activity.value_or(false)});
    journal("grant_changed", t.inspect || t.send || t.activity.value_or(false) ? "granted" : "revoked",
            "fleet_trust");
    d_.touch();
    return t;
}

quorlex::NativeFleetIncomingTrust Devices::fleetTrustIncoming(
    const quorlex::NativeFleetIncomingTrust& t) {
    auto host = quor_protocol::canonical_uuid(t.hostID);
    // Here the router is known by a token it has used, so a grant can also go to one that reaches
    // this machine without being in `remotes_`.
    const bool known = host && std::any_of(tokens_.begin(), tokens_.end(), [&](const IssuedToken& k) {
                           return k.scope == kPeerScope && k.hostId == *host;
                       });
    if (!known) throw RpcError(error_code::device_not_found, "no paired router with host_id " + t.hostID);
    saveGrant(*host, Grant{t.inspect, t.send, t.activity.value_or(false)});
    journal("grant_changed", t.inspect || t.send || t.activity.value_or(false) ? "granted" : "revoked",
            "fleet_trust_incoming");
    d_.touch();
    return t;
}

asio::awaitable<OrderedJson> Devices::fleetActivity(const Json& params) {
    auto q = readParams<quorlex::FleetActivityQuery>(params);
    if (q.peerID == "local") co_return activityPage(q.page).toJson();
    const RemoteDevice r = remoteNamed(q.peerID);
    auto asked = q;
    asked.peerID = "local";
    // The device filter is a name from this router's own list and would mean nothing to the other
    // one.
    asked.page.deviceID.reset();
    OrderedJson request = asked.toJson();
    Json answer = co_await callPeer(r, method::fleet_activity, std::move(request));
    auto page = peerActivity(std::move(answer));
    // The peer's name for itself gives way to the id this router knows it by, so the caller can
    // match the page to its device.
    page.deviceID = r.id;
    co_return page.toJson();
}

}  // namespace quord
