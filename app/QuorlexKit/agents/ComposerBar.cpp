/*
 * Lays out the composer bar and moves a draft between the text area, the stored draft and the
 * store's send calls. Each user edit is written to the stored draft, and a send reads the draft
 * back from the store, not from the widget. Both need the selected session to be the same instance
 * as the bar's; otherwise the edit is reverted or the send ignored. Store signals end in refresh,
 * which derives the placeholder, hint, buttons and pickers from current state. Delivery is a
 * coroutine that carries its own copy of the request, because the bar, the store and the selection
 * may change while it waits.
 */
#include "agents/ComposerBar.hpp"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "agents/ComposerTextEdit.hpp"
#include "model/ProductNames.hpp"
#include "agents/AgentSidebarLayout.hpp"
#include "store/StoreDrafts.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/ComposerEffortControl.hpp"
#include "ui/ComposerModelPickerPill.hpp"
#include "ui/ElidedLabel.hpp"
#include "ui/Painting.hpp"
#include "ui/ShortcutText.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

// The process counts only while the start time is unknown, that is below 1. With startedAt 0,
// holderPid 40 and pid 41 the key is 40; with a real start time it is empty, so a change of
// process does not make another instance.
std::optional<std::int64_t> processKey(const SessionSnapshot& s) {
    if (s.startedAt >= 1) return std::nullopt;
    return s.holderPid ? s.holderPid : s.pid;
}

// The tiers automatic selection would take now; the usual pair while the workspace names none.
ModelTier bestStandard(const store::QuorAppStore& store) {
    return store.agents().bestAvailableStandardTier().value_or(ModelTier::sonnet);
}
ModelTier bestFrontier(const store::QuorAppStore& store) {
    return store.agents().bestAvailableFrontierTier().value_or(ModelTier::opus);
}

}  // namespace

// The start times are compared before the process keys, so by then both sides either use their
// process or both have none.
bool sameSessionInstance(const SessionSnapshot& a, const SessionSnapshot& b) {
    return a.id == b.id && a.deviceId == b.deviceId && a.startedAt == b.startedAt &&
           processKey(a) == processKey(b);
}

