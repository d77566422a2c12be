/*
 * Reads a transcript on worker threads and shows its messages in a reader, dropping the oldest as
 * it grows. Showing the widget starts a coroutine loop that reads a batch, merges it into the
 * message list, renders, and pauses once it has caught up; hiding it stops the loop. A second
 * coroutine fetches older pages and puts them in front of the same list. Both compare a counter
 * and a cancellation token after their read, because the answer may arrive after a stop, a restart
 * or the widget's destruction.
 */
#include "conversation/OriginalConversationView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "client/CancellableSleep.hpp"
#include "client/WorkerPools.hpp"
#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "conversation/TerminalConversationHistoryView.hpp"
#include "ui/Divider.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::conversation {

namespace {

struct LiveRead {
    LiveBatch batch;
    std::vector<ConversationHistoryRecord> records;
};

struct EarlierRead {
    std::vector<ConversationHistoryRecord> records;
    std::optional<std::uint64_t> earlier;
};

// Takes its arguments by value and moves them into the job, so the worker holds no reference to
// the view or to the loop's cursor.
QCoro::Task<LiveRead> readLiveOnWorker(TranscriptSource source, std::optional<LiveCursor> cursor) {
    auto job = [source = std::move(source), cursor = std::move(cursor)] {
        auto batch = readLive(source, cursor);
        // The records are built before the batch is moved into the result, since they are made
        // from its messages.
        auto records = recordsFromTranscript(batch.messages);
        return LiveRead{std::move(batch), std::move(records)};
    };
    auto reading = client::onWorker(client::WorkPriority::utility, std::move(job));
    co_return co_await std::move(reading);
}

QCoro::Task<EarlierRead> readPageOnWorker(TranscriptSource source, std::uint64_t before,
                                          client::CancellationToken cancel) {
    // The callback holds its own copy of the token, so it stays callable on the worker even when
    // the view is gone.
    source.cancelled = [cancel] { return cancel.isCancelled(); };
    auto job = [source = std::move(source), before] {
        auto page = readPage(source, before);
        return EarlierRead{recordsFromTranscript(page.messages), page.earlier};
    };
    auto reading = client::onWorker(client::WorkPriority::utility, std::move(job));
    co_return co_await std::move(reading);
}

// The public messages of a Codex transcript are its event records.
TranscriptSource publicMessages(TranscriptSource source) {
    if (source.dialect != TranscriptDialect::claude) source.dialect = TranscriptDialect::codexEvents;
    return source;
}

// Every activity other than working reads as "Ready"; an unset one does not come here, as render()
// blanks the label instead.
const char* activityWord(Activity activity) { return activity == Activity::working ? "Working" : "Ready"; }

}  // namespace

// The two header labels take header_ as their parent, so header_ has to stay declared before them
// in the class: members are initialised in declaration order.
OriginalConversationView::OriginalConversationView(TranscriptSource source, std::optional<QString> device,
                                                   QWidget* parent)
    : QWidget(parent),
      source_(publicMessages(std::move(source))),
      device_(std::move(device)),
      header_(new QWidget(this)),
      activityLabel_(new QLabel(header_)),
      where_(new QLabel(header_)),
      lineage_(new ConversationLineageSlot(this)),
      waiting_(new QLabel(QString::fromUtf8(waitingText), this)),
      reader_(new NativeConversationView(nullptr, this)) {
    setObjectName(QStringLiteral("originalConversation"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* lines = new QVBoxLayout(header_);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 6, 8, 0);
    row->setSpacing(7);
    auto* eye = new QLabel(header_);
    eye->setPixmap(ui::symbolIcon(QStringLiteral("eye")).pixmap(14, 14));
    eye->setAccessibleName(QString());
    auto* live = new QLabel(tr(liveText), header_);
    live->setFont(ui::uiFont(12, QFont::DemiBold));
    activityLabel_->setFont(ui::uiFont(12));
    activityLabel_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(eye);
    row->addWidget(live);
    row->addStretch(1);
    row->addWidget(activityLabel_);
    lines->addLayout(row);
    where_->setFont(ui::uiFont(12));
    where_->setForegroundRole(QPalette::PlaceholderText);
    where_->setWordWrap(true);
    where_->setContentsMargins(8, 0, 8, 6);
    if (device_)
        where_->setText(QStringLiteral("Type in the original terminal on ") + *device_ +
                        QStringLiteral(". You can continue here when it closes."));
    lines->addWidget(where_);
    lines->addWidget(ui::divider(header_));
    header_->setVisible(device_.has_value());
    column->addWidget(header_);

    waiting_->setFont(ui::uiFont(12));
    waiting_->setForegroundRole(QPalette::PlaceholderText);
    waiting_->setContentsMargins(8, 8, 8, 8);
    waiting_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(lineage_);
    // The waiting text and the reader have the same stretch, and render() shows just one of them,
    // so whichever is visible fills the space under the header.
    column->addWidget(waiting_, 1);
    column->addWidget(reader_, 1);

    reader_->text().setOffersLatest(true);
    // Where the header says to type elsewhere, this view is what the user reads: it takes the
    // keyboard once its messages are in.
    reader_->text().setTakesFocusOnLoad(device_.has_value());
    connect(reader_, &NativeConversationView::linkActivated, this, &OriginalConversationView::linkActivated);
    connect(reader_, &NativeConversationView::earlierWanted, this, &OriginalConversationView::requestEarlier);
    render();
}

OriginalConversationView::~OriginalConversationView() { stop(); }

// Stopping before starting gives the new source a fresh run number and token. A hidden view only
// stores the source; showEvent starts the read later.
void OriginalConversationView::setSource(TranscriptSource source) {
    source_ = publicMessages(std::move(source));
    stop();
    if (isVisible()) start();
}

void OriginalConversationView::setTextSize(int pixels) { reader_->setTextSize(pixels); }

void OriginalConversationView::setPromptFocus(std::shared_ptr<const terminal::SessionPromptFocus> focus) {
    reader_->text().setPromptFocus(std::move(focus));
}

void OriginalConversationView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // setSource() may already have started the loop, and a second one would append the same
    // messages twice.
    if (!following_) start();
}

