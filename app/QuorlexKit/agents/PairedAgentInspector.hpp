// What the agents section shows for an agent session on a paired computer in place of a local
// session's inspector: a header, the conversation as the paired router lets it be read (full
// pages or recent excerpts), and a composer whose send waits for a confirmed delivery. It keeps
// no fleet state of its own: the directory, the open conversation and the delivery state are
// given to it, and every load, send and receipt check is asked of its owner.
#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "conversation/ConversationHistoryRecord.hpp"
#include "fleet/NativeFleetStore.hpp"
#include "model/FleetRecords.hpp"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QUrl;

namespace quorlex::conversation {
class HistoryTextView;
class NativeConversationView;
}

namespace quorlex::agents {

using PairedDelivery = fleet::Delivery;
using fleet::PairedComposerDraft;

// The open conversation as the fleet read it.
struct PairedConversation {
    // "loading", "unavailable", "history" or "excerpt"; empty before the first load.
    std::string historyState;
    std::vector<conversation::ConversationHistoryRecord> messages;
    std::optional<std::string> before;
    bool reading = false;
};

// Plain text a paired agent takes: something besides white space, at most 16 KiB of UTF-8,
// no control characters other than the line feed.
inline bool isSendablePairedText(const std::string& text) {
    return fleet::NativeFleetStore::isSendable(text);
}
// The header's second line: device, agent, model, project and state, those present.
QString pairedSummary(const NativeFleetSession& session);
// Why the composer cannot send now.
QString pairedComposerNote(const NativeFleetSession& session);
QString pairedDeliveryText(PairedDelivery delivery);

// What the conversation area shows.
enum class PairedConversationView { accessOff, loading, unavailable, reader, loadEarlier, empty };
PairedConversationView pairedConversationView(bool canInspect, const PairedConversation& page);

class PairedAgentInspector : public QWidget {
    Q_OBJECT
  public:
    PairedAgentInspector(NativeFleetTarget target, PairedComposerDraft& draft,
                         QWidget* parent = nullptr);

    const NativeFleetTarget& target() const { return target_; }
    // The directory as the fleet last read it, none while there is none or the connection
    // that read it is not the current one.
    void setDirectory(std::optional<NativeFleetDirectory> directory);
    void setConversation(PairedConversation conversation);
    void setDelivery(std::optional<PairedDelivery> delivery);
    // Whether "Finish checking…" is offered for an unconfirmed delivery.
    void setCanFinishChecking(bool can);
    // The outcome of a send this inspector asked for.
    void sendFinished(const std::string& sentText, std::optional<PairedDelivery> outcome);
    // The outcome of "Clear this receipt".
    void finishCheckingDone(bool cleared);

    bool showsSession() const;
    PairedConversationView conversationView() const { return view_; }
    QLabel& title() { return *title_; }
    QLabel& summary() { return *summary_; }
    QPlainTextEdit& composer() { return *composer_; }
    QLabel& composerNote() { return *note_; }
    QLabel& deliveryLine() { return *delivery_; }
    QPushButton& sendButton() { return *send_; }
    QPushButton& checkReceiptButton() { return *check_; }
    QPushButton& finishCheckingButton() { return *finish_; }
    // The conversation as the local reader shows one: markdown, links, groups, Latest.
    conversation::HistoryTextView& reader();
    conversation::NativeConversationView& conversationReader() { return *reader_; }

  signals:
    void openConnectionsRequested();
    // The newest page (older false) or the page before the loaded ones.
    void pageRequested(bool older);
    void sendRequested(const QString& text);
    void linkActivated(const QUrl& url);
    void checkReceiptRequested();
    // Confirmed in its dialog: the receipt is to be cleared.
    void finishCheckingRequested();

  private:
    QWidget* unavailablePage();
    QWidget* sessionPage();
    void refresh();
    void refreshConversation();
    void showReader();
    void refreshComposer();
    void send();
    void confirmFinishChecking();

    NativeFleetTarget target_;
    PairedComposerDraft& draft_;
    std::optional<NativeFleetDirectory> directory_;
    std::optional<NativeFleetSession> session_;
    PairedConversation conversation_;
    std::optional<PairedDelivery> deliveryState_;
    bool canFinish_ = false;
    PairedConversationView view_ = PairedConversationView::empty;

    QStackedWidget* pages_;
    QWidget* unavailable_;
    QWidget* sessionPage_;
    QLabel* title_;
    QLabel* summary_;
    QStackedWidget* area_;
    QWidget* accessOff_;
    QLabel* loading_;
    QWidget* readerPage_;
    QLabel* excerpts_;
    conversation::NativeConversationView* reader_;
    std::string readerState_;  // the history state the reader was made for
    QPushButton* earlier_;
    QWidget* emptyPage_;
    QLabel* emptyText_;
    QPushButton* refreshButton_;
    QPlainTextEdit* composer_;
    QLabel* note_;
    QLabel* delivery_;
    QPushButton* check_;
    QPushButton* finish_;
    QPushButton* send_;
};

}  // namespace quorlex::agents
