// The terminal widget.
#include "terminal/TerminalView.hpp"

#include <utility>

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <cmath>
#include <utility>

#include "terminal/KeyMapping.hpp"
#include "terminal/TerminalScrollBar.hpp"
#include "ui/LinkedText.hpp"

namespace quorlex::terminal {
namespace {

// Lines scrolled, or arrow keys sent, for one notch of the wheel.
constexpr int kWheelLines = 3;

// Shift, Alt and Control are passed on; other modifiers held are dropped.
std::uint8_t mouseModifiers(Qt::KeyboardModifiers m) {
    std::uint8_t out = 0;
    if (m & Qt::ShiftModifier) out |= term::Shift;
    if (m & Qt::AltModifier) out |= term::Alt;
    if (m & Qt::ControlModifier) out |= term::Control;
    return out;
}

term::MouseButton buttonOf(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton:
            return term::MouseButton::Left;
        case Qt::MiddleButton:
            return term::MouseButton::Middle;
        case Qt::RightButton:
            return term::MouseButton::Right;
        case Qt::BackButton:
            return term::MouseButton::Back;
        case Qt::ForwardButton:
            return term::MouseButton::Forward;
        default:
            return term::MouseButton::None;
    }
}

// Ctrl+Shift takes the place of the Command key inside a terminal.
bool isCommand(const QKeyEvent* e, int key) {
    // Meta and the keypad flag are outside the mask and do not matter, while Alt must be up:
    // Ctrl+Shift+Alt+C is no command and is encoded as a key.
    return e->key() == key &&
           (e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
               (Qt::ControlModifier | Qt::ShiftModifier);
}

}  // namespace

TerminalView::TerminalView(QWidget* parent)
    : QAbstractScrollArea(parent),
      terminal_(std::make_unique<term::Terminal>()),
      renderer_(TerminalRenderer::defaultFont(kDefaultFontSize)) {
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the viewport before a paint, so paintEvent() has to cover every pixel of
    // its area, the strips outside the grid included.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setCursor(Qt::IBeamCursor);
    // Moves with no button down are needed too, for the tips of links and for programs that follow
    // the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // The bar keeps its room while there is no history yet: one appearing with the first line
    // of scroll-back would narrow the grid and resize the program's terminal under it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Replacing the bar deletes the one before it, so this comes before valueChanged is connected
    // below.
    setVerticalScrollBar(new TerminalScrollBar(this));
    // It moves with every line of scroll-back: filled first, it counts as opaque, so the
    // window's widgets behind it are not painted again each time.
    verticalScrollBar()->setAutoFillBackground(true);
    QPalette p = viewport()->palette();
    p.setColor(QPalette::Base, TerminalRenderer::toColor(terminal_->palette().background));
    viewport()->setPalette(p);
    terminal_->setOutputHook([this](std::string_view bytes) { engineOutput(bytes); });
    terminal_->setBellHook([this] { emit bell(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // syncScrollBar() sets the bar from the terminal; without this check that would come back
        // as a scroll by the user and emit scrolled().
        if (syncingScrollBar_) return;
        terminal_->scrollToRow(static_cast<std::size_t>(value));
        viewport()->update();
        emit scrolled();
    });
}

TerminalView::~TerminalView() = default;

// Empty input is dropped here, so callers can pass on what an encoder returned even when the key
// has no bytes.
void TerminalView::send(std::string_view bytes) {
    if (bytes.empty()) return;
    // The array copies the bytes: a receiver may keep it after the caller's buffer is gone.
    const QByteArray out(bytes.data(), static_cast<qsizetype>(bytes.size()));
    emit sendBytes(out);
    sent(out);
}

// engineWillChange() and engineDidChange() enclose a change to the terminal, here as in fitGrid();
// the repaint is asked for after both.
void TerminalView::feed(std::string_view bytes) {
    engineWillChange();
    terminal_->feed(bytes);
    engineDidChange();
    refresh();
}

void TerminalView::refresh() {
    // Synchronized output: nothing is drawn until the program ends the update.
    if (terminal_->modes().synchronizedOutput) return;
    // Rows skipped here while the view is scrolled back are not lost: every way back to the bottom
    // repaints the whole viewport.
    if (auto rows = terminal_->takeDirtyRows()) {
        // Rows of the scroll-back do not change; a view scrolled back shows none of these.
        if (terminal_->topVisibleRow() == terminal_->historySize()) {
            invalidateRows(rows->first, rows->last);
        }
    }
    const unsigned cursorRow = terminal_->cursorRow();
    // The row the cursor left is painted to take it away, the row it stands on to draw it.
    if (cursorRow != lastCursorRow_) invalidateRows(lastCursorRow_, lastCursorRow_);
    invalidateRows(cursorRow, cursorRow);
    lastCursorRow_ = cursorRow;
    syncScrollBar();
}

// Takes visible rows, both ends included. A range wholly below the grid is ignored, which matters
// after a shrink: with 10 rows left and lastCursorRow_ still 20, `last` becomes 9 and nothing is
// asked for.
void TerminalView::invalidateRows(unsigned first, unsigned last) {
    const unsigned rows = terminal_->rows();
    if (rows == 0) return;
    last = std::min(last, rows - 1);
    if (first > last) return;
    // The rows themselves, and those their glyphs reach as they will be painted or reached
    // when last painted: most rows reach none, so a key's echo repaints its row alone.
    unsigned top = first, bottom = last;
    // Both reaches count: the new glyphs may touch more rows than the old ones, and the old ones
    // may have left ink that must go. The inner min keeps the unsigned subtraction from wrapping:
    // row 0 reaching one row up gives 0, row 5 gives 4.
    for (unsigned r = first; r <= last; ++r) {
        const RowReach now = renderer_.reachOf(*terminal_, r, preeditOn(r));
        const RowReach shown = renderer_.paintedReach(r);
        top = std::min(top, r - std::min(r, std::max(now.above, shown.above)));
        bottom = std::max(bottom, r + std::max(now.below, shown.below));
    }
    const qreal h = renderer_.cellSize().height();
    // Rounded outwards, so a fractional cell height leaves no line of pixels out: row 3 of cells
    // 18.5 high spans 55.5 to 74 and the band covers 55 to 74.
    const QRect band =
        QRectF(0, top * h, viewport()->width(), (bottom + 1 - top) * h).toAlignedRect();
    // Gathered until paintEvent() takes out what it painted; paintChangesNow() paints what is left
    // without waiting for the event loop.
    unpainted_ += band;
    viewport()->update(band);
    rowsInvalidated(top, bottom);
}

void TerminalView::discardPreedit() {
    if (preedit_.isEmpty()) return;
    // Cleared before the input method is reset: if that answers with an empty preedit,
    // inputMethodEvent() finds no change. The row's last painted reach still counts the dropped
    // text, so neighbours it touched are painted again.
    preedit_.clear();
    invalidateRows(terminal_->cursorRow(), terminal_->cursorRow());
    QGuiApplication::inputMethod()->reset();
}


// The preedit text belongs to the cursor's row alone, and only while the cursor is shown; for any
// other row it must not widen the reach.
QString TerminalView::preeditOn(unsigned row) const {
    if (preedit_.isEmpty() || row != terminal_->cursorRow() || !cursorLook().shown) return {};
    return preedit_;
}

void TerminalView::paintChangesNow() {
    if (unpainted_.isEmpty() || !viewport()->isVisible()) return;
    // Taken before the repaint, which runs paintEvent() at once and so empties unpainted_.
    const QRect rows = unpainted_.boundingRect();
    viewport()->repaint(unpainted_);
    // Asked once: the platform plugin stays the same while the application runs.
    static const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!onX11) return;
    // One pixel is enough. It is in the window's coordinates because the backing store belongs to
    // the top-level window, not to the viewport.
    shown_ = QRect(viewport()->mapTo(window(), rows.topLeft()), QSize(1, 1));
    // One timer is pending at a time; a paint before it fires only replaces the pixel in shown_.
    if (std::exchange(settling_, true)) return;
    // After the events already queued (the next key among them).
    QTimer::singleShot(0, this, [this] { settleShownPixels(); });
}

// The xcb backing store hands its image to the X server in shared memory, and before painting
// over pixels it handed since its last round trip it waits for the server to be done reading
// them. Every echo paints over the same rows as the one before, so each paid that round trip.
// Opening a paint over a pixel just shown, and painting nothing, takes it now instead.
void TerminalView::settleShownPixels() {
    // Reset before the checks below, so an early return does not stop later paints from scheduling
    // this again.
    settling_ = false;
    QWidget* top = window();
    QBackingStore* store = top->backingStore();
    QWindow* handle = top->windowHandle();
    // With an alpha channel an opened paint clears its region: only an opaque window may.
    if (!store || !handle || !handle->isExposed() || handle->format().hasAlpha() ||
        top->testAttribute(Qt::WA_TranslucentBackground) || shown_.isEmpty())
        return;
    store->beginPaint(QRegion(shown_));
    store->endPaint();
}

// The bar's value is the top visible row, and its maximum, the size of the history, is the bottom.
// The range goes first: when history grows from 1000 to 1001 rows, setValue(1001) before it would
// be held at 1000. The flag encloses all three calls, since setRange() can move the value by
// itself.
void TerminalView::syncScrollBar() {
    syncingScrollBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(terminal_->historySize()));
    bar->setPageStep(static_cast<int>(terminal_->rows()));
    bar->setValue(static_cast<int>(terminal_->topVisibleRow()));
    syncingScrollBar_ = false;
}

