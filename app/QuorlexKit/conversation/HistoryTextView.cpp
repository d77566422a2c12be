#include "conversation/HistoryTextView.hpp"

#include "conversation/ConversationHistoryMarkdown.hpp"
#include "conversation/ConversationResponses.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace quorlex::conversation {

// One rendered record: its own frame, which keeps its range as text is put around it.
struct HistoryTextView::Row {
    std::string revision;
    QPointer<QTextFrame> frame;
    int bodyOffset = 0;  // from the frame's first position to the body, past the header line
    std::optional<historyMarkdown::Prefix> prefix;  // what the reply's next version may reuse
};

namespace {

// Scroll steps at the end that close the view: the first only reaches the end.
constexpr int closingWheelSteps = 2;

QString timeText(const std::optional<std::int64_t>& at) {
    if (!at) return {};
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(*at), QLocale::ShortFormat);
}

QTextFrameFormat bubbleFormat(const ConversationHistoryRecord& record, const QPalette& palette) {
    QTextFrameFormat f;
    f.setPadding(8);
    f.setTopMargin(4);
    f.setBottomMargin(4);
    f.setBorder(0);
    if (record.fromUser()) {
        // The user's own words stand in a bubble; the agent's run as bands over the width.
        f.setLeftMargin(48);
        f.setBackground(palette.color(QPalette::AlternateBase));
    }
    return f;
}

// The body over the cursor's selection; a reply keeps what its next version may reuse.
std::optional<historyMarkdown::Prefix> insertBody(QTextCursor& at, const ConversationHistoryRecord& record,
                                                  const std::optional<historyMarkdown::Prefix>& previous) {
    if (record.markdown) return historyMarkdown::render(at, record.text, previous, true).prefix;
    at.insertText(QString::fromStdString(record.text), QTextCharFormat());
    return std::nullopt;
}

// The same message grown or rewritten: its header stays and only its body is rendered again.
bool sameHeader(const ConversationHistoryRecord& a, const ConversationHistoryRecord& b) {
    return a.id == b.id && a.author == b.author && a.timestamp == b.timestamp && a.images == b.images &&
           a.markdown && b.markdown;
}

}  // namespace

HistoryTextView::HistoryTextView(QWidget* parent) : QTextBrowser(parent), latest_(new QToolButton(this)) {
    setObjectName(QStringLiteral("historyText"));
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    setUndoRedoEnabled(false);
    latest_->setText(tr("Latest"));
    latest_->setToolTip(tr("Scroll to the newest message"));
    latest_->hide();
    connect(latest_, &QToolButton::clicked, this, &HistoryTextView::scrollToLatest);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryTextView::scrolled);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &HistoryTextView::rangeMoved);
}

HistoryTextView::~HistoryTextView() = default;

void HistoryTextView::setOffersLatest(bool offers) {
    offersLatest_ = offers;
    placeLatest();
}

void HistoryTextView::setTextSize(int pixels) {
    const auto anchor = following_ && offersLatest_ ? std::nullopt : lastAnchor_;
    QFont f = document()->defaultFont();
    f.setPixelSize(std::max(pixels, 6));
    document()->setDefaultFont(f);
    restore(anchor, following_ && offersLatest_);
}

int HistoryTextView::rowStart(std::size_t row) const { return rows_[row].frame->firstPosition(); }
int HistoryTextView::rowEnd(std::size_t row) const { return rows_[row].frame->lastPosition(); }

std::optional<std::size_t> HistoryTextView::rowAt(int position) const {
    // The first row that ends at or after the position: a separator between rows counts to
    // the row below it.
    const auto it = std::partition_point(rows_.begin(), rows_.end(), [&](const Row& r) {
        return r.frame && r.frame->lastPosition() < position;
    });
    if (it == rows_.end()) return rows_.empty() ? std::nullopt : std::optional<std::size_t>(rows_.size() - 1);
    return static_cast<std::size_t>(it - rows_.begin());
}

