// The device's activity journal: events appended to the store, the confirmed hand-offs of
// switched and continued sessions, and the pages read here or from a paired device.
#include <algorithm>
#include <charconv>

#include "daemon/clock.hpp"
#include "daemon/devices.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/supervisor.hpp"
#include "model/RpcEnvelope.hpp"
#include "protocol/uuid.hpp"

namespace quord {

namespace method = quor_protocol::method;

namespace {

quorlex::DeviceActivityEvent newEvent(std::string kind, std::string outcome, std::string reason) {
    quorlex::DeviceActivityEvent e;
    e.id = quor_protocol::random_uuid_text();
    e.at = nowSecs();
    e.deviceID = "local";
    e.kind = std::move(kind);
    e.outcome = std::move(outcome);
    e.reason = std::move(reason);
    return e;
}

}  // namespace

void Devices::append(const quorlex::DeviceActivityEvent& e) {
    try {
        d_.store.appendDeviceActivity(e.toJson());
    } catch (const StoreError& err) {
        logLine("an activity event (" + e.reason + ") was not journalled: " + err.what());
    }
}

void Devices::journal(std::string kind, std::string outcome, std::string reason,
                      std::optional<std::string> sessionId, std::optional<std::string> preview) {
    auto e = newEvent(std::move(kind), std::move(outcome), std::move(reason));
    e.sessionID = std::move(sessionId);
    if (preview) e.promptPreview = quor_protocol::clip_text(*preview, kPreviewChars);
    append(e);
}

void Devices::handoffStarted(std::string kind, std::shared_ptr<Session> source,
                             std::shared_ptr<Session> successor, std::chrono::milliseconds bound) {
    if (!successor->view.pairedSessionId) {
        auto next = successor->view;
        next.pairedSessionId = source->id();
        try {
            d_.saveView(*successor, std::move(next));
        } catch (const RpcError& e) {
            logLine("session " + successor->id() + " does not name its source: " + e.what());
        }
        d_.touch();
    }
    asio::co_spawn(d_.io,
                   confirmHandoff(std::move(kind), std::move(source), std::move(successor), bound),
                   asio::detached);
}

asio::awaitable<void> Devices::confirmHandoff(std::string kind, std::shared_ptr<Session> source,
                                              std::shared_ptr<Session> successor,
                                              std::chrono::milliseconds bound) {
    // The source's end is noticed by its holder's watcher; a source that never ends is not
    // a completed hand-off.
    co_await d_.waitForEnd(source, bound);
    // Stopping before the source has ended says nothing about the hand-off.
    if (!source->ended() && d_.stopping) co_return;
    if (!source->ended() || successor->ended()) {
        logLine("session " + source->id() + " did not hand its work to " + successor->id());
        co_return;
    }
    auto e = newEvent(std::move(kind), "completed", "confirmed_handoff");
    // Never earlier than either end of the move, whatever second the watcher stamped.
    e.at = std::max({e.at, successor->view.startedAt, source->view.endedAt.value_or(0)});
    e.sessionID = successor->id();
    e.provider = successor->view.provider;
    if (!successor->view.model.empty()) e.model = successor->view.model;
    e.sourceSessionID = source->id();
    e.fromProvider = source->view.provider;
    e.fromProfile = source->view.profileId;
    e.toProfile = successor->view.profileId;
    e.sessionStartedAt = successor->view.startedAt;
    append(e);
    d_.touch();
}

quorlex::DeviceActivityPage Devices::activityPage(const quorlex::DeviceActivityRequest& r) const {
    if (r.limit < 1 || r.limit > static_cast<std::int64_t>(kMaxActivityEvents))
        throw RpcError(error_code::invalid_params, "limit must be between 1 and " +
                                                       std::to_string(kMaxActivityEvents));
    std::int64_t before = 0;
    if (r.before) {
        auto [p, ec] = std::from_chars(r.before->data(), r.before->data() + r.before->size(), before);
        if (ec != std::errc() || p != r.before->data() + r.before->size() || before <= 0)
            throw RpcError(error_code::invalid_params, "before is not a cursor of this journal");
    }
    quorlex::DeviceActivityPage page;
    page.deviceID = "local";
    page.registeredDeviceID = hostId_;
    auto rows = d_.store.loadDeviceActivity(before, r.limit);
    for (auto& [seq, event] : rows) {
        try {
            page.events.push_back(quorlex::DeviceActivityEvent::fromJson(event));
        } catch (const quorlex::DecodeError&) {
            logLine("activity event " + std::to_string(seq) + " cannot be read; skipping it");
        }
    }
    if (static_cast<std::int64_t>(rows.size()) == r.limit && !rows.empty() && rows.back().first > 1)
        page.nextBefore = std::to_string(rows.back().first);
    page.includesSessionEvents = false;
    return page;
}

asio::awaitable<OrderedJson> Devices::deviceActivity(const Json& params) {
    const auto r = readParams<quorlex::DeviceActivityRequest>(params);
    if (!r.deviceID || *r.deviceID == "local" || *r.deviceID == hostId_)
        co_return activityPage(r).toJson();
    const RemoteDevice remote = remoteNamed(*r.deviceID);
    quorlex::DeviceActivityRequest page = r;
    page.deviceID.reset();
    // Arguments of a co_await are named first: GCC 12 mishandles temporaries there.
    const quorlex::FleetActivityQuery query{"local", hostId_, page};
    OrderedJson asked = query.toJson();
    Json answer = co_await callPeer(remote, method::fleet_activity, std::move(asked));
    auto read = peerActivity(std::move(answer));
    read.deviceID = remote.id;
    co_return read.toJson();
}

}  // namespace quord
