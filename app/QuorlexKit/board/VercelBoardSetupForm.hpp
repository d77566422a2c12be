// The guided way to connect a hosted board: the daemon names the teams of its connector
// account, the user picks one (or types a team slug) and optionally a board name, the daemon
// previews that board, the user picks channels and the store connects it. A refusal becomes
// the issue shown under the fields, with the connector's install or sign-in step where it
// helps: run here when the app talks to the daemon of this computer at the standard socket,
// else shown as the command to run on the daemon's host. An answer counts only while its
// request is still the form's one and the store keeps the client it was asked through.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "board/BoardConnectorProcess.hpp"
#include "client/Cancellation.hpp"
#include "client/ClientForward.hpp"
#include "model/HostedBoardSetup.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quorlex::store {
class BoardStore;
}
namespace quorlex::ui {
class CopyableCommandCard;
class ModalActionButton;
}

namespace quorlex::board {

class VercelBoardSetupForm : public QWidget {
    Q_OBJECT
  public:
    static const QString installCommand;
    static const QString signInCommand;
    static const QString nodeDownloadAddress;

    struct Request {
        enum class Kind { teams, preview, install, login };
        Kind kind = Kind::teams;
        std::optional<VercelBoardTarget> target;  // preview only
        std::uint64_t serial = 0;  // fresh for every teams and preview request; 0 otherwise
        bool operator==(const Request&) const = default;
    };
    struct Issue {
        std::string code, message;
        bool operator==(const Issue&) const = default;
    };

    explicit VercelBoardSetupForm(store::BoardStore& board, QWidget* parent = nullptr);
    ~VercelBoardSetupForm() override;

    // ---- State ---------------------------------------------------------------------------------
    const std::vector<VercelBoardTeam>& teams() const { return teams_; }
    const std::string& team() const { return team_; }
    const std::string& manualTeam() const { return manualTeam_; }
    const std::optional<VercelBoardTarget>& verifiedTarget() const { return verifiedTarget_; }
    const std::optional<VercelBoardPreview>& preview() const { return preview_; }
    bool missingDefault() const { return missingDefault_; }
    const std::set<std::string>& selected() const { return selected_; }
    const std::optional<Request>& request() const { return request_; }
    const std::optional<Issue>& issue() const { return issue_; }
    VercelBoardTarget target() const;
    bool isWorking() const;
    bool isVerified() const;
    bool canRunConnectorHere() const;
    QString activityText() const;
    QString primaryTitle() const;
    BoardConnectorProcess& process() { return *process_; }

    // ---- What the user does ------------------------------------------------------------------
    // An empty slug is the picker's "Enter team slug…".
    void chooseTeam(const std::string& slug);
    void setManualTeam(const std::string& slug);
    void setBoardName(const std::string& name);
    void setChannel(const std::string& channel, bool on);
    void primaryAction();
    void checkAgain();
    void runConnectorStep();
    void copyCommand(const QString& command);

    // The form's controls, for tests.
    QComboBox& teamPicker() const { return *picker_; }
    QLineEdit& boardNameField() const { return *boardName_; }
    ui::ModalActionButton& primaryButton() const { return *primary_; }
    QPushButton& connectorButton() const { return *connectorButton_; }
    QPushButton& manualButton() const { return *manual_; }
    QPushButton& checkAgainButton() const { return *checkAgain_; }
    ui::CopyableCommandCard& commandCard() const { return *card_; }
    QLabel& issueLabel() const { return *issueText_; }
    QLabel& headline() const { return *headline_; }
    QCheckBox* channelToggle(const QString& channel) const;
    QScrollArea& channelList() const { return *channelList_; }

  signals:
    void manualRequested();
    // Cancel was pressed, or the board was connected.
    void dismissRequested(bool connected);

  private:
    void setRequest(std::optional<Request> request);
    void targetChanged(const VercelBoardTarget& before);
    bool isCurrent(const Request& request, const std::weak_ptr<client::QuorRadozuClient>& client,
                   const client::CancellationToken& cancel) const;
    void finish(const Request& request);
    void applyTeams(VercelBoardTeams answer);
    void applyPreview(const Request& request, VercelBoardPreview answer);
    void showIssue(const Request& request, std::exception_ptr error);
    QCoro::Task<void> perform(Request request, std::shared_ptr<client::QuorRadozuClient> client,
                              client::CancellationToken cancel);
    static QCoro::Task<void> connectBoard(QPointer<VercelBoardSetupForm> form, store::BoardStore* board,
                                          BoardConnectParams params,
                                          std::weak_ptr<client::QuorRadozuClient> client);
    void build();
    void refresh();
    void showChannels();

    store::BoardStore& board_;
    std::vector<VercelBoardTeam> teams_;
    std::string team_, manualTeam_, boardNameText_;
    std::optional<VercelBoardTarget> verifiedTarget_;
    std::optional<VercelBoardPreview> preview_;
    bool missingDefault_ = false;
    std::set<std::string> selected_;
    std::optional<Request> request_;
    std::optional<Issue> issue_;
    std::unique_ptr<BoardConnectorProcess> process_;
    std::unique_ptr<client::CancellationSource> cancel_;
    std::uint64_t serial_ = 0;
    bool refreshing_ = false;

    QComboBox* picker_;
    QLineEdit *teamField_, *slugField_, *boardName_;
    QFormLayout* grid_;
    QWidget* fields_;
    QWidget* issueBox_;
    QLabel* issueText_;
    QWidget *connectorHere_, *connectorThere_;
    QPushButton *connectorButton_, *nodeLink_, *checkAgain_, *manual_;
    ui::CopyableCommandCard* card_;
    QWidget* boardBox_;
    QLabel *headline_, *subscribe_, *noChannels_, *hasMore_, *missingText_;
    QScrollArea* channelList_;
    QVBoxLayout* channelColumn_;
    std::optional<std::vector<std::string>> shownChannels_;
    QLabel* storeError_;
    QProgressBar* spinner_;
    QLabel* activity_;
    ui::ModalActionButton* primary_;
};

}  // namespace quorlex::board