void TerminalView::setTerminalFont(const QFont& font) {
    applyFont(font);
}

void TerminalView::setFontPointSize(int points) {
    points = std::clamp(points, kMinFontSize, kMaxFontSize);
    // The size is in logical pixels, as every size of the app.
    if (renderer_.font().pixelSize() == points) return;
    // Family, weight and the rest of the present font are kept; only the size changes.
    QFont font = renderer_.font();
    font.setPixelSize(points);
    applyFont(font);
}

// The ratio is noted first, since paintEvent() compares it with the widget's and would apply the
// font again on each paint. fitGrid() needs the new cell size, so it follows setFont(). The update
// is needed even when the grid keeps its size, as fitGrid() then returns early.
void TerminalView::applyFont(const QFont& font) {
    fontRatio_ = devicePixelRatioF();
    renderer_.setFont(font, fontRatio_);
    fitGrid();
    viewport()->update();
}

// Whole cells only, and never fewer than one each way. With cells of 10 by 19, a viewport of 805
// by 400 holds 80 columns and 21 rows; the 5 pixels right and 1 below are left to
// fillOutsideGrid().
QSize TerminalView::gridSizeFor(QSize size) const {
    const QSizeF cell = renderer_.cellSize();
    return QSize(std::max(1, static_cast<int>(size.width() / cell.width())),
                 std::max(1, static_cast<int>(size.height() / cell.height())));
}

