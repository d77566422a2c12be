// The records the board importer writes: a title line, an empty line, "D1 <kind> <id>", the
// source state and the source revision, then lines of the record's own kind. Schedules and
// task receipts both read them; the head is checked here once for both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/BoardReadouts.hpp"

namespace quorlex::board {

// The last second of the year 9999: later record times are not read.
inline constexpr std::int64_t lastRecordSecond = 253'402'300'799;

// Optional sign and ASCII digits, the whole text, within 64 bits; none otherwise.
std::optional<std::int64_t> decimalInteger(std::string_view text);
// The pieces between every `at`, empty pieces kept ("a\n" is "a" and "").
std::vector<std::string> splitKeepingEmpty(const std::string& text, char at);

struct SourceRecordHead {
    std::vector<std::string> lines;  // the whole text, split at line feeds
    std::string state;               // the raw state word
    std::int64_t revision = 0;
};
// The head of an imported record of `kind` ("task", "loop"): the source label names the
// importer, the "quor_id" label is the id on line 2, and lines 3 and 4 carry the state and a
// decimal revision. None for any other text.
std::optional<SourceRecordHead> sourceRecordHead(const BoardEntry& entry, std::string_view kind);

}  // namespace quorlex::board
