// The commands of the menu bar. One set of actions serves every workspace window's menu bar;
// their titles, presence and enabled states follow the model and the focused window's
// published values. Shortcuts use Ctrl where the other desktop uses Command, and Ctrl+Shift
// while a live terminal has the focus, so the terminal keeps Ctrl+D, Ctrl+R, Ctrl+K and the rest.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QKeyCombination>
#include <QObject>
#include <QPointer>

#include "shell/FocusedEditing.hpp"
#include "agents/SessionReadingActions.hpp"
#include "diagnostics/WorkspaceDiagnostics.hpp"
#include "shell/ShellModel.hpp"

class QAction;
class QMenuBar;
class QWidget;

namespace quorlex::shell {

class QuitCoordinator;
class WorkspaceWindow;

// Whether `widget` is inside a live terminal view, where app shortcuts take Ctrl+Shift.
bool isInsideTerminal(const QWidget* widget);

class MenuCommands : public QObject {
    Q_OBJECT
  public:
    struct Actions {
        QAction* newItem;
        QAction* closeWindow;
        QAction* quit;
        QAction* undo;
        QAction* redo;
        QAction* cut;
        QAction* copy;
        QAction* paste;
        QAction* selectAll;
        QAction* find;
        // Collapses the open reader's response groups.
        QAction* collapseGroups;
        // "Show Full Terminal" in the conversation mode, otherwise "Show Conversation".
        QAction* expandTerminal;
        // "Read Conversation History…", "Back to Session" while the reader is open.
        QAction* readHistory;
        // Present only while the session has an activity stream not already shown.
        QAction* showActivity;
        QAction* increaseText;
        QAction* decreaseText;
        QAction* resetText;
        QAction* agents;
        QAction* schedules;
        QAction* radozu;
        QAction* devices;
        QAction* openArchive;
        QAction* backFromArchive;
        QAction* palette;
        QAction* companionTerminal;
        QAction* syncNow;
        QAction* connectionSettings;
        QAction* agentSetup;
        QAction* about;
        QAction* performanceReport;
        QAction* profileDiagnostics;
        QAction* diagnosticLogs;
        QAction* crashReport;
        QAction* documentation;
        QAction* fleetGuide;
        // Only with a configured update feed.
        QAction* checkForUpdates;
    };

    // `updateFeed` is the configured feed's page; none, or one that is not an https address,
    // leaves "Check for Updates…" out.
    MenuCommands(WorkspaceShellModel& model, QuitCoordinator& quit,
                 std::optional<QString> updateFeed, QObject* parent = nullptr);

    // Adds the menus to a window's menu bar; the actions are shared.
    void populate(QMenuBar* bar);
    const Actions& actions() const { return actions_; }

    // The window whose published values the menus follow (normally the active one).
    void setFocusedWindow(WorkspaceWindow* window);
    WorkspaceWindow* focusedWindow() const { return focused_; }
    // Recomputes titles, presence and enabled states.
    void refresh();
    // Shortcuts for the focus now: Ctrl, or Ctrl+Shift inside a terminal.
    void applyShortcuts(bool terminalFocused);
    bool terminalShortcuts() const { return terminalShortcuts_; }
    // The writer whose files the Help items show; the app's own unless set.
    void setDiagnostics(std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics) {
        diagnostics_ = std::move(diagnostics);
    }

  private:
    QAction* action(const QString& title, std::function<void()> run,
                    std::optional<QKeyCombination> key = std::nullopt);
    void followApplicationFocus();
    void adjustTextSize(int step);
    bool sessionCommandsAvailable() const;
    std::optional<agents::SessionReadingActions> readingActions() const;
    void refreshEditing();
    using ReviewRequest = void (diagnostics::WorkspaceDiagnostics::*)(
        diagnostics::WorkspaceDiagnostics::ReviewHandler);
    // Runs the request on the diagnostics queue and `found` with its file on the main thread;
    // a failure shows `failure`, no file posts `none` when there is one.
    void reviewDiagnostics(ReviewRequest request, const QString& failure, const QString& none,
                           std::function<void(const QString& path)> found);
    // `reveal` shows the file selected in the file manager rather than opening it.
    void showDiagnosticsFile(const QString& path, const QString& failure, bool reveal);

    WorkspaceShellModel& model_;
    QuitCoordinator& quit_;
    std::optional<QString> updateFeed_;
    Actions actions_{};
    QPointer<WorkspaceWindow> focused_;
    // Shortcut keys without their modifiers: the first is the chord, the others alternates.
    std::vector<std::pair<QAction*, std::vector<QKeyCombination>>> keys_;
    std::vector<std::pair<QAction*, TextCommand>> textActions_;
    bool terminalShortcuts_ = false;
    std::shared_ptr<diagnostics::WorkspaceDiagnostics> diagnostics_ =
        diagnostics::WorkspaceDiagnostics::application();
};

}  // namespace quorlex::shell
