// A session's saved conversation in full pane, newest part first and older parts on request,
// until the user goes back to the live session. Messages come from the daemon's native
// history when the app talks to the very socket that serves the session, else from the turn
// summaries recorded with the session, paged locally.
#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "client/ClientRequests.hpp"
#include "conversation/ConversationHistoryRecord.hpp"
#include "model/SessionMessagePage.hpp"
#include "model/SessionSnapshot.hpp"
#include "terminal/TerminalConversationHistory.hpp"

class QLabel;
class QPushButton;
class QUrl;

namespace quorlex::client {
class QuorRadozuClient;
}
namespace quorlex::conversation {
class ConversationLineageSlot;
class ConversationReader;
class HistoryTextView;
class TerminalConversationHistoryView;
}
namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

// A request to read one run of a session's messages under one connection.
struct SessionMessageRequest {
    QUuid id;
    std::string sessionID;
    std::int64_t startedAt = 0;
    std::string deviceID;
    std::shared_ptr<client::QuorRadozuClient> client;
    std::uint64_t generation = 0;
    // The local daemon socket that serves this run's native history, when one does.
    std::optional<std::string> nativeSocket;
    // The provider's own transcript may be looked up on this machine.
    bool canReadImport = false;
    std::vector<TurnItem> turns;

    static SessionMessageRequest make(const SessionSnapshot& session,
                                      const store::QuorAppStore& store);
    static bool readsOwnTranscript(const SessionSnapshot& session, const std::string& socketPath,
                                   const std::string& defaultSocketPath);
    // Still this run of the session under the store's current connection.
    bool belongsTo(const SessionSnapshot& session, const store::QuorAppStore& store) const;
};

class MessageReader : public QWidget {
    Q_OBJECT
  public:
    enum class Source { choosing, native, excerpts };
    static constexpr std::size_t excerptPage = 40;
    // One history page before the cursor (the newest page without one); cancelling the token
    // ends the call in flight.
    using PageSource = std::function<QCoro::Task<SessionMessagePage>(std::optional<std::string> before,
                                                                     client::CancellationToken cancel)>;

    // The provider transcript of the session on this machine, or none.
    using TranscriptLookup =
        std::function<QCoro::Task<std::optional<terminal::TerminalConversationHistory>>(std::string sessionID)>;

    // Without `pages`, native pages come from the request's client and socket; without
    // `lookup`, the transcript is resolved in the user's home folder.
    MessageReader(SessionMessageRequest request, QWidget* parent = nullptr, PageSource pages = {},
                  TranscriptLookup lookup = {});
    ~MessageReader() override;

    const SessionMessageRequest& request() const { return request_; }
    Source source() const { return source_; }
    bool loading() const { return loading_; }
    bool failedPage() const { return failedPage_; }
    bool restartNeeded() const { return restartNeeded_; }
    const std::vector<SessionMessage>& records() const { return records_; }
    const std::optional<terminal::TerminalConversationHistory>& imported() const { return imported_; }
    // The overlay that reads the provider transcript, once one was found.
    conversation::TerminalConversationHistoryView* overlay() const { return overlay_; }
    std::optional<std::string> earlierCursor() const;
    void loadEarlier();
    void retryHistory();

    QLabel& title() { return *title_; }
    QLabel& emptyTitle() { return *emptyTitle_; }
    QLabel& emptyDescription() { return *emptyDescription_; }
    QWidget& emptyPanel() { return *emptyPanel_; }
    conversation::ConversationLineageSlot& lineage() { return *lineage_; }
    QLabel& oversizedNotice() { return *oversized_; }
    QPushButton& retryButton() { return *retry_; }
    QPushButton& backButton() { return *back_; }
    conversation::HistoryTextView& transcript() { return *transcript_; }
    conversation::ConversationReader& responses() { return *responses_; }

  signals:
    void closeRequested();
    void linkActivated(const QUrl& url);
    void loadingChanged();

  protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void start();
    QCoro::Task<void> loadHistory(int run);
    QCoro::Task<bool> readNative(int run, Source starting, client::CancellationToken cancel);
    QCoro::Task<void> fallback(int run);
    QCoro::Task<void> excerptPageIn(int run);
    void present(std::vector<conversation::ConversationHistoryRecord> shown);
    void showImported();
    void render();

    SessionMessageRequest request_;
    PageSource pages_;
    TranscriptLookup lookup_;
    std::optional<terminal::TerminalConversationHistory> imported_;
    conversation::TerminalConversationHistoryView* overlay_ = nullptr;
    QWidget* stack_ = nullptr;
    Source source_ = Source::choosing;
    SessionMessagePages paging_;
    std::vector<SessionMessage> nativePieces_;
    std::vector<SessionMessage> records_;
    std::vector<conversation::ConversationHistoryRecord> shown_;
    std::vector<SessionMessage> excerptMessages_;
    std::size_t excerptIndex_ = 0;
    bool loading_ = true;
    bool failedPage_ = false;
    bool restartNeeded_ = false;
    int attempt_ = 0;
    // Each start of a read; a read that finds it moved on is stale and touches nothing.
    int run_ = 0;
    bool shownChanged_ = false;
    // The read wanted waits for the reader to be on screen: not yet shown, or cancelled as it
    // went off.
    bool stopped_ = true;
    // Ends the daemon call of the read under way when a newer read starts or the reader goes.
    client::CancellationSource readCancel_;

    QLabel* title_;
    QWidget* busy_;
    QPushButton* retry_;
    QLabel* oversized_;
    conversation::HistoryTextView* transcript_;
    conversation::ConversationReader* responses_;
    conversation::ConversationLineageSlot* lineage_;
    QWidget* emptyPanel_;
    QLabel* emptyTitle_;
    QLabel* emptyDescription_;
    QPushButton* back_;
};

}  // namespace quorlex::agents
