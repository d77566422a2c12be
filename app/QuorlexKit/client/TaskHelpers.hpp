// How the app writes a coroutine, and the small task helpers that let a plain lambda hand one
// back.
//
// gcc 12 (the shipped build) destroys an aggregate temporary twice when the full-expression
// that builds it also suspends: a capturing lambda or a braced record written inside a
// `co_await` (`co_await onWorker(p, [folder] {...})`, `co_await f(Target{path})`) frees its
// strings twice. The clang builds never show it. So:
//   - a coroutine is a named member or free function taking its parameters by value; a lambda
//     never is one (never invoked on the spot, never stored with captures);
//   - a lambda that must hand back a task (a callback, a std::function) calls a named
//     coroutine or returns `readyTask(value)`, and does no co_await itself;
//   - whatever a co_await needs is named on the line before:
//       auto job = [folder] { return countSchedules(folder); };
//       auto counting = onWorker(WorkPriority::utility, std::move(job));
//       const auto counted = co_await std::move(counting);
#pragma once

#include <utility>

#include <qcoro/qcorotask.h>

namespace quorlex::client {

// A task that is already done with `value`.
template <class T>
QCoro::Task<T> readyTask(T value) {
    co_return value;
}

}  // namespace quorlex::client
