/*
 * Forwards the shell's reads and actions to the app store, converting between QString and
 * std::string on the way, and relays the store's signals as `changed`. It also builds the section
 * pages and sheets and wires requests from the agents page back to the model, where they end as a
 * sheet name in the palette store. The board and schedules pages publish menu commands on the
 * window that holds them. Those commands, like the coroutines for spawning and quitting, hold
 * their targets weakly, because they can run after the target is gone.
 */
#include "shell/StoreShellModel.hpp"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "agents/ArchivedItemsSheet.hpp"
#include "accounts/AddProfileSheet.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "accounts/ProfileDiagnosticsSheet.hpp"
#include "accounts/AutomaticAccountsSheet.hpp"
#include "agents/AgentSidebar.hpp"
#include "agents/AgentSidebarPreferences.hpp"
#include "agents/NewSessionSheet.hpp"
#include "router/ProfileSignInSheet.hpp"
#include "agents/WorkspaceView.hpp"
#include "board/BoardSheets.hpp"
#include "board/BoardWorkspaceView.hpp"
#include "devices/DevicesWorkspaceView.hpp"
#include "devices/PairDeviceSheet.hpp"
#include "router/RadozuWorkspaceView.hpp"
#include "store/StoreBanners.hpp"
#include "store/board/BoardStore.hpp"
#include "shell/AgentsSection.hpp"
#include "schedules/views/SchedulesWorkspaceView.hpp"
#include "shell/PreviewContent.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "store/devices/DevicesStore.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/status/WorkspaceStatusStore.hpp"
#include "store/terminal/TerminalInputStore.hpp"

