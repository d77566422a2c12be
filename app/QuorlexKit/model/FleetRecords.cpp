// Readers and writers of the fleet and device activity records.
#include "model/FleetRecords.hpp"

#include <vector>

#include "model/BoundedLists.hpp"
#include "model/SessionMessagePage.hpp"
#include "protocol/text.hpp"

namespace quorlex {

namespace {
// As many as a status line shows; a router offers three.
constexpr std::size_t maxCapabilities = 32;
// A router relays at most 500 sessions of each of 16 paired computers, besides its own; the
// hosts and incoming peers are a handful. An activity page is asked for 100 events.
constexpr std::size_t maxDirectorySessions = 10'000;
// Applied separately to the hosts and to the incoming peers, so a directory may hold 64 of each.
constexpr std::size_t maxDirectoryHosts = 64;
// Ten times the default limit of DeviceActivityRequest, which leaves room for a larger page than
// the one usually asked for.
constexpr std::size_t maxActivityEvents = 1000;
// A page holds as many messages as a transcript page, newest last, with each text and all its
// texts together at most what a router relays.
constexpr std::size_t maxPageMessageBytes = quor_protocol::max_page_message_bytes;
// Measured against the sum of the message texts after each has been cut to its own bound; ids,
// roles and images don't count towards it.
constexpr std::size_t maxPageTextBytes = quor_protocol::max_page_text_bytes;
}  // namespace

// The values go in by position. Three of them are strings, so swapping two would still compile and
// would silently misname the target. The ids are kept whole, since targetKey and hostFor compare
// them exactly.
NativeFleetTarget NativeFleetTarget::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("host_id"), in.required<std::string>("peer_id"),
            in.required<std::string>("session_id"), in.required<std::int64_t>("started_at")};
}

// Uses the same four keys as fromJson; together they identify one run of a session, the start time
// included.
OrderedJson NativeFleetTarget::toJson() const {
    ObjectWriter out;
    out.put("host_id", hostID).put("peer_id", peerID).put("session_id", sessionID)
        .put("started_at", startedAt);
    return out.take();
}

// The two required flags sit side by side as bools, so their order here decides which permission
// is which. A missing activity stays absent rather than false; accepts treats both alike.
NativeFleetGrant NativeFleetGrant::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.optional<std::string>("host_id"), in.required<bool>("inspect"),
            in.required<bool>("send"), in.optional<bool>("activity")};
}

OrderedJson NativeFleetGrant::toJson() const {
    ObjectWriter out;
    out.putOptional("host_id", hostID).put("inspect", inspect).put("send", send)
        .putOptional("activity", activity);
    return out.take();
}

// All fields are read first and the lengths are cut afterwards, so a record that lacks a required
// key fails before any trimming.
NativeFleetHost NativeFleetHost::fromJson(const Json& value) {
    ObjectReader in(value);
    NativeFleetHost h;
    h.hostID = in.optional<std::string>("host_id");
    h.peerID = in.required<std::string>("peer_id");
    h.deviceLabel = in.required<std::string>("device_label");
    h.availability = in.required<std::string>("availability");
    h.capabilities = in.required<std::vector<std::string>>("capabilities");
    h.transportScope = in.optional<std::string>("transport_scope");
    h.observedHostID = in.optional<std::string>("observed_host_id");
    h.localGrant = in.optional<NativeFleetGrant>("local_grant");
    h.peerGrant = in.optional<NativeFleetGrant>("peer_grant");
    h.outboundEvidence = in.optional<std::string>("outbound_evidence");
    h.inboundEvidence = in.optional<std::string>("inbound_evidence");
    // Another router's texts, cut to the sizes of this system's own.
    using quor_protocol::clip_to_bytes;
    // Session labels are cut to this same bound. The two must stay equal, because visibleSessions
    // compares the host's label with the session's and a long name cut at different lengths would
    // hide the session.
    for (auto* text : {&h.deviceLabel, &h.availability}) clip_to_bytes(*text, quor_protocol::max_name_bytes);
    // A separate loop because these are optional strings, and one braced list can't mix pointer
    // types. A host id beyond the bound no longer equals the uncut id in a target, so hostFor
    // finds no router for it.
    for (auto* text : {&h.hostID, &h.observedHostID, &h.transportScope, &h.outboundEvidence,
                       &h.inboundEvidence})
        clip_to_bytes(*text, quor_protocol::max_name_bytes);
    // Keeps the first 32 and drops the rest, so a "send" or "inspect" listed 33rd no longer
    // counts. Shrinking before the loop also spares cutting words that are about to go.
    if (h.capabilities.size() > maxCapabilities) h.capabilities.resize(maxCapabilities);
    for (auto& c : h.capabilities) clip_to_bytes(c, quor_protocol::max_name_bytes);
    return h;
}

