/*
 * Lets the user set up a new session and hands the result to the store to spawn. The widgets are
 * views: handlers write what the user does into state_, and refresh redraws the controls from
 * state_ and a fresh view of the store. The build functions create the widgets that refresh writes
 * to, so all of them must have run before its first call. A press of Start goes through beginStart
 * to the coroutine runStart, which goes on even if the sheet closes. Store signals lead back to
 * refresh, except that a change of client may close the sheet.
 */
#include "agents/NewSessionSheet.hpp"

#include "agents/SessionSwitcherPanel.hpp"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "client/CancellableSleep.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/Symbols.hpp"
#include "ui/EventLoop.hpp"
#include "ui/Theme.hpp"
#include "ui/FontSizes.hpp"
#include "store/StoreBanners.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {
namespace {

using namespace std::chrono_literals;

QString text(const std::string& s) { return QString::fromStdString(s); }

// The order ties the rows of the effort box to levels: row 0 is low, row 3 is max. Filling the
// box, reading a pick and showing the current effort all go by this array, so a reorder here
// carries through to all three.
constexpr std::array<EffortLevel, 4> effortLevels{EffortLevel::low, EffortLevel::medium,
                                                  EffortLevel::high, EffortLevel::max};

// Sets both roles because labels paint with WindowText while other widgets may paint with Text.
void setSecondary(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::secondary));
    palette.setColor(QPalette::Text, ui::Theme::color(ui::SystemColor::secondary));
    widget->setPalette(palette);
}

QLabel* caption(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    QFont font = ui::scaledFont(label->font(), 0.85);
    label->setFont(font);
    setSecondary(label);
    return label;
}


// Steps 7 to 10 of a start, after the press has returned: nothing is sent once the store
// talks to another daemon; the sheet may close meanwhile and the spawn still completes.
QCoro::Task<void> runStart(QPointer<NewSessionSheet> sheet, QPointer<store::QuorAppStore> store,
                           std::shared_ptr<client::QuorRadozuClient> captured,
                           NewSessionStart start,
                           std::function<void(const SessionSnapshot&)> onCreated) {
    // Gives control back to the event loop, so the click handler that called this returns before
    // any of the rest runs. Sheet and store may both be gone afterwards, which is why they come as
    // QPointers and are tested again.
    co_await client::sleepFor(0ms);
    // The captured pointer also keeps the old client alive, so a new client cannot turn up at the
    // same address and pass for it. A start that is dropped here still has to be finished in the
    // state, as not created.
    if (!store || store->client() != captured) {
        if (sheet) {
            sheet->state().finishStart(start, false);
            sheet->refresh();
        }
        co_return;
    }
    // params is passed on without being moved out of start, because finishStart needs start again
    // below. onCreated goes to the spawn itself and so does not depend on the sheet still being
    // there.
    auto spawning = store->agents().spawnSession(start.params, true, std::move(onCreated));
    const bool created = co_await std::move(spawning);
    if (!sheet) co_return;
    sheet->state().finishStart(start, created);
    // Success closes the sheet. After a failure it stays open with the user's entries, and refresh
    // shows the store's error banner if there is one.
    if (created) sheet->accept();
    else sheet->refresh();
}

// Only a plain opening shares the saved draft: an agent session, not tied to another session's
// project or to a sidebar group, while no session is selected. Otherwise the result is empty and
// no draft is read or written here. Both functions watch the store through a QPointer, so once it
// is gone reading gives an empty string and writing does nothing.
std::optional<NewSessionDraft> storedDraft(store::QuorAppStore& store,
                                           const NewSessionOpening& opening) {
    if (opening.shell || opening.inProjectOf || opening.sidebarGroup || store.selectedSession())
        return std::nullopt;
    QPointer<store::QuorAppStore> owner(&store);
    return NewSessionDraft{
        [owner] { return owner ? owner->restoration().draft(std::nullopt) : std::string(); },
        [owner](const std::string& value) {
            if (owner) owner->restoration().replaceDraft(value, std::nullopt);
        }};
}

}  // namespace

