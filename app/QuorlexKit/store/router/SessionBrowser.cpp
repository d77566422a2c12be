/*
 * Routes a session's link either straight to the browser profile of its account or to a pending
 * question about which account to use. The entry point is open, which swaps the passed session for
 * the store's current one, resolves its account and hands the link to the router, or falls through
 * to present. The answer comes back through bind, which accepts it only while the same question is
 * pending, then updates the bindings that accountFor reads on the next link. Client and terminal
 * generation are compared again at these steps, because the store may have moved to another
 * connection in between.
 */
#include "store/router/SessionBrowser.hpp"

#include <QSettings>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

#include "model/SessionActivity.hpp"
#include "store/router/ChromeSetup.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::store {

namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values, hence the unsigned char. The work goes byte
    // by byte, so in the default C locale letters outside ASCII keep their case.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Compares ownership rather than addresses, so an expired client does not match a new one
// allocated at the same address. A null current client matches nothing.
bool sameClient(const std::weak_ptr<client::QuorRadozuClient>& seen,
                const std::shared_ptr<client::QuorRadozuClient>& now) {
    return now && !seen.owner_before(now) && !now.owner_before(seen);
}

std::map<std::string, std::string> readBindings(QSettings* defaults) {
    if (!defaults) return {};
    const QVariant stored = defaults->value(QString::fromLatin1(SessionBrowser::bindingsKey));
    std::map<std::string, std::string> out;
    // A missing entry converts to an empty map, so a first start yields no bindings.
    const QVariantMap map = stored.toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One value of another type makes the whole dictionary unreadable.
        if (it.value().typeId() != QMetaType::QString) return {};
        out.emplace(it.key().toStdString(), it.value().toString().toStdString());
    }
    return out;
}

}  // namespace

bool SessionBrowserSource::is(const std::shared_ptr<client::QuorRadozuClient>& now,
                              std::uint64_t nowGeneration) const {
    return sameClient(client, now) && generation == nowGeneration;
}

bool SessionBrowserChoice::matches(const SessionSnapshot& session,
                                   const std::shared_ptr<client::QuorRadozuClient>& client,
                                   std::uint64_t generation) const {
    return source.is(client, generation) && target == BrowserSessionIdentity::of(session);
}

// The e-mail is part of the value, so a binding stops matching once the account under that id has
// another address. Provider "codex" with id "p1" and no e-mail gives "codex:p1|".
std::string browserBindingValue(const ProfileSummary& profile) {
    return profile.provider + ":" + profile.id + "|" + lowered(profile.email.value_or(""));
}