void OriginalConversationView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stop();
}

void OriginalConversationView::start() {
    following_ = true;
    cancel_.emplace();
    // Dropping the task does not end the coroutine: it goes on by itself until one of its checks
    // fails. Hence the run number and the token are its only leash.
    [[maybe_unused]] auto task = follow(++run_, source_, cancel_->token());
}

// The reads under way stop at their next check; their answers are dropped.
void OriginalConversationView::stop() {
    following_ = false;
    // Raising both counters makes answers already on their way stale, even those of reads that
    // finished before they noticed the cancellation. Clearing loadingEarlier_ is needed too,
    // because the dropped page read returns without resetting it and would block later requests.
    ++run_;
    if (cancel_) cancel_->cancel();
    cancel_.reset();
    if (earlierCancel_) earlierCancel_->cancel();
    earlierCancel_.reset();
    loadingEarlier_ = false;
    ++earlierRequest_;
}

// The source and token are copies owned by the coroutine, as source_ and cancel_ may be replaced
// while it is suspended.
QCoro::Task<void> OriginalConversationView::follow(std::uint64_t run, TranscriptSource source,
                                                   client::CancellationToken cancel) {
    QPointer<OriginalConversationView> self(this);
    source.cancelled = [cancel] { return cancel.isCancelled(); };
    std::optional<LiveCursor> cursor;
    for (;;) {
        std::optional<LiveRead> read;
        bool failed = false;
        try {
            auto reading = readLiveOnWorker(source, cursor);
            read = co_await std::move(reading);
        } catch (...) {
            failed = true;
        }
        // The pointer is tested first, because run_ can be read only while the view exists. A
        // failure that comes from a stopped run ends here and is not reported.
        if (!self || run != run_ || cancel.isCancelled()) co_return;
        if (failed) {
            transcriptFailed();
            co_return;
        }
        // The first read of a start, or a cursor that went back, replaces what is shown.
        if (!cursor || read->batch.cursor.offset < cursor->offset) {
            // For example, a cursor that falls from offset 900 to 200 means the earlier content no
            // longer matches, so the list is replaced rather than extended. The first record's
            // offset then marks where an older page would end; with no records there is nothing to
            // ask for.
            messages_ = std::move(read->records);
            earlier_ = messages_.empty() ? std::nullopt : messages_.front().fileOffset;
            keepNewest();
        } else if (!read->records.empty()) {
            messages_.insert(messages_.end(), std::make_move_iterator(read->records.begin()),
                             std::make_move_iterator(read->records.end()));
            // Room is made at the far end from the reader: while they read further up, the
            // pages they asked for stay.
            if (reader_->text().atBottom()) keepNewest();
        }
        // A batch without an activity leaves the last known word standing.
        if (read->batch.activity) activity_ = read->batch.activity;
        // Asked of the batch's messages, since the records have been moved from by now.
        const bool brought = !read->batch.messages.empty();
        render();
        // A batch that stops short of the end is followed by the next read at once, without a
        // pause, so a long backlog is worked through quickly.
        if (read->batch.caughtUp) {
            if (brought) observeTurn();
            try {
                // An unset activity does not equal working, so it gets the longer pause of 450 ms
                // instead of 150 ms. An exception here ends the loop quietly, without emptying the
                // view.
                co_await client::sleepFor(activity_ == Activity::working ? workingPause : idlePause, cancel);
            } catch (...) {
                co_return;
            }
            if (!self || run != run_) co_return;
        }
        // Replaced only at the end of a round, because the comparison above needs the previous
        // offset next to the new one.
        cursor = std::move(read->batch.cursor);
    }
}