NewSessionSheet::NewSessionSheet(store::QuorAppStore& store, NewSessionOpening opening,
                                 std::optional<double> workspaceWidth, QWidget* parent)
    : QDialog(parent),
      store_(store),
      state_(opening, store.preferredNewSessionTier(), storedDraft(store, opening)),
      client_(store.client()) {
    const double width = NewSessionState::sheetWidth(workspaceWidth);
    // Must come before the build functions: buildModelRow reads this width back through
    // minimumWidth() to choose between its two layouts. The cast drops any fraction, so 519.8
    // becomes 519.
    setFixedWidth(static_cast<int>(width));
    setWindowTitle(QStringLiteral("New session"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(buildHeader());
    note_ = new QLabel(QStringLiteral("Start a separate conversation in this folder. Your earlier "
                                      "messages and queued prompts stay in the original session."),
                       this);
    note_->setWordWrap(true);
    setSecondary(note_);
    column->addWidget(note_);
    column->addWidget(buildPrompt());
    column->addWidget(buildChoices());
    validation_ = new QLabel(this);
    validation_->setWordWrap(true);
    setSecondary(validation_);
    column->addWidget(validation_);
    error_ = new QLabel(this);
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, ui::Theme::color(ui::SystemColor::red));
    error_->setPalette(red);
    column->addWidget(error_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(buildButtons());
    // Return in a field submits nothing: only Ctrl+Return starts, through the Start button.
    for (auto* button : findChildren<QPushButton*>()) button->setAutoDefault(false);

    // Connected only after everything is built, since refresh writes to all those widgets.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &NewSessionSheet::refresh);
    connect(&store_, &store::QuorAppStore::bannersChanged, this, &NewSessionSheet::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &NewSessionSheet::onConnectionChanged);
    // A new sheet starts at its smart effort (Max); the prompt is the default focus.
    const auto tier = state_.effectiveTier(world());
    // With no tier in effect there is nothing to derive a default from, so the effort is max.
    state_.effort = tier ? smartDefault(*tier, std::nullopt) : EffortLevel::max;
    refresh();
    prompt_->setFocus();
}

NewSessionSheet::~NewSessionSheet() = default;

// Taken anew at each call, so a handler judges a click by the store as it is now and not as it was
// when the control was drawn.
NewSessionWorld NewSessionSheet::world() const { return NewSessionWorld::of(store_); }

// ---- Building ---------------------------------------------------------------------------

QWidget* NewSessionSheet::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    title_ = new QLabel(header);
    QFont font = ui::scaledFont(title_->font(), 1.4);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    row->addWidget(title_);
    folderIcon_ = new QLabel(header);
    folderIcon_->setPixmap(ui::symbolIcon(QStringLiteral("folder.fill")).pixmap(14, 14));
    row->addWidget(folderIcon_);
    folder_ = new QLabel(header);
    setSecondary(folder_);
    row->addWidget(folder_, 1);
    return header;
}

QWidget* NewSessionSheet::buildPrompt() {
    prompt_ = new QPlainTextEdit(this);
    prompt_->setFixedHeight(126);
    QFont font = prompt_->font();
    ui::setFontPixels(font, 16);
    prompt_->setFont(font);
    // Tab moves on to the next control instead of typing a tab character into the prompt.
    prompt_->setTabChangesFocus(true);
    // The placeholder is a label lying on the editor's viewport, shown by refresh while the text
    // is empty. It ignores the mouse so that a click on it still lands in the editor.
    placeholder_ = new QLabel(prompt_->viewport());
    placeholder_->setFont(font);
    placeholder_->move(5, 2);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSecondary(placeholder_);
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        // refresh itself may call setPlainText, which fires this signal; without the test that
        // text would be written straight back into the state.
        if (refreshing_) return;
        // The state takes the text before the redraw, so refresh finds both equal and leaves the
        // editor and its cursor alone.
        state_.setComposerText(prompt_->toPlainText().toStdString());
        refresh();
    });
    return prompt_;
}