// Every child gets the bar as parent, so Qt deletes them with it. The layouts must exist before
// the first refresh, because fitControls measures them.
ComposerBar::ComposerBar(store::QuorAppStore& store, SessionSnapshot session, QWidget* parent)
    : QWidget(parent),
      store_(store),
      session_(std::move(session)),
      text_(new ComposerTextEdit(this)),
      model_(new ui::ComposerModelPickerPill(this)),
      effort_(new ui::ComposerEffortControl(this)),
      hint_(new ui::ElidedLabel(QString(), this)),
      queue_(new QPushButton(this)),
      send_(new QToolButton(this)),
      menu_(new QMenu(this)) {
    setObjectName(QStringLiteral("composerBar"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(7);
    text_->setMinimumHeight(44);
    text_->setMaximumHeight(86);
    column->addWidget(text_);

    // One control row; where the bar is too narrow for it, the buttons go to a row of their own.
    controls_ = new QBoxLayout(QBoxLayout::LeftToRight);
    controls_->setSpacing(8);
    pickers_ = new QHBoxLayout;
    pickers_->setSpacing(8);
    pickers_->addWidget(model_);
    pickers_->addWidget(effort_);
    hint_->setFont(ui::uiFont(10.5));
    hint_->setForegroundRole(QPalette::PlaceholderText);
    // The hint gives way first: it ends in an ellipsis, its whole text in the tool tip.
    pickers_->addWidget(hint_, 1);
    controls_->addLayout(pickers_, 1);
    buttons_ = new QHBoxLayout;
    buttons_->setSpacing(8);
    // The leading stretch keeps the buttons at the right edge when they stand on a row of their
    // own.
    buttons_->addStretch(1);

    queue_->setText(tr("Queue (%1)").arg(ui::shortcutText(QKeyCombination(Qt::CTRL | Qt::Key_Return))));
    queue_->setIcon(ui::symbolIcon(QStringLiteral("text.append")));
    queue_->setFont(ui::uiFont(11, QFont::Medium));
    buttons_->addWidget(queue_);

    send_->setText(tr("Send"));
    send_->setIcon(ui::symbolIcon(QStringLiteral("arrow.up.circle.fill")));
    send_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    send_->setFont(ui::uiFont(11.5, QFont::DemiBold));
    // The main part of the button still emits clicked and sends in auto mode; only the arrow opens
    // the menu with the explicit modes.
    send_->setPopupMode(QToolButton::MenuButtonPopup);
    send_->setMenu(menu_);
    const struct {
        const char* label;
        SteerMode mode;
    } items[] = {{"Send Auto (Idle or Queue)", SteerMode::auto_},
                 {"Send Now (Immediate)", SteerMode::now},
                 {"Interrupt & Steer (Ctrl+C)", SteerMode::interrupt}};
    for (const auto& item : items) {
        // The mode is copied into the lambda because the items array ends with the constructor
        // while the menu actions live on.
        const SteerMode mode = item.mode;
        QAction* action = menu_->addAction(tr(item.label));
        connect(action, &QAction::triggered, this, [this, mode] { send(mode); });
    }
    send_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttons_->addWidget(send_);
    controls_->addLayout(buttons_);
    column->addLayout(controls_);

    connect(send_, &QToolButton::clicked, this, [this] { send(SteerMode::auto_); });
    connect(queue_, &QPushButton::clicked, this, [this] { send(SteerMode::queue); });
    connect(text_, &ComposerTextEdit::submitRequested, this, &ComposerBar::send);
    // Only edits made through the widget reach writeDraft this way; readDraft blocks the signal
    // while it loads text.
    connect(text_, &QPlainTextEdit::textChanged, this, &ComposerBar::writeDraft);
    connect(model_, &ui::ComposerModelPickerPill::selectionChanged, this,
            [this](const ComposerModelSelection& selection) {
                store_.agents().applyComposerModelChange(selection);
            });
    connect(effort_, &ui::ComposerEffortControl::effortChanged, this,
            [this](EffortLevel level) { store_.agents().applyComposerEffortChange(level); });
    connect(&store_.agents(), &store::AgentsStore::composerChanged, this, &ComposerBar::refresh);
    connect(&store_, &store::QuorAppStore::selectionChanged, this, &ComposerBar::refresh);
    // The policy and the accounts that decide the automatic tiers and the effort come with it.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &ComposerBar::refresh);
    // The store may now hold another restoration object, so the watch moves to it first and the
    // text is then read from it.
    connect(&store_, &store::QuorAppStore::restorationChanged, this, [this] {
        watchRestoration();
        readDraft();
    });
    watchRestoration();
    readDraft();
    refresh();
}

// The old connection goes first, or each call would add one more and a single draft change would
// run readDraft several times. On the first call the handle is empty and the disconnect does
// nothing.
void ComposerBar::watchRestoration() {
    disconnect(draftsWatch_);
    draftsWatch_ = connect(&store_.restoration(), &store::SessionWorkspaceRestoration::draftsChanged,
                           this, &ComposerBar::readDraft);
}

// The session is replaced before anything else because the draft lookup and the placeholder both
// read it.
void ComposerBar::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    readDraft();
    refresh();
}

QString ComposerBar::placeholder() const {
    if (session_.needsAnyBanner()) return tr("Queue a prompt for after the terminal decision…");
    return tr("Steer %1 (Enter auto · Shift+Enter newline · Ctrl+Enter queue)…")
        .arg(QString::fromStdString(displayProductName(session_.project)));
}

// Safe to repeat: it works from current state alone and runs after each accepted edit as well as
// on store signals.
void ComposerBar::refresh() {
    const bool waits = session_.needsAnyBanner();
    text_->setPlaceholderText(placeholder());
    hint_->setFullText(waits ? tr("Enter queues after this decision")
                             : tr("Enter steers · Ctrl+Enter queues"));
    // Text of spaces and line breaks alone counts as empty, by the same trimming that send applies
    // to the stored draft.
    const bool empty = trimmed(text_->toPlainText().toStdString()).empty();
    queue_->setEnabled(!empty);
    // While a decision is pending only Queue stays enabled. Enter in the text area still reaches
    // send in auto mode, and deliver turns that into a queued prompt.
    send_->setEnabled(!waits && !empty);
    send_->setToolTip(waits ? tr("Use Queue while the terminal is waiting for your decision")
                            : tr("Send prompt"));
    // The picker and the effort control get the same pair of tiers, so the effort shown belongs to
    // the model that an automatic choice resolves to.
    const ModelTier standard = bestStandard(store_), frontier = bestFrontier(store_);
    model_->setAutomaticTiers(standard, frontier);
    model_->setSelection(store_.agents().composerModelSelection());
    effort_->setMaxOnly(store_.snapshot().policy.maxEffortOnly.value_or(false));
    effort_->setEffort(store_.agents().composerEffort());
    effort_->setActiveTier(store_.agents().composerModelSelection().resolvedTier(standard, frontier));
    fitControls();
}

// Compares the width with the pickers at their minimum and the buttons at their preferred size.
// With margins of 10 and 10, spacing 8, pickers 180 and buttons 190, one row needs 398: a bar of
// 397 stacks them, one of 398 does not. None of these measures depends on the current direction,
// so the layout cannot flip back and forth at one width.
void ComposerBar::fitControls() {
    const QMargins margins = layout()->contentsMargins();
    const int oneRow = margins.left() + pickers_->minimumSize().width() + controls_->spacing() +
                       buttons_->sizeHint().width() + margins.right();
    const auto direction = width() < oneRow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (controls_->direction() != direction) controls_->setDirection(direction);
}

void ComposerBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitControls();
}

