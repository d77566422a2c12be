/*
 * Runs the guided setup that links the app to a team's Vercel Board: it finds the teams, previews
 * the Board chosen and connects to it. setRequest keeps one request current at a time; perform
 * awaits the answer and, if it still counts, passes it to applyTeams, applyPreview or showIssue.
 * These change plain fields, from which refresh sets the widgets again, as it does when the store
 * reports a change. A preview holds for one target, so edits go through targetChanged, which drops
 * it when the target differs. Connecting runs apart, in connectBoard.
 */
#include "board/VercelBoardSetupForm.hpp"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "client/UnixSocketTransport.hpp"
#include "model/ProductNames.hpp"
#include "model/QuorRPCError.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"
#include "ui/CopyableCommandCard.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/BusyBar.hpp"

namespace quorlex::board {
namespace {

using Kind = VercelBoardSetupForm::Request::Kind;

QString text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// With these codes refresh shows the connector's install button or command, and runConnectorStep
// installs. showIssue sets "board_sdk_missing" itself when an install fails, so that the step can
// be tried again.
bool isInstallCode(const std::string& code) {
    return code == "board_cli_missing" || code == "board_cli_incompatible" || code == "board_sdk_missing";
}
// Such an issue keeps the primary button disabled. Any other issue does not by itself stop a new
// preview.
bool isBlockingCode(const std::string& code) { return code == "insufficient_scope" || code == "unsupported_setup"; }

QLabel* secondary(const QString& content, QWidget* parent, int pixels = 13) {
    auto* label = new QLabel(content, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(pixels);
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
    return label;
}

// The slug alone when the name is the slug, else "Name (slug)".
QString teamOption(const VercelBoardTeam& team) {
    return team.name == team.slug ? text(team.slug) : text(team.name) + QStringLiteral(" (") + text(team.slug) + ')';
}

// With teams "acme" and "beta", the latter marked current, the choice is "beta"; with none marked
// it is "acme". An empty list gives an empty slug, which target() reads as no team chosen.
std::string firstChoice(const std::vector<VercelBoardTeam>& teams) {
    const auto current = std::find_if(teams.begin(), teams.end(), [](const auto& t) { return t.current; });
    if (current != teams.end()) return current->slug;
    return teams.empty() ? std::string() : teams.front().slug;
}

}  // namespace

// Meant for a shell on the host, which fills in $HOME there; the quotes keep a home directory with
// spaces in one piece. signInCommand looks in this same directory, so the two paths must change
// together.
const QString VercelBoardSetupForm::installCommand = QStringLiteral(
    "npm install --prefix \"$HOME/.local/share/quor-radozu/board-sdk\" --ignore-scripts --no-audit --no-fund "
    "--save-exact @vercel/board@0.53.0 vercel@59.23.0");
// Puts the connector's own node_modules/.bin first on the PATH, so that the vercel installed by
// the command above is found before any other copy.
const QString VercelBoardSetupForm::signInCommand =
    QStringLiteral("PATH=\"$HOME/.local/share/quor-radozu/board-sdk/node_modules/.bin:$PATH\" vercel login");
const QString VercelBoardSetupForm::nodeDownloadAddress = QStringLiteral("https://nodejs.org/en/download");

VercelBoardSetupForm::VercelBoardSetupForm(store::BoardStore& board, QWidget* parent)
    : QWidget(parent), board_(board), process_(std::make_unique<BoardConnectorProcess>()) {
    setObjectName(QStringLiteral("vercelBoardSetup"));
    // The widgets must exist before the store's signal is connected and the first request is set:
    // both lead to refresh, which uses them unchecked.
    build();
    connect(&board_, &store::BoardStore::changed, this, &VercelBoardSetupForm::refresh);
    // The form asks for the teams as soon as it exists.
    setRequest(Request{Kind::teams, std::nullopt, ++serial_});
}

VercelBoardSetupForm::~VercelBoardSetupForm() {
    // A request still waiting holds a token of this source. Cancelling tells it that its answer no
    // longer counts, and the connector process is stopped rather than left to outlive the form.
    if (cancel_) cancel_->cancel();
    process_->stop();
}

// ---- Derived values ------------------------------------------------------------------------

VercelBoardTarget VercelBoardSetupForm::target() const {
    // A team chosen in the picker wins over a typed slug, which counts only while team_ is empty.
    return VercelBoardTarget::normalized(team_.empty() ? manualTeam_ : team_, boardNameText_);
}

// The store's own activity counts too, so the buttons stay disabled while it is busy even if this
// form has asked for nothing.
bool VercelBoardSetupForm::isWorking() const { return request_.has_value() || board_.boardActivity().has_value(); }

// Compares with the target as it stands now, so a verification stops counting as soon as the team
// or the name differs.
bool VercelBoardSetupForm::isVerified() const { return verifiedTarget_ && *verifiedTarget_ == target(); }

// Only the daemon of this computer at the standard socket is the one whose home the connector
// goes into; one reached any other way counts as another machine.
bool VercelBoardSetupForm::canRunConnectorHere() const {
    const auto& app = board_.app();
    // Only HOME is handed on, so the path to compare with does not depend on any other variable of
    // the app's environment. Without a HOME the map stays empty.
    client::Environment plain;
    if (const auto home = app.environment().find("HOME"); home != app.environment().end()) plain["HOME"] = home->second;
    return app.connection().isLocal() && app.socketPath() == client::UnixSocketTransport::defaultSocketPath(plain);
}

QString VercelBoardSetupForm::activityText() const {
    // The form's own request is named before the store's activity; with neither, the text is
    // empty.
    if (request_) {
        switch (request_->kind) {
            case Kind::teams: return QStringLiteral("Finding teams\u2026");
            case Kind::preview: return QStringLiteral("Reading Board\u2026");
            case Kind::install: return QStringLiteral("Installing\u2026");
            case Kind::login: return QStringLiteral("Waiting for Vercel\u2026");
        }
    }
    return text(board_.boardActivity().value_or(""));
}

QString VercelBoardSetupForm::primaryTitle() const {
    if (!isVerified()) return QStringLiteral("Preview Board");
    // The flag means that the target was verified without finding a default Board, so connecting
    // is offered as creating one.
    return missingDefault_ ? QStringLiteral("Create and Connect") : QStringLiteral("Connect");
}

// ---- Requests ------------------------------------------------------------------------------

void VercelBoardSetupForm::setRequest(std::optional<Request> request) {
    // An identical request is left running. serial_ makes repeated ones differ, so asking for the
    // teams again starts a new read instead of ending here.
    if (request == request_) return;
    if (cancel_) cancel_->cancel();
    cancel_.reset();
    request_ = std::move(request);
    if (request_) {
        // request_ and the source are set before perform is called, since it may run at once up to
        // its first wait and compares itself with request_. Each request has its own source, so
        // cancelling an old one does not reach its successor.
        cancel_ = std::make_unique<client::CancellationSource>();
        perform(*request_, board_.app().client(), cancel_->token());
    }
    refresh();
}

// An answer counts only if its request was neither cancelled nor replaced and the app still uses
// the client it was asked through. Once the app has another client, what the old one answered may
// be about a different host.
bool VercelBoardSetupForm::isCurrent(const Request& request, const std::weak_ptr<client::QuorRadozuClient>& client,
                                     const client::CancellationToken& cancel) const {
    const auto held = client.lock();
    return !cancel.isCancelled() && request_ == request && held && held == board_.app().client();
}

void VercelBoardSetupForm::finish(const Request& request) {
    // A request that was replaced in the meantime must not clear its successor.
    if (request_ == request) {
        cancel_.reset();
        request_.reset();
    }
    refresh();
}

QCoro::Task<void> VercelBoardSetupForm::perform(Request request, std::shared_ptr<client::QuorRadozuClient> client,
                                                client::CancellationToken cancel) {
    // The form may be deleted while this waits, so after a wait this pointer is tested before any
    // member is used.
    QPointer<VercelBoardSetupForm> self(this);
    const std::weak_ptr<client::QuorRadozuClient> asked = client;
    std::optional<VercelBoardTeams> teams;
    std::optional<VercelBoardPreview> preview;
    std::exception_ptr failure;
    try {
        if (!client) throw QuorRPCError::connectionFailed("Not connected.");
        if (request.kind == Kind::teams) {
            auto call = store::BoardStore::readVercelTeams(client, cancel);
            teams = co_await std::move(call);
        } else if (request.kind == Kind::preview) {
            auto call = store::BoardStore::previewVercelBoard(client, *request.target, cancel);
            preview = co_await std::move(call);
        } else {
            // Tested again as the step starts, before the first wait, so that the connector is not
            // run here for a daemon on another machine. The request then simply ends, with no
            // issue shown.
            if (!canRunConnectorHere()) {
                finish(request);
                co_return;
            }
            const auto step = request.kind == Kind::login ? BoardConnectorProcess::Step::signIn
                                                          : BoardConnectorProcess::Step::install;
            auto run = process_->run(step, board_.app().socketPath(), board_.app().environment());
            co_await std::move(run);
        }
    } catch (const client::Cancelled&) {
        // The destructor cancels as well, so nothing of the form may be touched here. After a
        // cancel by setRequest there is nothing left to do either, as that call sets the next
        // state itself.
        co_return;
    } catch (...) {
        // Kept until after the try block, so that a failure passes the same test as an answer and
        // a stale one is not shown.
        failure = std::current_exception();
    }
    // This coroutine's own strong reference goes first. Otherwise it could itself keep alive a
    // client the app has let go, and the weak reference would still lock.
    client.reset();
    if (!self || !isCurrent(request, asked, cancel)) co_return;
    if (failure) showIssue(request, failure);
    else if (teams) applyTeams(std::move(*teams));
    else if (preview) applyPreview(request, std::move(*preview));
    // applyPreview and showIssue change fields without redrawing, so they rely on the refresh in
    // here. It must also come before the next setRequest, so that the finished request is cleared
    // rather than cancelled.
    finish(request);
    // A finished connector step asks for the teams again, which clears the issue it answered.
    if (!failure && (request.kind == Kind::install || request.kind == Kind::login))
        setRequest(Request{Kind::teams, std::nullopt, ++serial_});
}

void VercelBoardSetupForm::applyTeams(VercelBoardTeams answer) {
    teams_ = std::move(answer.teams);
    // Taken before the choice changes, so that targetChanged can keep a verified preview when the
    // new list leads to the same target.
    const VercelBoardTarget before = target();
    const auto listed = [&](const std::string& slug) {
        return std::any_of(teams_.begin(), teams_.end(), [&](const auto& t) { return t.slug == slug; });
    };
    // The chosen team is gone from the new list, so the choice falls back to the current or first
    // team, or to none if the list is empty. When this method ends, team_ is either empty or in
    // the list.
    if (!team_.empty() && !listed(team_)) {
        team_ = firstChoice(teams_);
        manualTeam_.clear();
    } else if (team_.empty() && manualTeam_.empty()) {
        // Nothing is chosen or typed yet, so the form starts from the Board in use. Its scope goes
        // to the picker when listed, else to the typed slug. A slug the user has already typed is
        // not overwritten by a new list.
        const BoardSnapshot& b = board_.board();
        if (b.mode == "vercel" && b.scope) {
            (listed(*b.scope) ? team_ : manualTeam_) = *b.scope;
            // The name "default" stays out of the field, where an empty text stands for the team's
            // default Board.
            if (b.boardName != "default") boardNameText_ = b.boardName;
        } else {
            team_ = firstChoice(teams_);
        }
    }
    issue_.reset();
    targetChanged(before);
}

void VercelBoardSetupForm::applyPreview(const Request& request, VercelBoardPreview answer) {
    // The answer describes the target that was asked for, so it must not verify one edited since.
    if (request.target != target()) return;
    verifiedTarget_ = request.target;
    // Read before the answer is moved into preview_. The channels hostedBoardChannels gives start
    // ticked, and showChannels locks their boxes; "general" is ticked too if the preview lists it,
    // but can be unticked unless it is among those.
    selected_ = answer.hostedBoardChannels(board_.board());
    if (std::find(answer.channels.begin(), answer.channels.end(), "general") != answer.channels.end())
        selected_.insert("general");
    preview_ = std::move(answer);
    missingDefault_ = false;
    issue_.reset();
}

void VercelBoardSetupForm::showIssue(const Request& request, std::exception_ptr error) {
    try {
        // Thrown again to sort it by type. Daemon errors settle their own code and return; the
        // others leave the try block and get their code at the end.
        std::rethrow_exception(error);
    } catch (const QuorRPCError& e) {
        if (e.kind() == QuorRPCError::Kind::daemonError) {
            // A missing default Board is an outcome to go on from, not an issue. The target counts
            // as verified without a preview, and the primary button then offers to create and
            // connect. This holds only while the target is unchanged and names no Board.
            if (request.kind == Kind::preview && request.target == target() && !request.target->boardName &&
                e.code() == "board_default_missing") {
                verifiedTarget_ = request.target;
                preview_.reset();
                selected_.clear();
                missingDefault_ = true;
                issue_.reset();
            } else if (e.code() == "unknown_method" || e.code() == "method_not_found") {
                // The daemon does not know the setup call. Its code is replaced by the one that
                // disables the primary button and brings up "Manual setup".
                issue_ = Issue{"unsupported_setup", "Update the connected Radozu for guided setup, or use manual setup."};
            } else if (e.code() == "insufficient_scope") {
                issue_ = Issue{"insufficient_scope",
                               "This connection cannot configure Boards. Set up the Board on the Radozu host."};
            } else {
                issue_ = Issue{e.code(), e.message()};
            }
            return;
        }
        issue_ = Issue{"", e.errorDescription()};
    } catch (const std::exception& e) {
        issue_ = Issue{"", e.what()};
    } catch (...) {
        issue_ = Issue{"", "The request failed."};
    }
    // Only failures other than daemon errors get here. A failed install or sign-in takes the code
    // of the step it was meant to settle, so the same step is offered again beside the new
    // message; "connection" offers no connector step.
    issue_->code = request.kind == Kind::install ? "board_sdk_missing"
                   : request.kind == Kind::login ? "board_login_required"
                                                 : "connection";
}

void VercelBoardSetupForm::targetChanged(const VercelBoardTarget& before) {
    // An edit need not move the target: setManualTeam while a team is picked leaves it as it was,
    // and the preview stays valid.
    if (target() == before) {
        refresh();
        return;
    }
    // Only a preview depends on the target. A read of the teams or a connector step goes on, which
    // matters because applyTeams calls this while its own request is still current.
    if (request_ && request_->kind == Kind::preview) setRequest(std::nullopt);
    verifiedTarget_.reset();
    preview_.reset();
    missingDefault_ = false;
    refresh();
}

// ---- Actions -------------------------------------------------------------------------------

void VercelBoardSetupForm::chooseTeam(const std::string& slug) {
    const auto before = target();
    // The picker's last entry sends an empty slug, which hands the choice over to the typed one.
    team_ = slug;
    targetChanged(before);
}

void VercelBoardSetupForm::setManualTeam(const std::string& slug) {
    const auto before = target();
    manualTeam_ = slug;
    targetChanged(before);
}

void VercelBoardSetupForm::setBoardName(const std::string& name) {
    const auto before = target();
    boardNameText_ = name;
    targetChanged(before);
}

void VercelBoardSetupForm::setChannel(const std::string& channel, bool on) {
    if (on) selected_.insert(channel);
    else selected_.erase(channel);
    refresh();
}

void VercelBoardSetupForm::checkAgain() { setRequest(Request{Kind::teams, std::nullopt, ++serial_}); }

void VercelBoardSetupForm::runConnectorStep() {
    // The button is hidden or disabled in these cases too; this covers a call that comes another
    // way. An issue with neither a sign-in nor an install code starts nothing.
    if (!issue_ || isWorking() || !canRunConnectorHere()) return;
    if (issue_->code == "board_login_required") setRequest(Request{Kind::login, std::nullopt, 0});
    else if (isInstallCode(issue_->code)) setRequest(Request{Kind::install, std::nullopt, 0});
}

void VercelBoardSetupForm::primaryAction() {
    const VercelBoardTarget t = target();
    if (isWorking() || t.scope.empty()) return;
    if (isVerified()) {
        // The parameters are built now from the target, the preview and the ticked channels, so
        // later edits do not reach a connection under way. preview_ is empty when a default Board
        // is to be created.
        connectBoard(QPointer<VercelBoardSetupForm>(this), &board_, hostedBoardConnectParams(t, preview_, selected_),
                     board_.app().client());
        return;
    }
    // The store's banner error is also shown in this form, so an old one is cleared before a new
    // try.
    if (board_.app().banners().errorBannerMessage()) board_.app().banners().setErrorBannerMessage(std::nullopt);
    setRequest(Request{Kind::preview, t, ++serial_});
}

QCoro::Task<void> VercelBoardSetupForm::connectBoard(QPointer<VercelBoardSetupForm> form, store::BoardStore* board,
                                                     BoardConnectParams params,
                                                     std::weak_ptr<client::QuorRadozuClient> client) {
    // Asked before connecting and again after a failure. The client is held weakly, so waiting
    // here does not keep alive one that the app has replaced.
    const auto sameClient = [&] {
        const auto held = client.lock();
        return held && held == board->app().client();
    };
    if (!sameClient() || !board->app().connectionState().isLive()) co_return;
    auto connecting = board->connect(std::move(params));
    const bool connected = co_await std::move(connecting);
    // The form can be closed while the store connects. The connection does not need it, so only
    // the form's own follow-up is skipped.
    if (!form) co_return;
    if (connected) {
        emit form->dismissRequested(true);
    } else if (sameClient()) {
        // A failed connection takes the form back to the step before the preview: the button reads
        // "Preview Board" again and the target must be verified anew. The team and name entered
        // stay.
        form->verifiedTarget_.reset();
        form->preview_.reset();
        form->missingDefault_ = false;
        form->refresh();
    }
}

void VercelBoardSetupForm::copyCommand(const QString& command) {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(command);
    board_.app().banners().postStatus("Copied setup command", std::chrono::milliseconds(2800));
}

QCheckBox* VercelBoardSetupForm::channelToggle(const QString& channel) const {
    // Toggles are found by object name, which showChannels sets to the channel as the preview gave
    // it, not to the "#" label on show.
    return channelList_->findChild<QCheckBox*>(channel);
}

// ---- Layout --------------------------------------------------------------------------------

void VercelBoardSetupForm::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(secondary(
        QStringLiteral("Board is optional. Your Vercel team manages its Board and billing separately from QUOR."), this));

