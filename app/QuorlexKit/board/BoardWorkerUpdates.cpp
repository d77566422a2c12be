/*
 * Builds the block that shows who works a board task and what the agent last said. The constructor
 * and `update` refill the labels from the stored entry, worker and proof, while a coroutine loop
 * polls the native conversation and puts each result in `native_`. Both paths end in
 * `showConversation`, which picks the messages to show and starts a Markdown render on a worker
 * when they differ from the last ones. Coroutines can outlive the widget or be overtaken, so after
 * a suspension they check a `QPointer`, a serial number and the worker's identity before touching
 * members.
 */
#include "board/BoardWorkerUpdates.hpp"

#include <QDateTime>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "board/BoardRecordFields.hpp"
#include "board/BoardViewStyle.hpp"
#include "client/CancellableSleep.hpp"
#include "client/WorkerPools.hpp"
#include "store/QuorAppStore.hpp"
#include "store/conversation/ConversationStore.hpp"

namespace quorlex::board {

namespace {

// The size is passed along, so a zero byte inside the string does not cut the text short.
QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* line(QWidget* parent, int pixels, bool bold, bool secondary, const char* name) {
    QLabel* l = textLine(QString(), pixels, bold, parent, secondary);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// True for the empty string too. The `unsigned char` parameter matters: `std::isspace` is
// undefined for negative values, which UTF-8 bytes can be where `char` is signed.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Judges by shape alone: 36 characters with dashes at the four UUID places, at least 12 hex digits
// and nothing else, or at least 24 letters and digits and nothing else. "a1b2c3d4e5f6" counts as
// generated, while "a1b2c3" is too short for any of the three.
bool looksGenerated(const std::string& id) {
    const bool uuid = id.size() == 36 && id[8] == '-' && id[13] == '-' && id[18] == '-' && id[23] == '-';
    const bool hex = id.size() >= 12 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
                         return std::isxdigit(c) != 0;
                     });
    const bool token = id.size() >= 24 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
                           return std::isalnum(c) != 0;
                       });
    return uuid || hex || token;
}

