/*
 * Builds two modal dialogs on top of the board store, one that claims a task for a project folder
 * and one that connects a board. Both take their busy state and error text from the store, and
 * redraw in refresh when the store changes or the user edits something. Their main buttons start a
 * coroutine that holds the dialog through a QPointer, since it may be closed before the answer
 * arrives. The connect dialog also switches between its own manual fields and a guided form, and
 * fits its height to the one in use.
 */
#include "board/BoardSheets.hpp"

#include "board/VercelBoardSetupForm.hpp"

#include <tuple>

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QProgressBar>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "store/board/BoardStore.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/SegmentedSelector.hpp"
#include "ui/BusyBar.hpp"
#include "ui/EventLoop.hpp"

namespace quorlex::board {

namespace {

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* headline(const QString& s, QWidget* parent) {
    auto* l = new QLabel(s, parent);
    QFont f = l->font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    l->setFont(f);
    return l;
}

QLabel* errorLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("sheetError"));
    l->setWordWrap(true);
    // Selectable, so that the user can copy the message.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(QStringLiteral("color: #d70015;"));
    return l;
}

// Without a message the label is hidden, which also frees its space in the layout.
void showError(QLabel* label, const std::optional<std::string>& message) {
    label->setVisible(message.has_value());
    label->setText(message ? text(*message) : QString());
}

}  // namespace

// The kind of connection at opening decides the form: a folder on another device has to be typed,
// a local one is picked in a chooser. Only one of typed_ and chosen_ is created, which is why
// later code tests each for null.
ClaimTaskSheet::ClaimTaskSheet(store::BoardStore& board, QString taskID, QWidget* parent)
    : QDialog(parent), board_(board), taskID_(std::move(taskID)) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Claim task"));
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    form_ = new QWidget(this);
    auto* formColumn = new QVBoxLayout(form_);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(12);
    formColumn->addWidget(headline(QStringLiteral("Claim task #") + taskID_, form_));
    if (board_.remoteConnection()) {
        auto* hint = new QLabel(QStringLiteral("Enter the absolute project folder on the device running QUOR Radozu."), form_);
        hint->setWordWrap(true);
        formColumn->addWidget(hint);
        typed_ = new QLineEdit(form_);
        typed_->setPlaceholderText(QStringLiteral("/path/to/project"));
        // textEdited reports typing only, so the setText call in setFolder does not come back
        // through this handler.
        connect(typed_, &QLineEdit::textEdited, this, [this](const QString& t) {
            folder_ = t;
            refresh();
        });
        formColumn->addWidget(typed_);
    } else {
        auto* hint = new QLabel(QStringLiteral("Choose the project folder where the agent will run on this computer."), form_);
        hint->setWordWrap(true);
        formColumn->addWidget(hint);
        auto* row = new QHBoxLayout;
        chosen_ = new QLabel(form_);
        chosen_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(chosen_, 1);
        auto* choose = new QPushButton(QStringLiteral("Choose Folder\u2026"), form_);
        connect(choose, &QPushButton::clicked, this, [this] {
            const QString picked = QFileDialog::getExistingDirectory(
                this, QStringLiteral("Project folder"), QString(), ui::folderChooserOptions());
            // A cancelled chooser returns an empty path, and the folder picked earlier then stays.
            if (!picked.isEmpty()) setFolder(picked);
        });
        row->addWidget(choose);
        formColumn->addLayout(row);
    }
    column->addWidget(form_);
    error_ = errorLabel(this);
    column->addWidget(error_);
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    auto* cancel = new ui::ModalActionButton(QStringLiteral("Cancel"), ui::ModalKey::cancel, ui::ModalButtonRole::none, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    claim_ = new ui::ModalActionButton(QStringLiteral("Claim & Route"), ui::ModalKey::primary, ui::ModalButtonRole::none, this);
    connect(claim_, &QPushButton::clicked, this, &ClaimTaskSheet::claimTask);
    footer->addWidget(claim_);
    column->addLayout(footer);
    connect(&board_, &store::BoardStore::changed, this, &ClaimTaskSheet::refresh);
    // Runs last because refresh touches widgets created throughout the constructor.
    refresh();
}

