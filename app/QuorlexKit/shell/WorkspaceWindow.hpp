// One workspace window: a QMainWindow around the root window, with the values it publishes
// for the menu bar while it is the focused window (as a focused view would).
#pragma once

#include <functional>
#include <optional>

#include <QMainWindow>
#include <QUuid>

#include "agents/SessionReadingActions.hpp"
#include "shell/RootWindow.hpp"

namespace quorlex::shell {

struct NewScheduleCommand {
    QUuid windowId;
    std::function<void()> perform;
};

struct FocusedValues {
    std::function<void()> focusAgentSessions;
    std::optional<NewScheduleCommand> newSchedule;
    std::function<void()> findOnBoard;
    // Read when the menus are refreshed: the session view on screen changes under the window.
    std::function<std::optional<agents::SessionReadingActions>()> sessionReadingActions;
};

// The first size of a window: the ideal one where the room allows it, else the room, never below
// the minimum. The room is what the screen offers less an allowance for the window's frame.
QSize firstWindowSize(QSize ideal, QSize minimum, QSize room);

class WorkspaceWindow : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr QSize minimumContentSize{360, 660};
    static constexpr QSize firstSize{1260, 820};
    // The title bar and borders a window manager adds, unknown until the window is shown.
    static constexpr QSize frameAllowance{16, 40};

    WorkspaceWindow(WorkspaceShellModel& model, RootWindow::ContentProvider content,
                    QWidget* parent = nullptr);
    ~WorkspaceWindow() override;

    RootWindow* root() const { return root_; }
    const FocusedValues& focusedValues() const { return focused_; }
    void setFocusedValues(FocusedValues values);
    // Asked before the window closes; false keeps it open (the quit was cancelled or deferred).
    void setCloseGate(std::function<bool()> gate) { closeGate_ = std::move(gate); }

  signals:
    void focusedValuesChanged();
    void appeared();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    RootWindow* root_ = nullptr;
    FocusedValues focused_;
    std::function<bool()> closeGate_;
};

}  // namespace quorlex::shell
