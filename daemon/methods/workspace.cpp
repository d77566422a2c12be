// state.snapshot: the whole workspace, or the long poll's changes since a cursor.
#include <algorithm>

#include "daemon/devices.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/router.hpp"
#include "daemon/supervisor.hpp"
#include "model/WorkspaceUpdate.hpp"

namespace quord {

namespace {

// The long poll's request as the app's client writes it.
struct WorkspaceRequest {
    bool workspaceUpdates = false;
    std::optional<std::string> after;
    std::int64_t waitMs = 0;

    static WorkspaceRequest fromJson(const Json& params) {
        const quorlex::ObjectReader in(params);
        WorkspaceRequest r;
        r.workspaceUpdates = in.optionalOr<bool>("workspace_updates", false);
        r.after = in.optional<std::string>("after");
        r.waitMs = std::clamp<std::int64_t>(in.optionalOr<std::int64_t>("wait_ms", 0), 0, 60000);
        // Read for their types only: terminal tails and the board are not served here.
        in.optional<bool>("workspace_terminal_tails");
        in.optional<bool>("board_visible");
        return r;
    }
};

quorlex::WorkspaceUpdate completeUpdate(const Supervisor& d, const WorkspaceHistory::Version& v) {
    quorlex::WorkspaceUpdate u;
    u.cursor = quorlex::Uuid::parse(v.cursor);
    u.full = d.stateSnapshot(v.sessions.copy(), v.notifications);
    return u;
}

// Where the parts of the workspace a change set has no member for stand.
OutsideMark outsideMark(const Supervisor& d) {
    OutsideMark m;
    m.board = d.board.revision();
    if (d.devices) m.devices = d.devices->revision();
    m.localRunning = std::count_if(d.sessions.begin(), d.sessions.end(),
                                   [](const auto& s) { return !s->ended(); });
    return m;
}

// The workspace as it stands. Reading it copies every session with its screen text, so a
// version recorded since the last told change stands for it; a wait that ends at its deadline
// reads afresh, so a change nothing told is still found.
WorkspaceHistory::VersionRef recordNow(Supervisor& d, bool fresh = false) {
    if (!fresh)
        if (auto known = d.history.recordedAt(d.revision())) return known;
    return d.history.record(d.sessionSnapshots(), d.notifications.all(), routerProfiles(d),
                            d.router.policy(), outsideMark(d), d.revision());
}

asio::awaitable<std::string> stateSnapshot(Supervisor& d, const Json& params) {
    const auto p = readParams<WorkspaceRequest>(params);
    if (!p.workspaceUpdates)
        co_return d.stateSnapshot(d.sessionSnapshots(), d.notifications.all()).toJson().dump();

    const WorkspaceHistory::VersionRef base = p.after ? d.history.find(*p.after) : nullptr;
    WorkspaceHistory::VersionRef current = recordNow(d, !base);
    if (!base) co_return completeUpdate(d, *current).toJsonText();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(p.waitMs);
    auto due = [&] { return std::chrono::steady_clock::now() >= deadline; };
    for (bool last = false; !last && current->cursor == base->cursor && !d.stopping;) {
        last = due();
        if (!last) co_await d.waitForChange(deadline);
        last = last || due();
        current = recordNow(d, last);
    }
    // A board or device change reaches the caller whole, as the change set cannot carry it.
    if (current->outside != base->outside) co_return completeUpdate(d, *current).toJsonText();
    quorlex::WorkspaceUpdate u;
    u.cursor = quorlex::Uuid::parse(current->cursor);
    u.base = quorlex::Uuid::parse(base->cursor);
    u.changes = WorkspaceHistory::changes(*base, *current);
    co_return u.toJsonText();
}

const MethodEntry kMethods[] = {
    {method::state_snapshot, stateSnapshot},
};

}  // namespace

std::span<const MethodEntry> workspaceMethods() {
    return kMethods;
}

}  // namespace quord
