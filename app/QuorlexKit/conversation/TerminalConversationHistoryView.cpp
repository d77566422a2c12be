/*
 * Shows a saved transcript as an overlay, opening at a bookmark if there is one and loading older
 * pages on request. Each load goes through a replaceable reader function, by default one that
 * reads on a worker, and its page is put in front of the records already held. render() then
 * chooses between the loading row, a status line and the text. Scrolling reports a new bookmark
 * through the save callback, and Escape or the button asks the owner to close.
 */
#include "conversation/TerminalConversationHistoryView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "client/WorkerPools.hpp"
#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationReader.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/TranscriptImages.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "ui/Divider.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::conversation {

namespace {

// The job calls a static method with captured values only, so it touches no widget from the
// worker.
QCoro::Task<TerminalConversationHistoryView::Read> readOnWorker(TranscriptSource source,
                                                                std::optional<TranscriptBookmark> bookmark,
                                                                std::optional<std::uint64_t> before) {
    auto job = [source = std::move(source), bookmark, before] {
        return TerminalConversationHistoryView::readRecords(source, bookmark, before);
    };
    auto reading = client::onWorker(client::WorkPriority::userInitiated, std::move(job));
    co_return co_await std::move(reading);
}

QCoro::Task<QByteArray> importOnWorker(terminal::TerminalConversationHistory history, std::string id) {
    auto job = [history = std::move(history), id = std::move(id)] { return loadImportedImage(history, id); };
    auto loading = client::onWorker(client::WorkPriority::userInitiated, std::move(job));
    co_return co_await std::move(loading);
}

// Hands the new row's layout back through the reference. It is a QHBoxLayout, which the callers
// rely on when they cast it to add a stretch.
QWidget* bar(QWidget* parent, QLayout*& row) {
    auto* w = new QWidget(parent);
    w->setFixedHeight(32);
    auto* layout = new QHBoxLayout(w);
    layout->setContentsMargins(6, 0, 6, 0);
    row = layout;
    return w;
}

}  // namespace

// Identity comes from the message's id, so reading a message again yields the same record id: 2048
// gives "file/2048" with file offset 2048. The offset is what paging and bookmarks work with.
std::vector<ConversationHistoryRecord> recordsFromTranscript(const std::vector<TranscriptMessage>& messages) {
    std::vector<ConversationHistoryRecord> out;
    out.reserve(messages.size());
    for (const auto& m : messages) {
        auto r = ConversationHistoryRecord::make("file/" + std::to_string(m.id), m.author, m.text, m.timestamp, m.images);
        r.fileOffset = m.id;
        out.push_back(std::move(r));
    }
    return out;
}

// Tries the bookmark first. If its page cannot be restored, an ordinary page is read and
// restoredPosition stays empty, so a saved scroll position is not applied to different content.
TerminalConversationHistoryView::Read TerminalConversationHistoryView::readRecords(
    const TranscriptSource& source, std::optional<TranscriptBookmark> bookmark, std::optional<std::uint64_t> before) {
    Read read;
    std::optional<TranscriptPage> page;
    if (bookmark) {
        page = restorePage(source, *bookmark);
        if (page) read.restoredPosition = bookmark->position;
    }
    if (!page) page = readPage(source, before);
    read.records = recordsFromTranscript(page->messages);
    read.earlier = page->earlier;
    read.end = page->end;
    return read;
}

