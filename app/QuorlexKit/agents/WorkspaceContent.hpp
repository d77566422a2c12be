// The agents section: the session sidebar beside the inspector side of the selected session,
// split by a draggable divider whose width is remembered. When the section is too narrow for
// both, the sidebar folds into a list that lies over the inspector and opens on request (the
// compact-list button, or the window's own flag), and closes when a session is opened from it
// or the section becomes wide again.
#pragma once

#include <QPointer>
#include <QSettings>
#include <QWidget>

#include <optional>

#include "model/FleetRecords.hpp"

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::ui {
class CompactSessionListButton;
class WorkspaceEnvironment;
}  // namespace quorlex::ui

namespace quorlex::agents {

class AgentSidebar;
class WorkspaceView;

namespace split {
inline constexpr double defaultWidth = 272;
inline constexpr double adjustStep = 16;
// The widest the sidebar may be in a section of this width; none while it is too narrow for
// the split.
std::optional<double> limit(double sectionWidth);
// The sidebar width the divider stands at.
double currentWidth(double preferred, std::optional<double> limit);
// The width a drag asks for: from the width at its start, kept within the bounds.
double dragged(double startWidth, double translation, std::optional<double> limit);
// What the divider says its value is, "272 points".
QString valueText(double width);
}  // namespace split

// The 7-point grab area around the 1-point line between the sidebar and the inspector.
class SidebarDivider : public QWidget {
    Q_OBJECT
  public:
    explicit SidebarDivider(QWidget* parent = nullptr);

    // The sidebar width as it stands and its upper bound; the value the divider shows.
    void setWidths(double current, std::optional<double> limit);
    // The accessible adjustments, one step up or down.
    void increment();
    void decrement();
    std::optional<double> dragStart() const { return dragStart_; }

  signals:
    void widthRequested(double width);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    double current_ = split::defaultWidth;
    std::optional<double> limit_;
    std::optional<double> dragStart_;
    double pressX_ = 0;
};

class AgentsWorkspaceContent : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* sidebarWidthKey = "agents.sidebarWidth";

    // `defaults` keeps the sidebar's layout and width; none keeps them in memory only.
    AgentsWorkspaceContent(store::QuorAppStore& store, QSettings* defaults,
                           QWidget* parent = nullptr);

    AgentSidebar& sidebar() { return *sidebar_; }
    WorkspaceView& workspace() { return *workspace_; }
    SidebarDivider& divider() { return *divider_; }
    // Shown only while narrow and the window has no flag of its own.
    ui::CompactSessionListButton& listButton() { return *listButton_; }

    bool wide() const { return limit_.has_value(); }
    std::optional<double> splitLimit() const { return limit_; }
    double preferredWidth() const { return preferred_; }
    // The compact-list flag: the window's when it has one, else the section's own.
    bool listFlag() const;
    void setListFlag(bool shown);
    bool compactListShown() const { return !wide() && listFlag(); }
    // The session opened from the list takes the keyboard in its input, once it shows.
    void deliverTerminalFocus();
    void closeHistoryForInput();
    // The paired agents' directory as the fleet last read it, for the rows and the inspector.
    void setPairedDirectory(const std::optional<NativeFleetDirectory>& directory);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void dropPendingInput();
    void followWidth(double width);
    void setPreferredWidth(double width);
    void listFlagChanged(bool shown);
    void refresh();
    ui::WorkspaceEnvironment* environment() const;

    store::QuorAppStore& store_;
    QPointer<QSettings> defaults_;
    QWidget* pane_;
    WorkspaceView* workspace_;
    AgentSidebar* sidebar_;
    SidebarDivider* divider_;
    ui::CompactSessionListButton* listButton_;
    QPointer<ui::WorkspaceEnvironment> environment_;
    QPointer<QWidget> watchedWindow_;
    bool standaloneList_ = false;
    std::optional<double> limit_ = 360;
    double preferred_ = split::defaultWidth;
};

}  // namespace quorlex::agents
