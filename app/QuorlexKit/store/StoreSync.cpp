// The store's background loop, workspace reads and connection management.
#include <filesystem>

#include "client/CancellableSleep.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/text.hpp"
#include "store/FailureDescription.hpp"
#include "store/QuorAppStore.hpp"
#include "store/SelectionHandoff.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreDrafts.hpp"
#include "store/StoreNotifications.hpp"
#include "store/TerminalEchoWait.hpp"
#include "store/WorkspaceRebase.hpp"
#include "store/WorkspaceWindows.hpp"

namespace quorlex::store {

namespace {

// Keeps the workspace on screen in step with a daemon. One detached loop calls tick, tick calls
// refresh, and refresh hands a single read to readOnce, which normally ends in acceptVersion or
// handleSnapshotFailure. A read carries the client and the request number it began with, and its
// result is dropped once that pair no longer matches the store. switchConnection puts a new client
// in place and clears the per-connection state, so reads in flight for the old one end without
// effect. Coroutines that use the store after a suspension hold a QPointer to it and test that
// first.
bool isCancellation(const std::exception_ptr& failure) {
    try {
        // The type of a held exception can be seen only by rethrowing it. The pointer must not be
        // null, which holds in readOnce: without a version there is a failure.
        std::rethrow_exception(failure);
    } catch (const client::Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isReadTimeout(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        // Kind and stage must both match; a timeout with another stage is handled as an ordinary
        // failure.
        return error.kind() == QuorRPCError::Kind::timeout && error.stage() == "read";
    } catch (...) {
        return false;
    }
}

}  // namespace

// ---- Background sync -------------------------------------------------------------------------

void QuorAppStore::startBackgroundSync() {
    // A second start replaces the running loop instead of adding one. Listeners therefore hear
    // false and then true even on a first start.
    stopBackgroundSync();
    emit events_.backgroundSyncChanged(true);
    pollCancel_.emplace();
    // The job is detached: it holds the store weakly and ends at its next step once cancelled.
    pollLoop(pollCancel_->token());
}

void QuorAppStore::stopBackgroundSync() {
    emit events_.backgroundSyncChanged(false);
    if (!pollCancel_) return;
    // Cancel reaches the loop through the token it was given. After the reset readOnce finds no
    // source and reads with a default token.
    pollCancel_->cancel();
    pollCancel_.reset();
}

// Connects first, which for a local workspace means starting the daemon, then makes one tick per
// pass until cancelled or the store is gone.
QCoro::Task<void> QuorAppStore::pollLoop(client::CancellationToken cancel) {
    Job counted;
    QPointer<QuorAppStore> self(this);
    co_await retryConnection();
    while (!cancel.isCancelled() && self) {
        // A pass without a wait asks tick for a poll, so its pace comes from the read itself.
        // Example: live, a version with a cursor and no read in flight gives tick(true) at once;
        // after a failed read the version is gone, so the loop sleeps pollWait and calls
        // tick(false).
        const bool mustWait = !workspaceVersion_ || !workspaceVersion_->cursor ||
                              activeSnapshotReads_ != 0 || !connectionState_.get().isLive() ||
                              isStartingDaemon_.get();
        if (mustWait) {
            try {
                co_await client::sleepFor(pollWait, cancel);
            } catch (const client::Cancelled&) {
            }
        }
        // A cancelled sleep ends up here too, since its exception is swallowed above.
        if (cancel.isCancelled() || !self) co_return;
        co_await tick(!mustWait);
        if (self) emit events_.pollPassEnded();
    }
}

QCoro::Task<void> QuorAppStore::tick(bool poll) {
    if (activeSnapshotReads_ != 0 || isStartingDaemon_.get() ||
        connectionState_.get().kind == ConnectionBadgeState::Kind::offlineDemo)
        co_return;
    // With no socket file a read could only fail again, and each pass would run the failure
    // handling anew. A live connection is not tested here, so its loss is still noticed by the
    // read.
    if (connection_.isLocal() &&
        connectionState_.get().kind == ConnectionBadgeState::Kind::disconnected &&
        !std::filesystem::exists(socketPath_))
        co_return;
    co_await refresh(true, poll);
}

// The client tells a change of connection, the number a newer refresh or a local edit. Example: a
// read starts as request 7, adoptSwitchedSession raises the count to 8, and the answer to 7 is
// dropped.
bool QuorAppStore::stillCurrent(const std::shared_ptr<client::QuorRadozuClient>& captured,
                                std::uint64_t request) const {
    return client_ == captured && snapshotRequest_ == request;
}

QCoro::Task<void> QuorAppStore::refresh(bool silent, bool poll) {
    QPointer<QuorAppStore> self(this);
    // Held above zero while the read runs, which keeps tick from starting another. Each way out
    // below must lower it again, or background reads would stop for good.
    ++activeSnapshotReads_;
    const auto previous = workspaceVersion_;
    // A new number makes older reads stale: the latest refresh wins, whichever answer arrives
    // first.
    const std::uint64_t request = ++snapshotRequest_;
    const auto captured = client_;
    if (connection_.isPreview()) {
        StateSnapshot demo = demoEngine_->snapshot();
        if (stillCurrent(captured, request)) applySnapshot(std::move(demo), false);
        --activeSnapshotReads_;
        co_return;
    }
    if (!silent && !connectionState_.get().isLive()) feedback_.start();
    // Tasks are built outside the awaited expression: GCC 12 may destroy its temporaries twice.
    auto reading = readOnce(previous, poll, request, captured, silent, true);
    co_await std::move(reading);
    if (self) --activeSnapshotReads_;
}

// One read and the judgement of its result. It calls itself at most once more, since the second
// call passes mayRetry as false.
QCoro::Task<void> QuorAppStore::readOnce(std::shared_ptr<const client::WorkspaceVersion> previous,
                                         bool poll, std::uint64_t request,
                                         std::shared_ptr<client::QuorRadozuClient> captured,
                                         bool silent, bool mayRetry) {
    QPointer<QuorAppStore> self(this);
    const client::CancellationToken cancel =
        pollCancel_ ? pollCancel_->token() : client::CancellationToken{};
    // Kept in a variable because co_await is not allowed inside a catch handler, and the retry and
    // the ping below both need it.
    std::exception_ptr failure;
    std::optional<client::WorkspaceVersion> version;
    try {
        // The channel is named only to a daemon told the board is on screen.
        const bool boardVisible = workspaceWindows_->isBoardVisible();
        const auto channel = boardVisible && boardChannel_ ? boardChannel_() : std::nullopt;
        auto reading = captured->workspaceUpdate(previous, poll, boardVisible, channel, cancel);
        version.emplace(co_await std::move(reading));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || cancel.isCancelled() || !stillCurrent(captured, request)) co_return;
    // A polled answer lets a due terminal echo paint first. The store or connection may change
    // during that wait, so the same tests are made again after it.
    if (version && poll && TerminalEchoWait::shared().due()) {
        auto waiting = TerminalEchoWait::shared().awaitPaint();
        co_await std::move(waiting);
        if (!self || cancel.isCancelled() || !stillCurrent(captured, request)) co_return;
    }
    if (version) {
        acceptVersion(std::move(*version), previous != nullptr, poll);
        co_return;
    }
    // A cancelled read says nothing about the daemon, so the connection state stays as it is.
    if (isCancellation(failure)) co_return;
    const auto& state = connectionState_.get();
    const bool live = state.isLive();
    const bool socketReadTimeout =
        isReadTimeout(failure) && state.kind == ConnectionBadgeState::Kind::liveSocket;
    // A silent read that loses a live daemon gets one plain read more before the workspace is
    // emptied. A read timeout on the socket is left to the ping below.
    if (mayRetry && silent && live && isDaemonUnreachable(failure) && !socketReadTimeout) {
        auto again = readOnce(previous, false, request, captured, silent, false);
        co_await std::move(again);
        co_return;
    }
    // The ping tells a slow daemon from a lost one. If it answers, workspace and connection stay
    // and the snapshot is marked delayed; if it fails, its failure is the one reported.
    if (socketReadTimeout) {
        std::exception_ptr pingFailure;
        try {
            auto pinging = captured->ping(cancel);
            co_await std::move(pinging);
        } catch (...) {
            pingFailure = std::current_exception();
        }
        if (!self || !stillCurrent(captured, request)) co_return;
        if (!pingFailure) {
            feedback_.setSnapshotDelayed(true);
            co_return;
        }
        failure = pingFailure;
    }
    handleSnapshotFailure(failureDescription(failure));
}

void QuorAppStore::acceptVersion(client::WorkspaceVersion version, bool hadPrevious, bool poll) {
    auto held = std::make_shared<const client::WorkspaceVersion>(std::move(version));
    // Replaced as a whole, never edited: a read in flight may still hold the former version as its
    // previous one.
    workspaceVersion_ = held;
    const std::string& daemonVersion = held->snapshot.daemonVersion;
    connectionState_ = connection_.isRemote()
                           ? ConnectionBadgeState::remoteHTTP(connection_.endpoint, daemonVersion)
                           : ConnectionBadgeState::liveSocket(socketPath_, daemonVersion);
    connectionIssue_ = std::nullopt;

    std::optional<StateSnapshot> chosen;
    if (held->changes && held->changes->isEmpty()) {
        // An acknowledgement: nothing new to apply.
    } else if (hasLocalWorkspaceEdits_) {
        // The daemon's answer may lack edits made here, so they are laid over it. Once the result
        // equals the daemon's own snapshot the flag falls, and later answers are taken as they
        // come.
        chosen = rebasedSnapshot(*held, snapshot_.get());
        hasLocalWorkspaceEdits_ = !(*chosen == held->snapshot);
        if (hadPrevious && snapshot_.get() == *chosen) chosen.reset();
    } else if (!(hadPrevious && snapshot_.get() == held->snapshot)) {
        // Copied only when it differs from what the store holds, into the storage of the one
        // the last apply replaced: most of its sessions keep their size from poll to poll.
        spentSnapshot_ = held->snapshot;
        chosen = std::move(spentSnapshot_);
    }
    // Judged on the daemon's snapshot, not the rebased one, so local edits do not decide the
    // landing.
    resolveLandingSection(held->snapshot);
    if (chosen)
        applySnapshot(std::move(*chosen), poll);
    else if (handoff_->handoffWatch())
        handoff_->updateHandoffWatch(std::nullopt, poll);
    feedback_.finish();
}

void QuorAppStore::handleSnapshotFailure(const std::string& description) {
    workspaceVersion_.reset();
    hasLocalWorkspaceEdits_ = false;
    // Read before the badge changes below. Only the failure that ends a live connection empties
    // the workspace; further ones just sync the notifications.
    const bool wasLive = connectionState_.get().isLive();
    feedback_.finish();
    connectionState_ = ConnectionBadgeState::disconnected();
    connectionIssue_ = description;
    if (wasLive)
        applySnapshot(emptyWorkspaceState(), false);
    else
        notifications_->sync();
}

void QuorAppStore::resolveLandingSection(const StateSnapshot& snapshot) {
    const auto& state = connectionState_.get();
    if (!initialLandingSocket_ || state.kind != ConnectionBadgeState::Kind::liveSocket ||
        state.where != *initialLandingSocket_ || !connection_.isLocal())
        return;
    // Cleared before the section is looked at, so the landing is decided once, even if the user
    // has already gone elsewhere.
    initialLandingSocket_.reset();
    if (selectedSection_.get() != AppSection::agents) return;
    // Example: no open session and no profile lands on the radozu section; one profile is enough
    // to stay on agents.
    const bool running = std::any_of(snapshot.sessions.begin(), snapshot.sessions.end(),
                                     [](const auto& s) { return s.isOpen(); });
    if (!running && snapshot.profiles.empty()) {
        selectWorkspace(AppSection::radozu);
        return;
    }
    rememberSection(selectedSection_.get());
}

// ---- Connections -----------------------------------------------------------------------------

QCoro::Task<void> QuorAppStore::retryConnection() {
    switch (connection_.kind) {
        case WorkspaceConnection::Kind::local: {
            auto starting = startLocalDaemon(std::nullopt);
            co_await std::move(starting);
            break;
        }
        case WorkspaceConnection::Kind::remote:
            co_await refresh(false, false);
            break;
        case WorkspaceConnection::Kind::preview:
            break;
    }
}

QCoro::Task<void> QuorAppStore::startLocalDaemon(std::optional<std::string> path) {
    QPointer<QuorAppStore> self(this);
    // A given path always goes through a switch. Without one, a local connection is kept and a
    // start already under way is not doubled, while another kind of connection is switched to
    // local first.
    if (path) {
        if (!switchConnection(WorkspaceConnection::local(), path)) co_return;
    } else if (connection_.isLocal()) {
        if (isStartingDaemon_.get()) co_return;
    } else if (!switchConnection(WorkspaceConnection::local())) {
        co_return;
    }
    // Taken after the switch, which makes a new client; an earlier copy would never match below.
    const auto captured = client_;
    isStartingDaemon_ = true;
    if (!connectionState_.get().isLive()) feedback_.start();
    connectionIssue_ = std::nullopt;
    std::exception_ptr failure;
    try {
        auto starting = processManager_.startLocalDaemon(socketPath_, environment_, appDir_);
        co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (client_ == captured) {
        if (failure)
            handleSnapshotFailure(failureDescription(failure));
        else
            co_await refresh(true, false);
    }
    if (self) finishDaemonStart(captured);
}

// After a change of client the flag may belong to a newer start, so an old one must not lower it.
void QuorAppStore::finishDaemonStart(const std::shared_ptr<client::QuorRadozuClient>& captured) {
    if (client_ == captured) isStartingDaemon_ = false;
}

QCoro::Task<void> QuorAppStore::connectLocalSocket(std::string path) {
    if (switchConnection(WorkspaceConnection::local(), std::move(path)))
        co_await refresh(false, false);
}

QCoro::Task<void> QuorAppStore::connectRemoteHTTP(std::string endpoint, std::string bearerToken) {
    if (switchConnection(WorkspaceConnection::remote(std::move(endpoint), std::move(bearerToken))))
        co_await refresh(false, false);
}

QCoro::Task<void> QuorAppStore::switchToDemoMode() {
    if (!switchConnection(WorkspaceConnection::preview())) co_return;
    // Set after the switch, which leaves the badge at disconnected.
    connectionState_ = ConnectionBadgeState::offlineDemo();
    co_await refresh(true, false);
}

bool QuorAppStore::flushWorkspaceRestoration() {
    const bool saved = restoration_->flush();
    if (!saved) banners_->errorBannerMessage_ = std::string(StoreDrafts::draftsErrorText);
    return saved;
}

bool QuorAppStore::switchConnection(const WorkspaceConnection& to,
                                    std::optional<std::string> path) {
    // Comes before any change: if the restoration data cannot be saved, the old connection stays
    // whole and the error banner says why.
    if (!flushWorkspaceRestoration()) return false;
    workspaceVersion_.reset();
    hasLocalWorkspaceEdits_ = false;
    if (!(to.isLocal() && (!path || path == initialLandingSocket_))) initialLandingSocket_.reset();
    emit events_.connectionSwitching();
    // Must precede makeClient, which is given this path.
    if (path) socketPath_ = client::expandTilde(*path, environment_);
    connection_ = to;
    rebuildPerConnectionState();
    rememberedSessionID_.reset();
    focusedAgentRequestID_ = std::nullopt;
    requestNavigationRevision_ = 0;
    if (banners_->statusClear_) banners_->statusClear_->cancel();
    client_ = makeClient(connection_, socketPath_, diagnostics_);
    connectionState_ = ConnectionBadgeState::disconnected();
    connectionIssue_ = std::nullopt;
    feedback_.finish();
    banners_->errorBannerMessage_ = std::nullopt;
    banners_->statusBannerMessage_ = std::nullopt;
    isStartingDaemon_ = false;
    emit connectionChanged();
    applySnapshot(emptyWorkspaceState(), false);
    return true;
}

}  // namespace quorlex::store
