// The schedules section of a window: the header with New Schedule…, the last failure, the
// note about background passes, one card per stored schedule (or the empty panel), the archive
// of the earlier file, the editor sheet and the removal confirmation. It reloads the stored list
// every 15 seconds while shown and no editor is open, and after every change, so it follows
// what the background passes write. State lives in the store's schedules slice; the editor,
// the confirmation and the window's new-schedule command are this view's.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "schedules/ScheduleDraft.hpp"
#include "schedules/views/ScheduleEditor.hpp"

class QLabel;
class QPushButton;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
class SchedulesStore;
}  // namespace quorlex::store

namespace quorlex::schedules::views {

class ScheduleCard;

class SchedulesWorkspaceView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int reloadSeconds = 15;

    explicit SchedulesWorkspaceView(store::QuorAppStore& store, QWidget* parent = nullptr);

    // The identity of this view's window for the new-schedule command.
    QUuid commandWindowID() const { return commandWindowID_; }
    bool canCreateSchedule() const;
    void beginNewSchedule();
    void beginEdit(const WorkSchedule& schedule);
    void askRemoval(const WorkSchedule& schedule);

    ScheduleEditor* editor() const { return editor_; }
    QMessageBox* removalAlert() const { return removalAlert_; }
    QPushButton* newScheduleButton() const { return newSchedule_; }
    ScheduleCard* card(const Uuid& id) const;
    std::size_t cardCount() const { return cards_.size(); }
    QLabel* emptyPanelText() const { return emptyText_; }
    QLabel* issueLabel() const { return issue_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* passesLabel() const { return passes_; }
    QToolButton* archiveToggle() const { return archiveToggle_; }

  signals:
    // `canCreateSchedule` may have changed: the window republishes its command.
    void newScheduleAvailabilityChanged();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void openEditor(ScheduleDraft draft);
    void refresh();
    void refreshCards();
    void refreshArchive();
    void tick();

    store::QuorAppStore& store_;
    store::SchedulesStore& slice_;
    QUuid commandWindowID_ = QUuid::createUuid();
    QPointer<ScheduleEditor> editor_;
    QPointer<QMessageBox> removalAlert_;
    QTimer* reload_ = nullptr;
    QPushButton* newSchedule_ = nullptr;
    QLabel* issue_ = nullptr;
    QLabel* passes_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* cardList_ = nullptr;
    QVBoxLayout* cardLayout_ = nullptr;
    QWidget* emptyPanel_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QWidget* archive_ = nullptr;
    QToolButton* archiveToggle_ = nullptr;
    QWidget* archiveContent_ = nullptr;
    QVBoxLayout* archiveLayout_ = nullptr;
    std::map<std::string, ScheduleCard*> cards_;  // by schedule id
    bool lastCanCreate_ = false;
};

}  // namespace quorlex::schedules::views
