#include "conversation/HistoryTextView.hpp"

#include "diagnostics/InputEventClock.hpp"
#include "diagnostics/ScopedTiming.hpp"

#include "conversation/ConversationHistoryMarkdown.hpp"
#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationMessageActions.hpp"
#include "conversation/ConversationResponses.hpp"
#include "conversation/ConversationWorkButton.hpp"
#include "conversation/HistoryTextAccessibility.hpp"
#include "conversation/HistoryTextRows.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace quorlex::conversation {

namespace {

// Points a trackpad scrolls on past the end before the view closes; a wheel's tick closes at
// once.
constexpr double closingTrackpadPoints = 12;
// How far above the bottom a conversation with no place to take opens, at most.
constexpr int openingRise = 140;
// Rows a long conversation opens with, enough for a few screens, and rows put in above them
// per turn of the event loop after.
constexpr std::size_t firstRows = 150;
constexpr std::size_t earlierRowsPerStep = 100;

bool hasTranslucentPixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::any_of(line, line + image.width(), [](QRgb p) { return qAlpha(p) != 255; })) return true;
    }
    return false;
}

// The scroll bar as the application's style draws it, but for the groove of Fusion's: a
// gradient over the whole height, which the raster engine splits over its thread pool on every
// paint, while the slider moves on every piece of a streaming reply. The groove is drawn once
// per size and state and kept; the rest is drawn over it as the style would.
class KeptGrooveStyle : public QProxyStyle {
  public:
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarGroove) ||
            baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0 ||
            painter->worldTransform().type() > QTransform::TxTranslate)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        const qreal ratio = painter->device()->devicePixelRatio();
        const Key key{bar->rect.size(),  bar->state,          bar->activeSubControls, bar->direction,
                      bar->orientation, bar->palette.cacheKey(), ratio};
        if (key != key_) {
            QImage groove((QSizeF(bar->rect.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            groove.setDevicePixelRatio(ratio);
            groove.fill(Qt::transparent);
            QStyleOptionSlider only = *bar;
            only.rect.moveTo(0, 0);
            only.subControls = SC_ScrollBarGroove;
            QPainter on(&groove);
            QProxyStyle::drawComplexControl(control, &only, &on, widget);
            on.end();
            // An opaque groove is copied in rather than blended.
            if (!hasTranslucentPixel(groove)) groove.convertTo(QImage::Format_RGB32);
            groove_ = std::move(groove);
            key_ = key;
        }
        painter->drawImage(bar->rect.topLeft(), groove_);
        QStyleOptionSlider rest = *bar;
        rest.subControls &= ~SC_ScrollBarGroove;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
    }

  private:
    using Key = std::tuple<QSize, State, SubControls, Qt::LayoutDirection, Qt::Orientation, qint64, qreal>;
    mutable Key key_;
    mutable QImage groove_;
};

// A response group's line keeps its revision as its label changes, and holds no text of it.
bool sameRow(const ConversationHistoryRecord& a, const ConversationHistoryRecord& b) {
    return a.revision == b.revision;
}

// The same message grown or rewritten: only its body is rendered again.
bool sameMessage(const ConversationHistoryRecord& a, const ConversationHistoryRecord& b) {
    return a.id == b.id && a.author == b.author && a.timestamp == b.timestamp && a.images == b.images &&
           a.markdown && b.markdown;
}

}  // namespace

HistoryTextView::HistoryTextView(QWidget* parent)
    : QTextBrowser(parent),
      latest_(new QToolButton(this)),
      lineage_(new ConversationLineageSlot(viewport())),
      fill_(new QTimer(this)) {
    installHistoryTextAccessibility();
    setAccessibleName(tr("Saved conversation messages"));
    connect(&ui::Theme::shared(), &ui::Theme::appearanceChanged, this, &HistoryTextView::renderAgain);
    actions_ = new HistoryMessageActions(*this);
    cells_ = new ImageCells(*document(), *viewport());
    prepareDocument();
    setObjectName(QStringLiteral("historyText"));
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    // Shift with the arrow and page keys selects, as in any selectable text. The caret that
    // moves is not drawn: nothing here is edited. The reading keys without modifiers still scroll.
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByKeyboard);
    setCursorWidth(0);
    // A conversation soon overflows the view: a scroll bar that came and went with it would
    // make the whole text be laid out again at the new width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* grooveStyle = new KeptGrooveStyle;
    grooveStyle->setParent(verticalScrollBar());
    verticalScrollBar()->setStyle(grooveStyle);
    latest_->setText(tr("Latest"));
    latest_->setIcon(ui::symbolIcon(QStringLiteral("arrow.down")));
    latest_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    latest_->setFocusPolicy(Qt::NoFocus);
    latest_->setToolTip(tr("Scroll to the latest message"));
    latest_->setAccessibleName(tr("Scroll to latest message"));
    latest_->hide();
    connect(latest_, &QToolButton::clicked, this, &HistoryTextView::scrollToLatest);
    fill_->setSingleShot(true);
    fill_->setInterval(0);
    connect(fill_, &QTimer::timeout, this, &HistoryTextView::fillStep);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryTextView::scrolled);
    // The lineage control stands in the text above the first message and scrolls with it.
    lineage_->setGeometry(QRect(0, 0, 0, 0));
    lineage_->installEventFilter(this);
    connect(lineage_, &ConversationLineageSlot::showingChanged, this, &HistoryTextView::lineageShown);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryTextView::placeLineage);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &HistoryTextView::rangeMoved);
    // The text's own selection, made by any means, ends a table's, unless it goes on into it.
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        if (textCursor().hasSelection() && !selectionAcrossTable()) clearTableSelection();
    });
}

