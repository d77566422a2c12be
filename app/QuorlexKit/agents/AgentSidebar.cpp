#include "agents/AgentSidebar.hpp"

#include <QActionGroup>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "agents/SidebarNameField.hpp"
#include "ui/WorkspaceSearchField.hpp"

namespace quorlex::agents {

namespace {

std::int64_t nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

constexpr int autoscrollEdge = 24;
constexpr int actionsButtonWidth = 32;
constexpr int actionsButtonHeight = 30;
constexpr int autoscrollStep = 8;

QAction* addItem(QMenu& menu, const QString& title, bool enabled, std::function<void()> perform) {
    QAction* action = menu.addAction(title);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, &menu, std::move(perform));
    return action;
}

}  // namespace

void SidebarListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!marker_) return;
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    if (into_) {
        p.setPen(QPen(accent, 2));
        p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 40));
        p.drawRoundedRect(QRectF(*marker_).adjusted(3, 1, -3, -1), 6, 6);
    } else {
        p.fillRect(*marker_, accent);
    }
}

AgentSidebar::AgentSidebar(store::QuorAppStore& store, QSettings* defaults, QWidget* parent)
    : QWidget(parent), store_(store), defaults_(defaults) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);
    buildHeader(column_);

    list_ = new SidebarListView(this);
    list_->setModel(&model_);
    delegate_ = new SidebarRowDelegate(model_, list_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setAccessibleName(QStringLiteral("Sessions"));
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    column_->addWidget(list_, 1);

    empty_ = new QLabel(this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setForegroundRole(QPalette::PlaceholderText);
    column_->addWidget(empty_);

    autoscroll_.setInterval(30);
    connect(&autoscroll_, &QTimer::timeout, this, &AgentSidebar::autoscroll);
    tick_.setInterval(60 * 1000);
    connect(&tick_, &QTimer::timeout, this, &AgentSidebar::rebuild);
    tick_.start();

    connect(&store_, &store::QuorAppStore::snapshotChanged, this, [this] {
        preferences_->reconcile(store_.unarchivedSessions(), nowSeconds());
        rebuild();
    });
    connect(&store_, &store::QuorAppStore::selectionChanged, this, [this] {
        delegate_->setSelectedSession(store_.selectedSessionId());
        list_->viewport()->update();
    });
    connect(&store_, &store::QuorAppStore::connectionChanged, this, [this] {
        const auto key = store::preferencesScope(store_.connection(), store_.socketPath());
        if (key != preferences_->key()) reopenPreferences();
        rebuild();
    });
    reopenPreferences();
}

AgentSidebar::~AgentSidebar() {
    // The field's callbacks point here; it must not outlive the sidebar's state.
    delete nameField_.data();
}

void AgentSidebar::reopenPreferences() {
    preferences_ = std::make_unique<AgentSidebarPreferences>(
        store::preferencesScope(store_.connection(), store_.socketPath()), defaults_);
    connect(preferences_.get(), &AgentSidebarPreferences::layoutChanged, this,
            &AgentSidebar::rebuild);
    // The list only ever shows the user's own order.
    if (const auto mode = preferences_->layout().sortMode; mode && *mode != AgentSidebarSort::manual)
        preferences_->edit([](auto& l) { l.sortMode = AgentSidebarSort::manual; });
    preferences_->reconcile(store_.unarchivedSessions(), nowSeconds());
    delegate_->setSelectedSession(store_.selectedSessionId());
    rebuild();
}

void AgentSidebar::buildHeader(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(5, 0, 5, 4);
    row->setSpacing(5);
    search_ = new ui::WorkspaceSearchField(QStringLiteral("Find a session"), this);
    search_->setFocusOnOpen(false);
    connect(search_, &ui::WorkspaceSearchField::searchTextChanged, this, [this](const QString& t) {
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
    connect(add, &QToolButton::clicked, this,
            [this] { beginNaming({SidebarNameTarget::Kind::newGroup, {}}, {}); });
    row->addWidget(add);
    column->addLayout(row);
}

QMenu* AgentSidebar::buildFilterMenu() {
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        menu->clear();
        menu->addSection(QStringLiteral("Last update"));
        auto* windows = new QActionGroup(menu);
        for (int w = 0; w <= static_cast<int>(AgentUpdateWindow::unknown); ++w) {
            const auto window = static_cast<AgentUpdateWindow>(w);
            QAction* a = menu->addAction(QString::fromUtf8(updateWindowTitle(window).data(),
                                                           updateWindowTitle(window).size()));
            a->setCheckable(true);
            a->setChecked(filters_.updateWindow == window);
            windows->addAction(a);
            connect(a, &QAction::triggered, this, [this, window] {
                auto next = filters_;
                next.updateWindow = window;
                setFilters(next);
            });
        }
        menu->addSection(QStringLiteral("Status"));
        auto* statuses = new QActionGroup(menu);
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

void AgentSidebar::setFilters(SidebarFilters filters) {
    filters_ = std::move(filters);
    search_->setSearchText(QString::fromStdString(filters_.query));
    filterButton_->setAccessibleDescription(filters_.menuActive()
                                                ? QStringLiteral("Filters applied")
                                                : QStringLiteral("All sessions"));
    filterButton_->setAutoRaise(!filters_.menuActive());
    rebuild();
}

void AgentSidebar::rebuild() {
    if (!preferences_) return;
    const std::optional<std::string> editingGroup =
        naming_ && naming_->kind == SidebarNameTarget::Kind::group ? std::optional(naming_->id)
                                                                   : std::nullopt;
    model_.rebuild(preferences_->layout(), store_.unarchivedSessions(), filters_, nowSeconds(),
                   editingGroup, &preferences_->readyClock().records);
    const bool none = model_.size() == 0;
    empty_->setVisible(none);
    if (none) {
        const bool disconnected = store_.connectionState().kind ==
                                  store::ConnectionBadgeState::Kind::disconnected;
        empty_->setText(disconnected ? QStringLiteral("Disconnected")
                        : filters_.active() ? QStringLiteral("No matching sessions")
                                            : QStringLiteral("No current sessions"));
    }
    placeNameField();
}

// ---- Naming ------------------------------------------------------------------------------

void AgentSidebar::beginNaming(SidebarNameTarget target, const QString& name) {
    closeNameField();
    naming_ = target;
    rebuild();
    nameField_ = new SidebarNameField(
        name, target.kind == SidebarNameTarget::Kind::session ? QStringLiteral("Session name")
                                                              : QStringLiteral("Group name"),
        [this, target](const QString& text) { return commitRename(text, target); },
        [this, target] { cancelRename(target); }, this);
    if (target.kind == SidebarNameTarget::Kind::newGroup) column_->insertWidget(1, nameField_);
    else
        nameField_->setParent(list_->viewport());
    placeNameField();
    nameField_->show();
    nameField_->setFocus(Qt::OtherFocusReason);
}

bool AgentSidebar::commitRename(const QString& text, const SidebarNameTarget& target) {
    if (naming_ != target) return true;
    const std::string clean = trimmed(text.toStdString());
    if (clean.empty()) {
        QApplication::beep();
        return false;
    }
    switch (target.kind) {
        case SidebarNameTarget::Kind::session: {
            const auto* s = store_.session(target.id);
            if (s && s->isOpen())
                preferences_->edit([&](auto& l) { l.renameSession(target.id, clean); });
            break;
        }
        case SidebarNameTarget::Kind::newGroup: {
            filters_.clear();
            search_->setSearchText({});
            preferences_->edit([](auto& l) { l.sortMode = AgentSidebarSort::manual; });
            const auto id = preferences_->edit([&](auto& l) { return l.addGroup(clean); });
            if (id) rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::group, *id};
            break;
        }
        case SidebarNameTarget::Kind::group:
            preferences_->edit([&](auto& l) { l.renameGroup(target.id, clean); });
            break;
    }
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
    SidebarNameField* field = nameField_;
    nameField_ = nullptr;
    field->hide();
    field->deleteLater();
}

void AgentSidebar::placeNameField() {
    if (!nameField_ || !naming_ || naming_->kind == SidebarNameTarget::Kind::newGroup) return;
    const auto row = naming_->kind == SidebarNameTarget::Kind::session
                         ? model_.rowOfSession(naming_->id)
                         : model_.rowOfGroup(naming_->id);
    if (!row) return;
    const QRect rect = list_->visualRect(model_.index(*row));
    const bool header = !model_.item(*row).session;
    nameField_->setGeometry(header ? rect.adjusted(28, 8, -36, -8)
                                   : QRect(rect.left() + 28, rect.top() + 10, rect.width() - 40, 22));
}

// ---- Keyboard ------------------------------------------------------------------------------

std::optional<int> AgentSidebar::focusedRow() const {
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
    rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::session, *next};
    store_.setSelectedSessionId(*next);
    if (const auto row = model_.rowOfSession(*next)) list_->scrollTo(model_.index(*row));
}

void AgentSidebar::enter() {
    if (const auto row = focusedRow()) activate(*row);
}

bool AgentSidebar::applyShortcut(const SidebarRowShortcut& shortcut) {
    const auto row = focusedRow();
    if (!row) return false;
    if (shortcut.kind == SidebarRowShortcut::Kind::move) {
        moveRow(*row, shortcut.offset);
        return true;
    }
    const auto& item = model_.item(*row);
    if (item.session)
        beginNaming({SidebarNameTarget::Kind::session, *item.session}, item.title);
    else
        beginNaming({SidebarNameTarget::Kind::group, item.group}, item.title);
    return true;
}

bool AgentSidebar::handleListKey(QKeyEvent* event) {
    if (naming_ || QApplication::activeModalWidget()) return false;
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                            Qt::AltModifier | Qt::MetaModifier);
    if (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier)) return false;
    const bool alt = mods == Qt::AltModifier;
    const SidebarKey key = event->key() == Qt::Key_Up     ? SidebarKey::up
                           : event->key() == Qt::Key_Down ? SidebarKey::down
                           : event->key() == Qt::Key_F2   ? SidebarKey::f2
                                                          : SidebarKey::other;
    if (const auto shortcut = rowShortcut(key, alt); shortcut && applyShortcut(*shortcut))
        return true;
    if (alt) return false;
    switch (event->key()) {
        case Qt::Key_J:
        case Qt::Key_Down: browse(+1); return true;
        case Qt::Key_K:
        case Qt::Key_Up: browse(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!event->isAutoRepeat()) enter();
            return true;
        default: return false;
    }
}