QWidget* NewSessionSheet::buildChoices() {
    auto* block = new QWidget(this);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* startOn = new QHBoxLayout;
    startOn->addWidget(new QLabel(QStringLiteral("Start on"), block));
    devices_ = new QComboBox(block);
    devices_->setAccessibleName(QStringLiteral("Device for the new session"));
    startOn->addWidget(devices_, 1);
    column->addLayout(startOn);
    // activated fires for a user's pick only, so the setCurrentIndex call in refreshDevices does
    // not come back here.
    connect(devices_, &QComboBox::activated, this, [this](int index) {
        // The rows are worked out again because the store may have changed since the box was
        // filled. An index out of range or a disabled row is refused, and refresh puts the box
        // back on the current destination.
        const auto rows = state_.deviceRows(world());
        if (index < 0 || index >= static_cast<int>(rows.size()) || !rows[index].enabled) {
            refresh();
            return;
        }
        state_.chooseDestination(rows[index].tag);
        refresh();
    });

    column->addWidget(buildModelRow());

    optionsToggle_ = new QPushButton(QStringLiteral("Session options"), block);
    optionsToggle_->setFlat(true);
    optionsToggle_->setMinimumHeight(32);
    optionsToggle_->setStyleSheet(QStringLiteral("text-align: left;"));
    const QString about = QStringLiteral("Session type, working folder, project and workspace");
    optionsToggle_->setToolTip(about);
    optionsToggle_->setAccessibleDescription(about);
    connect(optionsToggle_, &QPushButton::clicked, this, [this] {
        state_.showingOptions = !state_.showingOptions;
        refresh();
    });
    column->addWidget(optionsToggle_);
    column->addWidget(buildOptions());
    return block;
}

