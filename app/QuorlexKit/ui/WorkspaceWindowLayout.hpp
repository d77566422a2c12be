// How the workspace window arranges itself by width: at 727 px of content width or more the
// session list is a leading column beside the selected session; below it the window is
// compact and the list shows over the content on request.
#pragma once

#include <optional>

#include <QObject>
#include <QRect>

#include "ui/ItemListLayout.hpp"

class QWidget;

namespace quorlex::ui {

namespace WorkspaceWindowLayout {
inline constexpr int minimumWidth = 360;
inline constexpr int compactWidth = 727;  // widths below are compact; 727 itself is not
inline constexpr int sidebarMaximumWidth = 360;
inline constexpr int sidebarMinimumWidth = 226;
inline constexpr int contentMinimumWidth = 500;
inline constexpr int seamWidth = 1;
inline constexpr int handleWidth = 7;
inline constexpr int handleOverlap = 3;  // the handle starts this far before the seam

constexpr bool isCompact(double contentWidth) {
    return contentWidth < compactWidth;
}
}  // namespace WorkspaceWindowLayout

// Where the three children of the agents section go for a width: the main content, the session
// list and the width handle.
struct PaneGeometry {
    double listWidth = 0;
    double contentOffset = 0;
    QRectF content, list, handle;
};
PaneGeometry paneGeometry(const QRectF& bounds, double preferredListWidth);

// The agents section's layout: exactly three widgets, in the order content, list, handle.
// It takes the whole size it is given (10 × 10 when asked for a size of its own) and moves its
// children at once (no animation).
class AgentWorkspacePaneLayout : public ItemListLayout {
  public:
    explicit AgentWorkspacePaneLayout(QWidget* parent = nullptr);

    void setPreferredWidth(double width);
    double preferredWidth() const { return preferredWidth_; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }
    void setGeometry(const QRect& rect) override;

  private:
    double preferredWidth_ = WorkspaceWindowLayout::sidebarMinimumWidth;
};

// What the root window publishes for the views inside it: the measured content width and the
// compact session list flag. Views find it with of(); outside a root window there is none.
class WorkspaceEnvironment : public QObject {
    Q_OBJECT
  public:
    // Attaches the environment to a root window (it becomes the window's child).
    explicit WorkspaceEnvironment(QWidget* rootWindow);

    static WorkspaceEnvironment* of(const QWidget* widget);

    std::optional<double> contentWidth() const { return contentWidth_; }
    void setContentWidth(std::optional<double> width);
    std::optional<bool> compactSessionList() const { return compactSessionList_; }
    void setCompactSessionList(std::optional<bool> shown);

  signals:
    void contentWidthChanged();
    void compactSessionListChanged();

  private:
    std::optional<double> contentWidth_;
    std::optional<bool> compactSessionList_;
};

}  // namespace quorlex::ui
