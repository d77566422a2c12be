// Until the section views plug in, each section shows what the workspace snapshot holds: the
// sessions with their state for the agents, the counts elsewhere.
#pragma once

#include <vector>

#include <QWidget>

#include "model/Enumerations.hpp"
#include "model/StateSnapshot.hpp"

class QLabel;
class QTreeWidget;

namespace quorlex::shell {

class SectionSummary : public QWidget {
    Q_OBJECT
  public:
    SectionSummary(AppSection section, QWidget* parent = nullptr);
    // `sessions` are the ones listed, in order; the counts come from the snapshot.
    void showWorkspace(const StateSnapshot& snapshot, const std::vector<const SessionSnapshot*>& sessions);
    // The agents' session list; none in the other sections.
    QTreeWidget* sessionList() const { return sessions_; }

  private:
    AppSection section_;
    QTreeWidget* sessions_ = nullptr;
    QLabel* counts_ = nullptr;
};

// Every session of the snapshot, in its order.
std::vector<const SessionSnapshot*> allSessions(const StateSnapshot& snapshot);

QWidget* previewSectionContent(const StateSnapshot& snapshot, AppSection section, QWidget* parent);

}  // namespace quorlex::shell
