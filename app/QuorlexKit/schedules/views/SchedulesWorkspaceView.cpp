/*
 * Lays out the page once in the constructor and from then on updates it through refresh(), which
 * reads the slice and the palette and pushes the result into the labels, the cards, the archive
 * and an open editor. User actions travel the other way: a card or button calls into the slice or
 * opens a sheet, and the slice's changed signal brings the outcome back to refresh(). tick()
 * rereads the stored list and the directory and does nothing while an editor is open. editor_ and
 * removalAlert_ gate New Schedule, so code that sets or clears them has to call refresh()
 * afterwards.
 */
#include "schedules/views/SchedulesWorkspaceView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "schedules/ScheduleCardText.hpp"
#include "schedules/views/ScheduleCard.hpp"
#include "schedules/views/ScheduleEditor.hpp"
#include "schedules/views/ViewStyle.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/schedules/SchedulesStore.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::schedules::views {

namespace {

// Takes the guard by value so the coroutine frame holds its own copy. QCoro tasks start at the
// call, so the null check runs at once and tick() may drop the returned task without stopping the
// work.
QCoro::Task<void> refreshAfterReload(QPointer<store::SchedulesStore> slice) {
    if (slice) co_await slice->refreshDirectory();
}

// The slice may be gone by the time the editor saves.
QCoro::Task<void> saveToSlice(QPointer<store::SchedulesStore> slice, ScheduleDraft draft) {
    // Thrown inside a coroutine, so the error is kept in the task and surfaces where the task is
    // awaited, not where saveToSlice is called.
    if (!slice) throw WorkScheduleError("Open a live workspace to save this schedule.");
    co_await slice->saveDraft(std::move(draft));
}

}  // namespace