namespace quorlex::shell {

namespace {

// Absent and empty stay apart: nullopt remains nullopt, while an empty string becomes an empty
// QString. toStd keeps the same distinction in the other direction.
std::optional<QString> toText(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    return QString::fromStdString(*value);
}

std::optional<std::string> toStd(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    return value->toStdString();
}

// Detached: the store's own jobs hold it weakly; `done` runs only while the store stands.
// The store normalises the request and selects the new session.
QCoro::Task<void> spawnAndReport(QPointer<store::QuorAppStore> store, SessionSpawnParams params,
                                 std::function<void(bool)> done) {
    // The store is used without a check here because a QCoro task starts running inside the call
    // itself, while the caller's store still stands.
    auto spawning = store->agents().spawnSession(std::move(params), true, {});
    const bool created = co_await std::move(spawning);
    // The store may have gone during the wait, so the weak pointer is read again. An empty `done`
    // is accepted.
    if (store && done) done(created);
}

// Hands `bound` to the store's wait for terminal input and reports true only if that succeeded and
// the store still stands. Unlike spawnAndReport, it also calls `done` when the store has gone, so
// that the quit gets its answer; `done` must therefore not be empty.
QCoro::Task<void> finishForQuit(QPointer<store::QuorAppStore> store, std::chrono::milliseconds bound,
                                std::function<void(bool)> done) {
    const bool saved = co_await store->terminalInput().finishTerminalInputForQuit(bound);
    done(store && saved);
}

}  // namespace

store::WorkspaceConnection workspaceConnection(const LaunchConnection& connection) {
    switch (connection.kind) {
        case LaunchConnection::Kind::remote:
            return store::WorkspaceConnection::remote(connection.endpoint, connection.bearerToken);
        case LaunchConnection::Kind::preview: return store::WorkspaceConnection::preview();
        case LaunchConnection::Kind::local: break;
    }
    // Local carries no endpoint or token. A kind that matches no case ends here too.
    return store::WorkspaceConnection::local();
}

StoreShellModel::StoreShellModel(store::QuorAppStore& store, QObject* parent)
    : WorkspaceShellModel(parent), store_(store) {
    // These signals share one member-pointer type, which lets a single loop connect them all
    // straight to `changed`. A signal with other parameters needs a connect of its own.
    for (auto signal : {&store::QuorAppStore::connectionChanged, &store::QuorAppStore::snapshotChanged,
                        &store::QuorAppStore::attentionChanged, &store::QuorAppStore::selectionChanged,
                        &store::QuorAppStore::bannersChanged, &store::QuorAppStore::paletteChanged})
        connect(&store_, signal, this, &WorkspaceShellModel::changed);
    connect(&store_.workspaceStatus(), &store::WorkspaceStatusStore::changed, this, &WorkspaceShellModel::changed);
    // Taken before the connection below, so the first restoration change is compared with the
    // store's real mode and not with the member's default, conversation.
    shownTerminalMode_ = store_.terminalMode();
    connect(&store_, &store::QuorAppStore::restorationChanged, this, &StoreShellModel::followTerminalMode);
    // The store asks the agents workspace for companion shells; a section switch builds the
    // workspace on the next turn of the event loop.
    QPointer<StoreShellModel> self(this);
    // The store keeps this callback, so it can be called after the model is gone; hence the weak
    // pointer. If the agents section exists, the toggle runs at once. Otherwise it is tried once
    // more on the next turn and dropped if the section is still not there.
    store_.palette().setCompanionTerminalToggle([self](const SessionSnapshot&) {
        if (!self) return;
        if (self->agents_) return self->agents_->workspace().toggleCompanionTerminal();
        QTimer::singleShot(0, self, [self] {
            if (self && self->agents_) self->agents_->workspace().toggleCompanionTerminal();
        });
    });
}

void StoreShellModel::followTerminalMode() {
    if (store_.terminalMode() == shownTerminalMode_) return;
    // Recorded before the signal, so a listener that sets off another restoration change does not
    // cause a second `changed` for the same mode.
    shownTerminalMode_ = store_.terminalMode();
    emit changed();
}

// The callbacks share one weak store pointer: the first flushes the restoration, the second tells
// whether terminal input is still in flight, and the third waits for that input. Once the store is
// gone the first two answer false and the third reports false without waiting.
QuitParticipant StoreShellModel::quitParticipant(std::chrono::milliseconds bound) const {
    QPointer<store::QuorAppStore> store(&store_);
    return {&store_, [store] { return store && store->flushWorkspaceRestoration(); },
            [store] { return store && store->terminalInput().hasTerminalInputInFlight(); },
            [store, bound](std::function<void(bool)> done) {
                if (!store) return done(false);
                finishForQuit(store, bound, std::move(done));
            }};
}

QWidget* StoreShellModel::sectionContent(AppSection section, QWidget* parent) {
    // The sidebar's layout is kept beside the store's own selection defaults.
    if (section == AppSection::agents) {
        auto* agents = new AgentsSection(store_, store_.selectionDefaults(), parent);
        // From here on the companion terminal and the keyboard focus go to this section, the
        // newest one built. The weak pointer turns null when the window deletes it.
        agents_ = agents;
        auto* self = this;
        // The returned handler keeps the bare character pointer, so `sheet` must be a string
        // literal, whose text outlives the connections.
        auto open = [self](const char* sheet) {
            return [self, sheet] { self->setActiveSheet(QString::fromLatin1(sheet)); };
        };
        connect(&agents->workspace(), &agents::WorkspaceView::newSessionRequested, self,
                open("newSession"));
        connect(&agents->workspace(), &agents::WorkspaceView::newShellSessionRequested, self,
                open("newShell"));
        connect(&agents->workspace(), &agents::WorkspaceView::connectionSettingsRequested, self,
                open("connectionSettings"));
        connect(&agents->sidebar(), &agents::AgentSidebar::newAgentRequested, self,
                open("newSession"));
        connect(&agents->sidebar().keyboard(), &agents::AgentWorkspaceKeyboard::showsSessionListChanged,
                self, &WorkspaceShellModel::changed);
        return agents;
    }
    if (section == AppSection::schedules) return schedulesSection(parent);
    if (section == AppSection::radozu) return new router::RadozuWorkspaceView(store_, parent);
    if (section == AppSection::devices) return new devices::DevicesWorkspaceView(store_.devices(), false, {}, parent);
    if (section == AppSection::board) return boardSection(parent);
    // Reached only by a section that none of the tests above took.
    auto* page = new SectionSummary(section, parent);
    auto show = [page, &store = store_] { page->showWorkspace(store.snapshot(), store.unarchivedSessions()); };
    // The page is the connection's context, so the updates end when it is deleted. The signal
    // tells only of later snapshots, which is why `show` also runs once below.
    connect(&store_, &store::QuorAppStore::snapshotChanged, page, show);
    show();
    return page;
}

namespace {
// Runs `then` after the watched widget is shown or hidden.
class ShownOrHidden final : public QObject {
  public:
    // The watched widget becomes the parent and deletes this filter with itself, so the creator
    // need not keep a pointer to it.
    ShownOrHidden(QWidget* watched, std::function<void()> then) : QObject(watched), then_(std::move(then)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide) then_();
        // False lets the event travel on; true would keep the widget from handling its own show or
        // hide.
        return false;
    }

