/*
 * Lays a transcript reader over a terminal widget and decides when it appears and goes. A wheel
 * event caught by the event filter, or a direct call, leads to open(), which asks the hooks for a
 * transcript and a session, restores the saved place and creates the view; close() takes it down
 * and hands the keyboard back. What is particular to a live pane comes in through the hooks that
 * attach() fills. The overlay pointer tells whether a reader is open, and a run counter ties a
 * reader's saves to its own time on screen.
 */
#include "conversation/TerminalHistoryHost.hpp"

#include <QEvent>
#include <QPointer>
#include <QUrl>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWidget>

#include <cstdlib>

#include "conversation/HistoryTextView.hpp"
#include "conversation/OriginalConversationView.hpp"
#include "conversation/TerminalConversationHistoryView.hpp"
#include "store/SessionWorkspaceRestoration.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "terminal/TerminalTextSize.hpp"

namespace quorlex::conversation {

TerminalHistoryHost::TerminalHistoryHost(QWidget& terminal, QWidget& wheelTarget, Hooks hooks)
    : QObject(&terminal), terminal_(terminal), wheelTarget_(wheelTarget), hooks_(std::move(hooks)) {
    wheelTarget_.installEventFilter(this);
    terminal_.installEventFilter(this);
}

TerminalHistoryHost* TerminalHistoryHost::attach(terminal::LiveTerminalPane& pane) {
    Hooks hooks;
    // Asked anew on each open, so a lookup that completes after attach() still counts.
    hooks.source = [&pane]() -> std::optional<TranscriptSource> {
        const auto& lookup = pane.completedLookup();
        const auto original = lookup ? pane.resolution().originalFor(lookup->scope) : std::nullopt;
        if (!original) return std::nullopt;
        return TranscriptSource::codex(*original, TranscriptDialect::codexResponses);
    };
    hooks.session = [&pane] { return pane.sessionId(); };
    hooks.restoration = [&pane] { return &pane.store().restoration(); };
    hooks.scrollUpIsLost = [&pane] {
        auto& canvas = pane.canvas();
        // With a mouse tracking mode on, the wheel is left to the terminal even when the canvas
        // reports missing negotiation.
        return canvas.missingMouseNegotiation && canvas.engine().modes().mouseTracking == 0;
    };
    hooks.swallowsWheel = [&pane](const QWheelEvent& wheel) {
        return pane.canvas().swallowsReturningWheel(wheel);
    };
    hooks.closed = [&pane] { pane.setHistoryOpen(false); };
    // The terminal's own links and the history's open the same way.
    hooks.openLink = [&pane](const QUrl& url) { pane.openLink(url.toString(QUrl::FullyEncoded)); };
    auto* host = new TerminalHistoryHost(pane, pane.canvas(), std::move(hooks));
    // Only opening is passed on here, since close() already tells the pane through the closed
    // hook.
    connect(host, &TerminalHistoryHost::openChanged, &pane, [&pane](bool open) {
        if (open) pane.setHistoryOpen(true);
    });
    // The pane keeps these callbacks, so they hold a QPointer, which turns null with the host and
    // makes a late call do nothing.
    pane.closeHistory = [host = QPointer(host)] {
        if (host) host->close();
    };
    pane.closeHistoryKeepingPlace = [host = QPointer(host)] {
        if (host) host->close(false);
    };
    pane.openHistory = [host = QPointer(host)] {
        if (host) host->open();
    };
    // And the read-only view of the original conversation the pane shows while it waits.
    pane.makeOriginalView = [](terminal::LiveTerminalPane::OriginalView made, QWidget* parent) -> QWidget* {
        return makeOriginalView(std::move(made), parent);
    };
    return host;
}

OriginalConversationView* TerminalHistoryHost::makeOriginalView(terminal::LiveTerminalPane::OriginalView made,
                                                                QWidget* parent) {
    auto* view = new OriginalConversationView(TranscriptSource::codex(made.history, TranscriptDialect::codexEvents),
                                              made.device, parent);
    // As large as the terminal's text, and following it.
    view->setTextSize(terminal::TerminalTextSize::current());
    // The signal tells only of later changes, hence the size set just before. With the view as
    // context, the connection ends when the view is destroyed.
    connect(&terminal::TerminalTextSize::shared(), &terminal::TerminalTextSize::changed, view,
            [view](int size) { view->setTextSize(size); });
    connect(view, &OriginalConversationView::invalidated, view, [invalidate = std::move(made.invalidate)] {
        if (invalidate) invalidate();
    });
    connect(view, &OriginalConversationView::linkActivated, view, [open = std::move(made.openLink)](const QUrl& url) {
        if (open) open(url);
    });
    return view;
}

std::optional<TranscriptBookmark> TerminalHistoryHost::bookmark(const std::string& session) const {
    // A restoration store, when present, answers alone, even if it holds no place; the map is read
    // only without one. Saving and closing choose the same way, so a place is looked up where it
    // was written.
    if (auto* restoration = hooks_.restoration ? hooks_.restoration() : nullptr)
        return restoration->historyBookmark(session);
    const auto it = bookmarks_.find(session);
    if (it == bookmarks_.end()) return std::nullopt;
    return it->second;
}

bool TerminalHistoryHost::open() {
    if (overlay_) return true;
    const auto source = hooks_.source ? hooks_.source() : std::nullopt;
    if (!source) return false;
    openSession_ = hooks_.session ? hooks_.session() : std::string();
    // Each open takes a new run number and close() raises it again: the first reader saves under
    // 1, closing makes it 2, the next saves under 3, so a late save from the first is dropped. The
    // session is copied, so a save stays with the one the reader was opened for.
    auto save = [this, session = openSession_, run = ++readerRun_](const TranscriptBookmark& mark) {
        if (run != readerRun_ || !overlay_) return;
        if (auto* restoration = hooks_.restoration ? hooks_.restoration() : nullptr)
            restoration->setHistoryBookmark(mark, session);
        else
            bookmarks_[session] = mark;
    };
    auto* view = new TerminalConversationHistoryView(*source, bookmark(openSession_), std::move(save), &terminal_);
    overlay_ = view;
    view->setGeometry(terminal_.rect());
    connect(view, &TerminalConversationHistoryView::closeRequested, this, [this] { close(); });
    connect(view, &TerminalConversationHistoryView::linkActivated, this, [this](const QUrl& url) {
        if (hooks_.openLink) hooks_.openLink(url);
    });
    view->show();
    view->raise();
    view->text().setFocus();
    emit openChanged(true);
    return true;
}

void TerminalHistoryHost::close(bool forget) {
    if (!overlay_) return;
    overlay_->hide();
    // This can run inside the view's own closeRequested signal, so the view must outlive the call.
    overlay_->deleteLater();
    // The pointer is cleared and the run raised before the place is erased; otherwise a late save
    // could bring it back.
    overlay_.clear();
    ++readerRun_;
    // A closed reader forgets its place: the next one opens at the newest messages.
    auto* restoration = hooks_.restoration ? hooks_.restoration() : nullptr;
    if (forget && restoration)
        restoration->setHistoryBookmark(std::nullopt, openSession_);
    else if (forget)
        bookmarks_.erase(openSession_);
    if (hooks_.closed)
        hooks_.closed();
    else
        wheelTarget_.setFocus();
    emit openChanged(false);
}

bool TerminalHistoryHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &terminal_ && event->type() == QEvent::Resize && overlay_) {
        overlay_->setGeometry(terminal_.rect());
    } else if (watched == &wheelTarget_ && event->type() == QEvent::Wheel && !overlay_) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        if (hooks_.swallowsWheel && hooks_.swallowsWheel(*wheel)) return true;
        const QPoint delta = wheel->angleDelta();
        // Mostly sideways gestures don't count as up: a delta of (30, 120) does, (200, 120) does
        // not.
        const bool up = delta.y() > 0 && delta.y() >= std::abs(delta.x());
        // open() comes last because it has effects. If it finds no transcript it returns false and
        // the event goes on to the terminal.
        if (up && wheel->phase() != Qt::ScrollMomentum && hooks_.scrollUpIsLost && hooks_.scrollUpIsLost() && open())
            return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quorlex::conversation