// ---- Rows ------------------------------------------------------------------------------------

void AgentSidebar::activate(int row) {
    const auto& item = model_.item(row);
    if (!item.session) {
        rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::group, item.group};
        const std::string group = item.group;
        preferences_->edit([&](auto& l) { l.toggleCollapsed(group); });
        return;
    }
    const std::string id = *item.session;
    rowFocus_ = SidebarNameTarget{SidebarNameTarget::Kind::session, id};
    store_.setSelectedSessionId(id);
    emit sessionOpened(QString::fromStdString(id));
}

void AgentSidebar::moveRow(int row, int step) {
    const auto item = model_.item(row);
    const auto& sections = model_.sections();
    const auto& section = sections[static_cast<std::size_t>(item.row.groupIndex)];
    if (item.session && item.row.geometry.folder) {
        const auto& listed = section.visible;
        const auto at = std::find_if(listed.begin(), listed.end(),
                                     [&](const auto* s) { return s->id == *item.session; });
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
    preferences_->edit([&](auto& l) {
        l.moveGroup(section.group.id, reference,
                    step >= 0 ? SidebarInsertion::after : SidebarInsertion::before,
                    model_.groups());
    });
}

std::unique_ptr<QMenu> AgentSidebar::makeMenu(int row) {
    auto menu = std::make_unique<QMenu>();
    const auto item = model_.item(row);
    QMenu& m = *menu;
    if (!item.session) {
        addItem(m, QStringLiteral("Rename group\u2026   F2"), true, [this, item] {
            beginNaming({SidebarNameTarget::Kind::group, item.group}, item.title);
        });
        addItem(m, QStringLiteral("Move group up   Alt+\u2191"), item.row.groupIndex > 0,
                [this, row] { moveRow(row, -1); });
        addItem(m, QStringLiteral("Move group down   Alt+\u2193"),
                item.row.groupIndex + 1 < static_cast<int>(model_.sections().size()),
                [this, row] { moveRow(row, +1); });
        return menu;
    }
    const std::string id = *item.session;
    const bool named = preferences_->layout().sessionNames.contains(id);
    addItem(m, QStringLiteral("Rename session\u2026   F2"), true, [this, id, item] {
        beginNaming({SidebarNameTarget::Kind::session, id}, item.title);
    });
    addItem(m, QStringLiteral("Use automatic name"), named,
            [this, id] { preferences_->edit([&](auto& l) { l.useAutomaticName(id); }); });
    m.addSeparator();
    QMenu* groups = m.addMenu(QStringLiteral("Move to group"));
    for (const auto& g : model_.groups()) {
        if (g.id == item.group || g.id.starts_with(standalonePrefix)) continue;
        const std::string target = g.id;
        addItem(*groups, QString::fromStdString(g.name), true, [this, id, target] {
            preferences_->edit(
                [&](auto& l) { l.moveSession(id, target, std::nullopt, std::nullopt, model_.groups()); });
        });
    }
    groups->setEnabled(!groups->isEmpty());
    addItem(m, QStringLiteral("Move out of folder"), item.row.geometry.folder, [this, id, item] {
        preferences_->edit([&](auto& l) {
            l.moveSessionOutOfGroup(id, item.group, SidebarInsertion::after, model_.groups());
        });
    });
    addItem(m, QStringLiteral("Move up   Alt+\u2191"), true, [this, row] { moveRow(row, -1); });
    addItem(m, QStringLiteral("Move down   Alt+\u2193"), true, [this, row] { moveRow(row, +1); });
    if (const auto* live = store_.session(id); live && !live->queuedPrompts.empty())
        addQueuedPrompts(m, *live);
    m.addSeparator();
    addItem(m, QStringLiteral("Close session\u2026"), !item.ended, [this, id] {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Close session?"),
            QStringLiteral("The session stops and its terminal closes."));
        if (answer != QMessageBox::Yes) return;
        [[maybe_unused]] auto closing = store_.closeSession(id);
    });
    return menu;
}

