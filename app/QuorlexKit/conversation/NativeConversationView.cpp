#include "conversation/NativeConversationView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "conversation/ConversationFileWakeup.hpp"
#include "client/WorkerPools.hpp"
#include "conversation/HistoryTextView.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex::conversation {

namespace {

struct Converted {
    std::vector<ConversationHistoryRecord> records;
    std::map<std::string, ProviderTurn> turns;
};

// Off the main thread: a long conversation's records are many, and its texts long. A run
// that stops while converting stops the conversion within a message.
QCoro::Task<Converted> convert(NativeConversationView::Conversion conversion, std::vector<SessionMessage> messages,
                               std::vector<ConversationHistoryRecord> existing, client::CancellationToken cancel) {
    auto converting = client::OnWorker<Converted>(
        client::WorkPriority::userInitiated,
        [conversion = std::move(conversion), messages = std::move(messages), existing = std::move(existing),
         cancel = std::move(cancel)] { return Converted{conversion(messages, existing, cancel), messageTurns(messages)}; });
    co_return co_await std::move(converting);
}

}  // namespace

NativeConversationView::NativeConversationView(std::shared_ptr<Feed> feed, QWidget* parent)
    : QWidget(parent),
      feed_(std::move(feed)),
      text_(new HistoryTextView(this)),
      reader_(new ConversationReader(*text_, *this)),
      status_(new QLabel(this)),
      fullTerminal_(new QPushButton(tr("Show full terminal"), this)),
      wake_(nullptr),
      resume_(new QTimer(this)) {
    setObjectName(QStringLiteral("nativeConversation"));
    resume_->setSingleShot(true);
    resume_->setTimerType(Qt::PreciseTimer);
    // The pause is over when the timer fires: the read is not measured against it again.
    connect(resume_, &QTimer::timeout, this, [this] {
        if (feed_ && !reading_) read();
    });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(&reader_->toolbarRow());
    column->addWidget(text_, 1);
    auto* statusRow = new QHBoxLayout;
    statusRow->setContentsMargins(10, 10, 10, 10);
    statusRow->setSpacing(8);
    statusRow->addWidget(status_);
    statusRow->addWidget(fullTerminal_);
    statusRow->addStretch(1);
    column->addLayout(statusRow);
    status_->setForegroundRole(QPalette::PlaceholderText);
    fullTerminal_->setFlat(true);
    fullTerminal_->setCursor(Qt::PointingHandCursor);
    connect(fullTerminal_, &QPushButton::clicked, this, &NativeConversationView::showFullTerminal);
    text_->setOffersLatest(true);
    // A live conversation opens at its end, where it follows what comes.
    text_->setInitialPosition(1.0);
    connect(reader_, &ConversationReader::linkActivated, this, &NativeConversationView::linkActivated);
    connect(reader_, &ConversationReader::groupsChanged, this, &NativeConversationView::render);
    connect(reader_, &ConversationReader::headerControlsChanged, this, &NativeConversationView::headerControlsChanged);
    connect(text_, &HistoryTextView::earlierRequested, this, &NativeConversationView::requestEarlier);
    // The reading place follows the reader: the top row's anchor, and how far down it is.
    connect(text_, &HistoryTextView::anchorChanged, this, [this] {
        if (!text_->isVisible()) return;  // a hidden reader's geometry is nobody's place
        place_->anchor = text_->readingAnchor();
        const auto* bar = text_->verticalScrollBar();
        place_->fraction = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 1.0;
    });
    showStatus();
}

// The daemon is read only while the conversation is on screen.
void NativeConversationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!wake_) restart();
}

void NativeConversationView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopReading();
}

void NativeConversationView::rememberIn(Presentations& cache, Presentations::Source source, FrameSource frame) {
    cache_ = &cache;
    source_ = std::move(source);
    frame_ = std::move(frame);
    // Kept only from now on when the view has read already: what it shows is newer.
    if (state_ != ReadState::opening) return;
    auto entry = cache.entry(source_);
    if (!entry) return;
    if (entry->feed) feed_ = entry->feed;
    if (cache.isCurrent(*entry, frame_())) {
        restore(*entry);
    } else {
        pending_ = std::move(entry);
    }
}

void NativeConversationView::restore(const Presentations::Entry& entry) {
    turns_ = entry.turns;
    before_ = entry.before;
    const auto place = *entry.position;
    text_->setInitialAnchor(place.anchor);
    text_->setInitialPosition(place.fraction);
    state_ = ReadState::current;
    present(entry.records);
    *place_ = place;
}

