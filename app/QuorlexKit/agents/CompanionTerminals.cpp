/*
 * Finds the companion shell of an agent by its workspace and starts one when a shown agent has
 * none alive. The saved state changes in toggle and carryOver, which store it and then emit
 * changed. toggle queues ensureCompanion, which checks the store's snapshot, marks the agent in
 * starting_, waits for the spawn and records a failure in failures_. Listeners take changed as a
 * cue to read the sets again.
 */
#include "agents/CompanionTerminals.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "agents/AgentSidebarLayout.hpp"
#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"

namespace quorlex::agents {

// A scope of "work" gives the key "work.terminals". Without a scope key_ stays empty, so load and
// save return at once and the sets live in memory alone.
CompanionTerminals::CompanionTerminals(std::optional<std::string> scope, QSettings* defaults,
                                       QObject* parent)
    : QObject(parent), defaults_(defaults) {
    if (scope) key_ = *scope + ".terminals";
    load(defaults);
}

void CompanionTerminals::load(QSettings* defaults) {
    if (!key_ || !defaults) return;
    const QByteArray data = defaults->value(QString::fromStdString(*key_)).toByteArray();
    if (data.isEmpty()) return;
    // Both keys are required: anything else is ignored as a whole.
    const auto json = nlohmann::json::parse(data.toStdString(), nullptr, false);
    // The parser is told not to throw; broken text gives a discarded value, which is not an object
    // and ends here.
    if (!json.is_object() || !json.contains("shown") || !json.contains("workspaces") ||
        !json["shown"].is_array() || !json["workspaces"].is_object())
        return;
    // Filled aside and moved into saved_ at the end, so one entry of the wrong type leaves the
    // earlier state whole.
    Saved read;
    for (const auto& id : json["shown"]) {
        if (!id.is_string()) return;
        read.shown.insert(id.get<std::string>());
    }
    for (const auto& [agent, workspace] : json["workspaces"].items()) {
        if (!workspace.is_string()) return;
        read.workspaces[agent] = workspace.get<std::string>();
    }
    saved_ = std::move(read);
}

void CompanionTerminals::save() {
    if (!key_ || !defaults_) return;
    // Both containers are written even when empty, because load rejects a value that lacks either
    // key.
    nlohmann::json json = {{"shown", nlohmann::json::array()},
                           {"workspaces", nlohmann::json::object()}};
    for (const auto& id : saved_.shown) json["shown"].push_back(id);
    for (const auto& [agent, workspace] : saved_.workspaces) json["workspaces"][agent] = workspace;
    defaults_->setValue(QString::fromStdString(*key_), QByteArray::fromStdString(json.dump()));
}

bool CompanionTerminals::isCompanionShell(const SessionSnapshot& session) {
    return quorlex::isCompanionShell(session);
}

// One sign of an end is enough: an exit code without an end time already counts as ended.
bool CompanionTerminals::isLive(const SessionSnapshot& session) {
    return !session.endedAt && !session.exitCode && session.state != AgentState::done &&
           session.state != AgentState::failed;
}

// An inherited workspace wins over the default one, which lets a continued session find its
// predecessor's shell. Lookup, filters, request key and spawn go through here, so they agree.
std::string CompanionTerminals::companionWorkspace(const std::string& agentId) const {
    const auto inherited = saved_.workspaces.find(agentId);
    return inherited != saved_.workspaces.end() ? inherited->second
                                                : store::defaultCompanionWorkspace(agentId);
}

// Returns a pointer into `sessions`, or null when no shell matches; it holds as long as that
// vector is left unchanged.
const SessionSnapshot* CompanionTerminals::companionSession(
    const SessionSnapshot& agent, const std::vector<SessionSnapshot>& sessions) const {
    const std::string workspace = companionWorkspace(agent.id);
    const SessionSnapshot* best = nullptr;
    // Live before ended, then the later start, then the greater id.
    const auto better = [](const SessionSnapshot& a, const SessionSnapshot& b) {
        // A live shell started at 9:00 beats an ended one started at 11:00. The id settles equal
        // starts, so the choice does not depend on list order.
        if (isLive(a) != isLive(b)) return isLive(a);
        if (a.startedAt != b.startedAt) return a.startedAt > b.startedAt;
        return a.id > b.id;
    };
    for (const auto& s : sessions) {
        if (s.kind != SessionKind::shell || s.deviceId != agent.deviceId ||
            s.workspace != workspace)
            continue;
        if (!best || better(s, *best)) best = &s;
    }
    return best;
}

// The filter gets the lookup as a function, so inherited workspaces count here as they do in
// companionSession.
bool CompanionTerminals::admitsShell(const SessionSnapshot& session,
                                     const std::vector<SessionSnapshot>& sessions) const {
    return store::admitsShell(session, sessions, workspaceOf());
}

std::vector<const SessionSnapshot*> CompanionTerminals::removingCompanionShells(
    const std::vector<const SessionSnapshot*>& sessions) const {
    return store::removingCompanionShells(sessions, workspaceOf());
}

store::CompanionWorkspaceOf CompanionTerminals::workspaceOf() const {
    return [this](const std::string& id) { return companionWorkspace(id); };
}

// For a workspace W the first key is "W/first"; once a shell s1 is listed it is "W/s1", so
// replacing an ended shell is a new request.
std::string CompanionTerminals::requestKey(const SessionSnapshot& agent,
                                           const std::vector<SessionSnapshot>& sessions) const {
    const auto* earlier = companionSession(agent, sessions);
    return companionWorkspace(agent.id) + "/" + (earlier ? earlier->id : std::string("first"));
}

void CompanionTerminals::toggle(const SessionSnapshot& agent, store::QuorAppStore& store) {
    if (isCompanionShell(agent)) return;
    // erase tells whether the id was shown, so this branch is the hiding one; nothing in it ends
    // the shell.
    if (saved_.shown.erase(agent.id)) {
        save();
        emit changed();
        return;
    }
    saved_.shown.insert(agent.id);
    save();
    emit changed();
    // Started on the next turn of the loop, and only for the client that was current here.
    const auto noted = store.client();
    QPointer<CompanionTerminals> self(this);
    QPointer<store::QuorAppStore> owner(&store);
    QMetaObject::invokeMethod(
        this,
        [self, owner, noted, agent] {
            // A second toggle, a changed client or a deleted object before this turn cancels the
            // start.
            if (!self || !owner || owner->client() != noted || !self->isShown(agent.id)) return;
            [[maybe_unused]] auto start = self->ensureCompanion(agent, owner);
        },
        Qt::QueuedConnection);
}

// Both arguments are taken by value because the coroutine can outlive the call, and a reference
// might dangle after the await.
QCoro::Task<void> CompanionTerminals::ensureCompanion(SessionSnapshot agent,
                                                      QPointer<store::QuorAppStore> store) {
    if (!store || isCompanionShell(agent) || !isShown(agent.id) ||
        unavailableReason(agent, *store))
        co_return;
    const auto& sessions = store->snapshot().sessions;
    const auto current = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) {
        return s.id == agent.id && s.deviceId == agent.deviceId;
    });
    // The start uses the store's own copy of the agent; one that has left the snapshot gets no
    // shell.
    if (current == sessions.end()) co_return;
    const auto* existing = companionSession(*current, sessions);
    if (existing && isLive(*existing)) co_return;
    // The insert is test and mark in one: a second call while the first still waits ends here.
    // From this point the id has to be erased again on the way out.
    if (!starting_.insert(agent.id).second) co_return;
    failures_.erase(agent.id);
    emit changed();

    SessionSpawnParams params;
    params.project = current->project;
    params.cwd = current->cwd;
    params.workspace = companionWorkspace(agent.id);
    params.kind = SessionKind::shell;
    params.deviceId = current->deviceId;
    // Built before the await, while `current` and `sessions` still refer to the snapshot just
    // read; after it the code relies on agent.id.
    params.requestKey = requestKey(*current, sessions);
    // Noted so that a failure under a client since replaced is not recorded.
    const auto noted = store->client();
    QPointer<CompanionTerminals> self(this);
    auto task = store->spawnSession(params);
    const auto spawned = co_await std::move(task);
    // The object may be deleted during the wait, and then its members must not be touched.
    if (!self) co_return;
    if (!spawned && store && store->client() == noted)
        failures_[agent.id] = store->banners().errorBannerMessage().value_or(startFailedText);
    // Runs on success and failure alike, even after a change of client; otherwise the id would
    // block later starts and keep the pane on its opening page.
    starting_.erase(agent.id);
    emit changed();
    // The new shell is in the next snapshot; read it now rather than at the next poll.
    if (spawned && store) co_await store->refreshSnapshot(true);
}