  private:
    std::function<void()> then_;
};
}  // namespace

// The archive publishes its find command on its window while it is shown and its board is
// connected, so the menu's "Find in Board Archive…" follows the focused window, the section
// shown and the board. A window keeps the archive, hidden, while another section shows.
QWidget* StoreShellModel::boardSection(QWidget* parent) {
    auto& board = store_.boardSection();
    auto* view = new board::BoardWorkspaceView(board, parent);
    const QPointer<board::BoardWorkspaceView> shown(view);
    // Works on a copy of the window's values and clears the find entry alone, so commands
    // published by other sections stay. With nothing published it returns early and the window is
    // not written.
    const auto withdraw = [](WorkspaceWindow* window) {
        FocusedValues left = window->focusedValues();
        if (!left.findOnBoard) return;
        left.findOnBoard = nullptr;
        window->setFocusedValues(std::move(left));
    };
    // Brings the window's find command in line with the present state and can run any number of
    // times. A connected board on a visible view puts the command in; if either is missing, it is
    // taken out.
    auto publish = [shown, &board, withdraw] {
        // Looked up on each call, because the view may not sit in a WorkspaceWindow yet; the cast
        // then gives null and nothing is published.
        auto* window = shown ? qobject_cast<WorkspaceWindow*>(shown->window()) : nullptr;
        if (!window) return;
        if (!board.connected() || !shown->isVisible()) return withdraw(window);
        FocusedValues values = window->focusedValues();
        // A command already in place is kept, so a run of snapshot signals does not set the
        // window's values again and again.
        if (values.findOnBoard) return;
        values.findOnBoard = [shown] {
            if (shown) shown->focusSearch();
        };
        window->setFocusedValues(std::move(values));
    };
    // By the next turn the caller has returned and can have placed the view in its window, which
    // both the first publication and the clean-up connection need.
    QTimer::singleShot(0, view, [shown, publish, withdraw] {
        publish();
        auto* window = shown ? qobject_cast<WorkspaceWindow*>(shown->window()) : nullptr;
        if (!window) return;
        const QPointer<WorkspaceWindow> owner(window);
        // When `destroyed` arrives, QPointers to the view already read null, so `publish` could
        // not find the window any more. The window is therefore remembered here, and it is also
        // the context, which ends the connection if the window goes first.
        QObject::connect(shown, &QObject::destroyed, window, [owner, withdraw] {
            if (owner) withdraw(owner);
        });
    });
    // Visibility is one half of the condition in `publish` and is followed here; the two store
    // signals below follow the other half, the connection.
    new ShownOrHidden(view, publish);
    QObject::connect(&store_, &store::QuorAppStore::snapshotChanged, view, publish);
    QObject::connect(&store_, &store::QuorAppStore::connectionChanged, view, publish);
    return view;
}

// The view publishes its new-schedule command on its window while it would take a new schedule,
// so the menu's "New Schedule…" follows the focused window.
QWidget* StoreShellModel::schedulesSection(QWidget* parent) {
    auto* view = new schedules::views::SchedulesWorkspaceView(store_, parent);
    const QPointer<schedules::views::SchedulesWorkspaceView> shown(view);
    auto publish = [shown] {
        auto* window = shown ? qobject_cast<WorkspaceWindow*>(shown->window()) : nullptr;
        if (!window) return;
        FocusedValues values = window->focusedValues();
        // Cleared first and filled again only if the view would take a schedule, so a withdrawal
        // needs no branch of its own. The window's other values pass through unchanged.
        values.newSchedule.reset();
        if (shown->canCreateSchedule())
            values.newSchedule = NewScheduleCommand{shown->commandWindowID(), [shown] {
                                                        if (shown) shown->beginNewSchedule();
                                                    }};
        window->setFocusedValues(std::move(values));
    };
    connect(view, &schedules::views::SchedulesWorkspaceView::newScheduleAvailabilityChanged, view,
            publish);
    // The signal above reports only later changes of availability; this gives the first state,
    // once the view can be in its window.
    QTimer::singleShot(0, view, publish);
    return view;
}

