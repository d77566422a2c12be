// The sidebar's pointer handling: presses, hover, the drag with its drop marker and
// autoscroll, and the drop that changes the layout.
#include "agents/AgentSidebar.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>

#include "ui/Theme.hpp"

namespace quorlex::agents {

namespace {

// The clickable strip at the right end of a row: with rect.right() at 299, presses from x = 267
// onward count as the button.
constexpr int actionsButtonWidth = 32;
// How far below the row's top the actions menu opens.
constexpr int actionsButtonHeight = 30;

}  // namespace

void SidebarListView::paintEvent(QPaintEvent* event) {
    // The list paints every row under the box around the region: a frame of the pulse, a few
    // icons far apart, is painted piece by piece so the rows between are left alone.
    const QRegion& region = event->region();
    // One rectangle gains nothing from splitting, and past 64 pieces a single ordinary paint
    // replaces that many passes over the list.
    if (region.rectCount() > 1 && region.rectCount() <= 64) {
        for (const QRect& part : region) {
            QPaintEvent piece(part);
            QListView::paintEvent(&piece);
        }
    } else {
        QListView::paintEvent(event);
    }
    // The marker is drawn after the rows, with a painter of its own, so it lies on top of them.
    if (!marker_) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    if (into_) {
        p.setPen(QPen(accent, 2));
        p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 40));
        p.drawRoundedRect(QRectF(*marker_).adjusted(3, 1, -3, -1), 6, 6);
    } else {
        p.fillRect(*marker_, accent);
    }
}

// A row without a session stands for its folder, so it gives the group with or without Shift.
SidebarDragItem AgentSidebar::dragItem(int row, Qt::KeyboardModifiers mods) const {
    const auto& item = model_.item(row);
    // Shift drags a session's whole folder (Alt-drag belongs to the window manager).
    if (!item.session || (mods & Qt::ShiftModifier))
        return {SidebarDragItem::Kind::group, item.group};
    return {SidebarDragItem::Kind::session, *item.session};
}

// Works out where a drop at this viewport point would land. Gives nothing over empty space, over
// an extra row, without a press, or when resolveDrop refuses the pair. The marker and into are
// written only when a drop is returned, so callers must test the result before using them.
std::optional<SidebarDrop> AgentSidebar::dropAt(QPoint at, QRect* marker, bool* into) const {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid() || !press_) return std::nullopt;
    const auto& item = model_.item(index.row());
    if (item.isExtra()) return std::nullopt;
    const QRect rect = list_->visualRect(index);
    const SidebarDropRow row{item.group, item.session, item.row.geometry, item.firstInGroup,
                             item.lastInGroup};
    // The point is handed over relative to the row: with the row's top at 120, a pointer at y =
    // 131 becomes 11.
    const auto drop = resolveDrop(press_->item, row,
                                  {double(at.x() - rect.left()), double(at.y() - rect.top())});
    if (!drop) return std::nullopt;
    const int width = list_->viewport()->width();
    *into = false;
    // A session dropped on a group with no neighbour named joins that group, so the whole row is
    // outlined instead of a line between rows.
    if (!drop->atRoot && !drop->session && press_->item.kind == SidebarDragItem::Kind::session) {
        *into = true;
        *marker = rect;
    } else if (drop->session) {
        const int y = drop->placement == SidebarInsertion::before ? rect.top() : rect.bottom();
        *marker = QRect(20, y - 1, width - 26, 2);
    } else {
        // A top-level placement: above the group's first row or below its last.
        const int top = rect.top() - static_cast<int>(item.row.geometry.offsetInGroup);
        // The group's extent is computed from this one row, so its other rows need not be in view.
        // With the row's top at 90, an offset of 60 and a group height of 120, the group runs from
        // 30 to 150.
        const int y = drop->placement == SidebarInsertion::before
                          ? top
                          : top + static_cast<int>(item.row.geometry.groupHeight);
        *marker = QRect(4, y - 1, width - 8, 2);
    }
    return drop;
}

// The point is kept in pointer_ so that autoscroll can place the marker again while the mouse is
// still.
void AgentSidebar::trackDrag(QPoint at) {
    pointer_ = at;
    QRect marker;
    bool into = false;
    if (dropAt(at, &marker, &into))
        list_->setDropMarker(marker, into);
    else
        list_->setDropMarker(std::nullopt, false);
}

// Needs a press in progress. The drop and the dragged item are both taken out before cancelDrag,
// which resets the press they are read from.
void AgentSidebar::finishDrag(QPoint at) {
    QRect marker;
    bool into = false;
    const auto drop = dropAt(at, &marker, &into);
    const auto item = press_->item;
    cancelDrag();
    if (!drop) return;
    const auto groups = model_.groups();
    preferences_->edit([&](auto& l) { return l.applyDrop(*drop, item, groups); });
}

// Ends a press or a drag: after every release, on Escape, before a menu opens and when the
// list goes away.
void AgentSidebar::cancelDrag() {
    // The application-wide filter is installed with each press, so it is removed only when there
    // is one. The rest runs regardless, which lets callers use this without checking for a press.
    if (press_) qApp->removeEventFilter(this);
    press_.reset();
    autoscroll_.stop();
    list_->setDropMarker(std::nullopt, false);
}