// The reverse of gridSizeFor(), for the whole widget: frame and scroll bar are added. The spare
// pixel keeps rounding in the later division from losing a column or row: 80 columns of 9.6 need
// 768, and 769 / 9.6 still truncates to 80.
QSize TerminalView::sizeForGrid(int cols, int rows) const {
    const QSizeF cell = renderer_.cellSize();
    const int frame = 2 * frameWidth();
    return QSize(static_cast<int>(std::ceil(cell.width() * cols)) + 1 + frame +
                     verticalScrollBar()->sizeHint().width(),
                 static_cast<int>(std::ceil(cell.height() * rows)) + 1 + frame);
}

void TerminalView::fitGrid() {
    if (!fitsEngineToView()) return;
    const QSize grid = gridSizeFor(viewport()->size());
    const unsigned cols = static_cast<unsigned>(grid.width()),
                   rows = static_cast<unsigned>(grid.height());
    // Most steps of dragging a window's edge change no cell count and end here, without resizing
    // the terminal or dropping the selection.
    if (cols == terminal_->cols() && rows == terminal_->rows()) return;
    engineWillChange();
    terminal_->resize(cols, rows);
    engineDidChange();
    // The selection's rows and columns were counted in the old grid.
    clearSelection();
    syncScrollBar();
    viewport()->update();
    emit gridSizeChanged(static_cast<int>(terminal_->cols()), static_cast<int>(terminal_->rows()));
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    fitGrid();
}

