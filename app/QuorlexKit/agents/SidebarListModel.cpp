/*
 * Turns agent sessions, groups, requests and paired agents into one flat list of row items, and
 * paints those items in the sidebar. A rebuild puts the extras first and then the rows of each
 * section, keeps costly per-session facts in a cache, and hands the new items to replaceItems,
 * which either resets the view or reports the runs of rows that look different. The delegate reads
 * the same items by row number, so its hover, menu and hidden rows refer to the latest rebuild.
 * Painting also records where pulsing marks lie, so a later frame can repaint just those
 * rectangles. Several sizes are shared by measuring, painting and hit testing, and have to change
 * together.
 */
#include "agents/SidebarListModel.hpp"

#include <cmath>

#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <QRegularExpression>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

#include <tuple>

#include "agents/SidebarPulse.hpp"
#include "agents/SidebarRequests.hpp"
#include "model/FleetReadouts.hpp"
#include "model/ProductNames.hpp"
#include "ui/DeviceBadge.hpp"
#include "ui/FontSizes.hpp"
#include "ui/Painting.hpp"
#include "ui/Strings.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::agents {

namespace {

// Joins project and computer with a middle dot. An empty device label leaves the project alone,
// with no trailing dot.
QString sessionDetail(const SessionSnapshot& s) {
    QString detail = QString::fromStdString(displayProductName(s.project));
    if (!s.deviceLabel.empty())
        detail += QStringLiteral(" \u00b7 ") + QString::fromStdString(displayCloudName(s.deviceLabel));
    return detail;
}

// Length of the hover fade in milliseconds. fading() and actionsOpacity() both use it, so the
// opacity reaches its end value at the moment fading() turns false.
constexpr int fadeMs = 160;
// Side of the square marker in pixels, and also the least width paintSession asks for before it
// puts the marker on the status line.
constexpr int draftMarkerSize = 13;
// The caption sizes of the row's last line and of its folder chip.
constexpr qreal captionPixels = 10.5;
constexpr qreal captionTwoPixels = 10;

// Measuring and painting both take the font from here. With two different fonts the reserved width
// would not fit the drawn name.
QFont folderChipFont() { return ui::uiFont(captionTwoPixels, QFont::Medium); }

// The chip's width for a folder name: symbol, gap and name inside 5 points each side, at most
// the chip's limit.
int folderChipWidth(const QString& folder) {
    // The fixed parts add up to 23 pixels, so a name 40 pixels wide asks for 63. Above
    // folderChipMaxWidth the chip stops growing and paintFolderChip elides the name.
    const int natural = 5 + 10 + 3 + QFontMetrics(folderChipFont()).horizontalAdvance(folder) + 5;
    return std::min(natural, folderChipMaxWidth);
}

// Draws the chip across the full width of `room`, so the caller decides how far it is squeezed.
// The height follows the font and is centred on the row's line.
void paintFolderChip(QPainter& p, const QRect& room, const QString& folder, const QColor& secondary) {
    // The insets take 18 pixels on the left and 5 on the right, so at 20 or less nothing is left
    // for the name and the chip is dropped whole.
    if (room.width() <= 20) return;
    const QFont font = folderChipFont();
    const int height = QFontMetrics(font).height() + 4;
    const QRect chip(room.left(), room.center().y() - height / 2 + 1, room.width(), height);
    QColor fill = secondary;
    fill.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(chip, 4, 4);
    // The symbol is rendered at the pixel density of the target, which keeps it sharp on scaled
    // screens. A painter without a device counts as 1.0.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawPixmap(QPointF(chip.left() + 5, chip.center().y() - 4.5),
                 ui::symbolPixmap(QStringLiteral("folder"), 10, secondary, ratio));
    p.setFont(font);
    p.setPen(secondary);
    // The 18 is the 5 of padding, 10 of symbol and 3 of gap that folderChipWidth counts; both
    // places must agree.
    const QRect text = chip.adjusted(18, 0, -5, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(folder, Qt::ElideRight, text.width()));
}

// Paints the marker at the right end of `room`; returns its left edge.
int paintDraftMarker(QPainter& p, const QRect& room, const QColor& secondary) {
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // QRect::right() is the last pixel inside, hence the + 1. In a room 100 wide from 0, right()
    // is 99 and the marker covers 87 to 99.
    const int left = room.right() - draftMarkerSize + 1;
    p.drawPixmap(QPointF(left, room.center().y() - draftMarkerSize / 2.0),
                 ui::symbolPixmap(QString::fromLatin1(draftMarkerSymbol), draftMarkerSize, secondary, ratio));
    return left;
}

}  // namespace

// Width the title really takes, so that the folder chip can follow it directly instead of standing
// at the far end.
int rowTitleWidth(const QFont& font, const QString& title, int room) {
    // Rounded up, since cutting 80.2 down to 80 could elide a title that fits.
    const int natural = static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(title)));
    // The outer max matters when age, marker and chip have used up a narrow line: a room of -5
    // gives 0 and not a negative width.
    return std::max(0, std::min(natural, room));
}

// Text of the row that folds or unfolds the request list, or nothing when that row is not needed.
// With a limit of 3, for instance, 5 requests give "Show 2 more requests".
std::optional<QString> moreRequestsTitle(std::size_t requests, bool showsAll) {
    // Tested before showsAll, so a list that has shrunk to the limit loses the row even while it
    // is unfolded.
    if (requests <= collapsedRequestCount) return std::nullopt;
    if (showsAll) return QStringLiteral("Show fewer requests");
    return QStringLiteral("Show %1 more requests").arg(requests - collapsedRequestCount);
}

