/*
 * Decides which page the workspace stack shows: a paired agent's inspector, a handoff notice, the
 * local session's inspector with its companion terminal, or a first-step card. Store and fleet
 * signals all end in followSelection, which checks those cases in that order and builds or updates
 * the page. paired_ overrides the local selection while it is set, and the local page is kept
 * meanwhile. Companion terminals belong to one connection scope and are replaced together with the
 * inspector that refers to them. The fleet directory is polled while the view is visible and a
 * client is connected; each reading reaches the paired inspector and can reload its conversation.
 */
#include "agents/WorkspaceView.hpp"

#include "model/FleetReadouts.hpp"
#include "store/StoreFleet.hpp"

#include <QDateTime>
#include <QDesktopServices>
#include <QUrl>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "agents/AgentSidebarPreferences.hpp"
#include "agents/CompanionPane.hpp"
#include "agents/CompanionTerminals.hpp"
#include "agents/OriginalProjectConversation.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/SidebarKeyboard.hpp"
#include "agents/WorkspaceNotices.hpp"
#include "model/TierHeadroom.hpp"
#include "conversation/ConversationHistoryRecord.hpp"
#include "store/QuorAppStore.hpp"
#include "store/router/ChromeSetup.hpp"
#include "store/router/SessionBrowser.hpp"
#include "ui/WorkspaceFirstStep.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

// The order of the checks sets the priority. A lost connection wins over everything, then any tier
// with headroom above zero is enough to offer a session. A tier without a value, or with exactly
// 0, does not count: two profiles with every tier at 0 lead to reviewProfiles, while an empty list
// without headroom leads to addProfile.
FirstStepCase firstStepCase(bool disconnected, const std::vector<ProfileSummary>& profiles,
                            std::int64_t now) {
    if (disconnected) return FirstStepCase::reconnect;
    for (const ModelTier tier : {ModelTier::opus, ModelTier::sol, ModelTier::fable, ModelTier::astra,
                                 ModelTier::sonnet, ModelTier::terra, ModelTier::luna}) {
        const auto headroom = tierHeadroom(tier, profiles, now);
        if (headroom && *headroom > 0) return FirstStepCase::startSession;
    }
    return profiles.empty() ? FirstStepCase::addProfile : FirstStepCase::reviewProfiles;
}

WorkspaceView::WorkspaceView(store::QuorAppStore& store, QSettings* defaults, QWidget* parent)
    : QWidget(parent), store_(store), defaults_(defaults), stack_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("agentsWorkspace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(stack_);
    // The scope comes first because the companions are built from it, and followConnection later
    // compares against it to notice a change.
    scope_ = store::preferencesScope(store_.connection(), store_.socketPath());
    companions_ = std::make_unique<CompanionTerminals>(scope_, defaults);
    lendCompanionWorkspaces();
    // Choosing another local session puts it back in place of a paired agent.
    selectedId_ = store_.selectedSessionId();
    connect(&store_, &store::QuorAppStore::selectionChanged, this, [this] {
        // The signal may come without a change of id, and then a paired agent stays in place. Only
        // a different id clears paired_, and this has to happen before followSelection, which
        // looks at paired_ first.
        if (store_.selectedSessionId() != selectedId_) {
            selectedId_ = store_.selectedSessionId();
            paired_.reset();
        }
        followSelection();
    });
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &WorkspaceView::followSelection);
    // A switched session keeps the companion shell of the session it continues.
    connect(&store_.agents(), &store::AgentsStore::sessionSwitched, this,
            [this](const std::string& oldId, const SessionSnapshot& next,
                   const std::vector<SessionSnapshot>& sessions) {
                companions_->carryOver(oldId, next, sessions);
            });
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &WorkspaceView::followConnection);
    auto& fleet = store_.fleet().nativeFleet();
    connect(&fleet, &fleet::NativeFleetStore::conversationChanged, this,
            &WorkspaceView::followFleetSelection);
    const auto followFleet = [this] {
        setPairedDirectory(store_.fleet().nativeFleet().directoryFor(store_.fleet().connectedClient()));
    };
    connect(&fleet, &fleet::NativeFleetStore::directoryChanged, this, followFleet);
    // Called once by hand, since a directory read before this view existed would send no signal
    // for it.
    followFleet();
    connect(&fleet, &fleet::NativeFleetStore::deliveriesChanged, this,
            &WorkspaceView::feedPairedInspector);
    fleetRefresh_ = new QTimer(this);
    // The timer is only prepared here; followFleetConnection starts it once the view is visible
    // and a client is connected.
    fleetRefresh_->setInterval(fleetRefreshMs);
    connect(fleetRefresh_, &QTimer::timeout, this,
            [this] { store_.fleet().nativeFleet().refreshDirectory(); });
    followSelection();
}

