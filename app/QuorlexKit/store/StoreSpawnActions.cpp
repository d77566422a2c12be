// The store's spawn as the new-session sheet uses it: the parameters made ready for the
// daemon, then the plain spawn, then selection, the status line and the opener's callback.
#include <QPointer>

#include "protocol/text.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {
namespace {

void trimOrDrop(std::optional<std::string>& text) {
    if (!text) return;
    const std::string kept(quor_protocol::trim_unicode_whitespace(*text));
    if (kept.empty()) text.reset();
    else *text = kept;
}

}  // namespace

SessionSpawnParams QuorAppStore::normalisedSpawn(SessionSpawnParams params) const {
    for (auto* text : {&params.project, &params.workspace, &params.cwd, &params.profileId,
                       &params.deviceId, &params.requestKey})
        trimOrDrop(*text);
    if (params.deviceId == "local") params.deviceId.reset();
    // The daemon wants an absolute folder; on this machine "~" is the daemon's home.
    const auto home = environment_.find("HOME");
    if (!params.deviceId && params.cwd && home != environment_.end() && !home->second.empty()) {
        if (*params.cwd == "~") params.cwd = home->second;
        else if (params.cwd->rfind("~/", 0) == 0) params.cwd = home->second + params.cwd->substr(1);
    }
    if (params.kind != SessionKind::shell && snapshot().policy.maxEffortOnly.value_or(false))
        params.effort = EffortLevel::max;
    return params;
}

QCoro::Task<bool> QuorAppStore::spawnSession(SessionSpawnParams params, bool selectAfterSpawn,
                                             std::function<void(const SessionSnapshot&)> onCreated) {
    QPointer<QuorAppStore> self(this);
    auto spawning = spawnSession(normalisedSpawn(std::move(params)));
    const auto created = co_await std::move(spawning);
    if (!self || !created) co_return false;
    if (selectAfterSpawn) {
        selectWorkspace(AppSection::agents);
        setSelectedSessionId(created->id);
        // A session started on a paired router shows in the fleet directory.
        if (connectedClient()) nativeFleet_->refreshDirectory();
    }
    postStatus("Started session on " + (created->deviceLabel.empty() ? std::string("this computer")
                                                                     : created->deviceLabel),
               statusDuration);
    if (onCreated) onCreated(*created);
    co_return true;
}

}  // namespace quorlex::store
