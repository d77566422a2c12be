// The account evidence of the session a view shows: its own account, else for a plain shell on
// this computer what the folder lookup and the chosen browser account tell. The folder lookup
// runs on a worker, once per run of the session and connection; a lookup finished for another
// run or connection is dropped.
#pragma once

#include <optional>

#include <QObject>
#include <qcorotask.h>

#include "model/SessionSnapshot.hpp"
#include "store/router/SessionProfileEvidence.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class SessionAccountEvidence : public QObject {
    Q_OBJECT
  public:
    explicit SessionAccountEvidence(store::QuorAppStore& store, QObject* parent = nullptr);

    // Starts the folder lookup when the session's history source is new.
    std::optional<store::SessionProfileEvidence> evidence(const SessionSnapshot& session);

  signals:
    // A lookup finished: the evidence may have changed.
    void changed();

  private:
    QCoro::Task<void> lookUp(store::LocalHistorySource source);

    store::QuorAppStore& store_;
    std::optional<store::LocalHistorySource> lookingFor_;
    std::optional<store::HistoryLookup> lookup_;
};

}  // namespace quorlex::agents