std::optional<std::string> browserConnectionKey(const ConnectionBadgeState& connection) {
    using Kind = ConnectionBadgeState::Kind;
    if (connection.kind == Kind::liveSocket) return connection.where;
    if (connection.kind != Kind::remoteHTTP) return std::nullopt;
    QUrl url(QString::fromStdString(connection.where), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    // Bindings are stored under this key, so credentials and query must not reach it; dropping
    // them also keeps earlier answers found when only those parts change.
    url.setUserInfo({});
    url.setQuery(QString());
    url.setFragment(QString());
    return url.toString().toStdString();
}

std::string sessionBrowserBindingKey(const std::string& connection, const SessionSnapshot& session) {
    // The start time makes a new run under the same id ask again. A shell gives "/s|d1|7|100"; a
    // codex agent with provider "codex" and profile "p1" appends "|codex|codex|p1". Changing this
    // format orphans the stored bindings.
    std::string key = connection + "|" + session.deviceId + "|" + session.id + "|" + std::to_string(session.startedAt);
    if (session.kind != SessionKind::shell)
        key += std::string("|") + (session.kind == SessionKind::claude ? "claude" : "codex") + "|" +
               session.provider + "|" + session.profileId;
    return key;
}

bool needsBrowserBinding(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices) {
    if (session.kind == SessionKind::shell && !terminalAccount(session)) return true;
    const DeviceSummary* only = nullptr;
    int matched = 0;
    // The count rises only on an equal id, and the pointer keeps the first match. No match or two
    // matches both mean a choice is needed, even if the first is local, and the pointer is read
    // only when the count is 1.
    for (const auto& d : devices)
        if (d.id == session.deviceId && ++matched == 1) only = &d;
    return !(matched == 1 && only->isLocal);
}

// The result points into the passed list, so that list must outlive it.
const ProfileSummary* browserProfileOnMac(const ProfileSummary& account,
                                          const std::vector<ProfileSummary>& profiles) {
    const std::string email = lowered(trimmed(account.email.value_or("")));
    // Without this, an account lacking an e-mail could match a listed one whose e-mail is blank.
    if (email.empty()) return nullptr;
    const ProfileSummary* found = nullptr;
    for (const auto& p : profiles) {
        if (p.provider != account.provider || !p.email || lowered(trimmed(*p.email)) != email) continue;
        // A second match makes the account ambiguous, so neither is picked.
        if (found) return nullptr;
        found = &p;
    }
    return found;
}

SessionBrowser::SessionBrowser(QuorAppStore& store, RouterStore& router, QObject* parent)
    : QObject(parent), store_(store), router_(router), bindings_(readBindings(store.selectionDefaults())) {
    // A question asked for the previous workspace's session is not this one's.
    connect(&store_.events(), &StoreEvents::connectionSwitching, this, [this] {
        // Bindings survive the switch because their keys contain the connection; only the question
        // is dropped.
        if (!choice_) return;
        choice_.reset();
        emit choiceChanged();
    });
}

SessionBrowserSource SessionBrowser::currentSource() const {
    return {store_.client(), store_.terminalInputGeneration()};
}

std::optional<std::string> SessionBrowser::connectionKey() const {
    return browserConnectionKey(store_.connectionState());
}

std::vector<ProfileSummary> SessionBrowser::candidateProfiles() const {
    using Kind = ConnectionBadgeState::Kind;
    switch (store_.connectionState().kind) {
        case Kind::liveSocket: return store_.snapshot().profiles;
        case Kind::remoteHTTP: return router_.browserProfilesOnMac();
        default: return {};
    }
}

bool SessionBrowser::needsChoice(const SessionSnapshot& session) const {
    return needsBrowserBinding(session, store_.snapshot().devices);
}

bool SessionBrowser::hasBrowserProfile(const ProfileSummary& profile) const {
    return router_.chromeProfileFolder(profile, std::nullopt).has_value();
}

std::optional<ProfileSummary> SessionBrowser::accountFor(const SessionSnapshot& session) const {
    const auto connection = connectionKey();
    if (!connection) return std::nullopt;
    // The stored value is looked up among the current candidates, so a removed or changed account
    // yields none and open asks again. An agent session also requires its own provider, while a
    // shell accepts any.
    if (needsChoice(session)) {
        const auto bound = bindings_.find(sessionBrowserBindingKey(*connection, session));
        if (bound == bindings_.end()) return std::nullopt;
        for (const auto& p : candidateProfiles()) {
            if (session.kind != SessionKind::shell && p.provider != session.provider) continue;
            if (browserBindingValue(p) == bound->second) return p;
        }
        return std::nullopt;
    }
    const auto account = terminalAccount(session);
    if (!account) return std::nullopt;
    const ProfileSummary* found = nullptr;
    for (const auto& p : store_.snapshot().profiles) {
        if (p.provider != account->first || p.id != account->second) continue;
        if (found) return std::nullopt;
        found = &p;
    }
    if (!found) return std::nullopt;
    // On a remote connection the account found is the remote router's, so it is translated to this
    // computer's account by provider and e-mail.
    if (store_.connectionState().kind != ConnectionBadgeState::Kind::remoteHTTP) return *found;
    if (const auto* here = browserProfileOnMac(*found, router_.browserProfilesOnMac())) return *here;
    return std::nullopt;
}

// The result points into the store's snapshot; use it before that snapshot changes.
const SessionSnapshot* SessionBrowser::liveSession(const SessionSnapshot& session,
                                                   const SessionBrowserSource& source) const {
    if (!source.is(store_.client(), store_.terminalInputGeneration()) || !connectionKey()) return nullptr;
    const auto identity = BrowserSessionIdentity::of(session);
    for (const auto& s : store_.snapshot().sessions)
        if (BrowserSessionIdentity::of(s) == identity) return &s;
    return nullptr;
}

void SessionBrowser::open(const std::optional<std::string>& url, const SessionSnapshot& session,
                          const SessionBrowserSource& source) {
    if (url && !isOpenableWebURL(*url)) return;
    const SessionSnapshot* live = liveSession(session, source);
    if (!live) return;
    // A known account without a browser profile here also leads to the question.
    if (const auto account = accountFor(*live); account && hasBrowserProfile(*account))
        return router_.openInChromeProfile(*account, url);
    present(*live, source, url);
}

void SessionBrowser::present(const SessionSnapshot& session, const SessionBrowserSource& source,
                             const std::optional<std::string>& url) {
    const SessionSnapshot* live = liveSession(session, source);
    if (!live) return;
    // The fresh id replaces any earlier question, so a late answer or dismissal carrying the old
    // id does nothing.
    choice_ = SessionBrowserChoice{QUuid::createUuid(), BrowserSessionIdentity::of(*live), source, url};
    emit choiceChanged();
}

bool SessionBrowser::bind(const ProfileSummary& account, const SessionSnapshot& session,
                          const SessionBrowserChoice& choice) {
    // Every check runs before anything is written, so a refusal leaves both the question and the
    // bindings as they were.
    if (!choice_ || choice_->id != choice.id) return false;
    if (!choice.matches(session, store_.client(), store_.terminalInputGeneration())) return false;
    const SessionSnapshot* live = liveSession(session, choice.source);
    const auto connection = connectionKey();
    if (!live || !connection || !needsChoice(*live)) return false;
    if (live->kind != SessionKind::shell && account.provider != live->provider) return false;
    if (!hasBrowserProfile(account)) return false;
    bindings_[sessionBrowserBindingKey(*connection, *live)] = browserBindingValue(account);
    // The whole map is written back each time. Without settings the answer lasts as long as this
    // object.
    if (QSettings* defaults = store_.selectionDefaults()) {
        QVariantMap map;
        for (const auto& [key, value] : bindings_)
            map.insert(QString::fromStdString(key), QString::fromStdString(value));
        defaults->setValue(QString::fromLatin1(bindingsKey), map);
    }
    // The argument may refer to the member being cleared here, so it must not be read afterwards.
    // The link it carries is not opened by this method.
    choice_.reset();
    emit choiceChanged();
    return true;
}

void SessionBrowser::dismiss(const QUuid& id) {
    if (!choice_ || choice_->id != id) return;
    choice_.reset();
    emit choiceChanged();
}

}  // namespace quorlex::store
