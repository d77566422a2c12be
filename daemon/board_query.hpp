// What the board's source files share: its statements and the words its index holds.
#pragma once

#include <sqlite3.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "daemon/sql.hpp"

namespace quord {

struct BoardQueryFailure {
    [[noreturn]] static void fail(sqlite3* db, const char*) {
        throw std::runtime_error(std::string("board query: ") + sqlite3_errmsg(db));
    }
};
using Sql = SqlStatement<BoardQueryFailure>;

namespace board_index {

// Every word of the caller's text as an FTS5 string, so its own syntax (quotes, stars,
// NEAR, OR, column filters) is only ever text to match.
std::string ftsQuery(const std::string& text);
// ASCII letters lower-cased, as tags are compared.
std::string lowered(std::string text);
// The tag words a search filters on: the labels "tag" and "tags", split at commas, trimmed
// and lower-cased.
std::vector<std::string> tagWords(const std::map<std::string, std::string>& labels);
// A channel is indexed as one token of its bytes in hex, so matching the token is the exact
// comparison, made inside the index.
std::string channelToken(const std::string& channel);

}  // namespace board_index
}  // namespace quord
