/*
 * Keeps one floating button beside one message of a text view and copies that message's source
 * text. Pointer moves, scrolling, and changes of selection, focus or rendering lead to place(),
 * with a target taken from the pointer or, failing that, from the selection while the view has the
 * focus. A Target refers to a record inside the view, so it is used at once and not kept;
 * displayed_ holds copies of the id and revision instead, and a click looks the record up again.
 * While the button has the focus it stays put, unless its message is gone.
 */
#include "conversation/ConversationMessageActions.hpp"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QEvent>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <cmath>

#include "conversation/HistoryTextView.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::conversation {

namespace {

QString shortTime(const QDateTime& at) { return QLocale().toString(at.time(), QLocale::ShortFormat); }

// Abbreviated month and day in the locale's order, with the year when it is not this year's.
QString shortDate(const QDateTime& at, const QDateTime& now) {
    const QString order = QLocale().dateFormat(QLocale::ShortFormat);
    // A short format like "dd.MM.yy" has d before M and gives "d MMM"; "M/d/yy" gives "MMM d", and
    // so does a format that starts with the year.
    const bool dayFirst = order.indexOf(u'd') < order.indexOf(u'M');
    QString format = dayFirst ? QStringLiteral("d MMM") : QStringLiteral("MMM d");
    if (at.date().year() != now.date().year()) format += dayFirst ? QStringLiteral(" yyyy") : QStringLiteral(", yyyy");
    return QLocale().toString(at.date(), format);
}

// The full date and the time with its seconds, for the menu.
QString menuTimestamp(const QDateTime& at) {
    QString time = QLocale().timeFormat(QLocale::ShortFormat);
    // Turns "h:mm AP" into "h:mm:ss AP", keeping the locale's own order and separators; a format
    // that already has seconds stays as it is.
    if (!time.contains(QStringLiteral("ss"))) time.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return QLocale().toString(at.date(), QLocale::LongFormat) + QStringLiteral(", ") +
           QLocale().toString(at.time(), time);
}

}  // namespace

QString timestampLabel(const QDateTime& at, const QDateTime& now) {
    // Today means the same calendar day, not the last 24 hours: at 00:01 a message from 23:59
    // already gets its date.
    if (at.date() == now.date()) return shortTime(at);
    return shortDate(at, now) + QStringLiteral(", ") + shortTime(at);
}

QString stackedTimestampLabel(const QDateTime& at, const QDateTime& now) {
    if (at.date() == now.date()) return shortTime(at);
    return shortDate(at, now) + QStringLiteral("\n") + shortTime(at);
}

// The button is a child of the viewport, so its geometry, the pointer positions and the message
// rectangles can be compared without conversion.
HistoryMessageActions::HistoryMessageActions(HistoryTextView& view)
    : QObject(&view), view_(view), button_(new QToolButton(view.viewport())) {
    button_->setObjectName(QStringLiteral("conversation-copy"));
    button_->setIcon(ui::symbolIcon(QStringLiteral("doc.on.doc")));
    button_->setIconSize(QSize(13, 13));
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button_->setToolTip(tr("Copy message (Ctrl+Shift+C)"));
    button_->setAccessibleName(tr("Copy message"));
    button_->setCursor(Qt::ArrowCursor);
    button_->hide();
    // The record is found by revision at the moment of the click, as the view may have rendered
    // anew since the button was placed. If no record has that revision any more, nothing is
    // copied.
    connect(button_, &QToolButton::clicked, this, [this] {
        if (!displayed_) return;
        for (const auto& record : view_.records())
            if (record.revision == displayed_->revision) return copy(record.text);
    });
    view.viewport()->installEventFilter(this);
    view.installEventFilter(this);
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, &HistoryMessageActions::updateHover);
    connect(&view, &QTextEdit::selectionChanged, this, &HistoryMessageActions::updateHover);
    connect(&view, &QTextEdit::cursorPositionChanged, this, &HistoryMessageActions::updateHover);
}

// Only watches: each path returns false, so the view and its viewport still handle their events.
// Mouse moves, leaving and resizing arrive at the viewport, the focus at the view itself.
bool HistoryMessageActions::eventFilter(QObject* watched, QEvent* event) {
    // The view still sends events while it is being destroyed, when it is only a QWidget.
    if (!view_.inherits("QAbstractScrollArea")) return false;
    if (watched == view_.viewport()) {
        if (event->type() == QEvent::MouseMove)
            mouseMoved(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Resize)
            updateHover();
    } else if (watched == &view_ && event->type() == QEvent::FocusIn) {
        // Once the focus has settled.
        QTimer::singleShot(0, this, &HistoryMessageActions::updateHover);
    }
    return false;
}

void HistoryMessageActions::update() {
    // A focused button keeps its place unless its message is gone.
    if (button_->hasFocus()) {
        if (displayed_ && !view_.showsRevision(displayed_->revision)) place(std::nullopt);
        return;
    }
    updateHover();
}

void HistoryMessageActions::updateHover() {
    if (view_.rendering()) return;  // placed once the render is done
    if (!view_.window()) return place(std::nullopt);
    if (button_->hasFocus()) {
        if (displayed_ && !view_.showsRevision(displayed_->revision)) place(std::nullopt);
        return;
    }
    // Read afresh, because scrolling or a new selection can put another message under a pointer
    // that has not moved.
    const QPoint pointer = view_.viewport()->mapFromGlobal(QCursor::pos());
    // The pointer counts only in the active window. Where it finds no message, the selection
    // decides, and without focus in the view the button goes.
    if (view_.window()->isActiveWindow()) {
        if (auto under = target(pointer)) return place(under);
    }
    place(view_.hasFocus() ? targetContainingSelection() : std::nullopt);
}

