/*
 * Runs the session sidebar: search and filters on top, a list drawn from a row model, and a key
 * control below. Changes in the store, the layout, the filters or the passing minute lead to
 * rebuild(), which works the rows out anew from the store's snapshot and the user's layout, then
 * settles the empty state, the name field and the animation timer. Clicks and keys do not alter
 * rows themselves; they edit the layout or the store's selection, whose signals bring the change
 * back here. Row numbers hold for one build, so focus and renaming are remembered by id. The
 * preferences are set at the end of the constructor, and rebuild() does nothing before that.
 */
#include "agents/AgentSidebar.hpp"

#include "agents/CompanionTerminals.hpp"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <set>
#include <tuple>
#include <unordered_set>

#include <qcoro/qcorotask.h>

#include "agents/InspectorHeader.hpp"
#include "agents/SessionCloseConfirmation.hpp"
#include "agents/SidebarNameField.hpp"
#include "agents/SidebarPulse.hpp"
#include "store/SessionArchive.hpp"
#include "store/StoreFleet.hpp"
#include "store/router/SessionBrowser.hpp"
#include "model/FleetReadouts.hpp"
#include "model/ProductNames.hpp"
#include "ui/Theme.hpp"
#include "ui/WorkspaceSearchField.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// The fades run at the pulse's full rate; an idle list of ready dots repaints at their rate.
constexpr int motionFrameMs = pulseFrameMs;

// "14:05" today, "Dec 3, 2026 14:05" before.
QString requestTime(std::int64_t seconds, const QDateTime& now) {
    // The dates are compared, not the hours between: a request made at 23:59 carries its date two
    // minutes later. The caller passes the present time, so the rows of one build share the same
    // "today".
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    const QLocale locale;
    if (at.date() == now.date()) return locale.toString(at.time(), QLocale::ShortFormat);
    return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(at.time(), QLocale::ShortFormat);
}

// A folder the user chose for the session wins; without one it belongs to its project's folder.
// rebuild() and openRequest() both ask here, so they agree on which sessions lie in an archived
// folder.
std::string groupOf(const AgentSidebarLayout& layout, const std::string& id,
                    const std::string& project) {
    const auto dest = layout.destinations.find(id);
    return dest != layout.destinations.end() ? dest->second : std::string(projectPrefix) + project;
}

}  // namespace