HistoryTextView::~HistoryTextView() = default;

void HistoryTextView::setOffersLatest(bool offers) {
    offersLatest_ = offers;
    fitPage();
    placeLatest();
}

// Headings, code and the smaller lines take their sizes from the base as they are made: every
// row is made anew at the new one.
void HistoryTextView::setTextSize(int pixels) {
    QFont f = document()->defaultFont();
    if (f.pixelSize() == baseFontSize(pixels)) return;
    f.setPixelSize(baseFontSize(pixels));
    document()->setDefaultFont(f);
    renderAgain();
}

int HistoryTextView::rowStart(std::size_t row) const { return starts_[row]; }
int HistoryTextView::rowEnd(std::size_t row) const { return starts_[row] + rows_[row].length; }

void HistoryTextView::placeRows(std::size_t from) {
    starts_.resize(rows_.size());
    for (std::size_t i = from; i < rows_.size(); ++i) starts_[i] = i == 0 ? 0 : rowEnd(i - 1) + 1;
}

std::optional<std::size_t> HistoryTextView::rowAt(int position) const {
    if (rows_.empty()) return std::nullopt;
    // The first row that ends at or after the position: past the last row counts to it.
    std::size_t low = 0, high = rows_.size() - 1;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (rowEnd(mid) < position) low = mid + 1;
        else high = mid;
    }
    return low;
}

void HistoryTextView::removeRows(std::size_t from, std::size_t to) {
    if (from >= to) return;
    QTextCursor cursor(document());
    if (from > 0) {
        // From the end of the row above: its blocks stay whole. A removal from a block's start,
        // as from a group's empty line, leaves it the last removed block's format: it is put back.
        cursor.setPosition(rowEnd(from - 1));
        const QTextBlockFormat above = cursor.blockFormat();
        cursor.setPosition(rowEnd(to - 1), QTextCursor::KeepAnchor);
        historyMarkdown::removeText(cursor);
        if (cursor.blockFormat() != above) cursor.setBlockFormat(above);
    } else if (to < rows_.size()) {
        // Up to the first row left, which keeps its own formats as it becomes the first block.
        cursor.setPosition(0);
        cursor.setPosition(rowStart(to), QTextCursor::KeepAnchor);
        historyMarkdown::removeText(cursor);
    } else {
        // No row is left: nor is the last one's bubble on the empty block.
        cursor.select(QTextCursor::Document);
        historyMarkdown::removeText(cursor);
        cursor.setBlockFormat(QTextBlockFormat());
        cursor.setBlockCharFormat(QTextCharFormat());
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from), rows_.begin() + static_cast<std::ptrdiff_t>(to));
    placeRows(from);
    separateRows(from, from + 1);
}

