// The board metrics refresh: each cache loads at most once a minute while reads succeed,
// every 15 seconds after a failure, and sooner when invalidated; a fresh disk copy stands in
// for the daemon at start-up. Replies are reduced to the scope's channels before they are kept.
#include "client/ClientRequests.hpp"
#include "protocol/daemon_contract.hpp"
#include "protocol/uuid.hpp"
#include "client/TaskHelpers.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreActionFrame.hpp"
#include "store/board/BoardStore.hpp"
#include "store/board/BoardUsageRevision.hpp"
#include "demo/DemoBoardArchive.hpp"

namespace quorlex::store {

namespace {

// All in seconds. dayLimit is the age at which a value held in memory is dropped, the same day
// that maxAge allows a disk copy.
constexpr double dayLimit = 86'400, readEvery = 60, retryAfter = 15;

// Keeps the rows in their order. An empty channel set keeps none.
template <class Rows>
Rows onlyChannels(const Rows& rows, const std::set<std::string>& channels) {
    Rows kept;
    for (const auto& r : rows)
        if (channels.contains(r.channel)) kept.push_back(r);
    return kept;
}

// The usage call takes no arguments; this gives it an empty JSON object to send.
struct NoParams {
    OrderedJson toJson() const { return OrderedJson::object(); }
};

// The parameters are taken by value because the coroutine outlives the call that started it: the
// shared pointer keeps the client alive across the await, and the channels are still needed after
// it. The complete flag is passed on as the daemon gave it.
QCoro::Task<BoardAnalyticsReply> channelAnalytics(std::shared_ptr<client::QuorRadozuClient> daemon,
                                                  std::set<std::string> channels) {
    auto calling = daemon->call<BoardAnalyticsReply>(
        std::string(quor_protocol::method::board_analytics), client::BoardAnalyticsParams{});
    auto reply = co_await std::move(calling);
    co_return BoardAnalyticsReply{onlyChannels(reply.tasks, channels), reply.complete};
}

// Every reply is a new revision, so the views redraw even when the runs read the same.
QCoro::Task<BoardUsageReply> channelUsage(std::shared_ptr<client::QuorRadozuClient> daemon,
                                          std::set<std::string> channels) {
    auto calling =
        daemon->call<BoardUsageReply>(std::string(quor_protocol::method::board_usage), NoParams{});
    auto reply = co_await std::move(calling);
    co_return BoardUsageReply{nextUsageRevision(), onlyChannels(reply.runs, channels),
                              reply.unavailableTasks, reply.complete};
}

// The demo figures pass through the same fromJson and channel filter as a daemon reply. The
// revision drawn while decoding is already new, so it is kept.
QCoro::Task<BoardUsageReply> demoUsage(QPointer<BoardStore> self, std::set<std::string> channels) {
    const auto reply = BoardUsageReply::fromJson(demo::detail::archiveUsage(demoEngineOf(self).boardAnalytics()));
    co_return BoardUsageReply{reply.revision, onlyChannels(reply.runs, channels), reply.unavailableTasks,
                              reply.complete};
}

QCoro::Task<BoardAnalyticsReply> demoAnalytics(QPointer<BoardStore> self,
                                               std::set<std::string> channels) {
    const auto reply = BoardAnalyticsReply::fromJson(demoEngineOf(self).boardAnalytics());
    co_return BoardAnalyticsReply{onlyChannels(reply.tasks, channels), reply.complete};
}

}  // namespace

// Loads one cache: from disk on the first try for a scope, then from the daemon unless that copy
// is under a minute old. The cache lives inside the store, so after every await both self and the
// job are checked before it is touched: the store may be gone, or reset may have moved the cache
// to another scope. The job is shared, so its flag can be read even then.
template <class Value, class Reply>
QCoro::Task<void> BoardStore::loadBoardMetrics(
    QPointer<BoardStore> self, BoardMetricsCache<Value>* cache,
    std::shared_ptr<typename BoardMetricsCache<Value>::Job> job, std::optional<std::string> file,
    std::function<QCoro::Task<Reply>()> loader, std::function<Value(const Reply&)> build) {
    QuorAppStore::Job counted;
    BoardMetricsDisk* disk = self->metricsDisk_.get();
    bool done = false;
    if (!cache->triedDisk && disk && file) {
        // Set before the await and cleared only by reset, so later loads for this scope go
        // straight to the daemon, whose figures are newer than the file.
        cache->triedDisk = true;
        auto reading = disk->read(*file, self->metricsClock_());
        const auto entry = co_await std::move(reading);
        if (!self || job->cancelled) co_return;
        if (entry) {
            try {
                // Decoding and building come before any change to the cache, so a copy that throws
                // leaves it as it was and the daemon is asked.
                auto value = build(Reply::fromJson(entry->reply));
                cache->savedAt = entry->saved;
                cache->setValue(std::move(value));
                // The next read counts from the time of saving. A copy saved 20 seconds ago is
                // used as it is, with 40 seconds to go; one saved five minutes ago is shown as
                // refreshing while the daemon is asked.
                cache->nextRead = entry->saved + readEvery;
                if (self->metricsClock_() < cache->nextRead) {
                    cache->setPhase(BoardMetricPhase::idle);
                    done = true;
                } else {
                    cache->setPhase(BoardMetricPhase::refreshing);
                }
            } catch (const std::exception&) {
                // A copy that no longer decodes is no copy.
            }
        }
    }
    if (!done) {
        std::optional<Reply> reply;
        try {
            auto loading = loader();
            reply = co_await std::move(loading);
        } catch (...) {
        }
        if (!self || job->cancelled) co_return;
        const double now = self->metricsClock_();
        if (reply) {
            // savedAt and the value are set together at arrival, and savedAt goes first because
            // setValue calls the changed callback.
            cache->savedAt = now;
            cache->setValue(build(*reply));
            // An invalidation during the read means the reply may predate the change, so the next
            // read is due in 15 seconds and not 60.
            cache->nextRead = now + (cache->invalidatedWhileReading ? retryAfter : readEvery);
            cache->setPhase(BoardMetricPhase::idle);
            if (disk && file) {
                // The value is already shown, so views do not wait for the disk. The job stays set
                // until the write ends, which keeps a second load from starting meanwhile.
                auto writing = disk->write({now, reply->toJson()}, *file);
                co_await std::move(writing);
                if (!self || job->cancelled) co_return;
            }
        } else {
            cache->nextRead = now + retryAfter;
            // A failure keeps the old value and marks it stale; unavailable means there is nothing
            // to show.
            cache->setPhase(cache->value ? BoardMetricPhase::stale
                                         : BoardMetricPhase::unavailable);
        }
    }
    // A changed callback above may have reset the cache. Its job could then belong to the new
    // scope and must not be cleared here.
    if (!job->cancelled) cache->job.reset();
}

template <class Value, class Reply>
void BoardStore::refreshMetricsCache(BoardMetricsCache<Value>& cache,
                                       const BoardInsightScope& scope,
                                       std::optional<std::string> file,
                                       std::function<QCoro::Task<Reply>()> loader,
                                       std::function<Value(const Reply&)> build) {
    // The reset comes first: for a new scope it cancels the running job, drops the old value and
    // makes a read due at once, so the checks below see the new state.
    cache.reset(scope);
    if (cache.job) return;
    const double now = metricsClock_();
    // Done before the check of nextRead, so a value a day old goes even when no read is due, as
    // after a run of failures.
    if (cache.value && now - cache.savedAt >= dayLimit) cache.setValue(std::nullopt);
    if (now < cache.nextRead) return;
    // Cleared as a read starts, so only an invalidation that comes during this read shortens the
    // wait after it.
    cache.invalidatedWhileReading = false;
    cache.setPhase(cache.value ? BoardMetricPhase::refreshing : BoardMetricPhase::loading);
    // The job must be set before the load is called, because a QCoro task runs at once up to its
    // first suspension. The returned task is dropped; the load runs on and is tracked through this
    // job.
    cache.job = std::make_shared<typename BoardMetricsCache<Value>::Job>();
    loadBoardMetrics<Value, Reply>(QPointer<BoardStore>(this), &cache, cache.job,
                                   std::move(file), std::move(loader), std::move(build));
}

bool BoardStore::previewsMetrics() const {
    return store_.connection().isPreview() && store_.snapshot().board.connected;
}

void BoardStore::refreshBoardMetrics(const BoardInsightScope& scope, bool includeUsage,
                                       bool force) {
    const bool preview = previewsMetrics();
    // A caller holding an outdated scope is turned away here, before it could reset the caches to
    // a board no longer shown.
    if ((!scope.live && !preview) || boardInsightScope() != scope) return;
    const auto failed = [](BoardMetricPhase p) {
        return p == BoardMetricPhase::unavailable || p == BoardMetricPhase::stale;
    };
    // Force hastens only a cache whose last read failed: a delay of 0 moves nextRead back to
    // savedAt or earlier, so it is due now. A cache that is working keeps its one-minute pace.
    if (force) {
        if (failed(taskMetrics_.phase)) taskMetrics_.invalidate(0);
        if (includeUsage && failed(activityMetrics_.phase)) activityMetrics_.invalidate(0);
    }
    const auto captured = store_.client();
    if (!captured && !preview) return;
    std::optional<std::string> key;
    // The key is empty for the preview, so demo figures are neither written to disk nor read from
    // it.
    if (metricsDisk_) key = boardMetricsKey(scope, store_.connection(), store_.socketPath());
    const std::set<std::string> channels(scope.channels.begin(), scope.channels.end());
    const auto named = [&](const char* suffix) {
        return key ? std::optional(*key + suffix) : std::nullopt;
    };

    // The preview's figures come from the demo engine.
    QPointer<BoardStore> self(this);
    std::function<QCoro::Task<BoardAnalyticsReply>()> analytics = [captured, channels, self, preview] {
        if (preview) return demoAnalytics(self, channels);
        return channelAnalytics(captured, channels);
    };
    std::function<BoardTaskReadings(const BoardAnalyticsReply&)> readings =
        [scope](const BoardAnalyticsReply& reply) {
            BoardTaskReadings out{scope, {}, reply.complete};
            // When two rows share an id and channel, the later one wins.
            for (const auto& row : reply.tasks)
                out.records.insert_or_assign(BoardMetricKey{row.id, row.channel},
                                             BoardTaskMeasurements(row));
            return out;
        };
    refreshMetricsCache<BoardTaskReadings, BoardAnalyticsReply>(
        taskMetrics_, scope, named("-tasks.json"), std::move(analytics), std::move(readings));
    // Without usage the activity cache is not even reset; it keeps its former scope until a call
    // that includes usage.
    if (!includeUsage) return;

    std::function<QCoro::Task<BoardUsageReply>()> usage = [captured, channels, self, preview] {
        if (preview) return demoUsage(self, channels);
        return channelUsage(captured, channels);
    };
    // The cached usage value is the reply itself, so nothing is rebuilt and its revision is kept.
    std::function<BoardUsageReply(const BoardUsageReply&)> same = [](const BoardUsageReply& r) {
        return r;
    };
    refreshMetricsCache<BoardUsageReply, BoardUsageReply>(
        activityMetrics_, scope, named("-usage.json"), std::move(usage), std::move(same));
}

}  // namespace quorlex::store