// Sets the folder as if the user had entered it. The field is rewritten only when its text
// differs, which leaves the cursor alone otherwise.
void ClaimTaskSheet::setFolder(const QString& folder) {
    folder_ = folder;
    if (typed_ && typed_->text() != folder) typed_->setText(folder);
    refresh();
}

void ClaimTaskSheet::refresh() {
    const bool busy = board_.claimRunning();
    if (chosen_) chosen_->setText(folder_.isEmpty() ? QStringLiteral("No folder selected") : folder_);
    // Cancel sits outside form_, so the dialog can still be dismissed while a claim is running.
    form_->setEnabled(!busy);
    // The folder as typed: a leading space is no absolute path.
    claim_->setEnabled(!busy && folder_.startsWith(u'/'));
    showError(error_, board_.errorMessage());
}

void ClaimTaskSheet::claimTask() {
    // A direct call has to pass the same conditions as a click: no claim running and an absolute
    // path.
    if (!claim_->isEnabled()) return;
    runClaim(QPointer<ClaimTaskSheet>(this), &board_, taskID_.toStdString(), folder_.toStdString());
}

// The id and folder are taken by value so that they last while the coroutine is suspended. The
// store is held by a plain pointer and must outlive the call.
QCoro::Task<void> ClaimTaskSheet::runClaim(QPointer<ClaimTaskSheet> sheet, store::BoardStore* board,
                                           std::string id, std::string folder) {
    auto claiming = board->claim(std::move(id), std::move(folder));
    const bool claimed = co_await std::move(claiming);
    // The dialog may have been destroyed during the wait, so nothing of it may be touched before
    // this test.
    if (!sheet) co_return;
    // Success closes the dialog; a failure keeps it open and lets refresh show the store's error.
    if (claimed) sheet->accept();
    else sheet->refresh();
}

