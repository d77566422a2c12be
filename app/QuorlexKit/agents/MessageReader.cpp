/*
 * Shows the earlier conversation of one session, paged from newest to oldest, over its terminal. A
 * run tries the daemon's native history first, then a transcript in this user's home, and last the
 * excerpts recorded in the session snapshot. Triggers set loading_ and call start(), which gives
 * the run a number. Coroutines compare that number with run_ after a wait and drop their results
 * when it has moved on. Results are gathered in locals and committed together, so an abandoned run
 * leaves the cursor and the records consistent. render() then derives the widgets' state from the
 * members.
 */
#include "agents/MessageReader.hpp"

#include <QDateTime>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

#include "agents/InspectorDivider.hpp"
#include "client/WorkerPools.hpp"
#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationReader.hpp"
#include "conversation/HistoryImageSource.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/TerminalConversationHistoryView.hpp"
#include "model/QuorRPCError.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"
#include "store/conversation/ConversationStore.hpp"
#include "store/conversation/SessionHistorySocket.hpp"
#include "terminal/TerminalImagePaste.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "ui/LinkedText.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::agents {

namespace {

namespace code = quor_protocol::error_code;

// Daemon codes after which a first native read gives way to the excerpts without a failure.
bool quietRefusal(const std::exception_ptr& failure) {
    // An exception_ptr can be told apart only by throwing it again, so the pointer must not be
    // null here. The answer decides whether the retry button stands over the excerpts.
    try {
        std::rethrow_exception(failure);
    } catch (const QuorRPCError& error) {
        const auto& c = error.code();
        return error.kind() == QuorRPCError::Kind::daemonError &&
               (c == code::history_unavailable || c == code::unknown_method ||
                c == code::method_not_found || c == code::insufficient_scope);
    } catch (...) {
        return false;
    }
}

// Failures after which only a fresh start from the newest page helps.
bool needsRestart(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SessionMessagePages::Rejected&) {
        // A page that the pager itself refused counts like an invalid cursor: asking again from
        // the same place would not help, so retryHistory() drops what was read and begins anew.
        return true;
    } catch (const QuorRPCError& error) {
        return error.kind() == QuorRPCError::Kind::daemonError &&
               (error.code() == code::history_cursor_invalid ||
                error.code() == code::history_unavailable);
    } catch (...) {
        return false;
    }
}


// Off the main thread: every read converts the whole merged list again, and a long history's
// texts are long. Records of unchanged messages are taken over, not parsed again.
QCoro::Task<std::vector<conversation::ConversationHistoryRecord>> converted(
    std::vector<SessionMessage> messages, std::vector<conversation::ConversationHistoryRecord> existing,
    client::CancellationToken cancel) {
    // A run superseded while converting stops within a message: its records are dropped anyway.
    auto job = [messages = std::move(messages), existing = std::move(existing), cancel = std::move(cancel)] {
        // The job owns its copies of the messages and the old records, so it does not depend on
        // the reader still existing while the worker runs.
        return conversation::buildRecords(messages, existing, cancel);
    };
    auto converting = client::onWorker(client::WorkPriority::userInitiated, std::move(job));
    co_return co_await std::move(converting);
}

QCoro::Task<std::optional<terminal::TerminalConversationHistory>> resolveInHome(std::string sessionID) {
    auto job = [sessionID = std::move(sessionID), home = QDir::homePath().toStdString()] {
        return terminal::TerminalConversationHistory::resolve(sessionID, home);
    };
    auto resolving = client::onWorker(client::WorkPriority::userInitiated, std::move(job));
    co_return co_await std::move(resolving);
}

}  // namespace

