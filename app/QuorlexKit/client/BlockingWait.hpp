// Runs a task to its end in a nested event loop on this thread and returns its value or
// rethrows its failure; for programs and tests that have no coroutine of their own to await
// in. QCoro's own waitFor loses a task's exception and needs a default-constructible value.
#pragma once

#include <QEventLoop>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

namespace quorlex::client {

template <class T>
T waitForTask(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value.emplace(true);
            } else {
                value.emplace(co_await std::move(task));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        // A task that ended without suspending never started the loop; quitting one that does
        // not run would only wake the thread.
        if (loop.isRunning()) loop.quit();
    };
    auto running = runner();
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace quorlex::client