// The order of construction matters. Editing signals are connected while widgets are still being
// made, and refresh ignores them until connect_ exists, so connect_ has to be created after the
// widgets refresh uses.
ConnectBoardSheet::ConnectBoardSheet(store::BoardStore& board, QWidget* parent) : QDialog(parent), board_(board) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Connect a Board"));
    setFixedWidth(540);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(headline(QStringLiteral("Connect a Board"), this));
    selector_ = new ui::SegmentedSelector(QStringLiteral("Connection"),
                                          {{QStringLiteral("vercel"), QStringLiteral("Vercel Cloud"), {}, {}},
                                           {QStringLiteral("local"), QStringLiteral("Temporary Local Board"), {}, {}},
                                           {QStringLiteral("custom"), QStringLiteral("Custom Endpoint"), {}, {}}},
                                          this);
    selector_->setFillsWidth(true);
    connect(selector_, &ui::SegmentedSelector::selectionChanged, this, &ConnectBoardSheet::setMode);
    column->addWidget(selector_);
    // The manual form; on a live connection a hosted board is set up by the guided form
    // instead until the user asks for manual setup.
    manual_ = new QWidget(this);
    auto* manualColumn = new QVBoxLayout(manual_);
    manualColumn->setContentsMargins(0, 0, 0, 0);
    manualColumn->setSpacing(14);
    column->addWidget(manual_);
    explanation_ = new QLabel(this);
    explanation_->setWordWrap(true);
    manualColumn->addWidget(explanation_);
    // What a hosted board needs on the daemon's device, ready to copy.
    sdkCards_ = new QWidget(this);
    sdkCards_->setObjectName(QStringLiteral("sdkCommands"));
    auto* cards = new QVBoxLayout(sdkCards_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(8);
    for (const auto& [title, command, status] :
         {std::tuple{QStringLiteral("Install Board SDK"), QString::fromUtf8(sdkInstallCommand), "Copied SDK command"},
          std::tuple{QStringLiteral("Sign in if needed"), QStringLiteral("vercel login"),
                     "Copied Vercel sign-in command"}}) {
        auto* card = new ui::CopyableCommandCard(title, command, sdkCards_);
        // The status is copied into the lambda because the handler runs long after the loop's
        // variables are gone.
        connect(card, &ui::CopyableCommandCard::copyRequested, this, [this, status = std::string(status)](const QString& copied) {
            QGuiApplication::clipboard()->clear();
            QGuiApplication::clipboard()->setText(copied);
            board_.postStatus(status);
        });
        cards->addWidget(card);
    }
    manualColumn->addWidget(sdkCards_);
    fields_ = new QWidget(this);
    // Kept in form_ so that setMode can hide and show single rows.
    auto* grid = form_ = new QFormLayout(fields_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // Makes one labelled field and hands it back. `holder` receives the same widget for rows that
    // setMode switches; Channels passes null because it is shown in every mode.
    const auto row = [&](const QString& label, const QString& placeholder, const QString& name, QWidget** holder) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        // textChanged also reports text set by code, so fields filled in by prefill are checked as
        // typed ones are.
        connect(edit, &QLineEdit::textChanged, this, &ConnectBoardSheet::refresh);
        grid->addRow(label, edit);
        if (holder) *holder = edit;
        return edit;
    };
    scope_ = row(QStringLiteral("Team scope"), QStringLiteral("Team slug"), QStringLiteral("scope"), &scopeRow_);
    url_ = row(QStringLiteral("Mount URL"), QStringLiteral("https://board.example.com/api/board"), QStringLiteral("url"), &urlRow_);
    token_ = row(QStringLiteral("Bearer token"), QStringLiteral("Optional"), QStringLiteral("token"), &tokenRow_);
    token_->setEchoMode(QLineEdit::Password);
    name_ = row(QStringLiteral("Board name"), QStringLiteral("Default board"), QStringLiteral("boardName"), &nameRow_);
    channels_ = row(QStringLiteral("Channels"), QStringLiteral("general"), QStringLiteral("channels"), nullptr);
    channels_->setText(QStringLiteral("general"));
    manualColumn->addWidget(fields_);
    error_ = errorLabel(this);
    manualColumn->addWidget(error_);
    auto* footer = new QHBoxLayout;
    auto* cancel = new ui::ModalActionButton(QStringLiteral("Cancel"), ui::ModalKey::cancel, ui::ModalButtonRole::none, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    footer->addStretch(1);
    busy_ = ui::busyBar(QStringLiteral("connectActivity"), QSize(24, 6), this);
    footer->addWidget(busy_);
    activity_ = new QLabel(this);
    activity_->setObjectName(QStringLiteral("connectActivityText"));
    footer->addWidget(activity_);
    connect_ = new ui::ModalActionButton(QStringLiteral("Connect"), ui::ModalKey::primary, ui::ModalButtonRole::none, this);
    connect(connect_, &QPushButton::clicked, this, &ConnectBoardSheet::connectBoard);
    footer->addWidget(connect_);
    manualColumn->addLayout(footer);
    connect(&board_, &store::BoardStore::changed, this, &ConnectBoardSheet::refresh);
    // The sheet belongs to the daemon it was opened on.
    client_ = board_.app().client();
    // The signal alone does not close the dialog: only a client other than the one it was opened
    // with does.
    connect(&board_.app(), &store::QuorAppStore::connectionChanged, this, [this] {
        if (client_.lock() != board_.app().client()) reject();
    });
    // Must come before setMode, since prefill may replace the mode with that of the connected
    // board.
    prefill();
    setMode(mode_);
}

// Brings the dialog in line with three conditions: the hosted mode is selected, the connection is
// live and manual setup was not asked for. It can be called repeatedly, and it keeps an existing
// guided form as long as these hold and the client is the same.
void ConnectBoardSheet::showGuided() {
    const bool guided = mode_ == QStringLiteral("vercel") && board_.app().connectionState().isLive() && !useManualSetup_;
    // A new client starts the guided form over.
    if (guided_ && (!guided || guidedClient_.lock() != board_.app().client())) {
        // Later: the form may be the one asking for manual setup.
        guided_->hide();
        guided_->deleteLater();
        // Cleared at once, although the widget is deleted later, so that the block below can build
        // a new form in the same call.
        guided_ = nullptr;
    }
    if (guided && !guided_) {
        guided_ = new VercelBoardSetupForm(board_, this);
        guidedClient_ = board_.app().client();
        // Setting the flag makes the nested showGuided call remove this form and reveal the manual
        // one. Nothing here clears the flag again, so changing modes does not bring the guided
        // form back.
        connect(guided_, &VercelBoardSetupForm::manualRequested, this, [this] {
            useManualSetup_ = true;
            showGuided();
            refresh();
        });
        connect(guided_, &VercelBoardSetupForm::dismissRequested, this,
                [this](bool connected) { connected ? accept() : reject(); });
        // The cast relies on the constructor having given the dialog a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->addWidget(guided_);
    }
    manual_->setVisible(!guided);
}

// The name has to be one the constructor assigned: scope, url, token, boardName or channels. The
// result is dereferenced without a check, so another name would be a null dereference.
QLineEdit& ConnectBoardSheet::field(const QString& name) const { return *findChild<QLineEdit*>(name); }

// Shows the connected board's settings in the form and leaves the defaults when there is none. The
// token is not filled in. Names appear in display form here, and params() turns them back into the
// stored ones.
void ConnectBoardSheet::prefill() {
    const auto& b = board_.board();
    if (!b.connected) return;
    // A mode other than the two named ones is shown as a custom endpoint.
    mode_ = b.mode == "vercel" || b.mode == "local" ? text(b.mode) : QStringLiteral("custom");
    scope_->setText(text(b.scope.value_or("")));
    name_->setText(text(shownBoardName(b.boardName)));
    if (mode_ == QStringLiteral("custom")) url_->setText(text(b.boardUrl.value_or("")));
    QStringList channels;
    for (const auto& c : b.subscribedChannels) channels << text(canonicalProjectID(c.channel));
    channels_->setText(channels.join(QStringLiteral(", ")));
}

void ConnectBoardSheet::setMode(const QString& mode) {
    mode_ = mode;
    selector_->setSelection(mode);
    const bool vercel = mode == QStringLiteral("vercel"), custom = mode == QStringLiteral("custom");
    for (auto [w, shown] : {std::pair{scopeRow_, vercel}, std::pair{nameRow_, vercel}, std::pair{urlRow_, custom},
                            std::pair{tokenRow_, custom}}) {
        // Given the field widget, setRowVisible hides its label along with it.
        form_->setRowVisible(w, shown);
    }
    showGuided();
    sdkCards_->setVisible(vercel);
    explanation_->setText(vercel  ? QStringLiteral("Use the Vercel CLI account on the device running QUOR Radozu. Install the "
                                                   "Board SDK once with Node.js 22.18 or later.")
                          : custom ? QStringLiteral("Enter the mount URL of your Board server. A token can be sent to an "
                                                    "HTTPS endpoint or to loopback.")
                                   : QStringLiteral("This board runs in memory on the connected device. Its tasks last "
                                                    "until QUOR Radozu stops."));
    refresh();
}

void ConnectBoardSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first real fit happens here, because earlier calls return while the dialog is hidden.
    fitHeight();
}