// A row past the history means the bottom. When the view is there already nothing is painted or
// announced. scrolled() is emitted here because syncScrollBar() silences the bar's own signal.
void TerminalView::scrollToRow(std::size_t row) {
    if (terminal_->topVisibleRow() == std::min(row, terminal_->historySize())) return;
    terminal_->scrollToRow(row);
    syncScrollBar();
    viewport()->update();
    emit scrolled();
}

// Shift must be the only one of these four held. The keypad flag is not among them, so the
// keypad's Page Up counts as well.
bool TerminalView::isScrollBackKey(const QKeyEvent* event) {
    constexpr auto held =
        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier;
    if ((event->modifiers() & held) != Qt::ShiftModifier) return false;
    const int key = event->key();
    return key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home ||
           key == Qt::Key_End;
}

bool TerminalView::scrollBackKey(const QKeyEvent* event) {
    if (!isScrollBackKey(event)) return false;
    // Events other than a press are claimed too, but do not scroll.
    if (event->type() != QEvent::KeyPress) return true;
    const std::size_t top = terminal_->topVisibleRow();
    // Half a screen a key, at least one row: 24 rows move by 12, a single row by 1.
    const std::size_t half = std::max(1u, terminal_->rows() / 2);
    switch (event->key()) {
        case Qt::Key_PageUp:
            // The positions are unsigned, so going past the start is cut to 0: from row 5 a step
            // of 12 would wrap to a huge number.
            scrollToRow(top > half ? top - half : 0);
            break;
        case Qt::Key_PageDown:
            scrollToRow(top + half);
            break;
        case Qt::Key_Home:
            scrollToRow(0);
            break;
        default:
            scrollToBottom();
            break;
    }
    return true;
}

void TerminalView::scrollToBottom() {
    scrollToRow(terminal_->historySize());
}

CursorLook TerminalView::cursorLook() const {
    CursorLook look;
    // The cursor lies in the bottom screen, so a view scrolled back does not show it.
    look.shown =
        terminal_->modes().cursorVisible && terminal_->topVisibleRow() == terminal_->historySize();
    look.focused = hasFocus();
    return look;
}

void TerminalView::paintEvent(QPaintEvent* event) {
    // A move to a screen of another pixel ratio re-measures the cells for it.
    if (devicePixelRatioF() != fontRatio_) {
        applyFont(renderer_.font());
        // applyFont() has asked for the whole viewport again at the new size, so this paint is
        // left to that one and its region stays in unpainted_.
        return;
    }
    unpainted_ -= event->region();
    QPainter painter(viewport());
    const QRect area = event->rect();
    const qreal h = renderer_.cellSize().height();
    const unsigned first = static_cast<unsigned>(std::max(0.0, std::floor(area.top() / h)));
    // QRect's bottom() is the last pixel inside, so no extra row is taken: with cells 19 high, an
    // area from 19 to 37 is row 1 alone.
    const unsigned last = static_cast<unsigned>(std::max(0.0, std::floor(area.bottom() / h)));
    fillOutsideGrid(painter, area);
    // Rows outside the area whose glyphs reach into it are drawn too, cut to it.
    const auto [from, to] = renderer_.rowsReaching(first, last);
    renderer_.paintRows(painter, *terminal_, from, to, selection_, cursorLook(), preedit_);
}

