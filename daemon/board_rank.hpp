// The board's search ranking: FTS5's bm25 (k1 1.2, b 0.75, a weight per column), with each
// row's length taken from the board's own table in place of a lookup per matched row; that
// lookup was most of the cost of a search whose words match tens of thousands of threads.
#pragma once

#include <sqlite3.h>

#include <climits>
#include <cstdint>

namespace quord {

// A row whose length is not known yet.
constexpr std::uint32_t kUnknownLength = UINT32_MAX;

// The SQL function "board_rank"; its user data is the board's lengths by thread position
// (a std::vector<std::uint32_t>).
void boardRank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nVal,
               sqlite3_value** values);

// A row's token count from FTS5's per-column varints.
std::uint32_t varintSum(const unsigned char* p, int n);

}  // namespace quord
