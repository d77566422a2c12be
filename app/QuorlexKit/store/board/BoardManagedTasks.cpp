// The managed record of one of the app's own board tasks, loaded with the board's tool whenever
// the store reads the task's thread, so the record's newer state shows over the board's copy.
#include "protocol/uuid.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::store {

QCoro::Task<void> BoardStore::observeManagedTask(BoardEntry entry) {
    QPointer<BoardStore> self(this);
    QuorAppStore::Job counted;
    const auto scope = boardInsightScope();
    const auto key = BoardTaskStates::Key::of(entry);
    if (!key || !scope.boardID) co_return;
    // Only a canonical id reaches the tool's arguments: anything else could read as an option.
    if (quor_protocol::canonical_uuid(key->task) != key->task) co_return;
    std::optional<BoardManagedAttempt> managed;
    try {
        auto running = ownerBoardQuestions().client().run({"task", "show", key->task, "--json"});
        const std::string printed = co_await std::move(running);
        managed = BoardManagedAttempt::fromJson(Json::parse(printed));
    } catch (...) {
        // A failed load says nothing of the task; the next thread read tries again.
        co_return;
    }
    if (!self || self->boardInsightScope() != scope) co_return;
    self->boardTaskStates_.observe(managed, entry, scope,
                                   static_cast<std::int64_t>(self->metricsClock_()));
}

}  // namespace quorlex::store
