// The public messages of an original conversation, followed live: a provider session still typed
// into in another terminal, read from its own transcript near the end and then as the file
// grows, so the user can follow it here until that terminal closes. Turn starts, turn ends and
// tool items only move the activity word. Nothing is typed here; older messages come a page at a
// time as the reader scrolls up. A transcript that can no longer be read empties the view and
// is reported (`invalidated`): its creator looks for the conversation anew.
#pragma once

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/TranscriptReader.hpp"

class QLabel;

namespace quorlex::terminal {
struct SessionPromptFocus;
}

namespace quorlex::conversation {

class ConversationLineageSlot;
class NativeConversationView;

class OriginalConversationView : public QWidget {
    Q_OBJECT
  public:
    // Pauses between reads of a transcript read to its end.
    static constexpr std::chrono::milliseconds workingPause{150};
    static constexpr std::chrono::milliseconds idlePause{450};
    static constexpr const char* liveText = "Live conversation";
    static constexpr const char* waitingText = "Waiting for a public message\u2026";
    // Messages kept while the transcript grows and the reader follows its end; older ones are
    // read again by scrolling up.
    static constexpr std::size_t keptMessages = 600;

    // `device` names the computer whose terminal holds the conversation: the header says where
    // to type. Without it the view sits above a prompt of its own.
    OriginalConversationView(TranscriptSource source, std::optional<QString> device, QWidget* parent = nullptr);
    ~OriginalConversationView() override;

    // Another transcript: the live read starts over, the old messages stay until it answers.
    void setSource(TranscriptSource source);
    void setTextSize(int pixels);
    // The session's prompt, which the transcript hands the keyboard back to.
    void setPromptFocus(std::shared_ptr<const terminal::SessionPromptFocus> focus);
    // Whether the newest prompt's time (and the reply's) is told with `turnObserved`.
    void setObservesTurns(bool observes) { observesTurns_ = observes; }
    void requestEarlier();

    const std::vector<ConversationHistoryRecord>& messages() const { return messages_; }
    const std::optional<Activity>& activity() const { return activity_; }
    std::optional<std::uint64_t> earlier() const { return earlier_; }
    bool loadingEarlier() const { return loadingEarlier_; }
    NativeConversationView& reader() { return *reader_; }
    QLabel& waiting() { return *waiting_; }
    ConversationLineageSlot& lineage() { return *lineage_; }
    QWidget& header() { return *header_; }
    QLabel& activityLabel() { return *activityLabel_; }
    QLabel& whereLabel() { return *where_; }

  signals:
    // The transcript could not be read: the view shows nothing of it until given a new one.
    void invalidated();
    void linkActivated(const QUrl& url);
    // A caught-up read that brought messages: the newest prompt's time, the newest reply's.
    void turnObserved(std::int64_t promptAt, std::optional<std::int64_t> repliedAt);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QCoro::Task<void> follow(std::uint64_t run, TranscriptSource source, client::CancellationToken cancel);
    QCoro::Task<void> readEarlier(std::uint64_t request, TranscriptSource source, std::uint64_t before,
                                  client::CancellationToken cancel);
    void start();
    void stop();
    void transcriptFailed();
    void observeTurn();
    void keepNewest();
    void render();

    TranscriptSource source_;
    std::optional<QString> device_;
    bool observesTurns_ = false;
    std::vector<ConversationHistoryRecord> messages_;
    std::optional<Activity> activity_;
    std::optional<std::uint64_t> earlier_;
    std::uint64_t earlierRequest_ = 0;
    bool loadingEarlier_ = false;
    std::uint64_t run_ = 0;  // each start of the live read; an older one's answer is dropped
    bool following_ = false;
    std::optional<client::CancellationSource> cancel_;
    std::optional<client::CancellationSource> earlierCancel_;

    QWidget* header_;
    QLabel* activityLabel_;
    QLabel* where_;
    ConversationLineageSlot* lineage_;
    QLabel* waiting_;
    NativeConversationView* reader_;
};

}  // namespace quorlex::conversation
