/*
 * Keeps one cancellable profile read per window, started at once and again when the store's
 * connection state differs from the one last read for.
 */
#include "shell/BrowserProfilesTask.hpp"

#include <optional>

#include <QPointer>
#include <QWidget>

#include "store/QuorAppStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::shell {

namespace {

class BrowserProfilesTask : public QObject {
  public:
    BrowserProfilesTask(store::QuorAppStore& store, QWidget* window)
        : QObject(window), store_(&store) {
        connect(&store, &store::QuorAppStore::connectionChanged, this,
                &BrowserProfilesTask::restartIfChanged);
        restart();
    }
    ~BrowserProfilesTask() override {
        if (cancel_) cancel_->cancel();
    }

  private:
    // A signal that leaves the state equal to the last one starts nothing, so a read under way
    // goes on.
    void restartIfChanged() {
        if (store_ && store_->connectionState() != identity_) restart();
    }
    void restart() {
        if (cancel_) cancel_->cancel();
        // A cancelled source stays cancelled, so each read needs a new one.
        cancel_.emplace();
        if (!store_) return;
        identity_ = store_->connectionState();
        // Detached: the read holds the store weakly and is dropped once cancelled.
        store_->router().refreshBrowserProfilesOnMac(cancel_->token());
    }

    QPointer<store::QuorAppStore> store_;
    store::ConnectionBadgeState identity_;
    std::optional<client::CancellationSource> cancel_;
};

}  // namespace

// The window owns the task as its Qt parent; without a window nothing starts.
void startBrowserProfilesTask(store::QuorAppStore& store, QWidget* window) {
    if (window) new BrowserProfilesTask(store, window);
}

}  // namespace quorlex::shell
