/*
 * Divides the workspace's width between the session list and the content, and shares window-wide
 * state with the widgets inside. Each setGeometry() feeds the new rectangle and the preferred
 * width to paneGeometry() and moves the items to the result. The environment hangs directly under
 * the root window, so any descendant reaches it through its parent chain, and its setters signal
 * only real changes.
 */
#include "ui/WorkspaceWindowLayout.hpp"

#include <algorithm>

#include <QWidget>

namespace quorlex::ui {

using namespace WorkspaceWindowLayout;

PaneGeometry paneGeometry(const QRectF& bounds, double preferredListWidth) {
    PaneGeometry g;
    const double w = bounds.width();
    if (isCompact(w)) {
        // Compact: list and content both cover the full bounds and overlap.
        g.listWidth = w;
        g.contentOffset = 0;
    } else {
        // The content's minimum beats the preferred width. At 727 px room is 727 - 1 - 500 = 226,
        // just the sidebar minimum; at 1000 px with 400 preferred the list gets 360 and the
        // content starts at 361.
        const double room = std::min<double>(w - seamWidth - contentMinimumWidth, sidebarMaximumWidth);
        g.listWidth = std::min(room, std::max<double>(preferredListWidth, sidebarMinimumWidth));
        g.contentOffset = g.listWidth + seamWidth;
    }
    const double x0 = bounds.left(), y0 = bounds.top(), h = bounds.height();
    g.content = QRectF(x0 + g.contentOffset, y0, w - g.contentOffset, h);
    g.list = QRectF(x0, y0, g.listWidth, h);
    g.handle = QRectF(x0 + g.listWidth - handleOverlap, y0, handleWidth, h);
    return g;
}

AgentWorkspacePaneLayout::AgentWorkspacePaneLayout(QWidget* parent) : ItemListLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
}

void AgentWorkspacePaneLayout::setPreferredWidth(double width) {
    preferredWidth_ = width;
    invalidate();
}

QSize AgentWorkspacePaneLayout::sizeHint() const {
    return {10, 10};
}

QSize AgentWorkspacePaneLayout::minimumSize() const {
    return {10, 10};
}

void AgentWorkspacePaneLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const PaneGeometry g = paneGeometry(QRectF(rect), preferredWidth_);
    // Items are matched by position, so they must be added in this order.
    const QRectF places[] = {g.content, g.list, g.handle};
    for (int i = 0; i < std::min<int>(int(items().size()), 3); ++i)
        items()[i]->setGeometry(places[i].toRect());
}

WorkspaceEnvironment::WorkspaceEnvironment(QWidget* rootWindow) : QObject(rootWindow) {
    setObjectName(QStringLiteral("workspace-environment"));
}

WorkspaceEnvironment* WorkspaceEnvironment::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* env = w->findChild<WorkspaceEnvironment*>(QString(), Qt::FindDirectChildrenOnly))
            return env;
    return nullptr;
}

void WorkspaceEnvironment::setContentWidth(std::optional<double> width) {
    // Two empty values also count as equal.
    if (width == contentWidth_) return;
    contentWidth_ = width;
    emit contentWidthChanged();
}

void WorkspaceEnvironment::setCompactSessionList(std::optional<bool> shown) {
    if (shown == compactSessionList_) return;
    compactSessionList_ = shown;
    emit compactSessionListChanged();
}

}  // namespace quorlex::ui