// Runs off the GUI thread, so it works only on its argument and on a document local to each pass,
// and touches no widget. Each call gives every record a new revision, even when the message is the
// same as before.
std::vector<BoardWorkerUpdates::Record> renderMessages(const std::vector<SessionMessage>& messages) {
    std::vector<BoardWorkerUpdates::Record> out;
    for (const auto& m : messages) {
        BoardWorkerUpdates::Record r;
        r.id = m.id;
        r.revision = QUuid::createUuid();
        r.timestamp = m.timestamp;
        r.text = m.text;
        QTextDocument document;
        document.setMarkdown(text(m.text), QTextDocument::MarkdownDialectGitHub);
        r.markdown = document.toHtml();
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

std::vector<SessionMessage> recentAgentMessages(const std::vector<SessionMessage>& messages) {
    std::vector<SessionMessage> out;
    for (const auto& m : messages)
        if (m.role == "assistant" && !blank(m.text)) out.push_back(m);
    // Drops from the front, so the newest remain: with 8 matching messages and a limit of 6, the
    // first 2 go.
    if (out.size() > BoardWorkerUpdates::recentLimit)
        out.erase(out.begin(), out.end() - BoardWorkerUpdates::recentLimit);
    return out;
}

// The pointer leads into the caller's `proof`, so it is valid only as long as that object lives
// and its attempts are not changed. An active id that matches no listed attempt gives null, just
// as a missing proof does.
const store::BoardManagedAttempt::Attempt* proofActiveAttempt(
    const std::optional<store::BoardManagedAttempt>& proof) {
    if (!proof || !proof->task.activeAttemptId) return nullptr;
    for (const auto& a : proof->attempts)
        if (a.id == *proof->task.activeAttemptId) return &a;
    return nullptr;
}

std::optional<std::string> workerDeviceName(const std::string& deviceID,
                                            const std::vector<DeviceSummary>& devices) {
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    };
    // Ids are compared without regard to ASCII case. A device whose name is blank is passed over,
    // which leaves the id itself as the candidate below.
    for (const auto& d : devices)
        if (lower(d.id) == lower(deviceID) && !blank(d.name)) return d.name;
    // "build-host.2" passes as a name. An id that is empty, longer than 60 bytes, generated in
    // shape or holding another character, such as a slash, yields no name, and the status line
    // then leaves the device out.
    const bool readable =
        !deviceID.empty() && deviceID.size() <= 60 && !looksGenerated(deviceID) &&
        std::all_of(deviceID.begin(), deviceID.end(), [](unsigned char c) {
            return std::isalnum(c) || c == ' ' || c == '-' || c == '_' || c == '.';
        });
    return readable ? std::optional(deviceID) : std::nullopt;
}

std::string workerStatusLine(const store::BoardTaskWorker& worker,
                             const std::optional<store::BoardManagedAttempt>& proof,
                             const std::vector<DeviceSummary>& devices) {
    std::string status;
    // The active attempt's state takes precedence; the session's own phase is used only when the
    // proof names no attempt. For epoch 3, a running attempt and a device called Studio the line
    // reads "Attempt 3 · Running · Studio".
    if (const auto* attempt = proofActiveAttempt(proof))
        status = attempt->state == "running" ? "Running" : store::boardTaskStatus(attempt->state);
    else
        status = SessionActivity::title(SessionActivity(worker.session).phase);
    std::string out = "Attempt " + std::to_string(worker.identity.epoch) + " \u00B7 " + status;
    if (const auto name = workerDeviceName(worker.identity.device, devices)) out += " \u00B7 " + *name;
    return out;
}

// The header only declares this type, and `unique_ptr` needs it complete to delete it, so the
// widget's destructor has to be defined below this point.
struct BoardWorkerUpdates::Cancel {
    client::CancellationSource source;
};

BoardWorkerUpdates::BoardWorkerUpdates(store::QuorAppStore& store, store::BoardEntry entry,
                                       store::BoardTaskWorker worker,
                                       std::optional<store::BoardManagedAttempt> proof,
                                       QWidget* parent)
    : QWidget(parent),
      store_(store),
      entry_(std::move(entry)),
      worker_(std::move(worker)),
      proof_(std::move(proof)),
      cancel_(std::make_unique<Cancel>()) {
    setObjectName(QStringLiteral("agentUpdates"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = line(this, 13, true, false, "agentUpdatesHeading");
    heading->setText(QStringLiteral("Agent updates"));
    column->addWidget(heading);
    status_ = line(this, 11, false, true, "workerStatus");
    started_ = line(this, 11, false, true, "workerStarted");
    checkIn_ = line(this, 11, false, true, "workerCheckIn");
    progress_ = line(this, 13, false, false, "workerProgress");
    caption_ = line(this, 11, false, true, "workerConversationCaption");
    empty_ = line(this, 11, false, true, "workerNoMessages");
    transcript_ = new QTextBrowser(this);
    transcript_->setObjectName(QStringLiteral("workerTranscript"));
    transcript_->setFixedHeight(transcriptHeight);
    // The browser must not follow links itself: a click reaches `openLink`, which checks the
    // worker and the scheme first.
    transcript_->setOpenLinks(false);
    QFont f = transcript_->font();
    f.setPixelSize(12);
    transcript_->setFont(f);
    connect(transcript_, &QTextBrowser::anchorClicked, this, &BoardWorkerUpdates::openLink);
    for (QWidget* w : {static_cast<QWidget*>(status_), static_cast<QWidget*>(started_),
                       static_cast<QWidget*>(checkIn_), static_cast<QWidget*>(progress_),
                       static_cast<QWidget*>(caption_), static_cast<QWidget*>(transcript_),
                       static_cast<QWidget*>(empty_)})
        column->addWidget(w);
    showLines();
    showConversation();
    // Comes last because the coroutine runs at once up to its first suspension and later writes to
    // the widgets made above.
    restartFeed();
}

// Signals the token that the feed's read and sleep were given, so the loop need not wait out its
// interval.
BoardWorkerUpdates::~BoardWorkerUpdates() { cancel_->source.cancel(); }

void BoardWorkerUpdates::update(store::BoardEntry entry, store::BoardTaskWorker worker,
                                std::optional<store::BoardManagedAttempt> proof) {
    entry_ = std::move(entry);
    worker_ = std::move(worker);
    proof_ = std::move(proof);
    showLines();
    showConversation();
    // The feed is tied to the active attempt's lease: a new lease end replaces the running loop,
    // while an unchanged one lets it go on polling.
    if (leaseKey() != feedKey_) restartFeed();
}

void BoardWorkerUpdates::showLines() {
    status_->setText(text(workerStatusLine(worker_, proof_, store_.snapshot().devices)));
    const auto* attempt = proofActiveAttempt(proof_);
    // The active attempt's creation time wins over the session's start, which serves when there is
    // no attempt or it has no such time.
    const std::int64_t start =
        attempt && attempt->createdAt ? *attempt->createdAt : worker_.session.startedAt;
    started_->setText(QStringLiteral("Started ") + text(dateText(start)));
    // A check-in counts only when it is later than the start: created at 1000 and updated at 1000
    // hides the line, updated at 1060 shows it.
    const bool checkedIn = attempt && attempt->updatedAt && *attempt->updatedAt > start;
    checkIn_->setVisible(checkedIn);
    if (checkedIn) checkIn_->setText(QStringLiteral("Last check-in ") + text(dateText(*attempt->updatedAt)));
    const auto& progress = worker_.session.progress;
    progress_->setVisible(progress.has_value());
    if (progress) progress_->setText(text(sessionProgressText(progress->label, progress->percent)));
}

std::vector<SessionMessage> BoardWorkerUpdates::shownMessages() const {
    // `native_` has three states: unset before a successful read or after a failed one, empty when
    // the read found no agent messages, and filled. Only the filled state replaces the excerpts.
    if (native_ && !native_->empty()) return *native_;
    return recentAgentMessages(messagesFromExcerpts(worker_.session.turns));
}

void BoardWorkerUpdates::showConversation() {
    const auto shown = shownMessages();
    caption_->setVisible(!shown.empty());
    transcript_->setVisible(!shown.empty());
    empty_->setVisible(shown.empty());
    caption_->setText(native_ && !native_->empty() ? QStringLiteral("Conversation")
                                                   : QStringLiteral("Recorded turn excerpts"));
    empty_->setText(native_ ? QStringLiteral("No agent messages recorded yet.")
                            : QStringLiteral("No public agent messages available."));
    transcript_->setAccessibleName(QStringLiteral("Agent updates for ") + text(entry_.title));
    // The feed calls this after every read, so unchanged messages must stop here; otherwise each
    // poll would render again and throw the reader's scroll position to the end. Raising the
    // serial makes any render still under way stale.
    if (shown != rendered_) {
        rendered_ = shown;
        renderRecords(shown, ++renderSerial_);
    }
}

// Takes the messages by value because the coroutine goes on after its caller has returned.
QCoro::Task<void> BoardWorkerUpdates::renderRecords(std::vector<SessionMessage> messages,
                                                    std::uint64_t serial) {
    QPointer<BoardWorkerUpdates> self(this);
    // Markdown is the costly step: it runs on a worker, and only its newest result is kept.
    std::vector<Record> rendered = co_await client::OnWorker<std::vector<Record>>(
        client::WorkPriority::userInitiated, [messages] { return renderMessages(messages); });
    // `self` is tested first, since the other two checks read the widget. A render that finishes
    // after a newer one was started is dropped here.
    if (!self || serial != self->renderSerial_ || !self->isCurrentWorker()) co_return;
    self->records_ = std::move(rendered);
    QString html;
    for (const auto& r : self->records_) html += r.markdown.value_or(text(r.text).toHtmlEscaped());
    self->transcript_->setHtml(html);
    self->transcript_->verticalScrollBar()->setValue(self->transcript_->verticalScrollBar()->maximum());
    emit self->recordsChanged();
}

std::optional<std::int64_t> BoardWorkerUpdates::leaseKey() const {
    const auto* attempt = proofActiveAttempt(proof_);
    return attempt ? attempt->leaseUntil : std::nullopt;
}

// Order matters: the old source is cancelled before it is replaced, and the new one is in place
// before `followFeed` takes its token. The raised serial also ends an old loop that resumes
// without noticing the cancellation.
void BoardWorkerUpdates::restartFeed() {
    feedKey_ = leaseKey();
    cancel_->source.cancel();
    cancel_->source = client::CancellationSource();
    followFeed(++feedSerial_);
}

QCoro::Task<void> BoardWorkerUpdates::followFeed(std::uint64_t serial) {
    QPointer<BoardWorkerUpdates> self(this);
    // Copied into the coroutine, so the read after a suspension does not depend on the widget's
    // members.
    const auto request = worker_.request;
    if (!request.nativeSocket) co_return;  // the recorded excerpts are all there is
    const client::CancellationToken cancel = cancel_->source.token();
    const auto live = [&] { return self && serial == self->feedSerial_ && self->isCurrentWorker(); };
    while (live()) {
        std::optional<std::vector<SessionMessage>> read;
        try {
            auto page = store::ConversationStore::readHistoryPage(
                request.client, *request.nativeSocket,
                {request.sessionID, request.startedAt, std::nullopt}, cancel);
            read = recentAgentMessages(mergedMessages((co_await std::move(page)).messages));
        } catch (...) {
            // A failed read shows the excerpts until the next one succeeds.
        }
        // The widget may have gone or the feed been restarted during the read, and a cancelled
        // read also lands here through the catch above, so nothing is stored before this check.
        if (!live()) co_return;
        self->native_ = std::move(read);
        self->showConversation();
        try {
            // The pause starts after the read has finished, so one loop never has two reads under
            // way.
            co_await client::sleepFor(std::chrono::milliseconds(feedIntervalMs), cancel);
        } catch (const client::Cancelled&) {
            co_return;
        }
    }
}

// Asks the store again on each call instead of trusting `worker_`, as the task may have passed to
// another worker since the last update. The time is in seconds with its fraction kept: 1500 ms
// becomes 1.5.
bool BoardWorkerUpdates::isCurrentWorker() const {
    const auto now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const auto current = store::BoardTaskWorker::current(entry_, store_, proof_, now);
    return current && current->identity == worker_.identity;
}

void BoardWorkerUpdates::openLink(const QUrl& url) {
    if (!isCurrentWorker()) return;
    const QString scheme = url.scheme().toLower();
    // Message text can hold any link, so other schemes such as `file`, and relative links with no
    // scheme, are ignored without a signal.
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http")) return;
    emit linkOpened(url);
    QDesktopServices::openUrl(url);
}

}  // namespace quorlex::board