// The first reason that holds is the one told, and none is returned only for a local device.
std::optional<std::string> CompanionTerminals::unavailableReason(
    const SessionSnapshot& agent, const store::QuorAppStore& store) {
    if (isCompanionShell(agent)) return "This is already a companion terminal.";
    // A folder of nothing but blanks counts as missing.
    if (trimmed(agent.cwd).empty())
        return "The Radozu has not reported a working directory for this agent.";
    if (store.connectionState().kind == store::ConnectionBadgeState::Kind::disconnected)
        return "Reconnect to the workspace to use its terminal.";
    const auto& devices = store.snapshot().devices;
    const auto device = std::find_if(devices.begin(), devices.end(), [&](const auto& d) {
        // "local" works as an alias: it matches the device marked isLocal, whatever that device's
        // id.
        return d.id == agent.deviceId || (agent.deviceId == "local" && d.isLocal);
    });
    if (device == devices.end()) return "The Radozu has not reported this agent\u2019s device.";
    const std::string name = displayCloudName(device->name);
    if (device->isLocal) {
        // A connection that is not remote needs no scope. A remote one needs exactly "admin", so
        // an absent scope leads to the sentence below.
        if (!store.connection().isRemote() || device->tunnelScope == std::optional<std::string>("admin"))
            return std::nullopt;
        return "This connection needs shell access on " + name +
               ". Open the terminal on that device or connect with an administrative scope.";
    }
    return "Open QUOR on " + name +
           " or connect directly to its Radozu with shell access to use this agent\u2019s "
           "directory.";
}

void CompanionTerminals::carryOver(const std::string& previousId, const SessionSnapshot& next,
                                   const std::vector<SessionSnapshot>& sessions) {
    if (previousId == next.id) return;
    const bool listed = std::any_of(sessions.begin(), sessions.end(), [&](const auto& s) {
        return s.id == previousId && s.deviceId == next.deviceId;
    });
    // The predecessor has to be listed on the same device, since companionSession matches shells
    // by device and would not find its shell from another.
    if (!listed) return;
    // Resolved through companionWorkspace, so a chain keeps the first workspace: a third session
    // gets from the second what that one inherited from the first.
    saved_.workspaces[next.id] = companionWorkspace(previousId);
    // The pane moves along only if the predecessor's was shown.
    if (saved_.shown.erase(previousId)) saved_.shown.insert(next.id);
    save();
    emit changed();
}

}  // namespace quorlex::agents
