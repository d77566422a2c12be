// Puts the conversation history overlay over a live terminal: a scroll up that the terminal
// would lose (a full-screen agent that asked for no mouse reports) opens the session's saved
// transcript in place, and closing it (the button, Escape, or scrolling on past the end)
// gives the terminal back, focus included. The reading place is kept per session while the
// reader is open, and forgotten when it closes.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "conversation/TerminalConversationHistoryView.hpp"
#include "conversation/TranscriptReader.hpp"
#include "terminal/LiveTerminalPane.hpp"

class QUrl;
class QWidget;
class QWheelEvent;

namespace quorlex::store {
class SessionWorkspaceRestoration;
}

namespace quorlex::conversation {

class OriginalConversationView;

class TerminalHistoryHost : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        // The transcript to read now, or none.
        std::function<std::optional<TranscriptSource>()> source;
        // The session the terminal shows, keying the saved reading places.
        std::function<std::string()> session;
        // Whether a scroll up would be lost by the terminal.
        std::function<bool()> scrollUpIsLost;
        // Where the reading places outlive the app; none keeps them for this host only.
        std::function<store::SessionWorkspaceRestoration*()> restoration;
        // A wheel event the terminal swallows (the tail of the gesture that closed the
        // reader); none swallows nothing.
        std::function<bool(const QWheelEvent&)> swallowsWheel;
        // The reader closed: gives the terminal the keyboard back; none focuses the wheel
        // target.
        std::function<void()> closed;
        // Opens a link clicked in the history; none opens nothing.
        std::function<void(const QUrl&)> openLink;
    };
    // `terminal` is covered by the overlay; wheel events are watched on `wheelTarget`.
    TerminalHistoryHost(QWidget& terminal, QWidget& wheelTarget, Hooks hooks);

    // The live terminal's own rules: its canvas, its original conversation.
    static TerminalHistoryHost* attach(terminal::LiveTerminalPane& pane);
    // The read-only original conversation shown in place of the terminal while it is typed in
    // elsewhere.
    static OriginalConversationView* makeOriginalView(terminal::LiveTerminalPane::OriginalView made,
                                                      QWidget* parent);

    bool open();
    // `forget` drops the saved reading place too.
    void close(bool forget = true);
    TerminalConversationHistoryView* overlay() const { return overlay_; }
    std::optional<TranscriptBookmark> bookmark(const std::string& session) const;

  signals:
    void openChanged(bool open);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& terminal_;
    QWidget& wheelTarget_;
    Hooks hooks_;
    QPointer<TerminalConversationHistoryView> overlay_;
    std::string openSession_;
    std::map<std::string, TranscriptBookmark> bookmarks_;
    // Counts readers opened: a closed reader's late saves are dropped.
    std::uint64_t readerRun_ = 0;
};

}  // namespace quorlex::conversation