void HistoryTextView::paintEvent(QPaintEvent* event) {
    const diagnostics::ScopedTiming drawing(diagnostics::InteractionMetric::chatDraw);
    {
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Bubbles and code bands are the label colour, faint, so they follow light and dark.
        QColor fill = ui::Theme::color(ui::SystemColor::primary);
        fill.setAlphaF(0.08F);
        painter.setBrush(fill);
        auto* layout = document()->documentLayout();
        const int scroll = verticalScrollBar()->value();
        const QRect area = event->rect();
        // From the last row that starts above the area: the rows above it are not painted.
        std::size_t low = 0, high = rows_.empty() ? 0 : rows_.size() - 1;
        while (low < high) {
            const std::size_t mid = low + (high - low + 1) / 2;
            if (layout->blockBoundingRect(document()->findBlock(rowStart(mid))).top() - scroll <= area.top()) low = mid;
            else high = mid - 1;
        }
        for (std::size_t row = low; row < rows_.size(); ++row) {
            if (rows_[row].bubble <= 0) continue;
            const QRectF box = bubbleBox(row);
            if (box.bottom() < area.top()) continue;
            if (box.top() > area.bottom()) break;
            painter.drawPath(bubblePath(box));
        }
        fill.setAlphaF(0.045F);
        painter.setBrush(fill);
        for (const QRectF& r : codeBands(area)) painter.drawRoundedRect(r, 5, 5);
        paintTimes(painter, area, low);
    }
    // A table's selection in the colours the text's own is drawn in.
    auto& tables = historyMarkdown::TableObjects::of(*document());
    if (tables.selection().table) {
        const auto group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QTextCharFormat look;
        look.setBackground(palette().brush(group, QPalette::Highlight));
        look.setForeground(palette().brush(group, QPalette::HighlightedText));
        tables.setSelectionLook(look);
    }
    QTextBrowser::paintEvent(event);
}

std::vector<QRectF> HistoryTextView::codeBands(const QRect& area) const {
    std::vector<QRectF> out;
    auto* layout = document()->documentLayout();
    const int scroll = verticalScrollBar()->value();
    const auto isCode = [](const QTextBlock& b) {
        const QTextBlockFormat f = b.blockFormat();
        return f.hasProperty(QTextFormat::BlockCodeFence) || f.hasProperty(QTextFormat::BlockCodeLanguage);
    };
    const QPointF origin(0, -scroll);
    // The last block that starts above the area, found by its number: blocks start no higher
    // than the ones before them.
    const double from = std::max(0, area.top() - 20 + scroll);
    int low = 0, high = std::max(document()->blockCount() - 1, 0);
    while (low < high) {
        const int mid = low + (high - low + 1) / 2;
        if (layout->blockBoundingRect(document()->findBlockByNumber(mid)).top() <= from) low = mid;
        else high = mid - 1;
    }
    QTextBlock block = document()->findBlockByNumber(low);
    // A code line joins the band of the line before it, unless it opens a fenced block.
    const auto continues = [&](const QTextBlock& b) {
        return isCode(b) && !b.blockFormat().hasProperty(historyMarkdown::codeBlockStartProperty) &&
               b.previous().isValid() && isCode(b.previous());
    };
    // A block that continues a code block from above the area starts its band up there.
    while (block.isValid() && continues(block)) block = block.previous();
    for (; block.isValid(); block = block.next()) {
        const QRectF first = layout->blockBoundingRect(block).translated(origin);
        if (first.top() > area.bottom() + 20) break;
        if (!isCode(block)) continue;
        QTextBlock last = block;
        while (last.next().isValid() && continues(last.next())) last = last.next();
        const QRectF end = layout->blockBoundingRect(last).translated(origin);
        const QRectF r(textColumnLeft(), first.top() - 4, textColumnWidth(), end.bottom() - first.top() + 8);
        if (r.bottom() >= area.top()) out.push_back(r);
        block = last;
    }
    return out;
}

bool HistoryTextView::showsAllRecords() const {
    return hidden_ == 0 && std::all_of(rows_.begin(), rows_.end(), [](const Row& r) { return r.finished; });
}

void HistoryTextView::keepingPlace(const std::function<void()>& edit) {
    const auto anchor = following_ ? std::nullopt : lastAnchor_;
    const bool follow = following_;
    restoring_ = true;
    QTextCursor block(document());
    block.beginEditBlock();
    edit();
    block.endEditBlock();
    restoring_ = false;
    restore(anchor, follow);
    if (!showsAllRecords()) fill_->start();
}

void HistoryTextView::showEarlierRows(std::size_t count) {
    count = std::min(count, hidden_);
    if (count == 0) return;
    keepingPlace([&] {
        hidden_ -= count;
        insertRows(hidden_, hidden_ + count);
    });
}

// The rest of a long message first, for it is in view; then the earlier rows above.
void HistoryTextView::fillStep() {
    const auto unfinished = std::find_if(rows_.begin(), rows_.end(), [](const Row& r) { return !r.finished; });
    if (unfinished == rows_.end()) return showEarlierRows(earlierRowsPerStep);
    keepingPlace([&] { updateBody(static_cast<std::size_t>(unfinished - rows_.begin()), nextSlice_); });
}

