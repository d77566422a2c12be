// The live session canvas.
#include "terminal/SessionTerminalCanvas.hpp"

#include <algorithm>

#include "terminal/KeyMapping.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include "diagnostics/InteractionMetrics.hpp"

#include "diagnostics/InputEventClock.hpp"
#include "diagnostics/InteractionMetrics.hpp"
#include "protocol/utf8.hpp"

namespace quorlex::terminal {
namespace {

// A key that only types text (no Ctrl, Alt or Meta held). It is the program's like every Ctrl
// key; claiming it also spares each typed key the window's search of its shortcuts.
bool typesText(const QKeyEvent& key) {
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key.text();
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

// Scrolled back, the live prompt is not what the view shows.
bool scrolledBack(const term::Terminal& t) {
    return t.bufferLine(t.topVisibleRow() + t.rows()) != nullptr;
}

// Beyond this a key no longer waits for its frame.
constexpr double maxAwaitedFrameSeconds = 2.0;

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SessionTerminalCanvas::SessionTerminalCanvas(QWidget* parent)
    : TerminalView(parent), notice_(new QLabel(this)) {
    // A caption at the top left, in the secondary text colour.
    notice_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont caption = notice_->font();
    caption.setPixelSize(std::max(10, QFontInfo(caption).pixelSize() - 2));
    notice_->setFont(caption);
    notice_->setStyleSheet("color: rgba(235, 235, 245, 153); background: transparent;");
    notice_->hide();
    connect(this, &TerminalView::gridSizeChanged, this, [this] { reportGrid(false); });
    // Rows scrolled into view are coloured like the ones they replace.
    connect(this, &TerminalView::scrolled, this, [this] {
        if (!replaying) redecorate();
    });
    pendingUndo_.setInterval(undoRetryPeriod);
    connect(&pendingUndo_, &QTimer::timeout, this, [this] { retryDraftUndo(); });
}

void SessionTerminalCanvas::engineOutput(std::string_view bytes) {
    // Answers to replayed queries: the holder answered the program when it first asked.
    if (replaying) return;
    TerminalView::engineOutput(bytes);
}

bool SessionTerminalCanvas::isLargeEnough() const {
    return width() > kMinReportWidth && height() > kMinReportHeight;
}

std::optional<QSize> SessionTerminalCanvas::reportableGrid() const {
    if (!isLargeEnough()) return std::nullopt;
    // Its own grid, not the engine's: the engine follows the grid the program drew for.
    const QSize own = gridSizeFor(viewport()->size());
    const int cols = own.width(), rows = own.height();
    if (cols < kMinCols || rows < kMinRows) return std::nullopt;
    return QSize(std::min(cols, kMaxCols), std::min(rows, kMaxRows));
}

void SessionTerminalCanvas::reportGrid(bool force) {
    if (!viewportChanged) return;
    // Only the window the user works in changes the session's grid: another window showing
    // the same session follows it. A canvas that reported nothing yet (one opened behind
    // another window) reports, or it would never paint.
    if (!isActiveWindow() && !force && reportedGrid_.isValid()) return;
    const auto reportable = reportableGrid();
    if (!reportable) return;
    const QSize grid = *reportable;
    if (!force && grid == reportedGrid_) return;
    reportedGrid_ = grid;
    viewportChanged(grid.width(), grid.height());
}

void SessionTerminalCanvas::changeEvent(QEvent* event) {
    TerminalView::changeEvent(event);
    // Becoming the active window always reports, also an unchanged grid.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) reportGrid(true);
}

void SessionTerminalCanvas::runAfterResize() {
    if (!isLargeEnough() || !pendingFrame) return;
    auto frame = pendingFrame;
    frame();
}

void SessionTerminalCanvas::resizeEvent(QResizeEvent* event) {
    TerminalView::resizeEvent(event);
    if (isLargeEnough()) offerInitialFocus();
    // A grid that did not change is not reported again.
    reportGrid(false);
    runAfterResize();
}

void SessionTerminalCanvas::offerInitialFocus() {
    if (!offersInitialFocus || offeredFocus_ || !isActiveWindow()) return;
    offeredFocus_ = true;
    // A focused other view keeps the keyboard.
    if (QWidget* focused = window()->focusWidget(); !focused || focused == window())
        setFocus(Qt::OtherFocusReason);
}

void SessionTerminalCanvas::showNotice(const QString& text) {
    notice_->setText(text);
    notice_->move(8, 6);
    notice_->adjustSize();
    notice_->show();
    notice_->raise();
}

void SessionTerminalCanvas::setOperatorInputEnabled(bool on) {
    if (operatorInputEnabled && !on) discardMarkedInput();
    operatorInputEnabled = on;
}

void SessionTerminalCanvas::discardMarkedInput() {
    if (preedit().isEmpty()) return;
    discardedMarkedInput_ = true;
    discardPreedit();
}

void SessionTerminalCanvas::historyClosed() {
    returningWheelUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(650);
    if (!operatorInputEnabled || !isActiveWindow() || QApplication::activeModalWidget()) return;
    // The keyboard comes back from nowhere or from the reader, never from another view.
    QWidget* focused = window()->focusWidget();
    if (!focused || focused == window() || !focused->isVisible() || isAncestorOf(focused))
        setFocus(Qt::OtherFocusReason);
}

bool SessionTerminalCanvas::swallowsReturningWheel(const QWheelEvent& event) {
    if (std::chrono::steady_clock::now() >= returningWheelUntil_) return false;
    // A new gesture ends the period.
    if (event.phase() == Qt::ScrollBegin) {
        returningWheelUntil_ = {};
        return false;
    }
    if (event.phase() == Qt::ScrollMomentum) return true;
    return !event.pixelDelta().isNull() && event.phase() != Qt::NoScrollPhase;
}

void SessionTerminalCanvas::rowsInvalidated(unsigned first, unsigned last) {
    // The rows a painted frame changed, not those of the operator's own scrolling; a row
    // marked again in the same frame is one row.
    if (!replaying) return;
    for (unsigned row = first; row <= last; ++row) frameRows_.insert(row);
}

void SessionTerminalCanvas::hideNotice() {
    notice_->hide();
}

std::optional<QString> SessionTerminalCanvas::noticeText() const {
    if (notice_->isHidden()) return std::nullopt;
    return notice_->text();
}

void SessionTerminalCanvas::takeOffColours() {
    if (rowsBeforePaint_) return;
    rowsBeforePaint_ = codeColors_.decoratedRows();
    codeColors_.restore();
}

void SessionTerminalCanvas::resetEngine() {
    takeOffColours();
    terminal().reset();
}

void SessionTerminalCanvas::feedEngine(std::string_view bytes) {
    takeOffColours();
    terminal().feed(bytes);
}

void SessionTerminalCanvas::finishPaint(Redraw redraw, bool frameApplied) {
    if (rowsBeforePaint_) {
        codeColors_.decorate(terminal(), shadeNativeCodexPrompt);
        if (redraw == Redraw::partial) {
            std::set<unsigned> rows = std::move(*rowsBeforePaint_);
            rows.insert(codeColors_.decoratedRows().begin(), codeColors_.decoratedRows().end());
            for (const unsigned row : rows)
                if (row < terminal().rows()) invalidateRows(row, row);
        }
        rowsBeforePaint_.reset();
    }
    if (redraw == Redraw::full) terminal().requestFullUpdate();
    if (redraw != Redraw::none) refresh();
    const std::size_t invalidated =
        !frameApplied ? 0 : redraw == Redraw::full ? terminal().rows() : frameRows_.size();
    frameRows_.clear();
    if (invalidated > 0)
        diagnostics::InteractionMetrics::shared().count(diagnostics::SlowdownRecorder::Counter::invalidatedRows,
                                                        static_cast<std::int64_t>(invalidated));
}

// Outside a paint (a resize, output fed straight to the view): the colours come off before
// the emulator changes, since the change may replace the lines they point at, and go on again
// after it.
void SessionTerminalCanvas::engineWillChange() {
    if (!rowsBeforePaint_) codeColors_.restore();
}

void SessionTerminalCanvas::engineDidChange() {
    if (rowsBeforePaint_) return;
    codeColors_.decorate(terminal(), shadeNativeCodexPrompt);
    viewport()->update();
}

void SessionTerminalCanvas::redecorate() {
    engineWillChange();
    engineDidChange();
}

void SessionTerminalCanvas::paste() {
    if (!operatorInputEnabled) return;
    if (pasteImage) {
        if (auto image = TerminalClipboardImage::read(*QApplication::clipboard())) {
            pasteImage(*image);
            return;
        }
    }
    OperatorEvent operatorEvent(*this);
    TerminalView::paste();
}

bool SessionTerminalCanvas::event(QEvent* event) {
    // Every Ctrl key belongs to the program: the window's shortcuts only get Ctrl+Shift.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto mods = key->modifiers();
        if (((mods & Qt::ControlModifier) && !(mods & Qt::ShiftModifier)) || draftKey(key) ||
            isScrollBackKey(key) ||
            (operatorInputEnabled && (typesText(*key) || specialKeyBytes(key)))) {
            event->accept();
            return true;
        }
    }
    return TerminalView::event(event);
}

void SessionTerminalCanvas::keyPressEvent(QKeyEvent* event) {
    // Reading the scroll-back needs no typing.
    if (scrollBackKey(event)) return;
    if (!operatorInputEnabled) return;
    eventTime_ = diagnostics::inputEventUptime(event->timestamp());
    noteKeyLatency(event);
    const bool own = handleDraftKey(event) || handleSpecialKey(event);
    if (!own) {
        OperatorEvent operatorEvent(*this);
        TerminalView::keyPressEvent(event);
    }
    eventTime_.reset();
}

void SessionTerminalCanvas::noteKeyLatency(const QKeyEvent* event) {
    if (const auto delay = diagnostics::inputEventDelayMs(event->timestamp()))
        diagnostics::InteractionMetrics::shared().record(diagnostics::InteractionMetric::keyEventDelay, *delay);
}

// A key sent while an earlier one still waits for its frame keeps the earlier time, unless
// that one is over two seconds old and so no longer waited for.
void SessionTerminalCanvas::noteAwaitedFrame() {
    if (!eventTime_ || !deliveringOperatorEvent()) return;
    if (!awaitingChangedFrame_ || *eventTime_ - *awaitingChangedFrame_ > maxAwaitedFrameSeconds)
        awaitingChangedFrame_ = eventTime_;
}

void SessionTerminalCanvas::notePaintedFrame() {
    auto& metrics = diagnostics::InteractionMetrics::shared();
    metrics.count(diagnostics::SlowdownRecorder::Counter::terminalFrames, 1);
    if (!awaitingChangedFrame_) return;
    const double waited = diagnostics::InteractionMetrics::systemUptime() - *awaitingChangedFrame_;
    awaitingChangedFrame_.reset();
    const bool watched = hasFocus() && window() && window()->isActiveWindow();
    if (watched && waited >= 0 && waited <= maxAwaitedFrameSeconds)
        metrics.record(diagnostics::InteractionMetric::keyToChangedFrame, waited * 1000);
}

std::optional<std::string> SessionTerminalCanvas::specialKeyBytes(const QKeyEvent* event) const {
    if (!preedit().isEmpty()) return std::nullopt;
    const auto key = keyEventFrom(*event);
    if (!key) return std::nullopt;
    term::SpecialKeyContext context;
    if (draftEditor_) {
        switch (*draftEditor_) {
            case SessionKind::claude:
                context.editor = term::PromptEditor::claude;
                break;
            case SessionKind::codex:
                context.editor = term::PromptEditor::codex;
                break;
            default:
                context.editor = term::PromptEditor::shell;
                break;
        }
    }
    const term::Terminal& t = terminal();
    context.mode = term::KeyboardMode::of(t, backspaceSendsControlH());
    context.bracketedPaste = t.modes().bracketedPaste;
    context.alternateScreen = t.alternateScreen();
    return term::encodeSpecialKey(*key, context);
}

bool SessionTerminalCanvas::handleSpecialKey(const QKeyEvent* event) {
    const auto bytes = specialKeyBytes(event);
    if (!bytes) return false;
    if (!bytes->empty()) {
        OperatorEvent operatorEvent(*this);
        sendText(*bytes);
    }
    return true;
}

// ---- Prompt draft undo -------------------------------------------------------------------

// Ctrl+Shift+Z undoes, Ctrl+Shift+Y redoes (Codex only): true for redo, none for other keys.
std::optional<bool> SessionTerminalCanvas::draftKey(const QKeyEvent* event) const {
    constexpr auto held = Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                          Qt::MetaModifier;
    if ((event->modifiers() & held) != (Qt::ControlModifier | Qt::ShiftModifier)) return {};
    if (!draftEditor_ || !canEditDraft()) return {};
    if (event->key() == Qt::Key_Z) return false;
    if (event->key() == Qt::Key_Y && *draftEditor_ == SessionKind::codex) return true;
    return {};
}

bool SessionTerminalCanvas::handleDraftKey(const QKeyEvent* event) {
    const auto redo = draftKey(event);
    if (!redo) return false;
    performDraftUndo(*redo);
    return true;
}

bool SessionTerminalCanvas::canEditDraft() const {
    return operatorInputEnabled && !replaying && isActiveWindow() && hasFocus();
}

bool SessionTerminalCanvas::canUndoDraft() const {
    return canEditDraft() && draftEditor_ &&
           (*draftEditor_ == SessionKind::claude || !draftHistory_.past.empty());
}

bool SessionTerminalCanvas::canRedoDraft() const {
    return canEditDraft() && draftEditor_ == SessionKind::codex && !draftHistory_.future.empty();
}

void SessionTerminalCanvas::setDraftEditor(std::optional<SessionKind> editor) {
    if (editor == draftEditor_) return;
    draftEditor_ = editor;
    resetDraftHistory();
}

void SessionTerminalCanvas::setDraftTarget(std::optional<DraftTarget> target) {
    if (target == draftTarget_) return;
    draftTarget_ = std::move(target);
    resetDraftHistory();
}

void SessionTerminalCanvas::resetDraftHistory() {
    pendingUndo_.stop();
    draftHistory_ = term::TerminalDraftUndo{};
}

void SessionTerminalCanvas::tellDraft(const char* sentence) {
    if (draftFeedback) draftFeedback(QString::fromUtf8(sentence));
}

void SessionTerminalCanvas::performDraftUndo(bool redo) {
    if (!canEditDraft() || !draftEditor_) return;
    pendingUndo_.stop();
    if (*draftEditor_ == SessionKind::claude) {
        // Claude Code keeps its own draft history behind Ctrl+_.
        if (!redo) {
            OperatorEvent operatorEvent(*this);
            sendText("\x1f");
        }
        return;
    }
    if ((redo ? draftHistory_.future : draftHistory_.past).empty()) {
        tellDraft(redo ? nothingToRedoText : nothingToUndoText);
        return;
    }
    if (attemptDraftUndo(redo)) return;
    // The screen may still be catching up with the last keys: try again for a while.
    undoRedo_ = redo;
    undoAttempts_ = 0;
    pendingUndo_.start();
}

void SessionTerminalCanvas::retryDraftUndo() {
    if (!canEditDraft()) {
        pendingUndo_.stop();
        return;
    }
    if (attemptDraftUndo(undoRedo_)) {
        pendingUndo_.stop();
        return;
    }
    if (++undoAttempts_ < undoRetries) return;
    pendingUndo_.stop();
    tellDraft(draftChangedText);
}

bool SessionTerminalCanvas::attemptDraftUndo(bool redo) {
    const term::Terminal& t = terminal();
    if (scrolledBack(t)) return false;
    const auto draft = term::TerminalDraftUndo::draft(t);
    if (!draft) return false;
    const auto keys = draftHistory_.undo(redo, *draft);
    if (!keys) return false;
    issuingDraftEdit_ = true;
    {
        OperatorEvent operatorEvent(*this);
        sendText(*keys);
    }
    issuingDraftEdit_ = false;
    return true;
}

// Read after the bytes were relayed: the screen only changes with the echo's paint, which
// cannot come before this returns, so the draft is still the one the keys were typed into.
void SessionTerminalCanvas::sent(const QByteArray& bytes) {
    noteAwaitedFrame();
    noteDraftInput(bytes);
}

void SessionTerminalCanvas::noteDraftInput(const QByteArray& bytes) {
    // The keys of an undo or redo are not new edits.
    if (!deliveringOperatorEvent() || issuingDraftEdit_ || draftEditor_ != SessionKind::codex)
        return;
    pendingUndo_.stop();
    const term::Terminal& t = terminal();
    std::optional<term::TerminalDraftUndo::Position> draft;
    if (!scrolledBack(t)) draft = term::TerminalDraftUndo::draft(t);
    draftHistory_.record(
        quor_protocol::utf8::utf8_lossy(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))),
        draft, uptimeSeconds());
}

