// The inspector of the selected session: the header, the request cards, and the terminal side:
// the live terminal, or in the stream display mode the session's structured turns (the live
// terminal again while a dialog waits for an answer), with the composer under it for Claude Code
// and Codex sessions. Built for one session id; newer snapshots of it update it in place.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "agents/ConversationLineage.hpp"
#include "agents/MessageReader.hpp"
#include "agents/SessionReadingActions.hpp"
#include "agents/SidebarKeyboard.hpp"
#include "model/SessionSnapshot.hpp"

class QFrame;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quorlex::store {
class AgentSidebarPreferences;
class QuorAppStore;
}
namespace quorlex::terminal {
class LiveTerminalPane;
}
namespace quorlex::client {
class QuorRadozuClient;
}
namespace quorlex::conversation {
class PaneConversation;
class ConversationReader;
class ConversationPromptSplit;
class NativeConversationView;
class TerminalHistoryHost;
}

namespace quorlex::agents {

using store::AgentSidebarPreferences;
class CloseFailureNotice;
class CompanionTerminals;
class ConversationLineageButton;
class ConversationUsageLoader;
class ComposerBar;
class InspectorHeader;
class OriginalProjectConversation;
class PairedShellTerminal;
class RequestBanner;
class UsageLimitBar;

// Whether the turn list stands in for the terminal: the stream mode, not a paired shell, and
// an agent session or a shell that has turns.
bool inspectorShowsStream(const SessionSnapshot& session, const std::string& terminalMode,
                          bool pairedShell);
// Whether the menu may offer the session's activity stream: not a paired shell, not at its
// usage limit, and some turns to show.
bool canShowSessionActivity(const SessionSnapshot& session, bool pairedShell);

class InspectorPane : public QWidget {
    Q_OBJECT
  public:
    InspectorPane(store::QuorAppStore& store, CompanionTerminals& companions,
                  SessionSnapshot session, AgentSidebarPreferences* preferences = nullptr,
                  QWidget* parent = nullptr);
    // A browser question still open for this session and connection goes with the inspector.
    ~InspectorPane() override;

    const SessionSnapshot& session() const { return session_; }
    void setSession(SessionSnapshot session);

    InspectorHeader& header() { return *header_; }
    RequestBanner& requests() { return *requests_; }
    terminal::LiveTerminalPane& terminal() { return *terminal_; }
    // Shown only while the turn list stands in for the terminal.
    QWidget& turnList();
    ComposerBar* composer() const { return composer_; }
    // The live conversation above the prompt.
    conversation::NativeConversationView& conversation() { return *conversation_; }
    bool showsTurns() const;
    // The workspace's keyboard model: the opened session's input takes the keys from it.
    void setInputFocus(AgentWorkspaceKeyboard* keyboard);
    // Offers the keys to the view that takes them now, when they are pending for this session.
    void deliverFocus();
    // The line over a paired shell while the original terminal still holds it.
    QLabel* pairedShellWaiting() const { return pairedWaiting_; }

    // ---- Notices, lineage and the message reader ----------------------------------------
    CloseFailureNotice& closeNotice() { return *closeNotice_; }
    UsageLimitBar& usageLimit() { return *usageLimit_; }
    std::optional<ConversationLineage> lineage() const;
    ConversationLineageButton& lineageButton() { return *lineageButton_; }
    ConversationUsageLoader& usageLoader() { return *usageLoader_; }
    // The reader over the terminal while the user reads the session's messages.
    MessageReader* reader() const { return reader_; }
    bool readingHistory() const { return reader_ != nullptr; }
    void toggleHistory();
    SessionReadingActions readingActions();
    // The context the header offers a reader's collapse control in, and the control it offers.
    conversation::ConversationHeaderScope headerScope() const;
    std::optional<ConversationHeaderControls> readerControls() const;
    void openEarlierConversations();
    // The original-conversation sheet while it is open.
    OriginalProjectConversation* originalSheet() const;

  signals:
    // "New session here" of the usage-limit bar.
    void newSessionHere();

  private:
    void refreshNotices();
    conversation::ConversationReader& shownReader() const;
    void followReaderControls();
    void closeHistory();
    // Every link clicked in the inspector opens in the browser profile of the session's account.
    void openLink(const QUrl& url);
    void closeOriginalSheet();
    void followConnectionForSheet();
    // ---- End of notices, lineage and the message reader ---------------------------------
    // `relayout` false lets the split keep its place when nothing it is placed from changed.
    void refresh(bool relayout = true);
    void rebuildTurns();
    // Cards are built only near the view; the other turns hold a stand-in of about their height.
    void buildTurnsNearView();
    void scheduleTurnsNearView();
    void showPairedShell();
    void rememberConversation();

    store::QuorAppStore& store_;
    SessionSnapshot session_;
    InspectorHeader* header_;
    RequestBanner* requests_;
    QStackedWidget* side_;
    terminal::LiveTerminalPane* terminal_;
    conversation::TerminalHistoryHost* historyHost_ = nullptr;
    // The display mode last shown: a change closes the history reader.
    std::optional<std::string> shownMode_;
    conversation::ConversationPromptSplit* split_;
    conversation::NativeConversationView* conversation_ = nullptr;
    conversation::PaneConversation* conversationArea_ = nullptr;
    QPointer<PairedShellTerminal> pairedShell_;
    QPointer<QWidget> pairedSide_;
    QLabel* pairedWaiting_ = nullptr;
    QPointer<AgentWorkspaceKeyboard> keyboard_;
    // The connection the inspector was last shown under.
    std::weak_ptr<client::QuorRadozuClient> shownClient_;
    std::uint64_t shownGeneration_ = 0;
    QWidget* stream_;
    QScrollArea* turns_;
    QWidget* turnColumn_;
    AgentSidebarPreferences* preferences_;
    bool remembered_ = false;  // the conversation is kept in the store's presentation cache
    ComposerBar* composer_ = nullptr;
    QWidget* composerDivider_ = nullptr;
    std::vector<TurnItem> shownTurns_;
    std::int64_t shownTurnCount_ = 0;
    bool turnsPending_ = false;
    // How far cards built above the view moved it, applied once the list takes their height.
    int turnShift_ = 0;
    // The card width the stand-ins' heights were guessed at.
    int turnGuessWidth_ = 0;
    // What the split was last placed from besides the record, and whether the record changed
    // since; the terminal text size as last announced.
    struct Placement {
        int fontSize = 0;
        bool conversation = false;
        bool operator==(const Placement&) const = default;
    };
    std::optional<Placement> placed_;
    bool sessionMoved_ = true;
    int fontSize_;
    CloseFailureNotice* closeNotice_;
    UsageLimitBar* usageLimit_;
    ConversationLineageButton* lineageButton_;
    ConversationUsageLoader* usageLoader_;
    MessageReader* reader_ = nullptr;
    std::optional<conversation::ConversationHeaderPresentation> readerPresentation_;
    std::string readerMode_;
    QPointer<OriginalProjectConversation> originalSheet_;
    const void* originalClient_ = nullptr;
    std::uint64_t originalGeneration_ = 0;
};

}  // namespace quorlex::agents
