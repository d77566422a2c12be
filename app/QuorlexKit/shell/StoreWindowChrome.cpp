// The window chrome's reads and the window's background tasks over the store.
#include <QPointer>

#include "shell/ScheduleCountTask.hpp"
#include "shell/BrowserProfilesTask.hpp"
#include "shell/StoreShellModel.hpp"
#include "shell/WorkspaceWindowReference.hpp"
#include "store/WorkspaceWindows.hpp"
#include "store/board/BoardStore.hpp"

namespace quorlex::shell {

namespace {

// Follows the owner questions of the board while a window shows the board section: restarted
// whenever the scope changes, cancelled when the window goes.
class OwnerQuestionsTask : public QObject {
  public:
    OwnerQuestionsTask(store::QuorAppStore& store, QWidget* window) : QObject(window), store_(&store) {
        for (auto signal : {&store::QuorAppStore::connectionChanged,
                            &store::QuorAppStore::snapshotChanged,
                            &store::QuorAppStore::selectionChanged})
            connect(&store, signal, this, &OwnerQuestionsTask::restartIfChanged);
        restart();
    }
    ~OwnerQuestionsTask() override {
        if (cancel_) cancel_->cancel();
    }

  private:
    std::optional<store::OwnerQuestionScope> identity() const {
        if (!store_ || store_->selectedSection() != AppSection::board) return std::nullopt;
        return store_->boardSection().ownerQuestionScope();
    }
    void restartIfChanged() {
        if (identity() != scope_) restart();
    }
    void restart() {
        if (cancel_) cancel_->cancel();
        cancel_.emplace();
        scope_ = identity();
        if (!store_) return;
        // Detached: the watch holds the store weakly and ends on cancellation.
        store_->boardSection().followOwnerQuestions(scope_, cancel_->token());
    }

    QPointer<store::QuorAppStore> store_;
    std::optional<store::OwnerQuestionScope> scope_;
    std::optional<client::CancellationSource> cancel_;
};

}  // namespace

bool StoreShellModel::showsConnectionProgress() const {
    return store_.connectionFeedback().showsProgress();
}

bool StoreShellModel::isSnapshotDelayed() const { return store_.connectionFeedback().snapshotDelayed(); }

void StoreShellModel::addWorkspaceWindow(QWidget* window) {
    QPointer<QWidget> weak(window);
    store_.workspaceWindows().addWorkspaceWindow(window, [weak] { return WorkspaceWindowReference::isOnScreen(weak); });
}

void StoreShellModel::removeWorkspaceWindow(QWidget* window) { store_.workspaceWindows().removeWorkspaceWindow(window); }

void StoreShellModel::startWindowTasks(QWidget* window) {
    if (!window) return;
    new OwnerQuestionsTask(store_, window);
    startScheduleCount(store_, window);
    startBrowserProfilesTask(store_, window);
}

}  // namespace quorlex::shell
