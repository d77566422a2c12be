// One stored schedule on the schedules section: its name and cadence, the agent it goes to,
// the next run, why the agent cannot take a prompt now and the last note; a menu to edit, pause
// or enable and remove it, Run now, and a section that opens on the prompt and the run history.
// The card only shows and forwards: every action is a signal the workspace acts on.
#pragma once

#include <optional>
#include <string>

#include <QFrame>

#include "schedules/WorkRecords.hpp"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QAction;

namespace quorlex::schedules::views {

struct CardInputs {
    WorkSchedule row;
    std::optional<std::string> availability;
    bool ready = false;
    bool readOnly = false;
    bool busy = false;
};

class ScheduleCard : public QFrame {
    Q_OBJECT
  public:
    explicit ScheduleCard(QWidget* parent = nullptr);

    void setInputs(const CardInputs& inputs);
    const CardInputs& inputs() const { return inputs_; }
    bool expanded() const { return expanded_; }

    QToolButton* actionsButton() const { return actions_; }
    QPushButton* runNowButton() const { return runNow_; }
    QPushButton* detailsButton() const { return details_; }
    QAction* toggleAction() const { return toggle_; }

  signals:
    void editRequested();
    void toggleRequested();
    void runNowRequested();
    void removeRequested();

  private:
    void setExpanded(bool expanded);
    void fillHistory();

    CardInputs inputs_;
    bool expanded_ = false;
    QLabel* icon_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* cadence_ = nullptr;
    QToolButton* actions_ = nullptr;
    QAction* toggle_ = nullptr;
    QLabel* agent_ = nullptr;
    QLabel* next_ = nullptr;
    QLabel* availability_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* details_ = nullptr;
    QPushButton* runNow_ = nullptr;
    QWidget* section_ = nullptr;
    QLabel* prompt_ = nullptr;
    QVBoxLayout* history_ = nullptr;
};

}  // namespace quorlex::schedules::views