namespace {

// Line 2 names the computer, the agent and its model; line 3 the request, else the project
// and the state.
void fillPairedRow(SidebarRowItem& item, const SidebarPairedEntry& e, std::int64_t now) {
    // Fills an item that addExtras has already given its kind, height and title. The fields set
    // here feed paintPaired, the accessible description and looksLike.
    const auto& s = e.session;
    // The peer is part of the row's identity in sameRow, and it is what the delegate compares with
    // peerFocus_ to tint the focused card.
    item.peer = s.target;
    item.state = s.state;
    QStringList computer{QString::fromStdString(s.deviceLabel)};
    if (const auto agent = pairedAgentName(s)) computer << QString::fromStdString(*agent);
    item.device = computer.join(QStringLiteral(" \u00b7 "));
    // The model is appended after the join with a plain space, so it reads as part of the agent's
    // name: "computer · agent model".
    if (s.model) item.device += QLatin1Char(' ') + QString::fromStdString(*s.model);
    item.turnTime = e.turnTime;
    item.now = now;
    const auto phase = pairedPhase(s);
    const bool busy = phase == SessionActivity::Phase::working || phase == SessionActivity::Phase::tool;
    // While the agent works or runs a tool the stamp is left unset and the row shows no age. The
    // session rows in rebuild follow the same rule.
    if (!busy && s.lastOutputAt) item.activityAt = *s.lastOutputAt;
    item.attention = e.notice.has_value();
    // A notice replaces the project and state completely, and through `attention` it also gets the
    // icon and the orange text.
    if (e.notice) {
        item.detail = QString::fromStdString(*e.notice);
    } else {
        QStringList parts;
        if (s.project && !s.project->empty())
            parts << QString::fromStdString(displayProductName(*s.project));
        // The name is taken as data and length, so it need not end in a null character.
        parts << QString::fromUtf8(displayName(s.state).data(),
                                   static_cast<int>(displayName(s.state).size()));
        item.detail = parts.join(QStringLiteral(" \u00b7 "));
    }
    item.extraHelp = QStringList{item.device, item.detail}.join(QStringLiteral(", "));
}

}  // namespace

// Appends the rows that stand above the sessions: requests with their heading, then paired agents,
// then availability. It must run before rebuild adds sections, because sessionRows_ and groupRows_
// store positions in the finished list.
void SidebarListModel::addExtras(const SidebarExtras& extras, std::vector<SidebarRowItem>& items) {
    // The returned pointer goes into the vector and holds only until the next push. Callers
    // therefore finish filling one row before they add another.
    const auto add = [&items](SidebarRowItem::Kind kind, double height, QString title, int index) {
        SidebarRowItem item;
        item.kind = kind;
        item.row.groupIndex = -1;
        item.row.geometry.height = height;
        item.title = std::move(title);
        // Position in the source list, or -1 for rows without one. Both paired lists count from 0,
        // so this number alone does not tell which list a row came from.
        item.extraIndex = index;
        items.push_back(std::move(item));
        return &items.back();
    };
    const auto addPaired = [&](const std::vector<SidebarPairedEntry>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& e = list[i];
            auto* item = add(SidebarRowItem::Kind::paired, pairedRowHeight,
                             QString::fromStdString(e.session.title), static_cast<int>(i));
            fillPairedRow(*item, e, extras.now);
        }
    };
    // Either kind of request brings up the heading. The collapse limit applies to extras.requests
    // alone; paired requests are listed in full below the "more" row.
    if (!extras.requests.empty() || !extras.pairedRequests.empty()) {
        add(SidebarRowItem::Kind::label, labelRowHeight, QStringLiteral("Needs you"), -1);
        const std::size_t shown = extras.showsAllRequests
                                      ? extras.requests.size()
                                      : std::min(extras.requests.size(), collapsedRequestCount);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& r = extras.requests[i];
            // The height depends on whether there is a question, because paintExtra pushes the
            // action line down by the question's height.
            auto* item = add(SidebarRowItem::Kind::request,
                             r.question.isEmpty() ? requestRowHeight : questionRowHeight, r.title,
                             static_cast<int>(i));
            item->session = r.sessionId;
            item->question = r.question;
            item->detail = r.action;
            // The same text twice for two readers: `detail` is painted, `extraHelp` is what data()
            // returns as the accessible description.
            item->extraHelp = r.action;
            item->device = r.device;
            item->time = r.time;
            item->timeHelp = r.timeHelp;
        }
        if (const auto more = moreRequestsTitle(extras.requests.size(), extras.showsAllRequests))
            add(SidebarRowItem::Kind::moreRequests, moreRequestsRowHeight, *more, -1);
        addPaired(extras.pairedRequests);
    }
    if (!extras.otherPaired.empty()) {
        add(SidebarRowItem::Kind::label, labelRowHeight, QStringLiteral("Paired agents"), -1);
        addPaired(extras.otherPaired);
    }
    for (std::size_t i = 0; i < extras.availability.size(); ++i) {
        const auto& entry = extras.availability[i];
        const bool host = entry.kind == PairedAvailabilityEntry::Kind::host;
        // A clickable host is drawn on two lines, device above text, and needs the taller row. The
        // other entries fit on one line.
        auto* item = add(SidebarRowItem::Kind::availability,
                         host && entry.clickable() ? availabilityHostHeight : availabilityLinkHeight,
                         QString::fromStdString(entry.text), static_cast<int>(i));
        // Required for this kind of row: paintAvailability dereferences it without a check.
        item->availability = entry;
        item->device = QString::fromStdString(entry.deviceLabel);
        item->extraHelp = QString::fromStdString(entry.help.empty() ? entry.text : entry.help);
    }
}

