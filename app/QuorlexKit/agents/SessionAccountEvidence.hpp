// The account evidence of the sessions a view shows (the header's one, the sidebar's rows): its
// own account, else for a plain shell on this computer what the folder lookup and the chosen
// browser account tell. Each session keeps its own lookup state; the folder lookup runs on a
// worker, once per run of the session and connection, and a lookup finished for another run or
// connection, or for a session no longer shown, is dropped.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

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

    // Starts the folder lookup when the session's history source is new. `identities`: the
    // slots of the store's profiles when worked out once for many sessions.
    std::optional<store::SessionProfileEvidence> evidence(const SessionSnapshot& session,
                                                          const store::ProfileIdentities* identities = nullptr);
    // Forgets the lookups of the sessions no longer shown.
    void keepOnly(const std::function<bool(const std::string& session)>& shown);

  signals:
    // A lookup finished: the evidence may have changed.
    void changed();

  private:
    struct Lookup {
        std::optional<store::LocalHistorySource> lookingFor;
        std::optional<store::HistoryLookup> found;
    };
    QCoro::Task<void> lookUp(std::string session, store::LocalHistorySource source);

    store::QuorAppStore& store_;
    // Where this computer's default daemon keeps its socket and the holders their history.
    std::string home_;
    std::map<std::string, Lookup> lookups_;  // by session id
};

}  // namespace quorlex::agents
