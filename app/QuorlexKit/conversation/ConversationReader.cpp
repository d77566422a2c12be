/*
 * Turns history records into the rows a text view shows, and keeps the set of opened response
 * groups. A render passes the records through the tail, folds them into rows, hands those to the
 * text view and the buttons, and then publishes the collapse controls. Opening or closing a group
 * only changes the set and emits groupsChanged(); the view stays as it was until the owner calls
 * render() again.
 */
#include "conversation/ConversationReader.hpp"

#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "conversation/ConversationWorkButton.hpp"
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
        // A row without a message is a work row, so the pointer is set here.
        const auto& w = *row.work();
        // A closed group with three folded responses and no times or tokens reads "▸ Working · 3
        // responses" while it runs. With a count of zero there is nothing to open, so the arrow is
        // left out.
        ConversationHistoryRecord line;
        line.id = std::string(workRowPrefix) + w.promptID;
        // The line keeps its revision while its clock ticks and it opens or closes: the text
        // view puts the new text in its place, and a reading place on it holds.
        line.text = (w.count > 0 ? std::string(w.open ? "\u25BE " : "\u25B8 ") : std::string()) + w.title(now);
        line.revision = row.layoutKey();
        out.push_back(std::move(line));
    }
    return out;
}

ConversationReader::ConversationReader(HistoryTextView& text, QWidget& parent)
    : QObject(&parent), text_(text), toolbar_(new ConversationReaderToolbar), toolbarRow_(new QWidget(&parent)),
      buttons_(new ConversationWorkButtons(text, [this](const std::string& id) { toggleGroup(id); })) {
    auto* bar = new QVBoxLayout(toolbarRow_);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    auto* padding = new QHBoxLayout;
    padding->setContentsMargins(8, 3, 8, 3);
    padding->addWidget(toolbar_);
    padding->addStretch(1);
    // The toolbar was created without a parent; joining this layout to the row's own makes it a
    // child of toolbarRow_.
    bar->addLayout(padding);
    auto* line = new QFrame(toolbarRow_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    bar->addWidget(line);
    toolbarRow_->hide();
    connect(&text_, &QTextBrowser::anchorClicked, this, &ConversationReader::linkActivated);
}

void ConversationReader::render(const std::vector<ConversationHistoryRecord>& records, bool working,
                                const std::map<std::string, ProviderTurn>& turns,
                                const std::optional<ProviderTurn>& currentTurn) {
    // This has to come before the folding, which needs both the open prompt and the completed
    // turns map.
    const auto tail = tail_.render(records, working, turns, currentTurn);
    rows_ = ConversationRow::rows(records, tail.openPromptID, expanded_, tail.turns);
    text_.setRecords(displayedRecords(rows_, static_cast<double>(QDateTime::currentSecsSinceEpoch())));
    buttons_->show(rows_);
    // The set may still name prompts that are no longer in the records or have nothing folded, so
    // an open row decides.
    canCollapse_ = !expanded_.empty() && std::any_of(rows_.begin(), rows_.end(), [](const ConversationRow& row) {
        return row.work() && row.work()->open;
    });
    publishControls();
}

void ConversationReader::toggleGroup(const std::string& promptID) {
    // erase() returns the number removed, so zero means the group was closed and is to be opened.
    if (!expanded_.erase(promptID)) expanded_.insert(promptID);
    emit groupsChanged();
}

void ConversationReader::collapseAll() {
    if (expanded_.empty()) return;
    expanded_.clear();
    emit groupsChanged();
}

void ConversationReader::setHeaderScope(std::optional<ConversationHeaderScope> scope) {
    if (headerScope_ == scope) return;
    headerScope_ = std::move(scope);
    publishControls();
}

ConversationHeaderControls ConversationReader::headerControls() {
    // The action may be kept by a header for longer than the reader lives; the guarded pointer
    // then turns it into a no-op.
    QPointer<ConversationReader> self(this);
    return {readerID_, canCollapse_, [self] {
                if (self) self->collapseAll();
            }};
}

std::optional<ConversationHeaderPresentation> ConversationReader::headerPresentation() {
    if (!headerScope_) return std::nullopt;
    return ConversationHeaderPresentation{*headerScope_, headerControls()};
}

void ConversationReader::publishControls() {
    toolbar_->setControls(headerControls());
    toolbarRow_->setVisible(!headerScope_ && canCollapse_);
    auto presentation = headerPresentation();
    // Equality leaves out the action, so a render that changes neither scope, reader nor
    // canCollapse emits nothing.
    if (presentation == published_) return;
    // Stored before the signal, so a slot that leads back here finds the value unchanged and the
    // signal does not repeat.
    published_ = std::move(presentation);
    emit headerControlsChanged();
}

}  // namespace quorlex::conversation