// The conversation reader is built on a reference to the text view, so the text view has to be
// initialised first.
TerminalConversationHistoryView::TerminalConversationHistoryView(TranscriptSource source,
                                                                 std::optional<TranscriptBookmark> initial, Save save,
                                                                 QWidget* parent, Reader reader)
    : QWidget(parent),
      source_(std::move(source)),
      initial_(std::move(initial)),
      save_(std::move(save)),
      reader_(std::move(reader)),
      text_(new HistoryTextView(this)),
      responses_(new ConversationReader(*text_, *this)),
      lineage_(new ConversationLineageSlot(this)),
      loadingRow_(new QWidget(this)),
      status_(new QLabel(this)),
      back_(new QPushButton(tr("Back to live terminal"), this)) {
    setObjectName(QStringLiteral("conversationHistoryOverlay"));
    // The ids name the transcript and the line already, so they need no prefix of their own.
    if (source_.history)
        text_->setImageSource({}, [history = *source_.history](std::string id) {
            return importOnWorker(history, std::move(id));
        });
    // A reader that was passed in is used as it is; only the default one is tied to cancel_. It
    // captures a copy of the source and a token rather than the view, so a read may outlast the
    // overlay.
    if (!reader_) {
        auto source = source_;
        source.cancelled = [cancel = cancel_.token()] { return cancel.isCancelled(); };
        reader_ = [source = std::move(source)](std::optional<TranscriptBookmark> b, std::optional<std::uint64_t> before) {
            return readOnWorker(source, b, before);
        };
    }
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QLayout* row = nullptr;
    column->addWidget(bar(this, row));
    auto* title = new QLabel(tr("Conversation history"), this);
    title->setFont(ui::uiFont(12.5, QFont::DemiBold));
    row->addWidget(title);
    static_cast<QHBoxLayout*>(row)->addStretch(1);
    column->addWidget(ui::divider(this));
    column->addWidget(&responses_->toolbarRow());
    column->addWidget(lineage_);
    auto* loading = new QHBoxLayout(loadingRow_);
    loading->setContentsMargins(8, 8, 8, 8);
    auto* spinner = new QProgressBar(loadingRow_);
    // An empty range turns the progress bar into a busy indicator, as the length of a read is not
    // known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    spinner->setAccessibleName(tr("Loading messages…"));
    auto* loadingText = new QLabel(tr("Loading messages…"), loadingRow_);
    loadingText->setFont(ui::uiFont(12));
    loadingText->setForegroundRole(QPalette::PlaceholderText);
    loading->addWidget(spinner);
    loading->addWidget(loadingText);
    loading->addStretch(1);
    column->addWidget(loadingRow_);
    status_->setFont(ui::uiFont(12));
    status_->setForegroundRole(QPalette::PlaceholderText);
    status_->setMargin(8);
    column->addWidget(status_);
    column->addWidget(text_, 1);
    column->addStretch(0);
    column->addWidget(ui::divider(this));
    column->addWidget(bar(this, row));
    static_cast<QHBoxLayout*>(row)->addStretch(1);
    back_->setIcon(ui::symbolIcon(QStringLiteral("arrow.down")));
    back_->setFlat(true);
    back_->setToolTip(tr("Scroll down at the end of the conversation, or press Escape."));
    row->addWidget(back_);

    // Stays off until render() learns from a page that older messages exist.
    text_->setCanLoadEarlier(false);
    // The overlay is read, not typed beside: its first messages take the keyboard, unless it
    // moved to the agent list or another window meanwhile.
    text_->setTakesFocusOnLoad(true);
    // The messages are as large as the terminal's text, and follow it.
    text_->setTextSize(terminal::TerminalTextSize::current());
    // With text_ as the context object, the connection to the shared setting ends when the text
    // view is destroyed.
    connect(&terminal::TerminalTextSize::shared(), &terminal::TerminalTextSize::changed, text_,
            [text = text_](int size) { text->setTextSize(size); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the overlay only while the focus is in it or in one of its children, and stays
    // free for the rest of the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TerminalConversationHistoryView::closeRequested);
    connect(back_, &QPushButton::clicked, this, &TerminalConversationHistoryView::closeRequested);
    connect(text_, &HistoryTextView::closeRequested, this, &TerminalConversationHistoryView::closeRequested);
    connect(text_, &HistoryTextView::earlierRequested, this, &TerminalConversationHistoryView::loadEarlier);
    connect(text_, &HistoryTextView::anchorChanged, this, &TerminalConversationHistoryView::savePosition);
    connect(responses_, &ConversationReader::linkActivated, this, &TerminalConversationHistoryView::linkActivated);
    connect(responses_, &ConversationReader::groupsChanged, this, &TerminalConversationHistoryView::render);
    // Puts the widgets into a consistent state before the first read answers.
    render();
    [[maybe_unused]] auto run = loadRecords(request_);
}

// Cancels a default read under way; a load that resumes afterwards finds its pointer null and
// leaves.
TerminalConversationHistoryView::~TerminalConversationHistoryView() { cancel_.cancel(); }

void TerminalConversationHistoryView::loadEarlier() {
    // Scrolling can ask again before a page has arrived; a second load from the same offset would
    // insert its messages twice.
    if (loading_ || !earlier_) return;
    loading_ = true;
    ++request_;
    [[maybe_unused]] auto run = loadRecords(request_);
}

QCoro::Task<void> TerminalConversationHistoryView::loadRecords(int request) {
    QPointer<TerminalConversationHistoryView> self(this);
    // Kept for the whole load, both as the place to read from and to tell afterwards whether the
    // page got any further back.
    const auto before = earlier_;
    // Only the opening load, request 0, uses the bookmark. loadEarlier() raises the number first,
    // so its pages come from the offset alone.
    auto bookmark = request == 0 ? initial_ : std::nullopt;
    std::optional<Read> read;
    try {
        auto reading = reader_(bookmark, before);
        read = co_await std::move(reading);
    } catch (...) {
        read.reset();
    }
    if (!self || request_ != request) co_return;
    // The records stay in memory after a failure, but render() puts the status line in place of
    // the text.
    if (!read) {
        failure_ = true;
        loading_ = false;
        render();
        co_return;
    }
    // Only the first page knows the end of what was opened; older pages end further up and must
    // not overwrite it. The initial position has to be set before render() fills the text.
    if (!lastOffset_) {
        lastOffset_ = read->end;
        text_->setInitialPosition(read->restoredPosition);
    }
    // The page holds older messages, so the present ones are appended to it: a page A, B before
    // held C, D gives A, B, C, D.
    read->records.insert(read->records.end(), records_.begin(), records_.end());
    records_ = std::move(read->records);
    const bool moved = read->earlier != before;
    earlier_ = read->earlier;
    loading_ = false;
    render();
    // A page without readable messages is passed over.
    if (records_.empty() && moved) loadEarlier();
}

void TerminalConversationHistoryView::savePosition() {
    // A bookmark needs both ends of the loaded range, so nothing is saved before the first
    // messages are in or when no callback was given.
    if (records_.empty() || !records_.front().fileOffset || !lastOffset_ || !save_) return;
    const auto* scroll = text_->verticalScrollBar();
    // With nothing to scroll the reader is at the top: the overlay offers no Latest button.
    const double fraction = scroll->maximum() > 0 ? double(scroll->value()) / scroll->maximum() : 0.0;
    // The position is a fraction of the scroll range, not pixels: 300 of 1200 is saved as 0.25.
    // The record count and the two offsets describe the stretch it refers to, and the device and
    // inode the file.
    save_({source_.device, source_.inode, *records_.front().fileOffset, *lastOffset_,
           static_cast<std::int64_t>(records_.size()), fraction});
}

// Exactly one of the status line, the loading row and the text is visible: the status on failure
// or when a finished load left no records, the loading row while the first records are awaited,
// the text otherwise. A later page therefore loads without hiding the messages already shown.
void TerminalConversationHistoryView::render() {
    const bool empty = records_.empty();
    // Nothing to read: the lineage may still lead to the conversation's earlier chats. With
    // messages it stands in the text, above the first.
    const bool nothing = failure_ || (empty && !loading_);
    lineage_->setVisible(nothing);
    status_->setVisible(nothing);
    loadingRow_->setVisible(!failure_ && empty && loading_);
    status_->setText(failure_ ? tr("The saved conversation could not be read.") : tr("No saved messages to display."));
    text_->setVisible(!failure_ && !empty);
    // The text takes its place now, so the first render lands for the size it is seen at.
    layout()->activate();
    text_->setCanLoadEarlier(earlier_.has_value());
    // A transcript tells no turns and nothing working: its groups are timed by the messages.
    if (!failure_ && !empty) responses_->render(records_, false, {}, std::nullopt);
}

}  // namespace quorlex::conversation