// The inspector refers to the companions: it goes first.
WorkspaceView::~WorkspaceView() {
    store_.setCompanionWorkspaces({});
    // Qt deletes child widgets in the base class destructor, after the members of this class,
    // companions_ among them, are already gone. Deleting the container here keeps the inspector
    // from outliving the companions.
    delete container_;
}

void WorkspaceView::setInputFocus(AgentWorkspaceKeyboard* keyboard) {
    keyboard_ = keyboard;
    if (inspector_) inspector_->setInputFocus(keyboard);
}

// The store lists sessions by the companion workspaces kept here.
void WorkspaceView::lendCompanionWorkspaces() {
    // The callback stays in the store, so it holds a guarded pointer: once these companions are
    // deleted it falls back to the default workspace for the id instead of reaching into freed
    // memory.
    store_.setCompanionWorkspaces([companions = QPointer<CompanionTerminals>(companions_.get())](
                                      const std::string& id) {
        return companions ? companions->companionWorkspace(id) : store::defaultCompanionWorkspace(id);
    });
}

terminal::LiveTerminalPane* WorkspaceView::terminal() const {
    // Null while a paired agent, the first-step card or the handoff notice is on screen, even
    // though the local inspector may still exist behind it.
    return inspector_ && !paired_ && stack_->currentWidget() == container_ ? &inspector_->terminal() : nullptr;
}

bool WorkspaceView::canToggleCompanionTerminal() const {
    const auto& selected = store_.selectedSession();
    // A companion shell is itself a session that can be selected; it gets no companion of its own.
    return !paired_ && selected && !CompanionTerminals::isCompanionShell(*selected);
}

std::optional<SessionReadingActions> WorkspaceView::readingActions() const {
    if (!inspector_ || !container_ || stack_->currentWidget() != container_) return std::nullopt;
    return inspector_->readingActions();
}

void WorkspaceView::toggleCompanionTerminal() {
    // The check also guarantees that a session is selected, which the dereference needs.
    if (canToggleCompanionTerminal()) companions_->toggle(*store_.selectedSession(), store_);
}

void WorkspaceView::setSidebarPreferences(AgentSidebarPreferences* preferences) {
    preferences_ = preferences;
    if (inspector_) inspector_->header().setPreferences(preferences);
}

void WorkspaceView::followConnection() {
    // Each workspace connection remembers its own companion panes.
    const auto scope = store::preferencesScope(store_.connection(), store_.socketPath());
    if (scope != scope_) {
        scope_ = scope;
        // The old inspector, going later, still refers to the old companions: they go with it.
        if (container_) companions_.release()->setParent(container_);
        dropContainer();
        companions_ = std::make_unique<CompanionTerminals>(scope_, defaults_);
        // The store's callback still points at the previous companions, so it has to be set again
        // for the new ones.
        lendCompanionWorkspaces();
    }
    followFleetConnection();
    followSelection();
}

void WorkspaceView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // hideEvent stopped the timer and the key is forgotten here, so the directory is read at once
    // when the view comes back instead of after the next interval.
    fleetKey_.reset();
    followFleetConnection();
}

void WorkspaceView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    fleetRefresh_->stop();
}

// The directory is read at once and every 8 s for the connected client; without one the
// fleet store forgets what it read.
void WorkspaceView::followFleetConnection() {
    if (!isVisible()) return;
    const auto key = store_.fleet().connectedClient();
    // Nothing to do while the timer runs for the same source. Without this check every connection
    // signal would read the directory again and restart the interval.
    if (fleetRefresh_->isActive() && (key ? fleet::sameSource(key, fleetKey_) : !fleetKey_)) return;
    fleetKey_ = key;
    if (!key) {
        fleetRefresh_->stop();
        // The demo's paired computers stay while the demo lasts.
        if (!store_.fleet().nativeFleet().showsPreview()) store_.fleet().nativeFleet().reset();
        return;
    }
    store_.fleet().nativeFleet().refreshDirectory();
    fleetRefresh_->start();
}

