// The "Agent updates" block of a board task an agent session is working: who works it
// (attempt, status, device), since when, its last check-in and progress, and the agent's latest
// public messages, read live from the session's native conversation while the daemon serves it,
// else from the turn excerpts the session snapshot recorded.
#pragma once

#include "model/SessionProgress.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "model/SessionMessagePage.hpp"
#include "store/board/BoardTaskWorker.hpp"

class QLabel;
class QTextBrowser;
class QUrl;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::board {

// The last six messages of the agent with something to say, in order and unchanged.
std::vector<SessionMessage> recentAgentMessages(const std::vector<SessionMessage>& messages);
// The proof's attempt named as its task's active one (the first listed), or none.
const store::BoardManagedAttempt::Attempt* proofActiveAttempt(
    const std::optional<store::BoardManagedAttempt>& proof);
// The device's name for people: the devices' own name for the id, else the id itself when it
// reads as a name (not a generated identifier).
std::optional<std::string> workerDeviceName(const std::string& deviceID,
                                            const std::vector<DeviceSummary>& devices);
// "Attempt N · <status>[ · <device>]".
std::string workerStatusLine(const store::BoardTaskWorker& worker,
                             const std::optional<store::BoardManagedAttempt>& proof,
                             const std::vector<DeviceSummary>& devices);

class BoardWorkerUpdates : public QWidget {
    Q_OBJECT
  public:
    static constexpr int transcriptHeight = 200;
    static constexpr int recentLimit = 6;
    static constexpr int feedIntervalMs = 2000;

    // One transcript entry of a shown message.
    struct Record {
        std::string id;
        QUuid revision;
        std::optional<std::int64_t> timestamp;
        std::string author = "Assistant";
        std::string text;
        std::optional<QString> markdown;  // the text rendered, as HTML
    };

    BoardWorkerUpdates(store::QuorAppStore& store, store::BoardEntry entry,
                       store::BoardTaskWorker worker,
                       std::optional<store::BoardManagedAttempt> proof, QWidget* parent = nullptr);
    ~BoardWorkerUpdates() override;

    const store::BoardTaskWorker::Identity& identity() const { return worker_.identity; }
    // The newest entry, worker and proof for the same identity.
    void update(store::BoardEntry entry, store::BoardTaskWorker worker,
                std::optional<store::BoardManagedAttempt> proof);

    // The messages shown: the native conversation's when it has some, else the excerpts'.
    std::vector<SessionMessage> shownMessages() const;
    const std::optional<std::vector<SessionMessage>>& native() const { return native_; }
    const std::vector<Record>& records() const { return records_; }
    // Opens http and https links while this is still the task's worker.
    void openLink(const QUrl& url);
    bool isCurrentWorker() const;

  signals:
    void recordsChanged();
    void linkOpened(const QUrl& url);

  private:
    void showLines();
    void showConversation();
    void restartFeed();
    QCoro::Task<void> renderRecords(std::vector<SessionMessage> messages, std::uint64_t serial);
    QCoro::Task<void> followFeed(std::uint64_t serial);
    std::optional<std::int64_t> leaseKey() const;

    store::QuorAppStore& store_;
    store::BoardEntry entry_;
    store::BoardTaskWorker worker_;
    std::optional<store::BoardManagedAttempt> proof_;
    std::optional<std::vector<SessionMessage>> native_;
    std::vector<Record> records_;
    std::vector<SessionMessage> rendered_;  // the messages `records_` was asked for
    std::optional<std::optional<std::int64_t>> feedKey_;
    std::uint64_t renderSerial_ = 0, feedSerial_ = 0;
    struct Cancel;
    std::unique_ptr<Cancel> cancel_;
    QLabel* status_;
    QLabel* started_;
    QLabel* checkIn_;
    QLabel* progress_;
    QLabel* caption_;
    QLabel* empty_;
    QTextBrowser* transcript_;
};

}  // namespace quorlex::board
