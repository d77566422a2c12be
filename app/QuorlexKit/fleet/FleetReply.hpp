// One fleet call whose failure every caller reads alike: the reply, or none.
#pragma once

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "client/QuorRadozuClient.hpp"

namespace quorlex::fleet {

template <class R, class Call>
QCoro::Task<std::optional<R>> replyOrNone(std::shared_ptr<client::QuorRadozuClient> client,
                                          Call call) {
    std::optional<R> reply;
    if (!client) co_return reply;
    try {
        auto asking = call(*client);
        reply = co_await std::move(asking);
    } catch (...) {
    }
    co_return reply;
}

}  // namespace quorlex::fleet