// The order matters at the end: reopenPreferences() fills the list, so the widgets, the delegate
// and the connections have to exist by then.
AgentSidebar::AgentSidebar(store::QuorAppStore& store, QSettings* defaults, QWidget* parent)
    : QWidget(parent), store_(store), defaults_(defaults), evidence_(new SessionAccountEvidence(store, this)) {
    // Before the list exists: the first query for an object decides its element for good.
    installSidebarAccessibility();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    buildHeader(column_);

    list_ = new SidebarListView(this);
    list_->setModel(&model_);
    delegate_ = new SidebarRowDelegate(model_, list_);
    list_->setItemDelegate(delegate_);
    // The view keeps no selection of its own. The delegate draws the chosen row from the store's
    // selection or the focused paired agent, so there is no second state to keep in step.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setAccessibleName(QStringLiteral("Sessions"));
    list_->setRowActions({[this](int row) { activate(row); },
                          [this](int row) {
                              const auto& item = model_.item(row);
                              // False tells the list that no renaming began; an extra row has
                              // neither a session nor a group to name.
                              if (item.isExtra()) return false;
                              if (item.session)
                                  beginNaming({SidebarNameTarget::Kind::session, *item.session},
                                              item.title);
                              else
                                  beginNaming({SidebarNameTarget::Kind::group, item.group},
                                              item.title);
                              return true;
                          },
                          [this](int row) {
                              const QRect r = list_->visualRect(model_.index(row));
                              popupMenu(row, list_->viewport()->mapToGlobal(r.center()));
                          }});
    // Two filters, because a scroll area gets its keys on itself and its mouse events on the
    // viewport.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    column_->addWidget(list_, 1);

    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    column_->addWidget(empty_);
    emptyButton_ = new QPushButton(this);
    emptyButton_->hide();
    connect(emptyButton_, &QPushButton::clicked, this, [this] {
        // rebuild() picks the button's label by the same test, so what it says and what it does
        // stay together.
        if (filters_.active()) setFilters({});
        else emit newAgentRequested(QString());
    });
    column_->addWidget(emptyButton_, 0, Qt::AlignHCenter);

    keyboard_ = &ownKeyboard_;
    keys_ = new AgentListKeyControl(this);
    keys_->setFixedHeight(25);
    keys_->setKeyboard(keyboard_);
    keys_->setActions([this](int step) { browse(step); }, [this] { enter(); },
                      [this](const SidebarRowShortcut& s) { return applyShortcut(s); });
    keys_->setListVisible(true);
    auto* hints = new QHBoxLayout;
    hints->setContentsMargins(8, 0, 8, 0);
    hints->addWidget(keys_);
    column_->addLayout(hints);

    motion_.setInterval(motionFrameMs);
    connect(&motion_, &QTimer::timeout, this, [this] {
        delegate_->setPulseClock(motionClock_.elapsed());
        QWidget* viewport = list_->viewport();
        // During a fade the whole viewport changes, not just the icons. Returning here keeps the
        // timer at its present rate; the first frame after the fade goes on to updateMotion(),
        // which slows or stops it.
        if (delegate_->fading()) {
            viewport->update();
            return;
        }
        // A frame of the pulse changes the icons only.
        for (const QRect& icon : delegate_->pulseRects(viewport->rect())) viewport->update(icon);
        updateMotion();
    });
    // The remembered rectangles belong to rows of the old build and would repaint the wrong places
    // after a reset.
    connect(&model_, &QAbstractItemModel::modelReset, delegate_,
            &SidebarRowDelegate::forgetPulseRects);
    motionClock_.start();
    connect(&ui::Theme::shared(), &ui::Theme::appearanceChanged, this, &AgentSidebar::updateMotion);
    // Scrolling can bring a pulsing row into view or take the last one out, so the need for the
    // timer is judged again.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &AgentSidebar::updateMotion);

    autoscroll_.setInterval(autoscrollIntervalMs);
    connect(&autoscroll_, &QTimer::timeout, this, &AgentSidebar::autoscroll);
    // What the list shows depends on the present time as well as on the store, so it is rebuilt
    // each minute even when no signal arrives.
    tick_.setInterval(60 * 1000);
    connect(&tick_, &QTimer::timeout, this, &AgentSidebar::rebuild);
    tick_.start();

    connect(&store_, &store::QuorAppStore::snapshotChanged, this, [this] {
        // Comes before the rebuild, which reads the layout and the ready clock that this brings up
        // to date with the sessions.
        preferences_->reconcile(store_.unarchivedSessions(), nowSeconds());
        rebuild();
    });
    connect(&store_, &store::QuorAppStore::selectionChanged, this, [this] {
        const auto& id = store_.selectedSessionId();
        const SessionSnapshot* selected = id ? store_.session(*id) : nullptr;
        // Set ahead of the early return below, because renaming the selected session changes this
        // name without changing the selection.
        keys_->setSelectionName(selected ? std::optional(QString::fromStdString(
                                               preferences_->layout().displayName(*selected)))
                                         : std::nullopt);
        // The signal also tells of every change of the selected session's record: only
        // another selection repaints, and only the rows it leaves and takes.
        const auto before = delegate_->selectedSession();
        if (before == id) return;
        // Another local session takes the place of a paired agent.
        if (id) focusPeer(std::nullopt);
        delegate_->setSelectedSession(id);
        // A session the list does not show has no row, and then there is nothing to repaint for
        // it.
        for (const auto& row : {before, id})
            if (const auto at = row ? model_.rowOfSession(*row) : std::nullopt)
                list_->viewport()->update(list_->visualRect(model_.index(*at)));
    });
    connect(&store_, &store::QuorAppStore::archiveChanged, this, &AgentSidebar::rebuild);
    // A paired agent opened or closed elsewhere (the devices section, "Open session") moves the
    // chosen row with it.
    connect(&store_.fleet().nativeFleet(), &fleet::NativeFleetStore::conversationChanged, this, [this] {
        const auto& selected = store_.fleet().nativeFleet().selected();
        // The signal may come without a change of selection. Without this check, such a signal
        // would give the chosen look back to a paired agent after the user had moved on to a local
        // session.
        if (selected == fleetSelected_) return;
        fleetSelected_ = selected;
        focusPeer(selected);
    });
    // A finished folder lookup or a chosen browser account may name a shell's account.
    connect(evidence_, &SessionAccountEvidence::changed, this, &AgentSidebar::rebuild);
    connect(&store_.agents().sessionBrowser(), &store::SessionBrowser::choiceChanged, this,
            &AgentSidebar::rebuild);
    // A short name saved on this computer changes the badges.
    connect(&store_.agents(), &store::AgentsStore::remoteAccessChanged, this, &AgentSidebar::rebuild);
    connect(&store_.agents(), &store::AgentsStore::closeFailuresChanged, this, &AgentSidebar::rebuild);
    connect(&store_, &store::QuorAppStore::attentionChanged, this, &AgentSidebar::rebuild);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, [this] {
        // Reconnecting within the same scope keeps the companions and the preferences as they are.
        // The rebuild runs in either case, since the empty state tells of a lost connection.
        const auto key = store::preferencesScope(store_.connection(), store_.socketPath());
        if (key != openedScope_) reopenPreferences();
        rebuild();
    });
    reopenPreferences();
}

AgentSidebar::~AgentSidebar() {
    // The window hides while the sidebar goes (it may be the window itself): its signals must
    // not reach a half-destroyed sidebar.
    QObject::disconnect(windowVisibility_);
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    // The field's callbacks point here; it must not outlive the sidebar's state.
    delete nameField_.data();
}

