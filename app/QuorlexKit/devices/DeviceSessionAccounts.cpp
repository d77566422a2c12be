/*
 * Turns a device's session snapshots into a sorted list of accounts with two counters, and draws
 * that list as a row of glyph badges. A session is first classified into a provider, a possible
 * identity and an original flag, then merged into the entry with the same key. Original folders of
 * shells are looked up on a worker, so the row draws at once with what it has and again when the
 * answers are in. An answer belongs to one client, generation and set of shells, and drawing
 * ignores it once these differ. Rows share the last complete answer through one static slot.
 */
#include "devices/DeviceSessionAccounts.hpp"

#include <algorithm>
#include <memory>

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include "accounts/AccountProviderGlyph.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "client/WorkerPools.hpp"
#include "model/SessionActivity.hpp"
#include "store/QuorAppStore.hpp"
#include "terminal/TerminalConversationHistory.hpp"
#include "ui/Theme.hpp"

namespace quorlex::devices {

namespace {

using Key = store::OriginalConversationProfiles::Key;

// Compares field by field; a holder id seen again with another start time is a different key, so a
// folder found for the earlier one does not carry over.
bool sameKey(const Key& a, const Key& b) {
    return a.device == b.device && a.holder == b.holder && a.startedAt == b.startedAt;
}

// How a session adds to an account; none when it adds to none.
struct Counted {
    std::string provider;
    // Empty when the provider is known but no profile was matched; the account's key then has no
    // colour slot.
    std::optional<store::ProfileIdentity> identity;
    bool original = false;
};

// Settles a shell by the strongest evidence first: an identity already resolved, then the profile
// folder of its original conversation, then the bare provider. Only the folder step sets the
// original flag.
std::optional<Counted> countedShell(const SessionSnapshot& s, bool local,
                                    std::optional<store::ProfileIdentity> identity,
                                    const std::vector<ProfileSummary>& profiles,
                                    const store::ProfileIdentities& identities,
                                    const std::map<std::string, std::string>& originals) {
    const auto phase = SessionActivity(s).phase;
    // A shell in either phase adds to no account, whatever identity or folder is known for it, so
    // this test comes before the others.
    if (phase == SessionActivity::Phase::handoff || phase == SessionActivity::Phase::shell) return std::nullopt;
    const auto provider = store::sessionAgentProvider(s);
    if (identity) return Counted{identity->provider, identity, false};
    // A writer, a paired device or a Claude agent says nothing of a Codex folder.
    const bool folderMayTell = !s.currentWriter && local && (!provider || *provider == "codex");
    // A folder that matches no listed profile is not an error: the shell falls through and may
    // still count under its provider alone.
    if (const auto folder = originals.find(s.id); folderMayTell && folder != originals.end()) {
        if (const auto* profile = store::OriginalConversationProfiles::profileForFolder(folder->second, profiles)) {
            auto origin = identities.identity(*profile);
            return Counted{origin.provider, origin, true};
        }
    }
    if (!provider) return std::nullopt;
    return Counted{*provider, std::nullopt, false};
}

std::optional<Counted> counted(const SessionSnapshot& s, bool local, const std::vector<DeviceSummary>& devices,
                               const std::vector<ProfileSummary>& profiles, const store::ProfileIdentities& identities,
                               const std::map<std::string, std::string>& originals) {
    // Resolved once for both branches; the shell branch takes it over by move, the agent branch
    // puts it in its own result.
    auto identity = store::sessionIdentity(s, devices, profiles, identities);
    if (s.kind == SessionKind::shell) return countedShell(s, local, std::move(identity), profiles, identities, originals);
    const char* word = s.kind == SessionKind::claude ? "claude" : "codex";
    // The session's kind and its provider text must agree. A session of kind claude whose provider
    // reads "codex" is left out rather than counted under either.
    if (s.provider != word) return std::nullopt;
    const auto provider = store::sessionAgentProvider(s);
    if (!provider) return std::nullopt;
    return Counted{*provider, std::move(identity), false};
}

std::string displayName(const DeviceSessionAccount& a) {
    if (a.identity) return a.identity->name;
    return a.id.remoteProfile.value_or("");
}

// Orders by provider, then shown name, then colour slot, with a slotted entry ahead of one
// without. For equal provider and name, slots 1, 3 and none come out in that order; two entries
// without a slot compare as equal.
bool listedBefore(const DeviceSessionAccount& a, const DeviceSessionAccount& b) {
    if (a.id.provider != b.id.provider) return a.id.provider < b.id.provider;
    const std::string an = displayName(a), bn = displayName(b);
    if (an != bn) return an < bn;
    if (a.id.colorSlot && b.id.colorSlot) return *a.id.colorSlot < *b.id.colorSlot;
    return a.id.colorSlot.has_value() && !b.id.colorSlot;
}

// The controls are rebuilt on every workspace change; the last answer carries over to the new
// row while its connection lives, so a migrated conversation's badge does not blink.
struct LastAnswer {
    // Weak, so the cache does not keep a replaced client alive. The lookup itself holds just an
    // address, which a later client could be given again; an expired pointer here still tells the
    // two apart.
    std::weak_ptr<client::QuorRadozuClient> client;
    DeviceSessionLookup lookup;
    std::map<std::string, std::string> folders;
};
std::optional<LastAnswer>& lastAnswer() {
    static std::optional<LastAnswer> answer;
    return answer;
}

}  // namespace

bool DeviceSessionLookup::operator==(const DeviceSessionLookup& o) const {
    // The four-iterator form of std::equal also compares lengths, so a shell added or gone makes
    // the lookups differ.
    return client == o.client && generation == o.generation &&
           std::equal(keys.begin(), keys.end(), o.keys.begin(), o.keys.end(), sameKey);
}

// Gives a value only when asking makes sense; none means that no folder is fetched and none is
// used in drawing.
std::optional<DeviceSessionLookup> deviceSessionLookup(const DeviceCardReadout& readout,
                                                       const store::ConnectionBadgeState& connection,
                                                       const void* client, std::uint64_t generation,
                                                       const std::string& home) {
    if (!readout.device.isLocal || readout.status != FleetDeviceStatus::online) return std::nullopt;
    // Only the default daemon's holders leave their history where this computer reads it.
    if (connection.kind != store::ConnectionBadgeState::Kind::liveSocket ||
        connection.where != home + "/.local/state/quor/quord/quord.sock")
        return std::nullopt;
    DeviceSessionLookup lookup{client, generation, {}};
    for (const auto& s : readout.sessions)
        if (s.kind == SessionKind::shell) lookup.keys.push_back(Key{s.deviceId, s.id, s.startedAt});
    if (lookup.keys.empty()) return std::nullopt;
    // Puts the keys in one order, so the same shells listed in another order by a later snapshot
    // still compare equal.
    std::sort(lookup.keys.begin(), lookup.keys.end(), [](const Key& a, const Key& b) { return a.holder < b.holder; });
    return lookup;
}

std::vector<DeviceSessionAccount> deviceSessionAccounts(const std::vector<SessionSnapshot>& sessions,
                                                        const std::vector<DeviceSummary>& devices,
                                                        const std::vector<ProfileSummary>& profiles,
                                                        const std::map<std::string, std::string>& originals) {
    const auto identities = store::ProfileIdentities::of(profiles);
    std::vector<DeviceSessionAccount> accounts;
    for (const auto& s : sessions) {
        // The device id must be listed exactly once. Unknown and duplicated ids are skipped, and
        // the find below can then be dereferenced without an end check.
        const auto listed = std::count_if(devices.begin(), devices.end(), [&](const DeviceSummary& d) { return d.id == s.deviceId; });
        if (listed != 1) continue;
        const bool local = std::find_if(devices.begin(), devices.end(), [&](const DeviceSummary& d) {
                               return d.id == s.deviceId;
                           })->isLocal;
        const auto c = counted(s, local, devices, profiles, identities, originals);
        if (!c) continue;
        DeviceSessionAccount::Key key{c->provider, std::nullopt, std::nullopt};
        if (c->identity) key.colorSlot = c->identity->colorSlot;
        // The reported profile id becomes part of the key only for agent sessions of a paired
        // device, and not when it is empty or "default". Two such sessions with different ids thus
        // get separate entries even if neither has an identity.
        if (!local && s.kind != SessionKind::shell && !s.profileId.empty() && s.profileId != "default")
            key.remoteProfile = s.profileId;
        auto found = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.id == key; });
        if (found == accounts.end()) found = accounts.insert(accounts.end(), DeviceSessionAccount{key, c->identity, 0, 0});
        // Picks the counter, then increments it. Two agent sessions and one migrated shell on the
        // same key give one entry with current 2 and original 1.
        ++(c->original ? found->original : found->current);
    }
    // Stable, so entries that compare equal stay in the order in which their first sessions were
    // met.
    std::stable_sort(accounts.begin(), accounts.end(), listedBefore);
    return accounts;
}

