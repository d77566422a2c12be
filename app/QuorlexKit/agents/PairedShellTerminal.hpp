// A session's screen as read-only, selectable text, for a session this view does not drive:
// the original generations of a continued conversation, the staged destination of a hand-off.
// It starts from the snapshot it is given and, while that run goes on, asks the daemon for a
// fresh one every 0.35 s; it never sends keys or a size. Its web addresses are shown as links;
// Ctrl+click on one hands it to the owner, as the live terminal does.
#pragma once

#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "client/Cancellation.hpp"
#include "model/SessionSnapshot.hpp"

class QLabel;
class QPlainTextEdit;
class QUrl;

namespace quorlex::client {
class QuorRadozuClient;
}

namespace quorlex::agents {

class PairedShellTerminal : public QWidget {
    Q_OBJECT
  public:
    static constexpr auto refreshPause = std::chrono::milliseconds(350);

    // No client: the given snapshot only. `requiredLink`: a fresh snapshot counts only while
    // it carries this very continuation.
    PairedShellTerminal(SessionSnapshot session, std::shared_ptr<client::QuorRadozuClient> client,
                        std::optional<ProjectContinuation> requiredLink,
                        QWidget* parent = nullptr);
    ~PairedShellTerminal() override;

    const SessionSnapshot& session() const { return session_; }
    const std::optional<SessionSnapshot>& inspected() const { return inspected_; }
    QPlainTextEdit& text() { return *text_; }
    // The sentence shown in place of the screen, when there is one (the paired computer
    // grants this one no read access).
    std::optional<QString> noticeText() const;
    bool refreshing() const { return refreshing_; }

    // The screen lines without control characters, one per line.
    static QString screenText(const SessionSnapshot& session);
    static int clampedFontSize(int size);
    // Refresh loops still running anywhere; tests wait for 0 before they end.
    static int runningLoops();

  signals:
    void linkActivated(const QUrl& url);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QCoro::Task<void> refreshLoop(std::shared_ptr<client::QuorRadozuClient> daemon,
                                  client::CancellationToken cancel);
    // True when the reply still shows this run (and its required continuation).
    bool accepts(const SessionSnapshot& reply) const;
    void display(const SessionSnapshot& shown);
    void showNoReadAccess(bool shown);
    void markLinks();
    std::optional<QString> linkAt(QPoint position) const;

    SessionSnapshot session_;
    std::optional<ProjectContinuation> requiredLink_;
    std::optional<SessionSnapshot> inspected_;
    QPlainTextEdit* text_;
    QLabel* notice_;
    client::CancellationSource cancel_;
    bool refreshing_ = false;
};

}  // namespace quorlex::agents
