// The fleet's wire records: the directory of routers, sessions and incoming peers, a page of
// a remote conversation, delivery receipts, the grants one router gives another, the params
// of each fleet method, and the device activity journal page both activity methods answer.
// Required keys refuse when missing, null or mistyped; optional ones are left out when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/Enumerations.hpp"
#include "model/JsonFields.hpp"

namespace quorlex {

// One agent session on one router; "local" as peer names this machine's own router.
struct NativeFleetTarget {
    std::string hostID;
    std::string peerID;
    std::string sessionID;
    // Part of equality with the three ids, so targets with one sessionID but different startedAt
    // values are different targets.
    std::int64_t startedAt = 0;

    static NativeFleetTarget fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetTarget&) const = default;
};

// A default grant gives nothing: inspect and send start false, and activity starts absent.
struct NativeFleetGrant {
    std::optional<std::string> hostID;
    bool inspect = false;
    bool send = false;
    // Three states: absent, false and true. Absent and false compare unequal, and testing the
    // optional itself asks whether a value is present, so one holding false still tests true; read
    // it with value_or or a dereference.
    std::optional<bool> activity;

    static NativeFleetGrant fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetGrant&) const = default;
};

// Of the three identifiers only peerID is held in every record. hostID and observedHostID can be
// absent, so code that looks a host up by them needs a path for that case.
struct NativeFleetHost {
    std::optional<std::string> hostID;
    std::string peerID;
    std::string deviceLabel;
    // Held as plain text, so the type does not limit it to these four words and a comparison chain
    // needs a final branch.
    std::string availability;  // "online", "offline", "paused" or "unsupported"
    std::vector<std::string> capabilities;
    std::optional<std::string> transportScope;
    std::optional<std::string> observedHostID;
    // An absent grant is not the same as a present one with every permission false; the two
    // compare unequal.
    std::optional<NativeFleetGrant> localGrant;
    std::optional<NativeFleetGrant> peerGrant;
    std::optional<std::string> outboundEvidence;
    std::optional<std::string> inboundEvidence;

    static NativeFleetHost fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetHost&) const = default;
};

// Embeds the same NativeFleetTarget that the inspect, send and receipt params carry, so a listed
// session's target can be copied into them unchanged.
struct NativeFleetSession {
    NativeFleetTarget target;
    std::string title;
    std::string kind;
    std::string deviceLabel;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> project;
    // Until filled in, a session claims nothing: both states start at their undetermined values,
    // and canInspect and canSend start false.
    AgentState state = AgentState::unknown;
    ScreenState screenState = ScreenState::unrecognized;
    std::optional<std::int64_t> lastOutputAt;
    // Absent means no count is given, which differs from a count of 0.
    std::optional<std::uint32_t> pendingQuestionCount;
    bool canInspect = false;
    bool canSend = false;

    static NativeFleetSession fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetSession&) const = default;
};

// Unlike NativeFleetHost, this record needs hostID and inboundEvidence; only the outbound evidence
// may be absent.
struct NativeFleetIncomingPeer {
    std::string hostID;
    std::optional<std::string> deviceLabel;
    std::optional<std::int64_t> observedAt;
    std::string inboundEvidence;
    std::optional<std::string> outboundEvidence;
    // Kept apart from effectiveIncomingGrant: either can be present without the other, and
    // equality compares both.
    std::optional<NativeFleetGrant> incomingGrant;
    std::optional<NativeFleetGrant> effectiveIncomingGrant;

    static NativeFleetIncomingPeer fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetIncomingPeer&) const = default;
};

// Has no equality of its own, though the element types of its three lists do; compare the lists
// one by one.
struct NativeFleetDirectory {
    std::vector<NativeFleetHost> hosts;
    std::vector<NativeFleetSession> sessions;
    // An absent list and an empty one are distinct here, while hosts and sessions can only be
    // empty.
    std::optional<std::vector<NativeFleetIncomingPeer>> incomingPeers;

