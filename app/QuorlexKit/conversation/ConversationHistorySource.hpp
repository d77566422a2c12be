// Reading a reply's markdown source for what the parser drops: where fenced code starts, the
// tables' containers and alignments, and the lists' start numbers.
#pragma once

#include <QTextBlock>
#include <QTextList>

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace quorlex::conversation::historyMarkdown::source {

struct Fence {
    char mark = 0;
    std::size_t length = 0;
};

// The fenced code blocks of a text, in order: their fence, language and lines. The parser puts
// a block in for each line and marks none as a fence's first, so the lines tell where one ends.
struct FencedCode {
    char mark = 0;
    std::string_view language;
    std::vector<std::string_view> lines;
};

// A table of the source and the containers it sits in, which the parser drops: it keeps the
// table but puts it in as though it stood at the top level.
struct SourceTable {
    int columns = 0;
    int quoteLevel = 0;
    int listDepth = 0;
    bool numbered = false;   // the innermost list item is numbered
    bool opensItem = false;  // the table is that item's first content
    int ordinal = 1;         // that item's number
    std::size_t list = 0;    // that item's list, among the source's lists
    std::vector<Qt::Alignment> alignments;  // each column's, from the delimiter row
};

// A list of the source: the parser drops its start number.
struct SourceList {
    int depth = 1;  // lists it sits in, itself counted
    bool numbered = false;
    int start = 1;
    int items = 0;
    int tableItems = 0;  // items that open with a table, which the copy puts in as tables
};

struct SourceShape {
    std::vector<SourceTable> tables;
    std::vector<SourceList> lists;  // in the order they open
};

bool blank(std::string_view line);

// Leading columns, a tab counting as four.
std::size_t indentOf(std::string_view line, std::size_t& at);

bool startsListItem(std::string_view line);

bool mayStartListItem(std::string_view unfinished);

// Raw HTML is put in by the parser at the end of its block, into whatever block came before,
// so a piece holding some renders unlike the whole text: such a text is parsed in one piece.
bool opensHtml(std::string_view rest);

std::optional<Fence> fenceIn(std::string_view rest);

std::vector<FencedCode> fencedCode(std::string_view markdown);

// The tables and lists of a text in order, found by following its quotes and list items line
// by line.
SourceShape sourceShape(std::string_view markdown);

// Follows the parsed code lines through the fenced blocks of the source. Where the two part
// ways (a fence in a nested list, say) it stops and marks nothing more.
class FenceWalk {
public:
    explicit FenceWalk(std::string_view markdown) : code_(fencedCode(markdown)) {}

    // True when `source`, a fenced code line, is the first line of a fenced block.
    bool starts(const QTextBlock& source) {
        while (block_ < code_.size() && line_ >= code_[block_].lines.size()) {
            ++block_;
            line_ = 0;
        }
        if (block_ >= code_.size()) return false;
        const FencedCode& code = code_[block_];
        const QString text = source.text().trimmed();
        const QString line = QString::fromUtf8(code.lines[line_].data(), static_cast<qsizetype>(code.lines[line_].size()));
        const QTextBlockFormat f = source.blockFormat();
        if (f.property(QTextFormat::BlockCodeFence).toString() != QString(QLatin1Char(code.mark)) ||
            f.stringProperty(QTextFormat::BlockCodeLanguage) !=
                QString::fromUtf8(code.language.data(), static_cast<qsizetype>(code.language.size())) ||
            !line.trimmed().endsWith(text)) {
            block_ = code_.size();
            return false;
        }
        return line_++ == 0;
    }

private:
    std::vector<FencedCode> code_;
    std::size_t block_ = 0, line_ = 0;
};

// Follows the parsed tables through the tables of the source; where the two part ways it
// stops and names no container for the rest.
class TableWalk {
public:
    explicit TableWalk(std::vector<SourceTable> tables) : tables_(std::move(tables)) {}

    std::optional<SourceTable> next(int columns) {
        if (at_ >= tables_.size() || tables_[at_].columns != columns) {
            at_ = tables_.size();
            return std::nullopt;
        }
        return tables_[at_++];
    }

private:
    std::vector<SourceTable> tables_;
    std::size_t at_ = 0;
};

// Follows the parsed lists, as the copy meets them, through the lists of the source for their
// start numbers; where the two part ways every list after starts at 1.
class ListWalk {
public:
    explicit ListWalk(std::vector<SourceList> lists) : lists_(std::move(lists)) {}

    int start(const QTextList* list, int depth, bool numbered) {
        const auto [known, fresh] = starts_.try_emplace(list, 1);
        if (!fresh) return known->second;
        // A list of table items alone is put in as its tables: the copy never meets it.
        while (at_ < lists_.size() && lists_[at_].items == lists_[at_].tableItems) ++at_;
        if (at_ >= lists_.size() || lists_[at_].depth != depth || lists_[at_].numbered != numbered) {
            at_ = lists_.size();
            return 1;
        }
        return known->second = lists_[at_++].start;
    }

private:
    std::vector<SourceList> lists_;
    std::size_t at_ = 0;
    std::map<const QTextList*, int> starts_;
};

}  // namespace quorlex::conversation::historyMarkdown::source
