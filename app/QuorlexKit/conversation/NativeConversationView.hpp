// The live conversation of an agent session above its prompt: its feed asked for the newest
// history page on every wake-up (often while the agent works, seldom while it waits, at once
// when the transcript file or the session's output moves), earlier pages when the reader scrolls
// to the top, the messages made records off the main thread (unchanged ones keep their
// revision, so only a growing answer renders again) and folded into response groups. A status
// line shows while there is no message.
#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "conversation/ConversationHistoryRecord.hpp"
#include "conversation/ConversationPresentationCache.hpp"
#include "conversation/ConversationReader.hpp"
#include "model/SessionMessagePage.hpp"
#include "store/conversation/NativeConversationFeed.hpp"

class QLabel;
class QPushButton;
class QTimer;

namespace quorlex::conversation {
class ConversationFileWakeup;
}
class QUrl;

namespace quorlex::conversation {

class HistoryTextView;

class NativeConversationView : public QWidget {
    Q_OBJECT
  public:
    using Feed = store::NativeConversationFeed;
    enum class ReadState { opening, current, unavailable };
    static constexpr int workingInterval = 350;  // ms between reads while the agent works
    static constexpr int idleInterval = 1000;
    // Reads wait this long after a failure: a daemon out of reach while messages are shown,
    // and any other failure, which makes the history unavailable.
    static constexpr std::chrono::milliseconds unreachablePause{400};
    static constexpr std::chrono::milliseconds unavailablePause{3000};
    // The least gap between two reads that succeeded.
    static constexpr std::chrono::milliseconds readGap{150};
    using Clock = std::chrono::steady_clock;

    using Presentations = ConversationPresentationCache;
    using FrameSource = std::function<std::optional<Presentations::Frame>()>;
    // Without a feed the view reads nothing (records are handed in).
    explicit NativeConversationView(std::shared_ptr<Feed> feed, QWidget* parent = nullptr);
    ~NativeConversationView() override;

    // Keeps what the view shows in the cache under `source`, for the terminal state `frame`
    // tells; a current entry found there is shown at once, at its reading place, and the
    // view reads on through its feed. Called after a read, it keeps what the view shows from
    // then on.
    void rememberIn(Presentations& cache, Presentations::Source source, FrameSource frame);
    const Presentations::Position& place() const { return *place_; }

    void setWorking(bool working);
    // The provider's transcript file, when it is known: its changes wake the view at once.
    void setWakeFile(std::optional<QString> file);
    // Something outside moved (the session printed): a read comes soon, as a file change brings;
    // nothing while the view is off screen, which reads anew when it comes back.
    void wake();
    // The reader's ask for earlier messages: the next pass reads the page before, at once
    // unless a pause after a read holds.
    void requestEarlier();
    bool earlierRequested() const { return earlierRequested_; }
    const std::optional<std::string>& before() const { return before_; }
    Feed* feed() const { return feed_.get(); }
    // The session's current provider turn, timed on the prompt it belongs to.
    void setProviderTurn(std::optional<ProviderTurn> turn);
    // Records handed in directly, for a conversation that is not read from a daemon; `before`
    // tells that earlier ones exist, which the reader then asks for with `earlierWanted`.
    void setRecords(std::vector<ConversationHistoryRecord> records, std::optional<std::string> before = std::nullopt);
    void setTextSize(int pixels);
    void toggleGroup(const std::string& promptID);
    void collapseAll();

    // ---- The collapse-all control -------------------------------------------------------
    // Inside a header's scope the controls go up to the header; without one the reader shows
    // its own toolbar above the conversation.
    void setHeaderScope(std::optional<ConversationHeaderScope> scope) { reader_->setHeaderScope(std::move(scope)); }
    ConversationHeaderControls headerControls() { return reader_->headerControls(); }
    // The controls under the scope given, none without a scope.
    std::optional<ConversationHeaderPresentation> headerPresentation() { return reader_->headerPresentation(); }
    ConversationReaderToolbar& inlineToolbar() { return reader_->inlineToolbar(); }
    ConversationReader& reader() { return *reader_; }

    ReadState readState() const { return state_; }
    const std::vector<ConversationHistoryRecord>& records() const { return records_; }
    const std::vector<ConversationRow>& rows() const { return reader_->rows(); }
    HistoryTextView& text() { return *text_; }
    QLabel& status() { return *status_; }
    // Reads once now; a read under way is not doubled, and one asked for during a pause is
    // made when the pause ends, as are wake-ups that came during a read or a pause.
    void refresh();
    void setClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }
    // How messages become records, on a worker; it stops early once the token is cancelled.
    using Conversion = std::function<std::vector<ConversationHistoryRecord>(
        const std::vector<SessionMessage>&, const std::vector<ConversationHistoryRecord>&,
        const client::CancellationToken&)>;
    void setConversion(Conversion conversion) { conversion_ = std::move(conversion); }

  signals:
    // A new set of messages: the newest prompt's time and the newest reply's, whole seconds.
    void turnObserved(std::int64_t promptAt, std::optional<std::int64_t> repliedAt);
    void showFullTerminal();
    // Without a feed: the reader scrolled to the top of records that have earlier ones.
    void earlierWanted();
    void linkActivated(const QUrl& url);
    void refreshed();
    // The reader's controls or its scope changed.
    void headerControlsChanged();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    QCoro::Task<void> read();
    void stopReading();
    void pauseFor(std::chrono::milliseconds pause);
    void followWakeups(int intervalMs);
    void present(std::vector<ConversationHistoryRecord> records);
    void apply(const Feed::Snapshot& snapshot, std::vector<ConversationHistoryRecord> records,
               std::map<std::string, ProviderTurn> turns);
    void failed(const std::exception_ptr& error, bool earlier);
    void restart();
    void restore(const Presentations::Entry& entry);
    void keepPresentation(const std::optional<Presentations::Frame>& atStart);
    void observeTurn(const std::vector<SessionMessage>& messages);
    void render();
    void showStatus();

    std::shared_ptr<Feed> feed_;
    std::vector<ConversationHistoryRecord> records_;
    std::map<std::string, ProviderTurn> turns_;  // by prompt id, as the history tells them
    std::optional<ProviderTurn> providerTurn_;
    ReadState state_ = ReadState::opening;
    bool working_ = false;
    bool reading_ = false;
    bool earlierRequested_ = false;
    int runsStarted_ = 0;
    std::uint64_t run_ = 0;  // a new wake key starts a new run: an older read's answer is dropped
    client::CancellationSource runCancel_;  // ends the run's daemon call in flight
    std::optional<QString> wakeFile_;
    Clock::time_point pausedUntil_{};
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    Conversion conversion_ = [](const auto& messages, const auto& existing, const auto& cancel) {
        return buildRecords(messages, existing, cancel);
    };
    HistoryTextView* text_;
    ConversationReader* reader_;
    QLabel* status_;
    QPushButton* fullTerminal_;
    ConversationFileWakeup* wake_;
    QTimer* resume_;  // the read put off to the end of a pause
    // What the cache keeps of this view.
    QPointer<Presentations> cache_;
    Presentations::Source source_;
    FrameSource frame_;
    std::shared_ptr<Presentations::Entry> pending_;  // found but not current: its place waits for the records
    std::optional<Feed::Snapshot> lastSnapshot_;
    std::optional<Presentations::Frame> recordedFrame_;
    std::optional<std::string> before_;
    const std::shared_ptr<Presentations::Position> place_ = std::make_shared<Presentations::Position>();
};

}  // namespace quorlex::conversation
