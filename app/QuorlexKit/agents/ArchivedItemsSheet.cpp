/*
 * Shows a dialog of archived groups and of archived sessions that have not ended, with a search
 * field and buttons to open or restore them. SessionHistoryRows::of gathers the rows from the
 * store, filtered narrows them to the search, and rebuild replaces the row widgets with new ones
 * made from the result. That happens once on construction, then at each change of the search text
 * and whenever the store signals a changed archive or snapshot. The gathered rows hold plain
 * pointers to the store's sessions, so the button handlers keep only ids and look sessions up
 * again at the click.
 */
#include "agents/ArchivedItemsSheet.hpp"

#include <algorithm>
#include <set>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "store/SessionArchive.hpp"
#include "store/agents/AgentsStore.hpp"
#include "ui/ModalActionButton.hpp"
#include "ui/Painting.hpp"
#include "ui/Strings.hpp"
#include "ui/Symbols.hpp"
#include "ui/WorkspaceSearchField.hpp"

namespace quorlex::agents {

namespace {

// Any one sign of an end is enough: an exit code counts even when no end time is recorded.
bool stillRunning(const SessionSnapshot& s) {
    return !s.endedAt && !s.exitCode && s.state != AgentState::done && s.state != AgentState::failed;
}

// Latest first; equal times put the greater id first.
std::vector<std::string> byArchiveTime(const std::map<std::string, std::int64_t>& archived) {
    // The time comes first in the pair, so one descending sort orders by time and then by id: a at
    // 5, b at 9 and c at 5 come out as b, c, a.
    std::vector<std::pair<std::int64_t, std::string>> entries;
    for (const auto& [id, time] : archived) entries.emplace_back(time, id);
    std::sort(entries.begin(), entries.end(), std::greater<>());
    std::vector<std::string> ids;
    for (auto& entry : entries) ids.push_back(std::move(entry.second));
    return ids;
}

// An empty search matches every row; otherwise case is ignored and the text may match anywhere.
bool holds(const QString& text, const QString& search) {
    return search.isEmpty() || text.contains(search, Qt::CaseInsensitive);
}

}  // namespace

// The result points at sessions owned by the store, so it must be gathered again when the snapshot
// changes.
SessionHistoryRows SessionHistoryRows::of(const store::QuorAppStore& store) {
    SessionHistoryRows rows;
    const store::AgentSidebarLayout& layout = store.sidebarPreferences().layout();
    // Only what navigation shows: this computer's sessions, no companion shells, no ids the
    // workspace holds twice.
    std::vector<const SessionSnapshot*> sessions;
    std::map<std::string, const SessionSnapshot*> byId;
    for (const SessionSnapshot* s : store.workspaceSessions()) {
        // emplace fails for an id already seen, so the first session with that id is kept and
        // later ones are skipped.
        if (!byId.emplace(s->id, s).second) continue;
        sessions.push_back(s);
        rows.titles[s->id] = layout.displayName(*s);
    }
    const auto labels = store.agents().deviceLabels();
    // A device without a label gets no entry, and searchLine then uses an empty name.
    for (const auto& device : store.snapshot().devices)
        if (const auto label = labels.label(device.id)) rows.shortNames[device.id] = *label;
    const auto& navigation = store.sessionNavigation();
    // The groups are worked out only when something is archived. An archived id that matches no
    // present group is passed over.
    if (!navigation.archivedGroups.empty()) {
        std::map<std::string, store::AgentSidebarGroup> groups;
        for (auto& group : layout.groups(sessions)) groups.emplace(group.id, std::move(group));
        for (const std::string& id : byArchiveTime(navigation.archivedGroups))
            if (const auto it = groups.find(id); it != groups.end()) rows.archived.push_back(it->second);
    }
    for (const std::string& id : byArchiveTime(navigation.archivedSessions)) {
        const auto it = byId.find(id);
        // An archived session that has ended or is not in the workspace gets no row, though its id
        // stays in the store's record.
        if (it != byId.end() && stillRunning(*it->second)) rows.archivedSessions.push_back(it->second);
    }
    return rows;
}

// Falls back to the session's own title when none was gathered for it.
std::string SessionHistoryRows::title(const SessionSnapshot& session) const {
    const auto it = titles.find(session.id);
    return it == titles.end() ? session.title : it->second;
}

// Joins the fields into one line, so a search can match any of them or run across two neighbours,
// such as the end of the title and the start of the project.
QString SessionHistoryRows::searchLine(const SessionSnapshot& session) const {
    const auto shortName = shortNames.find(session.deviceId);
    return ui::qtText(title(session) + " " + displayProductName(session.project) + " " +
                      displayCloudName(session.deviceLabel) + " " +
                      (shortName != shortNames.end() ? shortName->second : std::string()));
}

// Both name maps are copied whole, because the result must still answer title() when its rows are
// built. Groups are matched by name alone, sessions by the full search line.
SessionHistoryRows SessionHistoryRows::filtered(const QString& search) const {
    SessionHistoryRows out;
    out.titles = titles;
    out.shortNames = shortNames;
    for (const auto& group : archived)
        if (holds(ui::qtText(group.name), search)) out.archived.push_back(group);
    for (const SessionSnapshot* session : archivedSessions)
        if (holds(searchLine(*session), search)) out.archivedSessions.push_back(session);
    return out;
}

ArchivedItemsSheet::ArchivedItemsSheet(store::QuorAppStore& store, std::optional<double> workspaceWidth,
                                       QWidget* parent)
    : QDialog(parent), store_(store), workspaceWidth_(workspaceWidth) {
    setWindowTitle(QStringLiteral("Archived items"));
    // The minimum width gives way in a narrow workspace: 300 gives 284, 1000 gives 380, and a
    // width of 10 is held at 1. Without a positive workspace width it is 380.
    setMinimumSize(workspaceWidth && *workspaceWidth > 0
                       ? std::min(std::max(*workspaceWidth - 16, 1.0), 380.0)
                       : 380,
                   270);
    // Keeps the dialog inside the workspace. At a width of 300 this equals the minimum of 284, so
    // the width is then fixed.
    if (workspaceWidth && *workspaceWidth > 0) setMaximumWidth(int(std::max(*workspaceWidth - 16, 1.0)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    auto* title = new QLabel(QStringLiteral("Archived items"), this);
    title->setFont(ui::uiFont(17, QFont::DemiBold));
    header->addWidget(title);
    header->addStretch(1);
    auto* done = new ui::ModalActionButton(QStringLiteral("Done"), ui::ModalKey::dismiss,
                                           ui::ModalButtonRole::none, this);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(done);
    column->addLayout(header);

    search_ = new ui::WorkspaceSearchField(QStringLiteral("Find a session or group"), this);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 10);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget(scroll);
    rowsLayout_ = new QVBoxLayout(list_);
    rowsLayout_->setContentsMargins(16, 8, 16, 8);
    rowsLayout_->setSpacing(6);
    // list_ already has its layout here; QScrollArea needs that to be set before setWidget for the
    // content to show.
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);

    connect(search_, &QLineEdit::textChanged, this, &ArchivedItemsSheet::rebuild);
    connect(&store_, &store::QuorAppStore::archiveChanged, this, &ArchivedItemsSheet::rebuild);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &ArchivedItemsSheet::rebuild);
    // Comes last because rebuild reads search_ and fills rowsLayout_, which must both exist.
    rebuild();
}