// Writes the values as they stand after fromJson's cuts, so a long label goes out in its shortened
// form.
OrderedJson NativeFleetHost::toJson() const {
    ObjectWriter out;
    out.putOptional("host_id", hostID)
        .put("peer_id", peerID)
        .put("device_label", deviceLabel)
        .put("availability", availability)
        .put("capabilities", capabilities)
        .putOptional("transport_scope", transportScope)
        .putOptional("observed_host_id", observedHostID)
        .putOptional("local_grant", localGrant)
        .putOptional("peer_grant", peerGrant)
        .putOptional("outbound_evidence", outboundEvidence)
        .putOptional("inbound_evidence", inboundEvidence);
    return out.take();
}

namespace {
// State words are read leniently, but their key must be there.
template <class E>
E presentEnum(const ObjectReader& in, std::string_view key, E fallback) {
    // Only absence is an error. Without "state" the record is refused, whereas a state word this
    // build doesn't know becomes the fallback and the session is still read.
    if (!in.json().contains(key)) throw DecodeError("is missing", std::string(key));
    return in.lenientEnum(key, fallback);
}
}  // namespace

// A session is read strictly in its shape and leniently in its state words, so that a peer with
// newer states can still be listed.
NativeFleetSession NativeFleetSession::fromJson(const Json& value) {
    ObjectReader in(value);
    NativeFleetSession s;
    s.target = in.required<NativeFleetTarget>("target");
    s.title = in.required<std::string>("title");
    s.kind = in.required<std::string>("kind");
    s.deviceLabel = in.required<std::string>("device_label");
    s.provider = in.optional<std::string>("provider");
    s.model = in.optional<std::string>("model");
    s.project = in.optional<std::string>("project");
    // pairedPhase has no case of its own for unknown, so such a session appears as open.
    s.state = presentEnum(in, "state", AgentState::unknown);
    s.pendingQuestionCount = in.optional<std::uint32_t>("pending_question_count");
    // The fallback is on the cautious side: unrecognized isn't empty_input_box, so canSendTo
    // refuses the session until its screen is known.
    s.screenState = presentEnum(in, "screen_state", ScreenState::unrecognized);
    s.lastOutputAt = in.optional<std::int64_t>("last_output_at");
    s.canInspect = in.required<bool>("can_inspect");
    s.canSend = in.required<bool>("can_send");
    using quor_protocol::clip_to_bytes;
    // Only display texts are cut from here on. The target is left alone, because a shortened id
    // would name a different session.
    clip_to_bytes(s.title, quor_protocol::max_title_bytes);
    for (auto* text : {&s.kind, &s.deviceLabel}) clip_to_bytes(*text, quor_protocol::max_name_bytes);
    for (auto* text : {&s.provider, &s.model}) clip_to_bytes(*text, quor_protocol::max_name_bytes);
    clip_to_bytes(s.project, quor_protocol::max_path_bytes);
    return s;
}

// State words that were not recognized on reading are written as the fallback value, so the peer's
// original word doesn't survive a round trip.
OrderedJson NativeFleetSession::toJson() const {
    ObjectWriter out;
    out.put("target", target)
        .put("title", title)
        .put("kind", kind)
        .put("device_label", deviceLabel)
        .putOptional("provider", provider)
        .putOptional("model", model)
        .putOptional("project", project)
        .put("state", state)
        .putOptional("pending_question_count", pendingQuestionCount)
        .put("screen_state", screenState)
        .putOptional("last_output_at", lastOutputAt)
        .put("can_inspect", canInspect)
        .put("can_send", canSend);
    return out.take();
}

