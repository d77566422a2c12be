// What the windows, menus and tray of the shell read and ask of the workspace. The app store
// implements this interface (an adaptor forwarding to its own members); the shell never holds
// workspace state itself. `changed` is emitted after any member below may read differently.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

class QDialog;
class QWidget;

#include "model/Enumerations.hpp"
#include "shell/LaunchOptions.hpp"
#include "shell/QuickSpawn.hpp"
#include "shell/TrayQuota.hpp"
#include "shell/WorkspaceSwitcherReadout.hpp"

namespace quorlex::shell {

// The sheets the root window presents, by the store's sheet names ("connectionSettings",
// "agentSetup", "newSession", ...).
using SheetName = QString;

struct PrimaryItemCommand {
    QString title;
    SheetName sheet;
};

struct ConnectionView {
    enum class Kind { liveSocket, remoteHTTP, offlineDemo, disconnected };
    Kind kind = Kind::disconnected;
    QString shortLabel;
    // Why the workspace is disconnected; none shows an empty area.
    std::optional<QString> issue;
    bool isLive() const { return kind == Kind::liveSocket || kind == Kind::remoteHTTP; }
};

class WorkspaceShellModel : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    // ---- Sections ----
    virtual AppSection selectedSection() const = 0;
    // Selecting with everything that goes with it (the board archive remembers where from).
    virtual void selectWorkspace(AppSection section) = 0;
    // Writes the section alone.
    virtual void setSelectedSection(AppSection section) = 0;
    virtual AppSection archiveReturnSection() const = 0;
    virtual void closeBoardArchive() = 0;

    // ---- Presentation ----
    virtual std::optional<SheetName> activeSheet() const = 0;
    virtual void setActiveSheet(std::optional<SheetName> sheet) = 0;
    virtual bool isCommandPalettePresented() const = 0;
    virtual void setCommandPalettePresented(bool presented) = 0;
    virtual std::optional<PrimaryItemCommand> primaryItemCommand() const = 0;
    virtual void startFirstSession() = 0;
    // A sheet the model builds itself (the window registers the others); none when it has none.
    virtual QDialog* makeSheet(const SheetName& /*name*/, QWidget* /*parent*/) { return nullptr; }
    // The header's usage meters, following the workspace; none when the model has none.
    virtual QWidget* makeCapacityBar(QWidget* /*parent*/) { return nullptr; }
    // The command palette for one showing, laid over `parent`; none when the model has none.
    virtual QWidget* makeCommandPalette(QWidget* /*parent*/) { return nullptr; }
    virtual bool canToggleCompanionTerminal() const = 0;
    virtual void toggleCompanionTerminal() = 0;
    // Moves the keyboard to the session list of the agents section, once it is shown.
    virtual void focusAgentSessions() {}
    virtual std::optional<QString> errorBanner() const = 0;
    virtual void setErrorBanner(std::optional<QString> message) = 0;
    virtual std::optional<QString> statusBanner() const = 0;
    virtual void postStatus(const QString& message) = 0;

    // ---- Terminal display mode (the View menu's reading items) ----
    // How the session on screen shows: conversation, full terminal or its activity stream.
    virtual TerminalDisplayMode terminalMode() const = 0;
    virtual void setTerminalMode(TerminalDisplayMode mode) = 0;

    // ---- Connection ----
    virtual ConnectionView connectionView() const = 0;
    virtual QString socketPath() const = 0;
    virtual LaunchConnection connection() const = 0;
    virtual std::optional<QString> discoveredBinaryPath() const = 0;
    virtual void rediscoverBinary() = 0;
    virtual void connectLocalSocket(const QString& path) = 0;
    virtual void connectRemoteHTTP(const QString& endpoint, const QString& bearerToken) = 0;
    virtual void switchToDemoMode() = 0;
    virtual void startLocalDaemon(const QString& path) = 0;
    virtual void retryConnection() = 0;
    // An immediate snapshot read.
    virtual void syncNow() = 0;
    virtual bool hasSelectedSession() const = 0;

    // ---- Counts and quick work ----
    virtual int activeSessionsCount() const = 0;
    virtual int pendingRequestCount() const = 0;
    // The tray's model and effort choices as the workspace offers them now.
    virtual QuickSpawnChoices quickSpawnChoices() const { return {}; }
    // Starts a session from the tray; `done` reports whether it was created.
    virtual void quickSpawn(const QuickSpawnRequest& request, std::function<void(bool created)> done) = 0;
    // The tray's quota block as it reads at the current second.
    virtual std::vector<TrayQuotaRow> trayQuotaRows() const { return {}; }

    // ---- Window chrome: connection feedback, workspace windows, window tasks ----
    // An attempt to reach the daemon has run long enough to show progress.
    virtual bool showsConnectionProgress() const { return false; }
    // Workspace reads are slow although the daemon answers.
    virtual bool isSnapshotDelayed() const { return false; }
    // The top-level windows showing the workspace, so it can tell whether the board is seen.
    virtual void addWorkspaceWindow(QWidget* /*window*/) {}
    virtual void removeWorkspaceWindow(QWidget* /*window*/) {}
    // Starts the background work a window runs while it is open; it stops when `window` goes.
    virtual void startWindowTasks(QWidget* /*window*/) {}

    // ---- Header: the switcher's counts and the compact window's session list ----
    virtual WorkspaceSwitcherReadout switcherReadout() const { return {}; }
    // Whether a compact window shows the agents' session list in place of the workspace.
    virtual bool showsCompactSessionList() const { return false; }
    virtual void setShowsCompactSessionList(bool /*shows*/) {}

    // A sheet or the palette is up: items that would change the workspace under it wait.
    bool isModalUp() const { return activeSheet().has_value() || isCommandPalettePresented(); }

  signals:
    void changed();
};

// The titles of the sections as menus and the switcher show them.
QString sectionTitle(AppSection section);

// The window's primary item for a section: the connection settings in every section while
// disconnected; in the router section a new session while the first-session hand-off shows.
std::optional<PrimaryItemCommand> primaryItemFor(ConnectionView::Kind connection, AppSection section,
                                                bool firstSessionHandoff = false);

}  // namespace quorlex::shell