void OriginalConversationView::requestEarlier() {
    // The reader may ask repeatedly while it is scrolled up; one page is read at a time, and none
    // when no older offset is known.
    if (!earlier_ || loadingEarlier_) return;
    loadingEarlier_ = true;
    earlierCancel_.emplace();
    [[maybe_unused]] auto task = readEarlier(++earlierRequest_, source_, *earlier_, earlierCancel_->token());
}

QCoro::Task<void> OriginalConversationView::readEarlier(std::uint64_t request, TranscriptSource source,
                                                        std::uint64_t before, client::CancellationToken cancel) {
    QPointer<OriginalConversationView> self(this);
    std::optional<EarlierRead> read;
    try {
        auto reading = readPageOnWorker(std::move(source), before, cancel);
        read = co_await std::move(reading);
    } catch (...) {
        read.reset();
    }
    if (!self || request != earlierRequest_ || cancel.isCancelled()) co_return;
    // Reset only past the check above: an outdated answer must not clear the flag of a newer
    // request.
    loadingEarlier_ = false;
    if (!read) {
        transcriptFailed();
        co_return;
    }
    // The page is older than everything held, so it goes in front. It is not trimmed here, as that
    // would throw away what the user has just asked for.
    messages_.insert(messages_.begin(), std::make_move_iterator(read->records.begin()),
                     std::make_move_iterator(read->records.end()));
    earlier_ = read->earlier;
    render();
}

// Serves both the live read and the page read. The signal comes last, so a receiver finds the view
// already emptied and may replace it.
void OriginalConversationView::transcriptFailed() {
    messages_.clear();
    earlier_.reset();
    activity_.reset();
    render();
    emit invalidated();
}

// A transcript may grow without end: the oldest messages go, and become the earlier page again.
void OriginalConversationView::keepNewest() {
    if (messages_.size() <= keptMessages) return;
    // The size check above keeps the iterator in range and front() valid. With 640 messages the
    // first 40 go, and earlier_ becomes the offset of the former 41st, so the next page ends just
    // before it.
    messages_.erase(messages_.begin(), messages_.end() - static_cast<std::ptrdiff_t>(keptMessages));
    earlier_ = messages_.front().fileOffset;
}

// Searches backwards for the newest prompt and, independently, the newest reply, which may be
// older than that prompt. With a prompt at 100, a reply at 130 and a prompt at 200 it emits 200
// and 130. Without a dated prompt nothing is emitted.
void OriginalConversationView::observeTurn() {
    if (!observesTurns_) return;
    const auto you = std::find_if(messages_.rbegin(), messages_.rend(),
                                  [](const ConversationHistoryRecord& r) { return r.fromUser(); });
    if (you == messages_.rend() || !you->timestamp) return;
    const auto reply = std::find_if(messages_.rbegin(), messages_.rend(),
                                    [](const ConversationHistoryRecord& r) { return !r.fromUser(); });
    emit turnObserved(*you->timestamp, reply == messages_.rend() ? std::nullopt : reply->timestamp);
}

void OriginalConversationView::render() {
    activityLabel_->setText(activity_ ? QString::fromLatin1(activityWord(*activity_)) : QString());
    activityLabel_->setVisible(activity_.has_value());
    const bool empty = messages_.empty();
    lineage_->setVisible(empty);
    waiting_->setVisible(empty);
    reader_->setVisible(!empty);
    reader_->setWorking(activity_ == Activity::working);
    // The reader takes its page marker as text, so offset 5120 is passed as "5120"; no marker
    // means there is no older page.
    reader_->setRecords(messages_, earlier_ ? std::optional(std::to_string(*earlier_)) : std::nullopt);
}

}  // namespace quorlex::conversation
