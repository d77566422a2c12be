/*
 * Switches a stack between the session's native conversation and a live view of the original one
 * found by the pane. setNative() and the pane's change signal both end in follow(), which creates,
 * keeps or discards the original view to match.
 */
#include "conversation/PaneConversation.hpp"

#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "conversation/OriginalConversationView.hpp"
#include "terminal/LiveTerminalPane.hpp"

namespace quorlex::conversation {

PaneConversation::PaneConversation(NativeConversationView* native, terminal::LiveTerminalPane& pane, QWidget* parent)
    : QStackedWidget(parent), nativeView_(native), pane_(pane) {
    addWidget(nativeView_);
    connect(&pane_, &terminal::LiveTerminalPane::originalChanged, this, &PaneConversation::follow);
}

bool PaneConversation::hasContent() const { return native_ || original_; }

OriginalConversationView* PaneConversation::original() const { return original_; }

void PaneConversation::setNative(bool native) {
    // An unchanged flag still goes on to follow() when the pane has an original that is not shown
    // yet.
    if (native_ == native && (native || original_ || !pane_.original())) return;
    native_ = native;
    follow();
}

void PaneConversation::setTextSize(int pixels) {
    // Remembered because an original view created later has to start at this size.
    textSize_ = pixels;
    nativeView_->setTextSize(pixels);
    if (original_) original_->setTextSize(pixels);
}

void PaneConversation::follow() {
    const auto found = native_ ? std::nullopt : pane_.original();
    if (original_ && found != shown_) {
        // Deferred deletion lets a signal of this view that is still being delivered return first.
        // The pointer is cleared by hand, since it would otherwise stay set until the deletion and
        // keep a replacement from being built below.
        removeWidget(original_);
        original_->deleteLater();
        original_.clear();
    }
    shown_ = found;
    if (found && !original_) {
        original_ = new OriginalConversationView(TranscriptSource::codex(*found, TranscriptDialect::codexEvents),
                                                 std::nullopt, this);
        original_->setTextSize(textSize_);
        original_->setObservesTurns(true);
        original_->setPromptFocus(nativeView_->text().promptFocus());
        addWidget(original_);
        // Copied into the handlers below, so they name the transcript this view was made for even
        // after the pane has moved on.
        const auto scope = pane_.originalScope();
        const auto history = *found;
        connect(original_, &OriginalConversationView::linkActivated, this, &PaneConversation::linkActivated);
        connect(original_, &OriginalConversationView::invalidated, this, [this, history, scope] {
            pane_.invalidateOriginal(history, scope);
        });
        // Counted only while the pane still reads this transcript for the same identity.
        connect(original_, &OriginalConversationView::turnObserved, this,
                [this, history, scope](std::int64_t promptAt, std::optional<std::int64_t> repliedAt) {
                    if (pane_.originalScope() == scope && pane_.original() == history)
                        emit turnObserved(promptAt, repliedAt);
                });
    }
    // Done last, when the view is configured and connected: becoming visible is what starts its
    // live read.
    setCurrentWidget(original_ ? static_cast<QWidget*>(original_) : nativeView_);
}

}  // namespace quorlex::conversation
