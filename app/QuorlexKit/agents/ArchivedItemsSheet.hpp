// The sheet that brings archived items back: the archived sidebar groups and the archived
// sessions still running, narrowed by a search text, each with "Restore"; a session's row opens
// it where it is. The rows are derived from the store on every change, never kept.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QDialog>

#include "store/AgentSidebarLayout.hpp"

class QLabel;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::ui {
class WorkspaceSearchField;
}

namespace quorlex::agents {

struct SessionHistoryRows {
    // Most recently archived first; equal times put the greater id first.
    std::vector<store::AgentSidebarGroup> archived;
    std::vector<const SessionSnapshot*> archivedSessions;
    std::map<std::string, std::string> titles;
    // The short names of the devices, by device id, which the search finds sessions by.
    std::map<std::string, std::string> shortNames;

    static SessionHistoryRows of(const store::QuorAppStore& store);
    // The items whose name, or a session's search line, holds `search` (case aside); an empty
    // search keeps everything.
    SessionHistoryRows filtered(const QString& search) const;
    std::string title(const SessionSnapshot& session) const;
    // The title, the project, the device and its short name: what a search looks in.
    QString searchLine(const SessionSnapshot& session) const;
};

class ArchivedItemsSheet : public QDialog {
    Q_OBJECT
  public:
    // `workspaceWidth` is the window's content width, when known.
    ArchivedItemsSheet(store::QuorAppStore& store, std::optional<double> workspaceWidth,
                       QWidget* parent = nullptr);

    ui::WorkspaceSearchField* searchField() const { return search_; }
    // The rows as shown now.
    const SessionHistoryRows& rows() const { return shown_; }
    QSize sizeHint() const override;

  private:
    void rebuild();
    void addGroupRow(const store::AgentSidebarGroup& group);
    void addSessionRow(const SessionSnapshot& session);
    QWidget* sectionTitle(const QString& text);

    store::QuorAppStore& store_;
    std::optional<double> workspaceWidth_;
    ui::WorkspaceSearchField* search_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    SessionHistoryRows shown_;
};

}  // namespace quorlex::agents