// Adds a line only for a counter above zero. With current 2 and original 1 the account line is
// followed by "2 open sessions" and "Original account for 1 migrated conversation". The label
// argument is used only when there is an identity.
std::string DeviceSessionAccount::helpText(const std::string& identityLabel) const {
    std::string text;
    if (identity) {
        text = identityLabel;
    } else {
        text = std::string(id.provider == "claude" ? "Claude Code" : "Codex") + " \u00b7 " +
               id.remoteProfile.value_or("Account unconfirmed");
    }
    if (current >= 1) text += "\n" + std::to_string(current) + (current == 1 ? " open session" : " open sessions");
    if (original == 1) text += "\nOriginal account for 1 migrated conversation";
    if (original > 1) text += "\nOriginal account for " + std::to_string(original) + " migrated conversations";
    if (id.remoteProfile) text += "\nProfile ID reported by this paired device";
    return text;
}

DeviceSessionAccountsRow::DeviceSessionAccountsRow(store::QuorAppStore& store, DeviceCardReadout readout,
                                                   QWidget* parent)
    : QWidget(parent), store_(store), readout_(std::move(readout)) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(4);
    lookup_ = deviceSessionLookup(readout_, store_.connectionState(), store_.client().get(),
                                  store_.terminalInputGeneration(), QDir::homePath().toStdString());
    const auto& last = lastAnswer();
    // Seeds the row from the shared slot only if client and lookup both match. The fetch below
    // still runs, so a carried answer is replaced by a new one.
    if (lookup_ && last && last->client.lock() == store_.client() && last->lookup == *lookup_)
        fetched_.emplace(last->lookup, last->folders);
    if (lookup_) fetchOriginals(*lookup_);
    render();
}