// The host id is taken as it comes; uniqueIncomingPeers checks that it is a valid UUID. Of the two
// grants, accepts consults incomingGrant, not the effective one.
NativeFleetIncomingPeer NativeFleetIncomingPeer::fromJson(const Json& value) {
    ObjectReader in(value);
    NativeFleetIncomingPeer p;
    p.hostID = in.required<std::string>("host_id");
    p.deviceLabel = in.optional<std::string>("device_label");
    p.observedAt = in.optional<std::int64_t>("observed_at");
    p.outboundEvidence = in.optional<std::string>("outbound_evidence");
    // Required because accepts depends on it: "verified" with an observation time above 0 opens
    // the peer to any decision.
    p.inboundEvidence = in.required<std::string>("inbound_evidence");
    p.incomingGrant = in.optional<NativeFleetGrant>("incoming_grant");
    p.effectiveIncomingGrant = in.optional<NativeFleetGrant>("effective_incoming_grant");
    return p;
}

OrderedJson NativeFleetIncomingPeer::toJson() const {
    ObjectWriter out;
    out.put("host_id", hostID)
        .putOptional("device_label", deviceLabel)
        .putOptional("observed_at", observedAt)
        .putOptional("outbound_evidence", outboundEvidence)
        .put("inbound_evidence", inboundEvidence)
        .putOptional("incoming_grant", incomingGrant)
        .putOptional("effective_incoming_grant", effectiveIncomingGrant);
    return out.take();
}

// Hosts and sessions must be present, while incoming peers may be missing; uniqueIncomingPeers
// then returns an empty list. The three lists go in by position.
NativeFleetDirectory NativeFleetDirectory::fromJson(const Json& value) {
    ObjectReader in(value);
    return {readRequiredBounded<NativeFleetHost>(in, "hosts", maxDirectoryHosts),
            readRequiredBounded<NativeFleetSession>(in, "sessions", maxDirectorySessions),
            readBounded<NativeFleetIncomingPeer>(in, "incoming_peers", maxDirectoryHosts)};
}

OrderedJson NativeFleetDirectory::toJson() const {
    ObjectWriter out;
    out.put("hosts", hosts).put("sessions", sessions).putOptional("incoming_peers", incomingPeers);
    return out.take();
}

// Messages stay raw JSON and are only trimmed. Three bounds apply in turn: the number of messages,
// the size of each field, and the sum of the texts. The list is walked from newest to oldest and
// turned round at the end.
NativeFleetPage NativeFleetPage::fromJson(const Json& value) {
    ObjectReader in(value);
    NativeFleetPage p;
    p.target = in.required<NativeFleetTarget>("target");
    p.historyState = in.required<std::string>("history_state");
    const Json* messages = in.get("messages");
    if (!messages) throw DecodeError("is missing", "messages");
    if (!messages->is_array()) throw DecodeError("is not a list", "messages");
    // Records whether anything was lost on the way. It later turns a "history" page into an
    // "excerpt"; other history states stay as sent.
    bool cut = messages->size() > SessionMessagePage::maxMessages;
    // The surplus is skipped at the front, where the oldest messages are. With 3 messages too
    // many, from is 3 and indexes 0 to 2 are never visited.
    const std::size_t from = cut ? messages->size() - SessionMessagePage::maxMessages : 0;
    // Cuts the text under `key` to `most` bytes; true when it was longer.
    const auto clip = [](Json& message, const char* key, std::size_t most) {
        auto field = message.find(key);
        // A field that is missing or isn't a string is left as it is and doesn't count as cut.
        if (field == message.end() || !field->is_string() || field->get_ref<const std::string&>().size() <= most)
            return false;
        quor_protocol::clip_to_bytes(field->get_ref<std::string&>(), most);
        return true;
    };
    // Newest first, so that the texts' bound keeps the newest whole messages.
    std::vector<OrderedJson> kept;
    std::size_t textBytes = 0;
    // The comparison uses i before the decrement, so 5 messages with from 2 visit 4, 3 and 2. The
    // loop also ends properly at from 0, where an unsigned i >= from would never become false.
    for (std::size_t i = messages->size(); i-- > from;) {
        // A copy, because the input is const and the cuts below change the message in place.
        Json message = (*messages)[i];
        if (message.is_object()) {
            // Using |= runs each cut whatever the earlier ones returned; a short-circuiting ||
            // would skip the remaining fields after the first one that was too long.
            cut |= clip(message, "text", maxPageMessageBytes);
            cut |= clip(message, "id", quor_protocol::max_name_bytes);
            cut |= clip(message, "role", quor_protocol::max_name_bytes);
            if (auto images = message.find("images");
                images != message.end() && images->is_array() && images->size() > SessionMessage::maxImages) {
                // Keeps the images at the front of the list and removes those past the maximum.
                images->erase(images->begin() + SessionMessage::maxImages, images->end());
                cut = true;
            }
            // Added after the cut, so an oversized text weighs only what is kept of it. A message
            // that isn't an object adds nothing and is kept as it came.
            if (auto text = message.find("text"); text != message.end() && text->is_string())
                textBytes += text->get_ref<const std::string&>().size();
            // Stops at the first message that would pass the bound, so the page has no gaps. With
            // a bound of 10 and texts of 4, 5, 3 and 1 bytes from the newest back, 4 and 5 are
            // kept, 3 would make 12, and the 1 is dropped too although it would fit.
            if (textBytes > maxPageTextBytes) {
                cut = true;
                break;
            }
        }
        kept.push_back(OrderedJson(std::move(message)));
    }
    // Restores the order in which the messages arrived, newest last.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) p.messages.push_back(std::move(*it));
    p.before = in.optional<std::string>("before");
    // Only sent back for the next page, yet held like the other texts a peer sends.
    if (p.before) quor_protocol::clip_to_bytes(*p.before, quor_protocol::max_name_bytes);
    // What was cut is no longer the whole page: the reader shows it as a partial one, as a
    // router marks a peer's page it cut.
    if (cut && p.historyState == "history") p.historyState = "excerpt";
    return p;
}

