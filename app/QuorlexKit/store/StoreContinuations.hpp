// Sessions continued on another account: the chain from the first session to the newest, the
// anchor a continued project is presented under, and the session a staged continuation leads
// to. Part of the core: each snapshot apply reads the chains again.
#pragma once

#include <optional>
#include <string>

#include "model/ProjectContinuationIndex.hpp"
#include "model/StateSnapshot.hpp"
#include "store/Observable.hpp"

namespace quorlex::store {

class QuorAppStore;

class StoreContinuations {
  public:
    explicit StoreContinuations(QuorAppStore& store) : store_(store) {}

    const ProjectContinuationIndex& index() const { return index_; }
    // The newest session that continues `session`, or the session itself.
    const SessionSnapshot& continuingSession(const SessionSnapshot& session) const;
    // The session `session` continues, or the session itself.
    const SessionSnapshot& originSession(const SessionSnapshot& session) const;
    // The id a selection of `id` names: the first session of its continuation chain.
    std::string selectionID(const std::string& id) const;
    // The session the selected one continues, while a newer one is shown for it.
    const std::optional<SessionSnapshot>& selectedProjectAnchor() const {
        return selectedProjectAnchor_;
    }
    // The snapshot a session is presented and renamed under: the selected anchor when it
    // continues into this very run, else the session's origin.
    const SessionSnapshot& projectAnchor(const SessionSnapshot& session) const;
    // The session a staged continuation already leads to, while every record bears it out.
    const SessionSnapshot* stagedContinuationTarget(const ProjectContinuation& link) const;

  private:
    QuorAppStore& store_;
    ProjectContinuationIndex index_;
    Observable<std::optional<SessionSnapshot>> selectedProjectAnchor_;
    friend class QuorAppStore;
};

}  // namespace quorlex::store