// Takes the lookup by value because the coroutine outlives the constructor's call; its frame must
// own the keys across the suspensions.
QCoro::Task<void> DeviceSessionAccountsRow::fetchOriginals(DeviceSessionLookup lookup) {
    QPointer<DeviceSessionAccountsRow> self(this);
    std::map<std::string, std::string> folders;
    for (const auto& key : lookup.keys) {
        // The key is copied into the job, which runs on another thread and must not refer to this
        // frame or the row.
        auto job = [key] { return terminal::originalConversationProfiles().folder(key); };
        auto folder = co_await client::onWorker(client::WorkPriority::userInitiated, std::move(job));
        // The row went away, or its connection was replaced while asking.
        if (!self || lookup_ != lookup) co_return;
        // Stored under the holder, which is the shell session's id, as the classification looks it
        // up by that id.
        if (folder) folders[key.holder] = *folder;
        else folders.erase(key.holder);
    }
    // Copies into the shared slot before the next line moves both values away. This point is
    // reached only after the last key is answered, so a partial answer is neither shared nor
    // drawn.
    lastAnswer() = LastAnswer{store_.client(), lookup, folders};
    fetched_.emplace(std::move(lookup), std::move(folders));
    render();
}

void DeviceSessionAccountsRow::render() {
    // Computed anew rather than read from lookup_, because the connection may have changed since
    // the fetch began; a mismatch draws the row without original folders.
    const auto current = deviceSessionLookup(readout_, store_.connectionState(), store_.client().get(),
                                             store_.terminalInputGeneration(), QDir::homePath().toStdString());
    static const std::map<std::string, std::string> none;
    const bool answered = current && fetched_ && fetched_->first == *current;
    const auto& snapshot = store_.snapshot();
    accounts_ = deviceSessionAccounts(readout_.sessions, snapshot.devices, snapshot.profiles,
                                      answered ? fetched_->second : none);
    // takeAt hands the layout item over without deleting its widget, so both are deleted here. On
    // the first call the layout is empty and the loop does nothing.
    while (auto* item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const qreal ratio = devicePixelRatioF();
    for (const auto& a : accounts_) {
        auto* badge = new QLabel(this);
        badge->setFixedSize(19, 18);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(a.identity ? accounts::accountGlyphPixmap(*a.identity, 19, ratio)
                                    : accounts::unconfirmedProviderPixmap(
                                          a.id.provider, ui::Theme::color(ui::SystemColor::secondary), ratio));
        const QString help = QString::fromStdString(
            a.helpText(a.identity ? accounts::identityAccessibilityLabel(*a.identity).toStdString() : std::string()));
        // The badge holds only a pixmap, so the same text also serves as its accessible name.
        badge->setToolTip(help);
        badge->setAccessibleName(help);
        row_->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // With no accounts the row hides, and a layout around it then gives it no space.
    setVisible(!accounts_.empty());
}

}  // namespace quorlex::devices
