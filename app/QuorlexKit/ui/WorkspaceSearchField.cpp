/*
 * Provides the search line edit and, on top of it, reporting of user edits and a presentation
 * state that moves keyboard focus. The owner pushes values in through setSearchText() and
 * setPresentation(); signals carry the user's changes back. applyPresentation() compares the
 * wanted state with the one last acted on, so it can be called from the setter, from Escape and
 * from showEvent() without repeating its work.
 */
#include "ui/WorkspaceSearchField.hpp"

#include <QAction>
#include <QKeyEvent>

#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {

WorkspaceSearchControl::WorkspaceSearchControl(const QString& placeholder,
                                               const std::optional<QString>& accessibleLabel,
                                               QWidget* parent)
    : QLineEdit(parent) {
    setPlaceholderText(placeholder);
    setAccessibleName(accessibleLabel.value_or(placeholder));
    setClearButtonEnabled(true);
    // Created with an empty icon as a placeholder; refreshIcon() fills it and therefore has to run
    // after this line.
    searchIcon_ = addAction(QIcon(), QLineEdit::LeadingPosition);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&Theme::shared(), &Theme::appearanceChanged, this, &WorkspaceSearchControl::refreshIcon);
    refreshIcon();
}

void WorkspaceSearchControl::refreshIcon() {
    searchIcon_->setIcon(QIcon(symbolPixmap(QStringLiteral("magnifyingglass"), 14,
                                            Theme::color(SystemColor::secondary),
                                            devicePixelRatioF())));
}

void WorkspaceSearchControl::setIdealWidth(int width) {
    idealWidth_ = width;
    // The layout keeps using the old size hint until it is told that it changed.
    updateGeometry();
}

QSize WorkspaceSearchControl::sizeHint() const {
    return {idealWidth_.value_or(QLineEdit::sizeHint().width()), 32};
}

QSize WorkspaceSearchControl::minimumSizeHint() const {
    return {QLineEdit::minimumSizeHint().width(), 32};
}

WorkspaceSearchField::WorkspaceSearchField(const QString& placeholder, QWidget* parent)
    : WorkspaceSearchControl(placeholder, std::nullopt, parent) {
    // textEdited is not emitted for setText(), so a value pushed in by the owner is not echoed
    // back.
    connect(this, &QLineEdit::textEdited, this, &WorkspaceSearchField::searchTextChanged);
}

void WorkspaceSearchField::setSearchText(const QString& value) {
    // Canonically equivalent texts count as equal.
    if (text().normalized(QString::NormalizationForm_C) != value.normalized(QString::NormalizationForm_C))
        setText(value);
}

void WorkspaceSearchField::setPresentation(std::optional<bool> presented) {
    presentation_ = presented;
    applyPresentation();
}

void WorkspaceSearchField::applyPresentation() {
    const bool target = presentation_.value_or(false);
    if (target == wasPresented_) return;
    // wasPresented_ is still unchanged at this point, so showEvent() finds the difference and
    // retries.
    if (!isVisible()) return;  // acted on once the field is shown
    // Recorded before the focusOnOpen_ test, so enabling that option later does not pull the focus
    // in for a presentation already handled.
    wasPresented_ = target;
    if (target) {
        if (!focusOnOpen_) return;
        QWidget* current = window()->focusWidget();
        // If the field itself already had the focus there is nowhere to return to, and null is
        // stored.
        previousFocus_ = current != this ? current : nullptr;
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // When the user has moved on to another widget, closing leaves the focus there.
    if (hasFocus()) {
        // The QPointer is null if the widget was destroyed meanwhile, and the window test rejects
        // one that has moved to another window.
        if (previousFocus_ && previousFocus_->window() == window())
            previousFocus_->setFocus(Qt::OtherFocusReason);
        else
            clearFocus();
    }
    previousFocus_ = nullptr;
}

// Must match the two cases that keyPressEvent() consumes; claiming more would swallow an Escape
// meant for the window.
bool WorkspaceSearchField::handlesEscape() const {
    return !text().isEmpty() || presentation_.value_or(false);
}

bool WorkspaceSearchField::event(QEvent* event) {
    // Claim Escape before window shortcuts (a sheet's Cancel) when the field will use it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && handlesEscape()) {
            // Accepting the override makes Qt deliver the key as a normal press, which arrives in
            // keyPressEvent().
            event->accept();
            return true;
        }
    }
    return WorkspaceSearchControl::event(event);
}

void WorkspaceSearchField::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        WorkspaceSearchControl::keyPressEvent(event);
        return;
    }
    if (!text().isEmpty()) {
        clear();
        // clear() does not emit textEdited, so the owner is told explicitly.
        emit searchTextChanged(QString());
        event->accept();
        return;
    }
    if (presentation_.value_or(false)) {
        // Set before the signal: an owner that answers with setPresentation(false) completes the
        // change, and the call below then finds nothing left to do.
        presentation_ = false;
        emit presentationChanged(false);
        applyPresentation();
        event->accept();
        return;
    }
    // An ignored key press travels on to the parent widget.
    event->ignore();
}

void WorkspaceSearchField::showEvent(QShowEvent* event) {
    WorkspaceSearchControl::showEvent(event);
    applyPresentation();
}

}  // namespace quorlex::ui