void HistoryTextView::insertRows(int at, std::size_t from, std::size_t to) {
    QTextCursor cursor(document());
    cursor.setPosition(at);
    std::vector<Row> made;
    for (std::size_t i = from; i < to; ++i) {
        const auto& record = records_[i];
        QTextFrame* frame = cursor.insertFrame(bubbleFormat(record, palette()));
        QTextCursor in = frame->firstCursorPosition();
        if (std::string_view(record.id).starts_with(workRowPrefix)) {
            // A response group's line opens and closes the group it names.
            QTextCharFormat line;
            line.setForeground(palette().color(QPalette::PlaceholderText));
            line.setAnchor(true);
            line.setAnchorHref(QStringLiteral("quor-work:") +
                               QString::fromStdString(record.id.substr(workRowPrefix.size())));
            in.insertText(QString::fromStdString(record.text), line);
            made.push_back({record.revision, frame, 0, std::nullopt});
            cursor = frame->lastCursorPosition();
            cursor.movePosition(QTextCursor::NextCharacter);
            continue;
        }
        QTextCharFormat who;
        who.setFontWeight(QFont::DemiBold);
        in.insertText(QString::fromStdString(record.author), who);
        if (record.timestamp) {
            QTextCharFormat when;
            when.setForeground(palette().color(QPalette::PlaceholderText));
            in.insertText(QStringLiteral("  ") + timeText(record.timestamp), when);
        }
        in.insertBlock(QTextBlockFormat(), QTextCharFormat());
        const int bodyOffset = in.position() - frame->firstPosition();
        auto prefix = insertBody(in, record, std::nullopt);
        made.push_back({record.revision, frame, bodyOffset, std::move(prefix)});
        cursor = frame->lastCursorPosition();
        cursor.movePosition(QTextCursor::NextCharacter);
    }
    const auto place = rows_.begin() + static_cast<std::ptrdiff_t>(from);
    rows_.insert(place, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
}

void HistoryTextView::removeRows(std::size_t from, std::size_t to) {
    if (from >= to) return;
    QTextCursor cursor(document());
    cursor.setPosition(rowStart(from) - 1);
    cursor.setPosition(rowEnd(to - 1) + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from), rows_.begin() + static_cast<std::ptrdiff_t>(to));
}

void HistoryTextView::updateBody(std::size_t row) {
    Row& r = rows_[row];
    QTextCursor cursor(document());
    cursor.setPosition(r.frame->firstPosition() + r.bodyOffset);
    cursor.setPosition(r.frame->lastPosition(), QTextCursor::KeepAnchor);
    r.prefix = insertBody(cursor, records_[row], r.prefix);
    r.revision = records_[row].revision;
}

void HistoryTextView::rebuild() {
    rows_.clear();
    document()->clear();
    insertRows(0, 0, records_.size());
}

void HistoryTextView::setRecords(std::vector<ConversationHistoryRecord> records) {
    const bool first = rows_.empty();
    const bool follow = first || (offersLatest_ && following_ && atBottom());
    auto anchor = first ? initialAnchor_ : readingAnchor();
    auto old = std::move(records_);
    records_ = std::move(records);

    // Rows kept at both ends stay as they are; only the middle is put in anew.
    std::size_t head = 0;
    while (head < old.size() && head < records_.size() && old[head].revision == records_[head].revision) ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < records_.size() - head &&
           old[old.size() - 1 - tail].revision == records_[records_.size() - 1 - tail].revision)
        ++tail;
    restoring_ = true;
    if (old.empty() || rows_.size() != old.size()) {
        rebuild();
    } else if (head + tail + 1 == old.size() && old.size() == records_.size() && rows_[head].frame &&
               sameHeader(old[head], records_[head])) {
        updateBody(head);
        // A place inside the growing reply stays on it.
        for (auto* kept : {&anchor, &lastAnchor_})
            if (*kept && kept->value().revision == old[head].revision) kept->value().revision = records_[head].revision;
    } else {
        removeRows(head, old.size() - tail);
        const int at = head < rows_.size() ? rowStart(head) - 1
                       : rows_.empty()     ? 0
                                           : rowEnd(rows_.size() - 1) + 1;
        insertRows(at, head, records_.size() - tail);
    }
    restoring_ = false;
    restore(anchor, follow && !(first && anchor && position(*anchor)));
}

std::optional<ConversationReadingAnchor> HistoryTextView::readingAnchor() const {
    if (rows_.empty() || (offersLatest_ && following_ && atBottom())) return std::nullopt;
    const int y = verticalScrollBar()->value();
    auto* layout = document()->documentLayout();
    const int hit = layout->hitTest(QPointF(document()->documentMargin() + 60, y), Qt::FuzzyHit);
    const auto row = rowAt(std::max(hit, 0));
    if (!row || !rows_[*row].frame) return std::nullopt;
    const int start = rowStart(*row);
    const int character = std::clamp(hit - start, 0, std::max(rowEnd(*row) - start - 1, 0));
    const QTextBlock block = document()->findBlock(start + character);
    const QRectF box = layout->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(start + character - block.position());
    const double top = box.top() + (line.isValid() ? line.y() : 0);
    return ConversationReadingAnchor{rows_[*row].revision, character, y - top, std::nullopt};
}

