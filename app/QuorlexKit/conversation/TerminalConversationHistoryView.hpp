// The saved conversation of a terminal session over its live terminal: the provider
// transcript read newest page first and older pages as the reader scrolls up, shown in the
// history text view, with a way back to the terminal (the footer button, Escape, or
// scrolling on past the end). It hands its reading place to the host as a bookmark after
// every scroll and render, and restores one when it opens again.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/TranscriptReader.hpp"

class QLabel;
class QPushButton;

namespace quorlex::conversation {

class ConversationLineageSlot;
class ConversationReader;
class HistoryTextView;

// Records made from a transcript page: ids "file/<offset>", the reader's author kept.
std::vector<ConversationHistoryRecord> recordsFromTranscript(const std::vector<TranscriptMessage>& messages);

class TerminalConversationHistoryView : public QWidget {
    Q_OBJECT
  public:
    struct Read {
        std::vector<ConversationHistoryRecord> records;
        std::optional<std::uint64_t> earlier;
        std::uint64_t end = 0;
        std::optional<double> restoredPosition;
    };
    // One read: the bookmark to restore (first load only) or the page before an offset.
    using Reader = std::function<QCoro::Task<Read>(std::optional<TranscriptBookmark>, std::optional<std::uint64_t>)>;
    using Save = std::function<void(const TranscriptBookmark&)>;

    TerminalConversationHistoryView(TranscriptSource source, std::optional<TranscriptBookmark> initial, Save save,
                                    QWidget* parent = nullptr, Reader reader = {});
    // A read under way stops at its next check.
    ~TerminalConversationHistoryView() override;

    bool loading() const { return loading_; }
    bool failed() const { return failure_; }
    const std::vector<ConversationHistoryRecord>& records() const { return records_; }
    std::optional<std::uint64_t> earlier() const { return earlier_; }
    HistoryTextView& text() { return *text_; }
    // Folds the messages into response groups; its controls are what the menu collapses.
    ConversationReader& reader() { return *responses_; }
    QLabel& status() { return *status_; }
    QWidget& loadingIndicator() { return *loadingRow_; }
    ConversationLineageSlot& lineage() { return *lineage_; }
    QPushButton& backButton() { return *back_; }
    void loadEarlier();

    // The blocking read behind the default reader, for a worker thread.
    static Read readRecords(const TranscriptSource& source, std::optional<TranscriptBookmark> bookmark,
                            std::optional<std::uint64_t> before);

  signals:
    void closeRequested();
    void linkActivated(const QUrl& url);

  private:
    QCoro::Task<void> loadRecords(int request);
    void savePosition();
    void render();

    TranscriptSource source_;
    std::optional<TranscriptBookmark> initial_;
    Save save_;
    Reader reader_;
    std::vector<ConversationHistoryRecord> records_;
    std::optional<std::uint64_t> earlier_;
    std::optional<std::uint64_t> lastOffset_;
    bool loading_ = true;
    bool failure_ = false;
    int request_ = 0;
    client::CancellationSource cancel_;

    HistoryTextView* text_;
    ConversationReader* responses_;
    ConversationLineageSlot* lineage_;
    QWidget* loadingRow_;
    QLabel* status_;
    QPushButton* back_;
};

}  // namespace quorlex::conversation
