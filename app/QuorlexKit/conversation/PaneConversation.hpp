// What the conversation mode shows above a session's live prompt: the session's own (native)
// conversation, or, for a shell that has none, the original conversation the pane's lookup
// found, followed live. The original one's prompt times count only while the pane still shows
// that transcript for the same session identity.
#pragma once

#include <QPointer>
#include <QStackedWidget>

#include <cstdint>
#include <optional>

#include "terminal/OriginalConversation.hpp"
#include "terminal/TerminalConversationHistory.hpp"

class QUrl;

namespace quorlex::terminal {
class LiveTerminalPane;
}

namespace quorlex::conversation {

class NativeConversationView;
class OriginalConversationView;

class PaneConversation : public QStackedWidget {
    Q_OBJECT
  public:
    PaneConversation(NativeConversationView* native, terminal::LiveTerminalPane& pane, QWidget* parent = nullptr);

    // Whether the session has a native conversation; without one the original shows, if found.
    void setNative(bool native);
    void setTextSize(int pixels);
    bool hasContent() const;
    OriginalConversationView* original() const;

  signals:
    void linkActivated(const QUrl& url);
    // The original conversation's newest prompt time and reply time.
    void turnObserved(std::int64_t promptAt, std::optional<std::int64_t> repliedAt);

  private:
    void follow();

    NativeConversationView* nativeView_;
    terminal::LiveTerminalPane& pane_;
    bool native_ = true;
    int textSize_ = 19;
    QPointer<OriginalConversationView> original_;
    std::optional<terminal::TerminalConversationHistory> shown_;
};

}  // namespace quorlex::conversation
