// The shell's model over the app store: every workspace read and action forwards to the store,
// and the store's signals become `changed`. Only what the store does not keep, the window's
// presentation (sheet, palette, where the board archive returns to), lives here.
#pragma once

#include <chrono>

#include <QPointer>

#include "shell/QuitCoordinator.hpp"
#include "shell/ShellModel.hpp"
#include "store/QuorAppStore.hpp"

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
    AppSection archiveReturnSection() const override { return archiveReturn_; }
    void closeBoardArchive() override { selectWorkspace(archiveReturn_); }

    std::optional<SheetName> activeSheet() const override { return sheet_; }
    void setActiveSheet(std::optional<SheetName> sheet) override;
    bool isCommandPalettePresented() const override { return palette_; }
    void setCommandPalettePresented(bool presented) override;
    std::optional<PrimaryItemCommand> primaryItemCommand() const override {
        return primaryItemFor(connectionView().kind, selectedSection());
    }
    void startFirstSession() override { setActiveSheet(QStringLiteral("newSession")); }
    // The new-session and new-shell sheets.
    QDialog* makeSheet(const SheetName& name, QWidget* parent) override;
    bool canToggleCompanionTerminal() const override;
    void toggleCompanionTerminal() override;
    void focusAgentSessions() override;
    std::optional<QString> errorBanner() const override;
    void setErrorBanner(std::optional<QString> message) override;
    std::optional<QString> statusBanner() const override;
    void postStatus(const QString& message) override;

    ConnectionView connectionView() const override;
    QString socketPath() const override { return QString::fromStdString(store_.socketPath()); }
    LaunchConnection connection() const override;
    std::optional<QString> discoveredBinaryPath() const override;
    void rediscoverBinary() override {}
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
    void quickSpawn(const QString& prompt, std::function<void(bool created)> done) override;

    // ---- Window chrome (StoreWindowChrome.cpp) ----
    bool showsConnectionProgress() const override;
    bool isSnapshotDelayed() const override;
    void addWorkspaceWindow(QWidget* window) override;
    void removeWorkspaceWindow(QWidget* window) override;
    // The owner-question watch of the board shown in `window`.
    void startWindowTasks(QWidget* window) override;

  private:
    store::QuorAppStore& store_;
    AppSection archiveReturn_ = AppSection::agents;
    std::optional<SheetName> sheet_;
    bool palette_ = false;
    // The agents section while it is shown; the window owns it.
    QPointer<AgentsSection> agents_;
};

// What the program entry hands the store for a launch connection.
store::WorkspaceConnection workspaceConnection(const LaunchConnection& connection);

}  // namespace quorlex::shell