void HistoryMessageActions::mouseMoved(QPoint point) {
    if (button_->hasFocus()) return;
    if (auto under = target(point)) return place(under);
    place(view_.hasFocus() ? targetContainingSelection() : std::nullopt);
}

std::optional<HistoryMessageActions::Target> HistoryMessageActions::target(QPoint point) const {
    if (!view_.viewport()->rect().contains(point)) return std::nullopt;
    // The time margin left of the column belongs to the message beside it.
    const int width = view_.textColumnLeft() + view_.textColumnWidth();
    const bool overButton = button_->isVisible() && button_->geometry().contains(point);
    if (width <= 0 || point.y() < 0) return std::nullopt;
    // With a column that starts at 60 and is 500 wide, x from 0 to 560 counts as the message's
    // row. The button then covers 567 to 590, and a point there passes only while the button is
    // visible.
    if (!overButton && (point.x() < 0 || point.x() > width)) return std::nullopt;
    // The button lies right of the column: a point over it counts as over the column.
    auto message = view_.messageAt(point);
    if (!message) return std::nullopt;
    return Target{message->record, message->start, message->end};
}

std::optional<HistoryMessageActions::Target> HistoryMessageActions::targetContainingSelection() const {
    // characterCount() includes the closing paragraph separator, so an empty document counts 1 and
    // gives length 0.
    const int length = view_.document()->characterCount() - 1;
    if (length <= 0) return std::nullopt;
    const QTextCursor cursor = view_.textCursor();
    const int start = cursor.selectionStart();
    if (start > length) return std::nullopt;
    // The caret may stand after the last character. With length 10 and the caret at 10, the lookup
    // uses 9 and so still finds the last message.
    auto message = view_.messageContaining(std::min(start, length - 1));
    // The start lies in the message by the lookup, so only the end needs a check. A selection that
    // runs on into the next message belongs to neither.
    if (!message || message->end < cursor.selectionEnd()) return std::nullopt;
    return Target{message->record, message->start, message->end};
}

bool HistoryMessageActions::copySelectedMessage() {
    const auto held = targetContainingSelection();
    if (!held) return false;
    copy(held->record.text);
    return true;
}

// Without a target, displayed_ is cleared and the button hidden. With a target whose rectangle is
// empty or outside the viewport, the button is hidden too but displayed_ keeps its value.
void HistoryMessageActions::place(const std::optional<Target>& target) {
    if (!target) {
        displayed_.reset();
        button_->hide();
        return;
    }
    const auto rect = view_.messageRect(target->start, target->end);
    const QRect visible = view_.viewport()->rect();
    const QRect shown = rect ? rect->intersected(visible) : QRect();
    if (shown.isEmpty()) {
        button_->hide();
        return;
    }
    if (!displayed_ || displayed_->revision != target->record.revision)
        displayed_ = Shown{target->record.id, target->record.revision};
    // Centred on the visible part of the message, not on its full height, so that the button of a
    // long message stays on screen. Visible from 100 with height 60, the middle is 130 and y is
    // 119.
    const double middle = shown.top() + shown.height() / 2.0;
    // Kept inside the viewport. QRect::bottom() is the last row inside, hence the + 1: in a
    // viewport 400 high, y is at most 378. The top is applied last, so it wins when the viewport
    // is lower than the button.
    const int y = static_cast<int>(std::floor(std::max<double>(
        visible.top(), std::min<double>(visible.bottom() + 1 - buttonHeight, middle - buttonHeight / 2.0))));
    const QRect frame(view_.textColumnLeft() + view_.textColumnWidth() + buttonGap, y, buttonWidth, buttonHeight);
    if (button_->geometry() != frame) button_->setGeometry(frame);
    button_->show();
    button_->raise();
}

// Adds to the given menu and returns it. Away from any message it returns `standard` untouched,
// even if null; over a message it makes a menu owned by the view when there was none.
QMenu* HistoryMessageActions::menu(QMenu* standard, QPoint point) {
    const auto under = target(point);
    if (!under) return standard;
    QMenu* menu = standard ? standard : new QMenu(&view_);
    QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    // From here `first` is the separator, so the new items go above it and the order becomes time,
    // copy, separator, standard items. In an empty menu it stays null, and insertAction() then
    // appends.
    if (first) first = menu->insertSeparator(first);
    auto* copyItem = new QAction(tr("Copy message"), menu);
    copyItem->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    // The text is fixed when the menu opens.
    connect(copyItem, &QAction::triggered, this, [text = under->record.text] { copy(text); });
    menu->insertAction(first, copyItem);
    if (under->record.timestamp) {
        auto* when = new QAction(menuTimestamp(QDateTime::fromSecsSinceEpoch(*under->record.timestamp)), menu);
        // Disabled, as the entry only tells the time and has nothing to trigger.
        when->setEnabled(false);
        menu->insertAction(copyItem, when);
    }
    return menu;
}

// fromStdString() reads the record's text as UTF-8.
void HistoryMessageActions::copy(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace quorlex::conversation