// Runs once at the end of construction and again whenever the connection's scope changes. The
// companions are made anew for the scope; the preferences object is fetched from the store the
// first time and kept.
void AgentSidebar::reopenPreferences() {
    const auto scope = store::preferencesScope(store_.connection(), store_.socketPath());
    openedScope_ = scope;
    ownCompanions_ = std::make_unique<CompanionTerminals>(scope, defaults_);
    // The connection is made inside this check, so a second scope does not connect the signal
    // again and rebuild twice for one edit.
    if (!preferences_) {
        preferences_ = &store_.sidebarPreferences();
        connect(preferences_, &AgentSidebarPreferences::layoutChanged, this, &AgentSidebar::rebuild);
    }
    // The list only ever shows the user's own order.
    if (const auto mode = preferences_->layout().sortMode; mode && *mode != AgentSidebarSort::manual)
        preferences_->edit([](auto& l) { l.sortMode = AgentSidebarSort::manual; });
    preferences_->reconcile(store_.unarchivedSessions(), nowSeconds());
    // Handed over directly, as the store need not have announced a selection that was there before
    // the sidebar.
    delegate_->setSelectedSession(store_.selectedSessionId());
    rebuild();
    emit preferencesReplaced();
}

void AgentSidebar::buildHeader(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(5, 0, 5, 4);
    row->setSpacing(5);
    search_ = new ui::WorkspaceSearchField(QStringLiteral("Find a session"), this);
    search_->setFocusOnOpen(false);
    connect(search_, &ui::WorkspaceSearchField::searchTextChanged, this, [this](const QString& t) {
        // Writes the query straight into the filters. Going through setFilters() would put the
        // text back into the field the user is typing in.
        filters_.query = t.toStdString();
        rebuild();
    });
    row->addWidget(search_, 1);

    filterButton_ = new QToolButton(this);
    filterButton_->setIcon(QIcon::fromTheme(QStringLiteral("view-filter")));
    filterButton_->setText(QStringLiteral("\u2261"));
    filterButton_->setFixedSize(36, 32);
    filterButton_->setPopupMode(QToolButton::InstantPopup);
    filterButton_->setAccessibleName(QStringLiteral("Filter sessions"));
    filterButton_->setAccessibleDescription(QStringLiteral("Filter sessions by last update or status"));
    filterButton_->setToolTip(QStringLiteral("Filter sessions by last update or status"));
    filterButton_->setMenu(buildFilterMenu());
    row->addWidget(filterButton_);

    auto* add = new QToolButton(this);
    add->setText(QStringLiteral("+"));
    add->setFixedSize(36, 32);
    add->setAccessibleName(QStringLiteral("Add group"));
    add->setAccessibleDescription(QStringLiteral("Name a new session group"));
    add->setToolTip(QStringLiteral("Add group"));
    // A group that does not exist yet has no id, so the target carries its kind alone.
    connect(add, &QToolButton::clicked, this,
            [this] { beginNaming({SidebarNameTarget::Kind::newGroup, {}}, {}); });
    row->addWidget(add);
    column->addLayout(row);
}

QMenu* AgentSidebar::buildFilterMenu() {
    auto* menu = new QMenu(this);
    // Filled as it opens, so the ticks and the "Clear filters" entry reflect the filters of that
    // moment. The menu is emptied first, or its entries would pile up with each opening.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        menu->addSection(QStringLiteral("Last update"));
        auto* windows = new QActionGroup(menu);
        // Walks the numeric values from 0 to unknown. A new window is offered here if it stands
        // before unknown and the values stay without gaps.
        for (int w = 0; w <= static_cast<int>(AgentUpdateWindow::unknown); ++w) {
            const auto window = static_cast<AgentUpdateWindow>(w);
            QAction* a = menu->addAction(QString::fromUtf8(updateWindowTitle(window).data(),
                                                           updateWindowTitle(window).size()));
            a->setCheckable(true);
            a->setChecked(filters_.updateWindow == window);
            windows->addAction(a);
            connect(a, &QAction::triggered, this, [this, window] {
                // Changes one field of a copy, so the status and the search text survive the
                // choice of a window.
                auto next = filters_;
                next.updateWindow = window;
                setFilters(next);
            });
        }
        menu->addSection(QStringLiteral("Status"));
        auto* statuses = new QActionGroup(menu);
        // The empty entry comes first and is the choice "All statuses"; picking it stores an empty
        // status.
        std::vector<std::string> choices = {""};
        choices.insert(choices.end(), phaseTitles().begin(), phaseTitles().end());
        for (const auto& status : choices) {
            QAction* a = menu->addAction(status.empty() ? QStringLiteral("All statuses")
                                                        : QString::fromStdString(status));
            a->setCheckable(true);
            a->setChecked(filters_.status == status);
            statuses->addAction(a);
            connect(a, &QAction::triggered, this, [this, status] {
                auto next = filters_;
                next.status = status;
                setFilters(next);
            });
        }
        if (filters_.active()) {
            menu->addSeparator();
            connect(menu->addAction(QStringLiteral("Clear filters")), &QAction::triggered, this,
                    [this] { setFilters({}); });
        }
    });
    return menu;
}

// Replaces the whole set and brings the search field, the button and the list into line with it.
// Clearing by way of an empty set therefore empties the search text too.
void AgentSidebar::setFilters(SidebarFilters filters) {
    filters_ = std::move(filters);
    search_->setSearchText(QString::fromStdString(filters_.query));
    // The button answers to menuActive(), whereas the empty state and its button go by active().
    filterButton_->setAccessibleDescription(filters_.menuActive()
                                                ? QStringLiteral("Filters applied")
                                                : QStringLiteral("All sessions"));
    filterButton_->setAutoRaise(!filters_.menuActive());
    rebuild();
}