// Builds the whole list anew from the layout and the given sessions. The sessions are reached
// through pointers during the loop, so they must stay alive for the call. `clock` and `extras` may
// be null; then no ready records are used and no extra rows appear.
void SidebarListModel::rebuild(const AgentSidebarLayout& layout,
                               const std::vector<const SessionSnapshot*>& sessions,
                               const SidebarFilters& filters, std::int64_t now,
                               const std::optional<std::string>& editingGroup,
                               const std::map<std::string, AgentReadyClock::Record>* clock,
                               const SidebarExtras* extras) {
    // Gives AgentTurnTime::of an empty map to refer to when the caller has no clock.
    static const std::map<std::string, AgentReadyClock::Record> noRecords;
    groups_ = layout.groups(sessions);
    sections_ = shownSections(groups_, layout, filters, now);
    std::vector<SidebarRowItem> items;
    // The previous row count serves as the guess for the new one.
    items.reserve(items_.size());
    selectable_.clear();
    sessionRows_.clear();
    groupRows_.clear();
    if (extras) addExtras(*extras, items);
    // Number of this pass. factsOf stamps each entry it serves with it, and the purge at the end
    // drops entries with another number, so it has to rise before the first factsOf call. Each
    // shown session has an entry, so equal sizes of sessionRows_ and facts_ mean there is nothing
    // to purge.
    ++rebuilds_;
    const bool active = filters.active();
    for (std::size_t g = 0; g < sections_.size(); ++g) {
        const auto& section = sections_[g];
        const auto rows = sectionRows(static_cast<int>(g), section, layout, active,
                                      editingGroup == section.group.id);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SidebarRowItem item;
            item.row = rows[r];
            item.group = section.group.id;
            // Counts the group's own sessions, not `visible`, so the header's number is
            // independent of the rows listed below it.
            item.sessionCount = static_cast<int>(section.group.sessions.size());
            item.collapsed = layout.isCollapsed(section.group.id);
            // Of three rows, row 0 is first and row 2 is last; a folder row standing alone is
            // both.
            item.firstInGroup = r == 0;
            item.lastInGroup = r + 1 == rows.size();
            if (rows[r].sessionIndex) {
                // The index refers to the section's visible sessions, not to the group's full
                // list.
                const auto& s = *section.visible[static_cast<std::size_t>(*rows[r].sessionIndex)];
                const SessionFacts& facts = factsOf(s, extras);
                item.kind = SidebarRowItem::Kind::session;
                item.phase = facts.phase;
                item.session = s.id;
                item.title = QString::fromStdString(layout.displayName(s));
                item.detail = facts.detail;
                // Worked out on each pass and not kept in the facts, because it depends on `now`
                // and on the clock records.
                item.turnTime = AgentTurnTime::of(s, clock ? *clock : noRecords, now);
                item.now = now;
                const auto phase = clockPhase(s);
                // Kept in any phase for the status detail in the tool tip, while activityAt below
                // is set only for a session that is neither working nor running a tool. Zero
                // stands for no known activity.
                item.lastActivityAt = lastActivity(s).value_or(0);
                if (phase != ClockPhase::working && phase != ClockPhase::tool)
                    item.activityAt = item.lastActivityAt;
                item.state = s.state;
                item.pulse = facts.pulse;
                // The evidence and host callbacks are optional; an empty std::function would throw
                // when called, hence the tests before each call.
                item.readout = SidebarReadout::of(
                    s, facts.activity, extras && extras->evidence ? extras->evidence(s) : std::nullopt,
                    extras && extras->host ? extras->host(s) : std::nullopt);
                item.ended = !s.isOpen();
                item.topLevel = !rows[r].geometry.folder;
                item.busy = SessionActivity::isBusy(facts.activity.phase);
                item.draft = s.hasTerminalDraft;
                item.excerpt = facts.excerpt;
                item.closeFailed = extras && extras->closeFailed && extras->closeFailed(s);
                // Needs the title and topLevel set above, so it cannot move ahead of them.
                if (const auto folder = rowFolder(layout, section.group.id, section.group.name,
                                                  item.title.toStdString(), item.topLevel))
                    item.folder = QString::fromStdString(*folder);
                // items.size() before the push is the row this item is about to get, extras
                // included. emplace keeps the first row if an id comes up twice.
                sessionRows_.emplace(s.id, static_cast<int>(items.size()));
                selectable_.push_back(s.id);
            } else {
                item.title = QString::fromStdString(section.group.name);
                // paintHeader looks its row number up here, so each folder row must be entered.
                groupRows_.emplace(section.group.id, static_cast<int>(items.size()));
            }
            items.push_back(std::move(item));
        }
    }
    // Rows that are not shown keep nothing.
    if (sessionRows_.size() != facts_.size())
        std::erase_if(facts_, [this](const auto& entry) { return entry.second.shownIn != rebuilds_; });
    // Comes last because it emits model signals: a view may call data() at once, and that reads
    // facts_ as well as the items.
    replaceItems(std::move(items));
}

// Returns the cached facts of a session and reads the session again only when its record differs
// in more than the output clocks. Parsing the activity and building the texts is thus skipped for
// sessions that merely got a newer stamp.
const SidebarListModel::SessionFacts& SidebarListModel::factsOf(const SessionSnapshot& s,
                                                                const SidebarExtras* extras) {
    const auto found = facts_.find(s.id);
    if (found != facts_.end() && found->second.record.sameApartFromOutputClocks(s)) {
        // A reused entry needs the stamp too, or the purge at the end of rebuild would throw it
        // away.
        found->second.shownIn = rebuilds_;
        return found->second;
    }
    // Counts the cache misses, that is the sessions whose activity was really read.
    ++sessionReads_;
    SessionActivity activity = extras && extras->activity ? extras->activity(s) : SessionActivity(s);
    // Copied out before `activity` is moved into the facts below; after the move the source could
    // no longer be relied on.
    QString excerpt = activity.excerpt ? QString::fromStdString(*activity.excerpt) : QString();
    if (found == facts_.end())
        return facts_
            .emplace(s.id, SessionFacts{s, std::move(activity), QString::fromStdString(phaseTitle(s)),
                                        sessionDetail(s), pulseStyle(s), std::move(excerpt), rebuilds_})
            .first->second;
    // A row read again takes the new record into the one it holds: a printed line changes a
    // few screen lines, and the rest keep their storage.
    SessionFacts& facts = found->second;
    // The stored record is what the next pass compares with, so it must be replaced together with
    // the texts derived from it.
    facts.record = s;
    facts.activity = std::move(activity);
    facts.phase = QString::fromStdString(phaseTitle(s));
    facts.detail = sessionDetail(s);
    facts.pulse = pulseStyle(s);
    facts.excerpt = std::move(excerpt);
    facts.shownIn = rebuilds_;
    return facts;
}

