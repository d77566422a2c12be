// The holder watch: one loop per open session that keeps it current, and reattaching to
// holders after a restart.
#include "daemon/async.hpp"
#include "daemon/clock.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"

namespace quord {

using namespace std::chrono_literals;
namespace hop = quor_protocol::holder_op;

void Supervisor::startWatching(const std::shared_ptr<Session>& s) {
    if (s->watching || s->ended() || s->closed) return;
    s->watching = true;
    asio::co_spawn(io, watch(s), asio::detached);
}

// The holder cannot push, so the watcher polls its small input state, fetching the screen
// text only when output moved; the interval grows while nothing changes and is cut short by
// our own writes.
asio::awaitable<void> Supervisor::watch(std::shared_ptr<Session> s) {
    auto interval = 10ms;
    int stoppedPolls = 0;
    while (!s->closed && !stopping && !s->ended()) {
        bool changed = false, moved = false, gone = false, busy = false;
        quor_protocol::HolderSnapshot snap;
        try {
            auto reply = co_await holder(s, hop::InspectInput{}, 3s);
            if (reply.snapshot) snap = std::move(*reply.snapshot);
        } catch (const RpcError& e) {
            // Nobody listening is a holder that has gone; a slow answer is a busy one.
            if (std::string(e.what()).find("in time") != std::string::npos)
                busy = true;
            else
                gone = true;
        }
        if (s->closed || stopping) break;
        if (gone) {
            markEnded(*s);
            break;
        }
        if (!busy) {
            changed = applyHolderSnapshot(*s, snap, moved);
            if (moved || changed) {
                try {
                    auto full = co_await holder(s, hop::Inspect{}, 3s);
                    if (full.snapshot) applyLines(*s, *full.snapshot);
                } catch (const RpcError&) {
                }
            }
            if (!s->running) {
                // stop() leaves the exit code to the holder's child waiter; wait a little for it.
                if (s->view.exitCode || ++stoppedPolls > 40) {
                    if (!s->view.endedAt) s->view.endedAt = nowSecs();
                    persist(*s);
                    changed = true;
                }
            }
            if (changed) {
                persist(*s);
                touch();
            }
            if (s->ended()) break;
            co_await deliverQueued(s);
        }
        interval =
            (changed || moved) ? 10ms : std::min<std::chrono::milliseconds>(interval * 2, 500ms);
        if (!s->running) interval = 50ms;
        s->wake->expires_after(interval);
        co_await s->wake->async_wait(awaitTuple());
    }
    s->watching = false;
}

asio::awaitable<void> Supervisor::reattach(std::shared_ptr<Session> s) {
    bool alive = false;
    try {
        co_await holder(s, hop::Ping{}, 2s);
        alive = true;
    } catch (const RpcError&) {
    }
    if (!alive) {
        logLine("session " + s->id() + " lost its holder; marking it ended");
        markEnded(*s);
        co_return;
    }
    logLine("reattached to session " + s->id());
    startWatching(s);
}

}  // namespace quord
