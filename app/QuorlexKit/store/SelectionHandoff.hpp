// The selected run kept in the saved presentation, and the watch that follows its hand-off: when
// the run the user watched live ends, the device's activity log says which session took its
// work over. Part of the core: the snapshot apply and the selection restore call it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>
#include <QPointer>

#include "store/HandoffBookmark.hpp"
#include "store/SessionHandoffWatch.hpp"

namespace quorlex::store {

class QuorAppStore;

class SelectionHandoff {
  public:
    explicit SelectionHandoff(QuorAppStore& store) : store_(store) {}

    // Where a session lives and through which connection it is seen; none when a hand-off of
    // it cannot be followed from here.
    std::optional<SessionHandoffWatch::Scope> handoffScope(const SessionSnapshot& session) const;
    std::optional<HandoffBookmark> handoffBookmark(const SessionSnapshot& session,
                                                   bool viewedLive) const;
    // Keeps the selected run in the saved presentation.
    void syncSelectedSessionPresentation();
    std::optional<HandoffBookmark> selectedLiveBookmark() const;
    // After each snapshot read: watches a selected run seen ending while live, and asks the
    // activity log for its successor when one may be in the snapshot.
    void updateHandoffWatch(const std::optional<HandoffBookmark>& previous, bool poll);
    std::vector<const SessionSnapshot*> handoffCandidates(const SessionHandoffWatch& watch) const;
    std::optional<std::pair<SessionSnapshot, HandoffBookmark>> restoredHandoff() const;
    std::optional<std::string> restoredSelectionID(const std::string& id) const;
    const std::shared_ptr<SessionHandoffWatch>& handoffWatch() const { return handoffWatch_; }
    void dropWatch() { handoffWatch_.reset(); }
    // Tests move the watch's clock on without waiting.
    void setHandoffClock(std::function<SessionHandoffWatch::Clock::time_point()> clock) {
        handoffClock_ = std::move(clock);
    }
    // Restores the selection of a workspace read with nothing selected; gives the bookmark the
    // watch is to compare with.
    std::optional<HandoffBookmark> restoreSelection(std::optional<HandoffBookmark> previous);

  private:
    static QCoro::Task<void> readHandoffActivity(QPointer<QuorAppStore> self,
                                                 std::shared_ptr<SessionHandoffWatch> watch,
                                                 SessionHandoffWatch::Scope scope);
    SessionHandoffWatch::Clock::time_point handoffNow() const {
        return handoffClock_ ? handoffClock_() : SessionHandoffWatch::Clock::now();
    }

    QuorAppStore& store_;
    std::shared_ptr<SessionHandoffWatch> handoffWatch_;
    std::function<SessionHandoffWatch::Clock::time_point()> handoffClock_;
};

}  // namespace quorlex::store
