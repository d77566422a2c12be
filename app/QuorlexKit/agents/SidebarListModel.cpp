#include "agents/SidebarListModel.hpp"

#include <QPainter>
#include <QPainterPath>

#include "model/ProductNames.hpp"
#include "ui/AgentStateBadge.hpp"
#include "ui/Theme.hpp"

namespace quorlex::agents {

namespace {

QString sessionDetail(const SessionSnapshot& s) {
    QString detail = QString::fromStdString(displayProductName(s.project));
    if (!s.deviceLabel.empty())
        detail += QStringLiteral(" \u00b7 ") + QString::fromStdString(displayCloudName(s.deviceLabel));
    return detail;
}

}  // namespace

void SidebarListModel::rebuild(const AgentSidebarLayout& layout,
                               const std::vector<const SessionSnapshot*>& sessions,
                               const SidebarFilters& filters, std::int64_t now,
                               const std::optional<std::string>& editingGroup,
                               const std::map<std::string, AgentReadyClock::Record>* clock) {
    static const std::map<std::string, AgentReadyClock::Record> noRecords;
    beginResetModel();
    groups_ = layout.groups(sessions);
    sections_ = shownSections(groups_, layout, filters, now);
    items_.clear();
    selectable_.clear();
    sessionRows_.clear();
    groupRows_.clear();
    const bool active = filters.active();
    for (std::size_t g = 0; g < sections_.size(); ++g) {
        const auto& section = sections_[g];
        const auto rows = sectionRows(static_cast<int>(g), section, layout, active,
                                      editingGroup == section.group.id);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            SidebarRowItem item;
            item.row = rows[r];
            item.group = section.group.id;
            item.sessionCount = static_cast<int>(section.group.sessions.size());
            item.collapsed = layout.isCollapsed(section.group.id);
            item.firstInGroup = r == 0;
            item.lastInGroup = r + 1 == rows.size();
            if (rows[r].sessionIndex) {
                const auto& s = *section.visible[static_cast<std::size_t>(*rows[r].sessionIndex)];
                item.session = s.id;
                item.title = QString::fromStdString(layout.displayName(s));
                item.detail = sessionDetail(s);
                if (const auto turn = AgentTurnTime::of(s, clock ? *clock : noRecords, now))
                    item.turnTime = QString::fromStdString(turn->label());
                item.state = s.state;
                item.ended = !s.isOpen();
                item.topLevel = !rows[r].geometry.folder;
                sessionRows_.emplace(s.id, static_cast<int>(items_.size()));
                selectable_.push_back(s.id);
            } else {
                item.title = QString::fromStdString(section.group.name);
                groupRows_.emplace(section.group.id, static_cast<int>(items_.size()));
            }
            items_.push_back(std::move(item));
        }
    }
    endResetModel();
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : size();
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= size()) return {};
    const auto& it = item(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return it.title;
    if (role == HeightRole) return it.row.geometry.height;
    return {};
}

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

std::vector<std::string> SidebarListModel::shownGroupIds() const {
    std::vector<std::string> ids;
    for (const auto& s : sections_) ids.push_back(s.group.id);
    return ids;
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const int height = static_cast<int>(index.data(SidebarListModel::HeightRole).toDouble());
    return {option.rect.width() > 0 ? option.rect.width() : 240, height};
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    if (index.row() == hidden_) return;
    const auto& item = model_.item(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (item.session)
        paintSession(*painter, option.rect, item, item.session == selected_);
    else
        paintHeader(*painter, option.rect, item);
    painter->restore();
}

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
    const QRect text = r.adjusted(30, 0, -40, 0);
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(item.title, Qt::ElideRight, text.width()));
    p.setPen(palette.color(QPalette::PlaceholderText));
    const bool hovered = hovered_ >= 0 && &model_.item(hovered_) == &item;
    // The actions button takes the count's place while the pointer is over the row.
    p.drawText(r.adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignRight,
               hovered ? QStringLiteral("\u2026") : QString::number(item.sessionCount));
}

void SidebarRowDelegate::paintSession(QPainter& p, const QRect& r, const SidebarRowItem& item,
                                      bool selected) const {
    const QPalette palette;
    const QRect card = r.adjusted(item.topLevel ? 6 : 20, 3, -6, -3);
    if (selected) {
        // A tint of the accent over the base, so the row's own text stays readable in either
        // palette.
        const QColor base = palette.color(QPalette::Base);
        const QColor accent = palette.color(QPalette::Highlight);
        const auto mix = [](int a, int b) { return (a * 65 + b * 35) / 100; };
        p.fillRect(card, QColor(mix(base.red(), accent.red()), mix(base.green(), accent.green()),
                                mix(base.blue(), accent.blue())));
    }
    else if (hovered_ >= 0 && model_.item(hovered_).session == item.session)
        p.fillRect(card, palette.color(QPalette::Midlight));
    QFont title = p.font();
    title.setPointSizeF(title.pointSizeF() + 1);
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(palette.color(item.ended ? QPalette::PlaceholderText : QPalette::WindowText));
    const QRect titleRect(card.left() + 10, card.top() + 8, card.width() - 20, 22);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(title).elidedText(item.title, Qt::ElideRight, titleRect.width()));
    QFont small = p.font();
    small.setPointSizeF(title.pointSizeF() - 2);
    small.setWeight(QFont::Normal);
    p.setFont(small);
    p.setPen(palette.color(QPalette::PlaceholderText));
    const QRect detailRect(card.left() + 10, card.top() + 30, card.width() - 20, 18);
    p.drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(small).elidedText(item.detail, Qt::ElideRight, detailRect.width()));
    ui::AgentStateBadge::paint(p, QPointF(card.left() + 10, card.top() + 50), item.state,
                               ui::Theme::shared().appearance());
    if (hovered_ >= 0 && model_.item(hovered_).session == item.session) {
        p.setPen(palette.color(QPalette::PlaceholderText));
        p.drawText(QRect(card.right() - 30, card.top() + 6, 24, 24), Qt::AlignCenter,
                   QStringLiteral("\u2026"));
    }
    if (!item.turnTime.isEmpty())
        p.drawText(QRect(card.left() + 10, card.top() + 50, card.width() - 20, 18),
                   Qt::AlignRight | Qt::AlignVCenter, item.turnTime);
}

}  // namespace quorlex::agents
