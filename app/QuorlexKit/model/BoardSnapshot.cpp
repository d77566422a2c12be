// Reading and writing the board records.
#include "model/BoardSnapshot.hpp"

#include "protocol/uuid.hpp"

namespace quorlex {

using TextMap = std::map<std::string, std::string>;
using TextList = std::vector<std::string>;

// Only the channel must be present. The other fallbacks equal the member initialisers in the
// header, so an object with just a channel reads as a default record with that channel; change a
// default in both places together.
BoardChannelSubscription BoardChannelSubscription::fromJson(const Json& value) {
    ObjectReader in(value);
    BoardChannelSubscription s;
    s.channel = in.required<std::string>("channel");
    s.project = in.lenient<std::string>("project");
    s.autoClaim = in.lenientOr<bool>("auto_claim", false);
    s.unreadCount = in.lenientOr<std::int64_t>("unread_count", 0);
    s.syncTargets = in.lenientOr<TextList>("sync_targets", {});
    return s;
}

// Writes under the same keys that fromJson reads, so a new field needs a line in both. Values at
// their defaults are written too, except that `project` goes through the optional writer.
OrderedJson BoardChannelSubscription::toJson() const {
    ObjectWriter out;
    out.put("channel", channel)
        .putOptional("project", project)
        .put("auto_claim", autoClaim)
        .put("unread_count", unreadCount)
        .put("sync_targets", syncTargets);
    return out.take();
}

// Only the id is required. For example {"id":"t1"} gives a task in channel "dev" with state
// "ready", empty text, labels and needs, and no owner, claim or session.
BoardTaskView BoardTaskView::fromJson(const Json& value) {
    ObjectReader in(value);
    BoardTaskView t;
    t.id = in.required<std::string>("id");
    t.channel = in.lenientOr<std::string>("channel", "dev");
    t.text = in.lenientOr<std::string>("text", "");
    // The state is carried as free text and is not matched against a list here, so an unfamiliar
    // state survives a read and a write.
    t.state = in.lenientOr<std::string>("state", "ready");
    t.owner = in.lenient<std::string>("owner");
    t.claimedBy = in.lenient<std::string>("claimed_by");
    // Kept optional with no fallback number, so a task without an epoch stays distinct from one
    // whose epoch is 0.
    t.claimEpoch = in.lenient<std::int64_t>("claim_epoch");
    t.labels = in.lenientOr<TextMap>("labels", {});
    t.needs = in.lenientOr<TextList>("needs", {});
    t.blockedReason = in.lenient<std::string>("blocked_reason");
    t.sessionId = in.lenient<std::string>("session_id");
    t.prUrl = in.lenient<std::string>("pr_url");
    // Read through the date reader instead of as a plain string, but the result is still text,
    // which toJson writes as it stands.
    t.createdAt = in.decodeLenientDateText("created_at");
    return t;
}

OrderedJson BoardTaskView::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("channel", channel)
        .put("text", text)
        .put("state", state)
        .putOptional("owner", owner)
        .putOptional("claimed_by", claimedBy)
        .putOptional("claim_epoch", claimEpoch)
        .put("labels", labels)
        .put("needs", needs)
        .putOptional("blocked_reason", blockedReason)
        .putOptional("session_id", sessionId)
        .putOptional("pr_url", prUrl)
        .put("created_at", createdAt);
    return out.take();
}

// As with tasks, the id is the one required key and the channel falls back to "dev".
BoardThreadSummary BoardThreadSummary::fromJson(const Json& value) {
    ObjectReader in(value);
    BoardThreadSummary t;
    t.id = in.required<std::string>("id");
    t.channel = in.lenientOr<std::string>("channel", "dev");
    t.text = in.lenientOr<std::string>("text", "");
    // The same fallback as in BoardMessageDetail, so a thread and its messages name a missing
    // author alike.
    t.author = in.lenientOr<std::string>("author", "member");
    // The count and the latest reply are read independently and never checked against each other:
    // a count of 3 with no latest reply is accepted.
    t.replyCount = in.lenientOr<std::int64_t>("reply_count", 0);
    t.latestReply = in.lenient<std::string>("latest_reply");
    t.labels = in.lenientOr<TextMap>("labels", {});
    t.syncedPlatforms = in.lenientOr<TextList>("synced_platforms", {});
    t.mentionsMe = in.lenientOr<bool>("mentions_me", false);
    t.createdAt = in.decodeLenientDateText("created_at");
    return t;
}

