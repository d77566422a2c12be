// The controls read with the history text, in the order assistive technology reads them.
#include "conversation/HistoryTextView.hpp"

#include <QAccessible>

#include <algorithm>

#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationWorkButton.hpp"

namespace quorlex::conversation {

QWidget* HistoryTextView::visibleLineageControl() const {
    QWidget* control = lineage_->control();
    if (!control || !lineage_->showsControl() || !control->isVisibleTo(viewport())) return nullptr;
    // A control can be unhidden yet scrolled out, so its rectangle is tested in viewport
    // coordinates; mapTo needs the viewport among its ancestors.
    const QRect at(control->mapTo(viewport(), QPoint(0, 0)), control->size());
    return at.intersects(viewport()->rect()) ? control : nullptr;
}

std::vector<QWidget*> HistoryTextView::visibleWorkButtons() const {
    std::vector<QWidget*> buttons;
    for (auto* child : viewport()->children())
        if (auto* button = qobject_cast<ConversationWorkButton*>(child); button && button->isVisibleTo(viewport()))
            buttons.push_back(button);
    // Children come in no reading order, so height decides; buttons at equal y keep their child
    // order: y of 120, 40, 40 reads as both 40s, then 120.
    std::stable_sort(buttons.begin(), buttons.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    return buttons;
}

void HistoryTextView::announceAccessibleControls() {
    std::vector<const QWidget*> controls;
    if (auto* lineage = visibleLineageControl()) controls.push_back(lineage);
    for (auto* button : visibleWorkButtons()) controls.push_back(button);
    // Compares pointers in order, so a scroll that leaves the same controls in the same sequence
    // announces nothing.
    if (controls == announcedControls_) return;
    // Stored before the notifications, so a listener that calls back in here finds the lists equal
    // and returns.
    announcedControls_ = std::move(controls);
    QAccessibleEvent changed(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&changed);
    emit accessibleControlsChanged();
}

}  // namespace quorlex::conversation