QWidget* NewSessionSheet::buildModelRow() {
    modelRow_ = new QWidget(this);
    // Decided once, as the sheet's width is fixed: compact puts the effort below the two pickers,
    // otherwise it stands to their right.
    const bool compact = NewSessionState::isCompact(minimumWidth());
    auto* row = new QBoxLayout(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, modelRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(compact ? 4 : 12);

    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(12);
    // Makes one captioned button that opens the chooser at the given page, with the button itself
    // as the anchor. Its text stays empty until refreshModelRow fills it in.
    const auto picker = [this, pickers](const QString& title, ChooserPage page) {
        auto* group = new QVBoxLayout;
        group->setSpacing(4);
        group->addWidget(caption(title, modelRow_));
        auto* button = new QPushButton(modelRow_);
        button->setAccessibleName(title);
        connect(button, &QPushButton::clicked, this, [this, button, page] { openChooser(page, button); });
        group->addWidget(button);
        pickers->addLayout(group, 1);
        return button;
    };
    account_ = picker(QStringLiteral("Account"), ChooserPage::accounts);
    model_ = picker(QStringLiteral("Model"), ChooserPage::models);
    row->addLayout(pickers, 1);

    auto* effortColumn = new QVBoxLayout;
    effortColumn->setSpacing(compact ? 8 : 4);
    effortColumn->addWidget(caption(QStringLiteral("Effort"), modelRow_));
    effort_ = new QComboBox(modelRow_);
    effort_->setAccessibleName(QStringLiteral("Effort"));
    for (EffortLevel level : effortLevels) effort_->addItem(text(std::string(displayName(level))));
    // Only stores the level; the box already shows the pick, so no redraw follows.
    connect(effort_, &QComboBox::activated, this, [this](int index) {
        state_.effort = effortLevels[static_cast<std::size_t>(index)];
    });
    effortColumn->addWidget(effort_);
    // Stands in for the effort box when the session may only use maximum effort. refreshModelRow
    // shows exactly one of the two.
    lockedRow_ = new QWidget(modelRow_);
    auto* lockedLayout = new QHBoxLayout(lockedRow_);
    lockedLayout->setContentsMargins(0, 0, 0, 0);
    lockedLayout->setAlignment(Qt::AlignCenter);
    auto* lock = new QLabel(lockedRow_);
    lock->setPixmap(ui::symbolIcon(QStringLiteral("lock.fill")).pixmap(12, 12));
    lockedLayout->addWidget(lock);
    lockedEffort_ = new QLabel(QStringLiteral("Max"), lockedRow_);
    lockedLayout->addWidget(lockedEffort_);
    lockedRow_->setMinimumHeight(30);
    const QString locked =
        QStringLiteral("QUOR Radozu uses maximum reasoning effort for sessions on this device.");
    lockedRow_->setToolTip(locked);
    lockedEffort_->setAccessibleDescription(locked);
    setSecondary(lockedEffort_);
    effortColumn->addWidget(lockedRow_);
    row->addLayout(effortColumn);
    return modelRow_;
}

QWidget* NewSessionSheet::buildOptions() {
    options_ = new QWidget(this);
    auto* grid = new QGridLayout(options_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);

    // The selector works with string ids, so the shell flag travels as "true" or "false". The
    // handler below and setSelection in refresh must keep to the same spelling.
    type_ = new ui::SegmentedSelector(
        QStringLiteral("Session type"),
        {{QStringLiteral("false"), QStringLiteral("Agent"), {}, {}},
         {QStringLiteral("true"), QStringLiteral("Shell"), {}, {}}},
        options_);
    type_->setFillsWidth(false);
    type_->setAccessibilityStyle(ui::SelectorAccessibilityStyle::segmented);
    connect(type_, &ui::SegmentedSelector::selectionChanged, this, [this](const QString& id) {
        state_.isShellSession = id == QStringLiteral("true");
        refresh();
    });
    grid->addWidget(caption(QStringLiteral("Session type"), options_), 0, 0);
    grid->addWidget(type_, 0, 1, Qt::AlignLeft);

    auto* folderRow = new QHBoxLayout;
    cwd_ = new QLineEdit(options_);
    cwd_->setPlaceholderText(QStringLiteral("Home folder (~)"));
    chooseFolder_ = new QPushButton(QStringLiteral("Choose\u2026"), options_);
    connect(chooseFolder_, &QPushButton::clicked, this, &NewSessionSheet::chooseFolder);
    folderRow->addWidget(cwd_, 1);
    folderRow->addWidget(chooseFolder_);
    grid->addWidget(caption(QStringLiteral("Working folder"), options_), 1, 0);
    grid->addLayout(folderRow, 1, 1);

    project_ = new QLineEdit(options_);
    project_->setPlaceholderText(QStringLiteral("Project name"));
    grid->addWidget(caption(QStringLiteral("Project"), options_), 2, 0);
    grid->addWidget(project_, 2, 1);
    workspace_ = new QLineEdit(options_);
    workspace_->setPlaceholderText(QStringLiteral("Workspace name"));
    grid->addWidget(caption(QStringLiteral("Workspace"), options_), 3, 0);
    grid->addWidget(workspace_, 3, 1);
    grid->setColumnStretch(1, 1);

    // Every keystroke commits: there is no end-of-editing step.
    const auto bind = [this](QLineEdit* field, std::string NewSessionState::*member) {
        // textEdited reports typing but not setText, so refresh can fill these fields without
        // setting off this handler. The pointer to member lets one handler serve all three.
        connect(field, &QLineEdit::textEdited, this, [this, field, member] {
            state_.*member = field->text().toStdString();
            refresh();
        });
    };
    bind(cwd_, &NewSessionState::cwd);
    bind(project_, &NewSessionState::project);
    bind(workspace_, &NewSessionState::workspace);
    return options_;
}

QWidget* NewSessionSheet::buildButtons() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    cancel_ = new ui::ModalActionButton(QStringLiteral("Cancel"), ui::ModalKey::cancel,
                                        ui::ModalButtonRole::cancel, row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    start_ = new ui::ModalActionButton(QStringLiteral("Start session"), ui::ModalKey::submit,
                                       ui::ModalButtonRole::none, row);
    connect(start_, &QPushButton::clicked, this, &NewSessionSheet::startSession);
    layout->addWidget(cancel_);
    layout->addStretch(1);
    layout->addWidget(start_);
    return row;
}

// ---- Drawing ----------------------------------------------------------------------------

void NewSessionSheet::refresh() {
    // The writes below fire widget signals whose handlers may call refresh again; such a nested
    // call ends here.
    if (refreshing_) return;
    refreshing_ = true;
    // One view of the store serves the whole pass, so the devices, the model row, the validation
    // text and the Start button all speak of the same moment.
    const NewSessionWorld world = this->world();
    const bool shell = state_.isShellSession;
    title_->setText(text(state_.title()));
    setWindowTitle(title_->text());
    const auto folder = state_.folderLabel();
    folder_->setVisible(folder.has_value());
    folderIcon_->setVisible(folder.has_value());
    // The label shortens a long path in the middle to fit 320 pixels, keeping both ends readable;
    // the tooltip carries it in full.
    folder_->setText(folder ? folder_->fontMetrics().elidedText(text(*folder), Qt::ElideMiddle, 320)
                            : QString());
    folder_->setToolTip(folder ? text(*folder) : QString());
    note_->setVisible(state_.openedFromSession());

    const QString composer = text(state_.composerText());
    // Written only when it differs, because setPlainText puts the cursor back to the start and
    // clears the undo history, which would disturb the user at every store update.
    if (prompt_->toPlainText() != composer) prompt_->setPlainText(composer);
    prompt_->setAccessibleName(shell ? QStringLiteral("Initial command") : QStringLiteral("Initial prompt"));
    placeholder_->setText(text(state_.placeholder()));
    placeholder_->adjustSize();
    placeholder_->setVisible(composer.isEmpty());

    refreshDevices(world);
    modelRow_->setVisible(!shell);
    // Runs for a shell session too, although the row is hidden, so its values are current when the
    // user switches back to Agent.
    refreshModelRow(world);

    optionsToggle_->setIcon(ui::symbolIcon(state_.showingOptions ? QStringLiteral("chevron.down")
                                                                 : QStringLiteral("chevron.right")));
    optionsToggle_->setAccessibleDescription(
        QStringLiteral("Session type, working folder, project and workspace"));
    optionsToggle_->setProperty("accessibilityValue", state_.showingOptions
                                                          ? QStringLiteral("Expanded")
                                                          : QStringLiteral("Collapsed"));
    options_->setVisible(state_.showingOptions);
    type_->setSelection(shell ? QStringLiteral("true") : QStringLiteral("false"));
    // Pairs each field with the state member it shows. The comparison keeps setText from moving
    // the cursor to the end while the user types in the middle.
    for (auto [field, value] : {std::pair{cwd_, &state_.cwd}, std::pair{project_, &state_.project},
                                std::pair{workspace_, &state_.workspace}}) {
        if (field->text().toStdString() != *value) field->setText(text(*value));
    }
    chooseFolder_->setVisible(state_.canChooseFolder(world));

    const auto message = state_.validationMessage(world);
    validation_->setVisible(message.has_value());
    validation_->setText(message ? text(*message) : QString());
    const auto& banner = store_.banners().errorBannerMessage();
    error_->setVisible(banner.has_value());
    error_->setText(banner ? text(*banner) : QString());
    start_->setTitle(text(state_.startTitle()));
    start_->setEnabled(state_.canStart(world));
    // Every pass has to get here: a return added between the two assignments would leave the flag
    // set, and no later refresh would draw anything.
    refreshing_ = false;
}

void NewSessionSheet::refreshDevices(const NewSessionWorld& world) {
    const auto rows = state_.deviceRows(world);
    // Rebuilt only when the rows change, so a poll does not close an open pop-up.
    if (rows != shownDevices_) {
        devices_->clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            devices_->addItem(text(rows[i].text));
            auto* model = qobject_cast<QStandardItemModel*>(devices_->model());
            // A single row can be disabled only through the standard item model, which a QComboBox
            // has by default. With another model the row would stay selectable, and the activated
            // handler would still refuse it.
            if (!rows[i].enabled && model) model->item(static_cast<int>(i))->setEnabled(false);
        }
        shownDevices_ = rows;
    }
    // Runs even when the rows are unchanged, because the destination may have moved, or a refused
    // pick may have left the box on the wrong row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].tag == state_.destination()) devices_->setCurrentIndex(static_cast<int>(i));
    }
}

