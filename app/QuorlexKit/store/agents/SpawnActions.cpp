// The store's spawn as every starter uses it: the request made ready for the daemon, the
// spawn itself, then the hand-off. A session on this machine is remembered for the composer,
// given to the opener and selected; one on a paired device is checked against the device asked
// for, opened in the fleet view when the directory lists it, and announced by its device.
#include <QPointer>

#include "model/FleetReadouts.hpp"
#include "protocol/text.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/StoreContinuations.hpp"
#include "store/StoreFleet.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::store {
namespace {

void trimOrDrop(std::optional<std::string>& text) {
    if (!text) return;
    const std::string kept(quor_protocol::trim_unicode_whitespace(*text));
    if (kept.empty()) text.reset();
    else *text = kept;
}

bool onThisMachine(const std::optional<std::string>& deviceId,
                   const std::optional<std::string>& connectedDeviceId) {
    return !deviceId || *deviceId == "local" || deviceId == connectedDeviceId;
}

// The composer's choice a session started with: its pinned tier, else its model class.
ComposerModelSelection startedSelection(const SessionSpawnParams& params) {
    if (params.modelTier) return ComposerModelSelection::pinned(*params.modelTier);
    if (params.modelClass == ModelClass::frontier) return ComposerModelSelection::bestAvailableFrontier();
    return ComposerModelSelection::bestAvailableDefault();
}

}  // namespace

SessionSpawnParams AgentsStore::normalizedSpawnParams(
    SessionSpawnParams params, bool onThisMac, const std::optional<std::string>& connectedDeviceId,
    bool maxEffortOnly, const std::string& home) {
    trimOrDrop(params.deviceId);
    if (!onThisMachine(params.deviceId, connectedDeviceId)) return params;
    if (maxEffortOnly && params.kind != SessionKind::shell) params.effort = EffortLevel::max;
    if (onThisMac && params.cwd) {
        const std::string cwd(quor_protocol::trim_unicode_whitespace(*params.cwd));
        // A folder of blanks is the daemon's to refuse; it goes as typed.
        if (!cwd.empty()) {
            params.cwd = cwd;
            if (!home.empty() && (cwd == "~" || cwd.rfind("~/", 0) == 0))
                params.cwd = home + cwd.substr(1);
        }
    }
    return params;
}

std::optional<std::string> AgentsStore::connectedDeviceId() const {
    for (const auto& device : store_.snapshot().devices)
        if (device.isLocal) return device.id;
    return std::nullopt;
}

SessionSpawnParams AgentsStore::normalisedSpawn(SessionSpawnParams params) const {
    const auto home = store_.environment().find("HOME");
    return normalizedSpawnParams(std::move(params), store_.connection().isLocal() || store_.connection().isPreview(),
                                 connectedDeviceId(), maxEffortOnly(),
                                 home == store_.environment().end() ? std::string() : home->second);
}

QCoro::Task<bool> AgentsStore::spawnSession(SessionSpawnParams requested, bool selectAfterSpawn,
                                             std::function<void(const SessionSnapshot&)> onCreated) {
    QPointer<AgentsStore> self(this);
    QuorAppStore::Job counted;
    const auto captured = store_.client();
    const bool preview = store_.connection().isPreview();
    const SessionSpawnParams params = normalisedSpawn(std::move(requested));
    std::optional<SessionSnapshot> created;
    std::exception_ptr failure;
    try {
        if (preview) {
            created = store_.demoEngine().spawnSession(params);
        } else {
            const auto target = store_.daemonClient();
            auto calling = target->spawnSession(params);
            created = co_await std::move(calling);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return false;
    if (failure) {
        if (store_.client() == captured) store_.reportFailure(failure);
        co_return false;
    }
    // The session was started; what follows belongs to the connection it was started on.
    if (store_.client() != captured) co_return true;
    co_await store_.refresh(preview, false);
    if (!self || store_.client() != captured) co_return true;

    if (onThisMachine(params.deviceId, connectedDeviceId())) {
        if (created->kind != SessionKind::shell)
            rememberComposerSelection(startedSelection(params), created->id);
        if (onCreated) onCreated(*created);
        if (selectAfterSpawn)
            if (const SessionSnapshot* listed = store_.session(created->id)) {
                const std::string id = store_.continuations().selectionID(listed->id);
                if (const SessionSnapshot* shown = store_.session(id); shown && store_.isSessionSelectable(*shown)) {
                    store_.selectWorkspace(AppSection::agents);
                    store_.setSelectedSessionId(id);
                }
            }
        store_.banners().setErrorBannerMessage(std::nullopt);
        co_return true;
    }

    if (created->deviceId != params.deviceId) {
        store_.banners().setErrorBannerMessage(std::string(unconfirmedSpawnDeviceText));
        co_return false;
    }
    const std::string label = DeviceLabelDirectory(store_.snapshot().devices, store_.deviceLabelPreferences_, false)
                                  .label(created->deviceId)
                                  .value_or(created->deviceLabel);
    if (selectAfterSpawn)
        if (const auto pair = store_.fleet().connectedClient()) {
            auto refreshing = store_.fleet().nativeFleet().refreshDirectory();
            const auto directory = co_await std::move(refreshing);
            if (!self) co_return true;
            if (store_.client() == captured && directory)
                for (const auto& listed : fleet::visibleSessions(*directory))
                    if (listed.target.peerID == created->deviceId &&
                        listed.target.sessionID == created->id &&
                        listed.target.startedAt == created->startedAt) {
                        store_.fleet().openNativeFleetSession(listed.target, *pair);
                        break;
                    }
        }
    if (store_.client() == captured) {
        store_.banners().postStatus("Started session on " + label, QuorAppStore::statusDuration);
        store_.banners().setErrorBannerMessage(std::nullopt);
    }
    co_return true;
}

}  // namespace quorlex::store