    fields_ = new QWidget(this);
    grid_ = new QFormLayout(fields_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(10);
    auto* teamCell = new QWidget(fields_);
    auto* teamRow = new QHBoxLayout(teamCell);
    teamRow->setContentsMargins(0, 0, 0, 0);
    picker_ = new QComboBox(teamCell);
    picker_->setAccessibleName(QStringLiteral("Vercel team"));
    teamField_ = new QLineEdit(teamCell);
    teamField_->setObjectName(QStringLiteral("teamField"));
    teamField_->setPlaceholderText(QStringLiteral("Team slug"));
    teamRow->addWidget(picker_);
    teamRow->addWidget(teamField_);
    grid_->addRow(QStringLiteral("Vercel team"), teamCell);
    slugField_ = new QLineEdit(fields_);
    slugField_->setObjectName(QStringLiteral("slugField"));
    slugField_->setPlaceholderText(QStringLiteral("Team slug"));
    grid_->addRow(QStringLiteral("Team slug"), slugField_);
    boardName_ = new QLineEdit(fields_);
    boardName_->setObjectName(QStringLiteral("boardNameField"));
    boardName_->setPlaceholderText(QStringLiteral("Team\u2019s default Board"));
    grid_->addRow(QStringLiteral("Board name"), boardName_);
    column->addWidget(fields_);
    // activated and textEdited report what the user does, not setCurrentIndex or setText, so
    // refresh can write to these widgets without setting off another edit.
    connect(picker_, &QComboBox::activated, this,
            [this](int index) { chooseTeam(picker_->itemData(index).toString().toStdString()); });
    // Both fields edit the same manualTeam_. teamField_ takes the picker's place when there are no
    // teams; slugField_ is a row of its own, shown when there are teams but the entry for typing
    // is picked.
    for (auto* field : {teamField_, slugField_})
        connect(field, &QLineEdit::textEdited, this, [this](const QString& t) { setManualTeam(t.toStdString()); });
    connect(boardName_, &QLineEdit::textEdited, this, [this](const QString& t) { setBoardName(t.toStdString()); });

    issueBox_ = new QWidget(this);
    auto* issueColumn = new QVBoxLayout(issueBox_);
    issueColumn->setContentsMargins(0, 0, 0, 0);
    issueColumn->setSpacing(8);
    issueText_ = secondary({}, issueBox_, 12);
    issueText_->setObjectName(QStringLiteral("setupIssue"));
    issueText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    issueColumn->addWidget(issueText_);
    // Two ways to the same step: this row runs it from the app, connectorThere_ gives the command
    // to run on the host. refresh shows at most one of them.
    connectorHere_ = new QWidget(issueBox_);
    auto* here = new QHBoxLayout(connectorHere_);
    here->setContentsMargins(0, 0, 0, 0);
    connectorButton_ = new QPushButton(connectorHere_);
    connectorButton_->setObjectName(QStringLiteral("connectorStep"));
    connect(connectorButton_, &QPushButton::clicked, this, &VercelBoardSetupForm::runConnectorStep);
    here->addWidget(connectorButton_);
    nodeLink_ = new QPushButton(QStringLiteral("Get Node.js"), connectorHere_);
    nodeLink_->setFlat(true);
    connect(nodeLink_, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(QUrl(nodeDownloadAddress)); });
    here->addWidget(nodeLink_);
    here->addStretch(1);
    issueColumn->addWidget(connectorHere_);
    connectorThere_ = new QWidget(issueBox_);
    auto* there = new QVBoxLayout(connectorThere_);
    there->setContentsMargins(0, 0, 0, 0);
    there->addWidget(new QLabel(QStringLiteral("Run this command on the device running QUOR Radozu, then check again."),
                                connectorThere_));
    // Starts as the install card; refresh swaps it when the issue calls for signing in.
    card_ = new ui::CopyableCommandCard(QStringLiteral("Install connector"), installCommand, connectorThere_);
    connect(card_, &ui::CopyableCommandCard::copyRequested, this, &VercelBoardSetupForm::copyCommand);
    there->addWidget(card_);
    issueColumn->addWidget(connectorThere_);
    auto* actions = new QHBoxLayout;
    checkAgain_ = new QPushButton(QStringLiteral("Check again"), issueBox_);
    connect(checkAgain_, &QPushButton::clicked, this, &VercelBoardSetupForm::checkAgain);
    manual_ = new QPushButton(QStringLiteral("Manual setup"), issueBox_);
    connect(manual_, &QPushButton::clicked, this, &VercelBoardSetupForm::manualRequested);
    actions->addWidget(checkAgain_);
    actions->addWidget(manual_);
    actions->addStretch(1);
    issueColumn->addLayout(actions);
    column->addWidget(issueBox_);

