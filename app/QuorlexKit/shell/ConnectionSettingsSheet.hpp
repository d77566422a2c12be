// Where the workspace comes from: the daemon on this computer through its control socket, a
// remote daemon over HTTPS with its access token, or the sample workspace. The sheet edits
// drafts of its own, filled from the model each time it opens; only "Apply" and "Start local
// router" reach the model, after the sheet has closed, with the drafts exactly as typed.
#pragma once

#include <QDialog>

#include "shell/ShellModel.hpp"

class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace quorlex::ui {
class SegmentedSelector;
}

namespace quorlex::shell {

class ConnectionSettingsSheet : public QDialog {
    Q_OBJECT
  public:
    ConnectionSettingsSheet(WorkspaceShellModel& model, QWidget* parent = nullptr);

    int modeTab() const { return modeTab_; }
    void setModeTab(int tab);
    QLineEdit* socketField() const { return socket_; }
    QLineEdit* endpointField() const { return endpoint_; }
    QLineEdit* tokenField() const { return token_; }
    QPushButton* startLocalButton() const { return startLocal_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    QWidget* buildLocalPanel();
    QWidget* buildRemotePanel();
    void loadFromModel();
    void applyChoice();
    void startLocal();

    WorkspaceShellModel& model_;
    int modeTab_ = 0;
    ui::SegmentedSelector* modes_ = nullptr;
    QStackedWidget* panels_ = nullptr;
    QLineEdit* socket_ = nullptr;
    QLineEdit* endpoint_ = nullptr;
    QLineEdit* token_ = nullptr;
    QPushButton* startLocal_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace quorlex::shell