// The rows cover the grid's every pixel: only the strips right of it and below it are filled.
void TerminalView::fillOutsideGrid(QPainter& painter, const QRect& area) const {
    const QSizeF cell = renderer_.cellSize();
    const QRectF grid(0, 0, terminal_->cols() * cell.width(), terminal_->rows() * cell.height());
    const QColor background = TerminalRenderer::toColor(terminal_->palette().background);
    // right() and bottom() of a QRect name its last pixel, hence the + 1. For an area wholly
    // inside the grid both strips come out empty and nothing is filled.
    const QRectF right = QRectF(area).intersected(
        QRectF(grid.right(), area.top(), area.right() + 1 - grid.right(), area.height()));
    const QRectF below = QRectF(area).intersected(
        QRectF(area.left(), grid.bottom(), area.width(), area.bottom() + 1 - grid.bottom()));
    if (!right.isEmpty()) painter.fillRect(right, background);
    if (!below.isEmpty()) painter.fillRect(below, background);
}

// The first match wins: copy and paste, then the scroll-back keys, then the program. Ctrl+Shift+C
// or Shift+Page Up would otherwise be encoded and sent. A key with no counterpart in the terminal
// goes to the base class.
void TerminalView::keyPressEvent(QKeyEvent* event) {
    if (isCommand(event, Qt::Key_C)) {
        copySelection();
        return;
    }
    if (isCommand(event, Qt::Key_V)) {
        paste();
        return;
    }
    if (scrollBackKey(event)) {
        event->accept();
        return;
    }
    auto key = keyEventFrom(*event);
    if (!key) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The mode is read afresh for every key, as the program may have switched it since the last
    // one.
    std::string bytes =
        term::encodeKey(*key, term::KeyboardMode::of(*terminal_, backspaceSendsControlH_));
    // Typing brings a scrolled-back view to the bottom. A key that sends nothing leaves it alone,
    // and so do LeftShift and the keys after it in the enumeration, even when they send bytes.
    if (!bytes.empty() && key->key < term::Key::LeftShift) scrollToBottom();
    send(bytes);
    event->accept();
}

void TerminalView::keyReleaseEvent(QKeyEvent* event) {
    // The program was not sent the press of a scroll-back key, so it gets no release either.
    // Releases made by auto-repeat are dropped: the key is still down.
    if (event->isAutoRepeat() || isScrollBackKey(event)) return;
    if (auto key = keyEventFrom(*event)) {
        send(term::encodeKey(*key, term::KeyboardMode::of(*terminal_, backspaceSendsControlH_)));
    }
}

bool TerminalView::focusNextPrevChild(bool) {
    return false;  // Tab belongs to the program
}

// Committed text goes to the program as UTF-8; preedit text is only kept and painted at the
// cursor. One event can carry both, and the commit is sent first.
void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) send(event->commitString().toStdString());
    if (preedit_ != event->preeditString()) {
        preedit_ = event->preeditString();
        invalidateRows(terminal_->cursorRow(), terminal_->cursorRow());
    }
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Held inside the grid, so the rectangle given to the input method stays on the last column at
    // most.
    const unsigned col = std::min(terminal_->cursorColumn(), terminal_->cols() - 1);
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return renderer_.cellRect(col, terminal_->cursorRow()).toAlignedRect();
        case Qt::ImFont:
            return renderer_.font();
        case Qt::ImCursorPosition:
            return static_cast<int>(col);
        case Qt::ImSurroundingText:
            return QString::fromStdString(terminal_->visibleLine(terminal_->cursorRow())->text());
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// Empty text stops here, so an empty clipboard sends nothing, not even paste brackets.
void TerminalView::pasteText(const QString& text) {
    if (text.isEmpty()) return;
    send(term::encodePaste(text.toStdString(), terminal_->modes().bracketedPaste));
}