// Gathers the extra rows, sifts the sessions, then hands both to the model. What follows asks the
// model for rows and selectable sessions, so it has to stay behind model_.rebuild().
void AgentSidebar::rebuild() {
    // Signals connected in the constructor could arrive before the preferences are there.
    if (!preferences_) return;
    const std::optional<std::string> editingGroup =
        naming_ && naming_->kind == SidebarNameTarget::Kind::group ? std::optional(naming_->id)
                                                                   : std::nullopt;
    const auto& layout = preferences_->layout();
    const SidebarExtras extras = buildExtras(layout);
    // Sessions filed in an archived folder leave with it; a companion shell is shown with its
    // agent, not as a row of its own, by the same rule the workspace lists sessions by.
    const auto& archivedGroups = store_.archive().archivedGroups();
    const auto& sessions = store_.snapshot().sessions;
    // The rule only ever takes shells away: without any, it is not worked out.
    std::optional<std::unordered_set<const SessionSnapshot*>> shown;
    // Without a shell, "shown" stays unset and lets everything through. That differs from an empty
    // set, which would hide the whole list.
    if (std::any_of(sessions.begin(), sessions.end(),
                    [](const auto& s) { return s.kind == SessionKind::shell; })) {
        std::vector<const SessionSnapshot*> all;
        all.reserve(sessions.size());
        for (const auto& s : sessions) all.push_back(&s);
        // The companions given from outside go first; the sidebar's own serve until
        // setCompanions() has been called, or after it was given null.
        const CompanionTerminals& companions = companions_ ? *companions_ : *ownCompanions_;
        const auto admitted = companions.removingCompanionShells(all);
        shown.emplace(admitted.begin(), admitted.end());
    }
    // An agent a paired computer streams here is listed as that computer's agent, which opens
    // its inspector; its streamed twin is left out.
    std::set<std::tuple<std::string, std::string, std::int64_t>> pairedRuns;
    // The start time is part of the key: a paired run of session s1 started at 100 hides the
    // streamed s1 of the same device started at 100, but not one started at 200.
    if (paired_)
        for (const auto& p : fleet::visibleSessions(*paired_))
            pairedRuns.emplace(p.target.peerID, p.target.sessionID, p.target.startedAt);
    // Holds pointers into the store, not copies, and the shell check compares addresses. It relies
    // on unarchivedSessions() pointing at the very objects of the snapshot read above.
    std::vector<const SessionSnapshot*> listed;
    for (const auto* s : store_.unarchivedSessions())
        if ((!shown || shown->contains(s)) &&
            !archivedGroups.contains(groupOf(layout, s->id, s->project)) &&
            !pairedRuns.contains({s->deviceId, s->id, s->startedAt}))
            listed.push_back(s);
    model_.rebuild(layout, listed, filters_, nowSeconds(), editingGroup,
                   &preferences_->readyClock().records, &extras);
    // Asks the new rows, so evidence for sessions that have just left the list is let go.
    evidence_->keepOnly([this](const std::string& id) { return model_.rowOfSession(id).has_value(); });
    // A visible paired agent keeps the empty state away; pending requests do not.
    const bool none = model_.selectable().empty() && extras.pairedRequests.empty() &&
                      extras.otherPaired.empty();
    empty_->setVisible(none);
    // Filters can always be cleared; a new session needs a connection.
    const bool disconnected =
        store_.connectionState().kind == store::ConnectionBadgeState::Kind::disconnected;
    if (none) {
        // A lost connection is named ahead of the filters, yet the button still offers to clear
        // them. With neither filters nor a connection the button goes away.
        empty_->setText(disconnected ? QStringLiteral("Disconnected")
                        : filters_.active() ? QStringLiteral("No matching sessions")
                                            : QStringLiteral("No current sessions"));
        emptyButton_->setText(filters_.active() ? QStringLiteral("Clear filters")
                                                : QStringLiteral("New session\u2026"));
    }
    emptyButton_->setVisible(none && (filters_.active() || !disconnected));
    // The row being renamed may have moved, so the field follows it, and the rows in view may now
    // pulse or have stopped.
    placeNameField();
    updateMotion();
}

