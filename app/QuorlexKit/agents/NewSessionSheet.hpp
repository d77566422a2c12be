// The new-session sheet: a window-modal dialog in which the user starts an agent or a shell
// session here or on a paired device. It draws NewSessionState, forwards every edit to it and
// redraws when the store publishes a change; Start hands the spawn to the store, but only
// while the store still talks to the daemon it had when Start was pressed.
#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QPointer>

#include "agents/NewSessionState.hpp"
#include "agents/SessionSwitcherPanel.hpp"
#include "client/ClientForward.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorlex::ui {
class ModalActionButton;
class SegmentedSelector;
}  // namespace quorlex::ui

namespace quorlex::agents {

class NewSessionSheet : public QDialog {
    Q_OBJECT
  public:
    // `workspaceWidth` is the width of the content that presents the sheet, when known.
    NewSessionSheet(store::QuorAppStore& store, NewSessionOpening opening,
                    std::optional<double> workspaceWidth = std::nullopt, QWidget* parent = nullptr);
    ~NewSessionSheet() override;

    NewSessionState& state() { return state_; }
    NewSessionWorld world() const;
    void startSession();
    // Applies a chooser row as a click in the open chooser would.
    void chooseRow(const ChooserTarget& target);
    // Redraws every control from the state and the store.
    void refresh();

    // The controls, for tests and for the window's focus.
    QLabel* titleLabel() const { return title_; }
    QLabel* folderLabel() const { return folder_; }
    QLabel* noteLabel() const { return note_; }
    QPlainTextEdit* promptEditor() const { return prompt_; }
    QLabel* placeholderLabel() const { return placeholder_; }
    QComboBox* devicePicker() const { return devices_; }
    QPushButton* accountButton() const { return account_; }
    QPushButton* modelButton() const { return model_; }
    QComboBox* effortPicker() const { return effort_; }
    QWidget* lockedEffort() const { return lockedRow_; }
    QWidget* modelRow() const { return modelRow_; }
    QPushButton* optionsButton() const { return optionsToggle_; }
    QWidget* optionsGrid() const { return options_; }
    ui::SegmentedSelector* typeSelector() const { return type_; }
    QLineEdit* folderField() const { return cwd_; }
    QPushButton* chooseFolderButton() const { return chooseFolder_; }
    QLineEdit* projectField() const { return project_; }
    QLineEdit* workspaceField() const { return workspace_; }
    QLabel* validationLabel() const { return validation_; }
    QLabel* errorLabel() const { return error_; }
    ui::ModalActionButton* cancelButton() const { return cancel_; }
    ui::ModalActionButton* startButton() const { return start_; }
    SessionSwitcherPanel* chooserPanel() const { return chooser_; }

  signals:
    // The user asked to sign in to an account of another device here.
    void signInRequested(const ProfileSummary& profile);

  private:
    QWidget* buildHeader();
    QWidget* buildPrompt();
    QWidget* buildChoices();
    QWidget* buildModelRow();
    QWidget* buildOptions();
    QWidget* buildButtons();
    void refreshModelRow(const NewSessionWorld& world);
    void refreshDevices(const NewSessionWorld& world);
    void openChooser(ChooserPage page, QPushButton* anchor);
    void chooseFolder();
    void onConnectionChanged();

    store::QuorAppStore& store_;
    NewSessionState state_;
    std::shared_ptr<client::QuorRadozuClient> client_;
    bool refreshing_ = false;
    std::vector<DeviceRow> shownDevices_;

    QLabel* title_ = nullptr;
    QLabel* folderIcon_ = nullptr;
    QLabel* folder_ = nullptr;
    QLabel* note_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QComboBox* devices_ = nullptr;
    QWidget* modelRow_ = nullptr;
    QVBoxLayout* modelLayout_ = nullptr;
    QPushButton* account_ = nullptr;
    QPushButton* model_ = nullptr;
    QComboBox* effort_ = nullptr;
    QWidget* lockedRow_ = nullptr;
    QLabel* lockedEffort_ = nullptr;
    QPushButton* optionsToggle_ = nullptr;
    QWidget* options_ = nullptr;
    ui::SegmentedSelector* type_ = nullptr;
    QLineEdit* cwd_ = nullptr;
    QPushButton* chooseFolder_ = nullptr;
    QLineEdit* project_ = nullptr;
    QLineEdit* workspace_ = nullptr;
    QLabel* validation_ = nullptr;
    QLabel* error_ = nullptr;
    ui::ModalActionButton* cancel_ = nullptr;
    ui::ModalActionButton* start_ = nullptr;
    QPointer<SessionSwitcherPanel> chooser_;
};

}  // namespace quorlex::agents
