// Short-lived readings of the state of the app's own board tasks, taken from the task's thread
// when the store reads it and from the task's managed record when that is loaded, and laid over the board's record while they are fresh (two minutes):
// the board's copy of a task lags behind what its thread already says.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "model/BoardSnapshot.hpp"
#include "store/board/BoardCatalog.hpp"
#include "store/board/BoardManagedAttempt.hpp"

namespace quorlex::store {

class BoardTaskStates {
  public:
    static constexpr std::int64_t readingLife = 120;

    // The board-side version of a task a reading belongs to.
    struct Key {
        std::string channel, project, source, task, status;
        std::int64_t revision = 0;
        bool operator==(const Key&) const = default;
        // None unless the entry is one of the app's own tasks in a state worth following.
        static std::optional<Key> of(const BoardEntry& entry);
    };
    struct Reading {
        std::int64_t revision = 0;
        std::string status;
        std::optional<std::int64_t> updated;
        std::optional<std::int64_t> outcome;
        std::int64_t expires = 0;
        bool operator==(const Reading&) const = default;
    };
    struct Record {
        Key key;
        std::optional<Reading> thread;
        std::optional<Reading> managed;
        bool operator==(const Record&) const = default;
    };

    // The revision a task record's text states for `task`, at least 1.
    static std::optional<std::int64_t> sourceRevision(const std::string& text,
                                                      const std::string& task);
    // A record text with its fence taken off (or its JSON string decoded).
    static std::string unwrappedText(const std::string& text);

    // Notes what the task's thread root says, read for `scope` at `now`.
    void record(const BoardEntry& entry, const BoardMessageDetail& root,
                const std::optional<BoardInsightScope>& scope, std::int64_t now);
    // Notes what the task's managed record says, loaded for the board `scope` at `now`; a
    // record that no longer applies drops the managed reading.
    void observe(const std::optional<BoardManagedAttempt>& managed, const BoardEntry& entry,
                 const BoardInsightScope& scope, std::int64_t now);
    // The entry with the freshest reading laid over it, or unchanged.
    BoardEntry reading(const BoardEntry& entry, const std::optional<BoardInsightScope>& scope,
                       bool includeManaged, std::int64_t now) const;
    // Drops the readings that have run out.
    void reconcile(std::int64_t now);

    const std::optional<BoardInsightScope>& scope() const { return scope_; }
    const std::map<std::string, Record>& records() const { return records_; }
    // Told of every change.
    std::function<void()> changed;

  private:
    Record currentRecord(const std::string& id, const Key& key,
                         const std::optional<BoardInsightScope>& scope, std::int64_t now);
    void notify() {
        if (changed) changed();
    }

    std::optional<BoardInsightScope> scope_;
    std::map<std::string, Record> records_;
};

}  // namespace quorlex::store
