/*
 * Keeps painted terminal frames by owner and returns one as a snapshot only after comparing it
 * with the session at hand. Views are tracked in a registry: registering appends a viewer, and its
 * destruction removes the entry and may promote the next newest. Resizes of one owner form a
 * chain, each waiting for the turn before it and then checking that its viewer is still the
 * latest. Running resizes share ownership of the registry, while viewers refer to it weakly.
 */
#include "store/TerminalAttachFrames.hpp"

#include <QByteArray>
#include <QCryptographicHash>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>

#include "client/Cancellation.hpp"

namespace quorlex::store {

namespace {

std::string sha256Hex(const std::string& text) {
    // Hashes the bytes in place without copying them, which holds because the text outlives the
    // call; the result is lowercase hex.
    return QCryptographicHash::hash(QByteArray::fromRawData(text.data(), qsizetype(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::size_t linesBytes(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& line : lines) total += line.size();
    return total;
}

}  // namespace

void TerminalAttachFrames::remember(const SessionSnapshot& session, const Owner& owner,
                                    Grid grid) {
    if (!owner.matches(session) || session.endedAt) return;
    std::erase_if(recent_, [&](const Frame& frame) { return frame.owner == owner; });
    // An oversized frame takes the owner's older one with it: a stale frame is never shown
    // after a large change.
    if (session.ptyTail.empty() && session.screenLines.empty()) return;
    if (session.ptyTail.size() > maxTailBytes || linesBytes(session.screenLines) > maxLinesBytes ||
        linesBytes(session.screenStyles) > maxLinesBytes)
        return;
    // The front is the frame remembered longest ago. With 12 owners kept, a 13th evicts one; an
    // owner already kept was erased above, leaving 11, so it evicts nobody.
    if (recent_.size() >= capacity) recent_.pop_front();
    std::optional<TerminalFrameRange> range = session.frameRange;
    if (range) range->after.reset();
    recent_.push_back({owner, grid, session.ptyTail, session.screenLines, session.screenStyles,
                       session.tailState, session.terminalModes, session.lastOutputAt,
                       std::move(range)});
}

std::optional<SessionSnapshot> TerminalAttachFrames::frame(const SessionSnapshot& session,
                                                           const Owner& owner, Grid grid) const {
    if (!owner.matches(session) || session.endedAt) return std::nullopt;
    const auto found = std::find_if(recent_.rbegin(), recent_.rend(),
                                    [&](const Frame& frame) { return frame.owner == owner; });
    if (found == recent_.rend()) return std::nullopt;
    const Frame& frame = *found;
    if (frame.grid != grid || frame.modes != session.terminalModes ||
        frame.lines != session.screenLines)
        return std::nullopt;
    // The tail is painted at the grids it was written at, and what follows goes on from it.
    SessionSnapshot shown = session;
    shown.ptyTail = frame.tail;
    shown.screenStyles = frame.styles;
    shown.tailState = frame.tailState;
    shown.frameRange = frame.range;
    shown.frameAppend.reset();
    // When the session carries a revision, it alone decides: a hash mismatch is not rescued by the
    // checks below.
    if (session.workspaceOutputRevision) {
        if (sha256Hex(frame.tail) != *session.workspaceOutputRevision) return std::nullopt;
        return shown;
    }
    if (session.ptyTail == frame.tail) return shown;
    // The tails differ here, so equal output times vouch for the frame, together with the
    // non-empty lines already found equal above. Two missing times do not count as a match.
    if (!frame.lines.empty() && frame.lastOutputAt && session.lastOutputAt &&
        *frame.lastOutputAt == *session.lastOutputAt)
        return shown;
    return std::nullopt;
}

std::shared_ptr<TerminalAttachFrames::Viewer> TerminalAttachFrames::Registry::latest(
    const Owner& owner) const {
    // Newest entries are at the back; those whose viewer has expired are passed over.
    for (auto entry = viewers.rbegin(); entry != viewers.rend(); ++entry)
        if (entry->first == owner)
            if (auto viewer = entry->second.viewer.lock()) return viewer;
    return nullptr;
}

void TerminalAttachFrames::Registry::forget(const Owner& owner, const Viewer* gone) {
    // Matched by address because this runs from the viewer's destructor, when its weak pointer can
    // no longer be locked.
    const auto at = std::find_if(viewers.begin(), viewers.end(), [&](const auto& entry) {
        return entry.second.address == gone;
    });
    if (at == viewers.end()) return;
    // Worked out before the erase invalidates the iterator. With views A, B and C of one run,
    // losing B notifies nobody, while losing C notifies B.
    const bool wasLatest = std::none_of(std::next(at), viewers.end(), [&](const auto& entry) {
        return entry.first == owner && !entry.second.viewer.expired();
    });
    viewers.erase(at);
    if (!wasLatest) return;
    if (const auto next = latest(owner); next && next->becameLatest) next->becameLatest();
}

std::shared_ptr<TerminalResizeTurn> TerminalAttachFrames::Registry::turn(const Owner& owner) const {
    for (const auto& [o, turn] : resizing)
        if (o == owner) return turn;
    return nullptr;
}

std::shared_ptr<TerminalAttachFrames::Viewer> TerminalAttachFrames::registerViewer(
    const Owner& owner) {
    auto& viewers = registry_->viewers;
    std::erase_if(viewers, [&](const auto& entry) { return entry.second.viewer.expired(); });
    auto viewer = std::make_shared<Viewer>(owner);
    // Captures the bare address, since a shared pointer to the viewer would keep it alive forever.
    // The weak registry makes a viewer that outlives it go quietly.
    viewer->gone = [registry = std::weak_ptr<Registry>(registry_), owner,
                    address = viewer.get()] {
        if (const auto alive = registry.lock()) alive->forget(owner, address);
    };
    viewers.emplace_back(owner, LatestViewer{viewer, viewer.get()});
    return viewer;
}

std::shared_ptr<TerminalAttachFrames::Viewer> TerminalAttachFrames::latestViewer(
    const Owner& owner) const {
    return registry_->latest(owner);
}

bool TerminalAttachFrames::isResizing(const Owner& owner) const {
    return registry_->turn(owner) != nullptr;
}

QCoro::Task<void> TerminalAttachFrames::resize(std::shared_ptr<Viewer> viewer, bool force,
                                               Work work) {
    // The registry is passed by value, so the static coroutine never touches this object after it
    // suspends.
    return runResize(registry_, std::move(viewer), force, std::move(work));
}

QCoro::Task<void> TerminalAttachFrames::runResize(std::shared_ptr<Registry> registry,
                                                  std::shared_ptr<Viewer> viewer, bool force,
                                                  Work work) {
    const Owner owner = viewer->owner;
    const auto previous = registry->turn(owner);
    const auto turn = std::make_shared<TerminalResizeTurn>();
    // The new turn takes the previous one's place before anything suspends, so resizes queue
    // singly: the second waits for the first, the third for the second.
    std::erase_if(registry->resizing, [&](const auto& entry) { return entry.first == owner; });
    registry->resizing.emplace_back(owner, turn);
    std::exception_ptr failure;
    try {
        // A turn already done will not emit again, so waiting on it would never end.
        if (previous && !previous->done) co_await qCoro(previous.get(), &TerminalResizeTurn::finished);
        // A newer view of the run, or this one detached meanwhile: its grid is not the run's.
        if (registry->latest(owner) != viewer || !(viewer->attached || force))
            throw client::Cancelled();
        auto working = work();
        co_await std::move(working);
    } catch (...) {
        // Held back until the turn is finished; otherwise the next resize in the chain would wait
        // forever.
        failure = std::current_exception();
    }
    // Compared by id, because a later resize may have replaced this entry and must still count as
    // under way.
    std::erase_if(registry->resizing, [&](const auto& entry) {
        return entry.first == owner && entry.second->id == turn->id;
    });
    turn->finish();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace quorlex::store