void AgentSidebar::addQueuedPrompts(QMenu& menu, const SessionSnapshot& session) {
    const std::string id = session.id;
    const auto& queued = session.queuedPrompts;
    QMenu* sub = menu.addMenu(QStringLiteral("Queued prompts (%1)").arg(queued.size()));
    addItem(*sub, QStringLiteral("Send next"), true,
            [this, id] { [[maybe_unused]] auto sending = store_.flushQueue(id); });
    sub->addSeparator();
    for (std::size_t i = 0; i < queued.size(); ++i) {
        const std::string prompt = queued[i].id;
        QMenu* one = sub->addMenu(QString::number(i + 1) + QStringLiteral(". ") +
                                  queuedPromptPreview(queued[i].text));
        addItem(*one, QStringLiteral("Move up"), i > 0, [this, id, prompt] { moveQueued(id, prompt, -1); });
        addItem(*one, QStringLiteral("Move down"), i + 1 < queued.size(),
                [this, id, prompt] { moveQueued(id, prompt, +1); });
        addItem(*one, QStringLiteral("Remove"), true, [this, id, prompt] {
            [[maybe_unused]] auto removing = store_.removeQueuedPrompt(id, prompt);
        });
    }
    sub->addSeparator();
    addItem(*sub, QStringLiteral("Clear queue"), true,
            [this, id] { [[maybe_unused]] auto clearing = store_.clearQueue(id); });
}