// Takes over the new items with as little disturbance as possible. A reset makes views drop their
// indexes and lay out again, so it is kept for a change in the rows' identity, order, number or
// height.
void SidebarListModel::replaceItems(std::vector<SidebarRowItem> items) {
    const bool sameRows =
        items.size() == items_.size() &&
        std::equal(items.begin(), items.end(), items_.begin(), [](const auto& a, const auto& b) {
            return a.sameRow(b) && a.row.geometry.height == b.row.geometry.height;
        });
    // A changed height counts as different rows, since dataChanged alone is not a request for a
    // new layout.
    if (!sameRows) {
        beginResetModel();
        items_ = std::move(items);
        endResetModel();
        return;
    }
    // The same rows in the same places: only those that look different are repainted.
    std::swap(items_, items);
    // Start of the current run of changed rows. After the swap `items` holds the old rows and
    // items_ the new, so a view that reads back during the signal gets new data.
    std::optional<int> first;
    // Runs one step past the last row so that a run reaching the end is still reported; the r <
    // size() test keeps that step from indexing. With rows 2 and 3 of 5 changed, the run opens at
    // 2 and is sent as 2 to 3 when r is 4.
    for (int r = 0; r <= size(); ++r) {
        const bool changed = r < size() && !items_[static_cast<std::size_t>(r)].looksLike(
                                               items[static_cast<std::size_t>(r)]);
        if (changed && !first) first = r;
        if (!changed && first) {
            emit dataChanged(index(*first), index(r - 1));
            first.reset();
        }
    }
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows in a flat list have no children.
    return parent.isValid() ? 0 : size();
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    // Also turns away an index kept from a longer list.
    if (!index.isValid() || index.row() >= size()) return {};
    const auto& it = item(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return it.title;
    if (role == Qt::AccessibleDescriptionRole) {
        // The parts are joined by commas after blank ones are filtered out, so a session without
        // folder, draft or age does not yield a string of empty commas.
        if (it.kind == SidebarRowItem::Kind::session)
            return QStringList{it.phase, it.detail,
                               it.folder ? QStringLiteral("Folder, ") + *it.folder : QString(),
                               it.draft ? QString::fromLatin1(draftMarkerText) : QString(),
                               it.age() ? it.age()->accessibleLabel : QString(),
                               it.turnTime ? QString::fromStdString(it.turnTime->label()) : QString(),
                               it.closeFailed ? QString::fromLatin1(closeUnconfirmedText) : QString()}
                .filter(QRegularExpression(QStringLiteral("\\S")))
                .join(QStringLiteral(", "));
        if (it.kind == SidebarRowItem::Kind::folder)
            return QStringLiteral("Folder, ") +
                   ui::countedText(it.sessionCount, QStringLiteral("session"), QStringLiteral("sessions")) +
                   (it.collapsed ? QStringLiteral(", collapsed") : QString());
        // Extra rows bring their own description; a heading has none and yields an empty text.
        return it.extraHelp;
    }
    if ((role == Qt::ToolTipRole || role == StatusDetailRole) && it.kind == SidebarRowItem::Kind::session) {
        // The record kept for the row differs from the newest one in its output clocks alone,
        // whose last activity the row carries.
        const auto facts = it.session ? facts_.find(*it.session) : facts_.end();
        // Turns the 0 that rebuild stores for unknown activity back into an empty value.
        const auto lastActivity =
            it.lastActivityAt > 0 ? std::optional(it.lastActivityAt) : std::nullopt;
        // Without cached facts the detail is empty, and help() then leaves that line out.
        const QString detail =
            facts == facts_.end()
                ? QString()
                : sessionStatusDetail(facts->second.record, facts->second.activity, lastActivity);
        // The bare detail is for helpEvent, which passes it on for the tips of the status line;
        // the ordinary tool tip adds turn time, folder and draft.
        return role == StatusDetailRole ? detail : it.help(detail);
    }
    if (role == HeightRole) return it.row.geometry.height;
    return {};
}

// Compares which thing a row stands for, not how it looks. replaceItems resets the model when this
// fails at some position.
bool SidebarRowItem::sameRow(const SidebarRowItem& other) const {
    return kind == other.kind && extraIndex == other.extraIndex && session == other.session &&
           group == other.group && peer == other.peer;
}

// Tells whether a row can keep its pixels. A painted field that is not compared here would go on
// showing its old value, because replaceItems would send no dataChanged for it.
bool SidebarRowItem::looksLike(const SidebarRowItem& o) const {
    // The stamp shows as an age in whole minutes (its heat follows at that step) and, in the
    // tool tip, to the minute: a later `now` or a newer stamp within the same minute changes
    // nothing on screen, so a clock tick repaints a row at most once a minute.
    const auto ageMinutes = [](const SidebarRowItem& i) -> std::int64_t {
        // A stamp of 600 gives 1 minute at 719 and 2 at 720. A missing stamp or one later than
        // `now` gives -1, which no real age can equal.
        return i.activityAt > 0 && i.now >= i.activityAt ? (i.now - i.activityAt) / 60 : -1;
    };
    const auto shown = [&](const SidebarRowItem& i) {
        return std::tuple(ageMinutes(i), i.activityAt / 60, i.turnTime, i.state, i.pulse,
                          i.readout, i.ended, i.row, i.sessionCount, i.collapsed, i.firstInGroup,
                          i.lastInGroup, i.topLevel, i.folder, i.draft, i.busy, i.excerpt,
                          i.closeFailed);
    };
    return sameRow(o) && availability == o.availability && attention == o.attention &&
           question == o.question && device == o.device && time == o.time &&
           timeHelp == o.timeHelp && extraHelp == o.extraHelp && phase == o.phase &&
           title == o.title && detail == o.detail && shown(*this) == shown(o);
}

std::optional<UpdateAge> SidebarRowItem::age() const {
    // A stamp of 0 means no age is shown, which is how working sessions come to have none.
    return activityAt ? updateAge(activityAt, now) : std::nullopt;
}

// Builds the row's tool tip, one line for each part that exists; with no parts it is empty.
QString SidebarRowItem::help(const QString& statusDetail) const {
    QStringList lines;
    if (!statusDetail.isEmpty()) lines << statusDetail;
    if (turnTime) lines << QString::fromStdString(turnTime->helpText());
    if (folder) lines << QStringLiteral("Folder \u00b7 ") + *folder;
    if (draft) lines << QString::fromLatin1(draftMarkerText);
    return lines.join(u'\n');
}

// Empty for a session that got no row in the last rebuild, so callers must check before using the
// number.
std::optional<int> SidebarListModel::rowOfSession(const std::string& id) const {
    const auto it = sessionRows_.find(id);
    if (it == sessionRows_.end()) return std::nullopt;
    return it->second;
}

std::optional<int> SidebarListModel::rowOfGroup(const std::string& id) const {
    const auto it = groupRows_.find(id);
    if (it == groupRows_.end()) return std::nullopt;
    return it->second;
}

// Group ids in the order of the sections on screen; the extra rows above them have no group and do
// not appear.
std::vector<std::string> SidebarListModel::shownGroupIds() const {
    std::vector<std::string> ids;
    for (const auto& s : sections_) ids.push_back(s.group.id);
    return ids;
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // The height comes from the model, so layout and the comparison in replaceItems use one
    // number. The 240 below stands in while the view has not given a width.
    const int height = static_cast<int>(index.data(SidebarListModel::HeightRole).toDouble());
    return {option.rect.width() > 0 ? option.rect.width() : 240, height};
}

namespace {

// A session row's card inside the row, and its status line inside the card.
QRect sessionCard(const QRect& r, const SidebarRowItem& item) {
    // Sessions in a folder are indented by 14 more pixels than those at the top level. In a row
    // 200 wide the card is 188 or 174 wide. helpEvent uses the same rectangle to find what lies
    // under the pointer.
    return r.adjusted(item.topLevel ? 6 : 20, 3, -6, -3);
}
// The title line ends 30 pixels below the card's top and the footnote starts at 50, so these 18
// pixels fit between them.
QRect readoutLine(const QRect& card) { return {card.left() + 10, card.top() + 30, card.width() - 20, 18}; }
// The row's title font from the view's, and the smaller one of its other lines.
QFont rowTitleFont(const QFont& base) {
    // Callers must pass the view's own font; passing a font already resized here would apply the
    // step twice.
    QFont title = ui::resizedFont(base, 1);
    title.setWeight(QFont::DemiBold);
    return title;
}
QFont rowSmallFont(const QFont& base) {
    QFont small = ui::resizedFont(rowTitleFont(base), -2);
    // Derived from the title font, so its heavier weight has to be undone.
    small.setWeight(QFont::Normal);
    return small;
}

}  // namespace

// Repeats the geometry and font of paintSession to find the element under the pointer. If either
// side changes alone, tips appear beside the marks they explain.
bool SidebarRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    // The status line's elements have tips of their own; elsewhere the row's tip shows.
    if (event && view && event->type() == QEvent::ToolTip && index.isValid() && index.row() < model_.size()) {
        const auto& item = model_.item(index.row());
        if (item.kind == SidebarRowItem::Kind::session && item.readout) {
            const QString detail = index.data(SidebarListModel::StatusDetailRole).toString();
            const auto tip = sidebarReadoutTipAt(QFontMetrics(rowSmallFont(view->viewport()->font())),
                                                 readoutLine(sessionCard(option.rect, item)),
                                                 *item.readout, event->pos(), detail);
            if (tip) {
                // Three outcomes: a text is shown, an empty text hides the tip and ends the event
                // here, and no value at all lets the row's own tip appear below.
                if (tip->isEmpty()) QToolTip::hideText();
                else QToolTip::showText(event->globalPos(), *tip, view->viewport(), option.rect);
                return true;
            }
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // Dropped before anything else, so a row that has stopped pulsing, or is hidden, leaves no
    // rectangle behind. paintSession enters it again when the mark still pulses.
    pulseRects_.erase(index.row());
    // The row keeps its place in the layout and is merely left blank.
    if (index.row() == hidden_) return;
    const auto& item = model_.item(index.row());
    // The paint functions change font, pen and brush freely; this save and the restore below keep
    // that from leaking into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (item.kind == SidebarRowItem::Kind::session)
        paintSession(*painter, option.rect, item, showsSelected(item), index.row());
    else if (item.isFolder())
        paintHeader(*painter, option.rect, item);
    else
        paintExtra(*painter, option.rect, item);
    painter->restore();
}

// Gives the rectangles noted by the latest paint of each row, limited to those in the visible
// area, so nothing is animated off screen.
std::vector<QRect> SidebarRowDelegate::pulseRects(const QRect& visible) const {
    std::vector<QRect> out;
    for (const auto& [row, rect] : pulseRects_)
        if (rect.intersects(visible)) out.push_back(rect);
    return out;
}

bool SidebarRowDelegate::showsActions(int row) const {
    // A negative row means no row and must not match a hovered_ that is negative for the same
    // reason.
    return row >= 0 && (row == hovered_ || row == menuRow_ || actionsAlways_);
}

// Starts one fade for two rows: the new row fades in while the one just left fades out. Only one
// leaving row is remembered, so going quickly from 2 to 3 to 4 makes row 2 lose its button at
// once.
void SidebarRowDelegate::setHover(int row, bool instant) {
    // Repeated moves within a row must not restart the clock, or the button would never finish
    // fading in.
    if (row == hovered_) return;
    // Has to be saved before hovered_ is overwritten.
    fadingOut_ = hovered_;
    hovered_ = row;
    instantFade_ = instant;
    fade_.start();
}

bool SidebarRowDelegate::fading() const {
    // The timer is not valid until the first hover change, so nothing counts as fading before
    // then.
    return !instantFade_ && fade_.isValid() && fade_.elapsed() < fadeMs;
}

// Opacity of the row's actions from 0 to 1. The easing gives 0.5 at 80 ms, and at 40 ms 0.0625 *
// 2.5, about 0.16.
double SidebarRowDelegate::actionsOpacity(int row) const {
    const double progress =
        instantFade_ || !fade_.isValid() ? 1.0 : std::min(1.0, fade_.elapsed() / double(fadeMs));
    // Ease in and out, as the fade of a shown control does.
    const double eased = progress * progress * (3 - 2 * progress);
    // Comes before the hover tests so that the button stays while its menu is open, even after the
    // pointer has left the row.
    if (row == menuRow_ || actionsAlways_) return 1.0;
    if (row == hovered_) return eased;
    if (row == fadingOut_) return 1.0 - eased;
    return 0.0;
}

void SidebarRowDelegate::paintActions(QPainter& p, const QRect& at, int row) const {
    const double opacity = actionsOpacity(row);
    if (opacity <= 0) return;
    const double before = p.opacity();
    // Multiplied with the opacity already set, not put in its place, and set back below so that
    // later drawing is not faded.
    p.setOpacity(before * opacity);
    p.setPen(QPalette().color(QPalette::PlaceholderText));
    p.drawText(at, Qt::AlignCenter, QStringLiteral("\u2026"));
    p.setOpacity(before);
}

// Paints the rows that addExtras made. Paired and availability rows go on to functions of their
// own; labels, requests and the "more" row are drawn here.
void SidebarRowDelegate::paintExtra(QPainter& p, const QRect& r, const SidebarRowItem& item) const {
    const QPalette palette;
    QFont base = p.font();
    switch (item.kind) {
        case SidebarRowItem::Kind::label: {
            QFont label = base;
            label.setWeight(QFont::DemiBold);
            p.setFont(label);
            p.setPen(palette.color(QPalette::WindowText));
            // The heading is recognised by its text, so this string must stay equal to the one in
            // addExtras; otherwise the icon and its indent disappear.
            const bool needsYou = item.title == QStringLiteral("Needs you");
            if (needsYou) paintPulseIcon(p, QPointF(r.left() + 10, r.center().y() - 4),
                                         PulseStyle::attention, std::nullopt);
            p.drawText(r.adjusted(needsYou ? 26 : 10, 4, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       item.title);
            break;
        }
        case SidebarRowItem::Kind::moreRequests: {
            p.setPen(palette.color(QPalette::Link));
            const QFont small = ui::resizedFont(base, -1);
            p.setFont(small);
            p.drawText(r.adjusted(12, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, item.title);
            break;
        }
        case SidebarRowItem::Kind::paired: return paintPaired(p, r, item);
        case SidebarRowItem::Kind::availability: return paintAvailability(p, r, item);
        case SidebarRowItem::Kind::request: {
            const QRect card = r.adjusted(6, 3, -6, -3);
            const bool focused = item.peer && item.peer == peerFocus_;
            // The hover test compares addresses, so `item` must be a reference to the model's own
            // row. A copy would never look hovered.
            if (focused) p.fillRect(card, QColor(128, 128, 128, 23));
            else if (hovered_ >= 0 && &model_.item(hovered_) == &item)
                p.fillRect(card, palette.color(QPalette::Midlight));
            QFont title = base;
            title.setWeight(QFont::DemiBold);
            p.setFont(title);
            p.setPen(palette.color(QPalette::WindowText));
            // Running top edge of the next line; a request without a question moves its action
            // line up.
            int y = card.top() + 4;
            // Of the 28 pixels taken off, 8 are the left margin and 20 keep the title clear of the
            // chevron.
            const QRect titleRect(card.left() + 8, y, card.width() - 28, 20);
            p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(title).elidedText(item.title, Qt::ElideRight, titleRect.width()));
            p.setPen(palette.color(QPalette::PlaceholderText));
            p.drawText(QRect(card.right() - 18, y, 14, 20), Qt::AlignCenter, QStringLiteral("\u203a"));
            y += 21;
            p.setFont(base);
            if (!item.question.isEmpty()) {
                p.setPen(palette.color(QPalette::WindowText));
                const QRect q(card.left() + 8, y, card.width() - 16, 36);
                // At most two lines.
                const QFontMetrics fm(base);
                // Twice the width approximates two lines; the 8 pixels less allow for the room
                // lost when a word wraps.
                const QString text = fm.elidedText(item.question, Qt::ElideRight, q.width() * 2 - 8);
                p.drawText(q, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
                // Moves down by the height really used: a single line of 17 pixels adds 20, and
                // the cap keeps the step to 39 at most.
                y += std::min(36, fm.boundingRect(q, Qt::TextWordWrap, text).height()) + 3;
            }
            const QFont small = ui::resizedFont(base, -1);
            p.setFont(small);
            p.setPen(palette.color(QPalette::PlaceholderText));
            QRect line(card.left() + 8, y, card.width() - 16, 18);
            if (!item.time.isEmpty())
                p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, item.time);
            // The action word, then the badge of the session's device when it has one.
            const QRect words = line.adjusted(0, 0, item.time.isEmpty() ? 0 : -70, 0);
            const QSizeF badge = item.device.isEmpty() ? QSizeF() : ui::DeviceBadge::sizeFor(item.device);
            // The room is held back before the action word is elided, so the badge behind it still
            // fits before the time. A badge 30.2 wide reserves 31 + 4 = 35.
            const int badgeRoom = item.device.isEmpty() ? 0 : static_cast<int>(std::ceil(badge.width())) + 4;
            const QFontMetrics metrics(small);
            const QString action = metrics.elidedText(item.detail, Qt::ElideRight, words.width() - badgeRoom);
            p.drawText(words, Qt::AlignLeft | Qt::AlignVCenter, action);
            if (!item.device.isEmpty())
                ui::DeviceBadge::paint(p,
                                       QPointF(words.left() + metrics.horizontalAdvance(action) + 4,
                                               words.center().y() - badge.height() / 2.0 + 0.5),
                                       item.device, ui::Theme::shared().appearance());
            break;
        }
        default: break;
    }
}

// Draws three lines at 0, 20 and 37 pixels inside the card. On the first two, what stands at the
// right is painted first, because its left edge decides where the text must be elided.
void SidebarRowDelegate::paintPaired(QPainter& p, const QRect& r, const SidebarRowItem& item) const {
    const QPalette palette;
    const QRect card = r.adjusted(6, 3, -6, -3);
    // Focus wins over hover, so a focused card keeps its tint under the pointer.
    if (item.peer && item.peer == peerFocus_) {
        QColor tint = palette.color(QPalette::WindowText);
        tint.setAlphaF(0.085);
        p.setBrush(tint);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(card, 5, 5);
    } else if (hovered_ >= 0 && &model_.item(hovered_) == &item) {
        p.fillRect(card, palette.color(QPalette::Midlight));
    }
    const QRect inner = card.adjusted(6, 6, -6, -6);
    const bool contrast = ui::Theme::shared().appearance().increasedContrast;
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QColor primary = palette.color(QPalette::WindowText);
    QFont title = p.font();
    title.setWeight(QFont::DemiBold);
    const QFont small = ui::resizedFont(p.font(), -1);
    QRect line1(inner.left(), inner.top(), inner.width(), 18);
    if (const auto age = item.age()) {
        p.setFont(small);
        // paintReadout returns the left edge of what it drew; the title ends 5 pixels before that.
        line1.setRight(paintReadout(p, line1, {age->piece}, secondary, primary, contrast) - 5);
    }
    p.setFont(title);
    p.setPen(primary);
    p.drawText(line1, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title).elidedText(item.title, Qt::ElideRight, line1.width()));
    p.setFont(small);
    QRect line2(inner.left(), inner.top() + 20, inner.width(), 16);
    if (item.turnTime)
        line2.setRight(paintReadout(p, line2, turnReadout(*item.turnTime), secondary, primary, contrast) - 5);
    const QPixmap computer = ui::symbolPixmap(QStringLiteral("desktopcomputer"), 12, secondary,
                                              p.device() ? p.device()->devicePixelRatioF() : 1.0);
    p.drawPixmap(QPointF(line2.left(), line2.top() + 2), computer);
    p.setPen(secondary);
    // Leaves room for the 12 pixel icon and a gap of 4.
    const QRect device = line2.adjusted(16, 0, 0, 0);
    p.drawText(device, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(item.device, Qt::ElideRight, device.width()));
    const QRect line3(inner.left(), inner.top() + 37, inner.width(), 16);
    int left = line3.left();
    // The font and pen set in this branch stay on the painter for the text drawn below.
    if (item.attention) {
        paintPulseIcon(p, QPointF(left, line3.top() + 3), PulseStyle::attention, std::nullopt);
        left += 15;
        QFont medium = small;
        medium.setWeight(QFont::Medium);
        p.setFont(medium);
        p.setPen(QColor(0xe6, 0x7e, 0x22));
    } else {
        p.setPen(secondary);
    }
    const QRect text(left, line3.top(), line3.right() - left, line3.height());
    // Measured with the painter's current font, since an attention row uses the medium weight and
    // the others do not.
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(p.font()).elidedText(item.detail, Qt::ElideRight, text.width()));
}

// Draws one of three forms: plain text for sessionsCut, link text for other kinds that are not a
// host, and an icon with text for a host. A clickable host gets two lines and a chevron.
void SidebarRowDelegate::paintAvailability(QPainter& p, const QRect& r, const SidebarRowItem& item) const {
    const QPalette palette;
    // Valid for rows that addExtras made with kind availability; other rows must not be passed
    // here.
    const auto& entry = *item.availability;
    const QFont caption = ui::resizedFont(p.font(), -1);
    p.setFont(caption);
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QRect inner = r.adjusted(12, 3, -12, -3);
    if (entry.kind == PairedAvailabilityEntry::Kind::sessionsCut) {
        p.setPen(secondary);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(caption).elidedText(item.title, Qt::ElideRight, inner.width()));
        return;
    }
    if (entry.kind != PairedAvailabilityEntry::Kind::host) {
        p.setPen(palette.color(QPalette::Link));
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(caption).elidedText(item.title, Qt::ElideRight, inner.width()));
        return;
    }
    // Hover is shown just for a host that reacts to a click.
    if (hovered_ >= 0 && &model_.item(hovered_) == &item && entry.clickable()) {
        QColor tint = palette.color(QPalette::WindowText);
        tint.setAlphaF(0.09);
        p.setBrush(tint);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(r.adjusted(8, 1, -8, -1), 5, 5);
    }
    const bool warns = entry.warns();
    const QColor iconColour = warns ? QColor(0xe6, 0x7e, 0x22) : secondary;
    const QString icon = warns ? QStringLiteral("exclamationmark.triangle.fill")
                               : QStringLiteral("desktopcomputer");
    p.drawPixmap(QPointF(inner.left(), inner.center().y() - 6),
                 ui::symbolPixmap(icon, 12, iconColour, ratio));
    // 18 pixels clear the icon on the left; 14 on the right are kept for the chevron, which only a
    // clickable host has.
    const QRect text = inner.adjusted(18, 0, entry.clickable() ? -14 : 0, 0);
    if (!entry.clickable()) {
        p.setPen(secondary);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(caption).elidedText(item.title, Qt::ElideRight, text.width()));
        return;
    }
    QFont medium = caption;
    medium.setWeight(QFont::Medium);
    p.setFont(medium);
    p.setPen(palette.color(QPalette::WindowText));
    const QRect top(text.left(), text.top(), text.width(), text.height() / 2);
    p.drawText(top, Qt::AlignLeft | Qt::AlignBottom,
               QFontMetrics(medium).elidedText(item.device, Qt::ElideRight, top.width()));
    p.setFont(caption);
    p.setPen(secondary);
    // Starts two pixels below the last pixel of the upper half. With a text height of 40 the upper
    // line covers 0 to 19 and the lower one 21 to 38.
    const QRect bottom(text.left(), top.bottom() + 2, text.width(), text.height() / 2 - 2);
    p.drawText(bottom, Qt::AlignLeft | Qt::AlignTop,
               QFontMetrics(caption).elidedText(item.title, Qt::ElideRight, bottom.width()));
    p.drawPixmap(QPointF(inner.right() - 10, inner.center().y() - 5),
                 ui::symbolPixmap(QStringLiteral("chevron.right"), 10, secondary, ratio));
}

