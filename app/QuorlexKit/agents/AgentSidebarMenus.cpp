// The sidebar's row menus: a folder's items, a session's (rename, move, archive, close) and its
// queued prompts, and the menu's popup beside its row.
#include "agents/AgentSidebar.hpp"

#include <QMenu>

#include <algorithm>

#include "agents/InspectorHeader.hpp"
#include "agents/SessionCloseConfirmation.hpp"
#include "model/ConversationUsage.hpp"
#include "store/SessionArchive.hpp"
#include "store/StoreContinuations.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

// The menu is the connection's context object, so the handler goes away with the menu. A disabled
// item is still listed but cannot trigger.
QAction* addItem(QMenu& menu, const QString& title, bool enabled, std::function<void()> perform) {
    QAction* action = menu.addAction(title);
    action->setEnabled(enabled);
    QObject::connect(action, &QAction::triggered, &menu, std::move(perform));
    return action;
}

}  // namespace

// The folder's own items; the session menu repeats them, without key hints, under
// "Group · <name>" for a folder shown at the top level.
void AgentSidebar::addGroupItems(QMenu& m, int row, bool withShortcuts) {
    // makeMenu turns extra rows away before it calls this; groupIndex is used below as an index
    // into the sections without a check.
    const auto item = model_.item(row);
    const int index = item.row.groupIndex;
    const auto& sections = model_.sections();
    const auto& section = sections[static_cast<std::size_t>(index)];
    const std::string group = section.group.id;
    const QString hints[] = {QStringLiteral("   F2"), QStringLiteral("   Alt+\u2191"),
                             QStringLiteral("   Alt+\u2193")};
    const auto hint = [&](int i) { return withShortcuts ? hints[i] : QString(); };
    // The handlers here capture copies of the id and name, not section, because they run after
    // this function has returned and the sections may have been rebuilt by then.
    addItem(m, QStringLiteral("Add agent\u2026"), true,
            [this, group] { emit newAgentRequested(QString::fromStdString(group)); });
    // Collected from all the group's sessions, not just its visible rows, and fixed at the moment
    // the menu is built.
    std::set<std::string> members;
    for (const auto* s : section.group.sessions) members.insert(s->id);
    addItem(m, QStringLiteral("Archive group"), true,
            [this, group, members] { store_.archive().archiveGroup(group, members); });
    const std::string name = section.group.name;
    addItem(m, QStringLiteral("Rename group\u2026") + hint(0), true, [this, group, name] {
        beginNaming({SidebarNameTarget::Kind::group, group}, QString::fromStdString(name));
    });
    m.addSeparator();
    const int count = static_cast<int>(sections.size());
    // The first group cannot go up nor the last down: of three sections, index 0 disables this
    // item and index 2 the next, as 2 + 1 is not below 3.
    addItem(m, QStringLiteral("Move group up") + hint(1), index > 0, [this, row] { moveRow(row, -1); });
    addItem(m, QStringLiteral("Move group down") + hint(2), index + 1 < count,
            [this, row] { moveRow(row, +1); });
}

