// The live session canvas.
#include "terminal/SessionTerminalCanvas.hpp"

#include <QKeyEvent>
#include <QResizeEvent>

namespace quorlex::terminal {

SessionTerminalCanvas::SessionTerminalCanvas(QWidget* parent)
    : TerminalView(parent), notice_(new QLabel(this)) {
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setStyleSheet("color: rgba(230, 230, 230, 200); background: transparent;");
    notice_->hide();
    connect(this, &TerminalView::gridSizeChanged, this, [this] { reportGrid(false); });
}

void SessionTerminalCanvas::engineOutput(std::string_view bytes) {
    // Answers to replayed queries: the holder answered the program when it first asked.
    if (replaying) return;
    TerminalView::engineOutput(bytes);
}

bool SessionTerminalCanvas::isLargeEnough() const {
    return width() > kMinReportWidth && height() > kMinReportHeight;
}

void SessionTerminalCanvas::reportGrid(bool force) {
    if (!isLargeEnough() || !viewportChanged) return;
    const int cols = static_cast<int>(terminal().cols()), rows = static_cast<int>(terminal().rows());
    if (cols < kMinCols || rows < kMinRows) return;
    const QSize grid(std::min(cols, kMaxCols), std::min(rows, kMaxRows));
    if (!force && grid == reportedGrid_) return;
    reportedGrid_ = grid;
    viewportChanged(grid.width(), grid.height());
}

void SessionTerminalCanvas::runAfterResize() {
    if (!isLargeEnough() || !pendingFrame) return;
    auto frame = pendingFrame;
    frame();
}

void SessionTerminalCanvas::resizeEvent(QResizeEvent* event) {
    TerminalView::resizeEvent(event);
    notice_->setGeometry(rect());
    // A grid that did not change is not reported again.
    reportGrid(false);
    runAfterResize();
}

void SessionTerminalCanvas::showNotice(const QString& text) {
    notice_->setText(text);
    notice_->setGeometry(rect());
    notice_->show();
}

void SessionTerminalCanvas::hideNotice() {
    notice_->hide();
}

std::optional<QString> SessionTerminalCanvas::noticeText() const {
    if (notice_->isHidden()) return std::nullopt;
    return notice_->text();
}

void SessionTerminalCanvas::resetEngine() {
    terminal().reset();
}

void SessionTerminalCanvas::finishPaint(Redraw redraw) {
    if (redraw == Redraw::full) terminal().requestFullUpdate();
    if (redraw != Redraw::none) refresh();
}

bool SessionTerminalCanvas::event(QEvent* event) {
    // Every Ctrl key belongs to the program: the window's shortcuts only get Ctrl+Shift.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers();
        if ((mods & Qt::ControlModifier) && !(mods & Qt::ShiftModifier)) {
            event->accept();
            return true;
        }
    }
    return TerminalView::event(event);
}

void SessionTerminalCanvas::keyPressEvent(QKeyEvent* event) {
    if (!operatorInputEnabled) return;
    OperatorEvent operatorEvent(*this);
    TerminalView::keyPressEvent(event);
}

void SessionTerminalCanvas::keyReleaseEvent(QKeyEvent* event) {
    if (!operatorInputEnabled) return;
    OperatorEvent operatorEvent(*this);
    TerminalView::keyReleaseEvent(event);
}

void SessionTerminalCanvas::inputMethodEvent(QInputMethodEvent* event) {
    if (!operatorInputEnabled) {
        event->accept();
        return;
    }
    OperatorEvent operatorEvent(*this);
    TerminalView::inputMethodEvent(event);
}

void SessionTerminalCanvas::mousePressEvent(QMouseEvent* event) {
    OperatorEvent operatorEvent(*this);
    TerminalView::mousePressEvent(event);
}

void SessionTerminalCanvas::mouseReleaseEvent(QMouseEvent* event) {
    OperatorEvent operatorEvent(*this);
    TerminalView::mouseReleaseEvent(event);
}

void SessionTerminalCanvas::wheelEvent(QWheelEvent* event) {
    OperatorEvent operatorEvent(*this);
    TerminalView::wheelEvent(event);
}

}  // namespace quorlex::terminal
