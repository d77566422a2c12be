// A tile's texts laid out once per size and content: the chips, the context line, the title
// and the brief, each a prepared static text placed in the tile.
#include <algorithm>

#include <QFontMetrics>
#include <QStaticText>
#include <QTextLayout>

#include "board/BoardGridFonts.hpp"
#include "board/BoardGridView.hpp"
#include "board/BoardViewStyle.hpp"
#include "ui/ElidedLabel.hpp"

namespace quorlex::board {

namespace {

using namespace grid;

QStaticText staticText(const QString& s, const QFont& font) {
    // Prepared once per font and text: a tile laid out at another width shows mostly the same
    // chips and lines.
    static RecentlyUsed<QString, QStaticText> prepared(8192);
    const QString key = QString::number(font.pixelSize()) + u':' + QString::number(font.weight()) + u':' + s;
    if (const QStaticText* kept = prepared.find(key)) return *kept;
    QStaticText out(s);
    out.setTextFormat(Qt::PlainText);
    out.setPerformanceHint(QStaticText::AggressiveCaching);
    out.prepare(QTransform(), font);
    prepared[key] = out;
    return out;
}

// A line of `s` placed in `box` as drawText would place it with `align`; `advance`, when
// known, spares shaping the text once more (a left-aligned line needs none).
BoardGridView::TileText::Run placedLine(const QString& s, const QFont& font, const QRect& box, Qt::Alignment align,
                                        std::optional<int> advance = std::nullopt) {
    const QFontMetrics fm(font);
    int x = box.left();
    if (align & (Qt::AlignRight | Qt::AlignHCenter)) {
        const int width = advance ? *advance : fm.horizontalAdvance(s);
        if (align & Qt::AlignRight) x = box.right() + 1 - width;
        else x = box.left() + (box.width() - width) / 2;
    }
    const int y = box.top() + (box.height() - fm.height()) / 2;
    return {QPoint(x, y), staticText(s, font)};
}

std::vector<BoardGridView::TileText::Run> placedLines(const QString& lines, const QFont& font, QPoint at, int height) {
    std::vector<BoardGridView::TileText::Run> out;
    const QFontMetrics fm(font);
    int y = at.y();
    for (const QString& line : lines.split(u'\n')) {
        if (y - at.y() + fm.height() > height + fm.descent()) break;
        out.push_back({QPoint(at.x(), y), staticText(line, font)});
        y += fm.lineSpacing();
    }
    return out;
}

}  // namespace

int BoardGridView::advanceOf(QChar font, const QFont& f, const QString& s) const {
    const QString key = font + s;
    if (const int* advance = advances_.find(key)) return *advance;
    return advances_[key] = QFontMetrics(f).horizontalAdvance(s);
}

bool BoardGridView::fitsOnOneLine(QChar font, const QFont& f, const QString& s, int width) const {
    const QString key = font + s;
    const int* advance = advances_.find(key);
    if (!advance) advance = &(advances_[key] = QFontMetrics(f).horizontalAdvance(s.simplified()));
    // A pixel to spare: the advance is rounded, the line breaking is not.
    return *advance + 1 < width;
}

const BoardGridView::TextBlock& BoardGridView::textBlock(QChar font, const QString& s, int width, int space, QPoint at,
                                                         const std::function<TextBlock()>& make) const {
    const QString key = font + QString::number(width) + u':' + QString::number(space) + u':' +
                        QString::number(at.x()) + u',' + QString::number(at.y()) + u':' + s;
    if (const TextBlock* kept = textBlocks_.find(key)) return *kept;
    return textBlocks_[key] = make();
}

BoardGridView::TileText BoardGridView::layoutTile(const BoardGridItem& item, QSize size, const TileText* earlier) const {
    TileText t;
    t.item = item;
    t.size = size;
    const QRect content = QRect(QPoint(0, 0), size).adjusted(10, 5, -10, -5);
    if (content.width() <= 0 || content.height() <= 0) return t;
    const int row = 14;
    // Bottom row, right to left: the working account, model mark, age, runtime and device
    // chips, then the context.
    int x = content.right() + 1;
    const int bottom = content.bottom() - row + 1;
    if (item.identity) {
        t.agent = QRect(x - 16, bottom - 1, 16, 16);
        x -= 20;
    }
    if (item.modelClass) {
        t.frontier = *item.modelClass == "Frontier";
        t.markRect = QRect(x - 12, bottom, 12, row);
        t.mark = placedLine(t.frontier ? QStringLiteral("\u2605") : QStringLiteral("\u25CB"), markFont(),
                            t.markRect, Qt::AlignCenter);
        x -= 16;
    }
    const QFontMetrics chipMetrics(chipFont());
    const std::string runtime = item.runtimeText();
    const std::string runtimeHelpText = runtime.empty() ? std::string() : runtimeHelp(item.measurements);
    struct ChipText {
        std::string shown;
        bool filled;
        std::string help;
    };
    for (const auto& [chip, filled, help] :
         {ChipText{item.ageLabel.value_or(""), true, item.ageHelp.value_or("")},
          ChipText{runtime, false, runtimeHelpText}, ChipText{item.deviceShortName.value_or(""), true, ""}}) {
        if (chip.empty()) continue;
        const QString s = text(chip);
        // Ages and runtimes repeat across tiles: their advances are kept, and a chip that fits
        // is neither elided nor measured again.
        const int advance = advanceOf(u'c', chipFont(), s);
        const int width = std::min(content.width() * 3 / 10, advance + 8);
        const QRect chipRect(x - width, bottom, width, row);
        const bool fits = advance + 4 <= width - 4;
        t.chips.push_back({chipRect, filled,
                           fits ? placedLine(s, chipFont(), chipRect.adjusted(2, 0, -2, 0), Qt::AlignRight, advance)
                                : placedLine(chipMetrics.elidedText(s, Qt::ElideRight, width - 4), chipFont(),
                                             chipRect.adjusted(2, 0, -2, 0), Qt::AlignRight),
                           text(help)});
        x -= width + 4;
    }
    QStringList context;
    if (!item.status.empty()) context << text(item.status);
    context << QStringLiteral("#") + text(canonicalChannel(item.channel));
    if (!item.tags.empty()) context << text(item.tags.front());
    const QFont& contextFont = smallFont();
    const QRect contextRect(content.left(), bottom, std::max(x - content.left(), 1), row);
    t.context = placedLine(QFontMetrics(contextFont).elidedText(context.join(QStringLiteral("  \u00B7  ")),
                                                                 Qt::ElideRight, contextRect.width()),
                           contextFont, contextRect, Qt::AlignLeft);
    // Title from the top, then the brief below it.
    if (earlier && earlier->size == size && earlier->item.title == item.title && earlier->item.brief == item.brief) {
        t.title = earlier->title;
        t.brief = earlier->brief;
        return t;
    }
    const int briefSpace = item.brief ? 31 : 2;
    const int titleSpace = std::max(content.height() - row - briefSpace, 0);
    const QString titleText = text(item.title);
    // A text on one line is the same block at any width it fits in (-1 stands for those).
    const int titleWidth = fitsOnOneLine(u't', titleFont(), titleText, content.width()) ? -1 : content.width();
    const TextBlock& titleBlock = textBlock(u't', titleText, titleWidth, titleSpace, content.topLeft(), [&] {
        if (titleWidth < 0) {
            // One line that fits: no breaking or measuring of the title's own, which would shape
            // it twice more for each new tile.
            TextBlock b;
            b.height = std::min(titleSpace, oneLineHeight());
            b.lines = placedLines(titleText.simplified(), titleFont(), content.topLeft(), b.height);
            return b;
        }
        const QFontMetrics titleMetrics(titleFont());
        const int titleLines = std::clamp(titleSpace / std::max(titleMetrics.lineSpacing(), 1), 1, 3);
        const QString title = ui::elidedLines(titleFont(), titleText, content.width(), titleLines);
        const QRect titleRect = titleMetrics.boundingRect(
            QRect(content.left(), content.top(), content.width(), titleSpace), Qt::TextWordWrap, title);
        TextBlock b;
        b.height = std::min(titleSpace, titleRect.height());
        b.lines = placedLines(title, titleFont(), content.topLeft(), b.height);
        return b;
    });
    // Copied before the brief's block is looked up, which may make room by forgetting others.
    t.title = titleBlock.lines;
    const int titleHeight = titleBlock.height;
    if (item.brief) {
        const QFont& briefFont = smallFont();
        const QPoint briefAt(content.left(), content.top() + titleHeight + 2);
        const int height = std::min(std::max(bottom - 3 - briefAt.y(), 0), 28);
        const QString briefText = text(*item.brief);
        const int briefWidth = fitsOnOneLine(u'b', briefFont, briefText, content.width()) ? -1 : content.width();
        t.brief = textBlock(u'b', briefText, briefWidth, height, briefAt, [&] {
                      TextBlock b;
                      b.lines = placedLines(ui::elidedLines(briefFont, briefText, content.width(), 2), briefFont,
                                            briefAt, height);
                      return b;
                  }).lines;
    }
    return t;
}

const BoardGridView::TileText& BoardGridView::tileText(const BoardGridItem& item, QSize size) const {
    // Laid out texts are kept for the tiles seen lately; a changed tile is laid out again.
    std::string key = item.id;
    key += '\0';
    key += std::to_string(size.width()) + 'x' + std::to_string(size.height());
    auto& t = tileTexts_[key];
    if (!(t.size == size && t.item == item)) t = layoutTile(item, size, &t);
    return t;
}

}  // namespace quorlex::board
