// The app's memory of how the user left one connection's workspace: the presentation (display
// mode, split pair, scroll and history bookmarks, prompt heights) in the settings, and the composer drafts
// in a private file written atomically. Read once when made; written 200 ms after the first of
// a burst of changes, and by flush() before a connection switch or a quit. Main thread only.
#pragma once

#include <QObject>
#include <QSettings>
#include <QTimer>
#include <map>
#include <optional>
#include <string>

#include "store/HandoffBookmark.hpp"
#include "store/SessionNavigation.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/TerminalAttachFrames.hpp"
#include "store/TerminalScrollBookmark.hpp"
#include "store/TranscriptBookmark.hpp"
#include "store/WorkspaceConnection.hpp"

namespace quorlex::store {

class SessionWorkspaceRestoration : public QObject {
    Q_OBJECT
  public:
    struct SessionInstance {
        std::string device;
        std::string id;
        std::int64_t startedAt = 0;
        std::optional<std::int64_t> legacyPID;

        static SessionInstance of(const SessionSnapshot& session);
        auto operator<=>(const SessionInstance&) const = default;
    };

    struct Presentation {
        std::string terminalMode = "conversation";
        bool split = false;
        std::optional<std::string> right;
        std::map<std::string, TerminalScrollBookmark> scroll;
        std::map<std::string, TranscriptBookmark> history;
        // Share of the pane given to the live prompt; an entry may hold no fraction.
        std::optional<std::map<SessionInstance, std::optional<double>>> promptHeights;
        std::optional<SessionNavigationState> navigation;
        // The run selected in the agents section, to follow its hand-off and to select it again.
        std::optional<HandoffBookmark> selectedConversation;

        bool operator==(const Presentation&) const = default;
    };

    // `defaults` and `draftDirectory` may be absent; the preview workspace keeps nothing.
    SessionWorkspaceRestoration(const WorkspaceConnection& connection,
                                const std::string& socketPath, QSettings* defaults,
                                std::optional<std::string> draftDirectory);

    const Presentation& presentation() const { return presentation_; }
    // Stores and schedules a save only when the value differs.
    void setPresentation(Presentation next);

    std::optional<TerminalScrollBookmark> scrollBookmark(const std::string& sessionId) const;
    void setScrollBookmark(std::optional<TerminalScrollBookmark> bookmark,
                           const std::string& sessionId);
    // Where each session's conversation-history overlay was left.
    std::optional<TranscriptBookmark> historyBookmark(const std::string& sessionId) const;
    void setHistoryBookmark(std::optional<TranscriptBookmark> bookmark,
                            const std::string& sessionId);
    // The last painted frames of recent session runs; never saved.
    TerminalAttachFrames& terminalFrames() { return terminalFrames_; }
    std::optional<double> promptHeight(const SessionInstance& instance) const;
    void setPromptHeight(std::optional<double> fraction, const SessionInstance& instance);

    // ---- Composer drafts ---------------------------------------------------------------
    static std::optional<std::string> draftKey(const SessionSnapshot& session);
    std::string draft(const std::optional<std::string>& sessionId) const;
    std::optional<std::string> draftForInstance(const SessionSnapshot& session) const;
    bool hasDraft(const std::string& sessionId) const;
    std::string draftFor(const SessionSnapshot* session) const;
    void setDraft(const std::string& text, const SessionSnapshot* session);
    void replaceDraft(const std::string& text, const std::optional<std::string>& sessionId);
    const std::map<std::string, std::string>& drafts() const { return drafts_; }

    void scheduleSave();
    // False when the drafts could not be written; they stay dirty for the next try.
    bool flush();

    const std::optional<std::string>& presentationKey() const { return key_; }
    const std::optional<std::string>& draftFile() const { return file_; }

  signals:
    void presentationChanged();
    void draftsChanged();

  private:
    void readPresentation();
    void readDrafts();
    void writePresentation();
    bool writeDrafts();
    std::optional<int> writeDraftsFile() const;
    void putDraft(const std::string& key, const std::optional<std::string>& value);
    void markDraftsDirty();

    Presentation presentation_;
    // Scroll and history places change on every scroll: they are kept out of the observed
    // presentation and merged into it only when it is written.
    std::map<std::string, TerminalScrollBookmark> scroll_;
    std::map<std::string, TranscriptBookmark> history_;
    TerminalAttachFrames terminalFrames_;
    std::map<std::string, std::string> drafts_;
    QSettings* defaults_;
    std::optional<std::string> key_;
    std::optional<std::string> file_;
    QTimer pendingSave_;
    bool draftDirty_ = false;
    bool presentationDirty_ = false;
};

}  // namespace quorlex::store
