// A session's live terminal as a widget the workspace mounts: the canvas bound to one session
// of the store, polled while the pane is shown, with typed keys sent through the store's
// terminal input queue. Hidden, it stops polling; shown again, it rebinds and repaints.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "store/QuorAppStore.hpp"
#include "store/router/SessionBrowser.hpp"
#include "terminal/LiveTerminalCoordinator.hpp"
#include "terminal/OriginalConversation.hpp"
#include "terminal/SessionTerminalCanvas.hpp"
#include "terminal/TerminalFeedbackNotice.hpp"
#include "terminal/TerminalTextSize.hpp"

namespace quorlex::terminal {

class LiveTerminalPane : public QWidget {
    Q_OBJECT

  public:
    LiveTerminalPane(store::QuorAppStore& store, std::string sessionId,
                     QWidget* parent = nullptr);
    ~LiveTerminalPane() override;

    const std::string& sessionId() const { return sessionId_; }
    store::QuorAppStore& store() const { return store_; }
    void setSessionId(std::string sessionId);
    SessionTerminalCanvas& canvas() { return *canvas_; }
    TerminalFeedbackNotice& notice() { return *notice_; }

    // Opens a link the user Ctrl+clicked; none opens it in the session's browser.
    std::function<void(const QUrl&)> linkOpener;
    // Web addresses (http, https, with a host and no name or password); any other link, a
    // local file among them, is ignored.
    static bool openableLink(const QUrl& url);
    // The history reader over the terminal opened or closed: no typing meanwhile, and on
    // closing the keyboard comes back.
    void setHistoryOpen(bool open);
    bool historyOpen() const { return historyOpen_; }
    // Closes the history reader over the terminal (set by the reader's host), forgetting its
    // reading place; the second keeps the place, for a lookup that may reopen it there.
    std::function<void()> closeHistory;
    std::function<void()> closeHistoryKeepingPlace;
    // Opens it (at its saved place), when there is a conversation to read.
    std::function<void()> openHistory;

    // The read-only view of an original conversation, made by the conversation area: the
    // transcript, the device whose terminal holds it (none above a prompt of the pane's own),
    // what to call when the transcript cannot be read, and where its links go.
    struct OriginalView {
        TerminalConversationHistory history;
        std::optional<QString> device;
        std::function<void()> invalidate;
        std::function<void(const QUrl&)> openLink;
    };
    std::function<QWidget*(OriginalView, QWidget* parent)> makeOriginalView;
    // The session whose browser opens this terminal's links (a companion shell's agent); none
    // is the terminal's own session.
    void setBrowserOwner(std::optional<std::string> sessionId) { browserOwner_ = std::move(sessionId); }
    LiveTerminalCoordinator& coordinator() { return *coordinator_; }
    // What the pane hands its terminal for a session: the client, whether frames are fetched,
    // and the input handlers.
    LiveTerminalInputs inputsFor(const SessionSnapshot& session) const;

    // The settings key of the terminal text size.
    static constexpr const char* fontSizeKey = TerminalTextSize::settingsKey;

    // Which agent's prompt draft the terminal may edit, or none. `original` is the transcript
    // found for the session's original conversation, when one was.
    static std::optional<SessionKind> draftEditorFor(
        const SessionSnapshot& session, const store::QuorAppStore& store,
        const std::optional<TerminalConversationHistory>& original = std::nullopt);

    // Whose prompt-draft history the terminal keeps: the agent account that owns it, or none.
    static std::optional<std::string> draftAccount(const SessionSnapshot& session);

    // The search for the session's original conversation: where it looks, and what it found.
    struct Lookup {
        std::optional<OriginalConversationScope> scope;
        bool waiting = false;  // the session is being handed over from its original terminal
        int revision = 0;
        bool operator==(const Lookup&) const = default;
    };
    const OriginalConversationResolution& resolution() const { return resolution_; }
    // The session's original conversation when the lookup under way found one.
    std::optional<TerminalConversationHistory> original() const;
    // Where the lookup under way looks, none when the session does not qualify.
    std::optional<OriginalConversationScope> originalScope() const { return lookup_ ? lookup_->scope : std::nullopt; }
    // The transcript `history`, taken for `scope`, can no longer be read: it is withdrawn and
    // looked for again.
    void invalidateOriginal(const TerminalConversationHistory& history,
                            const std::optional<OriginalConversationScope>& scope);
    // A saved reading place waits for the lookup that may reopen the reader: no conversation
    // shows meanwhile.
    bool pendingRestore() const;
    // The waiting row's "Read conversation" button, while it is offered.
    QPushButton& readConversationButton() { return *readConversation_; }
    QWidget& waitingRow() { return *waitingRow_; }
    QWidget* waitingOriginal() const { return waitingOriginal_; }
    const std::optional<Lookup>& completedLookup() const { return completedLookup_; }
    // The home folder the transcript registry is read from (the user's by default).
    void setHomeFolder(std::string home) { home_ = std::move(home); }
    // The interval between searches while the session is being handed over.
    static constexpr int waitingRetryMs = 3000;
    static constexpr const char* waitingText = "Waiting for the original terminal on ";
    static constexpr const char* lookingText = "Looking for the saved conversation\u2026";
    // Shown in place of the terminal while a local shell waits for its original terminal and
    // its saved conversation is not found yet.
    QWidget& waitingNotice() { return *waiting_; }

    // Opens a web link in the session's browser; anything else is refused.
    void openLink(const QString& link);

  signals:
    // The original conversation was found, withdrawn or looked for anew.
    void originalChanged();
    void historyOpenChanged(bool open);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refresh();
    void applyCanvasInputs(const SessionSnapshot& session);
    void pasteImage(const TerminalClipboardImage& image, const SessionSnapshot& session,
                    const std::shared_ptr<client::QuorRadozuClient>& client);
    void finishPaste(const TerminalClipboardImage& image, const SessionSnapshot& session,
                     const std::shared_ptr<client::QuorRadozuClient>& client, bool foregroundAgent);
    void followLookup(const SessionSnapshot& session);
    void resolveOriginal();
    void finishLookup(std::uint64_t run, std::optional<TerminalConversationHistory> found);
    void cancelLookup();

    store::QuorAppStore& store_;
    std::string sessionId_;
    // Shows the waiting notice instead of the terminal; true when it does.
    bool showWaiting(const SessionSnapshot& session);
    void showWaitingRow(const SessionSnapshot& session);
    void reopenAtBookmark();

    SessionTerminalCanvas* canvas_;
    TerminalFeedbackNotice* notice_;
    QWidget* waiting_;
    QLabel* waitingDevice_;
    QWidget* waitingRow_;
    QLabel* waitingRowText_;
    QPushButton* readConversation_;
    QPointer<QWidget> waitingOriginal_;
    std::optional<Lookup> waitingOriginalLookup_;
    std::unique_ptr<LiveTerminalCoordinator> coordinator_;
    OriginalConversationResolution resolution_;
    std::optional<Lookup> lookup_;  // the run under way
    std::optional<Lookup> completedLookup_;
    std::uint64_t lookupRun_ = 0;  // a newer run makes an older one's answer stale
    QTimer lookupRetry_;
    std::string home_;
    std::optional<std::string> browserOwner_;
    bool historyOpen_ = false;
    // The connection the terminal was last built under: its links open under it.
    store::SessionBrowserSource linkSource_;
};

}  // namespace quorlex::terminal