void WorkspaceView::followFleetSelection() {
    const auto selected = store_.fleet().nativeFleet().selected();
    // The previous fleet selection is kept to tell a paired agent that was just closed from one
    // that was never open. If the fleet goes from A to none while paired_ is A, the view returns
    // to the local session; if paired_ has already moved on, it is left alone.
    const auto seen = std::exchange(fleetSelected_, selected);
    if (selected && selected != paired_) {
        paired_ = selected;
        followSelection();
    } else if (!selected && seen && paired_ == seen) {
        // A local session opened elsewhere closed the paired one.
        paired_.reset();
        followSelection();
    } else {
        feedPairedInspector();
    }
}

void WorkspaceView::feedPairedInspector() {
    if (!pairedInspector_) return;
    auto& fleet = store_.fleet().nativeFleet();
    const auto& target = pairedInspector_->target();
    // The fleet holds the conversation of its selected target, so the page is passed on only when
    // that is this inspector's target. Delivery and receipt state below are looked up by target
    // and are updated either way.
    if (fleet.selected() == target) {
        PairedConversation page;
        page.historyState = fleet.historyState();
        // As the local reader shows them: the agent's words as markdown, answers as answers.
        for (const auto& record : fleet.messages()) {
            conversation::ConversationHistoryRecord shown;
            shown.id = record.id;
            shown.revision = record.revision;
            shown.timestamp = record.timestamp;
            shown.author = record.author;
            shown.text = record.text;
            // fromUser() is asked of the new record, so this must follow the copying of author and
            // text. Question replies are parsed from the user's own messages only.
            shown.markdown = !shown.fromUser();
            if (shown.fromUser()) shown.questionReplies = conversation::ConversationHistoryRecord::questionRepliesIn(shown.text);
            page.messages.push_back(std::move(shown));
        }
        page.before = fleet.before();
        page.reading = fleet.reading();
        pairedInspector_->setConversation(std::move(page));
    }
    pairedInspector_->setDelivery(fleet.delivery(target));
    pairedInspector_->setCanFinishChecking(fleet.canClearReceipt(target));
}

// The parameters are taken by value because they must live in the coroutine frame across the
// await. The inspector may be deleted while the message is under way, hence the guarded pointer,
// and no member of the view is used after the await.
QCoro::Task<void> WorkspaceView::sendToPairedAgent(NativeFleetTarget target, std::string text,
                                                  QPointer<PairedAgentInspector> inspector) {
    auto sending = store_.fleet().nativeFleet().send(text, std::move(target));
    const auto outcome = co_await std::move(sending);
    if (inspector) inspector->sendFinished(text, outcome);
}

QCoro::Task<void> WorkspaceView::clearPairedReceipt(NativeFleetTarget target,
                                                   QPointer<PairedAgentInspector> inspector) {
    auto clearing = store_.fleet().nativeFleet().clearReceipt(std::move(target));
    const bool cleared = co_await std::move(clearing);
    // As with sending, the inspector may have gone while the request ran; the result is then
    // dropped.
    if (inspector) inspector->finishCheckingDone(cleared);
}

// The paired computer in the devices section when the directory still lists it, else the
// section itself; nothing once the connection or the selection moved on.
void WorkspaceView::openConnections(const NativeFleetTarget& target,
                                    const std::optional<fleet::NativeFleetSource>& seen) {
    const auto now = store_.fleet().connectedClient();
    // `seen` is the client at the time the inspector was connected. If there was none then, there
    // must still be none now for the request to count as current.
    const bool same = seen ? fleet::sameSource(now, seen) : !now;
    auto& fleet = store_.fleet().nativeFleet();
    if (!same || fleet.selected() != target) return;
    if (seen && fleet.directory())
        for (const auto& host : fleet::uniqueRemoteHosts(*fleet.directory()))
            if (host.peerID == target.peerID) return store_.agents().openPairedDevice(host.peerID, *seen);
    store_.selectWorkspace(AppSection::devices);
}