// Freezes what a reader needs to know about its session and connection. The turns are copied too,
// so the excerpts shown later are those of this moment, not of a newer snapshot.
SessionMessageRequest SessionMessageRequest::make(const SessionSnapshot& session,
                                                  const store::QuorAppStore& store) {
    SessionMessageRequest out;
    out.id = QUuid::createUuid();
    out.sessionID = session.id;
    out.startedAt = session.startedAt;
    out.deviceID = session.deviceId;
    out.turns = session.turns;
    out.client = store.client();
    out.generation = store.terminalInputGeneration();
    const auto& state = store.connectionState();
    const DeviceSummary* device = store.radozuDevice(session);
    out.nativeSocket = store::sessionHistorySocket(session, state, device);
    // All three must hold: a live socket, a known device and a session whose transcript can lie in
    // this home. The device test also keeps the home lookup away when the store knows no device
    // for the session.
    out.canReadImport = state.kind == store::ConnectionBadgeState::Kind::liveSocket && device &&
                        readsOwnTranscript(session, state.where, terminal::unchangedDefaultSocketPath());
    return out;
}

// Only a shell of this machine, served by this user's own daemon at its usual socket, can
// have its transcript in this home; the paths are compared as text, links unresolved.
bool SessionMessageRequest::readsOwnTranscript(const SessionSnapshot& session, const std::string& socketPath,
                                               const std::string& defaultSocketPath) {
    // Because the paths are compared as text, "/tmp/a.sock" and "/tmp/./a.sock" count as different
    // and the home transcript is then not looked for.
    return session.kind == SessionKind::shell && session.deviceId == "local" && socketPath == defaultSocketPath;
}

// The session id alone is not enough: a different start time, client or input generation also
// makes the request foreign. The turns are not compared, so a snapshot that merely gained turns
// still matches.
bool SessionMessageRequest::belongsTo(const SessionSnapshot& session,
                                      const store::QuorAppStore& store) const {
    return client == store.client() && generation == store.terminalInputGeneration() &&
           deviceID == session.deviceId && sessionID == session.id &&
           startedAt == session.startedAt;
}