void HistoryTextView::setRecords(std::vector<ConversationHistoryRecord> records) {
    const bool first = rows_.empty() && hidden_ == 0;
    auto old = std::move(records_);
    records_ = std::move(records);
    // Another conversation in the place of the one shown, beside the prompt: its end is read.
    const auto holds = [&](const std::string& id) {
        return std::any_of(records_.begin(), records_.end(), [&](const auto& r) { return r.id == id; });
    };
    const bool replaced = offersLatest_ && !first && !old.empty() && !records_.empty() && !holds(old.front().id) &&
                          !holds(old.back().id);
    const bool follow = first || replaced || (offersLatest_ && following_ && atBottom());
    auto anchor = first ? initialAnchor_ : replaced ? std::nullopt : readingAnchor();
    const auto disclosure = std::exchange(disclosureAnchor_, std::nullopt);

    // Rows kept at both ends stay as they are; only the middle is put in anew.
    std::size_t head = 0;
    while (head < old.size() && head < records_.size() && sameRow(old[head], records_[head])) ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < records_.size() - head &&
           sameRow(old[old.size() - 1 - tail], records_[records_.size() - 1 - tail]))
        ++tail;
    const std::size_t oldEnd = old.size() - tail, newEnd = records_.size() - tail;
    restoring_ = true;
    rendering_ = true;
    const bool whole = renderWhole_.has_value() || old.empty() || hidden_ + rows_.size() != old.size();
    if (whole) {
        rows_.clear();
        starts_.clear();
        document()->clear();
        prepareDocument();
        // A long conversation opens on its newest rows; the earlier ones follow in steps, the
        // reading place kept. A place to take on opening may lie anywhere: all are put in.
        // Rows made anew for another appearance are the ones shown.
        if (!renderWhole_)
            hidden_ = follow && !anchor && !(first && initialPosition_ && *initialPosition_ < 1.0) &&
                              records_.size() > firstRows
                          ? records_.size() - firstRows
                          : 0;
    }
    // One edit for the whole render: the layout and the view hear of it once, not per insert.
    QTextCursor edit(document());
    edit.beginEditBlock();
    if (whole) {
        insertRows(hidden_, records_.size());
    } else if (head < hidden_ && oldEnd <= hidden_) {
        // Only rows still to come changed: they come in with the rest, the shown rows untouched.
        hidden_ = hidden_ + newEnd - oldEnd;
    } else if (head + tail + 1 == old.size() && old.size() == records_.size() && sameMessage(old[head], records_[head])) {
        updateBody(head - hidden_, nextSlice_);
        // A place inside the growing reply stays on it.
        for (auto* kept : {&anchor, &lastAnchor_})
            if (*kept && kept->value().revision == old[head].revision) kept->value().revision = records_[head].revision;
    } else {
        // A change that reaches from the rows still to come into the shown ones puts in all
        // of its new rows; the unchanged rows before it stay to come.
        const std::size_t from = std::max(head, hidden_);
        removeRows(from - hidden_, oldEnd - hidden_);
        hidden_ = std::min(head, hidden_);
        insertRows(head, newEnd);
    }
    edit.endEditBlock();
    restoring_ = false;
    rendering_ = false;
    const bool anchored = first && anchor && position(*anchor);
    if (!first && !replaced && disclosure && position(*disclosure)) restore(disclosure, false);
    else restore(anchor, follow && !anchored);
    // With no place to take, a first load opens a little above the bottom.
    if (first && !anchored && !rows_.empty()) {
        auto* bar = verticalScrollBar();
        const int bottom = bar->maximum();
        const int target = initialPosition_
                               ? static_cast<int>(std::lround(bottom * std::clamp(*initialPosition_, 0.0, 1.0)))
                               : bottom - std::min(viewport()->height() / 3, openingRise);
        bar->setValue(std::clamp(target, 0, bottom));
    }
    if (!showsAllRecords()) fill_->start();
    actions_->update();
    // A view that is read rather than typed beside takes the keyboard with its first messages,
    // in the active window, unless the agent list holds it.
    const QWidget* holder = QApplication::focusWidget();
    if (first && takesFocusOnLoad_ && !rows_.empty() && isActiveWindow() &&
        !(holder && holder->property(keepsKeyboardProperty).toBool()))
        setFocus(Qt::OtherFocusReason);
}

void HistoryTextView::prepareDocument() {
    document()->documentLayout()->registerHandler(ImageCells::objectType, cells_);
    placeColumn();
}

int HistoryTextView::textColumnLeft() const { return columnFor(viewport()->width()).left; }
int HistoryTextView::textColumnWidth() const { return columnFor(viewport()->width()).width; }

