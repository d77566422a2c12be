// The shell's model until the app store is wired in: presentation state only (section, sheet,
// palette, banners) over a fixed workspace snapshot, the demo sample workspace or an empty
// one. Connection changes are remembered but reach no daemon; outside the demo the workspace
// reads as disconnected with a sentence that says so.
#pragma once

#include <memory>
#include <vector>

#include "model/StateSnapshot.hpp"
#include "shell/ShellModel.hpp"

namespace quorlex::shell {

class PreviewShellModel : public WorkspaceShellModel {
    Q_OBJECT
  public:
    PreviewShellModel(LaunchConnection connection, StateSnapshot snapshot, QString socketPath,
                      QObject* parent = nullptr);

    const StateSnapshot& snapshot() const { return snapshot_; }
    void setDiscoveredBinaryPath(std::optional<QString> path);
    void setCanToggleCompanionTerminal(bool can);
    int syncCount() const { return syncCount_; }

    AppSection selectedSection() const override { return section_; }
    void selectWorkspace(AppSection section) override;
    void setSelectedSection(AppSection section) override;
    AppSection archiveReturnSection() const override { return archiveReturn_; }
    void closeBoardArchive() override;

    std::optional<SheetName> activeSheet() const override { return sheet_; }
    void setActiveSheet(std::optional<SheetName> sheet) override;
    bool isCommandPalettePresented() const override { return palette_; }
    void setCommandPalettePresented(bool presented) override;
    std::optional<PrimaryItemCommand> primaryItemCommand() const override;
    void startFirstSession() override;
    bool canToggleCompanionTerminal() const override { return canToggleCompanion_; }
    void toggleCompanionTerminal() override {}
    std::optional<QString> errorBanner() const override { return errorBanner_; }
    void setErrorBanner(std::optional<QString> message) override;
    std::optional<QString> statusBanner() const override { return statusBanner_; }
    void postStatus(const QString& message) override;

    // ---- Terminal display mode ----
    TerminalDisplayMode terminalMode() const override { return terminalMode_; }
    void setTerminalMode(TerminalDisplayMode mode) override;

    ConnectionView connectionView() const override;
    QString socketPath() const override { return socketPath_; }
    LaunchConnection connection() const override { return connection_; }
    std::optional<QString> discoveredBinaryPath() const override { return discoveredBinary_; }
    void rediscoverBinary() override {}
    void connectLocalSocket(const QString& path) override;
    void connectRemoteHTTP(const QString& endpoint, const QString& bearerToken) override;
    void switchToDemoMode() override;
    void startLocalDaemon(const QString& path) override;
    void retryConnection() override { ++syncCount_; }
    void syncNow() override { ++syncCount_; }
    bool hasSelectedSession() const override { return !snapshot_.sessions.empty(); }

    // Window chrome: the connection feedback is set by hand; the windows are only counted.
    void setConnectionFeedback(bool showsProgress, bool snapshotDelayed);
    bool showsConnectionProgress() const override { return showsProgress_; }
    bool isSnapshotDelayed() const override { return snapshotDelayed_; }
    void addWorkspaceWindow(QWidget* window) override;
    void removeWorkspaceWindow(QWidget* window) override;
    const std::vector<QWidget*>& workspaceWindows() const { return windows_; }

    // Header: the profile and device counts of the snapshot; the agents' status and the
    // schedule count as set (the sample workspace always shows its one schedule).
    void setSwitcherStatus(AgentWorkspaceStatus agents, std::optional<std::int64_t> schedules);
    WorkspaceSwitcherReadout switcherReadout() const override;
    bool showsCompactSessionList() const override { return compactSessionList_; }
    void setShowsCompactSessionList(bool shows) override;

    int activeSessionsCount() const override;
    int pendingRequestCount() const override;
    void quickSpawn(const QuickSpawnRequest& request, std::function<void(bool created)> done) override;
    std::vector<TrayQuotaRow> trayQuotaRows() const override;

  private:
    LaunchConnection connection_;
    StateSnapshot snapshot_;
    QString socketPath_;
    AppSection section_ = AppSection::agents;
    AppSection archiveReturn_ = AppSection::agents;
    std::optional<SheetName> sheet_;
    bool palette_ = false;
    bool canToggleCompanion_ = false;
    TerminalDisplayMode terminalMode_ = TerminalDisplayMode::conversation;
    std::optional<QString> errorBanner_;
    std::optional<QString> statusBanner_;
    std::optional<QString> discoveredBinary_;
    int syncCount_ = 0;
    bool showsProgress_ = false;
    bool snapshotDelayed_ = false;
    std::vector<QWidget*> windows_;
    AgentWorkspaceStatus agentStatus_ = AgentWorkspaceStatus::empty;
    std::optional<std::int64_t> scheduleCount_;
    bool compactSessionList_ = false;
};

}  // namespace quorlex::shell
