/*
 * Keeps a task's live worker block and recorded activity in step with the store, while a coroutine
 * polls the task's managed record. Store signals, the setters and the tick lead to refresh(),
 * which redraws the record, restarts the watch when the lookup no longer matches its key, and then
 * creates, updates or deletes the worker block. The watch puts a proving record in managed_ and
 * calls refresh() itself, so the two work through that field. watchSerial_ and the cancellation
 * source retire an older watch when a new one starts.
 */
#include "board/BoardTaskActivityView.hpp"

#include <QDateTime>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <utility>

#include "board/BoardWorkerUpdates.hpp"
#include "client/CancellableSleep.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "store/board/BoardTaskWorker.hpp"

namespace quorlex::board {

namespace {

double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The observed statuses under which a task may show its worker.
bool isWorkerStatus(const std::string& status) {
    static const std::array<const char*, 4> statuses{"Working", "Claimed", "Needs input", "Waiting"};
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

}  // namespace

// Incomplete in the header, so the destructor must stay in this file, where unique_ptr can delete
// it.
struct BoardTaskActivityView::Cancel {
    client::CancellationSource source;
};

BoardTaskActivityView::BoardTaskActivityView(store::QuorAppStore& store, store::BoardEntry entry,
                                             std::optional<BoardMessageDetail> root, QWidget* parent)
    : QWidget(parent),
      store_(store),
      entry_(std::move(entry)),
      threadRoot_(std::move(root)),
      cancel_(std::make_unique<Cancel>()) {
    setObjectName(QStringLiteral("taskActivity"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    recorded_ = new BoardRecordedActivity(this);
    column_->addWidget(recorded_);
    tick_.setInterval(workerRefreshMs);
    connect(&tick_, &QTimer::timeout, this, &BoardTaskActivityView::refresh);
    demoRead_.setInterval(demoReadMs);
    connect(&demoRead_, &QTimer::timeout, this, [this] { store_.refreshSnapshot(true); });
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &BoardTaskActivityView::refresh);
    connect(&store_.boardSection(), &store::BoardStore::boardChanged, this, &BoardTaskActivityView::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, &BoardTaskActivityView::refresh);
    // Comes last, because refresh() uses recorded_ and may start the watch and both timers.
    refresh();
}

// Ends a watch that sleeps between polls; one waiting on the tool finds its QPointer null when it
// resumes.
BoardTaskActivityView::~BoardTaskActivityView() { cancel_->source.cancel(); }

void BoardTaskActivityView::setEntry(store::BoardEntry entry) {
    if (entry == entry_) return;
    entry_ = std::move(entry);
    refresh();
}

void BoardTaskActivityView::setThreadRoot(std::optional<BoardMessageDetail> root) {
    if (root == threadRoot_) return;
    threadRoot_ = std::move(root);
    refresh();
}

std::optional<store::BoardManagedLookup> BoardTaskActivityView::lookup() const {
    auto& questions = store_.boardSection().ownerBoardQuestions();
    return store::BoardManagedLookup::of(entry_, store_.boardSection().ownerQuestionScope(), questions.scope(),
                                         questions.available(), store_.boardSection().selectedRecordID());
}

// Compares against a fresh lookup, so a proof held for an earlier scope or selection counts as
// none. The pointer leads into managed_ and is good until the watch next sets or resets that
// field.
const store::BoardManagedAttempt* BoardTaskActivityView::proof() const {
    const auto current = lookup();
    return managed_ && current && managed_->lookup == *current ? &managed_->proof : nullptr;
}

void BoardTaskActivityView::refresh() {
    recorded_->display(entry_, threadRoot_ ? &*threadRoot_ : nullptr, store_.snapshot().devices);
    // A new watch runs up to its first suspension inside this call and clears managed_ there, so
    // the restart has to come before proof() is read.
    if (lookup() != watchKey_) restartWatch();
    const store::BoardManagedAttempt* held = proof();
    // Only a record that proves the work keeps the readout ticking.
    if (held && !tick_.isActive()) tick_.start();
    if (!held) tick_.stop();
    const std::optional<store::BoardManagedAttempt> proof =
        held ? std::optional(*held) : std::nullopt;
    const double now = nowSeconds();
    const auto observed = store_.boardSection().taskStates().reading(
        entry_, store_.boardSection().boardInsightScope(), lookup().has_value(), static_cast<std::int64_t>(now));
    std::optional<store::BoardTaskWorker> worker;
    if (isWorkerStatus(observed.status))
        worker = store::BoardTaskWorker::current(entry_, store_, proof, now);
    const bool demo = worker && store_.connectionState().kind ==
                                    store::ConnectionBadgeState::Kind::offlineDemo;
    // start() on a running QTimer begins its interval again: without the isActive() test, a
    // refresh() every 1000 ms would keep the 3000 ms read from firing.
    if (demo && !demoRead_.isActive()) demoRead_.start();
    if (!demo) demoRead_.stop();
    if (!worker) {
        // Deleting the widget nulls the QPointer, so repeating this on the next refresh does
        // nothing.
        delete updates_;
        return;
    }
    if (updates_ && updates_->identity() == worker->identity) {
        updates_->update(entry_, std::move(*worker), proof);
        return;
    }
    // Another worker starts over with a block of its own.
    delete updates_;
    updates_ = new BoardWorkerUpdates(store_, entry_, std::move(*worker), proof, this);
    column_->insertWidget(0, updates_);
}

void BoardTaskActivityView::restartWatch() {
    watchKey_ = lookup();
    cancel_->source.cancel();
    // Replaced before the watch starts, so that the watch takes a token that is not yet cancelled.
    cancel_->source = client::CancellationSource();
    watchManagedAttempt(++watchSerial_);
}

QCoro::Task<void> BoardTaskActivityView::watchManagedAttempt(std::uint64_t serial) {
    QPointer<BoardTaskActivityView> self(this);
    managed_.reset();
    const auto watched = lookup();
    if (!watched) co_return;
    const store::BoardQuestionClient tool = store_.boardSection().ownerBoardQuestions().client();
    const client::CancellationToken cancel = cancel_->source.token();
    // The serial catches what the lookup alone misses: if it goes from A to B and back to A during
    // a tool run, the first watch sees an equal lookup but an old serial. self is tested first,
    // since the widget may be gone.
    const auto current = [&] {
        return self && serial == self->watchSerial_ && self->lookup() == watched;
    };
    while (current()) {
        std::optional<store::BoardManagedAttempt> record;
        try {
            auto running = tool.run({"task", "show", watched->task, "--json"});
            record = store::BoardManagedAttempt::fromJson(Json::parse(co_await std::move(running)));
        } catch (...) {
            // A missing tool, a failed run or a reply that does not read: no record this time.
        }
        if (!current()) co_return;
        const auto scope = self->store_.boardSection().boardInsightScope();
        // Reported even when empty, so the store also hears of a read that gave no record.
        self->store_.boardSection().observeManagedAttempt(record, self->entry_, scope,
                                                          static_cast<std::int64_t>(nowSeconds()));
        const bool proves =
            record && store::activeManagedAttempt(*record, watched->scope.boardID, watched->thread,
                                                  watched->task, watched->project, nowSeconds());
        // One pass without proof drops the held record, and the refresh() below then stops the
        // tick.
        if (proves) self->managed_ = Managed{*watched, std::move(*record)};
        else self->managed_.reset();
        self->refresh();
        try {
            co_await client::sleepFor(std::chrono::milliseconds(watchIntervalMs), cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
    }
}

}  // namespace quorlex::board