// The messages are already JSON, so they go through putJson rather than put.
OrderedJson NativeFleetPage::toJson() const {
    ObjectWriter out;
    out.put("target", target).put("history_state", historyState).putJson("messages", messages)
        .putOptional("before", before);
    return out.take();
}

// The status remains a plain word and isn't checked against a list, so a new one is carried
// through unchanged.
NativeFleetSendReceipt NativeFleetSendReceipt::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("message_id"), in.required<std::string>("status")};
}

OrderedJson NativeFleetSendReceipt::toJson() const {
    ObjectWriter out;
    out.put("message_id", messageID).put("status", status);
    return out.take();
}

// Two strings and then two bools go in by position. Exchanging inspect and send would compile and
// grant the wrong permission.
NativeFleetTrust NativeFleetTrust::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("peer_id"), in.required<std::string>("host_id"),
            in.required<bool>("inspect"), in.required<bool>("send"),
            in.optional<bool>("activity")};
}

OrderedJson NativeFleetTrust::toJson() const {
    ObjectWriter out;
    out.put("peer_id", peerID).put("host_id", hostID).put("inspect", inspect).put("send", send)
        .putOptional("activity", activity);
    return out.take();
}

// Unlike NativeFleetTrust it carries no peer id: an incoming peer is identified by its host id
// alone, which is what accepts compares.
NativeFleetIncomingTrust NativeFleetIncomingTrust::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("host_id"), in.required<bool>("inspect"),
            in.required<bool>("send"), in.optional<bool>("activity")};
}

OrderedJson NativeFleetIncomingTrust::toJson() const {
    ObjectWriter out;
    out.put("host_id", hostID).put("inspect", inspect).put("send", send)
        .putOptional("activity", activity);
    return out.take();
}

// Without "before" the query carries no position; the value to put there is the one a
// NativeFleetPage brought back.
FleetInspectQuery FleetInspectQuery::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<NativeFleetTarget>("target"), in.optional<std::string>("before")};
}

OrderedJson FleetInspectQuery::toJson() const {
    ObjectWriter out;
    out.put("target", target).putOptional("before", before);
    return out.take();
}

// The message id comes from the sender and returns in NativeFleetSendReceipt, which is how a
// receipt is matched to its prompt.
FleetSendParams FleetSendParams::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<NativeFleetTarget>("target"), in.required<std::string>("message_id"),
            in.required<std::string>("text")};
}

OrderedJson FleetSendParams::toJson() const {
    ObjectWriter out;
    out.put("target", target).put("message_id", messageID).put("text", text);
    return out.take();
}

// Carries the same target and message id as FleetSendParams but no text, so asking about a prompt
// doesn't repeat it.
FleetReceiptQuery FleetReceiptQuery::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<NativeFleetTarget>("target"), in.required<std::string>("message_id")};
}

