// One queued call back to the suspending thread; the context object dies there with it.
#include "client/Resumption.hpp"

#include <QMetaObject>
#include <QObject>

namespace quorlex::client {

std::shared_ptr<Resumption> Resumption::create(std::coroutine_handle<> handle) {
    return std::shared_ptr<Resumption>(new Resumption(handle, new QObject()));
}

bool Resumption::resume(int outcome) {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    done_ = true;
    outcome_ = outcome;
    // The context is deleted only by this call, so it is alive while the call is queued.
    QObject* context = context_;
    const std::coroutine_handle<> handle = handle_;
    QMetaObject::invokeMethod(
        context,
        [context, handle] {
            delete context;
            handle.resume();
        },
        Qt::QueuedConnection);
    return true;
}

int Resumption::outcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

}  // namespace quorlex::client
