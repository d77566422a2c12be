// The tray icon: the product mark with the active-session count (and "•" with the number of
// waiting requests) painted into the icon and written into its tool tip, since tray items
// show no text. A click opens the tray panel, a small frameless window near the icon (centred
// on the screen when the desktop gives no icon geometry) with the connection, a quick spawn
// field with its model and effort, the usage left on the first accounts, and the buttons to open the main window, start a session
// or quit.
#pragma once

#include <functional>

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "shell/ShellModel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QSystemTrayIcon;

namespace quorlex::ui {
class ComposerEffortControl;
class ComposerModelPickerPill;
class MonoChip;
}

namespace quorlex::shell {

QImage trayIconImage(int activeSessions, int pendingRequests, int pixels, bool dark);
QString trayToolTip(int activeSessions, int pendingRequests, const QString& connectionLabel);
// Below the icon when there is room, else above it, kept inside the screen; centred on the
// screen when `icon` is empty.
QPoint trayPanelPosition(const QRect& icon, const QSize& panel, const QRect& screen);

struct TrayActions {
    std::function<void()> openMainWindow;
    std::function<void()> quit;
};

class TrayPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int width = 390;

    TrayPanel(WorkspaceShellModel& model, TrayActions actions, QWidget* parent = nullptr);

    QLineEdit* promptField() const { return prompt_; }
    QPushButton* spawnButton() const { return spawn_; }
    ui::ComposerModelPickerPill* modelPicker() const { return picker_; }
    ui::ComposerEffortControl* effortControl() const { return effort_; }
    const ComposerModelSelection& selection() const { return selection_; }
    EffortLevel effort() const { return effortLevel_; }
    bool isSubmitting() const { return submitting_; }
    const std::vector<TrayQuotaRow>& quotaRows() const { return quotaRows_; }
    void showNear(const QRect& icon);

  private:
    void refresh();
    void refreshQuota();
    void submit();

    WorkspaceShellModel& model_;
    TrayActions actions_;
    ui::MonoChip* chip_ = nullptr;
    QWidget* quickSpawn_ = nullptr;
    QLineEdit* prompt_ = nullptr;
    QPushButton* spawn_ = nullptr;
    ui::ComposerModelPickerPill* picker_ = nullptr;
    ui::ComposerEffortControl* effort_ = nullptr;
    QVBoxLayout* quotaList_ = nullptr;
    std::vector<TrayQuotaRow> quotaRows_;
    // What the next quick spawn asks for; reset when the workspace's preferred tier changes.
    std::optional<QuickSpawnChoices> choices_;
    ComposerModelSelection selection_ = ComposerModelSelection::bestAvailableDefault();
    EffortLevel effortLevel_ = EffortLevel::max;
    bool submitting_ = false;
};

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    TrayIcon(WorkspaceShellModel& model, TrayActions actions, QObject* parent = nullptr);
    ~TrayIcon() override;

    // False where the desktop has no tray: nothing is shown then.
    bool isShown() const;
    TrayPanel* panel() const { return panel_; }

  private:
    void refresh();

    WorkspaceShellModel& model_;
    QSystemTrayIcon* icon_ = nullptr;
    TrayPanel* panel_ = nullptr;
};

}  // namespace quorlex::shell