// The manual form's sheet fits its rows, cards and error, the wrapped lines included; the
// guided form sizes itself as its steps come in.
void ConnectBoardSheet::fitHeight() {
    // Hidden rows settle only once the sheet is on screen.
    if (!isVisible()) return;
    // Layouts cache their size hints. Nested ones are invalidated too, so that the new height
    // reflects the rows now shown and not the previous mode's.
    for (auto* inner : findChildren<QLayout*>()) inner->invalidate();
    layout()->invalidate();
    layout()->activate();
    if (manual_->isVisibleTo(this)) {
        const int fitted = layout()->heightForWidth(width());
        // heightForWidth takes wrapped labels into account at the fixed width. It gives a value
        // below zero when no item depends on width, and the plain size hint is used then.
        setFixedHeight(fitted > 0 ? fitted : sizeHint().height());
    } else {
        // Undoes the fixed height of the manual form, which had set minimum and maximum to the
        // same value.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

// Turns the form into a connection request, or nothing when the fields do not make one. refresh
// calls it to decide whether Connect is enabled, so it runs on each edit and must not change
// anything.
std::optional<BoardConnectParams> ConnectBoardSheet::params() const {
    const auto mode = fromRawValue<BoardConnectionMode>(mode_.toStdString());
    if (!mode) return std::nullopt;
    const std::string url = url_->text().toStdString(), scope = scope_->text().toStdString(),
                      name = name_->text().toStdString();
    auto params = BoardConnectParams::manual(*mode, url, scope, name, token_->text().toStdString(),
                                             channels_->text().toStdString());
    const auto& b = board_.board();
    if (!params || !b.connected) return params;
    // The board already connected, as the form shows it: reconnect with the names the daemon holds.
    const bool same = mode_.toStdString() == b.mode && scope == b.scope.value_or("") &&
                      (*mode != BoardConnectionMode::custom || (b.boardUrl && *b.boardUrl == url)) &&
                      name == shownBoardName(b.boardName);
    // As soon as mode, scope, name or a custom URL differs from the connected board, the input is
    // used as typed.
    if (!same) return params;
    // An empty name field stands for the default board and sends no name. Otherwise the stored
    // name goes out in place of its display form.
    params->boardName = name.empty() ? std::nullopt : std::optional(b.boardName);
    // The field shows canonical channel names, so each is matched back to a subscribed one before
    // reconnecting.
    if (params->channels)
        for (auto& channel : *params->channels) channel = matchingProjectID(channel, b.subscribedChannels);
    return params;
}

std::string shownBoardName(const std::string& name) {
    // An empty result lets the field's "Default board" placeholder show. This test is exact, while
    // the next one ignores case.
    if (name == "default") return {};
    if (QString::fromStdString(name).compare(QStringLiteral("tarvell-work"), Qt::CaseInsensitive) == 0)
        return "quor-work";
    return displayProductName(name);
}

void ConnectBoardSheet::refresh() {
    if (!connect_) return;  // still being built
    const auto& activity = board_.boardActivity();
    const bool busy = activity.has_value();
    // Only the fields are locked while an activity runs. Cancel stays usable, and Connect is
    // switched separately below.
    fields_->setEnabled(!busy);
    busy_->setVisible(busy);
    activity_->setVisible(busy);
    activity_->setText(busy ? text(*activity) : QString());
    connect_->setEnabled(!busy && params().has_value());
    showError(error_, board_.errorMessage());
    // Once the rows shown and hidden have been laid out.
    QMetaObject::invokeMethod(this, &ConnectBoardSheet::fitHeight, Qt::QueuedConnection);
}

void ConnectBoardSheet::connectBoard() {
    // The parameters are read again at this moment, so what is sent matches the fields as they are
    // now.
    const auto p = params();
    if (!p || !connect_->isEnabled()) return;
    runConnect(QPointer<ConnectBoardSheet>(this), &board_, *p);
}

// Follows the same pattern as runClaim: the request is passed by value, and the dialog is checked
// after the wait before it is closed or refreshed.
QCoro::Task<void> ConnectBoardSheet::runConnect(QPointer<ConnectBoardSheet> sheet, store::BoardStore* board,
                                                BoardConnectParams params) {
    auto connecting = board->connect(std::move(params));
    const bool connected = co_await std::move(connecting);
    if (!sheet) co_return;
    if (connected) sheet->accept();
    else sheet->refresh();
}

}  // namespace quorlex::board