void NewSessionSheet::refreshModelRow(const NewSessionWorld& world) {
    const QString accountValue = text(state_.accountValue(world));
    account_->setText(accountValue);
    account_->setAccessibleDescription(QStringLiteral("Choose account \u00b7 ") + accountValue);
    account_->setToolTip(account_->accessibleDescription());
    const QString modelValue = text(state_.modelValue());
    model_->setText(modelValue);
    model_->setAccessibleDescription(QStringLiteral("Choose model \u00b7 ") + modelValue);
    model_->setToolTip(model_->accessibleDescription());
    const bool locked = state_.usesMaxEffortOnly(world);
    effort_->setVisible(!locked);
    lockedRow_->setVisible(locked);
    // The position in the array is the row in the box: high gives 2. An effort outside the array
    // would give 4, one past the last row, and the box would show no choice.
    const auto at = std::find(effortLevels.begin(), effortLevels.end(), state_.effort);
    effort_->setCurrentIndex(static_cast<int>(at - effortLevels.begin()));
}

// ---- Actions ----------------------------------------------------------------------------

void NewSessionSheet::openChooser(ChooserPage page, QPushButton* anchor) {
    state_.choosing = page;
    if (chooser_) chooser_->deleteLater();
    // The provider of the account now selected is passed to the panel as the preferred one;
    // without an account there is no preference.
    const auto account = state_.selectedAccount(world());
    const std::optional<std::string> preferred =
        account ? std::optional(account->provider) : std::nullopt;
    chooser_ = new SessionSwitcherPanel(
        QStringLiteral("Selected"), preferred,
        [this, page](std::int64_t now) {
            // The panel asks for its rows through this function, so they follow the store while it
            // is open. The panel's own time replaces the one in the view, so holds are judged by
            // the clock the panel passes in.
            auto w = world();
            w.now = now;
            return state_.chooserRows(page, w);
        },
        true, this);
    chooser_->setWindowFlags(Qt::Popup);
    chooser_->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser_, &SessionSwitcherPanel::chosen, this, [this](const ChooserTarget& target) {
        chooseRow(target);
        // The choice itself decides whether the panel closes: as long as the state still names a
        // page to choose from, it stays open.
        if (!state_.choosing && chooser_) chooser_->close();
    });
    connect(chooser_, &SessionSwitcherPanel::signInRequested, this, [this](const ProfileSummary& profile) {
        if (chooser_) chooser_->close();
        state_.showSignIn(profile);
        emit signInRequested(profile);
        refresh();
    });
    connect(chooser_, &QObject::destroyed, this, [this, page] {
        if (state_.choosing == page) state_.choosing.reset();
    });
    // A popup is placed in screen coordinates, so the anchor's lower left corner is mapped to
    // global ones and the panel opens right below the button.
    chooser_->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    chooser_->show();
    chooser_->setFocus();
}

