/*
 * Scans markdown line by line to recover its fences, lists and tables from the source text. The
 * small line tests expect text whose indentation is already removed, which indentOf measures, and
 * the two scanners build on them. fencedCode only strips quote markers and gathers code lines,
 * while sourceShape keeps a stack of open quotes and list items, so it can place each table and
 * count each list's items. Both go through the text once, carrying their state in locals from line
 * to line.
 */
#include "conversation/ConversationHistorySource.hpp"

#include <algorithm>
#include <cctype>

namespace quorlex::conversation::historyMarkdown::source {

namespace {

// Blockquote markers off the start of a line.
std::string_view unquoted(std::string_view line) {
    for (;;) {
        std::size_t skip = 0;
        // Four or more columns of indentation make the marker plain content. Nested markers come
        // off one per turn, each with at most one space, so "> >  x" ends as " x" and keeps its
        // remaining indentation.
        if (indentOf(line, skip) > 3 || skip >= line.size() || line[skip] != '>') return line;
        line.remove_prefix(skip + 1);
        if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    }
}

// Leading whitespace worth `columns` off a line, a tab counting as four.
std::string_view dropColumns(std::string_view line, std::size_t columns) {
    while (columns > 0 && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        // A tab is removed whole even when fewer than four columns remain to drop; the min keeps
        // the unsigned count from wrapping.
        columns -= std::min<std::size_t>(columns, line[0] == '\t' ? 4 : 1);
        line.remove_prefix(1);
    }
    return line;
}

// The columns of a table's delimiter row ("|---|:-:|"), 0 when the line is not one; `alignments`
// takes each column's, from its colons.
int delimiterColumns(std::string_view line, std::vector<Qt::Alignment>* alignments = nullptr) {
    if (line.find('|') == std::string_view::npos) return 0;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with('|')) line.remove_prefix(1);
    if (line.ends_with('|')) line.remove_suffix(1);
    int columns = 0;
    // Running up to and including the end lets an empty last cell be seen and refused. "|---|:-:|"
    // has lost its outer bars here, so the cells are "---" and ":-:", giving 2.
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t bar = std::min(line.find('|', at), line.size());
        std::string_view cell = line.substr(at, bar - at);
        while (!cell.empty() && (cell[0] == ' ' || cell[0] == '\t')) cell.remove_prefix(1);
        while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
        // The size test keeps a lone colon from counting as both ends, which would strip it twice.
        const bool left = cell.starts_with(':'), right = cell.size() > 1 && cell.ends_with(':');
        if (left) cell.remove_prefix(1);
        if (right) cell.remove_suffix(1);
        if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) return 0;
        // Cells are recorded as they pass, so a 0 caused by a later cell can leave earlier
        // alignments behind; sourceShape then discards the header holding them.
        if (alignments)
            alignments->push_back(left && right ? Qt::AlignHCenter
                                  : right       ? Qt::AlignRight
                                  : left        ? Qt::AlignLeft
                                                : Qt::Alignment());
        ++columns;
        at = bar + 1;
    }
    return columns;
}

// "- - -" also passes startsListItem, so a caller looking for items has to ask here too.
bool thematicBreak(std::string_view text) {
    if (text.empty() || (text[0] != '-' && text[0] != '*' && text[0] != '_')) return false;
    int marks = 0;
    for (const char c : text) {
        if (c == text[0]) ++marks;
        else if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return marks >= 3;
}

}  // namespace

bool blank(std::string_view line) {
    // The carriage return counts as blank because lines are split at LF alone, so text with CRLF
    // endings keeps it. An empty line is blank as well.
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Returns columns, while `at` takes the number of bytes passed: a tab and a space give 5 columns
// and 2 bytes. A tab is worth four wherever it stands.
std::size_t indentOf(std::string_view line, std::size_t& at) {
    std::size_t columns = 0;
    at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) {
        columns += line[at] == '\t' ? 4 : 1;
        ++at;
    }
    return columns;
}

