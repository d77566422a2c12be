// The board's two sheets, window-modal: claiming one task into a new agent session in a
// project folder, and connecting the daemon to a board (a hosted board's team, a temporary
// board in memory, or a custom endpoint with an optional token). Each checks its form before
// it sends and shows the store's refusal in red; a success closes it.
#pragma once

#include <QDialog>

#include <QPointer>

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

#include "model/BoardMethods.hpp"

class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;

namespace quorlex::ui {
class ModalActionButton;
class SegmentedSelector;
}

namespace quorlex::store {
class BoardStore;
}

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::board {

class VercelBoardSetupForm;

// A board's name as the app shows it: none for the default board, the older product word's
// work board under the current word.
std::string shownBoardName(const std::string& name);

class ClaimTaskSheet : public QDialog {
    Q_OBJECT
  public:
    ClaimTaskSheet(store::BoardStore& board, QString taskID, QWidget* parent = nullptr);

    void setFolder(const QString& folder);
    QString folder() const { return folder_; }
    ui::ModalActionButton& claimButton() const { return *claim_; }
    // Claims with the folder given; the sheet closes when the store confirms.
    void claimTask();

  private:
    static QCoro::Task<void> runClaim(QPointer<ClaimTaskSheet> sheet, store::BoardStore* board,
                                      std::string id, std::string folder);
    void refresh();

    store::BoardStore& board_;
    QString taskID_;
    QString folder_;
    QLineEdit* typed_ = nullptr;
    QLabel* chosen_ = nullptr;
    QLabel* error_;
    QWidget* form_;
    ui::ModalActionButton* claim_;
};

class ConnectBoardSheet : public QDialog {
    Q_OBJECT
  public:
    explicit ConnectBoardSheet(store::BoardStore& board, QWidget* parent = nullptr);

    void setMode(const QString& mode);
    QLineEdit& field(const QString& name) const;
    ui::ModalActionButton& connectButton() const { return *connect_; }
    void connectBoard();
    // Installs the board SDK in the daemon's data folder, pinned, without its scripts.
    static constexpr const char* sdkInstallCommand =
        "npm install --prefix \"$HOME/.local/share/quor-radozu/board-sdk\" --ignore-scripts --no-audit "
        "--save-exact @vercel/board@0.53.0";
    // The parameters "Connect" sends now, if the form is complete.
    std::optional<BoardConnectParams> params() const;
    // The guided form of a hosted board, while it is shown.
    VercelBoardSetupForm* guidedForm() const { return guided_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    static QCoro::Task<void> runConnect(QPointer<ConnectBoardSheet> sheet, store::BoardStore* board,
                                        BoardConnectParams params);
    void prefill();
    void refresh();
    void showGuided();
    void fitHeight();

    store::BoardStore& board_;
    QString mode_ = QStringLiteral("vercel");
    ui::SegmentedSelector* selector_;
    QLabel* explanation_;
    QFormLayout* form_;
    QLineEdit *scope_, *url_, *token_, *name_, *channels_;
    QWidget *scopeRow_, *urlRow_, *tokenRow_, *nameRow_;
    QLabel* error_ = nullptr;
    ui::ModalActionButton* connect_ = nullptr;
    QWidget* manual_;
    VercelBoardSetupForm* guided_ = nullptr;
    std::weak_ptr<client::QuorRadozuClient> guidedClient_;
    bool useManualSetup_ = false;
    QWidget* sdkCards_;
    QWidget* fields_;
    QProgressBar* busy_;
    QLabel* activity_;
    std::weak_ptr<client::QuorRadozuClient> client_;
};

}  // namespace quorlex::board