// Builds the widgets and renders the initial state without calling start(), so no page is read
// until the reader is shown. A page source or transcript lookup passed in takes the place of the
// default one.
MessageReader::MessageReader(SessionMessageRequest request, QWidget* parent, PageSource pages,
                             TranscriptLookup lookup)
    : QWidget(parent),
      request_(std::move(request)),
      pages_(std::move(pages)),
      lookup_(std::move(lookup)),
      title_(new QLabel(this)),
      busy_(new QProgressBar(this)),
      retry_(new QPushButton(this)),
      oversized_(new QLabel(tr("Some oversized records were skipped."), this)),
      transcript_(new conversation::HistoryTextView(this)),
      responses_(new conversation::ConversationReader(*transcript_, *this)),
      lineage_(new conversation::ConversationLineageSlot(this)),
      emptyPanel_(new QWidget(this)),
      emptyTitle_(new QLabel(emptyPanel_)),
      emptyDescription_(new QLabel(emptyPanel_)),
      back_(new QPushButton(tr("Back to session"), this)) {
    setObjectName(QStringLiteral("messageReader"));
    if (!pages_) {
        // The default source captures copies of the request's fields rather than the reader, so a
        // call under way does not reach back into it.
        pages_ = [client = request_.client, socket = request_.nativeSocket.value_or(""),
                  id = request_.sessionID, startedAt = request_.startedAt](
                     std::optional<std::string> before, client::CancellationToken cancel) {
            return store::ConversationStore::readHistoryPage(client, socket, {id, startedAt, std::move(before)},
                                                             std::move(cancel));
        };
    }
    if (!lookup_) lookup_ = resolveInHome;
    conversation::showHistoryImages(*transcript_, request_.client, request_.nativeSocket, request_.deviceID,
                                    request_.sessionID, request_.startedAt);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    // Holds everything but the imported transcript's view, so showImported() can hide it in one
    // step and put that view beside it in the outer layout.
    stack_ = new QWidget(this);
    whole->addWidget(stack_);
    auto* column = new QVBoxLayout(stack_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(32);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 0, 8, 0);
    title_->setFont(ui::uiFont(12.5, QFont::DemiBold));
    auto* bar = static_cast<QProgressBar*>(busy_);
    // An empty range makes the bar a moving busy indicator, as the number of pages still to come
    // is unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(60, 8);
    bar->setAccessibleName(tr("Loading conversation"));
    retry_->setFlat(true);
    headerRow->addWidget(title_);
    headerRow->addStretch(1);
    headerRow->addWidget(busy_);
    headerRow->addWidget(retry_);
    column->addWidget(header);
    column->addWidget(inspectorDivider(this));

    oversized_->setFont(ui::uiFont(11));
    oversized_->setForegroundRole(QPalette::PlaceholderText);
    oversized_->setContentsMargins(8, 4, 8, 4);
    column->addWidget(oversized_);

    column->addWidget(&responses_->toolbarRow());
    column->addWidget(transcript_, 1);
    // What the reader shows is read, not typed beside: it takes the keyboard, at the
    // terminal's text size, which it follows.
    transcript_->setTakesFocusOnLoad(true);
    transcript_->setTextSize(terminal::TerminalTextSize::current());
    // The text view is the connection's context object, so the connection ends with the view whose
    // pointer the lambda holds.
    connect(&terminal::TerminalTextSize::shared(), &terminal::TerminalTextSize::changed, transcript_,
            [text = transcript_](int size) { text->setTextSize(size); });

    auto* panel = new QVBoxLayout(emptyPanel_);
    auto* icon = new QLabel(emptyPanel_);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("text.bubble"), 32,
                                     palette().color(QPalette::PlaceholderText)));
    emptyTitle_->setFont(ui::uiFont(15, QFont::Bold));
    emptyDescription_->setForegroundRole(QPalette::PlaceholderText);
    emptyDescription_->setWordWrap(true);
    panel->addStretch(1);
    panel->addWidget(icon, 0, Qt::AlignHCenter);
    panel->addWidget(emptyTitle_, 0, Qt::AlignHCenter);
    panel->addWidget(emptyDescription_, 0, Qt::AlignHCenter);
    panel->addStretch(1);
    column->addWidget(lineage_);
    column->addWidget(emptyPanel_, 1);
    column->addWidget(inspectorDivider(this));

    auto* footer = new QWidget(this);
    footer->setFixedHeight(32);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 0, 8, 0);
    back_->setIcon(ui::symbolIcon(QStringLiteral("arrow.down")));
    back_->setFlat(true);
    back_->setToolTip(tr("Scroll down at the end of the conversation, or press Escape."));
    footerRow->addStretch(1);
    footerRow->addWidget(back_);
    column->addWidget(footer);

    // The shortcut belongs to stack_, so it works only while the focus is inside it. The imported
    // transcript's view lies outside and reports its own close request.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), stack_);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &MessageReader::closeRequested);
    connect(back_, &QPushButton::clicked, this, &MessageReader::closeRequested);
    connect(retry_, &QPushButton::clicked, this, &MessageReader::retryHistory);
    connect(responses_, &conversation::ConversationReader::linkActivated, this, &MessageReader::linkActivated);
    // Folding or unfolding a group changes no record, so render() would skip the text because
    // shownChanged_ is unset. The same records are therefore drawn again directly.
    connect(responses_, &conversation::ConversationReader::groupsChanged, this,
            [this] { responses_->render(shown_, false, {}, std::nullopt); });
    connect(transcript_, &conversation::HistoryTextView::earlierRequested, this, &MessageReader::loadEarlier);
    render();
}

// The read under way sees itself stale before its call is cancelled, so it touches nothing.
MessageReader::~MessageReader() {
    ++run_;
    readCancel_.cancel();
}

// Off screen nothing is read: the run under way is cancelled and changes nothing; the read it
// was making is made again when the reader is back.
void MessageReader::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimizing, and do not stop the read.
    // Otherwise loading_ stays true beside stopped_, and that pair is what showEvent() looks for
    // to start again.
    if (event->spontaneous() || !loading_ || stopped_) return;
    ++run_;
    readCancel_.cancel();
    stopped_ = true;
}

// The first read waits for the first show, as does every read asked for while off screen.
void MessageReader::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stopped_ && loading_) start();
}