void SessionTerminalCanvas::keyReleaseEvent(QKeyEvent* event) {
    if (!operatorInputEnabled || isScrollBackKey(event)) return;
    noteKeyLatency(event);
    if (handleSpecialKey(event)) return;
    OperatorEvent operatorEvent(*this);
    TerminalView::keyReleaseEvent(event);
}

void SessionTerminalCanvas::inputMethodEvent(QInputMethodEvent* event) {
    if (!operatorInputEnabled) {
        event->accept();
        return;
    }
    if (discardedMarkedInput_) {
        // The late commit of a composition thrown away; a new composition ends the wait.
        if (!event->commitString().isEmpty()) {
            discardedMarkedInput_ = false;
            event->accept();
            return;
        }
        if (!event->preeditString().isEmpty()) discardedMarkedInput_ = false;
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
    if (event->phase() != Qt::ScrollMomentum)
        if (const auto delay = diagnostics::inputEventDelayMs(event->timestamp()))
            diagnostics::InteractionMetrics::shared().record(diagnostics::InteractionMetric::scrollEventDelay,
                                                             *delay);
    if (swallowsReturningWheel(*event)) {
        event->accept();
        return;
    }
    OperatorEvent operatorEvent(*this);
    TerminalView::wheelEvent(event);
}

}  // namespace quorlex::terminal