void AgentSidebar::moveQueued(const std::string& sessionId, const std::string& promptId,
                              int delta) {
    // Against the queue as it is now, not as the menu showed it.
    const auto* s = store_.session(sessionId);
    if (!s || !s->isOpen()) return;
    const auto& queued = s->queuedPrompts;
    const auto at = std::find_if(queued.begin(), queued.end(),
                                 [&](const auto& q) { return q.id == promptId; });
    if (at == queued.end()) return;
    const auto to = (at - queued.begin()) + delta;
    if (to < 0 || to >= static_cast<long>(queued.size())) return;
    [[maybe_unused]] auto moving = store_.moveQueuedPrompt(sessionId, promptId, to);
}

// ---- Pointer -----------------------------------------------------------------------------

bool AgentSidebar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress)
        return handleListKey(static_cast<QKeyEvent*>(event));
    if (watched == list_->viewport()) return handlePointer(event);
    return QWidget::eventFilter(watched, event);
}

SidebarDragItem AgentSidebar::dragItem(int row, Qt::KeyboardModifiers mods) const {
    const auto& item = model_.item(row);
    // Shift drags a session's whole folder (Alt-drag belongs to the window manager).
    if (!item.session || (mods & Qt::ShiftModifier))
        return {SidebarDragItem::Kind::group, item.group};
    return {SidebarDragItem::Kind::session, *item.session};
}