bool StoreShellModel::canToggleCompanionTerminal() const {
    return agents_ && agents_->workspace().canToggleCompanionTerminal();
}

void StoreShellModel::toggleCompanionTerminal() {
    // Goes through the palette store, which holds the callback set in the constructor, and not to
    // agents_ directly. Without an agents section the test fails and nothing happens.
    if (canToggleCompanionTerminal()) store_.palette().toggleCompanionTerminal();
}

void StoreShellModel::focusAgentSessions() {
    // A section switch builds the section on the next turn of the event loop.
    QTimer::singleShot(0, this, [this] {
        // Still null if the switch led to another section; the request is then dropped.
        if (agents_) agents_->sidebar().focusSessions();
    });
}

void StoreShellModel::selectWorkspace(AppSection section) { store_.selectWorkspace(section); }

std::optional<SheetName> StoreShellModel::activeSheet() const { return toText(store_.palette().activeSheet()); }

void StoreShellModel::setActiveSheet(std::optional<SheetName> sheet) {
    store_.palette().setActiveSheet(toStd(sheet));
}

std::optional<QString> StoreShellModel::errorBanner() const { return toText(store_.banners().errorBannerMessage()); }

void StoreShellModel::setErrorBanner(std::optional<QString> message) {
    store_.banners().setErrorBannerMessage(toStd(message));
}

std::optional<QString> StoreShellModel::statusBanner() const { return toText(store_.banners().statusBannerMessage()); }

// The banner is posted with a duration of 2.8 seconds.
void StoreShellModel::postStatus(const QString& message) { store_.banners().postStatus(message.toStdString(), statusDuration); }

ConnectionView StoreShellModel::connectionView() const {
    const auto& state = store_.connectionState();
    ConnectionView view;
    // The view starts out as disconnected, so a state that matches no case reads as disconnected.
    // Leaving out a default lets the compiler warn when a new kind is not handled.
    switch (state.kind) {
        case store::ConnectionBadgeState::Kind::liveSocket: view.kind = ConnectionView::Kind::liveSocket; break;
        case store::ConnectionBadgeState::Kind::remoteHTTP: view.kind = ConnectionView::Kind::remoteHTTP; break;
        case store::ConnectionBadgeState::Kind::offlineDemo: view.kind = ConnectionView::Kind::offlineDemo; break;
        case store::ConnectionBadgeState::Kind::disconnected: view.kind = ConnectionView::Kind::disconnected; break;
    }
    view.shortLabel = QString::fromStdString(state.shortLabel());
    view.issue = toText(store_.connectionIssue());
    return view;
}

// Goes the opposite way to workspaceConnection. Endpoint and token are filled in for a remote
// connection alone; whatever is neither remote nor preview gives the default LaunchConnection.
LaunchConnection StoreShellModel::connection() const {
    const auto& connection = store_.connection();
    if (connection.isRemote())
        return {LaunchConnection::Kind::remote, connection.endpoint, connection.bearerToken};
    if (connection.isPreview()) return {LaunchConnection::Kind::preview, {}, {}};
    return {};
}

std::optional<QString> StoreShellModel::discoveredBinaryPath() const {
    if (const auto& binary = store_.discoveredBinary()) return QString::fromStdString(binary->path);
    return std::nullopt;
}

void StoreShellModel::connectLocalSocket(const QString& path) { store_.connectLocalSocket(path.toStdString()); }

void StoreShellModel::connectRemoteHTTP(const QString& endpoint, const QString& bearerToken) {
    store_.connectRemoteHTTP(endpoint.toStdString(), bearerToken.toStdString());
}

