#include "conversation/NativeConversationView.hpp"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "conversation/ConversationFileWakeup.hpp"
#include "conversation/HistoryTextView.hpp"

namespace quorlex::conversation {

std::vector<ConversationHistoryRecord> displayedRecords(const std::vector<ConversationRow>& rows, double now) {
    std::vector<ConversationHistoryRecord> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        if (const auto* m = row.message()) {
            out.push_back(*m);
            continue;
        }
        const auto& w = *row.work();
        ConversationHistoryRecord line;
        line.id = std::string(workRowPrefix) + w.promptID;
        // A working line's clock moves: its text, and so its revision, changes as it ticks.
        line.text = (w.count > 0 ? std::string(w.open ? "\u25BE " : "\u25B8 ") : std::string()) + w.title(now);
        line.revision = line.id + "/" + line.text;
        out.push_back(std::move(line));
    }
    return out;
}

NativeConversationView::NativeConversationView(PageSource pages, QWidget* parent)
    : QWidget(parent),
      pages_(std::move(pages)),
      toolbar_(new ConversationReaderToolbar),
      toolbarRow_(new QWidget(this)),
      text_(new HistoryTextView(this)),
      status_(new QLabel(this)),
      fullTerminal_(new QPushButton(tr("Show full terminal"), this)),
      wake_(nullptr) {
    setObjectName(QStringLiteral("nativeConversation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The inline toolbar with a line under it, only while it has something to collapse.
    auto* bar = new QVBoxLayout(toolbarRow_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    auto* toolbarPadding = new QHBoxLayout;
    toolbarPadding->setContentsMargins(8, 3, 8, 3);
    toolbarPadding->addWidget(toolbar_);
    toolbarPadding->addStretch(1);
    bar->addLayout(toolbarPadding);
    auto* line = new QFrame(toolbarRow_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    bar->addWidget(line);
    toolbarRow_->hide();
    column->addWidget(toolbarRow_);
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
    connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (url.scheme() == QLatin1String("quor-work")) {
            toggleGroup(url.path().toStdString());
            return;
        }
        emit linkActivated(url);
    });
    if (pages_) followWakeups(idleInterval);
    showStatus();
}

void NativeConversationView::setWorking(bool working) {
    if (working_ == working) return;
    working_ = working;
    if (pages_) followWakeups(working ? workingInterval : idleInterval);
    render();
}

void NativeConversationView::setProviderTurn(std::optional<ProviderTurn> turn) {
    if (providerTurn_ == turn) return;
    providerTurn_ = std::move(turn);
    render();
}

void NativeConversationView::followWakeups(int intervalMs) {
    // Another interval is another source; it wakes the view at once.
    delete wake_;
    wake_ = new ConversationFileWakeup(std::nullopt, std::chrono::milliseconds(intervalMs), this);
    connect(wake_, &ConversationFileWakeup::woke, this, [this] {
        wake_->take();
        refresh();
    });
}

void NativeConversationView::refresh() {
    if (!pages_ || reading_) return;
    read();
}

QCoro::Task<void> NativeConversationView::read() {
    reading_ = true;
    QPointer<NativeConversationView> self(this);
    std::optional<SessionMessagePage> page;
    try {
        page = co_await pages_();
    } catch (const std::exception&) {
        page.reset();
    }
    if (!self) co_return;
    reading_ = false;
    if (!page) {
        // A failed read leaves what is shown; with nothing shown the history is unavailable.
        if (records_.empty()) state_ = ReadState::unavailable;
        showStatus();
        emit refreshed();
        co_return;
    }
    state_ = ReadState::current;
    turns_ = messageTurns(page->messages);
    present(buildRecords(page->messages, records_));
    emit refreshed();
}

void NativeConversationView::setRecords(std::vector<ConversationHistoryRecord> records) {
    state_ = ReadState::current;
    turns_.clear();
    present(std::move(records));
}

void NativeConversationView::present(std::vector<ConversationHistoryRecord> records) {
    records_ = std::move(records);
    render();
}

void NativeConversationView::toggleGroup(const std::string& promptID) {
    if (!expanded_.erase(promptID)) expanded_.insert(promptID);
    render();
}

void NativeConversationView::collapseAll() {
    if (expanded_.empty()) return;
    expanded_.clear();
    render();
}

void NativeConversationView::setHeaderScope(std::optional<ConversationHeaderScope> scope) {
    if (headerScope_ == scope) return;
    headerScope_ = std::move(scope);
    publishControls();
}

ConversationHeaderControls NativeConversationView::headerControls() {
    QPointer<NativeConversationView> self(this);
    return {readerID_, canCollapse_, [self] {
                if (self) self->collapseAll();
            }};
}

std::optional<ConversationHeaderPresentation> NativeConversationView::headerPresentation() {
    if (!headerScope_) return std::nullopt;
    return ConversationHeaderPresentation{*headerScope_, headerControls()};
}

void NativeConversationView::publishControls() {
    toolbar_->setControls(headerControls());
    toolbarRow_->setVisible(!headerScope_ && canCollapse_);
    auto presentation = headerPresentation();
    if (presentation == published_) return;
    published_ = std::move(presentation);
    emit headerControlsChanged();
}

void NativeConversationView::render() {
    const auto tail = tail_.render(records_, working_, turns_, providerTurn_);
    rows_ = ConversationRow::rows(records_, tail.openPromptID, expanded_, tail.turns);
    text_->setRecords(displayedRecords(rows_, static_cast<double>(QDateTime::currentSecsSinceEpoch())));
    canCollapse_ = !expanded_.empty() && std::any_of(rows_.begin(), rows_.end(), [](const ConversationRow& row) {
        return row.work() && row.work()->open;
    });
    publishControls();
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