// Tells whether older messages can be asked for. For excerpts the text only marks that some
// remain, since excerptPageIn() pages by excerptIndex_. After a failed native page there is no
// cursor, so scrolling up does not repeat the failing read; the retry button does.
std::optional<std::string> MessageReader::earlierCursor() const {
    if (source_ == Source::native && !failedPage_) return paging_.before;
    if (source_ == Source::excerpts && excerptIndex_ > 0)
        return "excerpts/" + std::to_string(excerptIndex_);
    return std::nullopt;
}

void MessageReader::loadEarlier() {
    // Excerpts may be showing because a native read failed, with failedPage_ still set for the
    // retry button. They must page on all the same, so the flag blocks only the other sources.
    if (loading_ || (source_ != Source::excerpts && failedPage_) || !earlierCursor()) return;
    loading_ = true;
    ++attempt_;
    render();
    start();
}

// Has two forms. After a plain page failure the cursor and the pieces stay, and the same page is
// asked for again. When a restart is needed, or excerpts are showing, everything read is cleared
// and the source is chosen afresh, which gives the native history another chance.
void MessageReader::retryHistory() {
    if (loading_) return;
    if (restartNeeded_ || source_ == Source::excerpts) {
        source_ = Source::choosing;
        paging_ = {};
        nativePieces_.clear();
        records_.clear();
        shown_.clear();
    }
    loading_ = true;
    failedPage_ = false;
    restartNeeded_ = false;
    ++attempt_;
    render();
    start();
}

// Starts the one current run. loading_ must already be true, because a start refused while off
// screen is made up for in showEvent() only if it is.
void MessageReader::start() {
    if (!isVisible()) {
        stopped_ = true;
        return;
    }
    stopped_ = false;
    // The old run's token is cancelled before a new one is made, so the new run does not begin
    // cancelled. Raising run_ then makes the old run stale even if its call still returns a
    // result.
    readCancel_.cancel();
    readCancel_ = {};
    [[maybe_unused]] auto run = loadHistory(++run_);
}

QCoro::Task<void> MessageReader::loadHistory(int run) {
    // Kept from the beginning of the run, since it tells a failed first read, which falls back,
    // from a failed later page, which keeps what is shown.
    const Source starting = source_;
    if (request_.nativeSocket && starting != Source::excerpts) {
        auto reading = readNative(run, starting, readCancel_.token());
        co_await std::move(reading);
    } else if (starting == Source::choosing) {
        auto falling = fallback(run);
        co_await std::move(falling);
    } else {
        auto paging = excerptPageIn(run);
        co_await std::move(paging);
    }
}

