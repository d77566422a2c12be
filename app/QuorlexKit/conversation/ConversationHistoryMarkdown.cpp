#include "conversation/ConversationHistoryMarkdown.hpp"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include "conversation/ConversationHistorySource.hpp"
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

using namespace source;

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