// Draws the folder row: chevron, name, and at the right either the session count or the actions
// button.
void SidebarRowDelegate::paintHeader(QPainter& p, const QRect& r,
                                     const SidebarRowItem& item) const {
    const QPalette palette;
    if (model_.size() > 0 && hovered_ >= 0 && &model_.item(hovered_) == &item)
        p.fillRect(r.adjusted(4, 2, -4, -2), palette.color(QPalette::Midlight));
    // The chevron: right when collapsed, down when open.
    const QPointF c(r.left() + 16, r.center().y());
    QPainterPath chevron;
    if (item.collapsed) {
        chevron.moveTo(c + QPointF(-2, -4));
        chevron.lineTo(c + QPointF(2, 0));
        chevron.lineTo(c + QPointF(-2, 4));
    } else {
        chevron.moveTo(c + QPointF(-4, -2));
        chevron.lineTo(c + QPointF(0, 2));
        chevron.lineTo(c + QPointF(4, -2));
    }
    p.setPen(QPen(palette.color(QPalette::PlaceholderText), 1.6));
    p.drawPath(chevron);
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(palette.color(QPalette::WindowText));
    // 30 pixels on the left clear the chevron; 40 on the right clear the count and the button, so
    // the name does not move when one gives way to the other.
    const QRect text = r.adjusted(30, 0, -40, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(item.title, Qt::ElideRight, text.width()));
    p.setPen(palette.color(QPalette::PlaceholderText));
    // Dereferenced without a check: the item must be a folder row of this model, which rebuild has
    // entered in groupRows_.
    const int row = *model_.rowOfGroup(item.group);
    // The actions button fades in over the count while the pointer is over the row.
    const double shown = actionsOpacity(row);
    const double before = p.opacity();
    // Count and button share a place, so their opacities add up to 1: with the button at 0.25 the
    // count is drawn at 0.75.
    p.setOpacity(before * (1.0 - shown));
    p.drawText(r.adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight,
               QString::number(item.sessionCount));
    p.setOpacity(before);
    paintActions(p, QRect(r.right() - 36, r.top(), 28, r.height()), row);
}

