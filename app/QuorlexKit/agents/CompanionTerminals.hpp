// Which agent sessions show their companion shell, and the starting of that shell. A companion
// is an ordinary shell session in the agent's folder on the agent's device; only its workspace,
// "quor-companion/" and the agent's id (or a key a successor inherited), makes it one. The shown
// set is kept per workspace connection in the settings; starts in flight and the sentence of a
// failed start live as long as the object.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSettings>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/SessionSnapshot.hpp"
#include "store/CompanionShells.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

class CompanionTerminals : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* workspacePrefix = "quor-companion/";
    static constexpr const char* startFailedText = "The shell could not start.";

    struct Saved {
        std::set<std::string> shown;
        std::map<std::string, std::string> workspaces;
        bool operator==(const Saved&) const = default;
    };

    // `scope` is the connection's preferences scope; without one, or without `defaults`,
    // nothing is kept across launches.
    CompanionTerminals(std::optional<std::string> scope, QSettings* defaults,
                       QObject* parent = nullptr);

    const std::optional<std::string>& key() const { return key_; }
    const Saved& saved() const { return saved_; }
    const std::set<std::string>& starting() const { return starting_; }
    const std::map<std::string, std::string>& failures() const { return failures_; }
    bool isShown(const std::string& agentId) const { return saved_.shown.count(agentId) > 0; }

    static bool isCompanionShell(const SessionSnapshot& session);
    static bool isLive(const SessionSnapshot& session);
    std::string companionWorkspace(const std::string& agentId) const;
    // The agent's companion among `sessions`: live before ended, then the later start, then the
    // greater id.
    const SessionSnapshot* companionSession(const SessionSnapshot& agent,
                                            const std::vector<SessionSnapshot>& sessions) const;
    // Whether a session may be listed on its own (a companion of a listed agent may not).
    bool admitsShell(const SessionSnapshot& session,
                     const std::vector<SessionSnapshot>& sessions) const;
    std::vector<const SessionSnapshot*> removingCompanionShells(
        const std::vector<const SessionSnapshot*>& sessions) const;
    // `companionWorkspace` as the store's filters take it; it lives as long as this object.
    store::CompanionWorkspaceOf workspaceOf() const;
    // The request key of the next start: the same agent with the same earlier companion always
    // gives the same key, so a retried start is recognised.
    std::string requestKey(const SessionSnapshot& agent,
                           const std::vector<SessionSnapshot>& sessions) const;

    // Shows a hidden pane (starting the shell when none is alive) or hides a shown one.
    void toggle(const SessionSnapshot& agent, store::QuorAppStore& store);
    // Starts the companion shell of a shown agent that has none alive.
    QCoro::Task<void> ensureCompanion(SessionSnapshot agent, QPointer<store::QuorAppStore> store);
    // Why the agent cannot have a companion terminal here, or none.
    static std::optional<std::string> unavailableReason(const SessionSnapshot& agent,
                                                        const store::QuorAppStore& store);
    // A continued session keeps its predecessor's companion and pane.
    void carryOver(const std::string& previousId, const SessionSnapshot& next,
                   const std::vector<SessionSnapshot>& sessions);

    void save();

  signals:
    void changed();

  private:
    void load(QSettings* defaults);

    std::optional<std::string> key_;
    QPointer<QSettings> defaults_;
    Saved saved_;
    std::set<std::string> starting_;
    std::map<std::string, std::string> failures_;
};

}  // namespace quorlex::agents
