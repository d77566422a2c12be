/*
 * Decides which part of the workspace gets keyboard focus and turns key presses on the session
 * list into actions. AgentWorkspaceKeyboard holds two wishes, one for a session's input and one
 * for the list; each stays set until the widget concerned really has focus. AgentListKeyControl is
 * the focusable button that stands for the list: it claims focus when the list is wanted and
 * visible, and hands keys to mapListKey() and then to its callbacks.
 */
#include "agents/SidebarKeyboard.hpp"
#include "conversation/HistoryTextView.hpp"
#include "ui/FontSizes.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

namespace quorlex::agents {

// Offers a row shortcut to the callback first, which also carries it out. If the callback
// declines, a plain Down still browses by +1, while Alt+Down gives none and goes on to the
// button's default handling.
SidebarListKey mapListKey(const QKeyEvent& event,
                          const std::function<bool(const SidebarRowShortcut&)>& applied) {
    // The mask drops the keypad flag, so keypad arrows and Enter count as unmodified keys.
    const auto mods = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                           Qt::AltModifier | Qt::MetaModifier);
    if (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) return {};
    const bool alt = mods == Qt::AltModifier;
    const SidebarKey key = event.key() == Qt::Key_Up     ? SidebarKey::up
                           : event.key() == Qt::Key_Down ? SidebarKey::down
                           : event.key() == Qt::Key_F2   ? SidebarKey::f2
                                                         : SidebarKey::other;
    if (const auto shortcut = rowShortcut(key, alt); shortcut && applied && applied(*shortcut))
        return {SidebarListKey::Kind::shortcut, *shortcut, 0};
    if (alt) return {};
    switch (event.key()) {
        case Qt::Key_J:
        case Qt::Key_Down: return {SidebarListKey::Kind::browse, {}, +1};
        case Qt::Key_K:
        case Qt::Key_Up: return {SidebarListKey::Kind::browse, {}, -1};
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held Return enters once; its repeats are swallowed, so they neither enter again
            // nor reach QPushButton.
            return {event.isAutoRepeat() ? SidebarListKey::Kind::swallow
                                         : SidebarListKey::Kind::enter,
                    {}, 0};
        default: return {};
    }
}

void AgentWorkspaceKeyboard::setShowsSessionList(bool shows) {
    if (shows == showsSessionList_) return;
    showsSessionList_ = shows;
    emit showsSessionListChanged();
}

void AgentWorkspaceKeyboard::setInput(std::optional<Target> target) {
    if (target == input_) return;
    input_ = std::move(target);
    emit inputChanged();
}

// Dropping the input wish first makes a focus delivery still waiting in deliverFocus() fail its
// target check, so it can't take the keyboard back from the list. If the list can't take focus
// yet, wantsList_ stays set for a later claim.
void AgentWorkspaceKeyboard::askForList() {
    setInput(std::nullopt);
    wantsList_ = true;
    if (list_) list_->claimListFocus();
}

namespace {

bool modalInTheWay() {
    return QApplication::activeModalWidget() != nullptr || QApplication::activePopupWidget();
}

}  // namespace

// Gives focus to the view only if its session is still the one wanted. A failed condition leaves
// the wish in place, so a later call for the same session can succeed.
void AgentWorkspaceKeyboard::deliverFocus(const SessionSnapshot& session, QWidget* view,
                                          std::function<bool()> enabled) {
    const auto target = Target::of(session);
    if (input_ != target) return;
    // The view may only now be placed in its window: try on the next turn.
    QTimer::singleShot(0, this, [this, target, guard = QPointer<QWidget>(view),
                                 enabled = std::move(enabled)] {
        // Checked again because the wish may have changed and the view or the list may have been
        // deleted before this turn.
        if (input_ != target || !guard || !list_) return;
        QWidget* window = list_->window();
        if (!window || QApplication::activeWindow() != window || guard->window() != window) return;
        if (modalInTheWay() || !guard->isVisible()) return;
        if (enabled && !enabled()) return;
        guard->setFocus(Qt::OtherFocusReason);
        // setFocus() may not take effect, so the wish is cleared only once the view has focus.
        if (guard->hasFocus()) setInput(std::nullopt);
    });
}