// True when the run went on to the fallback.
QCoro::Task<bool> MessageReader::readNative(int run, Source starting, client::CancellationToken cancel) {
    QPointer<MessageReader> self(this);
    // The pointer is tested first: the reader may have been destroyed during a wait, and run_ can
    // then no longer be read.
    const auto stale = [&] { return !self || self->run_ != run; };
    // The cursor advances on a copy, which replaces paging_ only at the end. A failed or
    // superseded read can thus be repeated from the same place.
    SessionMessagePages copy = paging_;
    std::vector<SessionMessage> batch;
    std::vector<SessionMessage> merged;
    std::vector<conversation::ConversationHistoryRecord> shown;
    std::exception_ptr failure;
    try {
        auto reading = pages_(copy.before, cancel);
        auto page = co_await std::move(reading);
        if (stale()) co_return false;
        batch = copy.accept(page, request_.sessionID, request_.startedAt);
        // A long message whose pieces straddle the page boundary is read to its first piece.
        const auto head = batch.empty() ? std::nullopt : parseMessageID(batch.front().id);
        // The second part of a message id is the piece's number, counted from 0. If the page
        // begins with piece 2 of a message, older pages are put in front until the batch begins
        // with that message's piece 0 or with another message. An empty page leaves the front as
        // it is, so reading goes on until no cursor is left.
        if (head && head->second >= 1) {
            while (copy.before) {
                auto older = pages_(copy.before, cancel);
                auto more = co_await std::move(older);
                if (stale()) co_return false;
                auto admitted = copy.accept(more, request_.sessionID, request_.startedAt);
                batch.insert(batch.begin(), admitted.begin(), admitted.end());
                const auto first = batch.empty() ? std::nullopt : parseMessageID(batch.front().id);
                if (!first || first->first != head->first || first->second < 1) break;
            }
        }
        // The batch is older than what was read before, so the known pieces go behind it. The
        // whole unmerged list is merged again, which lets a message join up across separate reads.
        batch.insert(batch.end(), nativePieces_.begin(), nativePieces_.end());
        merged = mergedMessages(batch);
        auto converting = converted(merged, shown_, cancel);
        shown = co_await std::move(converting);
    } catch (...) {
        // Only stored here, because a coroutine may not co_await inside a catch handler and the
        // fallback has to be awaited.
        failure = std::current_exception();
    }
    // Checked before the failure is looked at: a cancelled run may end in an exception, and that
    // must not appear as a failed page.
    if (stale()) co_return false;
    if (failure) {
        if (starting == Source::choosing) {
            // A refusal such as unknown_method leads to the excerpts with no retry button. Any
            // other failure, for example a lost connection, leads there too but keeps the button.
            failedPage_ = !quietRefusal(failure);
            auto falling = fallback(run);
            co_await std::move(falling);
            co_return true;
        }
        failedPage_ = true;
        restartNeeded_ = needsRestart(failure);
        loading_ = false;
        render();
        co_return false;
    }
    // From here to render() nothing is awaited, so the source, cursor, pieces and records change
    // together.
    source_ = Source::native;
    paging_ = std::move(copy);
    nativePieces_ = std::move(batch);
    records_ = std::move(merged);
    present(std::move(shown));
    loading_ = false;
    render();
    // Keep reading back until a page gives something to show or the history ends.
    if (records_.empty()) loadEarlier();
    co_return false;
}

// Tries the transcript in this user's home first, where the request allows it, and otherwise turns
// the session's recorded turns into messages.
QCoro::Task<void> MessageReader::fallback(int run) {
    QPointer<MessageReader> self(this);
    if (request_.canReadImport) {
        auto looking = lookup_(request_.sessionID);
        auto found = co_await std::move(looking);
        if (!self || run_ != run) co_return;
        if (found) {
            imported_ = std::move(found);
            // Clearing loading_ also keeps a later showEvent() from starting another run behind
            // the imported view.
            loading_ = false;
            showImported();
            co_return;
        }
    }
    if (run_ != run) co_return;
    auto making = client::onWorker(client::WorkPriority::userInitiated,
                                   [turns = request_.turns] { return messagesFromExcerpts(turns); });
    auto messages = co_await std::move(making);
    if (!self || run_ != run) co_return;
    excerptMessages_ = std::move(messages);
    // Starts past the last message, so the first page taken is the newest one and each further
    // page lies just before it.
    excerptIndex_ = excerptMessages_.size();
    source_ = Source::excerpts;
    auto paging = excerptPageIn(run);
    co_await std::move(paging);
}

// Takes the page that ends at excerptIndex_ and puts it before what is shown. With a page size of
// 20 and an index of 50, it would take messages 30 to 49 and leave the index at 30; a last page
// may be shorter.
QCoro::Task<void> MessageReader::excerptPageIn(int run) {
    QPointer<MessageReader> self(this);
    // The comparison comes first because the type is unsigned: subtracting a whole page from a
    // smaller index would wrap to a huge number.
    const std::size_t lower = excerptIndex_ > excerptPage ? excerptIndex_ - excerptPage : 0;
    std::vector<SessionMessage> page(excerptMessages_.begin() + static_cast<std::ptrdiff_t>(lower),
                                     excerptMessages_.begin() +
                                         static_cast<std::ptrdiff_t>(excerptIndex_));
    std::vector<conversation::ConversationHistoryRecord> shown;
    bool failed = false;
    try {
        // No old records are passed, as this page shares no message with those already converted;
        // its records are simply put in front of them.
        auto converting = converted(page, {}, readCancel_.token());
        shown = co_await std::move(converting);
    } catch (...) {
        failed = true;
    }
    if (!self || run_ != run) co_return;
    loading_ = false;
    if (failed) {
        // excerptIndex_ has not moved yet, so the messages of the failed page are not skipped.
        failedPage_ = true;
        render();
        co_return;
    }
    page.insert(page.end(), records_.begin(), records_.end());
    records_ = std::move(page);
    shown.insert(shown.end(), shown_.begin(), shown_.end());
    present(std::move(shown));
    excerptIndex_ = lower;
    render();
}