QSize ArchivedItemsSheet::sizeHint() const {
    // Same margin as the minimum width but with a ceiling of 480: a workspace of 300 suggests 284,
    // one of 1000 suggests 480.
    const double ideal = workspaceWidth_ && *workspaceWidth_ > 0 ? std::min(std::max(*workspaceWidth_ - 16, 1.0), 480.0) : 480;
    return {int(ideal), 460};
}

QWidget* ArchivedItemsSheet::sectionTitle(const QString& text) {
    auto* label = new QLabel(text, list_);
    label->setFont(ui::uiFont(11, QFont::DemiBold));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void ArchivedItemsSheet::addGroupRow(const store::AgentSidebarGroup& group) {
    auto* row = new QWidget(list_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(row);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("folder"), 14, palette().color(QPalette::WindowText),
                                     devicePixelRatioF()));
    line->addWidget(icon);
    line->addWidget(new QLabel(ui::qtText(group.name), row), 1);
    auto* restore = new QPushButton(QStringLiteral("Restore"), row);
    // Copied because group belongs to shown_, which the next rebuild replaces while this button
    // may still exist.
    const std::string id = group.id;
    connect(restore, &QPushButton::clicked, this, [this, id] { store_.archive().restoreGroup(id); });
    line->addWidget(restore);
    rowsLayout_->addWidget(row);
}

