/*
 * Remembers what a few sessions last showed and decides whether it may be shown again. A Source
 * names the run and a Frame its terminal state, both built from a SessionSnapshot. liveFrame()
 * gives the present Frame only while the Source still fits the store's connection, and an entry
 * counts as current only if that Frame equals its own. entries_ holds the data and order_ the same
 * Sources by last use, so a change to the keys of one must be made in the other. Entries are
 * shared pointers: an evicted one lives on while somebody holds it.
 */
#include "conversation/ConversationPresentationCache.hpp"

#include <algorithm>

#include "model/JsonFields.hpp"
#include "model/SessionActivity.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::conversation {

namespace {

// The seed is shifted into itself at each step, so the order of the fields matters and swapping
// two strings normally gives another hash.
void mix(std::size_t& seed, std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

template <typename T>
void mixOptional(std::size_t& seed, const std::optional<T>& value) {
    // An absent value mixes in a fixed number. A present value may happen to hash alike; equality,
    // not the hash, then tells the two apart.
    mix(seed, value ? std::hash<T>{}(*value) : 0x51ed27);
}

}  // namespace

ConversationPresentationCache::Source ConversationPresentationCache::Source::of(
    const void* client, std::uint64_t generation, const SessionSnapshot& session, std::string host) {
    Source out;
    out.client = client;
    out.generation = generation;
    out.device = session.deviceId;
    out.host = std::move(host);
    out.session = session.id;
    out.kind = std::string(rawValue(session.kind));
    out.provider = session.currentWriter ? session.currentWriter->provider : session.provider;
    out.profile = session.currentWriter ? session.currentWriter->profileId : session.profileId;
    out.startedAt = session.startedAt;
    out.pid = session.pid;
    out.holder = session.holderPid;
    return out;
}

bool ConversationPresentationCache::Source::keysConversation(const SessionSnapshot& session, bool hasOriginal) {
    if (session.kind != SessionKind::shell) return true;
    return hasOriginal || terminalAccount(session) || SessionActivity(session).model;
}

// Returns none at the first condition that fails. The last check builds a Source from the current
// session and compares it whole, with the registered device ID as host or, lacking one, the device
// name. A Source made with its host chosen in another way would therefore never match.
std::optional<ConversationPresentationCache::Frame> ConversationPresentationCache::Source::liveFrame(
    const std::optional<std::string>& nativeSocket, const store::QuorAppStore& store) const {
    const auto& state = store.connectionState();
    if (state.kind != store::ConnectionBadgeState::Kind::liveSocket || !nativeSocket || *nativeSocket != state.where)
        return std::nullopt;
    const auto& sessions = store.snapshot().sessions;
    const auto found = std::find_if(sessions.begin(), sessions.end(),
                                    [this](const SessionSnapshot& s) { return s.id == session; });
    if (found == sessions.end()) return std::nullopt;
    // The client is compared by address only; the generation must match as well, so the same
    // client under a new generation does not count.
    if (store.client().get() != client || store.terminalInputGeneration() != generation) return std::nullopt;
    const DeviceSummary* device = store.radozuDevice(*found);
    if (!device || !device->online) return std::nullopt;
    const auto& caps = device->capabilities;
    if (std::find(caps.begin(), caps.end(), "session_history") == caps.end()) return std::nullopt;
    // The rebuilt Source covers the run: device, session, start time and processes.
    if (of(client, generation, *found, device->registeredDeviceID.value_or(device->name)) != *this)
        return std::nullopt;
    return Frame::of(*found);
}

std::size_t ConversationPresentationCache::SourceHash::operator()(const Source& s) const {
    std::size_t seed = std::hash<const void*>{}(s.client);
    mix(seed, std::hash<std::uint64_t>{}(s.generation));
    // operator== is defaulted and takes in a new field of Source by itself. Left out here, that
    // field would only cause more collisions, not wrong hits.
    for (const auto* text : {&s.device, &s.host, &s.session, &s.kind, &s.provider, &s.profile})
        mix(seed, std::hash<std::string>{}(*text));
    mix(seed, std::hash<std::int64_t>{}(s.startedAt));
    mixOptional(seed, s.pid);
    mixOptional(seed, s.holder);
    return seed;
}

std::optional<ConversationPresentationCache::Frame> ConversationPresentationCache::Frame::of(
    const SessionSnapshot& session) {
    const bool hasOutput = session.workspaceOutputRevision || !session.ptyTail.empty() || !session.screenLines.empty();
    // Any one sign of output is enough, and either process will do, but the output time is
    // required because it becomes part of the frame.
    if (!session.lastOutputAt || !(session.holderPid || session.pid) || !hasOutput) return std::nullopt;
    Frame out;
    out.outputAt = *session.lastOutputAt;
    out.tail = session.ptyTail;
    out.outputRevision = session.workspaceOutputRevision;
    out.rows = session.screenLines;
    if (!session.turns.empty()) {
        out.lastTurnID = session.turns.back().id;
        out.lastTurnSequence = session.turns.back().seq;
    }
    return out;
}

bool ConversationPresentationCache::Entry::isCurrent(const std::optional<Frame>& now, Clock::time_point at) const {
    // The limit is exclusive: confirmed 299 seconds ago is current, 300 seconds ago is not.
    // Without a present frame nothing is current.
    return now && *now == frame && at - lastVerified < currentFor;
}

ConversationPresentationCache::ConversationPresentationCache(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("conversationPresentations"));
}