// Paints a session card from the outside in. Age, draft marker and chip each shorten the title
// line before the title is elided; the status line then shares its width with the turn time and
// the marker, and a footnote may follow.
void SidebarRowDelegate::paintSession(QPainter& p, const QRect& r, const SidebarRowItem& item,
                                      bool selected, int row) const {
    const QPalette palette;
    const QRect card = sessionCard(r, item);
    if (selected) {
        // A tint of the accent over the base, so the row's own text stays readable in either
        // palette.
        const QColor base = palette.color(QPalette::Base);
        const QColor accent = palette.color(QPalette::Highlight);
        // 65 parts base to 35 parts accent in whole numbers: a base of 255 with an accent of 0
        // gives 165.
        const auto mix = [](int a, int b) { return (a * 65 + b * 35) / 100; };
        p.fillRect(card, QColor(mix(base.red(), accent.red()), mix(base.green(), accent.green()),
                                mix(base.blue(), accent.blue())));
    }
    else if (hovered_ >= 0 && model_.item(hovered_).session == item.session)
        p.fillRect(card, palette.color(QPalette::Midlight));
    // Both fonts are derived here, before the first setFont, because p.font() would afterwards
    // return an already resized font.
    const QFont title = rowTitleFont(p.font());
    const QFont small = rowSmallFont(p.font());
    const bool contrast = ui::Theme::shared().appearance().increasedContrast;
    const QColor secondary = palette.color(QPalette::PlaceholderText);
    const QColor primary = palette.color(QPalette::WindowText);
    QRect titleRect(card.left() + 10, card.top() + 8, card.width() - 20, 22);
    // The update age ends the title line and fades out while the row's actions show there.
    const double shown = actionsOpacity(row);
    if (const auto age = item.age()) {
        p.setFont(small);
        const double before = p.opacity();
        p.setOpacity(before * (1.0 - shown));
        // The age is laid out even at opacity 0, so the title keeps its width while the actions
        // fade in over it.
        const int left = paintReadout(p, titleRect.adjusted(0, 2, 0, -2), {age->piece},
                                      secondary, primary, contrast);
        p.setOpacity(before);
        titleRect.setRight(left - 5);
    } else if (shown > 0) {
        // Without an age the title gives way only while the button shows. It then ends 33 pixels
        // from the card's right edge, just short of the button, which starts at 30.
        titleRect.setRight(titleRect.right() - 23);
    }
    // Decides once which line carries the marker; both places that may draw it test this value.
    const auto marker = draftMarkerLine(item.busy, item.draft);
    if (marker == DraftMarkerLine::title)
        titleRect.setRight(paintDraftMarker(p, titleRect, secondary) - 5);
    const QFontMetrics titleMetrics(title);
    const int chip = item.folder ? folderChipWidth(*item.folder) : 0;
    const int titleWidth = rowTitleWidth(title, item.title, titleRect.width() - (chip ? chip + 5 : 0));
    p.setFont(title);
    p.setPen(palette.color(item.ended ? QPalette::PlaceholderText : QPalette::WindowText));
    p.drawText(QRect(titleRect.left(), titleRect.top(), titleWidth, titleRect.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(item.title, Qt::ElideRight, titleWidth));
    if (chip) {
        const int left = titleRect.left() + titleWidth + 5;
        // The chip may be narrower than it asked for on a short line; paintFolderChip then elides
        // the name or draws nothing.
        paintFolderChip(p, QRect(left, titleRect.top(), std::min(chip, titleRect.right() - left), titleRect.height()),
                        *item.folder, secondary);
    }
    p.setFont(small);
    p.setPen(secondary);
    paintActions(p, QRect(card.right() - 30, card.top() + 6, 24, 24), row);
    const QRect line = readoutLine(card);
    // Without a status readout the trailing part begins near the line's left end.
    int readoutRight = line.left();
    if (item.readout) {
        const int right = paintSidebarReadout(p, line, *item.readout, pulse_, secondary);
        // The next frame of a pulsing status mark repaints the mark and nothing else.
        if (phasePulse(item.readout->phase) && !item.ended)
            pulseRects_[row] = readoutIconRect(line, *item.readout).toAlignedRect().adjusted(-1, -1, 1, 1);
        readoutRight = right;
    }
    QRect trailing(readoutRight + 8, line.top(), line.right() - readoutRight - 8, line.height());
    if (item.turnTime) {
        // The turn readout keeps to the room the status line leaves it.
        const auto pieces = fitReadout(turnReadout(*item.turnTime), QFontMetrics(p.font()), trailing.width());
        // The marker below gets what remains to the left of the turn time, so this edge must be
        // set before it is drawn.
        trailing.setRight(paintReadout(p, trailing, pieces, secondary, primary, contrast) - 5);
    }
    // Left out when fewer than 13 pixels remain, so it does not run into the status readout.
    if (marker == DraftMarkerLine::readout && trailing.width() >= draftMarkerSize)
        paintDraftMarker(p, trailing, secondary);
    // Starts 50 pixels down, two below the end of the status line.
    const QRect last(card.left() + 10, card.top() + 50, card.width() - 20, 18);
    // At most one footnote is drawn; rowFootnote picks it from the selection, the failed close and
    // whether there is an excerpt.
    switch (rowFootnote(selected, item.closeFailed, !item.excerpt.isEmpty())) {
        case RowFootnote::none: break;
        case RowFootnote::excerpt: {
            const QFont caption = ui::uiFont(captionPixels);
            p.setFont(caption);
            p.setPen(secondary);
            // Line breaks become spaces because the excerpt has a single line here. The change is
            // made on a copy, so the item still compares equal in looksLike.
            const QString line3 = QString(item.excerpt).replace(u'\n', u' ');
            p.drawText(last, Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(caption).elidedText(line3, Qt::ElideRight, last.width()));
            break;
        }
        case RowFootnote::closeUnconfirmed: {
            const QColor orange = ui::Theme::color(ui::SystemColor::orange);
            const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
            p.drawPixmap(QPointF(last.left(), last.center().y() - 5.5),
                         ui::symbolPixmap(QStringLiteral("exclamationmark.circle"), 11, orange, ratio));
            p.setFont(ui::uiFont(captionPixels));
            p.setPen(orange);
            // The 15 pixels are the 11 of the icon and a gap of 4.
            p.drawText(last.adjusted(15, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromLatin1(closeUnconfirmedText));
            break;
        }
    }
}

}  // namespace quorlex::agents