// The document's frame margins put its text in the column.
void HistoryTextView::placeColumn() {
    const int width = viewport()->width();
    const auto column = columnFor(width);
    // The side margins stand in for the document's own there.
    const double left = column.left;
    const double right = std::max(width - column.left - column.width, 0);
    const double top = textInsetHeight + lineageRoom_ + spaceAbove_;
    placeLineage();
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    if (root.leftMargin() == left && root.rightMargin() == right && root.topMargin() == top) return;
    root.setLeftMargin(left);
    root.setRightMargin(right);
    root.setTopMargin(top);
    document()->rootFrame()->setFrameFormat(root);
}

// At the column's left edge in the room above the first message; the slot's own margins lie
// outside the column.
void HistoryTextView::placeLineage() {
    // Without a control the slot takes no room, nor the clicks there.
    if (!lineage_->showsControl()) {
        lineage_->setGeometry(QRect(0, 0, 0, 0));
        return announceAccessibleControls();
    }
    constexpr int slotMargin = 8;
    const QSize hint = lineage_->sizeHint();
    const int width = std::min(hint.width(), textColumnWidth() + 2 * slotMargin);
    const int y = textInsetHeight + spaceAbove_ +
                  (lineageRoom - (hint.height() - slotMargin)) / 2 - slotMargin - verticalScrollBar()->value();
    const QRect frame(textColumnLeft() - slotMargin, y, width, hint.height());
    if (lineage_->geometry() != frame) lineage_->setGeometry(frame);
    announceAccessibleControls();
}

void HistoryTextView::lineageShown(bool shows) {
    const int room = shows ? lineageRoom : 0;
    if (room == lineageRoom_) return placeLineage();
    const auto anchor = following_ ? std::nullopt : lastAnchor_;
    const bool follow = following_;
    lineageRoom_ = room;
    placeColumn();
    restore(anchor, follow);
}

bool HistoryTextView::eventFilter(QObject* watched, QEvent* event) {
    // The control's words changed: the slot asks for another size.
    if (watched == lineage_ && event->type() == QEvent::LayoutRequest)
        QTimer::singleShot(0, this, &HistoryTextView::placeLineage);
    return QTextBrowser::eventFilter(watched, event);
}

// Each message's time, right-aligned in the margin beside the middle of its row: the date over
// the time for an earlier day, the time alone where that does not fit.
void HistoryTextView::paintTimes(QPainter& painter, const QRect& area, std::size_t from) {
    const auto column = columnFor(viewport()->width());
    const int labelWidth = timeLabelWidth(column.margin);
    if (labelWidth == 0 || area.left() >= column.left - 8) return;
    QFont font = ui::uiFont(11);
    font.setStyleHint(QFont::Monospace);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int x = column.left - std::min(column.margin, 72) + 4;
    const auto now = QDateTime::currentDateTime();
    for (std::size_t row = from; row < rows_.size(); ++row) {
        const auto& record = records_[hidden_ + row];
        if (!record.timestamp || std::string_view(record.id).starts_with(workRowPrefix)) continue;
        const auto frame = messageRect(rowStart(row), rowEnd(row));
        if (!frame) continue;
        const int centre = frame->center().y();
        if (centre - 16 > area.bottom()) break;
        if (centre + 16 < area.top()) continue;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(*record.timestamp);
        QString label = stackedTimestampLabel(at, now);
        const auto widest = [&](const QString& text) {
            int w = 0;
            for (const auto& line : text.split(QLatin1Char('\n'))) w = std::max(w, metrics.horizontalAdvance(line));
            return w;
        };
        if (widest(label) > labelWidth) label = QLocale().toString(at.time(), QLocale::ShortFormat);
        QStringList lines;
        for (const auto& line : label.split(QLatin1Char('\n')))
            lines << metrics.elidedText(line, Qt::ElideRight, labelWidth);
        const int height = metrics.height() * static_cast<int>(lines.size());
        painter.drawText(QRect(x, centre - height / 2, labelWidth, height), Qt::AlignRight | Qt::AlignVCenter,
                         lines.join(QLatin1Char('\n')));
    }
}

bool HistoryTextView::showsRevision(const std::string& revision) const {
    return std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) { return r.revision == revision; });
}

std::optional<HistoryMessage> HistoryTextView::messageContaining(int position) const {
    if (position < 0) return std::nullopt;
    const auto row = rowAt(position);
    if (!row || position >= rowEnd(*row)) return std::nullopt;
    const auto& record = records_[hidden_ + *row];
    if (std::string_view(record.id).starts_with(workRowPrefix)) return std::nullopt;
    return HistoryMessage{record, rowStart(*row), rowEnd(*row)};
}