void NativeConversationView::setWorking(bool working) {
    if (working_ == working) return;
    working_ = working;
    restart();
    render();
}

void NativeConversationView::setWakeFile(std::optional<QString> file) {
    if (wakeFile_ == file) return;
    wakeFile_ = std::move(file);
    restart();
}

// Another wake key: a new run with its own wake-up; what the view shows stays. Each run
// converts its first page afresh; a stale cache entry serves only the view's first run.
void NativeConversationView::restart() {
    if (!feed_) return;
    stopReading();
    if (!isVisible()) return;
    if (runsStarted_++ > 0) pending_.reset();
    lastSnapshot_.reset();
    recordedFrame_.reset();
    followWakeups(working_ ? workingInterval : idleInterval);
}

NativeConversationView::~NativeConversationView() { runCancel_.cancel(); }

// A read under way is cancelled, and dropped should it answer all the same.
void NativeConversationView::stopReading() {
    ++run_;
    runCancel_.cancel();
    runCancel_ = {};
    reading_ = false;
    pausedUntil_ = {};
    resume_->stop();
    delete wake_;
    wake_ = nullptr;
}

void NativeConversationView::wake() {
    if (feed_ && wake_) refresh();
}

void NativeConversationView::requestEarlier() {
    if (!before_) return;
    if (!feed_) {
        emit earlierWanted();
        return;
    }
    earlierRequested_ = true;
    if (wake_) refresh();
}

void NativeConversationView::setProviderTurn(std::optional<ProviderTurn> turn) {
    if (providerTurn_ == turn) return;
    providerTurn_ = std::move(turn);
    render();
}

void NativeConversationView::followWakeups(int intervalMs) {
    // Another interval is another source; it wakes the view at once.
    delete wake_;
    wake_ = new ConversationFileWakeup(wakeFile_, std::chrono::milliseconds(intervalMs), this);
    // A wake-up is taken by the read it starts: one that comes during a read or a pause stays
    // pending for the read after it.
    connect(wake_, &ConversationFileWakeup::woke, this, &NativeConversationView::refresh);
}

void NativeConversationView::refresh() {
    if (!feed_ || reading_) return;
    const auto now = now_();
    // A pause holds for an earlier page too: it waits, asked for, until the pause ends.
    if (now < pausedUntil_) {
        resume_->start(std::chrono::ceil<std::chrono::milliseconds>(pausedUntil_ - now));
        return;
    }
    read();
}

// After a read, the next waits out the pause; a wake-up that came meanwhile is read after it.
void NativeConversationView::pauseFor(std::chrono::milliseconds pause) {
    pausedUntil_ = now_() + pause;
    if (wake_ && wake_->pending()) refresh();
}

