// The one path of every store action: the demo engine in preview, else the current client;
// a refusal goes to the error banner in the client's sentence, a reply that arrives after the
// connection changed is dropped, and a success reads the workspace again.
#pragma once

#include <QPointer>

#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::store {

// The demo engine of a store still standing, for an action's preview answer; a store gone
// ends the action as cancelled.
inline demo::DemoDaemonEngine& demoEngineOf(const QPointer<QuorAppStore>& self) {
    if (!self) throw client::Cancelled();
    return self->demoEngine();
}
// The same for an action of a section's slice.
template <class Slice>
demo::DemoDaemonEngine& demoEngineOf(const QPointer<Slice>& self) {
    if (!self) throw client::Cancelled();
    return self->app().demoEngine();
}

// `demo` answers from the demo engine; `live` makes the call on the given client.
template <class R, class Demo, class Live>
QCoro::Task<std::optional<R>> QuorAppStore::perform(Demo demo, Live live) {
    QPointer<QuorAppStore> self(this);
    Job counted;
    std::optional<R> result;
    std::exception_ptr failure;
    const auto captured = client_;
    const bool preview = connection_.isPreview();
    try {
        if (!preview) daemonClient();
        if (preview) {
            result.emplace(demo(*demoEngine_));
        } else {
            auto calling = live(*captured);
            result.emplace(co_await std::move(calling));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->client_ != captured) co_return std::nullopt;
    if (failure) {
        reportFailure(failure);
        co_return std::nullopt;
    }
    co_await refresh(preview, false);
    co_return result;
}

}  // namespace quorlex::store