// Every load, send and receipt action of the inspector is the fleet store's.
void WorkspaceView::connectPairedInspector() {
    auto* inspector = pairedInspector_;
    // The target is copied into each handler, so that a request keeps naming the agent it was made
    // for, whatever is selected by the time it is handled.
    const NativeFleetTarget target = inspector->target();
    auto& fleet = store_.fleet().nativeFleet();
    connect(inspector, &PairedAgentInspector::pageRequested, this,
            [&fleet, target](bool older) { fleet.loadPage(target, older); });
    connect(inspector, &PairedAgentInspector::linkActivated, this,
            [this, target, seen = store_.fleet().connectedClient()](const QUrl& url) { openPairedLink(target, url, seen); });
    connect(inspector, &PairedAgentInspector::checkReceiptRequested, this,
            [&fleet, target] { fleet.checkReceipt(target); });
    connect(inspector, &PairedAgentInspector::finishCheckingRequested, this,
            [this, target, guard = QPointer<PairedAgentInspector>(inspector)] {
                // A QCoro task starts at once and keeps running when the returned object is
                // dropped, so nothing waits for it here.
                clearPairedReceipt(target, guard);
            });
    connect(inspector, &PairedAgentInspector::openConnectionsRequested, this,
            [this, target, seen = store_.fleet().connectedClient()] { openConnections(target, seen); });
    connect(inspector, &PairedAgentInspector::sendRequested, this,
            [this, target, guard = QPointer<PairedAgentInspector>(inspector)](const QString& text) {
                sendToPairedAgent(target, text.toStdString(), guard);
            });
}

void WorkspaceView::dropContainer() {
    // Later: a button of the old inspector may be the sender of what changed the selection.
    if (container_) {
        container_->hide();
        container_->deleteLater();
    }
    // Cleared at once although the widgets live until the event loop deletes them, so that
    // followSelection sees no inspector and builds a new one.
    container_ = nullptr;
    inspector_ = nullptr;
}

void WorkspaceView::showPairedAgent(std::optional<NativeFleetTarget> target) {
    auto& fleet = store_.fleet().nativeFleet();
    // The fleet store is told first. If it signals the change before returning,
    // followFleetSelection has already set paired_ and rebuilt the page, and the comparison below
    // ends the call; otherwise the work is done here.
    if (target)
        fleet.open(*target);
    else
        fleet.deselect();
    if (paired_ == target) return;
    paired_ = std::move(target);
    followSelection();
}

void WorkspaceView::setPairedDirectory(std::optional<NativeFleetDirectory> directory) {
    // Kept even when no paired inspector is open, because the next one receives it when it is
    // built.
    pairedDirectory_ = std::move(directory);
    if (pairedInspector_) pairedInspector_->setDirectory(pairedDirectory_);
    followPairedPages();
}

void WorkspaceView::followPairedPages() {
    const auto session = pairedInspector_ && pairedDirectory_
                             ? fleet::sessionFor(*pairedDirectory_, pairedInspector_->target())
                             : std::nullopt;
    if (!session) {
        // With no inspector, directory or listed session the key is forgotten, so a session that
        // returns to the directory has its newest page loaded again.
        pairedPages_.reset();
        return;
    }
    // The newest page is loaded only when something in this key has moved. If a directory refresh
    // brings the same output time, phase and inspect permission, the keys are equal and nothing is
    // loaded; a newer lastOutputAt loads the page.
    const PairedPageKey key{session->target, session->lastOutputAt, pairedPhase(*session),
                            fleet::canInspect(*pairedDirectory_, session->target)};
    if (pairedPages_ == key) return;
    // Stored even when the session cannot be inspected yet: once it can, `inspect` turns from
    // false to true, the key differs and the page is loaded.
    pairedPages_ = key;
    auto& fleet = store_.fleet().nativeFleet();
    if (key.inspect && fleet.selected() == key.target) fleet.loadPage(key.target, false);
}

