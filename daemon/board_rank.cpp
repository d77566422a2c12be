/*
 * Scores one matched row at a time for FTS5, which calls boardRank for each. What depends only on
 * the query and the whole index is worked out on the first row and kept as FTS5 auxiliary data;
 * the phrase counts in it are scratch space, reset for every row. Row lengths come from the
 * board's table, which is filled through varintSum, with FTS5 itself as the fallback.
 */
#include "daemon/board_rank.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quord {

namespace {


struct RankData {
    double averageLength = 1;
    std::vector<double> idf, frequency;
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* rows) {
    ++*static_cast<sqlite3_int64*>(rows);
    return SQLITE_OK;
}

// Returns null exactly when rc is an error. Once xSetAuxdata has been called, FTS5 owns the data
// and runs the deleter even if that call fails, so only the earlier failures delete it here.
RankData* rankData(const Fts5ExtensionApi* api, Fts5Context* fts, int& rc) {
    if (auto* cached = static_cast<RankData*>(api->xGetAuxdata(fts, 0))) return cached;
    auto* data = new RankData;
    sqlite3_int64 rows = 0, tokens = 0;
    rc = api->xRowCount(fts, &rows);
    if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
    data->averageLength = rows > 0 ? static_cast<double>(tokens) / static_cast<double>(rows) : 1;
    const int phrases = api->xPhraseCount(fts);
    data->idf.assign(static_cast<std::size_t>(std::max(phrases, 0)), 1e-6);
    data->frequency.assign(data->idf.size(), 0);
    for (int i = 0; rc == SQLITE_OK && i < phrases; ++i) {
        sqlite3_int64 hits = 0;
        rc = api->xQueryPhrase(fts, i, &hits, countRow);
        const double idf = std::log((static_cast<double>(rows - hits) + 0.5) /
                                    (static_cast<double>(hits) + 0.5));
        // A phrase found in more than about half of the rows has a negative logarithm, which would
        // make a match lower the score. With 10 rows, 2 hits give ln(8.5/2.5), about 1.22, while 6
        // hits fall back to 1e-6.
        data->idf[static_cast<std::size_t>(i)] = idf > 0 ? idf : 1e-6;
    }
    if (rc == SQLITE_OK) rc = api->xSetAuxdata(fts, data, [](void* p) { delete static_cast<RankData*>(p); });
    else delete data;
    return rc == SQLITE_OK ? data : nullptr;
}

}  // namespace

void boardRank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nVal,
               sqlite3_value** args) {
    constexpr double k1 = 1.2, b = 0.75;
    int rc = SQLITE_OK;
    RankData* data = rankData(api, fts, rc);
    int instances = 0;
    if (rc == SQLITE_OK) rc = api->xInstCount(fts, &instances);
    // The cached data still holds the previous row's counts.
    if (rc == SQLITE_OK) std::fill(data->frequency.begin(), data->frequency.end(), 0.0);
    for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && static_cast<std::size_t>(phrase) < data->frequency.size())
            data->frequency[static_cast<std::size_t>(phrase)] +=
                column < nVal ? sqlite3_value_double(args[column]) : 1.0;
    }
    const auto& lengths = *static_cast<const std::vector<std::uint32_t>*>(api->xUserData(fts));
    const sqlite3_int64 row = api->xRowid(fts);
    double length = 0;
    // Positions past the table's end or still marked unknown are asked of FTS5, where column -1
    // means all columns together.
    if (row >= 0 && static_cast<std::uint64_t>(row) < lengths.size() &&
        lengths[static_cast<std::size_t>(row)] != kUnknownLength) {
        length = lengths[static_cast<std::size_t>(row)];
    } else if (rc == SQLITE_OK) {
        int tokens = 0;
        rc = api->xColumnSize(fts, -1, &tokens);
        length = tokens;
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    double score = 0;
    for (std::size_t i = 0; i < data->idf.size(); ++i) {
        const double f = data->frequency[i];
        // At average length one hit of weight 1 gives exactly the idf, 2.2 / 2.2; at twice that
        // length it gives 2.2 / 3.1, about 0.71 of it.
        score += data->idf[i] * (f * (k1 + 1.0)) / (f + k1 * (1 - b + b * length / data->averageLength));
    }
    // Negated so that the best match sorts first in ascending order.
    sqlite3_result_double(ctx, -score);
}

// FTS5 keeps a row's token counts as one SQLite varint per column.
std::uint32_t varintSum(const unsigned char* p, int n) {
    std::uint64_t sum = 0;
    for (int i = 0; i < n;) {
        std::uint64_t v = 0;
        int k = 0;
        for (; k < 9 && i < n; ++k) {
            const unsigned char c = p[i++];
            if (k == 8) {
                v = (v << 8) | c;
                break;
            }
            // Seven bits per byte, high bits first, with the top bit saying that more follow: 0x81
            // 0x00 is 128. A ninth byte gives all its eight bits.
            v = (v << 7) | (c & 0x7f);
            if (!(c & 0x80)) break;
        }
        sum += v;
    }
    // Capped one below kUnknownLength, so a real count is never taken for the marker.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, kUnknownLength - 1));
}

}  // namespace quord
