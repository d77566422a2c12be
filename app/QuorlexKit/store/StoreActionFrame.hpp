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

// The board's variant of the frame: one board action at a time, never while the board section
// is shown (the board views refuse there themselves), an activity text in place of a status,
// and a reply whose connection changed yields nothing.
template <class R>
QCoro::Task<std::optional<R>> QuorAppStore::performBoardAction(std::string activity,
                                                                BoardOperation<R> operation) {
    if (selectedSection_.get() == AppSection::board || boardActivity_.get()) co_return std::nullopt;
    QPointer<QuorAppStore> self(this);
    Job counted;
    const auto captured = client_;
    boardActivity_ = activity;
    errorBannerMessage_ = std::nullopt;
    std::shared_ptr<client::QuorRadozuClient> target;
    try {
        target = daemonClient();
    } catch (...) {
        reportFailure(std::current_exception());
        boardActivity_ = std::nullopt;
        emit bannersChanged();
        co_return std::nullopt;
    }
    std::optional<R> result;
    std::exception_ptr failure;
    try {
        auto calling = operation(target);
        result.emplace(co_await std::move(calling));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->client_ != captured) co_return std::nullopt;
    if (failure) {
        reportFailure(failure);
        boardActivity_ = std::nullopt;
        emit bannersChanged();
        co_return std::nullopt;
    }
    co_await refresh(true, false);
    if (!self || self->client_ != captured) co_return std::nullopt;
    boardActivity_ = std::nullopt;
    co_return result;
}

}  // namespace quorlex::store