// A link of the paired conversation opens while the conversation it was clicked in is still the
// one shown; under the session's own browser profile when this computer runs that session too.
void WorkspaceView::openPairedLink(const NativeFleetTarget& target, const QUrl& url,
                                   const std::optional<fleet::NativeFleetSource>& seen) {
    auto& fleet = store_.fleet().nativeFleet();
    if (!seen || fleet.selected() != target || !fleet::sameSource(store_.fleet().connectedClient(), seen) ||
        !pairedDirectory_ || !fleet::canInspect(*pairedDirectory_, target))
        return;
    const std::string link = url.toString(QUrl::FullyEncoded).toStdString();
    if (!store::isOpenableWebURL(link)) return;
    // A local session matches only if device, id and start time all agree, so an earlier run under
    // the same id is not taken for this one.
    std::vector<const SessionSnapshot*> same;
    for (const auto& s : store_.snapshot().sessions)
        if (s.deviceId == target.peerID && s.id == target.sessionID && s.startedAt == target.startedAt)
            same.push_back(&s);
    auto& browser = store_.agents().sessionBrowser();
    // Exactly one match is needed to know whose browser profile applies. With none, or with two,
    // the link goes to the desktop's default browser.
    if (same.size() == 1) return browser.open(link, *same.front(), browser.currentSource());
    QDesktopServices::openUrl(url);
}

void WorkspaceView::dropPairedInspector() {
    if (pairedInspector_) {
        // Deletion is deferred, as a signal of this inspector may be what led here; hiding it
        // takes it off the screen until then.
        pairedInspector_->hide();
        pairedInspector_->deleteLater();
    }
    pairedInspector_ = nullptr;
}

void WorkspaceView::followSelection() {
    // The paired agent comes before any local selection. The local container is left untouched in
    // the stack, so going back to the same session reuses its inspector instead of building
    // another.
    if (paired_) {
        // Another target gets a fresh inspector.
        if (!pairedInspector_ || !(pairedInspector_->target() == *paired_)) {
            dropPairedInspector();
            // The draft lives as long as its inspector, even when the fleet drops its drafts.
            auto draft = store_.fleet().nativeFleet().sharedDraft(*paired_);
            pairedInspector_ = new PairedAgentInspector(*paired_, *draft, stack_);
            // The empty handler exists for its captured copy of the shared draft, which lives as
            // long as the connection and so as long as the inspector that was given a reference to
            // the draft.
            connect(pairedInspector_, &QObject::destroyed, [draft] {});
            pairedInspector_->setDirectory(pairedDirectory_);
            connectPairedInspector();
            feedPairedInspector();
            stack_->addWidget(pairedInspector_);
            // The open conversation starts with its newest page, and is read again as it moves.
            pairedPages_.reset();
            followPairedPages();
        }
        stack_->setCurrentWidget(pairedInspector_);
        return;
    }
    dropPairedInspector();
    const auto& selected = store_.selectedSession();
    if (!selected) {
        showFirstStep();
        return;
    }
    // Asked on each pass, so the notice gives way to the inspector once a later pass finds the
    // session no longer unconfirmed.
    if (showHandoff(*selected)) return;
    // Selecting another session builds its inspector anew; a newer snapshot updates it.
    if (!inspector_ || inspector_->session().id != selected->id) {
        dropContainer();
        inspector_ = new InspectorPane(store_, *companions_, *selected, preferences_);
        inspector_->setInputFocus(keyboard_);
        connect(inspector_, &InspectorPane::newSessionHere, this,
                [this, id = selected->id] { emit newSessionRequested(QString::fromStdString(id)); });
        container_ = new AgentWithCompanionTerminal(store_, *companions_, defaults_, *selected,
                                                    inspector_, stack_);
        stack_->addWidget(container_);
    } else if (!(inspector_->session() == *selected)) {
        inspector_->setSession(*selected);
        // The container was given its own session at construction, so it has to be updated along
        // with the inspector.
        container_->setParentSession(*selected);
    }
    stack_->setCurrentWidget(container_);
}

