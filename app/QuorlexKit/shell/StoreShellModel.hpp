// The shell's model over the app store: every workspace read and action forwards to the store,
// and the store's signals become `changed`. Only what the store does not keep, where the board
// archive returns to, lives here; the sheet and the palette are the store's.
#pragma once

#include <chrono>

#include <QPointer>

#include "shell/QuitCoordinator.hpp"
#include "shell/ShellModel.hpp"
#include "store/QuorAppStore.hpp"
#include "store/palette/PaletteStore.hpp"
#include "store/router/RouterStore.hpp"

namespace quorlex::shell {

class AgentsSection;

class StoreShellModel : public WorkspaceShellModel {
    Q_OBJECT
  public:
    static constexpr auto statusDuration = std::chrono::milliseconds(2800);

    explicit StoreShellModel(store::QuorAppStore& store, QObject* parent = nullptr);

    store::QuorAppStore& store() const { return store_; }
    // The quit participant: saves the restoration, and lets queued terminal input finish
    // within `bound` before the last save.
    QuitParticipant quitParticipant(std::chrono::milliseconds bound) const;
    // A section's page, kept in step with the store's workspace. The agents section's requests
    // (sheets, focus) come back to this model, so building it is not a read.
    QWidget* sectionContent(AppSection section, QWidget* parent);

    AppSection selectedSection() const override { return store_.selectedSection(); }
    void selectWorkspace(AppSection section) override;
    void setSelectedSection(AppSection section) override { store_.setSelectedSection(section); }
    AppSection archiveReturnSection() const override { return store_.archiveReturnSection(); }
    void closeBoardArchive() override { store_.closeBoardArchive(); }

    std::optional<SheetName> activeSheet() const override;
    void setActiveSheet(std::optional<SheetName> sheet) override;
    bool isCommandPalettePresented() const override { return store_.palette().isCommandPalettePresented(); }
    void setCommandPalettePresented(bool presented) override {
        store_.palette().setCommandPalettePresented(presented);
    }
    std::optional<PrimaryItemCommand> primaryItemCommand() const override {
        return primaryItemFor(connectionView().kind, selectedSection(),
                              store_.router().showsFirstSessionHandoff());
    }
    void startFirstSession() override { store_.palette().startFirstSession(); }
    // The new-session, new-shell, add-profile and profile diagnostics sheets.
    QDialog* makeSheet(const SheetName& name, QWidget* parent) override;
    QWidget* makeCapacityBar(QWidget* parent) override;
    // The command palette over the store (built with the palette view).
    QWidget* makeCommandPalette(QWidget* parent) override;
    bool canToggleCompanionTerminal() const override;
    void toggleCompanionTerminal() override;
    void focusAgentSessions() override;
    std::optional<QString> errorBanner() const override;
    void setErrorBanner(std::optional<QString> message) override;
    std::optional<QString> statusBanner() const override;
    void postStatus(const QString& message) override;

    // ---- Terminal display mode (the View menu's reading items) ----
    TerminalDisplayMode terminalMode() const override { return store_.terminalMode(); }
    void setTerminalMode(TerminalDisplayMode mode) override { store_.setTerminalMode(mode); }

    ConnectionView connectionView() const override;
    QString socketPath() const override { return QString::fromStdString(store_.socketPath()); }
    LaunchConnection connection() const override;
    std::optional<QString> discoveredBinaryPath() const override;
    void rediscoverBinary() override { store_.rediscoverBinary(); }
    void connectLocalSocket(const QString& path) override;
    void connectRemoteHTTP(const QString& endpoint, const QString& bearerToken) override;
    void switchToDemoMode() override;
    void startLocalDaemon(const QString& path) override;
    void retryConnection() override;
    void syncNow() override;
    bool hasSelectedSession() const override { return store_.selectedSession().has_value(); }

    int activeSessionsCount() const override { return store_.activeSessionsCount(); }
    int pendingRequestCount() const override {
        return static_cast<int>(store_.attention().requests.size());
    }
    QuickSpawnChoices quickSpawnChoices() const override;
    void quickSpawn(const QuickSpawnRequest& request, std::function<void(bool created)> done) override;
    std::vector<TrayQuotaRow> trayQuotaRows() const override;

    // ---- Window chrome (StoreWindowChrome.cpp) ----
    bool showsConnectionProgress() const override;
    bool isSnapshotDelayed() const override;
    void addWorkspaceWindow(QWidget* window) override;
    void removeWorkspaceWindow(QWidget* window) override;
    // The owner-question watch of the board shown in `window`.
    void startWindowTasks(QWidget* window) override;

    // ---- Header (StoreWindowHeader.cpp) ----
    WorkspaceSwitcherReadout switcherReadout() const override;
    bool showsCompactSessionList() const override;
    void setShowsCompactSessionList(bool shows) override;

  private:
    QWidget* schedulesSection(QWidget* parent);
    QWidget* boardSection(QWidget* parent);
    store::QuorAppStore& store_;
    // The agents section while it is shown; the window owns it.
    QPointer<AgentsSection> agents_;
    // ---- Terminal display mode ----
    // `changed` only when the mode moved: the presentation also changes with every draft.
    void followTerminalMode();
    TerminalDisplayMode shownTerminalMode_ = TerminalDisplayMode::conversation;
};

// What the program entry hands the store for a launch connection.
store::WorkspaceConnection workspaceConnection(const LaunchConnection& connection);

}  // namespace quorlex::shell