std::optional<SidebarDrop> AgentSidebar::dropAt(QPoint at, QRect* marker, bool* into) const {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid() || !press_) return std::nullopt;
    const auto& item = model_.item(index.row());
    const QRect rect = list_->visualRect(index);
    const SidebarDropRow row{item.group, item.session, item.row.geometry, item.firstInGroup,
                             item.lastInGroup};
    const auto drop = resolveDrop(press_->item, row,
                                  {double(at.x() - rect.left()), double(at.y() - rect.top())});
    if (!drop) return std::nullopt;
    const int width = list_->viewport()->width();
    *into = false;
    if (!drop->atRoot && !drop->session && press_->item.kind == SidebarDragItem::Kind::session) {
        *into = true;
        *marker = rect;
    } else if (drop->session) {
        const int y = drop->placement == SidebarInsertion::before ? rect.top() : rect.bottom();
        *marker = QRect(20, y - 1, width - 26, 2);
    } else {
        // A top-level placement: above the group's first row or below its last.
        const int top = rect.top() - static_cast<int>(item.row.geometry.offsetInGroup);
        const int y = drop->placement == SidebarInsertion::before
                          ? top
                          : top + static_cast<int>(item.row.geometry.groupHeight);
        *marker = QRect(4, y - 1, width - 8, 2);
    }
    return drop;
}

void AgentSidebar::trackDrag(QPoint at) {
    pointer_ = at;
    QRect marker;
    bool into = false;
    if (dropAt(at, &marker, &into))
        list_->setDropMarker(marker, into);
    else
        list_->setDropMarker(std::nullopt, false);
}

void AgentSidebar::finishDrag(QPoint at) {
    QRect marker;
    bool into = false;
    const auto drop = dropAt(at, &marker, &into);
    const auto item = press_->item;
    press_.reset();
    autoscroll_.stop();
    list_->setDropMarker(std::nullopt, false);
    if (!drop) return;
    const auto groups = model_.groups();
    preferences_->edit([&](auto& l) { return l.applyDrop(*drop, item, groups); });
}

void AgentSidebar::autoscroll() {
    if (!press_ || !press_->dragging) return autoscroll_.stop();
    QScrollBar* bar = list_->verticalScrollBar();
    const int height = list_->viewport()->height();
    int step = 0;
    if (pointer_.y() < autoscrollEdge) step = -autoscrollStep;
    else if (pointer_.y() > height - autoscrollEdge)
        step = autoscrollStep;
    if (step == 0) return;
    bar->setValue(bar->value() + step);
    trackDrag(pointer_);
}

bool AgentSidebar::handlePointer(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list_->indexAt(e->position().toPoint());
            list_->setFocus(Qt::MouseFocusReason);
            if (!index.isValid()) return true;
            const QRect rect = list_->visualRect(index);
            const bool onButton = e->button() == Qt::LeftButton &&
                                  e->position().x() >= rect.right() - actionsButtonWidth;
            if (e->button() == Qt::RightButton || onButton) {
                // The actions button opens the same menu under its bottom-left corner.
                const QPoint at = onButton ? list_->viewport()->mapToGlobal(
                                                 QPoint(rect.right() - actionsButtonWidth,
                                                        rect.top() + actionsButtonHeight))
                                           : e->globalPosition().toPoint();
                QMenu* menu = makeMenu(index.row()).release();
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(at);
                return true;
            }
            if (e->button() == Qt::LeftButton)
                press_ = Press{e->position().toPoint(), index.row(), dragItem(index.row(), e->modifiers()), false};
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            const QPoint at = e->position().toPoint();
            const QModelIndex index = list_->indexAt(at);
            delegate_->setHoveredRow(index.isValid() ? index.row() : -1);
            list_->viewport()->update();
            if (!press_ || !(e->buttons() & Qt::LeftButton)) return false;
            const QPointF moved = at - press_->at;
            if (!press_->dragging && std::hypot(moved.x(), moved.y()) >= dragThreshold) {
                press_->dragging = true;
                autoscroll_.start();
            }
            if (press_->dragging) trackDrag(at);
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!press_ || e->button() != Qt::LeftButton) return false;
            if (press_->dragging) {
                finishDrag(e->position().toPoint());
            } else {
                const int row = press_->row;
                press_.reset();
                if (row < model_.size()) activate(row);
            }
            return true;
        }
        case QEvent::Leave:
            delegate_->setHoveredRow(-1);
            list_->viewport()->update();
            return false;
        default: return false;
    }
}

}  // namespace quorlex::agents
