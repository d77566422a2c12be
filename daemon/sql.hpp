// A prepared SQLite statement with bound values. Steps report SQLite's failures through
// `Failure::fail(db, stage)`, which throws what its owner's callers expect.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quord {

// Owns one prepared statement from preparation to finalizing, so a query reads as construct, bind,
// step and fetch. Parameters count from 1 and columns from 0, as in SQLite, and bind returns the
// statement so that calls chain. Columns may be read only after step has returned true.
// Failure::fail must throw, since the code after it relies on not being reached.
template <class Failure>
class SqlStatement {
  public:
    SqlStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            Failure::fail(db, "prepare");
    }
    ~SqlStatement() { sqlite3_finalize(stmt_); }
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    SqlStatement& bind(int i, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string need not
        // outlive this call.
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    SqlStatement& bind(int i, const std::optional<std::string>& text) {
        if (text) return bind(i, *text);
        sqlite3_bind_null(stmt_, i);
        return *this;
    }
    SqlStatement& bind(int i, std::int64_t n) {
        sqlite3_bind_int64(stmt_, i, n);
        return *this;
    }
    SqlStatement& bind(int i, std::optional<std::int64_t> n) {
        if (n) return bind(i, *n);
        sqlite3_bind_null(stmt_, i);
        return *this;
    }
    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Failure::fail(db_, "step");
    }
    bool isNull(int c) { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
    std::string text(int c) {
        // The text is fetched before its byte count, since fetching may convert the value and
        // change its length. A NULL column gives an empty string; optText tells the two apart.
        auto* p = sqlite3_column_text(stmt_, c);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
                 : std::string();
    }
    std::optional<std::string> optText(int c) {
        if (isNull(c)) return std::nullopt;
        return text(c);
    }
    std::int64_t integer(int c) { return sqlite3_column_int64(stmt_, c); }
    std::optional<std::int64_t> optInteger(int c) {
        if (isNull(c)) return std::nullopt;
        return integer(c);
    }
    double real(int c) { return sqlite3_column_double(stmt_, c); }
    std::pair<const unsigned char*, int> blob(int c) {
        // The pointer belongs to SQLite and holds only until the next step, a conversion of the
        // column or the end of the statement.
        return {static_cast<const unsigned char*>(sqlite3_column_blob(stmt_, c)),
                sqlite3_column_bytes(stmt_, c)};
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace quord