SidebarExtras AgentSidebar::buildExtras(const AgentSidebarLayout& layout) {
    SidebarExtras extras;
    const auto& snapshot = store_.snapshot();
    // The rebuild that uses the lookup ends before the snapshot can change.
    extras.evidence = [this, identities = std::make_shared<store::ProfileIdentities>(
                                 store::ProfileIdentities::of(snapshot.profiles))](const SessionSnapshot& s) {
        // The callback holds the lookup by shared pointer, so a copy of the callback uses the same
        // one instead of building it again.
        return evidence_->evidence(s, identities.get());
    };
    const auto badges = deviceBadgeSource(store_);
    extras.host = [badges](const SessionSnapshot& s) { return readoutHost(s, badges); };
    extras.closeFailed = [this](const SessionSnapshot& s) { return store_.agents().closeFailure(s) != nullptr; };
    extras.activity = [this](const SessionSnapshot& s) -> const SessionActivity& { return store_.activity(s); };
    // Kept as a member because openRequest() later checks a clicked row against it.
    // requestEntries_ can be shorter, since notices without a live request are passed over, so a
    // row's index counts into the entries and not into this list.
    sidebarRequests_ = store_.sidebarSessionRequests();
    requestEntries_.clear();
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& notice : sidebarRequests_) {
        const SessionSnapshot* s = notice.sessionId ? store_.session(*notice.sessionId) : nullptr;
        const auto kind = s ? requestKind(*s) : std::nullopt;
        // The session or its request went away: the row shows nothing.
        if (!kind) continue;
        SidebarRequestEntry e;
        e.notice = notice;
        // Id, device and start time together name one run; openRequest() compares the three before
        // it opens anything.
        e.sessionId = s->id;
        e.deviceId = s->deviceId;
        e.startedAt = s->startedAt;
        e.title = QString::fromStdString(layout.displayName(*s));
        // Other kinds of request, and replies without a text, leave the question empty.
        if (*kind == AgentRequestKind::reply && notice.body && !notice.body->empty())
            e.question = QString::fromStdString(*notice.body);
        e.action = QString::fromUtf8(requestTexts(*kind).action);
        if (const auto badge = ui::resolveDeviceBadge(s->deviceId, s->deviceLabel, badges))
            e.device = QString::fromStdString(*badge);
        // A time below 1 counts as none: the row then goes without a time instead of showing a
        // date in 1970.
        if (notice.createdAt >= 1) {
            e.time = requestTime(notice.createdAt, now);
            const QDateTime at = QDateTime::fromSecsSinceEpoch(notice.createdAt);
            e.timeHelp = QStringLiteral("Requested ") +
                         QLocale().toString(at.date(), QLocale::LongFormat) + QLatin1Char(' ') +
                         QLocale().toString(at.time(), QLocale::ShortFormat);
        }
        requestEntries_.push_back(std::move(e));
    }
    // The rows get a copy, while the member stays for activate(), which finds the clicked request
    // by its index.
    extras.requests = requestEntries_;
    extras.showsAllRequests = showsAllRequests_;
    const std::int64_t seconds = nowSeconds();
    extras.now = seconds;
    addPairedExtras(extras, seconds);
    return extras;
}

// Adds the paired agents' requests to the store's notices as of the last rebuild: 2 and 3 make 5,
// however many rows the list is showing of them.
int AgentSidebar::pendingRequestCount() const {
    return pairedRequests_ + static_cast<int>(sidebarRequests_.size());
}

void AgentSidebar::setShowsAllRequests(bool all) {
    showsAllRequests_ = all;
    rebuild();
}

void AgentSidebar::openRequest(const DaemonNotification& notice, const std::string& sessionId,
                               const std::string& deviceId, std::int64_t startedAt) {
    // The row may be older than the present state, so the notice has to be among the current ones
    // still. If it is not, the session stays null and the checks below open nothing.
    const bool pending = std::find(sidebarRequests_.begin(), sidebarRequests_.end(), notice) !=
                         sidebarRequests_.end();
    const SessionSnapshot* s = pending && notice.sessionId ? store_.session(*notice.sessionId)
                                                           : nullptr;
    // The same run the row was built from; a restart since then opens nothing.
    if (s && s->id == sessionId && s->deviceId == deviceId && s->startedAt == startedAt &&
        s->isOpen() && !store_.archive().archivedSessions().contains(s->id) &&
        !store_.archive().archivedGroups().contains(
            groupOf(preferences_->layout(), s->id, s->project))) {
        store_.selectWorkspace(AppSection::agents);
        store_.setSelectedSessionId(s->id);
    }
    // Sent whether or not a session was opened, as in activate().
    emit didOpenSession();
}

// Null goes back to the sidebar's own companions. The list is rebuilt because another set of
// shells may now count as companions.
void AgentSidebar::setCompanions(CompanionTerminals* companions) {
    companions_ = companions;
    rebuild();
}

// Null falls back to the sidebar's own keyboard, so the pointer can be used without a check
// elsewhere.
void AgentSidebar::setKeyboard(AgentWorkspaceKeyboard* keyboard) {
    keyboard_ = keyboard ? keyboard : &ownKeyboard_;
    keys_->setKeyboard(keyboard_);
}

void AgentSidebar::focusSessions(bool compact) {
    focusAgentSessions(*keyboard_, compact,
                       [this] { store_.selectWorkspace(AppSection::agents); });
}

// The way a click ends: the keys stay with the list. Opening by key skips this step, since
// activate() has then given the input to the session.
void AgentSidebar::finishOpening() {
    keyboard_->askForList();
    emit didOpenSession();
}

void AgentSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Done on each show, because the sidebar may have moved to another window since, and a
    // window's native handle need not exist before it is shown.
    watchWindow();
    updateMotion();
}

// A minimised window still counts its widgets visible; its state changes tell the motion.
void AgentSidebar::watchWindow() {
    QWidget* top = window();
    // Still the same window: its filter and connection are in place. For another one, both are
    // taken off the old window first, so that it no longer drives the motion.
    if (top == watchedWindow_) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    QObject::disconnect(windowVisibility_);
    watchedWindow_ = top;
    top->installEventFilter(this);
    if (QWindow* handle = top->windowHandle())
        windowVisibility_ =
            connect(handle, &QWindow::visibilityChanged, this, &AgentSidebar::updateMotion);
}

