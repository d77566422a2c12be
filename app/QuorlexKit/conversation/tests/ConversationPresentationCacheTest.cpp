// The cache of what the live conversations last showed: the eight most recent runs, entries
// refused past their limits, runs told apart field by field, and an entry current only for
// its own terminal state within five minutes of its last confirmation.
#include <gtest/gtest.h>

#include <functional>

#include "conversation/ConversationPresentationCache.hpp"

namespace quorlex::conversation {
namespace {

using Cache = ConversationPresentationCache;
using namespace std::chrono_literals;

// A run with all that a frame needs: an output time, both process ids, a terminal tail, a screen
// line and one turn. Kind, provider and profile stay at their defaults. The tests take a copy and
// change one thing, so a refusal or a difference can come from that change alone.
SessionSnapshot session(std::string id) {
    SessionSnapshot s;
    s.id = std::move(id);
    s.startedAt = 1000;
    s.pid = 41;
    s.holderPid = 40;
    s.lastOutputAt = 1200;
    s.ptyTail = "$ ";
    s.screenLines = {"> fix it"};
    s.turns = {TurnItem{"t1", 1, 1100, "user", "fix it", std::nullopt, std::nullopt}};
    return s;
}

// Stands for the client by its address; the value is never read here. The field test sets a second
// int, also 0, against it.
const int clientObject = 0;

// The base key for a snapshot. The 3 and the host are fixed here so that two keys from this helper
// can differ only through the snapshot.
Cache::Source sourceOf(const SessionSnapshot& s) { return Cache::Source::of(&clientObject, 3, s, "host-1"); }

// Records m0, m1 and on, with textBytes of text in each, so their text comes to count * textBytes.
std::vector<ConversationHistoryRecord> records(std::size_t count, std::size_t textBytes = 1) {
    std::vector<ConversationHistoryRecord> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(ConversationHistoryRecord::make("m" + std::to_string(i), "You", std::string(textBytes, 'x'), 1));
    return out;
}

// A cache on a clock that moves only when a test adds to now.
struct Fixture {
    Cache cache;
    Cache::Clock::time_point now = Cache::Clock::time_point(1h);
    Fixture() {
        // The lambda holds this, so a change of now reaches the cache at once; a fixture that was
        // copied or moved would leave the cache reading the old object's time.
        cache.setClock([this] { return now; });
    }
    // Stores with the other arguments empty, which leaves the frame and the records to decide
    // whether the entry is kept.
    void put(const Cache::Source& source, const std::optional<Cache::Frame>& frame,
             std::vector<ConversationHistoryRecord> rs = records(1)) {
        cache.store(source, frame, nullptr, std::move(rs), {}, std::nullopt, nullptr);
    }
};

TEST(ConversationPresentationCache, KeepsTheEightMostRecentRuns) {
    Fixture f;
    std::vector<Cache::Source> sources;
    for (int i = 0; i < 9; ++i) sources.push_back(sourceOf(session("s" + std::to_string(i))));
    // One frame serves all nine runs: what is dropped here depends on the order of use, not on the
    // terminal state.
    const auto frame = Cache::Frame::of(session("s0"));
    for (int i = 0; i < 8; ++i) f.put(sources[i], frame);
    ASSERT_EQ(f.cache.size(), 8u);
    // The look moves s0 from the front to the back, giving s1 to s7, then s0. Without it s0 would
    // be the one dropped by the ninth store.
    ASSERT_TRUE(f.cache.entry(sources[0]));  // now the most recent
    f.cache.markVerified(sources[1], frame);   // confirming leaves the order
    EXPECT_EQ(f.cache.order().front(), sources[1]);
    // The ninth run pushes out the front, s1, although it was confirmed a moment ago. The order is
    // now s2 to s7, s0, s8, and the look at s0 below puts it last again.
    f.put(sources[8], frame);
    EXPECT_EQ(f.cache.size(), 8u);
    EXPECT_FALSE(f.cache.entry(sources[1]));
    EXPECT_TRUE(f.cache.entry(sources[0]));
    EXPECT_EQ(f.cache.order().back(), sources[0]);
    // A missed look leaves the order.
    const auto order = f.cache.order();
    EXPECT_FALSE(f.cache.entry(sources[1]));
    EXPECT_EQ(f.cache.order(), order);
}

TEST(ConversationPresentationCache, StoresOnlyWithinItsLimits) {
    const auto frame = Cache::Frame::of(session("s"));
    ASSERT_TRUE(frame);
    // The frame's own text counts towards the limit: "$ " and "> fix it" make 2 + 8 = 10 bytes.
    // Two records of (max - 10) / 2 bytes therefore just fit, and one of max - 10 + 1 is a byte
    // too many. Ids and names are not counted, or the fitting case would be refused as well.
    const std::size_t frameBytes = frame->tail.size() + frame->rows[0].size();
    struct Case {
        const char* name;
        std::optional<Cache::Frame> frame;
        std::vector<ConversationHistoryRecord> records;
        bool kept;
    } cases[] = {
        {"no frame", std::nullopt, records(1), false},
        {"no records", frame, {}, false},
        {"201 records", frame, records(201), false},
        {"200 records", frame, records(200), true},
        {"text at the limit", frame, records(2, (Cache::maxTextBytes - frameBytes) / 2), true},
        {"one byte over", frame, records(1, Cache::maxTextBytes - frameBytes + 1), false},
    };
    for (auto& c : cases) {
        Fixture f;
        const auto source = sourceOf(session("s"));
        f.put(source, frame);  // an earlier entry that any refusal must drop
        f.put(source, c.frame, c.records);
        // The order is checked beside the lookup, since a refused store must leave no key behind
        // in it that would later take up one of the eight places.
        EXPECT_EQ(f.cache.entry(source) != nullptr, c.kept) << c.name;
        EXPECT_EQ(f.cache.order().size(), c.kept ? 1u : 0u) << c.name;
    }
}

// Two keys built from equal snapshots must match, and a change in one field must part them, or one
// run would be shown what another left.
TEST(ConversationPresentationCache, RunsAreToldApartFieldByField) {
    const auto base = session("s");
    const auto source = sourceOf(base);
    EXPECT_EQ(source.provider, "claude");
    EXPECT_EQ(source.profile, "default");
    EXPECT_EQ(source.kind, "claude");
    auto written = base;
    // The current writer replaces the session's own provider and profile in the key.
    written.currentWriter = SessionWriter{"codex", "work", "gpt"};
    EXPECT_EQ(sourceOf(written).provider, "codex");
    EXPECT_EQ(sourceOf(written).profile, "work");

    // Built from a separate snapshot, so equality goes by value. Equal keys must also hash alike,
    // or a lookup with a rebuilt key would miss its entry.
    const auto same = sourceOf(session("s"));
    EXPECT_EQ(same, source);
    EXPECT_EQ(Cache::SourceHash{}(same), Cache::SourceHash{}(source));
    struct Case {
        const char* name;
        std::function<void(SessionSnapshot&)> change;
    } cases[] = {
        {"restarted", [](SessionSnapshot& s) { s.startedAt += 1; }},
        {"other agent process", [](SessionSnapshot& s) { s.pid = 42; }},
        {"other holder", [](SessionSnapshot& s) { s.holderPid.reset(); }},
        {"other device", [](SessionSnapshot& s) { s.deviceId = "peer"; }},
        {"other kind", [](SessionSnapshot& s) { s.kind = SessionKind::codex; }},
        {"other writer", [](SessionSnapshot& s) { s.currentWriter = SessionWriter{"claude", "p2", ""}; }},
    };
    // A fresh copy for each case keeps the changes from adding up. The "other writer" case keeps
    // the provider and differs in the profile alone, p2 against default.
    for (const auto& c : cases) {
        auto changed = base;
        c.change(changed);
        EXPECT_NE(sourceOf(changed), source) << c.name;
    }
    // Same value as clientObject but another address, so the keys differ by the object and not by
    // what it holds.
    const int otherClient = 0;
    EXPECT_NE(Cache::Source::of(&otherClient, 3, base, "host-1"), source);
    EXPECT_NE(Cache::Source::of(&clientObject, 4, base, "host-1"), source);
    EXPECT_NE(Cache::Source::of(&clientObject, 3, base, "host-2"), source);
}

TEST(ConversationPresentationCache, AnEntryIsCurrentForItsFrameWithinFiveMinutes) {
    Fixture f;
    const auto s = session("s");
    const auto source = sourceOf(s);
    const auto frame = Cache::Frame::of(s);
    f.put(source, frame);
    const auto entry = f.cache.entry(source);
    ASSERT_TRUE(entry);
    // The store itself counts as the first confirmation. At 299 s the entry is still current, at
    // 300 s no longer: the end of the five minutes is outside.
    f.now += 299s;
    EXPECT_TRUE(f.cache.isCurrent(*entry, frame));
    EXPECT_FALSE(f.cache.isCurrent(*entry, std::nullopt));
    // A further turn with the terminal text unchanged is enough to make another frame.
    auto turned = s;
    turned.turns.push_back(TurnItem{"t2", 2, 1300, "assistant", "done", std::nullopt, std::nullopt});
    EXPECT_FALSE(f.cache.isCurrent(*entry, Cache::Frame::of(turned)));
    f.now += 1s;
    EXPECT_FALSE(f.cache.isCurrent(*entry, frame));
    // A confirmation with another frame renews nothing; with its own it does.
    f.cache.markVerified(source, Cache::Frame::of(turned));
    EXPECT_FALSE(f.cache.isCurrent(*entry, frame));
    // The entry was fetched before this confirmation and is not looked up again, so the renewal
    // must reach those who already hold it.
    f.cache.markVerified(source, frame);
    EXPECT_TRUE(f.cache.isCurrent(*entry, frame));
}

// A frame needs an output time, at least one of the two process ids, and some output. The turn
// stays in the "no output" case and does not make up for missing output, while an output revision
// does.
TEST(ConversationPresentationCache, AFrameNeedsOutputTimeProcessAndOutput) {
    const auto s = session("s");
    struct Case {
        const char* name;
        std::function<void(SessionSnapshot&)> change;
        bool framed;
    } cases[] = {
        {"whole", [](SessionSnapshot&) {}, true},
        {"no output time", [](SessionSnapshot& x) { x.lastOutputAt.reset(); }, false},
        {"no process", [](SessionSnapshot& x) { x.pid.reset(), x.holderPid.reset(); }, false},
        {"holder only", [](SessionSnapshot& x) { x.pid.reset(); }, true},
        {"no output", [](SessionSnapshot& x) { x.ptyTail.clear(), x.screenLines.clear(); }, false},
        {"an output revision alone",
         [](SessionSnapshot& x) { x.ptyTail.clear(), x.screenLines.clear(), x.workspaceOutputRevision = "r1"; }, true},
    };
    for (const auto& c : cases) {
        auto changed = s;
        c.change(changed);
        EXPECT_EQ(Cache::Frame::of(changed).has_value(), c.framed) << c.name;
    }
    const auto frame = Cache::Frame::of(s);
    ASSERT_TRUE(frame);
    // The frame takes the id and sequence of the last turn, by which a new turn can be told even
    // when the screen looks the same.
    EXPECT_EQ(frame->lastTurnID, "t1");
    EXPECT_EQ(frame->lastTurnSequence, 1);
}

// An agent session always keys its conversation; a plain shell only while an agent shows in
// it or its original conversation was found.
TEST(ConversationPresentationCache, APlainShellKeysAConversationOnlyWithAnAgentInIt) {
    // Provider and profile are captured by value because the returned function runs after this
    // call has ended.
    const auto writer = [](std::string provider, std::string profile) {
        return [provider, profile](SessionSnapshot& x) { x.currentWriter = SessionWriter{provider, profile, {}}; };
    };
    // For a shell the writer counts only if it is claude or codex, has a profile and the session
    // has not ended; failing that, a model shown on the screen or the original flag will do.
    struct Case {
        const char* name;
        SessionKind kind;
        std::function<void(SessionSnapshot&)> change;
        bool original;
        bool keys;
    } cases[] = {
        {"claude session", SessionKind::claude, [](SessionSnapshot&) {}, false, true},
        {"codex session", SessionKind::codex, [](SessionSnapshot&) {}, false, true},
        {"plain shell", SessionKind::shell, [](SessionSnapshot&) {}, false, false},
        {"shell with its original found", SessionKind::shell, [](SessionSnapshot&) {}, true, true},
        {"shell with claude writing", SessionKind::shell, writer("claude", "p1"), false, true},
        {"shell with codex writing", SessionKind::shell, writer("codex", "p2"), false, true},
        {"shell writer without a profile", SessionKind::shell, writer("claude", ""), false, false},
        {"shell writer of another program", SessionKind::shell, writer("vim", "p3"), false, false},
        {"shell that ended with claude writing", SessionKind::shell,
         [w = writer("claude", "p1")](SessionSnapshot& x) { w(x), x.endedAt = 1300; }, false, false},
        {"shell showing a model", SessionKind::shell,
         [](SessionSnapshot& x) { x.screenLines = {"\u203A ", "gpt-5.2-codex high \u00B7 61% context left"}; }, false,
         true},
        {"shell back at its prompt", SessionKind::shell,
         [](SessionSnapshot& x) { x.screenLines = {"user@host:~$ "}; }, false, false},
    };
    for (const auto& c : cases) {
        auto s = session("s");
        s.kind = c.kind;
        // A shell gets no provider, so a key can't come from a default left in the snapshot.
        s.provider = c.kind == SessionKind::shell ? "" : std::string(rawValue(c.kind));
        // Cleared before the case's change, so that "> fix it" plays no part and the cases that
        // set screen lines keep theirs.
        s.screenLines.clear();
        c.change(s);
        EXPECT_EQ(Cache::Source::keysConversation(s, c.original), c.keys) << c.name;
    }
}

}  // namespace
}  // namespace quorlex::conversation