// Gives the signed scroll step for a pointer position: negative scrolls up, positive down, larger
// nearer the edge. With an edge of 24 and a height of 400, y = 390 gives 390 - 376 = 14 before the
// clamp. In a list so short that both edge zones overlap, the two pulls are subtracted, and in the
// middle they cancel out.
int autoscrollSpeed(int x, int y, int width, int height) {
    // Leaving sideways stops the scroll at once, while above and below the list it goes on for a
    // margin of autoscrollOutside.
    if (x < 0 || x >= width || y <= -autoscrollOutside || y >= height + autoscrollOutside) return 0;
    const int top = std::max(0, autoscrollEdge - y);
    const int bottom = std::max(0, y - (height - autoscrollEdge));
    return std::clamp(bottom - top, -autoscrollMaxStep, autoscrollMaxStep);
}

void AgentSidebar::autoscroll() {
    // The timer ends itself on a tick that finds no drag.
    if (!press_ || !press_->dragging) return autoscroll_.stop();
    const QSize size = list_->viewport()->size();
    const int step = autoscrollSpeed(pointer_.x(), pointer_.y(), size.width(), size.height());
    // The timer keeps running here, so scrolling resumes when the pointer comes back to an edge.
    if (step == 0) return;
    QScrollBar* bar = list_->verticalScrollBar();
    bar->setValue(bar->value() + step);
    // Scrolling puts another row under the unmoved pointer, so the drop has to be worked out
    // again.
    trackDrag(pointer_);
}

// Returns true for an event it has used up and false for one the caller may still pass on.
bool AgentSidebar::handlePointer(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list_->indexAt(e->position().toPoint());
            list_->setFocus(Qt::MouseFocusReason);
            if (!index.isValid()) return true;
            const QRect rect = list_->visualRect(index);
            const bool extra = model_.item(index.row()).isExtra();
            // The pointer is over the row it presses, whether or not a move said so first.
            delegate_->setHover(index.row(), true);
            // Asked after setHover above, so the answer is for the row as hovered by this press.
            const bool onButton = e->button() == Qt::LeftButton && !extra &&
                                  delegate_->showsActions(index.row()) &&
                                  e->position().x() >= rect.right() - actionsButtonWidth;
            if ((e->button() == Qt::RightButton && !extra) || onButton) {
                // The actions button opens the same menu under its bottom-left corner.
                const QPoint at = onButton ? list_->viewport()->mapToGlobal(
                                                 QPoint(rect.right() - actionsButtonWidth,
                                                        rect.top() + actionsButtonHeight))
                                           : e->globalPosition().toPoint();
                popupMenu(index.row(), at);
                return true;
            }
            if (e->button() == Qt::LeftButton) {
                // Clears an earlier press first, so installing and removing the filter stay
                // paired.
                cancelDrag();
                // What is dragged is settled here: pressing or releasing Shift later in the drag
                // changes nothing.
                press_ = Press{e->position().toPoint(), index.row(), dragItem(index.row(), e->modifiers()), false};
                // Escape anywhere in the window ends the press.
                qApp->installEventFilter(this);
            }
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint at = e->position().toPoint();
            const QModelIndex index = list_->indexAt(at);
            const int hovered = index.isValid() ? index.row() : -1;
            if (hovered != delegate_->hoveredRow()) {
                delegate_->setHover(hovered, ui::Theme::shared().appearance().reduceMotion);
                updateMotion();
            }
            list_->viewport()->update();
            // Without a held press, a move only updates the hover.
            if (!press_ || !(e->buttons() & Qt::LeftButton)) return false;
            // Rows above the folders are not dragged.
            if (model_.item(press_->row).isExtra()) return true;
            const QPointF moved = at - press_->at;
            // The distance is measured from the press point, so a move of 3 across and 4 down
            // counts as 5. Once dragging is set it stays set, even if the pointer returns to where
            // it began.
            if (!press_->dragging && std::hypot(moved.x(), moved.y()) >= dragThreshold) {
                press_->dragging = true;
                autoscroll_.start();
            }
            if (press_->dragging) trackDrag(at);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Releasing another button leaves the press and its drag as they are.
            if (!press_ || e->button() != Qt::LeftButton) return false;
            if (press_->dragging) {
                finishDrag(e->position().toPoint());
            } else {
                // A click opens its row only when released over it.
                const int row = press_->row;
                // The row number was copied out first, because this resets press_.
                cancelDrag();
                const QModelIndex pressed = model_.index(row);
                // The list may have become shorter since the press, hence the bound on row. Of a
                // row partly scrolled away, only the visible part counts.
                const bool over = row < model_.size() &&
                                  list_->visualRect(pressed).intersected(list_->viewport()->rect())
                                      .contains(e->position().toPoint());
                if (over) activate(row);
            }
            return true;
        }
        // Only the hover is cleared; a press or drag goes on outside the list.
        case QEvent::Leave:
            delegate_->setHover(-1, ui::Theme::shared().appearance().reduceMotion);
            updateMotion();
            list_->viewport()->update();
            return false;
        default: return false;
    }
}

}  // namespace quorlex::agents
