// The board's search: the words its index holds and the ranked lexical search over them.
#include <algorithm>
#include <climits>

#include "daemon/board.hpp"
#include "daemon/board_query.hpp"
#include "daemon/board_rank.hpp"

namespace quord {

namespace board_index {

std::string ftsQuery(const std::string& text) {
    std::string out, word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += ' ';
        out += '"';
        for (char c : word) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
        word.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            flush();
        else
            word += c;
    }
    flush();
    return out;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::vector<std::string> tagWords(const std::map<std::string, std::string>& labels) {
    std::vector<std::string> out;
    for (const char* key : {"tag", "tags"}) {
        auto it = labels.find(key);
        if (it == labels.end()) continue;
        std::size_t start = 0;
        while (start <= it->second.size()) {
            std::size_t comma = it->second.find(',', start);
            if (comma == std::string::npos) comma = it->second.size();
            std::string piece = it->second.substr(start, comma - start);
            const auto first = piece.find_first_not_of(" \t\r\n\f\v");
            const auto last = piece.find_last_not_of(" \t\r\n\f\v");
            if (first != std::string::npos) out.push_back(lowered(piece.substr(first, last - first + 1)));
            start = comma + 1;
        }
    }
    return out;
}

std::string channelToken(const std::string& channel) {
    static const char* digits = "0123456789abcdef";
    std::string out = "c";
    for (unsigned char c : channel) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace board_index

using namespace board_index;

void Board::indexed(std::int64_t seq) {
    Sql q(db_, "SELECT sz FROM board_fts_docsize WHERE id = ?1");
    q.bind(1, seq);
    if (seq < 0 || seq > INT32_MAX || !q.step()) return;
    const auto [bytes, size] = q.blob(0);
    const auto at = static_cast<std::size_t>(seq);
    if (lengths_.size() <= at) lengths_.resize(at + 1, kUnknownLength);
    lengths_[at] = bytes ? varintSum(bytes, size) : kUnknownLength;
}

OrderedJson Board::search(const BoardSearchQuery& s) const {
    OrderedJson out = OrderedJson::object();
    out["hits"] = OrderedJson::array();
    out["mode"] = "lexical";
    out["semantic_state"] = "ready";
    // Every thread is in the lexical index as soon as it is posted.
    out["indexed"] = threadCount();
    out["total"] = out["indexed"];
    const std::string match = ftsQuery(s.text);
    if (match.empty()) return out;
    // The caller's words match the text and labels; a channel narrows the matches inside the
    // index by its one token, and ranking ignores it. Without a task filter
    // the index ranks on its own and only the hits are joined.
    std::string expression = "{text labels} : (" + match + ")";
    if (s.channel) expression += " AND channel : " + channelToken(*s.channel);
    // Filters only a task can pass join the tasks inside the ranking; the output is joined for
    // the hits alone.
    const bool tasksOnly = s.project || s.state || s.tag || s.kind == "task";
    const bool threadsOnly = s.kind == "thread";
    if ((s.kind && !tasksOnly && !threadsOnly) || (tasksOnly && threadsOnly)) return out;
    std::string sql =
        "WITH ranked AS (SELECT board_fts.rowid AS seq, board_rank(board_fts, 1.0, 0.5, 0.0) "
        "AS value FROM board_fts ";
    if (tasksOnly) sql += "CROSS JOIN tasks tk ON tk.seq = board_fts.rowid ";
    sql += "WHERE board_fts MATCH ?1 "
           "AND (?6 IS NULL OR board_fts.rowid = (SELECT seq FROM threads WHERE id = ?6)) ";
    if (tasksOnly)
        sql += "AND (?3 IS NULL OR tk.project = ?3) AND (?4 IS NULL OR tk.state = ?4) "
               "AND (?8 IS NULL OR EXISTS (SELECT 1 FROM task_tags g WHERE g.tag = ?8 AND "
               "g.task_id = tk.id)) ";
    if (threadsOnly) sql += "AND NOT EXISTS (SELECT 1 FROM tasks x WHERE x.seq = board_fts.rowid) ";
    sql += "ORDER BY value LIMIT ?7) "
           "SELECT t.id, t.channel, -ranked.value, tk.state, t.text, "
           "CASE WHEN tk.id IS NULL THEN 'thread' ELSE 'task' END "
           "FROM ranked JOIN threads t ON t.seq = ranked.seq "
           "LEFT JOIN tasks tk ON tk.id = t.id ORDER BY ranked.value";
    Sql q(db_, sql.c_str());
    q.bind(1, expression)
        .bind(3, s.project)
        .bind(4, s.state)
        .bind(5, s.kind)
        .bind(6, s.id)
        .bind(7, std::clamp<std::int64_t>(s.limit, 1, 100))
        .bind(8, s.tag ? std::optional(lowered(*s.tag)) : std::nullopt);
    while (q.step()) {
        OrderedJson hit = OrderedJson::object();
        hit["id"] = q.text(0);
        hit["channel"] = q.text(1);
        // bm25 is lower for better matches; callers read higher as better, and above zero.
        hit["score"] = std::max(q.real(2), 1e-9);
        std::string title = q.text(4);
        if (auto nl = title.find('\n'); nl != std::string::npos) title.resize(nl);
        hit["title"] = title;
        if (!q.isNull(3)) hit["state"] = q.text(3);
        hit["kind"] = q.text(5);
        hit["match_kind"] = "lexical";
        out["hits"].push_back(std::move(hit));
    }
    return out;
}

}  // namespace quord
