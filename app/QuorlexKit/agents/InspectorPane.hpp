// The inspector of the selected session: the header, the request cards, and the terminal side:
// the live terminal, or in the stream display mode the session's structured turns (the live
// terminal again while a dialog waits for an answer), with the composer under it for Claude Code
// and Codex sessions. Built for one session id; newer snapshots of it update it in place.
#pragma once

#include <QWidget>

#include "model/SessionSnapshot.hpp"

class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::terminal {
class LiveTerminalPane;
}

namespace quorlex::agents {

class CompanionTerminals;
class ComposerBar;
class InspectorHeader;
class RequestBanner;

// The one-line rule between the parts of an inspector.
QFrame* inspectorDivider(QWidget* parent);

// Whether the turn list stands in for the terminal: the stream mode, not a paired shell, and
// an agent session or a shell that has turns.
bool inspectorShowsStream(const SessionSnapshot& session, const std::string& terminalMode,
                          bool pairedShell);

class InspectorPane : public QWidget {
    Q_OBJECT
  public:
    InspectorPane(store::QuorAppStore& store, CompanionTerminals& companions,
                  SessionSnapshot session, QWidget* parent = nullptr);

    const SessionSnapshot& session() const { return session_; }
    void setSession(SessionSnapshot session);

    InspectorHeader& header() { return *header_; }
    RequestBanner& requests() { return *requests_; }
    terminal::LiveTerminalPane& terminal() { return *terminal_; }
    // Shown only while the turn list stands in for the terminal.
    QWidget& turnList();
    ComposerBar* composer() const { return composer_; }
    bool showsTurns() const;

  private:
    void refresh();
    void rebuildTurns();

    store::QuorAppStore& store_;
    SessionSnapshot session_;
    InspectorHeader* header_;
    RequestBanner* requests_;
    QStackedWidget* side_;
    terminal::LiveTerminalPane* terminal_;
    QScrollArea* turns_;
    QWidget* turnColumn_;
    ComposerBar* composer_ = nullptr;
    std::vector<TurnItem> shownTurns_;
};

}  // namespace quorlex::agents