void WorkspaceView::showFirstStep() {
    const FirstStepCase shown =
        firstStepCase(store_.connectionState().kind ==
                          store::ConnectionBadgeState::Kind::disconnected,
                      store_.snapshot().profiles, QDateTime::currentSecsSinceEpoch());
    // followSelection comes here on every snapshot while nothing is selected, so the card is
    // rebuilt only when its case changes; otherwise the same buttons stay, with whatever focus
    // they have.
    if (!firstStep_ || shownCase_ != shown) {
        // Later: the old card may be the sender of the click that changed the case.
        if (firstStepHolder_) {
            firstStepHolder_->hide();
            firstStepHolder_->deleteLater();
        }
        shownCase_ = shown;
        const auto prominent = [](QPushButton* button) {
            button->setDefault(true);
            return button;
        };
        switch (shown) {
            case FirstStepCase::reconnect: {
                firstStep_ = new ui::WorkspaceFirstStep(
                    QStringLiteral("cable.connector"), tr("Reconnect to see your sessions"),
                    tr("Connect to the Radozu that hosts your agents."));
                auto* settings = prominent(new QPushButton(tr("Connection Settings…")));
                connect(settings, &QPushButton::clicked, this,
                        &WorkspaceView::connectionSettingsRequested);
                firstStep_->addAction(settings);
                break;
            }
            case FirstStepCase::startSession: {
                firstStep_ = new ui::WorkspaceFirstStep(
                    QStringLiteral("terminal"), tr("Start a session"),
                    tr("Choose a project and give your coding agent its first prompt."));
                auto* start = prominent(new QPushButton(tr("New Session…  Ctrl+N")));
                // The visible label includes the shortcut; the accessible name leaves it out.
                start->setAccessibleName(tr("New Session"));
                start->setToolTip(tr("Start a new session (Ctrl+N)"));
                connect(start, &QPushButton::clicked, this,
                        [this] { emit newSessionRequested({}); });
                firstStep_->addAction(start);
                break;
            }
            case FirstStepCase::reviewProfiles:
            case FirstStepCase::addProfile: {
                const bool review = shown == FirstStepCase::reviewProfiles;
                firstStep_ = new ui::WorkspaceFirstStep(
                    QStringLiteral("person.crop.rectangle"),
                    review ? tr("Review your profiles") : tr("Add your first profile"),
                    review ? tr("Open Radozu to check sign-in, usage and availability.")
                           : tr("Connect a Claude Code or Codex account in Radozu to start a "
                                "session."));
                auto* radozu =
                    prominent(new QPushButton(review ? tr("Review Profiles") : tr("Set Up in Radozu")));
                connect(radozu, &QPushButton::clicked, this,
                        [this] { store_.selectWorkspace(AppSection::radozu); });
                auto* shell = new QPushButton(tr("New Shell Session…"));
                connect(shell, &QPushButton::clicked, this,
                        &WorkspaceView::newShellSessionRequested);
                firstStep_->addAction(radozu);
                firstStep_->addAction(shell);
                break;
            }
        }
        // At most 510 wide with 16 of padding, centred.
        auto* holder = new QWidget;
        auto* centre = new QVBoxLayout(holder);
        centre->setContentsMargins(16, 16, 16, 16);
        firstStep_->setMaximumWidth(510);
        centre->addStretch(1);
        centre->addWidget(firstStep_, 0, Qt::AlignHCenter);
        centre->addStretch(1);
        stack_->addWidget(holder);
        firstStep_->setParent(holder);
        firstStepHolder_ = holder;
    }
    stack_->setCurrentWidget(firstStepHolder_);
}

void WorkspaceView::presentSheet(QDialog* sheet) {
    // One sheet at a time; dismissing it forgets it.
    if (pendingSheet_) pendingSheet_->reject();
    pendingSheet_ = sheet;
    connect(sheet, &QDialog::finished, sheet, &QObject::deleteLater);
    // open() returns at once, so the caller goes on while the sheet is up; this is why deletion
    // hangs on the finished signal and not on a return from here.
    sheet->open();
}

// True means the notice now stands for the session and followSelection must stop; false leaves the
// stack untouched.
bool WorkspaceView::showHandoff(const SessionSnapshot& selected) {
    if (!awaitsHandoff(selected, store_)) return false;
    // One notice serves all waiting sessions. Its signals are connected only when it is created,
    // so later calls that pass another session do not connect them twice and open a sheet twice
    // per click.
    if (!handoff_) {
        handoff_ = new HandoffNotice(store_, selected, stack_);
        stack_->addWidget(handoff_);
        connect(handoff_, &HandoffNotice::openOriginalRequested, this,
                [this](const SessionSnapshot& session) {
                    if (session.projectContinuation)
                        presentSheet(new OriginalProjectConversation(
                            store_, *session.projectContinuation, nullptr, this));
                });
        connect(handoff_, &HandoffNotice::inspectDestinationRequested, this,
                [this](const ProjectContinuation& link) {
                    presentSheet(new StagedProjectTerminal(store_, link, this));
                });
    } else {
        handoff_->setSession(selected);
    }
    stack_->setCurrentWidget(handoff_);
    return true;
}

}  // namespace quorlex::agents
