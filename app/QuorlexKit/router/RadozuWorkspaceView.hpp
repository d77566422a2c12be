// The router section: in one scroll view the Profiles panel (its header with "Automatic
// routing" and "Add profile", the first-run card while one applies, the note on home devices,
// the profile table) and the Settings panel. It opens a profile's inspector or sign-in sheet
// itself, closes it when the connection changes, and answers the palette's choice of a profile
// by scrolling to the profiles and opening that profile.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "client/ClientForward.hpp"
#include "model/ProfileSummary.hpp"
#include "store/WorkspaceConnection.hpp"
#include "ui/WorkspaceFirstStep.hpp"

class QDialog;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::ui {
class EquipmentPanel;
}

namespace quorlex::router {

class RadozuProfileTable;
class RadozuSettingsPanel;

// Which first step the Profiles panel offers.
enum class FirstRunCard { none, addProfile, signIn, startSession };

struct FirstRunInputs {
    store::WorkspaceConnection::Kind connection = store::WorkspaceConnection::Kind::local;
    bool liveSocket = false;
    bool previewsSetup = false;
    bool hasUnfinishedSessions = false;
    bool showsFirstSessionHandoff = false;
};

// A profile this workspace may use: its own, or one whose owner lets it run sessions here.
bool isLocalProfile(const ProfileSummary& profile);
FirstRunCard firstRunCard(const FirstRunInputs& inputs, const std::vector<ProfileSummary>& profiles);

class RadozuWorkspaceView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int tickSeconds = 60;

    explicit RadozuWorkspaceView(store::QuorAppStore& store, QWidget* parent = nullptr);
    ~RadozuWorkspaceView() override;

    // Opens the inspector (or the sign-in sheet) of the profile with this key.
    void inspect(const ProfileSummary& profile, bool signIn);
    // The sheet shown for a profile, if any.
    QDialog* profileSheet() const { return sheet_; }
    RadozuProfileTable* table() const { return table_; }
    RadozuSettingsPanel* settings() const { return settings_; }
    FirstRunCard shownCard() const { return shownCard_; }
    ui::WorkspaceFirstStep* firstStep() const { return card_; }
    QPushButton* addProfileButton() const { return addProfile_; }
    QPushButton* automaticRoutingButton() const { return automatic_; }
    QLabel* homeDeviceNote() const { return note_; }

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void refreshCard();
    void followNavigation();
    void followConnection();
    QWidget* buildProfilesPanel();
    void scrollToProfiles();

    store::QuorAppStore& store_;
    std::weak_ptr<client::QuorRadozuClient> shownClient_;
    QScrollArea* scroll_;
    QWidget* profilesPanel_;
    // The panels whose headings keep to the visible width while a wide table scrolls.
    std::vector<ui::EquipmentPanel*> panels_;
    QVBoxLayout* cardSlot_;
    QPointer<ui::WorkspaceFirstStep> card_;
    FirstRunCard shownCard_ = FirstRunCard::none;
    std::vector<std::string> cardProfiles_;
    QPushButton* addProfile_;
    QPushButton* automatic_;
    QLabel* note_;
    RadozuProfileTable* table_;
    RadozuSettingsPanel* settings_;
    QPointer<QDialog> sheet_;
};

}  // namespace quorlex::router