bool AgentSidebar::onScreen() const { return isOnScreen(*this); }

void AgentSidebar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A drag does not outlive the list it was started on.
    cancelDrag();
    updateMotion();
}

void AgentSidebar::updateMotion() {
    const bool reduced = ui::Theme::shared().appearance().reduceMotion;
    // The actions otherwise depend on fading in, which someone working through an assistive tool
    // may have no means to cause.
    delegate_->setActionsAlwaysShown(QAccessible::isActive());
    bool wanted = false;
    // The interval can only shrink from here: the shortest one among the pulsing rows in view
    // decides for the whole list.
    int frame = readyPulseFrameMs;
    if (!reduced && onScreen()) {
        if (delegate_->fading()) {
            wanted = true;
            frame = motionFrameMs;
        }
        // Only rows on screen pulse; the rest cost nothing.
        const int first = list_->indexAt(QPoint(1, 1)).row();
        const int height = list_->viewport()->height();
        // An empty list gives row -1, which becomes 0, and the loop ends at once. It also ends as
        // soon as the full rate is reached, as further rows could not change the outcome.
        for (int r = std::max(0, first); r < model_.size() && frame != motionFrameMs; ++r) {
            const QRect rect = list_->visualRect(model_.index(r));
            if (rect.top() > height) break;
            const auto& item = model_.item(r);
            if (item.kind != SidebarRowItem::Kind::session || item.ended || !item.pulse) continue;
            wanted = true;
            frame = std::min(frame, pulseFrameInterval(*item.pulse));
        }
    }
    // With reduced motion there is no clock at all, so the rows are drawn without a phase of the
    // pulse.
    if (reduced) delegate_->setPulseClock(std::nullopt);
    // Setting the interval of a running QTimer starts its wait afresh. This method runs on pulse
    // frames, scrolls and rebuilds, so the interval is touched only when it differs.
    if (wanted && motion_.interval() != frame) motion_.setInterval(frame);
    if (wanted && !motion_.isActive()) motion_.start();
    // One repaint of the whole viewport follows the stop, since no further frame will come to
    // replace what the last one drew.
    if (!wanted && motion_.isActive()) {
        motion_.stop();
        if (!reduced) delegate_->setPulseClock(motionClock_.elapsed());
        list_->viewport()->update();
    }
}

// ---- Naming ------------------------------------------------------------------------------

void AgentSidebar::beginNaming(SidebarNameTarget target, QString name) {
    // There is one name field at a time; an earlier one is dropped without saving its text.
    closeNameField();
    // Both the list and the session give up the keys, so that typing reaches the field.
    keyboard_->setWantsList(false);
    keyboard_->setInput(std::nullopt);
    // Set before the rebuild, which reads from it which group is being edited. The target stays
    // until the renaming is committed or cancelled.
    naming_ = target;
    rebuild();
    // A folder being renamed is scrolled into view.
    if (target.kind == SidebarNameTarget::Kind::group)
        if (const auto row = model_.rowOfGroup(target.id)) list_->scrollTo(model_.index(*row));
    // The callbacks keep their own copy of the target. commitRename() and cancelRename() compare
    // it with naming_, so a late call from an earlier field has no effect on the present one.
    nameField_ = new SidebarNameField(
        name, target.kind == SidebarNameTarget::Kind::session ? QStringLiteral("Session name")
                                                              : QStringLiteral("Group name"),
        [this, target](const QString& text) { return commitRename(text, target); },
        [this, target] { cancelRename(target); }, this);
    // A new group has no row yet, so its field goes into the column just below the header. The
    // others lie over their row, as children of the viewport whose coordinates they use.
    if (target.kind == SidebarNameTarget::Kind::newGroup) column_->insertWidget(1, nameField_);
    else
        nameField_->setParent(list_->viewport());
    placeNameField();
    nameField_->show();
    nameField_->setFocus(Qt::OtherFocusReason);
}

bool AgentSidebar::commitRename(const QString& text, const SidebarNameTarget& target) {
    // True tells the field it is done, false leaves it open. A target that is no longer current
    // counts as done, and nothing is saved.
    if (naming_ != target) return true;
    // Spaces around the name are dropped, so "  Build  " is saved as "Build"; a name of spaces
    // alone is refused with a beep and the field stays.
    const std::string clean = trimmed(text.toStdString());
    if (clean.empty()) {
        QApplication::beep();
        return false;
    }
    switch (target.kind) {
        case SidebarNameTarget::Kind::session: {
            // The session may have ended while its name was being typed. It is then left
            // unchanged, and the renaming ends as usual.
            const auto* s = store_.session(target.id);
            if (s && s->isOpen())
                preferences_->edit([&](auto& l) { l.renameSession(target.id, clean); });
            break;
        }
        case SidebarNameTarget::Kind::newGroup: {
            // A new group has no sessions, so filters left on could keep it out of sight. The
            // field is emptied along with them to match.
            filters_.clear();
            search_->setSearchText({});
            preferences_->edit([](auto& l) { l.sortMode = AgentSidebarSort::manual; });
            const auto id = preferences_->edit([&](auto& l) { return l.addGroup(clean); });
            // Puts the row focus on the new group, so the next shortcut or Enter applies to it.
            if (id) rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::group, *id};
            break;
        }
        case SidebarNameTarget::Kind::group:
            preferences_->edit([&](auto& l) { l.renameGroup(target.id, clean); });
            break;
    }
    // Reset ahead of closing: should the field report once more while it is being hidden, its
    // target no longer matches and the call does nothing.
    naming_.reset();
    closeNameField();
    rebuild();
    list_->setFocus(Qt::OtherFocusReason);
    return true;
}

