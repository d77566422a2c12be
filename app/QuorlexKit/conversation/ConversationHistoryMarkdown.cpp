#include "conversation/ConversationHistoryMarkdown.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include "conversation/HistoryTextTables.hpp"
#include "store/router/ChromeSetup.hpp"
#include "ui/DiffBlockView.hpp"
#include "ui/Theme.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <utility>

namespace quorlex::conversation::historyMarkdown {

namespace {

bool blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

// Leading columns, a tab counting as four.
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
    std::size_t i = 0;
    while (i < line.size() && i < 9 && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    return i > 0 && i < line.size() && (line[i] == '.' || line[i] == ')') && endsMarker(i + 1);
}

bool mayStartListItem(std::string_view unfinished) {
    const char c = unfinished.empty() ? '-' : unfinished[0];
    return c == '-' || c == '+' || c == '*' || std::isdigit(static_cast<unsigned char>(c));
}

// Raw HTML is put in by the parser at the end of its block, into whatever block came before,
// so a piece holding some renders unlike the whole text: such a text is parsed in one piece.
bool opensHtml(std::string_view rest) {
    if (rest.size() < 2 || rest[0] != '<') return false;
    const auto c = static_cast<unsigned char>(rest[1]);
    return std::isalpha(c) || c == '/' || c == '!' || c == '?';
}

struct Fence {
    char mark = 0;
    std::size_t length = 0;
};

std::optional<Fence> fenceIn(std::string_view rest) {
    if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) return std::nullopt;
    std::size_t n = 0;
    while (n < rest.size() && rest[n] == rest[0]) ++n;
    if (n < 3) return std::nullopt;
    if (rest[0] == '`' && rest.substr(n).find('`') != std::string_view::npos) return std::nullopt;
    return Fence{rest[0], n};
}

// The fenced code blocks of a text, in order: their fence, language and lines. The parser puts
// a block in for each line and marks none as a fence's first, so the lines tell where one ends.
struct FencedCode {
    char mark = 0;
    std::string_view language;
    std::vector<std::string_view> lines;
};

// Blockquote markers off the start of a line.
std::string_view unquoted(std::string_view line) {
    for (;;) {
        std::size_t skip = 0;
        if (indentOf(line, skip) > 3 || skip >= line.size() || line[skip] != '>') return line;
        line.remove_prefix(skip + 1);
        if (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    }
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
        out.push_back({found->mark, info.substr(0, std::min(info.find_first_of(" \t\r"), info.size())), {}});
    }
    return out;
}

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

// Leading whitespace worth `columns` off a line, a tab counting as four.
std::string_view dropColumns(std::string_view line, std::size_t columns) {
    while (columns > 0 && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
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
    for (std::size_t at = 0; at <= line.size();) {
        const std::size_t bar = std::min(line.find('|', at), line.size());
        std::string_view cell = line.substr(at, bar - at);
        while (!cell.empty() && (cell[0] == ' ' || cell[0] == '\t')) cell.remove_prefix(1);
        while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t')) cell.remove_suffix(1);
        const bool left = cell.starts_with(':'), right = cell.size() > 1 && cell.ends_with(':');
        if (left) cell.remove_prefix(1);
        if (right) cell.remove_suffix(1);
        if (cell.empty() || cell.find_first_not_of('-') != std::string_view::npos) return 0;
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

bool thematicBreak(std::string_view text) {
    if (text.empty() || (text[0] != '-' && text[0] != '*' && text[0] != '_')) return false;
    int marks = 0;
    for (const char c : text) {
        if (c == text[0]) ++marks;
        else if (c != ' ' && c != '\t' && c != '\r') return false;
    }
    return marks >= 3;
}

// The tables and lists of a text in order, found by following its quotes and list items line
// by line.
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
        bool changed = matched < open.size() && !lazy;
        if (changed) {
            open.resize(matched);
            // Lists inside a closed container are over; the one beside it may go on.
            running.resize(std::min(running.size(), matched + 1));
        }
        if (fence) {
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
                running.resize(std::min(running.size(), open.size()));
                open.push_back({true, 0});
                openedItem = false;
                rest = text.substr(1);
                if (rest.starts_with(' ')) rest.remove_prefix(1);
            } else if (startsListItem(text) && !thematicBreak(text)) {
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
                const std::size_t step = blank(after) || gap > 4 ? 1 : gap;
                const std::size_t depth = open.size();
                running.resize(depth + 1);
                Running& list = running[depth];
                if (list.marker != text[marker - 1]) {
                    const auto outer = std::count_if(open.begin(), open.end(), [](const Open& o) { return !o.quote; });
                    list = {text[marker - 1], number, shape.lists.size()};
                    shape.lists.push_back({static_cast<int>(outer) + 1, numbered, number});
                }
                ++shape.lists[list.list].items;
                open.push_back({false, indent + marker + step, numbered, list.next++, list.list});
                openedItem = true;
                rest = dropColumns(after, step);
            } else {
                break;
            }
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
        if (rows) continue;
        const std::size_t indent = indentOf(rest, skip);
        const std::string_view text = rest.substr(skip);
        if (!paragraph && indent >= 4) continue;  // indented code
        if (const auto opening = fenceIn(text)) {
            fence = opening;
            header.reset();
            paragraph = false;
            continue;
        }
        if (header) {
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
        if (!paragraph && text.find('|') != std::string_view::npos) {
            header = SourceTable{};
            for (const Open& o : open) {
                ++(o.quote ? header->quoteLevel : header->listDepth);
                if (o.quote) continue;
                header->numbered = o.numbered;
                header->ordinal = o.ordinal;
                header->list = o.list;
            }
            header->opensItem = openedItem;
        }
        paragraph = !text.starts_with('#');
    }
    return shape;
}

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

// ---- Copying a parsed piece block by block -----------------------------------------------

// A fenced diff reads as the diff block does: dark rows tinted and inked by the kind of line.
QColor diffRowFill(ui::DiffLineKind kind) {
    const QColor base = QColor::fromRgbF(0.07f, 0.08f, 0.10f);
    const QColor tint = ui::diffLineBackground(kind);
    const float a = tint.alphaF();
    return QColor::fromRgbF(base.redF() * (1 - a) + tint.redF() * a, base.greenF() * (1 - a) + tint.greenF() * a,
                            base.blueF() * (1 - a) + tint.blueF() * a);
}

bool isDiff(const QTextBlockFormat& format) {
    return format.stringProperty(QTextFormat::BlockCodeLanguage) == QLatin1String("diff");
}

// ---- The conversation's own look over the parser's blocks ----------------------------------

// One line spacing serves paragraphs and table cells.
constexpr double lineSpacing = tableCellLineSpacing;
constexpr double paragraphSpacing = 7;
constexpr double headingSpacingBefore = 5;
constexpr double codeIndent = 12;
constexpr double codeBandOverhang = 4;  // the view's band reaches this far above and below the lines
constexpr double quoteIndent = 14;
constexpr double listStep = 18;
constexpr double listHang = 22;
constexpr double listSpacing = 3;

int baseSize(const QFont& base) { return base.pixelSize() > 0 ? base.pixelSize() : qRound(base.pointSizeF()); }

int headingSize(int level, int base) {
    level = std::clamp(level, 1, 3);
    return base + (level == 1 ? 6 : level == 2 ? 4 : 2);
}

QStringList monospaced() {
    static const QStringList families{QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono")};
    return families;
}

void setSize(QTextCharFormat& format, int pixels) {
    format.clearProperty(QTextFormat::FontSizeAdjustment);
    format.clearProperty(QTextFormat::FontPointSize);
    format.setProperty(QTextFormat::FontPixelSize, pixels);
}

void setMonospaced(QTextCharFormat& format, int pixels) {
    format.setFontFamilies(monospaced());
    format.setFontFixedPitch(true);
    format.setFontWeight(QFont::Normal);
    setSize(format, pixels);
}

bool isCode(const QTextBlockFormat& format) {
    return format.hasProperty(QTextFormat::BlockCodeFence) || format.hasProperty(QTextFormat::BlockCodeLanguage);
}

// The list a paragraph sits in: its own, or for an item's later paragraph, the one its
// indent names among the items seen before.
struct ListPlace {
    int depth = 0;
    bool numbered = false;
    int ordinal = 0;
};

bool numberedStyle(QTextListFormat::Style style) {
    return style == QTextListFormat::ListDecimal || style == QTextListFormat::ListLowerAlpha ||
           style == QTextListFormat::ListUpperAlpha || style == QTextListFormat::ListLowerRoman ||
           style == QTextListFormat::ListUpperRoman;
}

QString markerOf(const ListPlace& place) {
    return place.numbered ? QString::number(place.ordinal) + QStringLiteral(".\t") : QStringLiteral("\u2022\t");
}

// Paragraph attributes every block starts from; a list then takes over the indents.
QTextBlockFormat styledBlock(const QTextBlockFormat& parsed, const std::optional<ListPlace>& list, bool code,
                             int quoteLevel) {
    QTextBlockFormat format = parsed;
    format.clearProperty(QTextFormat::BlockIndent);
    format.setLineHeight(code ? 1 : lineSpacing, QTextBlockFormat::LineDistanceHeight);
    format.setBottomMargin(code ? 0 : paragraphSpacing);
    format.setTopMargin(parsed.headingLevel() > 0 ? headingSpacingBefore : 0);
    double head = code ? codeIndent : 0;
    double first = head;
    if (quoteLevel > 0) {
        head += quoteIndent * quoteLevel;
        first = head;
    }
    format.setRightMargin(0);
    if (list && list->depth >= 1) {
        first = (list->depth - 1) * listStep;
        head = first + listHang;
        // Qt measures tab stops from where the first line starts, not from the margin.
        format.setTabPositions({QTextOption::Tab(head - first, QTextOption::LeftTab)});
        format.setBottomMargin(listSpacing);
    }
    format.setLeftMargin(head);
    format.setTextIndent(first - head);
    return format;
}

struct Copy {
    QTextCursor& out;
    bool reuseBlock;  // the cursor's block is empty and takes the next block's formats
    int base = 13;    // the text's size in pixels
    bool header = false;  // in a table's first row
    std::vector<ListPlace> items;  // the item last met at each depth, outermost first
    // Runs styled once per piece, by the parsed run's and paragraph's formats: a reply repeats
    // a handful of them, and a format used again is not hashed again where it is put in.
    std::map<std::tuple<int, int, bool, bool>, QTextCharFormat>* styled = nullptr;
    FenceWalk* fences = nullptr;
    TableWalk* tables = nullptr;
    ListWalk* lists = nullptr;
    bool afterTable = false;  // the last item put in was a table
    bool inCode = false;      // the last block put in was a code line

    QTextCharFormat styledRun(const QTextFragment& piece, const QTextBlock& source, bool code, bool quoted) {
        auto [at, fresh] = styled->try_emplace({piece.charFormatIndex(), source.blockFormatIndex(), header, quoted});
        if (fresh) at->second = styledChars(piece.charFormat(), source.blockFormat(), code, quoted);
        return at->second;
    }

    // An image reads as its alt text, styled as the words around it: the images a reply names
    // are not fetched.
    std::pair<QString, QTextCharFormat> imageRun(const QTextFragment& piece, const QTextBlock& source, bool code,
                                                 bool quoted) {
        QTextCharFormat format = styledRun(piece, source, code, quoted);
        for (const int property : {QTextFormat::ObjectType, QTextFormat::ImageName, QTextFormat::ImageTitle,
                                   QTextFormat::ImageAltText, QTextFormat::ImageWidth, QTextFormat::ImageHeight,
                                   QTextFormat::ImageQuality})
            format.clearProperty(property);
        return {piece.charFormat().stringProperty(QTextFormat::ImageAltText).repeated(piece.length()), format};
    }

    std::optional<ListPlace> listPlace(const QTextBlock& source) {
        if (const QTextList* list = source.textList()) {
            const QTextListFormat f = list->format();
            const int depth = std::max(f.indent(), 1);
            const bool numbered = numberedStyle(f.style());
            const int start = lists ? lists->start(list, depth, numbered) : 1;
            ListPlace place{depth, numbered, start + list->itemNumber(source)};
            items.resize(static_cast<std::size_t>(depth));
            items.back() = place;
            return place;
        }
        // A later paragraph of an item keeps the item's marker.
        const int depth = source.blockFormat().indent();
        if (depth >= 1 && static_cast<std::size_t>(depth) <= items.size()) return items[depth - 1];
        items.clear();
        return std::nullopt;
    }

    QTextCharFormat styledChars(QTextCharFormat format, const QTextBlockFormat& block, bool code, bool quoted) const {
        if (code) {
            setMonospaced(format, base - 1);
        } else if (format.fontFixedPitch()) {
            // Inline code keeps the text's size, whatever the paragraph's.
            const bool bold = format.fontWeight() > QFont::Normal;
            setMonospaced(format, base - 1);
            if (bold) format.setFontWeight(QFont::Bold);
            format.setBackground(ui::Theme::color(ui::SystemColor::quaternary));
        } else if (block.headingLevel() > 0) {
            setSize(format, headingSize(block.headingLevel(), base));
            format.setFontWeight(QFont::DemiBold);
        } else if (header) {
            format.setFontWeight(QFont::DemiBold);
        }
        if (quoted) format.setForeground(ui::Theme::color(ui::SystemColor::secondary));
        if (format.isAnchor() && !store::isOpenableWebURL(format.anchorHref().toStdString())) {
            format.setAnchor(false);
            format.clearProperty(QTextFormat::AnchorHref);
            format.clearProperty(QTextFormat::ForegroundBrush);
            format.setFontUnderline(false);
            if (quoted) format.setForeground(ui::Theme::color(ui::SystemColor::secondary));
        }
        return format;
    }

    void block(const QTextBlock& source) {
        const QTextBlockFormat parsed = source.blockFormat();
        const bool diff = isDiff(parsed);
        const bool code = isCode(parsed);
        const int quoteLevel = parsed.intProperty(QTextFormat::BlockQuoteLevel);
        const auto list = listPlace(source);
        QTextBlockFormat format = styledBlock(parsed, list, code, quoteLevel);
        format.setObjectIndex(-1);
        const bool fenceStart = fences && parsed.hasProperty(QTextFormat::BlockCodeFence) && fences->starts(source);
        if (fenceStart) {
            format.setProperty(codeBlockStartProperty, true);
            // Right under another code block: room for both bands and a gap between them.
            if (!reuseBlock && isCode(out.blockFormat())) format.setTopMargin(2 * codeBandOverhang + paragraphSpacing);
        }
        // Only a diff's rows are read for their kind: the text is not copied out for the rest.
        const ui::DiffLineKind kind = diff ? ui::diffLineKind(source.text()) : ui::DiffLineKind{};
        if (diff) {
            format.setBackground(diffRowFill(kind));
            // Leading under a line is not filled: a diff's rows stay joined.
            format.setLineHeight(0, QTextBlockFormat::SingleHeight);
        }
        const QTextCharFormat blockChars = styledChars(source.charFormat(), parsed, code, quoteLevel > 0);
        // A code block is one paragraph: its first line takes the marker, the rest start where
        // the item's words do.
        bool marked = !list || list->depth < 1;
        if (!marked && code && inCode && !fenceStart && !source.textList()) {
            format.setTextIndent(0);
            marked = true;
        }
        inCode = code;
        putBlock(format, blockChars);
        for (auto it = source.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            if (!marked) {
                QTextCharFormat plain = styledChars(piece.charFormat(), parsed, code, quoteLevel > 0);
                plain.setAnchor(false);
                plain.clearProperty(QTextFormat::AnchorHref);
                plain.clearBackground();
                out.insertText(markerOf(*list), plain);
                marked = true;
            }
            if (piece.charFormat().isImageFormat()) {
                const auto [text, format] = imageRun(piece, source, code, quoteLevel > 0);
                out.insertText(text, format);
            } else if (diff) {
                QTextCharFormat ink = styledChars(piece.charFormat(), parsed, code, false);
                ink.setForeground(ui::diffLineInk(kind));
                if (ui::diffLineSemibold(source.text())) ink.setFontWeight(QFont::DemiBold);
                out.insertText(piece.text(), ink);
            } else {
                out.insertText(piece.text(), styledRun(piece, source, code, quoteLevel > 0));
            }
        }
        if (!marked) out.insertText(markerOf(*list), blockChars);
    }

    // A table is one character on a line of its own, its cells' styled runs kept in the
    // table it stands for; the parser's alignment of each cell stays. In a quote or a list
    // item it takes the container's colour and starts where the container's paragraphs do.
    void table(const QTextTable& source) {
        // No container found reads as none: quote level and list depth 0.
        const SourceTable around = (tables ? tables->next(source.columns()) : std::nullopt).value_or(SourceTable{});
        const bool quoted = around.quoteLevel > 0;
        auto made = std::make_shared<Table>();
        made->columns = source.columns();
        made->rule = ui::Theme::color(ui::SystemColor::secondary, 0.35);
        made->headerFill = ui::Theme::color(ui::SystemColor::quaternary);
        const bool outer = header;
        for (int r = 0; r < source.rows(); ++r) {
            header = r == 0;
            auto& row = made->rows.emplace_back();
            for (int c = 0; c < source.columns(); ++c) {
                TableCell& into = row.emplace_back();
                const QTextTableCell cell = source.cellAt(r, c);
                // A spanned cell's place stays empty.
                if (cell.row() != r || cell.column() != c) continue;
                bool first = true;
                for (auto it = cell.begin(); !it.atEnd(); ++it) {
                    const QTextBlock block = it.currentBlock();
                    // The parser may leave an empty block in a cell.
                    if (!block.isValid() || block.length() <= 1) continue;
                    if (first)
                        into.alignment = block.blockFormat().alignment();
                    else
                        into.text += QChar::LineSeparator;
                    first = false;
                    for (auto run = block.begin(); !run.atEnd(); ++run) {
                        const QTextFragment piece = run.fragment();
                        auto [text, format] = piece.charFormat().isImageFormat()
                                                  ? imageRun(piece, block, false, quoted)
                                                  : std::pair(piece.text(), styledRun(piece, block, false, quoted));
                        if (text.isEmpty()) continue;
                        const auto start = static_cast<int>(into.text.size());
                        into.text += text;
                        into.formats.push_back({start, static_cast<int>(text.size()), std::move(format)});
                    }
                }
            }
        }
        header = outer;
        // A column's alignment is its header's too: the parser sets it on the body's cells only,
        // so a table of a header alone takes it from its delimiter row.
        if (made->rows.size() > 1) {
            for (std::size_t c = 0; c < made->rows[0].size() && c < made->rows[1].size(); ++c)
                made->rows[0][c].alignment = made->rows[1][c].alignment;
        } else if (!made->rows.empty()) {
            for (std::size_t c = 0; c < made->rows[0].size() && c < around.alignments.size(); ++c)
                if (around.alignments[c]) made->rows[0][c].alignment = around.alignments[c];
        }
        TableObjects::of(*out.document());
        // A table's cells have no paragraph spacing, so nothing follows its last row.
        QTextBlockFormat line;
        if (around.quoteLevel > 0 || around.listDepth > 0) {
            std::optional<ListPlace> list;
            if (around.listDepth > 0) list = tableItem(around);
            const QTextBlockFormat set = styledBlock(QTextBlockFormat(), list, false, around.quoteLevel);
            line.setLeftMargin(set.leftMargin());
            // The table is a paragraph of its item too: its marker stands on a line of its own
            // above it, where the item's other paragraphs have theirs.
            if (list) {
                QTextCharFormat marker;
                if (quoted) marker.setForeground(ui::Theme::color(ui::SystemColor::secondary));
                putBlock(set, marker);
                out.insertText(markerOf(*list), marker);
            }
        }
        putBlock(line, QTextCharFormat());
        out.insertText(QString(QChar::ObjectReplacementCharacter), tableFormat(std::move(made)));
        afterTable = true;
        inCode = false;
    }

    void putBlock(const QTextBlockFormat& format, const QTextCharFormat& chars) {
        if (reuseBlock) {
            out.setBlockFormat(format);
            out.setBlockCharFormat(chars);
            reuseBlock = false;
        } else {
            out.insertBlock(format, chars);
        }
    }

    // The item a table sits in. The parser drops an item whose first content is a table, so
    // that one is counted here.
    ListPlace tableItem(const SourceTable& around) {
        const auto depth = static_cast<std::size_t>(around.listDepth);
        if (!around.opensItem && items.size() >= depth) return items[depth - 1];
        ListPlace place{around.listDepth, around.numbered, around.ordinal};
        items.resize(depth);
        items.back() = place;
        return place;
    }

    void item(const QTextFrame::iterator& it) {
        // The parser follows a table's frame with an empty block, which the table's own line
        // stands in for: a piece that ended on it would end on an empty block, and the next
        // render, removing from its start, would give it the format of the block after.
        if (std::exchange(afterTable, false) && !it.currentFrame() &&
            it.currentBlock().length() <= 1 && !isCode(it.currentBlock().blockFormat()))
            return;
        if (QTextFrame* frame = it.currentFrame()) {
            if (auto* t = qobject_cast<QTextTable*>(frame)) {
                table(*t);
            } else {
                for (auto inner = frame->begin(); !inner.atEnd(); ++inner) item(inner);
            }
        } else {
            block(it.currentBlock());
        }
    }
};

// Parses one piece and puts it in at the cursor: its first block fills the cursor's block when
// `intoCurrent`, else it starts a new one. The parser styles a document's first block unlike
// later ones, so a piece that follows others is parsed after a paragraph that is then left out.
void insertPiece(QTextCursor& out, std::string_view markdown, bool intoCurrent) {
    static constexpr std::string_view lead = "x\n\n";
    QString text = intoCurrent ? QString() : QString::fromUtf8(lead.data(), static_cast<qsizetype>(lead.size()));
    text += QString::fromUtf8(markdown.data(), static_cast<qsizetype>(markdown.size()));
    QTextDocument parsed;
    // A scratch copy has nothing to undo; keeping the steps costs more than the parse.
    parsed.setUndoRedoEnabled(false);
    // One edit for the whole parse: the document rescans all of its frames at the end of every
    // edit that adds one, which for a piece of many tables grows with their square.
    QTextCursor batch(&parsed);
    batch.beginEditBlock();
    parsed.setMarkdown(text);
    batch.endEditBlock();
    std::map<std::tuple<int, int, bool, bool>, QTextCharFormat> styled;
    FenceWalk fences(markdown);
    SourceShape shape = sourceShape(markdown);
    TableWalk tables(std::move(shape.tables));
    ListWalk lists(std::move(shape.lists));
    Copy copy{out,     intoCurrent, baseSize(out.document()->defaultFont()), false, {},
              &styled, &fences,     &tables, &lists};
    QTextFrame* root = parsed.rootFrame();
    auto it = root->begin();
    if (!intoCurrent && !it.atEnd()) ++it;
    for (; !it.atEnd(); ++it) copy.item(it);
}

// The spacing the reply's last paragraph had before it was taken off.
constexpr int takenSpacingProperty = QTextFormat::UserProperty + 301;

// No space follows the reply's last paragraph, a table's line as much as any: the row's own
// gap parts it from the next.
void endWithoutSpacing(const QTextCursor& end, int base) {
    if (end.position() <= base) return;
    const QTextBlock block = end.document()->findBlock(end.position() - 1);
    QTextBlockFormat format = block.blockFormat();
    if (format.bottomMargin() <= 0) return;
    format.setProperty(takenSpacingProperty, format.bottomMargin());
    format.setBottomMargin(0);
    QTextCursor(block).setBlockFormat(format);
}

// A kept prefix whose last paragraph ended the reply (nothing after it had any characters yet)
// gets its spacing back before more is put in after it.
void restoreSpacing(QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    QTextBlockFormat format = block.blockFormat();
    if (!format.hasProperty(takenSpacingProperty)) return;
    format.setBottomMargin(format.doubleProperty(takenSpacingProperty));
    format.clearProperty(takenSpacingProperty);
    QTextCursor(block).setBlockFormat(format);
}

}  // namespace

Blocks topLevelBlocks(std::string_view markdown, std::size_t from, std::size_t until) {
    Blocks blocks;
    if (from >= markdown.size()) {
        blocks.starts.push_back(std::min(from, markdown.size()));
        return blocks;
    }
    blocks.starts.push_back(from);
    std::optional<Fence> fence;
    bool afterBlank = false;
    // The block so far is one table's rows alone: a blank line ends it for good, for nothing
    // after it (a list item included) continues it, and a table left in the reply's open end
    // is parsed and put in anew on every piece.
    bool tableOnly = false;
    for (std::size_t at = from; at < markdown.size();) {
        const std::size_t newline = markdown.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? markdown.size() : newline;
        const std::string_view line = markdown.substr(at, end - at);
        const std::size_t start = at;
        at = newline == std::string_view::npos ? markdown.size() : newline + 1;

        std::size_t skip = 0;
        const std::size_t indent = indentOf(line, skip);
        const std::string_view rest = line.substr(skip);
        if (fence) {
            const auto closing = indent <= 3 ? fenceIn(rest) : std::nullopt;
            if (closing && closing->mark == fence->mark && closing->length >= fence->length &&
                blank(rest.substr(closing->length)))
                fence.reset();
            afterBlank = false;
            continue;
        }
        // A reference definition may be used above it: no block may be parsed without it.
        if (line.find("]:") != std::string_view::npos || (indent <= 3 && opensHtml(rest))) {
            blocks.starts.assign(1, 0);
            blocks.whole = true;
            return blocks;
        }
        // A line still being written may yet turn into a list item that continues the block;
        // one that cannot starts its own, so the block before it (a table, say) is reused.
        const bool finished = newline != std::string_view::npos;
        const bool opens = finished ? !startsListItem(line) : !mayStartListItem(line);
        const bool starts = start == from || (afterBlank && !blank(line) && indent == 0 && (opens || tableOnly));
        if (starts && start != from) {
            blocks.starts.push_back(start);
            if (start >= until) return blocks;
        }
        if (starts) tableOnly = line.starts_with('|');
        else if (!blank(line)) tableOnly = tableOnly && !afterBlank && line.starts_with('|');
        if (indent <= 3) fence = fenceIn(rest);
        afterBlank = blank(line);
    }
    return blocks;
}

std::size_t sliceEnd(std::string_view markdown, const std::optional<Prefix>& prefix, std::size_t budget) {
    const std::size_t from = prefix && markdown.starts_with(prefix->parsed) ? prefix->parsed.size() : 0;
    if (markdown.size() - from <= budget) return markdown.size();
    // The block after the prefix is parsed again whatever its size; the budget runs past it,
    // so that every slice takes in more.
    const Blocks reused = topLevelBlocks(markdown, from, from + 1);
    if (reused.whole || reused.starts.size() < 2) return markdown.size();
    const std::size_t after = reused.starts[1];
    const Blocks blocks = topLevelBlocks(markdown, after, after + budget);
    std::size_t last = blocks.starts.back();
    if (blocks.whole || last < after + budget) return markdown.size();
    // The parser styles a table's first cell after the block before it: a slice never starts
    // with one.
    while (last < markdown.size() && markdown[last] == '|') {
        const Blocks next = topLevelBlocks(markdown, last, last + 1);
        if (next.whole || next.starts.size() < 2) return markdown.size();
        last = next.starts[1];
    }
    return last;
}

Rendered render(QTextCursor& cursor, std::string_view markdown, std::optional<Prefix> prefix, bool tracks) {
    const int base = cursor.selectionStart();
    const int previousEnd = cursor.selectionEnd();
    // Cheap checks first; the text before the last block is compared only when they pass.
    std::size_t from = 0;
    int retained = 0;
    std::string parsed;  // the markdown before `from`, which the next prefix extends
    if (prefix && prefix->displayedLength > 0 && prefix->displayedLength <= previousEnd - base &&
        prefix->parsed.size() < markdown.size() && markdown.starts_with(prefix->parsed)) {
        from = prefix->parsed.size();
        retained = prefix->displayedLength;
        parsed = std::move(prefix->parsed);
    }
    Blocks blocks = topLevelBlocks(markdown, from);
    if (blocks.whole && from > 0) {
        from = 0;
        retained = 0;
        parsed.clear();
        blocks = topLevelBlocks(markdown, 0);
    }

    cursor.setPosition(base + retained);
    cursor.setPosition(previousEnd, QTextCursor::KeepAnchor);
    removeText(cursor);
    if (retained > 0) restoreSpacing(*cursor.document(), base + retained - 1);

    Rendered rendered;
    rendered.retained = retained;
    const std::size_t last = blocks.starts.back();
    if (!tracks || last == 0) {
        insertPiece(cursor, markdown.substr(from), retained == 0);
        endWithoutSpacing(cursor, base);
        return rendered;
    }
    bool intoCurrent = retained == 0;
    if (last > from) {
        insertPiece(cursor, markdown.substr(from, last - from), intoCurrent);
        intoCurrent = false;
    }
    // Extended rather than copied: a long reply's prefix is not copied whole on every piece.
    parsed.append(markdown.substr(from, last - from));
    rendered.prefix = Prefix{std::move(parsed), cursor.position() - base};
    insertPiece(cursor, markdown.substr(last), intoCurrent);
    endWithoutSpacing(cursor, base);
    return rendered;
}

}  // namespace quorlex::conversation::historyMarkdown