void ComposerBar::readDraft() {
    const QString stored = QString::fromStdString(store_.restoration().draftFor(&session_));
    // Loading must not look like typing: an unblocked textChanged would call writeDraft, which for
    // an unselected session schedules readDraft again. The blocked signal is also why refresh is
    // called by hand below.
    const QSignalBlocker quiet(text_);
    text_->setTextIfChanged(stored);
    refresh();
}

// A stored edit may come back through draftsChanged; readDraft then finds equal text and leaves
// the caret alone. The revert is queued so that the text is not replaced while the editor is still
// reporting its change.
void ComposerBar::writeDraft() {
    const auto& selected = store_.selectedSession();
    if (selected && sameSessionInstance(*selected, session_)) {
        store_.restoration().setDraft(text_->toPlainText().toStdString(), &session_);
        refresh();
        return;
    }
    // Not the selected instance: the edit is dropped and the stored draft comes back.
    QMetaObject::invokeMethod(this, &ComposerBar::readDraft, Qt::QueuedConnection);
}

void ComposerBar::send(SteerMode mode) {
    const auto& selected = store_.selectedSession();
    if (!selected || !sameSessionInstance(*selected, session_)) return;
    // Both forms are kept: the trimmed prompt is what gets sent, the raw draft is what deliver
    // later compares. A draft of "  fix tests" sends "fix tests" but is still recognised with its
    // leading spaces.
    const std::string draft = store_.drafts().composerDraft();
    const std::string prompt = trimmed(draft);
    if (prompt.empty() || submitting_) return;
    // Set before deliver, which runs at once up to its first wait and may already clear the flag
    // on an early exit.
    submitting_ = true;
    ComposerSend delivery{
        &store_.restoration(), session_, session_.needsAnyBanner(), mode, prompt, draft};
    // The returned task is dropped on purpose; the coroutine goes on without it and owns its
    // arguments.
    deliver(QPointer<ComposerBar>(this), QPointer<store::QuorAppStore>(&store_),
            std::move(delivery));
}

// Runs on the loop; every step after a wait checks that the bar and the store are still here.
QCoro::Task<void> ComposerBar::deliver(QPointer<ComposerBar> self,
                                       QPointer<store::QuorAppStore> store, ComposerSend send) {
    // Every exit has to pass through here, or the bar would refuse all further sends. The captured
    // references point to the coroutine's own frame and stay valid across waits.
    const auto finish = [&] {
        if (self) self->submitting_ = false;
    };
    const auto& current = store->selectedSession();
    // The restoration is compared by address, so a send meant for a replaced draft store is given
    // up, as is one whose session is no longer selected.
    if (&store->restoration() != send.restoration || !current ||
        !sameSessionInstance(*current, send.instance)) {
        finish();
        co_return;
    }
    bool sent = false;
    // A decision pending at the time of the send or now is enough. A prompt written to follow a
    // decision is therefore still queued when the decision has been made in between.
    if (send.waited || current->needsAnyBanner()) {
        // The decision comes first: only a queued prompt may wait for it.
        if (send.mode == SteerMode::now || send.mode == SteerMode::interrupt) {
            finish();
            co_return;
        }
        // Auto and queue both end up here as queue; the other two modes have already returned.
        auto task = store->steerSession(current->id, send.prompt, SteerMode::queue);
        sent = co_await std::move(task);
    } else {
        auto task = store->agents().submitComposerPrompt(send.prompt, send.mode);
        sent = co_await std::move(task);
    }
    // The draft is cleared only when it is still the text that was sent. If "run it" was sent and
    // the user has since typed "run it again", the longer text stays, and a failed send keeps the
    // draft too.
    if (sent && store && &store->restoration() == send.restoration &&
        store->restoration().draftFor(&send.instance) == send.draft)
        store->restoration().setDraft({}, &send.instance);
    // The flag falls only after the draft is cleared, so a quick second Enter cannot send the same
    // text twice.
    finish();
}

}  // namespace quorlex::agents