QCoro::Task<void> NativeConversationView::read() {
    reading_ = true;
    resume_->stop();
    if (wake_) wake_->take();
    QPointer<NativeConversationView> self(this);
    const std::uint64_t run = run_;
    const client::CancellationToken cancel = runCancel_.token();
    const auto feed = feed_;
    const bool earlier = earlierRequested_;
    const auto atStart = frame_ ? frame_() : std::nullopt;
    std::optional<Feed::Snapshot> snapshot;
    std::optional<Converted> converted;
    std::exception_ptr failure;
    // A conversion that fails is a failed read like any other.
    try {
        if (earlier) {
            earlierRequested_ = false;
            auto reading = Feed::loadEarlier(feed, cancel);
            snapshot = co_await std::move(reading);
        } else {
            auto reading = Feed::snapshot(feed, true, cancel);
            snapshot = co_await std::move(reading);
        }
        if (!self || run != run_) co_return;
        if (snapshot != lastSnapshot_) {
            auto converting = convert(conversion_, snapshot->messages, pending_ ? pending_->records : records_, cancel);
            converted = co_await std::move(converting);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone, or another wake key began a new run: this read's answer is nobody's.
    if (!self || run != run_) co_return;
    reading_ = false;
    if (failure) {
        failed(failure, earlier);
        emit refreshed();
        co_return;
    }
    if (!converted) {
        // Nothing new: while the terminal stands as it was stored, the entry is confirmed.
        // A working line's clock still moves.
        render();
        const auto now = frame_ ? frame_() : std::nullopt;
        if (now == recordedFrame_) {
            if (cache_) cache_->markVerified(source_, now);
        } else {
            keepPresentation(atStart);
        }
    } else {
        apply(*snapshot, std::move(converted->records), std::move(converted->turns));
        keepPresentation(atStart);
        lastSnapshot_ = std::move(snapshot);
    }
    // An earlier page still wanted is read at once; otherwise the next waits out the gap.
    if (!earlier && !earlierRequested_)
        pauseFor(readGap);
    else if (earlierRequested_)
        QTimer::singleShot(0, this, [this] { refresh(); });
    emit refreshed();
}

// A daemon out of reach while messages are shown leaves them and the cache as they are. Any
// other failure, or one with nothing shown, makes the history unavailable: nothing of it is
// shown or kept until a read succeeds, which renders the conversation anew.
void NativeConversationView::failed(const std::exception_ptr& error, bool earlier) {
    if (isDaemonUnreachable(error) && !records_.empty()) {
        if (earlier) earlierRequested_ = true;
        pauseFor(unreachablePause);
        return;
    }
    state_ = ReadState::unavailable;
    turns_.clear();
    before_.reset();
    if (cache_) cache_->remove(source_);
    text_->setInitialAnchor(std::nullopt);
    text_->setInitialPosition(1.0);
    lastSnapshot_.reset();
    pending_.reset();
    present({});
    pauseFor(unavailablePause);
}

void NativeConversationView::apply(const Feed::Snapshot& snapshot, std::vector<ConversationHistoryRecord> records,
                                   std::map<std::string, ProviderTurn> turns) {
    const auto pending = std::move(pending_);
    // A place kept in an entry that was not current holds only where its row is still there.
    if (pending && pending->position->anchor) {
        const auto& anchor = *pending->position->anchor;
        // A group's line stands as long as its prompt does, as the text view reads the place.
        const auto holds = [&](const ConversationHistoryRecord& r) {
            return r.revision == anchor.revision || (anchor.workID && *anchor.workID == r.id);
        };
        if (std::any_of(records.begin(), records.end(), holds)) {
            *place_ = *pending->position;
            text_->setInitialAnchor(anchor);
            text_->setInitialPosition(pending->position->fraction);
        }
    }
    state_ = ReadState::current;
    turns_ = std::move(turns);
    before_ = snapshot.before;
    // A newest page that held no message: the page before it is read next, unasked.
    if (records.empty() && before_) earlierRequested_ = true;
    observeTurn(snapshot.messages);
    present(std::move(records));
}

void NativeConversationView::observeTurn(const std::vector<SessionMessage>& messages) {
    const auto last = [&](std::string_view role) -> const SessionMessage* {
        const auto found = std::find_if(messages.rbegin(), messages.rend(),
                                        [&](const SessionMessage& m) { return m.role == role; });
        return found == messages.rend() ? nullptr : &*found;
    };
    const auto* prompt = last("user");
    if (!prompt || !prompt->timestamp) return;
    const auto* reply = last("assistant");
    emit turnObserved(*prompt->timestamp, reply ? reply->timestamp : std::nullopt);
}

// The entry is stored again only when the terminal did not change while the page was read.
void NativeConversationView::keepPresentation(const std::optional<Presentations::Frame>& atStart) {
    if (!cache_) return;
    auto now = frame_ ? frame_() : std::nullopt;
    if (now != atStart) now.reset();
    cache_->remove(source_);
    if (now) cache_->store(source_, now, feed_, records_, turns_, before_, place_);
    recordedFrame_ = std::move(now);
}

void NativeConversationView::setRecords(std::vector<ConversationHistoryRecord> records,
                                        std::optional<std::string> before) {
    state_ = ReadState::current;
    turns_.clear();
    before_ = std::move(before);
    present(std::move(records));
}

void NativeConversationView::setTextSize(int pixels) { text_->setTextSize(pixels); }

void NativeConversationView::present(std::vector<ConversationHistoryRecord> records) {
    records_ = std::move(records);
    render();
}

void NativeConversationView::toggleGroup(const std::string& promptID) { reader_->toggleGroup(promptID); }

void NativeConversationView::collapseAll() { reader_->collapseAll(); }

void NativeConversationView::render() {
    text_->setCanLoadEarlier(before_.has_value());
    reader_->render(records_, working_, turns_, providerTurn_);
    showStatus();
}

void NativeConversationView::showStatus() {
    const bool empty = records_.empty();
    status_->setVisible(empty && state_ != ReadState::opening);
    status_->setText(state_ == ReadState::unavailable ? tr("Conversation history is unavailable.")
                                                      : tr("Waiting for the first message"));
    fullTerminal_->setVisible(empty && state_ == ReadState::unavailable);
}

}  // namespace quorlex::conversation
