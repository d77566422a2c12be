/*
 * Edits a schedule draft in a dialog and hands it to a save function supplied by the caller. The
 * field handlers write straight into draft_, and refresh works out from the draft, the agent
 * choices and the clock whether saving is allowed. startSave sets saving_ and starts a coroutine
 * that awaits the save and reports to finishSave, which closes the dialog or shows the failure and
 * unlocks it. While saving_ is set, the fields are disabled and the dialog can't be dismissed.
 */
#include "schedules/views/ScheduleEditor.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "schedules/views/ViewStyle.hpp"
#include "store/FailureDescription.hpp"
#include "ui/ModalActionButton.hpp"

namespace quorlex::schedules::views {

namespace {

// A WorkDate counts seconds from its own reference date, so the offset turns it into Unix seconds
// before scaling to milliseconds. The cast drops anything finer than a millisecond.
QDateTime toDateTime(WorkDate date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((date + referenceDateUnixSeconds) * 1000.0));
}

WorkDate toWorkDate(const QDateTime& at) {
    return workDateFromUnix(static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0);
}

// Takes its arguments by value because they must live in the coroutine's frame until the save
// ends, long after startSave has returned. An exception from the save is turned into text here and
// doesn't leave the coroutine; an empty failure means success.
QCoro::Task<void> saveDraftTask(QPointer<ScheduleEditor> editor, ScheduleEditor::Save save,
                                ScheduleDraft draft) {
    std::optional<std::string> failure;
    try {
        co_await save(std::move(draft));
    } catch (...) {
        failure = store::failureDescription(std::current_exception());
    }
    // The QPointer becomes null if the dialog was deleted during the save, and the result is then
    // dropped.
    if (editor) editor->finishSave(std::move(failure));
}

}  // namespace

ScheduleEditor::ScheduleEditor(ScheduleDraft draft, std::vector<WorkDestination> choices,
                               std::optional<std::string> sourceStatus, Save save, QWidget* parent)
    : QDialog(parent), draft_(std::move(draft)), choices_(std::move(choices)), save_(std::move(save)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(draft_.original ? QStringLiteral("Edit schedule") : QStringLiteral("New schedule"));
    setMinimumWidth(370);
    setMaximumWidth(520);
    resize(450, sizeHint().height());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    title_ = textLabel(windowTitle(), title2Pixels, this, QFont::DemiBold);
    title_->setContentsMargins(20, 20, 20, 8);
    column->addWidget(title_);

    auto* form = new QFormLayout;
    form->setContentsMargins(20, 8, 20, 8);
    name_ = new QLineEdit(qt(draft_.name), this);
    name_->setPlaceholderText(QStringLiteral("Morning check-in"));
    form->addRow(QStringLiteral("Name"), name_);
    agent_ = new QComboBox(this);
    form->addRow(QStringLiteral("Agent"), agent_);
    sourceStatus_ = textLabel(qt(sourceStatus.value_or("")), calloutPixels, this);
    secondary(sourceStatus_);
    sourceStatus_->setVisible(sourceStatus.has_value());
    form->addRow(sourceStatus_);
    form->addRow(textLabel(QStringLiteral("Prompt"), calloutPixels, this));
    prompt_ = new QPlainTextEdit(qt(draft_.work), this);
    prompt_->setAccessibleName(QStringLiteral("Prompt"));
    prompt_->setMinimumHeight(70);
    prompt_->setMaximumHeight(140);
    form->addRow(prompt_);
    repeat_ = new QComboBox(this);
    // Each entry carries its cadence as a qint64, the same type that findData searches for just
    // below, and the change handler casts that number back. Labels can change without affecting
    // what is stored.
    for (WorkCadence c : allCadences)
        repeat_->addItem(qt(std::string(cadenceText(c))), QVariant::fromValue(static_cast<qint64>(c)));
    repeat_->setCurrentIndex(repeat_->findData(QVariant::fromValue(static_cast<qint64>(draft_.cadence))));
    form->addRow(QStringLiteral("Repeat"), repeat_);
    next_ = new QDateTimeEdit(toDateTime(draft_.next), this);
    next_->setDisplayFormat(QStringLiteral("MMM d, yyyy  HH:mm"));
    next_->setCalendarPopup(true);
    form->addRow(QStringLiteral("Next run"), next_);
    past_ = textLabel(QStringLiteral("Choose a future date for the next run."), calloutPixels, this);
    secondary(past_);
    form->addRow(past_);
    enabled_ = new QCheckBox(QStringLiteral("Enable scheduled delivery"), this);
    enabled_->setChecked(draft_.enabled);
    form->addRow(enabled_);
    column->addLayout(form);

    issue_ = textLabel({}, calloutPixels, this);
    issue_->setObjectName(QStringLiteral("editorIssue"));
    issue_->setStyleSheet(QStringLiteral("color: #d93025;"));
    issue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issue_->setContentsMargins(20, 4, 20, 4);
    issue_->hide();
    column->addWidget(issue_);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    column->addWidget(rule);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 16, 16, 16);
    cancel_ = new ui::ModalActionButton(QStringLiteral("Cancel"), ui::ModalKey::cancel,
                                        ui::ModalButtonRole::none, this);
    saveButton_ = new ui::ModalActionButton(QStringLiteral("Save schedule"), ui::ModalKey::submit,
                                            ui::ModalButtonRole::none, this);
    saveButton_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(saveButton_);
    column->addLayout(buttons);

    fillAgents();
    // Connected after the fields got their first values, so filling them doesn't write to the
    // draft. The next run thus keeps seconds that the field doesn't display until the user changes
    // it.
    connect(cancel_, &QPushButton::clicked, this, &ScheduleEditor::reject);
    connect(saveButton_, &QPushButton::clicked, this, &ScheduleEditor::startSave);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.name = text.toStdString();
        refresh();
    });
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.work = prompt_->toPlainText().toStdString();
        refresh();
    });
    // The signal activated reports a choice by the user, not one made in code. The index is good
    // for entries_ because fillAgents keeps both lists in the same order. The destination is
    // copied into the draft first, since fillAgents then replaces entries_ and selects by the
    // draft.
    connect(agent_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= static_cast<int>(entries_.size())) return;
        draft_.destination = entries_[static_cast<std::size_t>(index)].destination;
        fillAgents();
        refresh();
    });
    connect(repeat_, &QComboBox::currentIndexChanged, this, [this] {
        draft_.cadence = static_cast<WorkCadence>(repeat_->currentData().toLongLong());
    });
    connect(next_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& at) {
        draft_.next = toWorkDate(at);
        refresh();
    });
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { draft_.enabled = on; });
    // The validity depends on the clock too: a next run can fall into the past while open.
    auto* clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &ScheduleEditor::refresh);
    clock->start(1000);
    // Put off until the event loop runs, after the constructor is done. With name_ as context, the
    // call is dropped if the field is gone by then.
    QTimer::singleShot(0, name_, [this] { name_->setFocus(); });
    refresh();
}

