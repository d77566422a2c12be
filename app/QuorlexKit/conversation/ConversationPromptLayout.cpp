/*
 * Works out how high the live prompt may be under the conversation, and keeps a vertical splitter
 * at that height. New views, a new session and a resize all lead to place(), which recomputes the
 * layout, reads the session's stored fraction and sets both sizes. Drags and arrow keys go through
 * commit(), which writes a fraction and then calls place() again. The fraction, not the splitter's
 * sizes, is the lasting state, so sizes set on the splitter directly last only until the next
 * placement.
 */
#include "conversation/ConversationPromptLayout.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

#include "ui/FontSizes.hpp"

namespace quorlex::conversation {

// With a line height of 20 and a height of 1210, 1200 is available, the range is 162 to 900 and
// the automatic height is 400. At a height of 810 a third of the area is less than 14 lines, so
// the automatic height is 282.
std::optional<ConversationPromptLayout> ConversationPromptLayout::fromLineHeight(double L, double height) {
    if (!std::isfinite(height) || !std::isfinite(L)) return std::nullopt;
    ConversationPromptLayout out;
    out.available = height - promptHandleHeight;
    out.lowest = std::ceil(8 * L) + 2;
    // The conversation keeps at least five lines or 120, whichever is more, and the prompt gets no
    // more than three quarters. With a line height of 20, a height of 292 just fits (162 for both
    // bounds) and 291 gives none.
    out.highest = std::floor(std::min(out.available - std::max(std::ceil(5 * L) + 2, 120.0), 0.75 * out.available));
    if (std::isnan(out.lowest) || std::isnan(out.highest) || out.lowest > out.highest) return std::nullopt;
    out.automaticHeight =
        std::min(std::max(std::ceil(14 * L) + 2, std::min(std::ceil(22 * L) + 2, out.available / 3)), out.highest);
    return out;
}

std::optional<ConversationPromptLayout> ConversationPromptLayout::of(const SessionSnapshot& session, int fontSize,
                                                                     const std::optional<SessionActivity>& activity,
                                                                     double height) {
    using P = SessionActivity::Phase;
    // Without an activity from the caller, one is derived from the session; place() relies on
    // this.
    const SessionActivity a = activity.value_or(SessionActivity(session));
    if (a.phase != P::working && a.phase != P::tool && a.phase != P::ready && a.phase != P::starting &&
        a.phase != P::open)
        return std::nullopt;
    if (session.screenState != ScreenState::empty_input_box && session.screenState != ScreenState::unrecognized)
        return std::nullopt;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The terminal draws its text size in pixels: measure the same lines.
    ui::setFontPixels(font, std::clamp(fontSize, 9, 32));
    const QFontMetricsF m(font);
    return fromLineHeight(std::ceil(m.ascent() + m.descent() + m.leading()), height);
}

// A fraction outside the open range 0 to 1 counts as none. A valid one is clamped at each use:
// with 800 available and a highest of 600, 0.9 gives 600, not 720.
double ConversationPromptLayout::height(std::optional<double> fraction) const {
    if (fraction && std::isfinite(*fraction) && *fraction > 0 && *fraction < 1) return clamp(available * *fraction);
    return automaticHeight;
}

ConversationPromptSplit::ConversationPromptSplit(Restoration restoration, QWidget* parent)
    : QWidget(parent), restoration_(std::move(restoration)), splitter_(new QSplitter(Qt::Vertical, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(splitter_);
    // The same constant is subtracted in fromLineHeight(), so the two sizes and the handle add up
    // to the full height.
    splitter_->setHandleWidth(promptHandleHeight);
    splitter_->setChildrenCollapsible(false);
    connect(splitter_, &QSplitter::splitterMoved, this, &ConversationPromptSplit::moved);
}

void ConversationPromptSplit::setViews(QWidget* conversation, QWidget* prompt) {
    splitter_->addWidget(conversation);
    splitter_->addWidget(prompt);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    // Handle 1 lies between the two views; QSplitter keeps handle 0 hidden. The handle exists only
    // once both widgets are added.
    QSplitterHandle* handle = splitter_->handle(1);
    handle->setFocusPolicy(Qt::StrongFocus);
    handle->setAccessibleName(tr("Conversation and prompt divider"));
    handle->installEventFilter(this);
    place();
}

void ConversationPromptSplit::setSession(const SessionSnapshot& session, int fontSize, bool showsConversation) {
    session_ = session;
    fontSize_ = fontSize;
    showsConversation_ = showsConversation;
    place();
}

int ConversationPromptSplit::promptHeight() const {
    return splitter_->count() < 2 ? 0 : splitter_->sizes().value(1);
}

// Does nothing until both views are in. Without a layout the conversation is hidden and the prompt
// takes the whole splitter.
void ConversationPromptSplit::place() {
    if (splitter_->count() < 2) return;
    layout_ = showsConversation_ ? ConversationPromptLayout::of(session_, fontSize_, std::nullopt, height())
                                 : std::nullopt;
    QWidget* conversation = splitter_->widget(0);
    conversation->setVisible(layout_.has_value());
    if (!layout_) return;
    const auto key = store::SessionWorkspaceRestoration::SessionInstance::of(session_);
    const int prompt = static_cast<int>(std::lround(layout_->height(restoration_().promptHeight(key))));
    // moved() ignores signals while this is set, so a placement is not stored as if it were a
    // drag.
    placing_ = true;
    splitter_->setSizes({static_cast<int>(layout_->available) - prompt, prompt});
    placing_ = false;
}

// Starts from the stored or automatic height, not from the sizes on screen. With 800 available, a
// base of 282 and a delta of 40, it stores 322 / 800 = 0.4025.
void ConversationPromptSplit::commit(double delta) {
    if (!layout_) return;
    const auto key = store::SessionWorkspaceRestoration::SessionInstance::of(session_);
    const double base = layout_->height(restoration_().promptHeight(key));
    const double next = layout_->clamp(base + delta);
    // A push against a limit changes nothing and stores nothing, so an automatic height stays
    // automatic. The placement below still runs and brings the splitter back into range.
    if (next != base) restoration_().setPromptHeight(next / layout_->available, key);
    place();
}

void ConversationPromptSplit::restoreAutomatic() {
    restoration_().setPromptHeight(std::nullopt, store::SessionWorkspaceRestoration::SessionInstance::of(session_));
    place();
}

// A drag ends as a stored height; the splitter's own sizes are only the way there.
void ConversationPromptSplit::moved() {
    if (placing_ || !layout_) return;
    const auto key = store::SessionWorkspaceRestoration::SessionInstance::of(session_);
    // The difference cancels the base that commit() adds, so the result is the dragged height,
    // clamped.
    commit(promptHeight() - layout_->height(restoration_().promptHeight(key)));
}

void ConversationPromptSplit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fraction is applied to the new height, so a stored prompt height scales with the area.
    place();
}

bool ConversationPromptSplit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        restoreAutomatic();
        return true;
    }
    // Keys are handled only while a layout exists; others go on to the base class, so focus can
    // still leave the handle.
    if (event->type() == QEvent::KeyPress && layout_) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A step is a twentieth of the shared height; up makes the prompt taller.
        const double step = layout_->available * 0.05;
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            commit(key->key() == Qt::Key_Up ? step : -step);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            restoreAutomatic();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace quorlex::conversation