// Taken to the text by the next render, once the text is shown.
void MessageReader::present(std::vector<conversation::ConversationHistoryRecord> shown) {
    // Equal records leave shownChanged_ alone, so a page that adds nothing to show does not draw
    // the text again.
    if (shown == shown_) return;
    shown_ = std::move(shown);
    shownChanged_ = true;
}

// Needs imported_ to be set, as it is dereferenced below. Close requests and links of the new view
// are passed on as this reader's own signals, so the owner need not know which view is showing.
void MessageReader::showImported() {
    // The transcript's own reader takes the whole pane; this reader pages no more.
    stack_->hide();
    overlay_ = new conversation::TerminalConversationHistoryView(
        conversation::TranscriptSource::codex(*imported_, conversation::TranscriptDialect::codexResponses),
        std::nullopt, {}, this);
    layout()->addWidget(overlay_);
    connect(overlay_, &conversation::TerminalConversationHistoryView::closeRequested, this,
            &MessageReader::closeRequested);
    connect(overlay_, &conversation::TerminalConversationHistoryView::linkActivated, this,
            &MessageReader::linkActivated);
    // The widgets that render() updates are hidden now, so the end of loading is announced here
    // directly.
    emit loadingChanged();
}

// Sets the widgets from the members alone, so callers change the state first and call this last.
// While loading with no records yet, neither the text nor the empty panel shows, only the busy
// bar.
void MessageReader::render() {
    const bool excerpts = source_ == Source::excerpts;
    title_->setText(excerpts ? tr("Recorded turn excerpts") : tr("Conversation history"));
    busy_->setVisible(loading_);
    retry_->setVisible(failedPage_);
    retry_->setText(restartNeeded_ ? tr("Reload history") : tr("Retry history"));
    oversized_->setVisible(paging_.skippedOversizedRecords);
    const bool showsRecords = !records_.empty();
    transcript_->setVisible(showsRecords);
    emptyPanel_->setVisible(!showsRecords && !loading_);
    lineage_->setVisible(!showsRecords && !loading_);
    transcript_->setCanLoadEarlier(earlierCursor().has_value());
    // The flag stays set until there are records to show, so the text is filled only after it has
    // been made visible above.
    if (showsRecords && shownChanged_) {
        shownChanged_ = false;
        // Turns fold into response groups as in the live conversation; the text view keeps the
        // reading place itself, as rows already shown keep their revision.
        responses_->render(shown_, false, {}, std::nullopt);
    }
    // The order of the cases matters: a failure outranks skipped records, and both outrank the
    // plain empty texts. After a failed native read and no recorded turns, the panel thus reports
    // the failure rather than missing excerpts.
    emptyTitle_->setText(failedPage_                        ? tr("Couldn’t load this conversation")
                         : paging_.skippedOversizedRecords ? tr("No displayable messages")
                         : excerpts                         ? tr("No recorded turn excerpts")
                                                            : tr("No saved messages"));
    emptyDescription_->setText(
        failedPage_ ? tr("Retry the history read on this connection.")
        : excerpts  ? tr("This connection has no public turn excerpts for this session.")
                    : tr("There are no readable public messages in the pages checked."));
    // Sent on every render, even if loading_ did not change, so receivers must cope with repeats.
    emit loadingChanged();
}

}  // namespace quorlex::agents