void TerminalView::paste() {
    pasteText(QApplication::clipboard()->text());
}

// Points outside the grid go to the nearest edge cell, which lets a drag past the border select up
// to it. With cells 10 wide, x = 25 is column 2 and x = -40 is column 0.
QPoint TerminalView::cellAt(QPoint position) const {
    const QSizeF cell = renderer_.cellSize();
    const int col = std::clamp(static_cast<int>(position.x() / cell.width()), 0,
                               static_cast<int>(terminal_->cols()) - 1);
    const int row = std::clamp(static_cast<int>(position.y() / cell.height()), 0,
                               static_cast<int>(terminal_->rows()) - 1);
    return QPoint(col, row);
}

// Rows are counted from the start of the buffer, not of the view, so a selection stays with its
// text while the view scrolls: visible row 5 under top row 1000 is row 1005.
TerminalView::Position TerminalView::positionAt(QPoint point) const {
    const QPoint cell = cellAt(point);
    return Position{terminal_->topVisibleRow() + static_cast<std::size_t>(cell.y()),
                    static_cast<unsigned>(cell.x())};
}

term::MouseEvent TerminalView::mouseEventAt(QPointF position,
                                            Qt::KeyboardModifiers modifiers) const {
    term::MouseEvent m;
    m.modifiers = mouseModifiers(modifiers);
    const QPoint cell = cellAt(position.toPoint());
    m.col = static_cast<unsigned>(cell.x());
    m.row = static_cast<unsigned>(cell.y());
    // Negative positions become 0 first, since converting a negative double to unsigned is
    // undefined.
    m.x = static_cast<unsigned>(std::max(0.0, position.x()));
    m.y = static_cast<unsigned>(std::max(0.0, position.y()));
    return m;
}

bool TerminalView::reportsMouse(const QMouseEvent* event) const {
    // Shift selects text even while the program takes the mouse.
    return terminal_->modes().mouseTracking != 0 && !(event->modifiers() & Qt::ShiftModifier);
}

// True means the event belongs to the program and the caller must not select or paste with it.
bool TerminalView::sendMouse(const QMouseEvent* event, term::MouseAction action) {
    if (!reportsMouse(event)) return false;
    term::MouseEvent m = mouseEventAt(event->position(), event->modifiers());
    m.action = action;
    // A Qt move event names no button, so the one noted at the last reported press is used.
    m.button = action == term::MouseAction::Motion ? heldButton_ : buttonOf(event->button());
    const auto& modes = terminal_->modes();
    engineOutput(term::encodeMouse(m, modes.mouseTracking, modes.mouseEncoding));
    return true;
}