void AgentSidebar::cancelRename(const SidebarNameTarget& target) {
    if (naming_ != target) return;
    naming_.reset();
    closeNameField();
    rebuild();
}

void AgentSidebar::closeNameField() {
    if (!nameField_) return;
    // The member is cleared before hide(), which can move the focus and lead back here; a nested
    // call then finds no field.
    SidebarNameField* field = nameField_;
    nameField_ = nullptr;
    field->hide();
    // Not deleted at once, because this can run inside one of the field's own callbacks, whose
    // captured target is still in use.
    field->deleteLater();
}

void AgentSidebar::placeNameField() {
    // The field of a new group is placed by the column's layout and not by a row.
    if (!nameField_ || !naming_ || naming_->kind == SidebarNameTarget::Kind::newGroup) return;
    const auto row = naming_->kind == SidebarNameTarget::Kind::session
                         ? model_.rowOfSession(naming_->id)
                         : model_.rowOfGroup(naming_->id);
    if (!row) return;
    // In viewport coordinates. A session row 300 wide at the left edge with its top at 50 puts the
    // field at x 28, y 60, 260 wide and 22 high, which leaves 12 free on the right. A folder's
    // field takes its height from the row and leaves 36.
    const QRect rect = list_->visualRect(model_.index(*row));
    const bool header = model_.item(*row).isFolder();
    nameField_->setGeometry(header ? rect.adjusted(28, 8, -36, -8)
                                   : QRect(rect.left() + 28, rect.top() + 10, rect.width() - 40, 22));
}

// ---- Keyboard ------------------------------------------------------------------------------

bool AgentSidebar::eventFilter(QObject* watched, QEvent* event) {
    // Watched application-wide only while a press lasts: Escape in the sidebar's own window
    // cancels it and is swallowed; other windows keep theirs.
    if (press_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && inOwnWindow(watched)) {
        cancelDrag();
        return true;
    }
    // Only takes note: the event is not consumed and goes on to the window.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowStateChange) updateMotion();
    if (watched == list_ && event->type() == QEvent::KeyPress)
        return handleListKey(static_cast<QKeyEvent*>(event));
    if (watched == list_->viewport()) return handlePointer(event);
    return QWidget::eventFilter(watched, event);
}

// A filter on the whole application sees a key press at the native window as well as at the
// widget, so both kinds are recognised. Other objects count as foreign.
bool AgentSidebar::inOwnWindow(QObject* object) const {
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->window() == window();
    if (auto* handle = qobject_cast<QWindow*>(object)) return handle == window()->windowHandle();
    return false;
}

std::optional<int> AgentSidebar::focusedRow() const {
    // The row last focused wins, be it a group or a session. If it has left the list, the selected
    // session stands in, and that may have no row either.
    if (rowFocus_) {
        const auto row = rowFocus_->kind == SidebarNameTarget::Kind::group
                             ? model_.rowOfGroup(rowFocus_->id)
                             : model_.rowOfSession(rowFocus_->id);
        if (row) return row;
    }
    if (const auto& selected = store_.selectedSessionId()) return model_.rowOfSession(*selected);
    return std::nullopt;
}

void AgentSidebar::browse(int step) {
    const auto next = stepSelection(store_.selectedSessionId(), model_.selectable(), step);
    if (!next) return;
    // Moves along with the selection; otherwise a folder clicked earlier would remain the target
    // of Enter and of the rename and move shortcuts.
    rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::session, *next};
    store_.setSelectedSessionId(*next);
    if (const auto row = model_.rowOfSession(*next)) list_->scrollTo(model_.index(*row));
}

void AgentSidebar::enter() {
    if (const auto row = focusedRow()) activate(*row, true);
}

bool AgentSidebar::applyShortcut(const SidebarRowShortcut& shortcut) {
    const auto row = focusedRow();
    if (!row) return false;
    if (shortcut.kind == SidebarRowShortcut::Kind::move) {
        // The shortcut counts as handled even when the row is already at the end and stays put, so
        // the key is not passed on.
        moveRow(*row, shortcut.offset);
        return true;
    }
    const auto& item = model_.item(*row);
    if (item.isExtra()) return false;
    // beginNaming() takes the target and the title by value. It rebuilds the model that "item"
    // refers into, so references would not last.
    if (item.session)
        beginNaming({SidebarNameTarget::Kind::session, *item.session}, item.title);
    else
        beginNaming({SidebarNameTarget::Kind::group, item.group}, item.title);
    return true;
}