    static NativeFleetDirectory fromJson(const Json& value);
    OrderedJson toJson() const;
};

// One page of a remote conversation; messages travel in the history reader's own form.
struct NativeFleetPage {
    NativeFleetTarget target;
    std::string historyState;  // "history" or "excerpt"
    // Starts as an empty list because a default-constructed JSON value would be null.
    OrderedJson messages = OrderedJson::array();
    std::optional<std::string> before;

    static NativeFleetPage fromJson(const Json& value);
    OrderedJson toJson() const;
};

struct NativeFleetSendReceipt {
    std::string messageID;
    std::string status;  // "delivered", "unavailable", "unknown" or "unseen"

    static NativeFleetSendReceipt fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetSendReceipt&) const = default;
};

// Names both peerID and hostID, where NativeFleetIncomingTrust has only hostID; the permissions
// are the same in both.
struct NativeFleetTrust {
    std::string peerID;
    std::string hostID;
    bool inspect = false;
    bool send = false;
    std::optional<bool> activity;

    static NativeFleetTrust fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetTrust&) const = default;
};

struct NativeFleetIncomingTrust {
    std::string hostID;
    bool inspect = false;
    bool send = false;
    std::optional<bool> activity;

    static NativeFleetIncomingTrust fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const NativeFleetIncomingTrust&) const = default;
};

struct FleetInspectQuery {
    NativeFleetTarget target;
    std::optional<std::string> before;

    static FleetInspectQuery fromJson(const Json& value);
    OrderedJson toJson() const;
};

struct FleetSendParams {
    NativeFleetTarget target;
    std::string messageID;
    std::string text;

    static FleetSendParams fromJson(const Json& value);
    OrderedJson toJson() const;
};

// Takes the target and messageID of FleetSendParams without the text, so asking about a delivery
// does not repeat the message.
struct FleetReceiptQuery {
    NativeFleetTarget target;
    std::string messageID;

    static FleetReceiptQuery fromJson(const Json& value);
    OrderedJson toJson() const;
};

// The page request of "device.activity", and the page of "fleet.activity".
struct DeviceActivityRequest {
    // The 100 applies to a default-constructed request. The signed type itself rules out neither
    // zero nor negative values.
    std::int64_t limit = 100;
    std::optional<std::string> before;
    std::optional<std::string> deviceID;

    static DeviceActivityRequest fromJson(const Json& value);
    OrderedJson toJson() const;
};

// Wraps the local page request with the router's identifiers, so limit, before and deviceID keep
// one definition for both methods.
struct FleetActivityQuery {
    std::string peerID;
    std::string hostID;
    DeviceActivityRequest page;

    static FleetActivityQuery fromJson(const Json& value);
    OrderedJson toJson() const;
};

// The first six fields are always held; the rest depend on the event and can be absent. Equality
// covers all of them, so two events with the same id but different details are unequal.
struct DeviceActivityEvent {
    std::string id;
    std::int64_t at = 0;
    std::string deviceID;
    std::string kind;
    std::string outcome;
    std::string reason;
    std::optional<std::string> sessionID;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> sourceSessionID;
    std::optional<std::string> fromProvider;
    std::optional<std::string> fromProfile;
    std::optional<std::string> toProfile;
    std::optional<std::string> promptPreview;
    std::optional<std::int64_t> sessionStartedAt;

    static DeviceActivityEvent fromJson(const Json& value);
    OrderedJson toJson() const;
    bool operator==(const DeviceActivityEvent&) const = default;
};

struct DeviceActivityPage {
    std::optional<std::string> deviceID;
    std::optional<std::string> registeredDeviceID;
    std::vector<DeviceActivityEvent> events;
    std::optional<std::string> nextBefore;
    // As with the other optional flags, absent is a third state, and testing the optional asks
    // only about presence.
    std::optional<bool> persistencePending;
    std::optional<bool> includesSessionEvents;

    static DeviceActivityPage fromJson(const Json& value);
    OrderedJson toJson() const;
};

}  // namespace quorlex