std::optional<QRect> HistoryTextView::messageRect(int start, int end) const {
    if (end - start < 1 || end >= document()->characterCount()) return std::nullopt;
    auto* layout = document()->documentLayout();
    const QRectF top = layout->blockBoundingRect(document()->findBlock(start));
    const QRectF bottom = layout->blockBoundingRect(document()->findBlock(end - 1));
    const int scroll = verticalScrollBar()->value();
    return QRect(textColumnLeft(), static_cast<int>(top.top()) - scroll, textColumnWidth(),
                 static_cast<int>(std::ceil(bottom.bottom() - top.top())));
}

// By the rows' tops rather than the layout's hit test: below the layout's last checkpoint,
// where the newest rows always are, that walks the whole document from its start.
std::optional<HistoryMessage> HistoryTextView::messageAt(QPoint viewportPoint) const {
    const double y = viewportPoint.y() + verticalScrollBar()->value();
    auto* layout = document()->documentLayout();
    if (rows_.empty() || y >= layout->documentSize().height() - document()->documentMargin()) return std::nullopt;
    const auto top = [&](std::size_t row) {
        return layout->blockBoundingRect(document()->findBlock(rowStart(row))).top();
    };
    // The last row that starts at or above the point; the space above the first counts to it.
    std::size_t low = 0, high = rows_.size() - 1;
    while (low < high) {
        const std::size_t mid = low + (high - low + 1) / 2;
        if (top(mid) <= y) low = mid;
        else high = mid - 1;
    }
    return messageContaining(rowStart(low));
}

void HistoryTextView::keepWorkLineInPlace(const std::string& promptID) {
    const std::string id = std::string(workRowPrefix) + promptID;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (records_[hidden_ + row].id != id) continue;
        const ConversationReadingAnchor line{rows_[row].revision, 0, 0, promptID, std::nullopt};
        if (const auto top = position(line))
            disclosureAnchor_ = ConversationReadingAnchor{line.revision, 0,
                                                          double(verticalScrollBar()->value() - *top), promptID,
                                                          std::nullopt};
        return;
    }
}

std::optional<ConversationReadingAnchor> HistoryTextView::readingAnchor() const {
    if (rows_.empty() || (offersLatest_ && following_ && atBottom())) return std::nullopt;
    const int y = verticalScrollBar()->value();
    auto* layout = document()->documentLayout();
    const int hit = layout->hitTest(QPointF(textColumnLeft() + std::min(60, textColumnWidth() / 2), y), Qt::FuzzyHit);
    const auto row = rowAt(std::max(hit, 0));
    if (!row) return std::nullopt;
    const int start = rowStart(*row);
    const int character = std::clamp(hit - start, 0, std::max(rowEnd(*row) - start - 1, 0));
    const QTextBlock block = document()->findBlock(start + character);
    const QRectF box = layout->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(start + character - block.position());
    const double top = box.top() + (line.isValid() ? line.y() : 0);
    ConversationReadingAnchor anchor{rows_[*row].revision, character, y - top, std::nullopt, std::nullopt};
    // A group's line names its prompt, whose message holds the place once the line is gone.
    if (const std::string_view key = rows_[*row].revision; key.starts_with(workRowPrefix))
        anchor.workID = std::string(key.substr(workRowPrefix.size()));
    if (const auto table = historyMarkdown::tableAt(*document(), start + character))
        if (const auto place = historyMarkdown::rowAt(*table, y - top))
            anchor.within = ConversationReadingAnchor::Within{place->first, place->second};
    return anchor;
}

std::optional<int> HistoryTextView::position(const ConversationReadingAnchor& anchor) const {
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.revision == anchor.revision; });
    int character = anchor.character;
    // A group's line that is gone leaves the place to its prompt, at the prompt's first character.
    if (it == rows_.end() && anchor.workID) {
        const auto prompt = std::find_if(records_.begin(), records_.end(),
                                         [&](const ConversationHistoryRecord& r) { return r.id == *anchor.workID; });
        if (prompt != records_.end())
            it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.revision == prompt->revision; });
        character = 0;
    }
    if (it == rows_.end()) return std::nullopt;
    const auto row = static_cast<std::size_t>(it - rows_.begin());
    const int start = rowStart(row);
    // A group's line holds no character; its place is its empty line's.
    const int length = std::max(it->length, 1);
    if (character < 0 || character >= length ||
        start + character >= document()->characterCount())
        return std::nullopt;
    const QTextBlock block = document()->findBlock(start + character);
    const QRectF box = document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(start + character - block.position());
    // In a table, the same row comes back to the top however the table reflowed.
    double offset = anchor.offset;
    if (anchor.within)
        if (const auto table = historyMarkdown::tableAt(*document(), start + character))
            offset = historyMarkdown::rowOffset(*table, anchor.within->row, anchor.within->share).value_or(offset);
    return static_cast<int>(std::lround(box.top() + (line.isValid() ? line.y() : 0) + offset));
}