bool AgentSidebar::handleListKey(QKeyEvent* event) {
    // While a name is typed or a dialog is open, the keys are left to their usual handling.
    if (naming_ || QApplication::activeModalWidget()) return false;
    // A shortcut is carried out by the callback during this call, which is why its case below has
    // nothing left to do but consume the key.
    const auto key =
        mapListKey(*event, [this](const SidebarRowShortcut& s) { return applyShortcut(s); });
    switch (key.kind) {
        case SidebarListKey::Kind::none: return false;
        case SidebarListKey::Kind::browse: browse(key.step); return true;
        case SidebarListKey::Kind::enter: enter(); return true;
        case SidebarListKey::Kind::shortcut:
        case SidebarListKey::Kind::swallow: return true;
    }
    return false;
}

// ---- Rows ------------------------------------------------------------------------------------

void AgentSidebar::activate(int row, bool byKey) {
    const auto& item = model_.item(row);
    switch (item.kind) {
        case SidebarRowItem::Kind::label: return;
        case SidebarRowItem::Kind::moreRequests: return setShowsAllRequests(!showsAllRequests_);
        case SidebarRowItem::Kind::request: {
            // A copy, because opening the session changes the store's selection and may set off a
            // rebuild that refills the entries.
            const auto entry = requestEntries_[static_cast<std::size_t>(item.extraIndex)];
            openRequest(entry.notice, entry.sessionId, entry.deviceId, entry.startedAt);
            return;
        }
        case SidebarRowItem::Kind::availability:
            return activateAvailability(*item.availability);
        case SidebarRowItem::Kind::paired: {
            const auto target = *item.peer;
            focusPeer(target);
            emit pairedAgentOpened(target);
            finishOpening();
            return;
        }
        default: break;
    }
    if (item.isFolder()) {
        rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::group, item.group};
        // Copied for the same reason: the edit announces the new layout, and the rebuild replaces
        // the row while the id is still needed.
        const std::string group = item.group;
        preferences_->edit([&](auto& l) { l.toggleCollapsed(group); });
        return;
    }
    const std::string id = *item.session;
    rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::session, id};
    const SessionSnapshot* s = store_.session(id);
    // A session that ended or was archived meanwhile is not opened; the open step still runs.
    if (s && s->isOpen() && !store_.archive().archivedSessions().contains(id)) {
        store_.selectWorkspace(AppSection::agents);
        store_.setSelectedSessionId(id);
        // Needed although the selection handler does the same. If this session was already
        // selected behind a paired agent's row, that handler returns early and the chosen look
        // would stay with the agent.
        focusPeer(std::nullopt);
        if (byKey) keyboard_->setInput(AgentWorkspaceKeyboard::Target::of(*s));
        emit sessionOpened(QString::fromStdString(id));
    }
    // A key press has sent the input to the session; finishOpening() would ask for the list again
    // and take it back.
    if (byKey) emit didOpenSession();
    else finishOpening();
}

std::vector<int> AgentSidebar::chosenRows() const {
    std::vector<int> rows;
    for (int r = 0; r < model_.size(); ++r) {
        const auto& item = model_.item(r);
        if (delegate_->showsSelected(item) || (item.kind == SidebarRowItem::Kind::paired && item.peer &&
                                              item.peer == peerFocus_))
            rows.push_back(r);
    }
    return rows;
}

// One row looks chosen: a paired agent's, or else the selected session's.
void AgentSidebar::focusPeer(std::optional<NativeFleetTarget> target) {
    // The store's selection is not touched, so nullopt lets the selected session look chosen
    // again.
    if (peerFocus_ == target) return;
    peerFocus_ = target;
    delegate_->setPeerFocus(std::move(target));
    list_->viewport()->update();
}

// Moves a session within the visible sessions of its folder, or a group among the groups shown. A
// step past either end does nothing; it does not wrap round or carry a session into the next
// folder.
void AgentSidebar::moveRow(int row, int step) {
    const auto item = model_.item(row);
    if (item.isExtra()) return;
    const auto& sections = model_.sections();
    const auto& section = sections[static_cast<std::size_t>(item.row.groupIndex)];
    if (item.session && item.row.geometry.folder) {
        const auto& listed = section.visible;
        const auto at = std::find_if(listed.begin(), listed.end(),
                                     [&](const auto* s) { return s->id == *item.session; });
        // Counted with a sign, so a step up from the first row gives -1 and is caught below. With
        // three sessions, a step down from index 2 gives 3 and is caught as well.
        const auto to = (at - listed.begin()) + step;
        if (at == listed.end() || to < 0 || to >= static_cast<long>(listed.size())) return;
        const std::string reference = listed[static_cast<std::size_t>(to)]->id;
        preferences_->edit([&](auto& l) {
            l.moveSession(*item.session, section.group.id, reference, std::nullopt,
                          model_.groups());
        });
        return;
    }
    const auto ids = model_.shownGroupIds();
    const auto at = static_cast<long>(item.row.groupIndex) + step;
    if (at < 0 || at >= static_cast<long>(ids.size())) return;
    const std::string reference = ids[static_cast<std::size_t>(at)];
    // The neighbour serves as the reference, and the side follows the direction. In A, B, C a step
    // down puts B after C, giving A, C, B; a step up puts it before A, giving B, A, C.
    preferences_->edit([&](auto& l) {
        l.moveGroup(section.group.id, reference,
                    step >= 0 ? SidebarInsertion::after : SidebarInsertion::before,
                    model_.groups());
    });
}

}  // namespace quorlex::agents