bool startsListItem(std::string_view line) {
    if (line.empty()) return false;
    const auto endsMarker = [&](std::size_t i) {
        return i >= line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '\r';
    };
    if (line[0] == '-' || line[0] == '+' || line[0] == '*') return endsMarker(1);
    // At most nine digits are read; with ten, the character tested for the delimiter is still a
    // digit and the line is refused. This also keeps the number sourceShape computes within an
    // int.
    std::size_t i = 0;
    while (i < line.size() && i < 9 && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    return i > 0 && i < line.size() && (line[i] == '.' || line[i] == ')') && endsMarker(i + 1);
}

// Looks at the first character only, for a line still growing: "1" is no item yet but may become
// "1. x". An empty line may still become anything, so it answers true.
bool mayStartListItem(std::string_view unfinished) {
    const char c = unfinished.empty() ? '-' : unfinished[0];
    return c == '-' || c == '+' || c == '*' || std::isdigit(static_cast<unsigned char>(c));
}

bool opensHtml(std::string_view rest) {
    if (rest.size() < 2 || rest[0] != '<') return false;
    const auto c = static_cast<unsigned char>(rest[1]);
    return std::isalpha(c) || c == '/' || c == '!' || c == '?';
}

std::optional<Fence> fenceIn(std::string_view rest) {
    if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return std::nullopt;
    std::size_t n = 0;
    while (n < rest.size() && rest[n] == rest[0]) ++n;
    if (n < 3) return std::nullopt;
    // Another backtick later on the line makes it inline code, as in "```a```"; a tilde fence has
    // no such limit.
    if (rest[0] == '`' && rest.substr(n).find('`') != std::string_view::npos) return std::nullopt;
    return Fence{rest[0], n};
}

std::vector<FencedCode> fencedCode(std::string_view markdown) {
    std::vector<FencedCode> out;
    std::optional<Fence> fence;
    for (std::size_t at = 0; at < markdown.size();) {
        const std::size_t newline = markdown.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? markdown.size() : newline;
        const std::string_view line = unquoted(markdown.substr(at, end - at));
        at = newline == std::string_view::npos ? markdown.size() : newline + 1;
        std::size_t skip = 0;
        const std::size_t indent = indentOf(line, skip);
        const std::string_view rest = line.substr(skip);
        const auto found = indent <= 3 ? fenceIn(rest) : std::nullopt;
        if (fence) {
            // Only a run of the same mark, at least as long as the opening one and with nothing
            // after it, closes the block. Thus "```" inside a "~~~~" block is code, and a block
            // left open runs to the end of the text.
            if (found && found->mark == fence->mark && found->length >= fence->length &&
                blank(rest.substr(found->length)))
                fence.reset();
            else
                out.back().lines.push_back(line);
            continue;
        }
        if (!found) continue;
        fence = found;
        std::string_view info = rest.substr(found->length);
        while (!info.empty() && (info[0] == ' ' || info[0] == '\t')) info.remove_prefix(1);
        // Just the first word of the info string is kept: "cpp title" gives "cpp". The block is
        // added when its fence opens, so `out.back()` is the open block while `fence` is set.
        out.push_back({found->mark, info.substr(0, std::min(info.find_first_of(" \t\r"), info.size())), {}});
    }
    return out;
}

SourceShape sourceShape(std::string_view markdown) {
    struct Open {
        bool quote = false;
        std::size_t column = 0;  // where an item's content starts, past the containers outside it
        bool numbered = false;
        int ordinal = 1;
        std::size_t list = 0;
    };
    // The list open at each depth of containers: its marker (bullet or delimiter), its next
    // number and its index among the lists.
    struct Running {
        char marker = 0;
        int next = 1;
        std::size_t list = 0;
    };
    std::vector<Open> open;
    std::vector<Running> running;
    std::optional<Fence> fence;
    std::optional<SourceTable> header;  // the line before may head a table
    bool paragraph = false, rows = false;
    SourceShape shape;
    std::vector<SourceTable>& out = shape.tables;
    for (std::size_t at = 0; at < markdown.size();) {
        const std::size_t newline = markdown.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? markdown.size() : newline;
        std::string_view rest = markdown.substr(at, end - at);
        at = newline == std::string_view::npos ? markdown.size() : newline + 1;
        std::size_t matched = 0;
        // Each open container, outermost first, takes its own prefix off the line, and the first
        // that cannot ends the match. A blank line leaves items open but closes a quote, which
        // needs its ">".
        for (; matched < open.size(); ++matched) {
            std::size_t skip = 0;
            const std::size_t indent = indentOf(rest, skip);
            if (open[matched].quote) {
                if (indent > 3 || skip >= rest.size() || rest[skip] != '>') break;
                rest.remove_prefix(skip + 1);
                if (rest.starts_with(' ')) rest.remove_prefix(1);
            } else if (!blank(rest)) {
                if (indent < open[matched].column) break;
                rest = dropColumns(rest, open[matched].column);
            }
        }
        std::size_t skip = 0;
        indentOf(rest, skip);
        const std::string_view lead = rest.substr(skip);
        // A paragraph's lazy line keeps the containers it could not follow.
        const bool lazy = matched < open.size() && paragraph && !fence && !blank(rest) && !lead.starts_with('>') &&
                          !startsListItem(lead) && !fenceIn(lead);
        // After "> a", the line "b" is lazy and the quote stays open; "- b" is not, and closes it.
        bool changed = matched < open.size() && !lazy;
        if (changed) {
            open.resize(matched);
            // Lists inside a closed container are over; the one beside it may go on.
            running.resize(std::min(running.size(), matched + 1));
        }
        if (fence) {
            // A fence cannot outlive its container. When that closes, the line is no longer code
            // and goes on to be read as ordinary text.
            if (changed) {
                fence.reset();
            } else {
                const auto closing = fenceIn(lead);
                if (closing && closing->mark == fence->mark && closing->length >= fence->length &&
                    blank(lead.substr(closing->length)))
                    fence.reset();
                continue;
            }
        }
        bool openedItem = false;  // this line opens the innermost container, a list item
        for (;;) {
            std::size_t from = 0;
            const std::size_t indent = indentOf(rest, from);
            const std::string_view text = rest.substr(from);
            if (indent > 3) break;
            if (text.starts_with('>')) {
                // A quote beside a list ends it, so the entry at this depth goes before the quote
                // is pushed.
                running.resize(std::min(running.size(), open.size()));
                open.push_back({true, 0});
                openedItem = false;
                rest = text.substr(1);
                if (rest.starts_with(' ')) rest.remove_prefix(1);
            } else if (startsListItem(text) && !thematicBreak(text)) {
                // Ends as the marker's length, with its last character the bullet or delimiter:
                // "12. x" gives 3 and a number of 12. startsListItem has ensured that a delimiter
                // follows the digits.
                std::size_t marker = 1;
                while (std::isdigit(static_cast<unsigned char>(text[marker - 1]))) ++marker;
                const std::string_view after = text.substr(std::min(marker, text.size()));
                const bool numbered = marker > 1;
                int number = numbered ? 0 : 1;
                for (std::size_t d = 0; numbered && d + 1 < marker; ++d) number = number * 10 + (text[d] - '0');
                // A list that would break into a paragraph must start at 1 with some text.
                if (paragraph && !changed && (blank(after) || (numbered && number != 1))) break;
                std::size_t spaces = 0;
                const std::size_t gap = indentOf(after, spaces);
                // Content starts after the gap, unless the gap exceeds four columns; then one
                // column belongs to the marker and the rest is indented code. "-   x" has gap 3
                // and content column 4; six spaces give column 2.
                const std::size_t step = blank(after) || gap > 4 ? 1 : gap;
                const std::size_t depth = open.size();
                running.resize(depth + 1);
                Running& list = running[depth];
                // A new bullet or delimiter starts a new list, as does the zero marker of a fresh
                // entry. The index is taken before the push below, so it names the list about to
                // be added.
                if (list.marker != text[marker - 1]) {
                    const auto outer = std::count_if(open.begin(), open.end(), [](const Open& o) { return !o.quote; });
                    list = {text[marker - 1], number, shape.lists.size()};
                    shape.lists.push_back({static_cast<int>(outer) + 1, numbered, number});
                }
                ++shape.lists[list.list].items;
                // Ordinals count on from the list's first number, whatever later items say: "3."
                // and then "7." get 3 and 4.
                open.push_back({false, indent + marker + step, numbered, list.next++, list.list});
                openedItem = true;
                rest = dropColumns(after, step);
            } else {
                break;
            }
            // A container opened here also frees further markers on the same line from the
            // paragraph rule above.
            changed = true;
        }
        if (changed) {
            header.reset();
            rows = paragraph = false;
        }
        if (lazy) continue;
        if (blank(rest)) {
            header.reset();
            rows = paragraph = false;
            continue;
        }
        // Anything beside a list, not in its items, ends it.
        running.resize(std::min(running.size(), open.size()));
        // Table rows need no parsing; a blank line or a change of containers ends them.
        if (rows) continue;
        const std::size_t indent = indentOf(rest, skip);
        const std::string_view text = rest.substr(skip);
        // Inside a paragraph, deep indentation is only continued text, so this applies outside
        // one.
        if (!paragraph && indent >= 4) continue;  // indented code
        if (const auto opening = fenceIn(text)) {
            fence = opening;
            header.reset();
            paragraph = false;
            continue;
        }
        if (header) {
            // The delimiter row sets the column count; the header's own cells are not counted.
            if (const int columns = delimiterColumns(text, &header->alignments)) {
                header->columns = columns;
                if (header->opensItem) ++shape.lists[header->list].tableItems;
                out.push_back(*header);
                header.reset();
                rows = true;
                paragraph = false;
                continue;
            }
            header.reset();
        }
        // Only a paragraph's first line can become a header here, and it is held for just the next
        // line to confirm.
        if (!paragraph && text.find('|') != std::string_view::npos) {
            header = SourceTable{};
            for (const Open& o : open) {
                // Both depths count all containers around the table, while the number, ordinal and
                // list are overwritten on the way in and end as those of the innermost item.
                ++(o.quote ? header->quoteLevel : header->listDepth);
                if (o.quote) continue;
                header->numbered = o.numbered;
                header->ordinal = o.ordinal;
                header->list = o.list;
            }
            header->opensItem = openedItem;
        }
        // A heading is complete on its own line, so the next line starts afresh.
        paragraph = !text.starts_with('#');
    }
    return shape;
}

}  // namespace quorlex::conversation::historyMarkdown::source