    boardBox_ = new QWidget(this);
    auto* boardColumn = new QVBoxLayout(boardBox_);
    boardColumn->setContentsMargins(0, 0, 0, 0);
    boardColumn->setSpacing(6);
    headline_ = new QLabel(boardBox_);
    headline_->setObjectName(QStringLiteral("previewHeadline"));
    QFont bold = headline_->font();
    bold.setWeight(QFont::DemiBold);
    headline_->setFont(bold);
    boardColumn->addWidget(headline_);
    subscribe_ = new QLabel(QStringLiteral("Subscribe to channels"), boardBox_);
    boardColumn->addWidget(subscribe_);
    channelList_ = new QScrollArea(boardBox_);
    channelList_->setWidgetResizable(true);
    channelList_->setFrameShape(QFrame::NoFrame);
    auto* channels = new QWidget(channelList_);
    channelColumn_ = new QVBoxLayout(channels);
    channelColumn_->setContentsMargins(0, 0, 0, 0);
    channelColumn_->setSpacing(0);
    channelColumn_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    channelList_->setWidget(channels);
    boardColumn->addWidget(channelList_);
    noChannels_ = secondary(QStringLiteral("This Board has no channels to subscribe to yet."), boardBox_);
    hasMore_ = secondary(QStringLiteral("Showing the first 100 channels. You can add others after connecting."),
                         boardBox_, 11);
    missingText_ = secondary(QStringLiteral("No default Board is visible to this account. Create and connect if your "
                                            "team needs one, or ask its owner for access."),
                             boardBox_);
    for (auto* w : {noChannels_, hasMore_, missingText_}) boardColumn->addWidget(w);
    column->addWidget(boardBox_);

