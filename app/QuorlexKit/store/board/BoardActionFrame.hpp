// The path of every board-changing action.
#pragma once

#include "store/StoreActionFrame.hpp"
#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::store {

// The board's variant of the frame: one board action at a time, never while the board section
// is shown (the board views refuse there themselves), an activity text in place of a status,
// and a reply whose connection changed yields nothing.
template <class R>
QCoro::Task<std::optional<R>> BoardStore::performBoardAction(std::string activity,
                                                              BoardOperation<R> operation) {
    if (store_.selectedSection() == AppSection::board || boardActivity_.get()) co_return std::nullopt;
    QPointer<BoardStore> self(this);
    QuorAppStore::Job counted;
    const auto captured = store_.client();
    boardActivity_ = activity;
    store_.banners().setErrorBannerMessage(std::nullopt);
    std::shared_ptr<client::QuorRadozuClient> target;
    try {
        target = store_.daemonClient();
    } catch (...) {
        store_.reportFailure(std::current_exception());
        boardActivity_ = std::nullopt;
        emit store_.bannersChanged();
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
    if (!self || self->store_.client() != captured) co_return std::nullopt;
    if (failure) {
        store_.reportFailure(failure);
        boardActivity_ = std::nullopt;
        emit store_.bannersChanged();
        co_return std::nullopt;
    }
    co_await store_.refresh(true, false);
    if (!self || self->store_.client() != captured) co_return std::nullopt;
    boardActivity_ = std::nullopt;
    co_return result;
}

}  // namespace quorlex::store