// The agents are shown before the list is asked for, since claimListFocus() turns down a list that
// isn't visible.
void focusAgentSessions(AgentWorkspaceKeyboard& keyboard, bool compact,
                        const std::function<void()>& showAgents) {
    if (showAgents) showAgents();
    keyboard.setShowsSessionList(compact);
    keyboard.askForList();
}

AgentListKeyControl::AgentListKeyControl(QWidget* parent) : QPushButton(parent) {
    // A history opening meanwhile leaves the keyboard with the list.
    setProperty(conversation::HistoryTextView::keepsKeyboardProperty, true);
    setText(QString::fromUtf8(hintTitle));
    setFlat(true);
    setStyleSheet(QStringLiteral("text-align: left; padding: 0 2px;"));
    // The caption size: the whole title fits the narrowest sidebar.
    QFont caption = font();
    ui::setFontPixels(caption, 10);
    setFont(caption);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QString::fromUtf8(hintHelp));
    setAccessibleName(QStringLiteral("Browse agent sessions"));
    setAccessibleDescription(QString::fromUtf8(hintHelp));
    tint(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (keyboard_) keyboard_->askForList();
    });
}

void AgentListKeyControl::setKeyboard(AgentWorkspaceKeyboard* keyboard) {
    keyboard_ = keyboard;
    if (keyboard) keyboard->setList(this);
}

// Each callback may be empty; it is tested before it is called.
void AgentListKeyControl::setActions(std::function<void(int)> browse, std::function<void()> enter,
                                     std::function<bool(const SidebarRowShortcut&)> edit) {
    browse_ = std::move(browse);
    enter_ = std::move(enter);
    edit_ = std::move(edit);
}

void AgentListKeyControl::setSelectionName(const std::optional<QString>& name) {
    // Read out as the control's value by assistive technology.
    setAccessibleDescription(name ? *name : QString::fromUtf8(hintHelp));
}

void AgentListKeyControl::setListVisible(bool visible) {
    // Set before any claim, because claimListFocus() reads it. The claim itself waits a turn, and
    // the guard covers the control being deleted meanwhile.
    visible_ = visible;
    if (!visible) {
        // A hidden list gives up keyboard focus.
        if (hasFocus()) clearFocus();
        return;
    }
    if (keyboard_ && keyboard_->wantsList())
        QTimer::singleShot(0, this, [guard = QPointer(this)] {
            if (guard) guard->claimListFocus();
        });
}

// Called when the list is asked for, made visible or shown, so whichever happens last succeeds.
// The wish is cleared only when focus has arrived; a popup or modal dialog in the way leaves it
// pending.
void AgentListKeyControl::claimListFocus() {
    if (!keyboard_ || !keyboard_->wantsList() || !visible_ || !isVisible()) return;
    QWidget* w = window();
    if (!w || modalInTheWay()) return;
    setFocus(Qt::OtherFocusReason);
    if (hasFocus()) keyboard_->setWantsList(false);
}

void AgentListKeyControl::keyPressEvent(QKeyEvent* event) {
    if (!visible_ || !hasFocus()) return QPushButton::keyPressEvent(event);
    const auto key = mapListKey(*event, edit_);
    switch (key.kind) {
        // Keys the list has no use for keep their button meaning: Space still clicks, which asks
        // for the list.
        case SidebarListKey::Kind::none: return QPushButton::keyPressEvent(event);
        case SidebarListKey::Kind::browse:
            if (browse_) browse_(key.step);
            break;
        case SidebarListKey::Kind::enter:
            if (enter_) enter_();
            break;
        // The shortcut already ran inside mapListKey(), so only accepting the event is left.
        case SidebarListKey::Kind::shortcut:
        case SidebarListKey::Kind::swallow: break;
    }
    event->accept();
}

void AgentListKeyControl::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    tint(true);
}

void AgentListKeyControl::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    tint(false);
}

void AgentListKeyControl::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    // Catches a wish made while the control was hidden.
    claimListFocus();
}

void AgentListKeyControl::tint(bool focused) {
    // The hint brightens while the list has keyboard focus.
    QPalette p = palette();
    // The colour is taken from the application's palette, not the control's own, whose ButtonText
    // an earlier tint has already changed.
    const QPalette base = QApplication::palette(this);
    p.setColor(QPalette::ButtonText,
               base.color(focused ? QPalette::WindowText : QPalette::PlaceholderText));
    setPalette(p);
}

}  // namespace quorlex::agents