    storeError_ = new QLabel(this);
    storeError_->setObjectName(QStringLiteral("sheetError"));
    storeError_->setWordWrap(true);
    storeError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    storeError_->setStyleSheet(QStringLiteral("color: #d70015;"));
    column->addWidget(storeError_);

    auto* footer = new QHBoxLayout;
    auto* cancel = new ui::ModalActionButton(QStringLiteral("Cancel"), ui::ModalKey::cancel, ui::ModalButtonRole::none, this);
    connect(cancel, &QPushButton::clicked, this, [this] { emit dismissRequested(false); });
    footer->addWidget(cancel);
    footer->addStretch(1);
    spinner_ = ui::busyBar(QStringLiteral("setupSpinner"), QSize(16, 16), this);
    activity_ = new QLabel(this);
    activity_->setObjectName(QStringLiteral("setupActivity"));
    footer->addWidget(spinner_);
    footer->addWidget(activity_);
    primary_ = new ui::ModalActionButton(QStringLiteral("Preview Board"), ui::ModalKey::primary,
                                         ui::ModalButtonRole::none, this);
    primary_->setDefault(true);
    connect(primary_, &QPushButton::clicked, this, &VercelBoardSetupForm::primaryAction);
    footer->addWidget(primary_);
    column->addLayout(footer);
}

void VercelBoardSetupForm::showChannels() {
    const std::vector<std::string> channels = preview_ ? preview_->channels : std::vector<std::string>{};
    // Toggles are made anew only for a different list of channels. Ticking one leads back here
    // through setChannel and refresh while that toggle is still sending its signal, and deleting
    // it then would destroy the sender in the middle of its call.
    if (shownChannels_ != channels) {
        // takeAt hands over the layout item but not its widget, so both are deleted. On an empty
        // layout it returns null, which ends the loop.
        while (auto* item = channelColumn_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const auto& c : channels) {
            auto* toggle = new QCheckBox(QStringLiteral("#") + text(canonicalProjectID(c)), channelList_->widget());
            toggle->setObjectName(text(c));
            toggle->setFixedHeight(25);
            connect(toggle, &QCheckBox::toggled, this, [this, c](bool on) { setChannel(c, on); });
            channelColumn_->addWidget(toggle);
        }
        shownChannels_ = channels;
    }
    const auto subscribed = preview_ ? preview_->hostedBoardChannels(board_.board()) : std::set<std::string>{};
    for (const auto& c : channels) {
        auto* toggle = channelToggle(text(c));
        // A changed tick would emit toggled and so call setChannel and refresh from inside this
        // loop.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(selected_.contains(c));
        toggle->setEnabled(!subscribed.contains(c));
    }
    // Each toggle is fixed at 25 pixels, so the two numbers must change together. Three channels
    // give 75; eight would need 200 but get 135, so the list scrolls and a piece of the sixth row
    // shows.
    channelList_->setFixedHeight(std::min(25 * static_cast<int>(channels.size()), 135));
}

void VercelBoardSetupForm::refresh() {
    // A call that comes back here while the widgets are being set returns at once, which stops a
    // loop. The flag is cleared on the last line, so nothing in between may return early.
    if (refreshing_) return;
    refreshing_ = true;
    // This covers the form's requests and the store's activity, busy the store's alone. The fields
    // are locked only by the latter: they stay open during a preview, since an edit that moves the
    // target cancels it.
    const bool working = isWorking();
    const bool busy = board_.boardActivity().has_value();
    // The team row: a picker of the teams, or the slug typed when there are none.
    {
        const QSignalBlocker quiet(picker_);
        picker_->clear();
        for (const auto& t : teams_) picker_->addItem(teamOption(t), text(t.slug));
        picker_->addItem(QStringLiteral("Enter team slug\u2026"), QString());
        const int at = picker_->findData(text(team_));
        // With two teams the picker has three entries, and index 2 is the one for typing a slug.
        // It is selected when no team is chosen or the chosen slug is not found.
        picker_->setCurrentIndex(team_.empty() || at < 0 ? picker_->count() - 1 : at);
    }
    picker_->setVisible(!teams_.empty());
    teamField_->setVisible(teams_.empty());
    grid_->setRowVisible(slugField_, !teams_.empty() && team_.empty());
    // setText moves the cursor to the end, so a field that already holds the text is left alone.
    // Otherwise typing in the middle of a slug would make the cursor jump at each letter.
    for (auto* field : {teamField_, slugField_})
        if (field->text() != text(manualTeam_)) field->setText(text(manualTeam_));
    if (boardName_->text() != text(boardNameText_)) boardName_->setText(text(boardNameText_));
    fields_->setEnabled(!busy);

    issueBox_->setVisible(issue_.has_value());
    if (issue_) {
        issueText_->setText(text(issue_->message));
        const bool signIn = issue_->code == "board_login_required", install = isInstallCode(issue_->code);
        const bool here = canRunConnectorHere();
        connectorHere_->setVisible((signIn || install) && here);
        connectorThere_->setVisible((signIn || install) && !here);
        connectorButton_->setText(signIn ? QStringLiteral("Sign in with Vercel\u2026")
                                         : QStringLiteral("Install Board connector"));
        connectorButton_->setEnabled(!working);
        nodeLink_->setVisible(install && QUrl(nodeDownloadAddress).isValid());
        // The card is replaced only when it is of the wrong kind, so it survives an ordinary
        // refresh. An issue that needs no connector step counts as install here, but then the
        // card's box is hidden.
        if (signIn != (card_->title() == QStringLiteral("Sign in on Radozu host"))) {
            auto* fresh = new ui::CopyableCommandCard(
                signIn ? QStringLiteral("Sign in on Radozu host") : QStringLiteral("Install connector"),
                signIn ? signInCommand : installCommand, connectorThere_);
            connect(fresh, &ui::CopyableCommandCard::copyRequested, this, &VercelBoardSetupForm::copyCommand);
            // The layout hands back the item that held the old card; it is ours to delete.
            delete connectorThere_->layout()->replaceWidget(card_, fresh);
            delete card_;
            card_ = fresh;
        }
        manual_->setVisible(issue_->code == "unsupported_setup");
        checkAgain_->setEnabled(!working);
        manual_->setEnabled(!working);
    }

    // A verified target comes with a preview or with missingDefault_, and the box shows the Board
    // or the missing text accordingly.
    boardBox_->setVisible(isVerified());
    if (isVerified()) {
        if (preview_) {
            const QString name = preview_->boardName ? text(*preview_->boardName) : QStringLiteral("Default Board");
            const QString who = text(preview_->handle.empty() ? preview_->actor : preview_->handle);
            headline_->setText(name + QStringLiteral(" \u00B7 ") + who);
        }
        const bool channels = preview_ && !preview_->channels.empty();
        headline_->setVisible(preview_.has_value());
        subscribe_->setVisible(channels);
        channelList_->setVisible(channels);
        noChannels_->setVisible(preview_ && !channels);
        hasMore_->setVisible(preview_ && preview_->hasMore);
        missingText_->setVisible(!preview_ && missingDefault_);
    }
    showChannels();

    const auto& error = board_.app().banners().errorBannerMessage();
    storeError_->setVisible(error.has_value());
    storeError_->setText(text(error.value_or("")));
    spinner_->setVisible(working);
    activity_->setVisible(working);
    activity_->setText(activityText());
    primary_->setTitle(primaryTitle());
    // A team is required but a Board name is not, as a preview without one asks for the default
    // Board.
    primary_->setEnabled(!working && !target().scope.empty() && !(issue_ && isBlockingCode(issue_->code)));
    refreshing_ = false;
}

}  // namespace quorlex::board
