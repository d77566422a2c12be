// Runs a task to its end in a nested event loop on this thread and returns its value or
// rethrows its failure; for programs and tests that have no coroutine of their own to await
// in. QCoro's own waitFor loses a task's exception and needs a default-constructible value.
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"

namespace quorlex::client {

namespace detail {

// What the waiting side learns of the task. Shared, so a loop ended from outside (an
// application quit) leaves the task a place to finish into.
template <class T>
struct WaitOutcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QPointer<QEventLoop> loop;
};

template <class T>
QCoro::Task<void> runToEnd(QCoro::Task<T> task, std::shared_ptr<WaitOutcome<T>> outcome) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value.emplace(true);
        } else {
            outcome->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
    // A task that ended without suspending never started the loop; quitting one that does
    // not run would only wake the thread.
    if (outcome->loop && outcome->loop->isRunning()) outcome->loop->quit();
}

}  // namespace detail

// Fails with Cancelled when the loop is ended from outside before the task.
template <class T>
T waitForTask(QCoro::Task<T> task) {
    QEventLoop loop;
    auto outcome = std::make_shared<detail::WaitOutcome<T>>();
    outcome->loop = &loop;
    auto running = detail::runToEnd(std::move(task), outcome);
    if (!outcome->done) loop.exec();
    if (!outcome->done) throw Cancelled();
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
}

}  // namespace quorlex::client