// Builds the menu for a folder or session row, or returns null for an extra row. The caller owns
// the result. Whether an item is enabled is decided now, while the handlers run later and
// therefore hold ids and look most things up again.
std::unique_ptr<QMenu> AgentSidebar::makeMenu(int row) {
    const auto item = model_.item(row);
    if (item.isExtra()) return nullptr;
    auto menu = std::make_unique<QMenu>();
    QMenu& m = *menu;
    if (item.isFolder()) {
        addGroupItems(m, row, true);
        return menu;
    }
    const std::string id = *item.session;
    const auto& sections = model_.sections();
    const auto& section = sections[static_cast<std::size_t>(item.row.groupIndex)];
    const bool atRoot = !item.row.geometry.folder;
    addItem(m, QStringLiteral("Rename session\u2026   F2"), true, [this, id, item] {
        beginNaming({SidebarNameTarget::Kind::session, id}, item.title);
    });
    if (preferences_->layout().sessionNames.contains(id))
        addItem(m, QStringLiteral("Use automatic name"), true,
                [this, id] { preferences_->edit([&](auto& l) { l.useAutomaticName(id); }); });
    // The queue belongs to the run that goes on, which may be a newer one than the row's.
    const SessionSnapshot* own = store_.session(id);
    // Null when the store no longer has the session; the menu then offers no queue and stops after
    // the move items.
    const SessionSnapshot* live = own ? &store_.continuations().continuingSession(*own) : nullptr;
    if (live && !live->queuedPrompts.empty() && !isPairedShell(*live, store_.snapshot().devices))
        addQueuedPrompts(m, *live);
    QMenu* groups = m.addMenu(QStringLiteral("Move to group"));
    for (const auto& g : model_.groups()) {
        // A standalone group is no folder to move into, so it is left out. The session's present
        // group is listed but disabled.
        if (g.id.starts_with(standalonePrefix)) continue;
        const std::string target = g.id;
        addItem(*groups, QString::fromStdString(g.name), g.id != item.group, [this, id, target] {
            // The target is fixed when the menu is built, but the groups are read at the click, so
            // the move applies to the arrangement of that moment.
            preferences_->edit(
                [&](auto& l) { l.moveSession(id, target, std::nullopt, std::nullopt, model_.groups()); });
        });
    }
    // With no group to offer, the submenu stays visible but cannot be opened.
    groups->setEnabled(!groups->isEmpty());
    if (!atRoot)
        addItem(m, QStringLiteral("Move out of folder"), true, [this, id, item] {
            // The place asked for is directly after the folder the session leaves.
            preferences_->edit([&](auto& l) {
                l.moveSessionOutOfGroup(id, item.group, SidebarInsertion::after, model_.groups());
            });
        });
    const auto& listed = section.visible;
    const auto at = std::find_if(listed.begin(), listed.end(), [&](const auto* s) { return s->id == id; });
    // Makes the handler for one step. The inner lambda copies everything it needs, since inFolder
    // itself is gone by the time of the click.
    const auto inFolder = [this, id, group = section.group.id](int step) {
        return [this, id, group, step] { moveSessionInGroup(id, group, step); };
    };
    // A session alone in its listing gets no move items. Otherwise the ends are disabled: of
    // three, position 0 cannot go up and position 2 cannot go down.
    if (at != listed.end() && listed.size() > 1) {
        const auto j = at - listed.begin();
        addItem(m, QStringLiteral("Move up   Alt+\u2191"), j > 0, inFolder(-1));
        addItem(m, QStringLiteral("Move down   Alt+\u2193"), j + 1 < static_cast<long>(listed.size()),
                inFolder(+1));
    }
    // At the top level the row stands for a whole section, so it moves among the sections through
    // moveRow and not among the sessions of a folder.
    if (atRoot) {
        const int i = item.row.groupIndex;
        addItem(m, QStringLiteral("Move up   Alt+\u2191"), i > 0, [this, row] { moveRow(row, -1); });
        addItem(m, QStringLiteral("Move down   Alt+\u2193"), i + 1 < static_cast<int>(sections.size()),
                [this, row] { moveRow(row, +1); });
        if (!item.group.starts_with(standalonePrefix))
            addGroupItems(*m.addMenu(QStringLiteral("Group \u00B7 ") +
                                     QString::fromStdString(section.group.name)),
                          row, false);
    }
    // An ended session's menu ends here.
    if (!live || !live->isOpen()) return menu;
    m.addSeparator();
    addItem(m, QStringLiteral("Archive session"), true, [this, id] { store_.archive().archiveSession(id); });
    // Enabled only if sessionCloseBlocker reports nothing when the menu is built. The handler
    // finds the session again by id, because the live pointer may no longer hold by then, and does
    // nothing if the session is gone.
    addItem(m, QStringLiteral("Close session\u2026"), !store_.agents().sessionCloseBlocker(*live),
            [this, id, title = item.title] {
                const auto* found = store_.session(id);
                if (!found) return;
                SessionCloseConfirmation::ask(this, store_, store_.continuations().continuingSession(*found),
                                              title.toStdString());
            });
    return menu;
}

// Against the folder as it is now, not as the menu showed it.
void AgentSidebar::moveSessionInGroup(const std::string& id, const std::string& group, int step) {
    // If the group has disappeared, the loop finds no match and nothing moves.
    for (const auto& section : model_.sections()) {
        if (section.group.id != group) continue;
        const auto& listed = section.visible;
        const auto at = std::find_if(listed.begin(), listed.end(), [&](const auto* s) { return s->id == id; });
        // The neighbour's position in the visible list: in a, b, c, moving c by -1 gives 1, so b
        // becomes the reference. A session no longer listed, or a step past either end, returns
        // below.
        const auto to = (at - listed.begin()) + step;
        if (at == listed.end() || to < 0 || to >= static_cast<long>(listed.size())) return;
        // Copied, so the edit does not depend on an entry of the list it may cause to be rebuilt.
        const std::string reference = listed[static_cast<std::size_t>(to)]->id;
        preferences_->edit(
            [&](auto& l) { l.moveSession(id, group, reference, std::nullopt, model_.groups()); });
        return;
    }
}