// A link under Ctrl comes before the program's own mouse handling, and the program before
// middle-button paste and selecting. Each step returns, so a press has one effect.
void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        if (auto link = linkAt(event->position().toPoint())) {
            emit linkActivated(*link);
            return;
        }
    }
    if (sendMouse(event, term::MouseAction::Press)) {
        heldButton_ = buttonOf(event->button());
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        // The selection clipboard is empty on platforms that have none, and pasteText() then does
        // nothing.
        pasteText(QApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    selecting_ = true;
    // Shift extends the selection from where it began.
    if ((event->modifiers() & Qt::ShiftModifier) && anchor_) {
        updateSelection(positionAt(event->position().toPoint()));
        return;
    }
    clearSelection();
    // Set after clearSelection(), which drops the anchor with the selection. A click without a
    // drag leaves an anchor and nothing selected, and a later Shift click extends from it.
    anchor_ = positionAt(event->position().toPoint());
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    if (const auto target = hiddenTargetAt(event->position().toPoint())) {
        // Moves along the same link leave the tip where it is.
        if (QToolTip::text() != *target)
            QToolTip::showText(event->globalPosition().toPoint(), *target, viewport());
    } else if (QToolTip::isVisible()) {
        QToolTip::hideText();
    }
    // A selection once begun keeps the drag, even if the program asks for the mouse meanwhile.
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        updateSelection(positionAt(event->position().toPoint()));
        return;
    }
    sendMouse(event, term::MouseAction::Motion);
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (selecting_ && event->button() == Qt::LeftButton) {
        selecting_ = false;
        offerSelection();
        return;
    }
    if (sendMouse(event, term::MouseAction::Release)) heldButton_ = term::MouseButton::None;
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (reportsMouse(event)) {
        // Qt sends this in place of the second press, so the program has to be given it as a
        // press.
        mousePressEvent(event);
        return;
    }
    // A word: the run of non-space cells under the pointer.
    Position at = positionAt(event->position().toPoint());
    const term::Line* line = terminal_->bufferLine(at.row);
    if (!line) return;
    auto blank = [&](unsigned c) { return line->cell(c).ch == U' '; };
    if (blank(at.col)) return;
    // In "ls foo.txt" a double click on column 5 selects columns 3 to 9. The run ends at the row's
    // edges, even where the line wraps.
    unsigned from = at.col, to = at.col;
    while (from > 0 && !blank(from - 1)) --from;
    while (to + 1 < line->size() && !blank(to + 1)) ++to;
    anchor_ = Position{at.row, from};
    updateSelection(Position{at.row, to});
    // Moving on with the button still down does not change the word.
    selecting_ = false;
    offerSelection();
}

