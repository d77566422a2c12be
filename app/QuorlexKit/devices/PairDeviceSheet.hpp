// The pair-device sheet: connect this app's daemon to another computer by its HTTPS address
// and scoped token, prepare that computer with tunnel commands and a pairing bootstrap, write
// an SSH block for it, or hand the setup to an agent. Everything it does goes through the
// store; it keeps nothing beyond one presentation and closes when the store's connection
// changes under it.
#pragma once

#include <optional>

#include <QDialog>

#include "devices/PairDeviceFields.hpp"
#include "fleet/NativeFleetSource.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::ui {
class ComposerEffortControl;
class ComposerModelPickerPill;
class CopyableCommandCard;
class ModalActionButton;
class SegmentedSelector;
}  // namespace quorlex::ui

namespace quorlex::devices {

class PairDeviceSheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 580;

    explicit PairDeviceSheet(store::QuorAppStore& store, QWidget* parent = nullptr);

    const PairDeviceFields& fields() const { return fields_; }
    const std::optional<fleet::NativeFleetSource>& openingSource() const { return openingSource_; }
    // The store's client under its connection generation.
    fleet::NativeFleetSource currentSource() const;
    bool canConnect() const;

    void selectTab(int tab);
    void connectRemoteDevice();
    void generateBootstrap();
    void startSetupAgent();
    void copyAgentRecipe();

    // The controls, for tests.
    QPushButton* copyRecipeButton() const { return copyRecipe_; }
    ui::SegmentedSelector* tabSelector() const { return tabs_; }
    QStackedWidget* pages() const { return pages_; }
    QLineEdit* nameField() const { return name_; }
    QComboBox* rolePicker() const { return role_; }
    QComboBox* platformPicker() const { return platform_; }
    QLineEdit* urlField() const { return url_; }
    QLineEdit* tokenField() const { return token_; }
    QCheckBox* streamToggle() const { return stream_; }
    QLineEdit* hostNameField() const { return hostName_; }
    QComboBox* tunnelRolePicker() const { return tunnelRole_; }
    QPushButton* bootstrapButton() const { return bootstrap_; }
    ui::CopyableCommandCard* quickCard() const { return quickCard_; }
    ui::CopyableCommandCard* namedCard() const { return namedCard_; }
    ui::CopyableCommandCard* bootstrapCard() const { return bootstrapCard_; }
    ui::ComposerModelPickerPill* modelPicker() const { return picker_; }
    ui::ComposerEffortControl* effortControl() const { return effort_; }
    QPushButton* startAgentButton() const { return startAgent_; }
    QLineEdit* aliasField() const { return alias_; }
    QLineEdit* sshHostField() const { return sshHost_; }
    QLineEdit* sshUserField() const { return sshUser_; }
    ui::CopyableCommandCard* sshCard() const { return sshCard_; }
    ui::ModalActionButton* closeButton() const { return close_; }
    ui::ModalActionButton* connectButton() const { return connect_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildHeader();
    QWidget* buildConnectTab();
    QWidget* buildTunnelTab();
    QWidget* buildSetupAgentRow();
    QWidget* buildSshTab();
    QWidget* buildFooter();
    void followConnection();
    void refresh();
    void refreshAgentChoices();
    // Puts the text on the clipboard and confirms in the status banner.
    void copy(const QString& text, const QString& confirmation, bool secret = false);
    void resetAgentEffort(std::optional<ModelTier> tier);
    QString home() const;

    store::QuorAppStore& store_;
    PairDeviceFields fields_ = PairDeviceFields::initial();
    // The SSH card redraws on every keystroke; the disk is asked once.
    const QString cloudflaredPath_;
    std::optional<fleet::NativeFleetSource> openingSource_;

    QPushButton* copyRecipe_ = nullptr;
    ui::SegmentedSelector* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* connectPage_ = nullptr;
    QWidget* tunnelPage_ = nullptr;
    QWidget* sshPage_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* role_ = nullptr;
    QComboBox* platform_ = nullptr;
    QLineEdit* url_ = nullptr;
    QLineEdit* token_ = nullptr;
    QCheckBox* stream_ = nullptr;
    QLineEdit* hostName_ = nullptr;
    QComboBox* tunnelRole_ = nullptr;
    QPushButton* bootstrap_ = nullptr;
    ui::CopyableCommandCard* quickCard_ = nullptr;
    ui::CopyableCommandCard* namedCard_ = nullptr;
    ui::CopyableCommandCard* bootstrapCard_ = nullptr;
    ui::ComposerModelPickerPill* picker_ = nullptr;
    ui::ComposerEffortControl* effort_ = nullptr;
    QPushButton* startAgent_ = nullptr;
    QLineEdit* alias_ = nullptr;
    QLineEdit* sshHost_ = nullptr;
    QLineEdit* sshUser_ = nullptr;
    ui::CopyableCommandCard* sshCard_ = nullptr;
    ui::ModalActionButton* close_ = nullptr;
    ui::ModalActionButton* connect_ = nullptr;
};

}  // namespace quorlex::devices
