// The holder watch: one loop per open session that keeps it current. A holder that does not
// answer is retried with growing pauses and shown as unreachable; the session ends only when
// the holder's process or its socket has gone. An ended session's last screen is read, then
// its holder is told to shut down.
#include <algorithm>

#include "daemon/async.hpp"
#include "daemon/clock.hpp"
#include "daemon/conversation.hpp"
#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/supervisor.hpp"

namespace quord {

using namespace std::chrono_literals;
namespace hop = quor_protocol::holder_op;

namespace {
constexpr auto kAnswerTime = 3s;
constexpr auto kFastestPoll = std::chrono::milliseconds(10ms);
// Polls after a change catch what moves without output (the program in front, the input
// count); past this the wait in the holder costs less, and output or a new screen ends it.
constexpr auto kSlowestPoll = std::chrono::milliseconds(160ms);
// An idle session waits in its holder for the next change, as long as the holder allows:
// each wait costs both programs a few wake-ups. The wait's end doubles as a sign of life.
constexpr std::uint64_t kIdleWaitMs = quor_protocol::holder_op::kMaxWaitChangeMs;
// A wait's reply comes this long after the change that ended it (an echo of input or the
// program's end at once), so what moves right after a line of output (the command that
// printed it ending, the next one starting) comes with it: a printed line costs one exchange,
// not a wait and the polls after it.
constexpr std::uint64_t kSettleMs = 15;
constexpr auto kLongestRetryPause = std::chrono::milliseconds(30s);
// A view asks for its next frame as soon as it has shown the last.
constexpr auto kFrameReadGap = std::chrono::milliseconds(250ms);
// While frames are read the watch still looks this often, for what no frame shows.
constexpr auto kFramesFollowedPoll = std::chrono::milliseconds(500ms);
std::chrono::milliseconds retryPause(int failures) {
    auto pause = std::chrono::milliseconds(500) * (1 << std::min(failures - 1, 6));
    return std::min(pause, kLongestRetryPause);
}
// A view reads the session's frames now or has just read one, and nothing waits on the watch's
// own pace (a queued prompt, a reset wait, a dialog's notification).
bool followedByFrames(const Session& s) {
    if (!s.running || !s.view.queuedPrompts.empty() || s.resetWaitUntil || s.dialogNotePending)
        return false;
    return s.frameReads > 0 || std::chrono::steady_clock::now() - s.frameReadEnded < kFrameReadGap;
}
}  // namespace

void Supervisor::startWatching(const std::shared_ptr<Session>& s) {
    if (s->watching || s->ended() || s->closed) return;
    s->watching = true;
    asio::co_spawn(io, watch(s), asio::detached);
}

asio::awaitable<void> Supervisor::waitForEnd(std::shared_ptr<Session> s,
                                            std::chrono::milliseconds bound) {
    if (s->ended() || s->closed || stopping) co_return;
    auto timer = std::make_shared<asio::steady_timer>(io, bound);
    s->endWaiters.push_back(timer);
    co_await timer->async_wait(awaitTuple());
    std::erase_if(s->endWaiters, [&](const std::weak_ptr<asio::steady_timer>& w) {
        auto t = w.lock();
        return !t || t == timer;
    });
}

void Supervisor::wakeEndWaiters(Session& s) {
    auto waiting = std::move(s.endWaiters);
    s.endWaiters.clear();
    for (auto& w : waiting)
        if (auto t = w.lock()) t->cancel();
}

HolderChannel& Supervisor::channelOf(Session& s) {
    if (!s.channel) s.channel = std::make_unique<HolderChannel>(io.get_executor(), s.socketPath);
    return *s.channel;
}

HolderStream& Supervisor::streamOf(Session& s) {
    if (!s.stream) s.stream = std::make_unique<HolderStream>(io.get_executor(), s.socketPath);
    return *s.stream;
}

void Supervisor::noteUnreachable(Session& s, const std::string& why) {
    if (s.unreachable) return;
    s.unreachable = true;
    logLine("session " + s.id() + ": its holder does not answer (" + why + "); retrying");
    touch();
}

// Blocks in the holder until its output or screen passes the mark, its program stops, the
// wait times out (at `until` at the latest), or poke() cuts it short. Without a mark it only
// takes one, so the state read next is no older than the mark. A failure is left to the next
// poll to find. True when a wait on a mark ran out with nothing new: the state last read still
// holds. A wait that ended on a change leaves the state it carried in `carried` (a holder of an
// older build sends none).
asio::awaitable<bool> Supervisor::awaitChange(
    std::shared_ptr<Session> s, std::optional<std::chrono::steady_clock::time_point> until,
    std::optional<quor_protocol::HolderSnapshot>* carried) {
    hop::WaitChange wait;
    if (s->changeMark) {
        wait.with_state = true;
        wait.after_offset = s->changeMark->output_offset;
        wait.after_epoch = s->changeMark->screen_epoch;
        wait.after_foreground_pgid =
            static_cast<std::int32_t>(s->view.terminalForegroundPGID.value_or(0));
        wait.timeout_ms = kIdleWaitMs;
        wait.settle_ms = kSettleMs;
        if (until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *until - std::chrono::steady_clock::now());
            wait.timeout_ms = std::min<std::uint64_t>(
                kIdleWaitMs,
                static_cast<std::uint64_t>(std::max<std::int64_t>(left.count(), 0)) + 1);
        }
    }
    const auto limit = std::chrono::milliseconds(wait.timeout_ms) + kAnswerTime;
    const bool marked = s->changeMark.has_value();
    // A marked wait with no time of its own stays held in the holder, which answers each
    // change unasked: the reply to a wait asked for after the last reply.
    auto& stream = streamOf(*s);
    const bool held = marked && !until && !stream.unsupported();
    if (!held) stream.close();
    bool quiet = false;
    s->waitingForChange = true;
    try {
        quor_protocol::HolderResponse reply;
        if (held) {
            reply = co_await stream.next(wait, limit);
        } else {
            quor_protocol::HolderRequest req = wait;
            reply = co_await channelOf(*s).request(std::move(req), limit);
        }
        if (reply.change) {
            s->changeMark = *reply.change;
            quiet = marked && !reply.change->changed && reply.change->running;
            if (reply.change->changed && reply.snapshot) *carried = std::move(reply.snapshot);
        }
    } catch (const RpcError&) {
        s->changeMark.reset();
    }
    s->waitingForChange = false;
    co_return quiet && !s->closed && !stopping;
}