// The store owns the cache as its child and deletes it with itself, so the reference must not
// outlive the store.
ConversationPresentationCache& ConversationPresentationCache::of(store::QuorAppStore& store) {
    if (auto* found = store.findChild<ConversationPresentationCache*>(QString(), Qt::FindDirectChildrenOnly))
        return *found;
    return *new ConversationPresentationCache(&store);
}

std::shared_ptr<ConversationPresentationCache::Entry> ConversationPresentationCache::entry(const Source& source) {
    const auto found = entries_.find(source);
    if (found == entries_.end()) return nullptr;
    // Moves the Source to the end, the place of the most recently used. A miss has returned before
    // this and leaves the order alone.
    std::erase(order_, source);
    order_.push_back(source);
    return found->second;
}

void ConversationPresentationCache::markVerified(const Source& source, const std::optional<Frame>& frame) {
    const auto found = entries_.find(source);
    // Another frame leaves the old stamp, since what was just confirmed is not what the entry
    // holds.
    if (found == entries_.end() || !frame || *frame != found->second->frame) return;
    found->second->lastVerified = now_();
}

void ConversationPresentationCache::remove(const Source& source) {
    entries_.erase(source);
    std::erase(order_, source);
}

void ConversationPresentationCache::store(const Source& source, const std::optional<Frame>& frame, Feed feed,
                                          std::vector<ConversationHistoryRecord> records,
                                          std::map<std::string, ProviderTurn> turns,
                                          std::optional<std::string> before, std::shared_ptr<Position> position) {
    // Done before the checks, so that a rendering refused below leaves no older one behind, and
    // before the eviction, so that renewing one of eight stored Sources pushes out no other.
    remove(source);
    if (!frame || records.empty() || records.size() > maxRecords) return;
    // Counts the frame's tail and rows and the records' text, not the turns or ids. A total of
    // exactly maxTextBytes is still stored.
    std::size_t bytes = frame->tail.size();
    for (const auto& row : frame->rows) bytes += row.size();
    for (const auto& record : records) bytes += record.text.size();
    if (bytes > maxTextBytes) return;
    if (order_.size() >= maxEntries) remove(order_.front());
    auto made = std::make_shared<Entry>();
    made->frame = *frame;
    made->feed = std::move(feed);
    made->records = std::move(records);
    made->turns = std::move(turns);
    made->before = std::move(before);
    // Never null in a stored entry: without a given place, a new one starts at the end.
    made->position = position ? std::move(position) : std::make_shared<Position>();
    made->lastVerified = now_();
    // emplace() would keep an entry already under this key; remove() above made sure there is
    // none.
    entries_.emplace(source, std::move(made));
    order_.push_back(source);
}

}  // namespace quorlex::conversation