void NewSessionSheet::chooseRow(const ChooserTarget& target) {
    state_.choose(target, world());
    refresh();
}

void NewSessionSheet::chooseFolder() {
    // Set before the dialog opens and cleared in the finished handler, which runs after a choice
    // and after a cancel alike.
    state_.choosingFolder = true;
    refresh();
    auto* picker = new QFileDialog(this, QStringLiteral("Choose a working folder"));
    // Before any other property: whether the dialog is native is settled first.
    picker->setOptions(ui::folderChooserOptions());
    picker->setFileMode(QFileDialog::Directory);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(picker, &QFileDialog::fileSelected, this, [this](const QString& path) {
        // Only the state takes the path; the refresh on finished brings it into the field. A
        // cancelled dialog does not come here, so the old folder stays.
        if (!path.isEmpty()) state_.cwd = path.toStdString();
    });
    connect(picker, &QDialog::finished, this, [this] {
        state_.choosingFolder = false;
        refresh();
    });
    // open() returns at once, so the result arrives only through the two handlers above.
    picker->open();
}

void NewSessionSheet::startSession() {
    // No start comes back when the state refuses one, and the press is then ignored.
    auto start = state_.beginStart(world());
    if (!start) return;
    // Draws the state as beginStart left it before the spawn gets under way.
    refresh();
    // The task is dropped on purpose: the coroutine holds its own copies of all it needs and runs
    // on without an owner. The client is taken now, at the press, so that runStart can tell
    // whether the store has since moved to another one.
    runStart(this, &store_, store_.client(), std::move(*start), state_.opening().onCreated);
}

void NewSessionSheet::onConnectionChanged() {
    // The signal can also come while the client is still the same; then only a redraw is needed.
    if (store_.client() == client_) return refresh();
    // Stored before the state is asked, so a further signal for this same client counts as no
    // change.
    client_ = store_.client();
    // The state decides what the new connection means for the sheet: true closes it as a cancel
    // would, false keeps it open and redraws it against the new store contents.
    if (state_.connectionChanged()) {
        reject();
        return;
    }
    refresh();
}

}  // namespace quorlex::agents