std::optional<int> HistoryTextView::position(const ConversationReadingAnchor& anchor) const {
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const Row& r) { return r.revision == anchor.revision && r.frame; });
    if (it == rows_.end()) return std::nullopt;
    const int start = it->frame->firstPosition();
    const int length = it->frame->lastPosition() - start;
    if (anchor.character < 0 || anchor.character >= length ||
        start + anchor.character >= document()->characterCount())
        return std::nullopt;
    const QTextBlock block = document()->findBlock(start + anchor.character);
    const QRectF box = document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineForTextPosition(start + anchor.character - block.position());
    return static_cast<int>(std::lround(box.top() + (line.isValid() ? line.y() : 0) + anchor.offset));
}

bool HistoryTextView::atBottom() const {
    const auto* bar = verticalScrollBar();
    return bar->value() >= bar->maximum();
}

void HistoryTextView::restore(const std::optional<ConversationReadingAnchor>& anchor, bool followBottom) {
    restoring_ = true;
    // Lay the document out to its end so the scroll range is the final one.
    document()->documentLayout()->blockBoundingRect(document()->lastBlock());
    const auto y = !followBottom && anchor ? position(*anchor) : std::nullopt;
    if (y) {
        verticalScrollBar()->setValue(*y);
    } else if (followBottom) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    restoring_ = false;
    scrolled();
    // Text that does not fill the view cannot be scrolled up to ask for more.
    if (canLoadEarlier_ && !rows_.empty() && verticalScrollBar()->maximum() == 0) {
        QTimer::singleShot(0, this, [this] {
            if (canLoadEarlier_ && !rows_.empty() && verticalScrollBar()->maximum() == 0) emit earlierRequested();
        });
    }
}

void HistoryTextView::scrollToLatest() {
    following_ = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void HistoryTextView::scrolled() {
    following_ = atBottom();
    if (restoring_) return;
    lastAnchor_ = readingAnchor();
    placeLatest();
    emit anchorChanged();
    const auto* bar = verticalScrollBar();
    if (canLoadEarlier_ && bar->maximum() > 0 && bar->value() == bar->minimum()) emit earlierRequested();
}

// The layout goes on after a render or resize returned: the place is kept as the text settles.
void HistoryTextView::rangeMoved() {
    placeLatest();
    if (restoring_) return;
    const auto y = following_ ? std::optional(verticalScrollBar()->maximum())
                   : lastAnchor_ ? position(*lastAnchor_)
                                 : std::nullopt;
    if (!y) return;
    restoring_ = true;
    verticalScrollBar()->setValue(*y);
    restoring_ = false;
}

void HistoryTextView::placeLatest() {
    latest_->adjustSize();
    latest_->move(width() - latest_->width() - 16, height() - latest_->height() - 12);
    latest_->setVisible(offersLatest_ && !rows_.empty() && !atBottom());
    latest_->raise();
}

void HistoryTextView::resizeEvent(QResizeEvent* event) {
    const auto anchor = following_ ? std::nullopt : lastAnchor_;
    const bool follow = following_;
    QTextBrowser::resizeEvent(event);
    restore(anchor, follow);
    placeLatest();
}

// The text edit shows its cursor on the first show; the reading place wins over it.
void HistoryTextView::showEvent(QShowEvent* event) {
    const auto anchor = following_ ? std::nullopt : lastAnchor_;
    const bool follow = following_;
    QTextBrowser::showEvent(event);
    restore(anchor, follow);
}

void HistoryTextView::wheelEvent(QWheelEvent* event) {
    if (event->angleDelta().y() < 0 && atBottom()) {
        if (++wheelPastEnd_ >= closingWheelSteps) {
            wheelPastEnd_ = 0;
            emit closeRequested();
            return;
        }
    } else {
        wheelPastEnd_ = 0;
    }
    QTextBrowser::wheelEvent(event);
}

std::optional<std::string> HistoryTextView::rowTextAt(QPoint viewportPoint) const {
    const int position = cursorForPosition(viewportPoint).position();
    const auto row = rowAt(position);
    if (!row) return std::nullopt;
    return records_[*row].text;
}

void HistoryTextView::copySelectionOrRow() {
    if (textCursor().hasSelection()) {
        copy();
        return;
    }
    const auto text = rowTextAt(viewport()->mapFromGlobal(QCursor::pos()));
    if (text) QApplication::clipboard()->setText(QString::fromStdString(*text));
}

void HistoryTextView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        copySelectionOrRow();
        return;
    }
    QTextBrowser::keyPressEvent(event);
}

void HistoryTextView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    const auto text = rowTextAt(event->pos());
    if (text) {
        menu->addAction(tr("Copy Message"), this, [message = QString::fromStdString(*text)] {
            QApplication::clipboard()->setText(message);
        });
    }
    menu->exec(event->globalPos());
}

}  // namespace quorlex::conversation
