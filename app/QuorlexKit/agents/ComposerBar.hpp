// The prompt box at the foot of a session's inspector: the text area, the model and effort
// controls, the hint, the Queue button and the Send menu. A send is handed to the store for
// the composer's session only while that session instance is the selected one; one send at a
// time, and a prompt typed while the terminal waits for a decision is queued after it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

#include <qcoro/qcorotask.h>

#include "model/SessionSnapshot.hpp"
#include "ui/ElidedLabel.hpp"

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace quorlex::store {
class QuorAppStore;
class SessionWorkspaceRestoration;
}
namespace quorlex::ui {
class ComposerEffortControl;
class ComposerModelPickerPill;
}

namespace quorlex::agents {

class ComposerTextEdit;

// Same id, device and start time, and the same process when the start time is unknown.
bool sameSessionInstance(const SessionSnapshot& a, const SessionSnapshot& b);

class ComposerBar : public QWidget {
    Q_OBJECT
  public:
    ComposerBar(store::QuorAppStore& store, SessionSnapshot session, QWidget* parent = nullptr);

    const SessionSnapshot& session() const { return session_; }
    // A newer snapshot of the same session (a different id needs a new bar).
    void setSession(SessionSnapshot session);
    // Hands the draft to the store with `mode`; returns at once, the delivery runs on the loop.
    void send(SteerMode mode);
    bool isSubmitting() const { return submitting_; }

    ComposerTextEdit& textEdit() { return *text_; }
    ui::ElidedLabel& hint() { return *hint_; }
    QPushButton& queueButton() { return *queue_; }
    QToolButton& sendButton() { return *send_; }
    QMenu& sendMenu() { return *menu_; }
    QString placeholder() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // One send as typed: for which session instance and draft store it was meant.
    struct ComposerSend {
        const store::SessionWorkspaceRestoration* restoration;
        SessionSnapshot instance;
        bool waited;
        SteerMode mode;
        std::string prompt;
        std::string draft;
    };
    static QCoro::Task<void> deliver(QPointer<ComposerBar> self,
                                     QPointer<store::QuorAppStore> store, ComposerSend send);
    void refresh();
    // The control row, or two rows where the bar is narrower than one needs.
    void fitControls();
    void readDraft();
    void writeDraft();
    void watchRestoration();

    store::QuorAppStore& store_;
    SessionSnapshot session_;
    bool submitting_ = false;
    ComposerTextEdit* text_;
    ui::ComposerModelPickerPill* model_;
    ui::ComposerEffortControl* effort_;
    ui::ElidedLabel* hint_;
    QBoxLayout* controls_ = nullptr;
    QHBoxLayout* pickers_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QPushButton* queue_;
    QToolButton* send_;
    QMenu* menu_;
    QMetaObject::Connection draftsWatch_;
};

}  // namespace quorlex::agents