// Waits in the holder until something changes. Without a mark this only takes one, and the
// poll after it reads the state. A wait that ran out unchanged needs no poll before the next.
// A reset time or a settling prompt passes with nothing on the screen to say so: the wait ends
// with it, and the watcher reads the screen again.
asio::awaitable<void> Supervisor::waitInHolder(
    std::shared_ptr<Session> s, std::optional<quor_protocol::HolderSnapshot>* carried) {
    for (;;) {
        const auto until = lookAgainAt(*s);
        if (!co_await awaitChange(s, until, carried)) break;
        if (until && std::chrono::steady_clock::now() >= *until) break;
    }
}

// The holder cannot push, so the watcher polls its small input state over its own
// connection, fetching the screen text only when output moved; the interval grows while
// nothing changes and is cut short by our own writes. Once it has grown to its longest the
// watcher waits in the holder for the next change instead. The mark a wait returned stays
// for the next wait: every state read since came after it, so a wait on it misses nothing,
// and a line of output costs no second wait to take a new one.
asio::awaitable<void> Supervisor::watch(std::shared_ptr<Session> s) {
    auto interval = kFastestPoll;
    int failures = 0;
    int stoppedPolls = 0;
    std::optional<std::chrono::steady_clock::time_point> linesReadAt;
    // Assigned at every poll: the copy reuses the last one's buffers instead of making and
    // freeing each text of the view.
    quorlex::SessionSnapshot viewBefore;
    // The state, with its screen lines, that the last wait's reply carried: no read of its own.
    std::optional<quor_protocol::HolderSnapshot> carried;
    const auto ownPace = [&] {
        return !s->view.queuedPrompts.empty() || s->resetWaitUntil || s->dialogNotePending;
    };
    while (!s->closed && !stopping && !s->ended()) {
        bool changed = false, moved = false;
        std::optional<quor_protocol::HolderSnapshot> snap;
        const bool withLines = carried.has_value();
        std::string failure;
        if (carried) {
            snap = std::move(carried);
            carried.reset();
        } else {
            try {
                auto reply = co_await channelOf(*s).request(hop::InspectInput{}, kAnswerTime);
                snap = std::move(reply.snapshot).value_or(quor_protocol::HolderSnapshot{});
            } catch (const RpcError& e) {
                failure = e.what();
            }
        }
        if (s->closed || stopping) break;
        if (!snap) {
            // The holder that answers next may count from another start.
            s->changeMark.reset();
            if (holderGone(*s)) {
                holderEnded(*s);
                break;
            }
            noteUnreachable(*s, failure);
            s->wake->expires_after(retryPause(++failures));
            co_await s->wake->async_wait(awaitTuple());
            continue;
        }
        bool news = false;
        if (s->unreachable) {
            s->unreachable = false;
            logLine("session " + s->id() + ": its holder answers again");
            changed = news = true;
        }
        failures = 0;
        viewBefore = s->view;
        const auto shownBefore = s->screen();
        const bool runningBefore = s->running;
        const auto hookBefore = s->hookState;
        const bool reachableBefore = s->holderReachable;
        const auto startTicksBefore = s->holderStartTicks;
        const bool stopBefore = s->stopRequested;
        changed = applyHolderSnapshot(*s, *snap, moved) || changed;
        // Output another caller saw first still moved the screen the lines were read from.
        moved = moved || s->linesBehind(*snap);
        const auto now = std::chrono::steady_clock::now();
        // The screen's own epoch moves with its text; another state or an end is news at once.
        const bool linesDue = s->screen() != shownBefore || s->running != runningBefore ||
                              s->dialogNotePending || !linesReadAt ||
                              now - *linesReadAt >= kMovingOutputGap;
        // Applying the state posted the notifications it carried; a full read brings its own.
        if ((moved || changed || s->dialogNotePending) && linesDue) {
            linesReadAt = now;
            if (withLines) {
                applyLines(*s, *snap);
            } else {
                try {
                    auto full = co_await channelOf(*s).request(hop::Inspect{}, kAnswerTime);
                    if (full.snapshot) {
                        postHolderNotifications(*s, *full.snapshot);
                        applyLines(*s, *full.snapshot);
                    }
                } catch (const RpcError&) {
                }
            }
        }
        // The exit code comes from the holder's child waiter; wait a little for it.
        if (!s->running && (s->view.exitCode || ++stoppedPolls > 40)) {
            if (!s->view.endedAt) s->view.endedAt = nowSecs();
            changed = true;
        }
        // A line of output moves only what the store does not keep (clocks, the screen, the
        // program in front): building and comparing the record for it would be wasted. A record
        // whose last write failed is tried again all the same.
        const bool durableMoved = !viewBefore.sameApartFromTerminal(s->view) ||
                                  s->holderStartTicks != startTicksBefore ||
                                  s->stopRequested != stopBefore || s->storedRecord.empty();
        if (changed && durableMoved) persist(*s);
        news = news || s->running != runningBefore || s->hookState != hookBefore ||
               s->holderReachable != reachableBefore || !outputAloneMovedFrom(viewBefore, s->view);
        if (changed) news ? touch() : touchWithin(kMovingOutputGap);
        if (s->ended()) break;
        co_await deliverQueued(s);
        // Only a watch that goes straight back to its wait keeps it held: else the holder
        // would answer changes that nobody reads.
        const bool waitsNext = s->running && !followedByFrames(*s) && withLines && !ownPace();
        if (!waitsNext && s->stream) s->stream->close();
        if (followedByFrames(*s)) {
            // Each frame read brings the holder's state in and pokes the watch when more than
            // output moved. Waiting in the holder as well would wake both programs at every
            // echo, right beside the frame read that carries it.
            interval = kSlowestPoll;
            s->wake->expires_after(kFramesFollowedPoll);
            co_await s->wake->async_wait(awaitTuple());
            continue;
        }
        // Quadrupled, not doubled: what moves beside a line of output (the program in front
        // changing) comes within the first poll or two, and the rungs between cost a round
        // trip each for every printed line while the slowest poll still bounds the wait. Only
        // output starts the climb again: the program in front that a poll finds changed after
        // a line (the command that printed it ending) is what the climb is there to catch.
        // A settled wait's state already holds it, so the next look is the next wait.
        interval = withLines && !ownPace() ? kSlowestPoll
                   : moved               ? kFastestPoll
                                         : std::min(interval * 4, kSlowestPoll);
        if (!s->running) interval = 50ms;
        if (s->running && interval == kSlowestPoll) {
            co_await waitInHolder(s, &carried);
            continue;
        }
        s->wake->expires_after(interval);
        auto [poked] = co_await s->wake->async_wait(awaitTuple());
        // A holder that looks at the program in front for a wait makes the last poll of the
        // climb and the wait after it one exchange: a line of output costs one round trip less.
        // After our own write, or while something waits on the watch's own pace, the poll
        // stays a poll.
        const bool lastPoll = std::min(interval * 4, kSlowestPoll) == kSlowestPoll;
        if (!poked && lastPoll && !ownPace() && s->running && !s->closed && !stopping &&
            s->changeMark && s->changeMark->foreground_pgid && !followedByFrames(*s)) {
            interval = kSlowestPoll;
            co_await waitInHolder(s, &carried);
        }
    }
    s->watching = false;
    if (s->ended()) {
        // The run's tokens are counted to the transcript's end first (up to 1 GiB more).
        co_await countConversation(*this, s, 64, 60s);
        settleBoardRun(*this, *s);
    }
    wakeEndWaiters(*s);
    if (s->ended() && !s->closed && !stopping) co_await finish(s);
    for (auto* kept : {&s->channel, &s->inputChannel, &s->frameChannel})
        if (*kept) (*kept)->close();
    if (s->stream) s->stream->close();
}

// The session's last screen has been read with its end; the holder has nothing left to do.
asio::awaitable<void> Supervisor::finish(std::shared_ptr<Session> s) {
    if (holderGone(*s)) co_return;
    try {
        co_await channelOf(*s).request(hop::ShutdownHolder{}, kAnswerTime);
    } catch (const RpcError& e) {
        logLine("session " + s->id() + ": its holder did not take the shutdown: " + e.what());
    }
}

}  // namespace quord
