// The three pools. They grow on demand up to a generous bound: a plain board call may hold a
// thread for 120 s, and the pools are separate so that such calls never queue frame reads.
#include "client/WorkerPools.hpp"

#include <QThread>
#include <QThreadPool>

namespace quorlex::client {

namespace {

QThreadPool* makePool(int maxThreads, QThread::Priority priority) {
    auto* pool = new QThreadPool();
    pool->setMaxThreadCount(maxThreads);
    pool->setThreadPriority(priority);
    pool->setExpiryTimeout(30000);
    return pool;
}

}  // namespace

QThreadPool& workerPool(WorkPriority priority) {
    static QThreadPool* interactive = makePool(16, QThread::HighPriority);
    static QThreadPool* initiated = makePool(64, QThread::NormalPriority);
    static QThreadPool* utility = makePool(32, QThread::LowPriority);
    switch (priority) {
        case WorkPriority::userInteractive:
            return *interactive;
        case WorkPriority::userInitiated:
            return *initiated;
        case WorkPriority::utility:
            return *utility;
    }
    return *initiated;
}

void startOnPool(WorkPriority priority, std::function<void()> job) {
    workerPool(priority).start(std::move(job));
}

}  // namespace quorlex::client