// Swaps the agents on offer while the dialog is open. The draft is left as it is, so typed text
// survives, and refresh checks it against the new choices.
void ScheduleEditor::setChoices(std::vector<WorkDestination> choices,
                                std::optional<std::string> sourceStatus) {
    choices_ = std::move(choices);
    sourceStatus_->setText(qt(sourceStatus.value_or("")));
    sourceStatus_->setVisible(sourceStatus.has_value());
    fillAgents();
    refresh();
}

// Rebuilds the box so that row i stands for entries_[i], with its signals blocked meanwhile. If
// the draft's destination matches the third entry, row 2 is selected; with no match row 0 is
// shown, but the draft is not changed to it.
void ScheduleEditor::fillAgents() {
    entries_ = agentEntries(draft_, choices_);
    const QSignalBlocker quiet(agent_);
    agent_->clear();
    int selected = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        agent_->addItem(qt(entries_[i].label));
        if (entries_[i].destination == draft_.destination) selected = static_cast<int>(i);
    }
    agent_->setCurrentIndex(selected);
}

// Derives widget states and never alters the draft, so handlers and the one-second timer can call
// it freely. One reading of the clock serves both the past-date hint and canSave, so they can't
// disagree about the time.
void ScheduleEditor::refresh() {
    const WorkDate now = currentWorkDate();
    past_->setVisible(draft_.next < now);
    saveButton_->setEnabled(!saving_ && canSave(draft_, choices_, now));
    for (QWidget* w : std::initializer_list<QWidget*>{name_, agent_, prompt_, repeat_, next_, enabled_, cancel_})
        w->setEnabled(!saving_);
}

void ScheduleEditor::startSave() {
    // Checked again because the button's state can be up to a second old: a next run may have
    // slipped into the past since the last tick. The saving_ test stops a second save from
    // starting beside the first.
    if (saving_ || !canSave(draft_, choices_, currentWorkDate())) return;
    // Set before the task starts. A save that finishes without suspending calls finishSave inside
    // the call below, and setting the flag afterwards would leave the dialog locked.
    saving_ = true;
    refresh();
    // The returned task is dropped on purpose, as a QCoro coroutine runs on without it. It gets a
    // copy of the draft, so the original is still there for another try.
    saveDraftTask(this, save_, draft_);
}

// On failure the dialog stays open with the message and the user's input; saving_ is cleared first
// because refresh reads it to enable the fields again.
void ScheduleEditor::finishSave(std::optional<std::string> failure) {
    saving_ = false;
    if (!failure) {
        accept();
        return;
    }
    issue_->setText(qt(*failure));
    issue_->show();
    refresh();
}

// Cancel and the Escape key both end up here. Ignoring them during a save keeps the dialog there
// to show a failure.
void ScheduleEditor::reject() {
    if (!saving_) QDialog::reject();
}

void ScheduleEditor::closeEvent(QCloseEvent* event) {
    // Closing the window is held back for the same reason until the save has reported.
    if (saving_) return event->ignore();
    QDialog::closeEvent(event);
}

}  // namespace quorlex::schedules::views
