// Which browser profile opens the links of a session. A session of this computer with a known
// agent account opens them in that account's profile; a session elsewhere, or a shell whose
// agent account is unknown, asks once which account of this computer to use and remembers the
// answer for that run of the session on that connection (user defaults
// "sessionBrowserBindings"). Every question and answer carries the daemon client and terminal
// generation it was made under, so nothing made under another connection takes effect.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QUuid>

#include "model/DeviceSummary.hpp"
#include "model/ProfileSummary.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/BrowserSessionIdentity.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::store {

class QuorAppStore;
class RouterStore;

// The connection an action was made under.
struct SessionBrowserSource {
    std::weak_ptr<client::QuorRadozuClient> client;
    std::uint64_t generation = 0;
    bool is(const std::shared_ptr<client::QuorRadozuClient>& now, std::uint64_t nowGeneration) const;
};

// A pending question: which account's browser opens this session's links.
struct SessionBrowserChoice {
    QUuid id;
    BrowserSessionIdentity target;
    SessionBrowserSource source;
    std::optional<std::string> url;
    bool matches(const SessionSnapshot& session, const std::shared_ptr<client::QuorRadozuClient>& client,
                 std::uint64_t generation) const;
};

// "<provider>:<id>|<e-mail in lower case>".
std::string browserBindingValue(const ProfileSummary& profile);
// The socket path of a live socket; a remote endpoint without user, password, query and
// fragment; none in the demo or disconnected (and for an endpoint that does not parse).
std::optional<std::string> browserConnectionKey(const ConnectionBadgeState& connection);
// Connection, device, id and start of the run, and for an agent its kind, provider and profile.
std::string sessionBrowserBindingKey(const std::string& connection, const SessionSnapshot& session);
// False only for a session of exactly one listed, local device that (for a shell) has a known
// agent account.
bool needsBrowserBinding(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices);
// The one listed account of the same provider with the same trimmed e-mail, case aside.
const ProfileSummary* browserProfileOnMac(const ProfileSummary& account,
                                          const std::vector<ProfileSummary>& profiles);

class SessionBrowser : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* bindingsKey = "sessionBrowserBindings";

    SessionBrowser(QuorAppStore& store, RouterStore& router, QObject* parent = nullptr);

    const std::optional<SessionBrowserChoice>& choice() const { return choice_; }
    const std::map<std::string, std::string>& bindings() const { return bindings_; }
    SessionBrowserSource currentSource() const;

    // The router's accounts on a local socket, this computer's accounts when remote, else none.
    std::vector<ProfileSummary> candidateProfiles() const;
    bool needsChoice(const SessionSnapshot& session) const;
    // The account whose browser profile opens the session's links, or none.
    std::optional<ProfileSummary> accountFor(const SessionSnapshot& session) const;
    // The store's current run of that session, while the source is still the store's.
    const SessionSnapshot* liveSession(const SessionSnapshot& session, const SessionBrowserSource& source) const;
    bool hasBrowserProfile(const ProfileSummary& profile) const;

    // Opens the link (none: the browser alone) in the session's account's profile, else asks.
    void open(const std::optional<std::string>& url, const SessionSnapshot& session,
              const SessionBrowserSource& source);
    void present(const SessionSnapshot& session, const SessionBrowserSource& source,
                 const std::optional<std::string>& url);
    // Remembers the account for the session when `choice` is still the question asked.
    bool bind(const ProfileSummary& account, const SessionSnapshot& session, const SessionBrowserChoice& choice);
    // Closes the question `id`, when it is still the one asked.
    void dismiss(const QUuid& id);

  signals:
    void choiceChanged();

  private:
    std::optional<std::string> connectionKey() const;

    QuorAppStore& store_;
    RouterStore& router_;
    std::optional<SessionBrowserChoice> choice_;
    std::map<std::string, std::string> bindings_;
};

}  // namespace quorlex::store