bool HistoryTextView::atBottom() const {
    const auto* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

// A short conversation beside the prompt sits at the bottom of the view, next to it: the room
// it leaves goes above its first row.
void HistoryTextView::fitPage() {
    const double page = document()->documentLayout()->documentSize().height() - spaceAbove_;
    const int space =
        offersLatest_ && !rows_.empty() ? std::max(viewport()->height() - static_cast<int>(std::ceil(page)), 0) : 0;
    if (space == spaceAbove_) return;
    spaceAbove_ = space;
    placeColumn();
}

void HistoryTextView::restore(const std::optional<ConversationReadingAnchor>& anchor, bool followBottom) {
    restoring_ = true;
    // Lay the document out to its end so the scroll range is the final one.
    document()->documentLayout()->blockBoundingRect(document()->lastBlock());
    fitPage();
    const auto y = !followBottom && anchor ? position(*anchor) : std::nullopt;
    if (y) {
        verticalScrollBar()->setValue(*y);
    } else if (followBottom) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    restoring_ = false;
    scrolled();
    // Text that does not fill the view cannot be scrolled up to ask for more.
    if (canLoadEarlier_ && hidden_ == 0 && !rows_.empty() && verticalScrollBar()->maximum() == 0) {
        QTimer::singleShot(0, this, [this] {
            if (canLoadEarlier_ && hidden_ == 0 && !rows_.empty() && verticalScrollBar()->maximum() == 0)
                emit earlierRequested();
        });
    }
}

void HistoryTextView::scrollToLatest() {
    following_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void HistoryTextView::scrolled() {
    // Before its first show the view has no geometry of its own: the place it is to open at
    // stands until it is shown.
    if (!shown_ && initialAnchor_ && !rows_.empty()) {
        following_ = false;
        lastAnchor_ = initialAnchor_;
        return;
    }
    following_ = atBottom();
    if (restoring_) return;
    lastAnchor_ = readingAnchor();
    placeLatest();
    emit anchorChanged();
    const auto* bar = verticalScrollBar();
    // Earlier pages are asked for near the top, so they are there before the reader is; only
    // once every record given is shown.
    const int nearTop = std::min(viewport()->height() / 3, earlierZone);
    if (canLoadEarlier_ && hidden_ == 0 && bar->maximum() > 0 && !atBottom() &&
        bar->value() - bar->minimum() <= nearTop)
        emit earlierRequested();
}

// The layout goes on after a render or resize returned: the place is kept as the text settles.
void HistoryTextView::rangeMoved() {
    placeLatest();
    if (restoring_) return;
    fitPage();
    const auto y = following_ ? std::optional(verticalScrollBar()->maximum())
                   : lastAnchor_ ? position(*lastAnchor_)
                                 : std::nullopt;
    if (!y) return;
    restoring_ = true;
    verticalScrollBar()->setValue(*y);
    restoring_ = false;
}

// Centred above the bottom edge; only when the end is a fair way off and the view tall enough
// to hold the button above some text.
void HistoryTextView::placeLatest() {
    latest_->adjustSize();
    const QPoint at(std::max(0, (width() - latest_->width()) / 2), height() - latest_->height() - 8);
    if (latest_->pos() != at) latest_->move(at);
    const auto* bar = verticalScrollBar();
    const int distance = bar->maximum() - bar->value();
    latest_->setVisible(offersLatest_ && !rows_.empty() && distance >= latestDistance &&
                        viewport()->height() >= latestViewport);
    latest_->raise();
}

void HistoryTextView::resizeEvent(QResizeEvent* event) {
    const auto anchor = following_ ? std::nullopt : lastAnchor_;
    const bool follow = following_;
    QTextBrowser::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        placeColumn();
        setBubbles();
    }
    restore(anchor, follow);
    placeLatest();
}

// The text edit shows its cursor on the first show; the reading place wins over it.
void HistoryTextView::showEvent(QShowEvent* event) {
    const auto anchor = following_ ? std::nullopt : lastAnchor_;
    const bool follow = following_;
    QTextBrowser::showEvent(event);
    shown_ = true;
    restore(anchor, follow);
}

void HistoryTextView::wheelEvent(QWheelEvent* event) {
    if (const auto delay = diagnostics::inputEventDelayMs(event->timestamp()))
        diagnostics::InteractionMetrics::shared().record(diagnostics::InteractionMetric::scrollEventDelay, *delay);
    const diagnostics::ScopedTiming handling(diagnostics::InteractionMetric::chatScroll);
    // A trackpad gives points, a wheel only its ticks.
    const bool precise = !event->pixelDelta().isNull();
    const QPoint delta = precise ? event->pixelDelta() : event->angleDelta();
    if (event->phase() != Qt::ScrollMomentum && std::abs(delta.y()) > std::abs(delta.x())) {
        if (delta.y() < 0 && atBottom()) {
            downwardPastEnd_ += -delta.y();
            if (!precise || downwardPastEnd_ >= closingTrackpadPoints) {
                downwardPastEnd_ = 0;
                emit closeRequested();
                return;
            }
        } else {
            downwardPastEnd_ = 0;
        }
    }
    QTextBrowser::wheelEvent(event);
}

// The reading keys move the view, not a caret: on at the end they close it, on at the top they
// ask for the page before.
bool HistoryTextView::navigate(const QKeyEvent& event) {
    const auto modifiers =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool toEnd = modifiers == Qt::ControlModifier;
    if (modifiers != Qt::NoModifier && !(toEnd && arrow)) return false;
    auto* bar = verticalScrollBar();
    const int y = bar->value();
    const int bottom = bar->maximum();
    const int page = std::max(viewport()->height() - 30, 24);
    int target = 0;
    switch (key) {
        case Qt::Key_Home: target = 0; break;
        case Qt::Key_PageUp: target = y - page; break;
        case Qt::Key_End: target = bottom; break;
        case Qt::Key_PageDown: target = y + page; break;
        case Qt::Key_Down: target = toEnd ? bottom : y + 20; break;
        case Qt::Key_Up: target = toEnd ? 0 : y - 20; break;
        default: return false;
    }
    const bool down = key == Qt::Key_End || key == Qt::Key_PageDown || key == Qt::Key_Down;
    if (down && atBottom()) {
        // A held key stops at the end; only a new press goes on past it.
        if (!event.isAutoRepeat()) emit closeRequested();
        return true;
    }
    if (!down && y - bar->minimum() < 2) {
        if (canLoadEarlier_ && hidden_ == 0 && !rows_.empty()) emit earlierRequested();
        return true;
    }
    bar->setValue(std::clamp(target, 0, bottom));
    return true;
}

void HistoryTextView::setImageSource(std::string keyPrefix, ImageLoader loader) {
    cells_->setLoader(std::move(keyPrefix), std::move(loader));
}

QMimeData* HistoryTextView::createMimeDataFromSelection() const {
    const QTextCursor selected = textCursor();
    QMimeData* data = QTextBrowser::createMimeDataFromSelection();
    const auto across = selectionAcrossTable();
    const QString text =
        across ? historyMarkdown::TableObjects::of(*document()).text(*document(), across->first, across->second)
               : historyMarkdown::plainText(*document(), selected.selectionStart(), selected.selectionEnd());
    // With a table in it the rich form would hold only the character that stands for it.
    if (data->text() != text) {
        data->clear();
        data->setText(text);
    }
    return data;
}

void HistoryTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* standard = createStandardContextMenu(event->pos());
    // The text's own link item knows only the text's anchors: over a table's link it is that
    // link's, copying it as it copies any other.
    const QString tableLink = tableLinkAt(event->pos());
    auto* copyLink = standard && !tableLink.isEmpty() ? standard->findChild<QAction*>(QStringLiteral("link-copy"))
                                                      : nullptr;
    if (copyLink && !copyLink->isEnabled()) {
        for (QObject* child : children())
            if (child->inherits("QWidgetTextControl")) copyLink->disconnect(child);
        copyLink->setEnabled(true);
        connect(copyLink, &QAction::triggered, this, [tableLink] { QApplication::clipboard()->setText(tableLink); });
    }
    // Copy knows only the text's selection; with the cells' it copies theirs.
    auto* copy = standard ? standard->findChild<QAction*>(QStringLiteral("edit-copy")) : nullptr;
    if (copy && !copy->isEnabled() &&
        !historyMarkdown::TableObjects::of(*document()).selectedText(*document()).isEmpty()) {
        for (QObject* child : children())
            if (child->inherits("QWidgetTextControl")) copy->disconnect(child);
        copy->setEnabled(true);
        connect(copy, &QAction::triggered, this, &HistoryTextView::copyTableSelection);
    }
    std::unique_ptr<QMenu> menu(actions_->menu(standard, event->pos()));
    if (menu) menu->exec(event->globalPos());
}

}  // namespace quorlex::conversation