// Both members are references, so the store must outlive the view. The closing refresh() gives the
// widgets their first content and has to come after all of them exist.
SchedulesWorkspaceView::SchedulesWorkspaceView(store::QuorAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store), slice_(store.schedules()) {
    setObjectName(QStringLiteral("schedulesWorkspace"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    auto* pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    auto* columnHost = new QWidget(page);
    // On a page 1000 pixels wide the column stops at 790 and the trailing stretch takes the other
    // 210, which keeps the content at the left.
    columnHost->setMaximumWidth(790);
    pageRow->addWidget(columnHost, 1);
    pageRow->addStretch(0);
    auto* column = new QVBoxLayout(columnHost);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(20);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(textLabel(QStringLiteral("Schedules"), titlePixels, columnHost, QFont::DemiBold));
    auto* subtitle = textLabel(QStringLiteral("This computer keeps time and sends prompts to your agents."),
                               calloutPixels, columnHost);
    secondary(subtitle);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    header->addSpacing(16);
    newSchedule_ = new QPushButton(ui::symbolIcon(QStringLiteral("plus")), QStringLiteral("New Schedule…"),
                                   columnHost);
    newSchedule_->setToolTip(QStringLiteral("Create a schedule on this computer (Ctrl+N)"));
    newSchedule_->setMinimumHeight(32);
    connect(newSchedule_, &QPushButton::clicked, this, &SchedulesWorkspaceView::beginNewSchedule);
    header->addWidget(newSchedule_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    issue_ = textLabel({}, calloutPixels, columnHost);
    issue_->setObjectName(QStringLiteral("schedulesIssue"));
    issue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(issue_);
    passes_ = textLabel({}, calloutPixels, columnHost);
    passes_->setObjectName(QStringLiteral("schedulesPasses"));
    passes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(passes_);
    status_ = textLabel({}, calloutPixels, columnHost);
    secondary(status_);
    column->addWidget(status_);

    cardList_ = new QWidget(columnHost);
    cardLayout_ = new QVBoxLayout(cardList_);
    cardLayout_->setContentsMargins(0, 0, 0, 0);
    cardLayout_->setSpacing(10);
    column->addWidget(cardList_);

    emptyPanel_ = new QFrame(columnHost);
    // The style sheet below selects by this name, so the two must change together; the selector
    // also keeps the background off the labels inside.
    emptyPanel_->setObjectName(QStringLiteral("schedulesEmpty"));
    emptyPanel_->setStyleSheet(QStringLiteral("QFrame#schedulesEmpty { background: rgba(128,128,128,0.08); "
                                              "border-radius: 12px; }"));
    auto* empty = new QVBoxLayout(emptyPanel_);
    empty->setContentsMargins(20, 20, 20, 20);
    empty->setSpacing(10);
    auto* glyph = new QLabel(emptyPanel_);
    glyph->setPixmap(ui::symbolPixmap(QStringLiteral("calendar"), 28,
                                      ui::Theme::color(ui::SystemColor::secondary), devicePixelRatioF()));
    empty->addWidget(glyph);
    empty->addWidget(textLabel(QStringLiteral("No schedules yet"), title3Pixels, emptyPanel_, QFont::DemiBold));
    emptyText_ = textLabel({}, calloutPixels, emptyPanel_);
    secondary(emptyText_);
    empty->addWidget(emptyText_);
    column->addWidget(emptyPanel_);

    archive_ = new QWidget(columnHost);
    auto* archive = new QVBoxLayout(archive_);
    archive->setContentsMargins(0, 0, 0, 0);
    archiveToggle_ = new QToolButton(archive_);
    archiveToggle_->setCheckable(true);
    archiveToggle_->setAutoRaise(true);
    archiveToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    archiveToggle_->setIcon(ui::symbolIcon(QStringLiteral("chevron.right")));
    archive->addWidget(archiveToggle_);
    archiveContent_ = new QWidget(archive_);
    archiveLayout_ = new QVBoxLayout(archiveContent_);
    archiveLayout_->setContentsMargins(0, 8, 0, 0);
    archiveLayout_->setSpacing(12);
    archive->addWidget(archiveContent_);
    // The toggle starts unchecked and toggled fires only on a change, so the first hidden state
    // has to be set by hand.
    archiveContent_->hide();
    connect(archiveToggle_, &QToolButton::toggled, archiveContent_, &QWidget::setVisible);
    column->addWidget(archive_);
    column->addStretch(1);

    reload_ = new QTimer(this);
    reload_->setInterval(reloadSeconds * 1000);
    connect(reload_, &QTimer::timeout, this, &SchedulesWorkspaceView::tick);
    connect(&slice_, &store::SchedulesStore::changed, this, &SchedulesWorkspaceView::refresh);
    connect(&store_, &store::QuorAppStore::paletteChanged, this, &SchedulesWorkspaceView::refresh);
    // A new connection or client is a new source: the list is read again at once.
    connect(&store_, &store::QuorAppStore::connectionChanged, this, [this] {
        if (isVisible()) tick();
    });
    refresh();
}

// The timer's first timeout comes a full interval after start(), so the direct tick() keeps a
// reopened page from showing old rows for up to 15 seconds.
void SchedulesWorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tick();
    reload_->start();
}

void SchedulesWorkspaceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    reload_->stop();
}

void SchedulesWorkspaceView::tick() {
    // While the editor is open neither the list nor the directory is read again.
    if (editor_) return;
    slice_.reload();
    refreshAfterReload(&slice_);
}

// Each condition here needs a path to refresh(): the slice and the palette signal it, while
// openEditor and askRemoval call it themselves. A new condition without such a path would leave
// the button and the window's command stale.
bool SchedulesWorkspaceView::canCreateSchedule() const {
    return !slice_.isPreview() && !slice_.busy() && !editor_ && !removalAlert_ &&
           !store_.palette().activeSheet() && !store_.palette().isCommandPalettePresented();
}

void SchedulesWorkspaceView::beginNewSchedule() {
    if (canCreateSchedule()) openEditor(ScheduleDraft::fresh(currentWorkDate()));
}

void SchedulesWorkspaceView::beginEdit(const WorkSchedule& schedule) {
    openEditor(ScheduleDraft::of(schedule));
}

void SchedulesWorkspaceView::openEditor(ScheduleDraft draft) {
    if (editor_) return;
    slice_.clearIssue();
    const auto source = slice_.destinationSource();
    // The save callback carries this guard instead of a bare reference, which is how saveToSlice
    // can tell that the slice is gone.
    QPointer<store::SchedulesStore> slice(&slice_);
    auto* editor = new ScheduleEditor(
        std::move(draft), currentChoices(source), sourceStatus(source),
        [slice](ScheduleDraft d) { return saveToSlice(slice, std::move(d)); },
        this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = editor;
    connect(editor, &QDialog::finished, this, [this] {
        // Cleared first, because tick() returns early and canCreateSchedule() stays false as long
        // as editor_ is set.
        editor_ = nullptr;
        tick();
        refresh();
    });
    editor->open();
    refresh();
}

void SchedulesWorkspaceView::askRemoval(const WorkSchedule& schedule) {
    if (removalAlert_) return;
    auto* alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Remove schedule?"),
                                  qt(removalMessage(schedule)), QMessageBox::NoButton, this);
    alert->setWindowModality(Qt::WindowModal);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    auto* remove = alert->addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    removalAlert_ = alert;
    // The schedule is captured by copy, because a reload may replace the rows and cards while the
    // question is open.
    connect(alert, &QMessageBox::finished, this, [this, alert, remove, schedule] {
        // Escape or closing the box leaves clickedButton() at Cancel or null, and neither equals
        // remove, so removal takes an explicit click.
        const bool confirmed = alert->clickedButton() == remove;
        // Cleared before remove(), so a refresh() set off by the slice already sees no open alert.
        removalAlert_ = nullptr;
        if (confirmed) slice_.remove(schedule);
        refresh();
    });
    alert->open();
    refresh();
}

ScheduleCard* SchedulesWorkspaceView::card(const Uuid& id) const {
    const auto found = cards_.find(id.text());
    return found == cards_.end() ? nullptr : found->second;
}

void SchedulesWorkspaceView::refresh() {
    const auto source = slice_.destinationSource();
    const auto status = sourceStatus(source);
    newSchedule_->setEnabled(canCreateSchedule());
    issue_->setVisible(slice_.issue().has_value());
    issue_->setText(qt(slice_.issue().value_or("")));
    const auto note = slice_.passesNote();
    passes_->setVisible(note.has_value());
    passes_->setText(qt(note.value_or("")));
    // The source status has two places. With rows it appears on its own line above the cards;
    // without rows that line is hidden and the status replaces the invitation in the empty panel.
    const bool any = !slice_.rows().empty();
    status_->setVisible(any && status.has_value());
    status_->setText(qt(status.value_or("")));
    emptyPanel_->setVisible(!any);
    emptyText_->setText(qt(status.value_or("Choose an agent, write a prompt, and set its next run.")));
    refreshCards();
    refreshArchive();
    if (editor_) editor_->setChoices(currentChoices(source), status);
    if (canCreateSchedule() != lastCanCreate_) {
        // Stored before the emit, so a slot that leads back into refresh() finds the values equal
        // and does not emit again.
        lastCanCreate_ = canCreateSchedule();
        emit newScheduleAvailabilityChanged();
    }
}

// Matches cards to rows by id, so a card widget survives a reload. With cards {a, b} and rows [b,
// c], b is reused, c is created, and a stays behind in cards_ and is deleted at the end.
void SchedulesWorkspaceView::refreshCards() {
    const auto source = slice_.destinationSource();
    std::map<std::string, ScheduleCard*> kept;
    int index = 0;
    for (const auto& row : slice_.rows()) {
        const std::string key = row.id.text();
        ScheduleCard* card = cards_.count(key) ? cards_[key] : nullptr;
        if (!card) {
            // Connected once, at creation; connecting a reused card again would run each action
            // twice.
            card = new ScheduleCard(cardList_);
            // Each action takes the schedule as the card showed it last.
            connect(card, &ScheduleCard::editRequested, this, [this, card] { beginEdit(card->inputs().row); });
            connect(card, &ScheduleCard::toggleRequested, this, [this, card] { slice_.toggle(card->inputs().row); });
            connect(card, &ScheduleCard::runNowRequested, this, [this, card] { slice_.runNow(card->inputs().row); });
            connect(card, &ScheduleCard::removeRequested, this, [this, card] { askRemoval(card->inputs().row); });
        }
        // Inserting a card that is already in the layout moves it, so the layout follows the row
        // order: when [a, b] becomes [b, a], b goes to 0 and a to 1.
        cardLayout_->insertWidget(index++, card);
        card->setInputs({row, availability(source, row.destination), destinationReady(source, row.destination),
                    slice_.isPreview(), slice_.busy()});
        card->setVisible(true);
        kept[key] = card;
        cards_.erase(key);
    }
    // Deferred, because refresh() can run inside a signal that a card is still emitting, as with
    // removeRequested through askRemoval().
    for (auto& [key, gone] : cards_) gone->deleteLater();
    cards_ = std::move(kept);
}

// The content is rebuilt on each refresh, but the toggle's checked state is left alone, so an
// expanded archive stays expanded.
void SchedulesWorkspaceView::refreshArchive() {
    const auto& archived = slice_.archive();
    archive_->setVisible(!archived.empty());
    archiveToggle_->setText(QStringLiteral("Archived schedules (%1)").arg(archived.size()));
    // takeAt() passes the item to the caller, and a layout item does not delete its widget, so
    // both are deleted here, the widget first while the item can still name it.
    while (QLayoutItem* item = archiveLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (archived.empty()) return;
    auto* intro = textLabel(QStringLiteral("Earlier schedules are kept for reference. Create a new "
                                           "schedule to send a prompt to an agent."),
                            calloutPixels, archiveContent_);
    secondary(intro);
    archiveLayout_->addWidget(intro);
    for (const auto& old : archived) {
        auto* block = new QWidget(archiveContent_);
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(3);
        lines->addWidget(textLabel(qt(old.name), headlinePixels, block, QFont::DemiBold));
        auto* work = textLabel(qt(old.work), calloutPixels, block);
        work->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(work);
        auto* caption = textLabel(qt(archiveLine(old)), captionPixels, block);
        secondary(caption);
        lines->addWidget(caption);
        archiveLayout_->addWidget(block);
    }
}

}  // namespace quorlex::schedules::views
