// The sidebar's rows as a list model: rebuilt from the layout, the listed sessions and the
// filters whenever one of them changes, with everything a row paints worked out once, so a
// repaint only reads. Rows are data drawn by SidebarRowDelegate, never widgets.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/AgentReadyClock.hpp"
#include "agents/SidebarRows.hpp"

namespace quorlex::agents {

struct SidebarRowItem {
    SidebarListRow row;
    std::string group;
    std::optional<std::string> session;
    QString title;
    QString detail;
    // How long the agent has worked on, or waited since, the last prompt.
    QString turnTime;
    AgentState state = AgentState::unknown;
    bool ended = false;
    int sessionCount = 0;
    bool collapsed = false;
    bool firstInGroup = false;
    bool lastInGroup = false;
    // The row is a session standing at the top level (no folder header above it).
    bool topLevel = false;
};

class SidebarListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { HeightRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void rebuild(const AgentSidebarLayout& layout,
                 const std::vector<const SessionSnapshot*>& sessions,
                 const SidebarFilters& filters, std::int64_t now,
                 const std::optional<std::string>& editingGroup = std::nullopt,
                 const std::map<std::string, AgentReadyClock::Record>* clock = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const SidebarRowItem& item(int row) const { return items_[static_cast<std::size_t>(row)]; }
    int size() const { return static_cast<int>(items_.size()); }
    std::optional<int> rowOfSession(const std::string& id) const;
    std::optional<int> rowOfGroup(const std::string& id) const;
    // Every group of the listed sessions, in display order, filters aside: moves work in it.
    const std::vector<AgentSidebarGroup>& groups() const { return groups_; }
    const std::vector<SidebarGroupSection>& sections() const { return sections_; }
    // The session rows in display order.
    const std::vector<std::string>& selectable() const { return selectable_; }
    // The top-level entries that are shown.
    std::vector<std::string> shownGroupIds() const;

  private:
    std::vector<AgentSidebarGroup> groups_;
    std::vector<SidebarGroupSection> sections_;
    std::vector<SidebarRowItem> items_;
    std::vector<std::string> selectable_;
    std::unordered_map<std::string, int> sessionRows_;
    std::unordered_map<std::string, int> groupRows_;
};

// Paints folder headers (chevron, name, count) and session rows (name, detail, state badge,
// selection and the drop highlight), all from the model's precomputed items.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit SidebarRowDelegate(const SidebarListModel& model, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), model_(model) {}

    void setSelectedSession(std::optional<std::string> id) { selected_ = std::move(id); }
    void setHoveredRow(int row) { hovered_ = row; }
    void setHiddenRow(int row) { hidden_ = row; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    void paintHeader(QPainter& p, const QRect& r, const SidebarRowItem& item) const;
    void paintSession(QPainter& p, const QRect& r, const SidebarRowItem& item,
                      bool selected) const;

    const SidebarListModel& model_;
    std::optional<std::string> selected_;
    int hovered_ = -1;
    int hidden_ = -1;
};

}  // namespace quorlex::agents