void ArchivedItemsSheet::addSessionRow(const SessionSnapshot& session) {
    auto* row = new QWidget(list_);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    const std::string id = session.id;
    const QString caption = ui::qtText(displayCloudName(session.deviceLabel) + " \u00b7 " +
                                       displayProductName(session.project));
    // One flat button holds two lines, the title above the device and project; the accessible name
    // set below is the title alone.
    auto* open = new QPushButton(ui::qtText(shown_.title(session)) + QLatin1Char('\n') + caption, row);
    open->setFlat(true);
    open->setStyleSheet(QStringLiteral("text-align: left; padding: 2px 4px;"));
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    open->setAccessibleName(ui::qtText(shown_.title(session)));
    connect(open, &QPushButton::clicked, this, [this, id] {
        store_.openSession(id);
        accept();
    });
    line->addWidget(open, 1);
    auto* restore = new QPushButton(QStringLiteral("Restore"), row);
    connect(restore, &QPushButton::clicked, this, [this, id] {
        if (const SessionSnapshot* found = store_.session(id)) {
            // The session is copied before the restore, since found points into the store's data
            // and restoring may change it. If the session is gone, the click only closes the
            // dialog.
            const SessionSnapshot copy = *found;
            store_.archive().restoreSession(copy);
        }
        accept();
    });
    line->addWidget(restore);
    rowsLayout_->addWidget(row);
}

void ArchivedItemsSheet::rebuild() {
    // takeAt removes an item from the layout without deleting it, so the loop ends once the layout
    // is empty and each item is deleted by hand. The trailing stretch has no widget.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        // Later: the click that asked for this may be inside one of them.
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // Must be replaced before any row is made, because addSessionRow takes its titles from shown_.
    shown_ = SessionHistoryRows::of(store_).filtered(search_->text());
    if (!shown_.archived.empty()) {
        rowsLayout_->addWidget(sectionTitle(QStringLiteral("Archived groups")));
        for (const auto& group : shown_.archived) addGroupRow(group);
    }
    if (!shown_.archivedSessions.empty()) {
        rowsLayout_->addWidget(sectionTitle(QStringLiteral("Archived sessions")));
        for (const SessionSnapshot* session : shown_.archivedSessions) addSessionRow(*session);
    }
    // The message tells an empty archive from a search without a match.
    if (shown_.archived.empty() && shown_.archivedSessions.empty()) {
        auto* none = new QLabel(search_->text().isEmpty() ? QStringLiteral("No archived items")
                                                          : QStringLiteral("No matching items"),
                                list_);
        none->setObjectName(QStringLiteral("archivedNone"));
        none->setForegroundRole(QPalette::PlaceholderText);
        rowsLayout_->addWidget(none);
    }
    // Takes up the spare height so that a few rows stay at the top. It is added each time, as the
    // loop above removed the last one.
    rowsLayout_->addStretch(1);
    // Rows made while the sheet is up are shown by hand.
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (QWidget* widget = rowsLayout_->itemAt(i)->widget()) widget->show();
}

}  // namespace quorlex::agents