// Fills only the selection clipboard that middle-button paste reads, where the platform has one;
// the ordinary clipboard is left alone.
void TerminalView::offerSelection() {
    QClipboard* clipboard = QApplication::clipboard();
    if (selection_ && clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

// The anchor stays put while the span is kept in reading order: anchor (12, 5) and head (10, 8),
// as row and column, give a span from (10, 8) to (12, 5). Equal ends select one cell.
void TerminalView::updateSelection(Position head) {
    if (!anchor_) return;
    Position a = *anchor_, b = head;
    if (b.row < a.row || (b.row == a.row && b.col < a.col)) std::swap(a, b);
    selection_ = SelectionSpan{a.row, a.col, b.row, b.col};
    viewport()->update();
}

void TerminalView::clearSelection() {
    // With nothing selected, the anchor of a plain click is kept.
    if (!selection_) return;
    selection_.reset();
    anchor_.reset();
    viewport()->update();
}

QString TerminalView::selectedText() const {
    if (!selection_) return {};
    const SelectionSpan& s = *selection_;
    QString out;
    for (std::size_t row = s.startRow; row <= s.endRow; ++row) {
        const term::Line* line = terminal_->bufferLine(row);
        // A row the buffer does not have ends the text with what was gathered so far.
        if (!line) break;
        const std::size_t from = row == s.startRow ? s.startCol : 0;
        // The span includes its last column, while text() stops before `to`: columns 3 to 9 are
        // asked for as 3 and 10.
        const std::size_t to = row == s.endRow ? s.endCol + 1 : term::Line::npos;
        out += QString::fromStdString(line->text(from, to, true));
        const term::Line* next = terminal_->bufferLine(row + 1);
        // A row that continues on the next gets no line break, so 100 characters wrapped at 80
        // columns are copied as one line.
        if (row != s.endRow && !(next && next->wrapped())) out += QLatin1Char('\n');
    }
    return out;
}

void TerminalView::copySelection() {
    if (!selection_) return;
    QApplication::clipboard()->setText(selectedText());
    offerSelection();
}

std::optional<QString> TerminalView::linkAt(QPoint position) const {
    const Position at = positionAt(position);
    const term::Line* line = terminal_->bufferLine(at.row);
    if (!line) return std::nullopt;
    // A link the program attached to the cell wins over any address in its text; 0 means the cell
    // has none.
    if (std::uint16_t link = line->cell(at.col).link) {
        return QString::fromStdString(std::string(terminal_->linkTarget(link)));
    }
    // A plain address, also one that wrapped onto the following rows: the logical line is
    // the rows joined, and the offset of the cell under the pointer is counted in it.
    std::size_t first = at.row;
    while (first > 0 && terminal_->bufferLine(first)->wrapped()) --first;
    QString text;
    // Left at -1 if the cell is not met, which lies in no link's range, so addressAt() finds
    // nothing.
    qsizetype offset = -1;
    for (std::size_t row = first;; ++row) {
        const term::Line* part = terminal_->bufferLine(row);
        if (!part || (row > first && !part->wrapped())) break;
        for (unsigned c = 0; c < part->size(); ++c) {
            // Noted before the cell's own text is added. In rows of 80 plain characters, column 5
            // of the second row is offset 85. Columns cannot be used directly, as fillers add
            // nothing and a cell may add several UTF-16 units.
            if (row == at.row && c == at.col) offset = text.size();
            if (!part->cell(c).isFiller()) text += QString::fromStdString(part->cellText(c));
        }
    }
    return addressAt(text, offset);
}

std::optional<QString> TerminalView::hiddenTargetAt(QPoint position) const {
    const Position at = positionAt(position);
    const term::Line* line = terminal_->bufferLine(at.row);
    if (!line) return std::nullopt;
    const std::uint16_t link = line->cell(at.col).link;
    if (!link) return std::nullopt;
    const QString target = QString::fromStdString(std::string(terminal_->linkTarget(link)));
    // The link's run of cells on this row.
    unsigned from = at.col, to = at.col;
    while (from > 0 && line->cell(from - 1).link == link) --from;
    while (to + 1 < line->size() && line->cell(to + 1).link == link) ++to;
    QString text;
    for (unsigned c = from; c <= to; ++c)
        if (!line->cell(c).isFiller()) text += QString::fromStdString(line->cellText(c));
    // A link that shows its own target needs no tip. Only this row's cells are compared, so a
    // target wrapped over two rows still gets one.
    if (text.trimmed() == target) return std::nullopt;
    return target;
}

std::optional<QString> TerminalView::addressAt(const QString& text, qsizetype offset) {
    for (const ui::TextLink& link : ui::linkedText(text).links) {
        // A link from 4 with length 10 covers offsets 4 to 13.
        if (offset >= link.start && offset < link.start + link.length)
            return link.url.toString(QUrl::FullyEncoded);
    }
    return std::nullopt;
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    // Qt counts 120 for a notch of an ordinary wheel: 240 is two steps up, -120 one down, and
    // anything smaller is 0.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0) {
        event->accept();
        return;
    }
    const bool up = steps > 0;
    const auto& modes = terminal_->modes();
    if (modes.mouseTracking != 0) {
        term::MouseEvent m = mouseEventAt(event->position(), event->modifiers());
        m.button = up ? term::MouseButton::WheelUp : term::MouseButton::WheelDown;
        // The program gets one report for each notch.
        for (int i = 0; i < std::abs(steps); ++i) {
            engineOutput(term::encodeMouse(m, modes.mouseTracking, modes.mouseEncoding));
        }
    } else if (terminal_->alternateScreen() && modes.alternateScroll) {
        // Two notches become six arrow keys, in the form the program's cursor key mode asks for.
        send(term::encodeWheelAsArrows(up, static_cast<unsigned>(std::abs(steps) * kWheelLines),
                                       modes.applicationCursor));
    } else {
        // Steps are positive upwards, towards older rows, hence the minus: two notches up are
        // scrollBy(-6).
        terminal_->scrollBy(-steps * kWheelLines);
        syncScrollBar();
        viewport()->update();
        emit scrolled();
    }
    event->accept();
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The cursor changes between block and outline with the focus; its row is all that needs
    // painting.
    invalidateRows(terminal_->cursorRow(), terminal_->cursorRow());
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    invalidateRows(terminal_->cursorRow(), terminal_->cursorRow());
}

}  // namespace quorlex::terminal
