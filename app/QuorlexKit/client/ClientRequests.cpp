// Writers of the client's own records, and the reader of a history image.
#include "client/ClientRequests.hpp"

#include "model/JsonText.hpp"

namespace quorlex::client {

// Each request record is written member by member into an object writer, with required members
// always put and optional ones only when they hold a value. The terminal frame and input records
// share one template between this tree form and a text form, so both carry the same members. The
// close target is also built here from a device, and the history image is the one record that is
// read back as well.
OrderedJson WorkspaceRequest::toJson() const {
    ObjectWriter out;
    out.put("workspace_updates", workspaceUpdates)
        .putOptional("workspace_terminal_tails", workspaceTerminalTails);
    // The Uuid travels as its text, which can be taken only once the optional is known to hold
    // one.
    if (after) out.put("after", after->text());
    out.put("wait_ms", waitMs)
        .put("board_visible", boardVisible)
        .putOptional("board_channel", boardChannel);
    return out.take();
}

// The writer is a parameter so that a member added here reaches both the tree and the text of the
// request.
template <class Writer>
void TerminalFrameTarget::writeMembers(Writer& out) const {
    out.put("id", id)
        .put("expected_started_at", expectedStartedAt)
        .putOptional("after", after)
        .put("frame_updates", frameUpdates);
}

OrderedJson TerminalFrameTarget::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

// The three screen fields are tested one by one, so a known epoch is sent even when the state or
// the process group is absent.
template <class Writer>
void TerminalInput::writeMembers(Writer& out) const {
    out.put("id", id)
        .put("expected_started_at", expectedStartedAt)
        .put("data", data)
        .putOptional("expected_screen_state", expectedScreenState)
        .putOptional("expected_screen_epoch", expectedScreenEpoch)
        .putOptional("expected_foreground_pgid", expectedForegroundPgid);
}

OrderedJson TerminalInput::toJson() const {
    ObjectWriter out;
    writeMembers(out);
    return out.take();
}

// The template bodies are visible only in this source file, so other files can link just to the
// writers named here. A further writer type needs its own line for each record.
template void TerminalFrameTarget::writeMembers(ObjectWriter&) const;
template void TerminalFrameTarget::writeMembers(TextObjectWriter&) const;
template void TerminalInput::writeMembers(ObjectWriter&) const;
template void TerminalInput::writeMembers(TextObjectWriter&) const;

// A local device gives the id "local" and no endpoint, whatever its own id and tunnel URL are. A
// remote one with id "d1" gives "d1" and its tunnel URL. The registration is copied in both cases.
SessionCloseTarget SessionCloseTarget::of(std::string sessionId, std::int64_t startedAt,
                                          const DeviceSummary& device) {
    SessionCloseTarget out;
    out.id = std::move(sessionId);
    out.deviceId = device.isLocal ? "local" : device.id;
    out.expectedStartedAt = startedAt;
    if (!device.isLocal) out.expectedEndpoint = device.tunnelUrl;
    out.expectedRegistration = device.registeredDeviceID;
    return out;
}

OrderedJson SessionCloseTarget::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("device_id", deviceId)
        .put("expected_started_at", expectedStartedAt)
        .putOptional("expected_endpoint", expectedEndpoint)
        .putOptional("expected_registration", expectedRegistration);
    return out.take();
}

// The start time's key is started_at here and in the usage and image requests, but
// expected_started_at in the close, terminal and continuation ones.
OrderedJson HistoryPageParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("started_at", startedAt).putOptional("before", before);
    return out.take();
}

OrderedJson SessionUsageParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("started_at", startedAt);
    return out.take();
}

OrderedJson HistoryImageParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("started_at", startedAt).put("image", image);
    return out.take();
}

HistoryImage HistoryImage::fromJson(const Json& value) {
    const ObjectReader in(value);
    // The braces fill the members by position, so these reads must keep the order in which the
    // struct declares id and data.
    return HistoryImage{in.required<std::string>("id"), in.required<std::string>("data")};
}

OrderedJson HistoryImage::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("data", data);
    return out.take();
}

OrderedJson ProjectContinueParams::toJson() const {
    ObjectWriter out;
    out.put("id", id).put("expected_started_at", expectedStartedAt);
    return out.take();
}

OrderedJson BoardThreadListParams::toJson() const {
    ObjectWriter out;
    out.put("channel", channel).putOptional("before", before).putOptional("limit", limit);
    return out.take();
}

OrderedJson BoardAnalyticsParams::toJson() const {
    ObjectWriter out;
    out.putOptional("channel", channel);
    return out.take();
}

// The query and the limit are sent even when left untouched, as an empty text and 100; a filter
// set to an empty text is still present and is sent too.
OrderedJson BoardSearchParams::toJson() const {
    ObjectWriter out;
    out.put("query", query)
        .putOptional("channel", channel)
        .putOptional("project", project)
        .putOptional("state", state)
        .putOptional("kind", kind)
        .putOptional("id", id)
        .put("limit", limit);
    return out.take();
}

}  // namespace quorlex::client