OrderedJson BoardThreadSummary::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("channel", channel)
        .put("text", text)
        .put("author", author)
        .put("reply_count", replyCount)
        .putOptional("latest_reply", latestReply)
        .put("labels", labels)
        .put("synced_platforms", syncedPlatforms)
        .put("mentions_me", mentionsMe)
        .put("created_at", createdAt);
    return out.take();
}

// No key is required here, unlike in the other records read from a list: even an empty object
// becomes a message.
BoardMessageDetail BoardMessageDetail::fromJson(const Json& value) {
    ObjectReader in(value);
    BoardMessageDetail m;
    auto id = in.lenient<std::string>("id");
    // The id is made up only when the read yields none. Two reads of the same message without an
    // id therefore compare unequal and hash over different ids, so keep the decoded record if its
    // identity matters.
    m.id = id ? std::move(*id) : quor_protocol::random_uuid_text(quor_protocol::HexCase::upper);
    m.channel = in.lenient<std::string>("channel");
    m.author = in.lenientOr<std::string>("author", "member");
    // The presence of `text` decides, not its content; `body` is consulted only when there is
    // none. With both "a" under `text` and "b" under `body` the result is "a", with `body` alone
    // it is "b", and with neither it is empty.
    auto text = in.lenient<std::string>("text");
    m.text = text ? std::move(*text) : in.lenientOr<std::string>("body", "");
    m.createdAt = in.decodeLenientDateText("created_at");
    m.syncedPlatforms = in.lenientOr<TextList>("synced_platforms", {});
    m.labels = in.lenientOr<TextMap>("labels", {});
    return m;
}

// A made-up id is written like a received one, so reading this output back gives the same id
// again.
OrderedJson BoardMessageDetail::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .putOptional("channel", channel)
        .put("author", author)
        .put("text", text)
        .put("created_at", createdAt)
        .put("synced_platforms", syncedPlatforms)
        .put("labels", labels);
    return out.take();
}

// Every key has a fallback or is optional, so an empty object reads as the default snapshot: not
// connected, mode "local", board "default", actor "local:user" and three empty lists.
BoardSnapshot BoardSnapshot::fromJson(const Json& value) {
    ObjectReader in(value);
    BoardSnapshot b;
    b.connected = in.lenientOr<bool>("connected", false);
    b.mode = in.lenientOr<std::string>("mode", "local");
    b.boardID = in.lenient<std::string>("board_id");
    b.boardUrl = in.lenient<std::string>("board_url");
    b.scope = in.lenient<std::string>("scope");
    b.boardName = in.lenientOr<std::string>("board_name", "default");
    b.actor = in.lenientOr<std::string>("actor", "local:user");
    // Elements are decoded by their own fromJson, which refuses one without its required key.
    // Since a list is taken whole or not at all, one task without an id among three leaves no
    // tasks, not two; the other two lists are unaffected.
    b.subscribedChannels =
        in.lenientOr<std::vector<BoardChannelSubscription>>("subscribed_channels", {});
    b.tasks = in.lenientOr<std::vector<BoardTaskView>>("tasks", {});
    b.threads = in.lenientOr<std::vector<BoardThreadSummary>>("threads", {});
    return b;
}

// Fields are looked up by key on reading, so the order here need not match fromJson; it only sets
// the order in which the members are put into the ordered output.
OrderedJson BoardSnapshot::toJson() const {
    ObjectWriter out;
    out.put("connected", connected)
        .put("mode", mode)
        .putOptional("board_url", boardUrl)
        .putOptional("board_id", boardID)
        .putOptional("scope", scope)
        .put("board_name", boardName)
        .put("actor", actor)
        .put("subscribed_channels", subscribedChannels)
        .put("tasks", tasks)
        .put("threads", threads);
    return out.take();
}

}  // namespace quorlex