OrderedJson FleetReceiptQuery::toJson() const {
    ObjectWriter out;
    out.put("target", target).put("message_id", messageID);
    return out.take();
}

DeviceActivityRequest DeviceActivityRequest::fromJson(const Json& value) {
    ObjectReader in(value);
    DeviceActivityRequest r;
    // A missing limit becomes 100 here, and since toJson writes the limit unconditionally, a
    // request read without one is written with 100.
    r.limit = in.optionalOr<std::int64_t>("limit", 100);
    r.before = in.optional<std::string>("before");
    r.deviceID = in.optional<std::string>("device_id");
    return r;
}

OrderedJson DeviceActivityRequest::toJson() const {
    ObjectWriter out;
    out.put("limit", limit).putOptional("before", before).putOptional("device_id", deviceID);
    return out.take();
}

// The page key must be present, but an empty object is enough for it: the limit falls back to 100
// and the other two fields are optional.
FleetActivityQuery FleetActivityQuery::fromJson(const Json& value) {
    ObjectReader in(value);
    return {in.required<std::string>("peer_id"), in.required<std::string>("host_id"),
            in.required<DeviceActivityRequest>("page")};
}

OrderedJson FleetActivityQuery::toJson() const {
    ObjectWriter out;
    out.put("peer_id", peerID).put("host_id", hostID).put("page", page);
    return out.take();
}

// The first six fields must be present; the rest depend on the event. Kind, outcome and reason are
// kept as plain words, so an unfamiliar one is still read and written back unchanged.
DeviceActivityEvent DeviceActivityEvent::fromJson(const Json& value) {
    ObjectReader in(value);
    DeviceActivityEvent e;
    e.id = in.required<std::string>("id");
    e.at = in.required<std::int64_t>("at");
    e.deviceID = in.required<std::string>("device_id");
    e.kind = in.required<std::string>("kind");
    e.outcome = in.required<std::string>("outcome");
    e.reason = in.required<std::string>("reason");
    e.sessionID = in.optional<std::string>("session_id");
    e.provider = in.optional<std::string>("provider");
    e.model = in.optional<std::string>("model");
    e.sourceSessionID = in.optional<std::string>("source_session_id");
    e.fromProvider = in.optional<std::string>("from_provider");
    e.fromProfile = in.optional<std::string>("from_profile");
    e.toProfile = in.optional<std::string>("to_profile");
    e.promptPreview = in.optional<std::string>("prompt_preview");
    e.sessionStartedAt = in.optional<std::int64_t>("session_started_at");
    return e;
}

// The keys must stay the same as in fromJson; session_id and source_session_id are separate fields
// and easily confused when one is added or renamed.
OrderedJson DeviceActivityEvent::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("at", at)
        .put("device_id", deviceID)
        .put("kind", kind)
        .put("outcome", outcome)
        .put("reason", reason)
        .putOptional("session_id", sessionID)
        .putOptional("provider", provider)
        .putOptional("model", model)
        .putOptional("source_session_id", sourceSessionID)
        .putOptional("from_provider", fromProvider)
        .putOptional("from_profile", fromProfile)
        .putOptional("to_profile", toProfile)
        .putOptional("prompt_preview", promptPreview)
        .putOptional("session_started_at", sessionStartedAt);
    return out.take();
}

// Only the event list is required. The two flags stay optional, so a page that says nothing about
// them can be told from one that says false.
DeviceActivityPage DeviceActivityPage::fromJson(const Json& value) {
    ObjectReader in(value);
    DeviceActivityPage p;
    p.deviceID = in.optional<std::string>("device_id");
    p.registeredDeviceID = in.optional<std::string>("registered_device_id");
    p.events = readRequiredBounded<DeviceActivityEvent>(in, "events", maxActivityEvents);
    p.nextBefore = in.optional<std::string>("next_before");
    p.persistencePending = in.optional<bool>("persistence_pending");
    p.includesSessionEvents = in.optional<bool>("includes_session_events");
    return p;
}

OrderedJson DeviceActivityPage::toJson() const {
    ObjectWriter out;
    out.putOptional("device_id", deviceID)
        .putOptional("registered_device_id", registeredDeviceID)
        .put("events", events)
        .putOptional("next_before", nextBefore)
        .putOptional("persistence_pending", persistencePending)
        .putOptional("includes_session_events", includesSessionEvents);
    return out.take();
}

}  // namespace quorlex
