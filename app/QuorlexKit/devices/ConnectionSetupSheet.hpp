// "Connection setup": whether remote access to this computer is on, with the scoped tunnel's
// actions (start, pairing token, reveal and copy, rotate, stop), then three connection guides
// (quick tunnel, named tunnel, SSH) with their recipes and a setup agent that follows the
// chosen one. Every opening starts from the initial values; a new daemon client closes it.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "devices/TunnelRecipeBuilder.hpp"
#include "model/ComposerModelSelection.hpp"
#include "model/DeviceSummary.hpp"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::ui {
class ComposerEffortControl;
class ComposerModelPickerPill;
class CopyableCommandCard;
class SegmentedSelector;
}  // namespace quorlex::ui

namespace quorlex::devices {

class ConnectionSetupSheet : public QDialog {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 530, sheetHeight = 430;

    ConnectionSetupSheet(store::QuorAppStore& store, std::optional<std::string> hostID,
                         QWidget* parent = nullptr);

    DeviceConnectionGuide guide() const { return guide_; }
    void setGuide(DeviceConnectionGuide guide);
    bool revealsToken() const { return revealLocalToken_; }
    // The prompt the setup agent starts with, and "Copy setup brief" copies.
    QString setupPrompt() const;
    QString recipe() const;
    // The token row's reveal button, the action buttons by title, and the guide's card.
    QPushButton* button(const QString& title) const;
    ui::CopyableCommandCard* recipeCard() const { return card_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    const DeviceSummary* localDevice() const;
    QWidget* buildGuides();
    void rebuildRemoteAccess();
    void refreshGuide();
    void followCopies(ui::CopyableCommandCard* card);
    void refreshAgentChoices();
    void resetEffort();
    void followConnection();

    store::QuorAppStore& store_;
    std::optional<std::string> hostID_;
    const void* openedClient_ = nullptr;
    DeviceConnectionGuide guide_ = DeviceConnectionGuide::quick;
    QString tunnelName_ = QStringLiteral("home-server");
    QString quordHostname_;
    QString sshHostname_;
    QString sshUser_ = QStringLiteral("developer");
    bool revealLocalToken_ = false;
    ComposerModelSelection agentSelection_ = ComposerModelSelection::bestAvailableDefault();
    EffortLevel agentEffort_ = EffortLevel::max;

    QVBoxLayout* remote_ = nullptr;
    QWidget* remoteBlock_ = nullptr;
    QWidget* guides_ = nullptr;
    QAbstractButton* disclosure_ = nullptr;
    ui::SegmentedSelector* selector_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* nextStep_ = nullptr;
    QWidget* namedInputs_ = nullptr;
    QWidget* sshInputs_ = nullptr;
    QLineEdit* tunnelNameField_ = nullptr;
    QLineEdit* aliasField_ = nullptr;
    ui::CopyableCommandCard* card_ = nullptr;
    ui::ComposerModelPickerPill* picker_ = nullptr;
    ui::ComposerEffortControl* effort_ = nullptr;
};

}  // namespace quorlex::devices