// Expects the continuing session, as makeMenu passes it; every handler addresses the queue by that
// session's id.
void AgentSidebar::addQueuedPrompts(QMenu& menu, const SessionSnapshot& session) {
    const std::string id = session.id;
    const auto& queued = session.queuedPrompts;
    // The queue as the daemon counts it, though only its first prompts were read.
    const auto count = static_cast<std::uint64_t>(session.queuedPromptCount());
    QMenu* sub = menu.addMenu(
        QStringLiteral("Queued prompts (%1)").arg(QString::fromStdString(groupedNumber(count))));
    addItem(*sub, QStringLiteral("Send next"), true,
            [this, id] { [[maybe_unused]] auto sending = store_.agents().flushQueue(id); });
    sub->addSeparator();
    // A menu of its first prompts, so a long queue costs what a short one does.
    constexpr std::size_t shown = 25;
    for (std::size_t i = 0; i < std::min(queued.size(), shown); ++i) {
        const std::string prompt = queued[i].id;
        QMenu* one = sub->addMenu(QString::number(i + 1) + QStringLiteral(". ") +
                                  queuedPromptPreview(queued[i].text));
        addItem(*one, QStringLiteral("Move up"), i > 0, [this, id, prompt] { moveQueued(id, prompt, -1); });
        // Compared with the whole queue that was read, not with the 25 shown, so the last prompt
        // shown can still move down past them.
        addItem(*one, QStringLiteral("Move down"), i + 1 < queued.size(),
                [this, id, prompt] { moveQueued(id, prompt, +1); });
        addItem(*one, QStringLiteral("Remove"), true, [this, id, prompt] {
            [[maybe_unused]] auto removing = store_.agents().removeQueuedPrompt(id, prompt);
        });
    }
    // A disabled line tells how many are left: 60 queued gives 35 more. The test also keeps the
    // unsigned subtraction from wrapping.
    if (count > shown)
        addItem(*sub,
                QStringLiteral("%1 more queued").arg(QString::fromStdString(groupedNumber(count - shown))),
                false, [] {});
    sub->addSeparator();
    addItem(*sub, QStringLiteral("Clear queue"), true,
            [this, id] { [[maybe_unused]] auto clearing = store_.agents().clearQueue(id); });
}

void AgentSidebar::moveQueued(const std::string& sessionId, const std::string& promptId,
                              int delta) {
    // Against the queue as it is now, not as the menu showed it.
    const auto* found = store_.session(sessionId);
    if (!found) return;
    // The run the row stands for must still be listed: open, and neither it nor its group
    // archived since the menu opened.
    const SessionSnapshot& live = store_.continuations().continuingSession(*found);
    if (!live.isOpen() || !store_.isSessionListed(live)) return;
    const auto& queued = live.queuedPrompts;
    const auto at = std::find_if(queued.begin(), queued.end(),
                                 [&](const auto& q) { return q.id == promptId; });
    if (at == queued.end()) return;
    // The store is given the new position, not the step: the prompt at index 2 moved up is sent to
    // 1.
    const auto to = (at - queued.begin()) + delta;
    if (to < 0 || to >= static_cast<long>(queued.size())) return;
    [[maybe_unused]] auto moving = store_.agents().moveQueuedPrompt(sessionId, promptId, to);
}

void AgentSidebar::popupMenu(int row, QPoint at) {
    cancelDrag();
    // Ownership leaves the unique_ptr here; from WA_DeleteOnClose on, the menu deletes itself when
    // it closes.
    QMenu* menu = makeMenu(row).release();
    if (!menu) return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto& item = model_.item(row);
    const SidebarNameTarget target =
        item.session ? SidebarNameTarget{SidebarNameTarget::Kind::session, *item.session}
                     : SidebarNameTarget{SidebarNameTarget::Kind::group, item.group};
    // The row keeps its actions shown while its menu is open.
    menuFocus_ = target;
    delegate_->setMenuRow(row);
    // popup returns at once, so the row's state is undone when the menu hides. If a menu for
    // another row has taken over menuFocus_ meanwhile, this one must not clear it.
    connect(menu, &QMenu::aboutToHide, this, [this, target] {
        if (menuFocus_ != target) return;
        menuFocus_.reset();
        delegate_->setMenuRow(-1);
        list_->viewport()->update();
    });
    menu->popup(at);
}

}  // namespace quorlex::agents
