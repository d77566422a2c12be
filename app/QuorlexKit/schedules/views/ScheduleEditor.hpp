// The sheet that creates or changes a schedule. It edits a draft, keeps Save disabled until the
// draft may be stored, and hands it to the workspace's save; while that runs every control is
// locked and the sheet cannot be closed, a failure shows its sentence in red and keeps the edits.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include <qcoro/qcorotask.h>

#include "schedules/ScheduleDraft.hpp"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quorlex::ui {
class ModalActionButton;
}

namespace quorlex::schedules::views {

class ScheduleEditor : public QDialog {
    Q_OBJECT
  public:
    using Save = std::function<QCoro::Task<void>(ScheduleDraft)>;

    ScheduleEditor(ScheduleDraft draft, std::vector<WorkDestination> choices,
                   std::optional<std::string> sourceStatus, Save save, QWidget* parent = nullptr);

    // The workspace hands new choices while the sheet is open; the draft keeps its edits.
    void setChoices(std::vector<WorkDestination> choices, std::optional<std::string> sourceStatus);

    const ScheduleDraft& draft() const { return draft_; }
    bool saving() const { return saving_; }
    QLineEdit* nameField() const { return name_; }
    QComboBox* agentPicker() const { return agent_; }
    QPlainTextEdit* promptField() const { return prompt_; }
    QComboBox* repeatPicker() const { return repeat_; }
    QDateTimeEdit* nextField() const { return next_; }
    QCheckBox* enabledSwitch() const { return enabled_; }
    QLabel* issueLabel() const { return issue_; }
    QLabel* pastHint() const { return past_; }
    ui::ModalActionButton* saveButton() const { return saveButton_; }
    ui::ModalActionButton* cancelButton() const { return cancel_; }

    // Inside the save task only.
    void finishSave(std::optional<std::string> failure);

  public slots:
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void startSave();
    void fillAgents();
    void refresh();

    ScheduleDraft draft_;
    std::vector<WorkDestination> choices_;
    Save save_;
    bool saving_ = false;
    QLabel* title_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* agent_ = nullptr;
    QLabel* sourceStatus_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QComboBox* repeat_ = nullptr;
    QDateTimeEdit* next_ = nullptr;
    QLabel* past_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLabel* issue_ = nullptr;
    ui::ModalActionButton* cancel_ = nullptr;
    ui::ModalActionButton* saveButton_ = nullptr;
    std::vector<AgentEntry> entries_;
};

}  // namespace quorlex::schedules::views
