// The window-modal sheets that look back at a conversation that has moved on, and ahead at a
// hand-off still being staged. The original-conversation sheet shows one earlier generation at
// a time, read-only: its saved history, its terminal, and the drafts and queued prompts kept
// for it. The destination sheet shows the terminal a staged hand-off is moving to. Neither
// ever sends anything to a session.
#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "agents/ConversationLineage.hpp"
#include "model/SessionSnapshot.hpp"

class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::ui {
class ModalActionButton;
class SegmentedSelector;
}  // namespace quorlex::ui

namespace quorlex::agents {

class MessageReader;
class PairedShellTerminal;

// What tells one request from another: a new one opens a fresh sheet.
std::string archiveRequestID(const ConversationArchiveRequest& request);

inline constexpr int archiveSheetHeight = 480;
// 680 wide, or narrower to fit a known workspace width with 8 on each side.
int archiveSheetWidth(std::optional<double> workspaceWidth);
// The width of the agents section around `widget`, when it is laid out.
std::optional<double> workspaceContentWidth(const QWidget* widget);

// The earlier generations the sheet can show, oldest first. A measured request needs the
// archive verified for the session now (`current`) to agree with it.
std::vector<const SessionSnapshot*> originalGenerations(const ConversationArchiveRequest& request,
                                                        const store::QuorAppStore& store,
                                                        const ConversationArchive* current);
// "Original · work", "Continuation 2 · codex".
QString generationLabel(const ConversationArchiveRequest& request, const SessionSnapshot& session,
                        std::size_t position);

class OriginalProjectConversation : public QDialog {
    Q_OBJECT
  public:
    enum class Tab { conversation, terminal, drafts };

    OriginalProjectConversation(store::QuorAppStore& store, ConversationArchiveRequest request,
                                const ConversationArchive* currentArchive = nullptr,
                                QWidget* parent = nullptr);
    ~OriginalProjectConversation() override;

    const ConversationArchiveRequest& request() const { return request_; }
    // The generation shown, or none in the unavailable state.
    std::optional<std::string> selectedID() const;
    void selectGeneration(const std::string& id);
    Tab tab() const { return tab_; }
    void setTab(Tab tab);

    QComboBox& generations() { return *picker_; }
    QLabel& caption() { return *caption_; }
    QWidget& unavailable() { return *unavailable_; }
    ui::ModalActionButton& backToLive() { return *back_; }
    MessageReader* reader() const { return reader_; }
    PairedShellTerminal* terminal() const { return terminal_; }
    // The titles and bodies of the Drafts tab, in order; a note has an empty title.
    std::vector<std::pair<QString, QString>> draftEntries() const;
    // The queued prompts the Drafts tab lists, and the characters of each it shows.
    static constexpr std::size_t queuedPromptsShown = 25;
    static constexpr qsizetype queuedPromptShown = 1'000;

  private:
    void refresh();
    void showSelected(const SessionSnapshot& session);
    void rebuildDrafts(const SessionSnapshot& session);
    void dropContent();

    store::QuorAppStore& store_;
    ConversationArchiveRequest request_;
    std::optional<ConversationArchive> current_;
    std::optional<std::string> generationID_;
    Tab tab_ = Tab::conversation;
    std::vector<SessionSnapshot> shown_;
    std::optional<SessionSnapshot> selected_;
    const void* shownClient_ = nullptr;
    ui::ModalActionButton* back_;
    QWidget* unavailable_;
    QWidget* body_;
    QComboBox* picker_;
    QLabel* caption_;
    ui::SegmentedSelector* tabs_;
    QStackedWidget* pages_;
    QWidget* drafts_;
    // What the Drafts tab was last built from.
    std::optional<std::vector<std::pair<QString, QString>>> shownDrafts_;
    MessageReader* reader_ = nullptr;
    PairedShellTerminal* terminal_ = nullptr;
};

class StagedProjectTerminal : public QDialog {
    Q_OBJECT
  public:
    StagedProjectTerminal(store::QuorAppStore& store, ProjectContinuation link,
                          QWidget* parent = nullptr);

    const ProjectContinuation& link() const { return link_; }
    QLabel& subtitle() { return *subtitle_; }
    QWidget& unavailable() { return *unavailable_; }
    ui::ModalActionButton& doneButton() { return *done_; }
    PairedShellTerminal* terminal() const { return terminal_; }

  private:
    void refresh();

    store::QuorAppStore& store_;
    ProjectContinuation link_;
    QLabel* subtitle_;
    ui::ModalActionButton* done_;
    QWidget* unavailable_;
    QVBoxLayout* column_;
    PairedShellTerminal* terminal_ = nullptr;
    std::optional<SessionSnapshot> destination_;
    const void* shownClient_ = nullptr;
};

}  // namespace quorlex::agents
