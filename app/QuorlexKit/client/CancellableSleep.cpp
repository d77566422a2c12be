// A precise single-shot timer on the sleeping thread, raced against the cancellation.
#include "client/CancellableSleep.hpp"

#include <QTimer>

namespace quorlex::client {

namespace {
constexpr int slept = 0;
constexpr int cancelled = 1;
}  // namespace

void CancellableSleep::await_suspend(std::coroutine_handle<> awaiting) {
    resumption_ = Resumption::create(awaiting);
    auto resumption = resumption_;
    QTimer::singleShot(duration_, Qt::PreciseTimer, resumption->context(),
                       [resumption] { resumption->resume(slept); });
    registration_ = cancel_.onCancel([resumption] { resumption->resume(cancelled); });
}

void CancellableSleep::await_resume() {
    registration_.reset();
    if (!resumption_ || resumption_->outcome() == cancelled) throw Cancelled();
}

}  // namespace quorlex::client
