// Small readings of a board entry that the board views show, sort, filter and search by: the
// status order, the kind label, the tag words, the free-word match, the typed search terms
// (key:value) and the measured figures of a task read from its analytics row.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/JsonFields.hpp"
#include "model/SessionActivity.hpp"
#include "store/board/BoardCatalog.hpp"

namespace quorlex::store {
struct BoardMetricKey;
struct BoardTaskReadings;
}  // namespace quorlex::store

namespace quorlex::board {

using store::BoardEntry;

// The three finished display statuses.
bool isTerminalStatus(const std::string& status);
// The fixed order of the display statuses; a word outside it ranks with "Approved".
int statusRank(const std::string& status);
bool statusPrecedes(const std::string& a, const std::string& b);
// The locale's order of two texts, letter case aside, numbers by value.
bool localizedPrecedes(const std::string& a, const std::string& b);
// The statuses a live session working a claimed task may stand in for.
bool isLiveStatus(const std::string& status);
// What a task shows while a live session works it: "Working", "Needs input" or "Waiting" in
// place of a live status; without a phase, or for any other entry, the recorded status.
std::string effectiveStatus(const BoardEntry& entry, std::optional<SessionActivity::Phase> phase);
using store::recordKindLabel;
std::string capitalised(const std::string& words);
// The words of the "tag", "tags", "priority" and "tier" labels, once each ignoring case.
std::vector<std::string> metadataTags(const BoardEntry& entry);
// Every word is found, ignoring case and accents, in the entry's search text.
bool entryMatches(const BoardEntry& entry, const std::vector<std::string>& words);

struct BoardSearchTerms {
    enum class Field { id, channel, project, state, kind, tag };
    std::map<Field, std::string> fields;  // lower-cased values; the last of a key wins
    bool conflicting = false;             // a key was given two different values
    std::vector<std::string> words;       // the other tokens, as typed
    std::vector<std::string> foldedWords;  // the words folded as entries' search texts are
    bool operator==(const BoardSearchTerms&) const = default;

    bool empty() const { return fields.empty() && words.empty() && !conflicting; }
    // The terms hold and every word is found.
    bool matches(const BoardEntry& entry) const;
    // The key:value terms hold (the words aside).
    bool fieldsMatch(const BoardEntry& entry) const;
    // Every word is found (the key:value terms aside).
    bool wordsMatch(const BoardEntry& entry) const;
};

BoardSearchTerms boardSearchTokens(const std::string& text);
bool fieldMatches(BoardSearchTerms::Field field, const std::string& value, const BoardEntry& entry);

// The measured figures of a task (seconds since 1970 for instants, seconds for spans).
struct BoardMeasurements {
    std::optional<std::int64_t> updated, completed, terminal;
    std::optional<std::int64_t> elapsed, attemptWindow, estimate;
    std::optional<std::string> runtimeCoverage, runtimeBasis;
    std::optional<std::int64_t> tokens, turns, agents, attempts;
    std::optional<double> apiUSD;
    bool tokensPartial = false, costPartial = false;
    std::vector<std::string> models;
    bool operator==(const BoardMeasurements&) const = default;

    // Throws a model error naming the field when the row is malformed.
    static BoardMeasurements fromRow(const Json& row);
};

// A record's figures among the readings: none without readings or a row for the record. A row
// that cannot be read counts as figures with no values, so neither of its times is known.
std::optional<BoardMeasurements> recordMeasurements(const store::BoardTaskReadings* readings,
                                                    const store::BoardMetricKey& key);

// "Measured runtime 5m 3s · partial attempt coverage"; empty without a runtime.
std::string runtimeHelp(const BoardMeasurements& m);
// The basis word of the runtime, or none.
std::optional<std::string> runtimeBasisText(const BoardMeasurements& m);
// "45s", "5m 3s", "2h 5m"; hours are not folded into days.
std::string durationText(std::int64_t seconds);

}  // namespace quorlex::board