void StoreShellModel::switchToDemoMode() { store_.switchToDemoMode(); }

void StoreShellModel::startLocalDaemon(const QString& path) {
    // An empty path is passed as no path at all, so the store can tell a missing choice from a
    // given one.
    store_.startLocalDaemon(path.isEmpty() ? std::nullopt : std::optional(path.toStdString()));
}

void StoreShellModel::retryConnection() { store_.retryConnection(); }

void StoreShellModel::syncNow() { store_.refreshSnapshot(false); }

QuickSpawnChoices StoreShellModel::quickSpawnChoices() const {
    QuickSpawnChoices choices;
    choices.preferredTier = store_.preferredNewSessionTier();
    // If the store has no available tier to name, value_or puts back the default that `choices`
    // was built with. The frontier tier below works the same way.
    choices.bestStandard = store_.agents().bestAvailableStandardTier().value_or(choices.bestStandard);
    choices.bestFrontier = store_.agents().bestAvailableFrontierTier().value_or(choices.bestFrontier);
    // A policy that does not state the limit counts as not limiting the effort.
    choices.maxEffortOnly = store_.snapshot().policy.maxEffortOnly.value_or(false);
    return choices;
}

void StoreShellModel::quickSpawn(const QuickSpawnRequest& request, std::function<void(bool created)> done) {
    // The returned task is dropped and the coroutine carries on by itself, so this call does not
    // wait for the session; the outcome arrives through `done`.
    spawnAndReport(&store_, quickSpawnParams(request), std::move(done));
}

// Builds the sheet without opening it, and returns null for a name it does not know.
QDialog* StoreShellModel::makeSheet(const SheetName& name, QWidget* parent) {
    if (name == QStringLiteral("pairDevice")) return new devices::PairDeviceSheet(store_, parent);
    if (name == QStringLiteral("connectBoard"))
        return new board::ConnectBoardSheet(store_.boardSection(), parent);
    if (name == QStringLiteral("claimBoardTask")) {
        const auto& task = store_.boardSection().taskToClaim();
        // With no task waiting to be claimed there is nothing to show, so the caller gets null, as
        // for an unknown name.
        return task ? new board::ClaimTaskSheet(store_.boardSection(), QString::fromStdString(*task), parent)
                    : nullptr;
    }
    if (name == QStringLiteral("addProfile")) return new accounts::AddProfileSheet(store_, parent);
    if (name == QStringLiteral("profileDiagnostics"))
        return new accounts::ProfileDiagnosticsSheet(store_, parent);
    if (name == QStringLiteral("automaticAccounts"))
        return new accounts::AutomaticAccountsSheet(store_, parent);
    // Without a parent the width is absent and not zero, so the sheets below can tell the two
    // apart.
    const std::optional<double> width =
        parent ? std::optional<double>(parent->width()) : std::nullopt;
    if (name == QStringLiteral("archivedItems")) return new agents::ArchivedItemsSheet(store_, width, parent);
    const bool shell = name == QStringLiteral("newShell");
    // Both names share one sheet and differ only in `opening.shell`. "newShell" skips the second
    // comparison, "newSession" passes it, and a name such as "agentSetup" fails both and gives
    // null.
    if (!shell && name != QStringLiteral("newSession")) return nullptr;
    agents::NewSessionOpening opening;
    opening.shell = shell;
    auto* sheet = new agents::NewSessionSheet(store_, std::move(opening), width, parent);
    // The account's sign-in sheet over the new-session sheet.
    QObject::connect(sheet, &agents::NewSessionSheet::signInRequested, sheet,
                     [this, sheet](const ProfileSummary& profile) {
                         auto* signIn = new router::ProfileSignInSheet(store_, profile, sheet);
                         // No pointer to the sign-in sheet is kept, so it deletes itself on
                         // closing. Otherwise each sign-in would leave a closed sheet behind until
                         // the new-session sheet is deleted.
                         signIn->setAttribute(Qt::WA_DeleteOnClose);
                         signIn->open();
                     });
    return sheet;
}

QWidget* StoreShellModel::makeCapacityBar(QWidget* parent) {
    return accounts::ProfileCapacityBar::followingStore(store_, parent);
}

}  // namespace quorlex::shell
