/*
 * Creates the menu actions once and keeps their titles, visibility, enabled state and shortcuts in
 * step with the model, the focused workspace window and the widget that has the keyboard. The
 * constructor makes them through action(), which records their keys, and then connects the signals
 * that lead to refresh(), refreshEditing() and applyShortcuts(). setFocusedWindow() chooses the
 * window whose focusedValues() supply the commands only a window can carry out. populate() just
 * places the finished actions in menus. Session commands check their conditions again when
 * triggered, since the state may have moved on after the last refresh.
 */
#include "shell/MenuCommands.hpp"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QDesktopServices>
#include <QMenuBar>
#include <QUrl>
#include <QWindow>

#include "diagnostics/WorkspaceDiagnostics.hpp"
#include "shell/AgentSetupSheet.hpp"
#include "shell/FileReveal.hpp"
#include "quor_version.hpp"
#include "shell/FocusedEditing.hpp"
#include "shell/QuitCoordinator.hpp"
#include "shell/WorkspaceWindow.hpp"
#include "terminal/TerminalTextSize.hpp"

namespace quorlex::shell {

namespace {

// Only the key matters in these chords. applyShortcuts() supplies the modifiers, which depend on
// where the focus is.
QKeyCombination key(Qt::Key k) { return QKeyCombination(Qt::NoModifier, k); }

// Only web pages reach the browser: a configured address of another scheme could name a
// local program or file.
std::optional<QUrl> httpsAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// The joined address is checked as a whole, so a configured site that is not https opens nothing.
void openDocumentationPath(const QString& path) {
    const QString site = AgentSetupSheet::documentationSite();
    if (site.isEmpty()) return;
    if (const auto url = httpsAddress(site + path)) QDesktopServices::openUrl(*url);
}

}  // namespace

// Walks from the widget itself up through its parents, so a child of a terminal counts too; null
// gives false. The class is matched by its full name as text, so renaming or moving TerminalView
// needs a change here that the compiler will not ask for.
bool isInsideTerminal(const QWidget* widget) {
    for (const QObject* at = widget; at; at = at->parent()) {
        if (at->inherits("quorlex::terminal::TerminalView")) return true;
    }
    return false;
}

// Order matters: the actions must exist, with `keys_` and `textActions_` filled, before
// applyShortcuts() and refresh() run at the end, because both work on what was recorded here.
MenuCommands::MenuCommands(WorkspaceShellModel& model, QuitCoordinator& quit,
                           std::optional<QString> updateFeed, QObject* parent)
    : QObject(parent), model_(model), quit_(quit) {
    // A feed that is absent or not an https address leaves `updateFeed_` empty, and then no update
    // action is made.
    if (updateFeed && httpsAddress(*updateFeed)) updateFeed_ = std::move(updateFeed);
    auto& a = actions_;
    a.newItem = action(QStringLiteral("New Session…"), [this] {
        // In the schedules section the command belongs to the window, which may offer none.
        // Elsewhere the model names the sheet to open, and a new session goes through
        // startFirstSession() instead of opening its sheet directly.
        if (model_.selectedSection() == AppSection::schedules) {
            if (focused_ && focused_->focusedValues().newSchedule) focused_->focusedValues().newSchedule->perform();
            return;
        }
        const auto command = model_.primaryItemCommand();
        if (!command) return;
        if (command->sheet == QStringLiteral("newSession")) model_.startFirstSession();
        else model_.setActiveSheet(command->sheet);
    }, key(Qt::Key_N));
    a.closeWindow = action(QStringLiteral("Close Window"), [] {
        if (QWidget* window = QApplication::activeWindow()) window->close();
    }, key(Qt::Key_W));
    a.quit = action(QStringLiteral("Quit QUOR"), [this] { quit_.requestQuit(); }, key(Qt::Key_Q));
    a.quit->setMenuRole(QAction::QuitRole);
    // Redo is Ctrl+Y so that, with Ctrl+Shift in a terminal, it stays apart from undo.
    a.undo = action(QStringLiteral("Undo"), [] { performEditStep(QApplication::focusWidget(), EditStep::undo); },
                    key(Qt::Key_Z));
    a.redo = action(QStringLiteral("Redo"), [] { performEditStep(QApplication::focusWidget(), EditStep::redo); },
                    key(Qt::Key_Y));
    // Besides making the action, this pairs it with its command. refreshEditing() uses the pair to
    // ask whether the command is possible, and applyShortcuts() to find the actions that lose
    // their keys in a terminal.
    const auto textAction = [this](const char* title, TextCommand command, Qt::Key key) {
        QAction* created = action(QString::fromUtf8(title),
                                  [command] { performText(QApplication::focusWidget(), command); },
                                  QKeyCombination(Qt::ControlModifier, key));
        textActions_.push_back({created, command});
        return created;
    };
    a.cut = textAction("Cut", TextCommand::cut, Qt::Key_X);
    a.copy = textAction("Copy", TextCommand::copy, Qt::Key_C);
    a.paste = textAction("Paste", TextCommand::paste, Qt::Key_V);
    a.selectAll = textAction("Select All", TextCommand::selectAll, Qt::Key_A);
    a.find = action(QStringLiteral("Find in Board Archive…"), [this] {
        if (focused_ && focused_->focusedValues().findOnBoard) focused_->focusedValues().findOnBoard();
    }, key(Qt::Key_F));
    a.collapseGroups = action(QStringLiteral("Collapse All Response Groups"), [this] {
        const auto reading = readingActions();
        // `reader` and `collapse` may each be empty, so both are tested before the call.
        if (!sessionCommandsAvailable() || !reading || !reading->reader || !reading->reader->canCollapse ||
            !reading->reader->collapse)
            return;
        reading->reader->collapse();
    });
    a.expandTerminal = action(QStringLiteral("Show Full Terminal"), [this] {
        const auto reading = readingActions();
        if (!sessionCommandsAvailable() || !reading || !reading->canExpandTerminal) return;
        // Both the full terminal and the activity stream lead back to the conversation; only the
        // conversation leads to the full terminal. refresh() chooses the title by the same rule.
        model_.setTerminalMode(model_.terminalMode() == TerminalDisplayMode::conversation
                                   ? TerminalDisplayMode::fullTerminal
                                   : TerminalDisplayMode::conversation);
        refresh();
    }, key(Qt::Key_J));
    a.readHistory = action(QStringLiteral("Read Conversation History…"), [this] {
        // Read again: the session on screen may have changed since the menu was built.
        const auto reading = readingActions();
        if (!sessionCommandsAvailable() || !reading || !reading->toggleHistory) return;
        reading->toggleHistory();
        refresh();
    });
    a.showActivity = action(QStringLiteral("Show Session Activity"), [this] {
        const auto reading = readingActions();
        if (!sessionCommandsAvailable() || !reading || !reading->canShowActivity) return;
        model_.setTerminalMode(TerminalDisplayMode::streamOnly);
        refresh();
    });
    a.increaseText = action(QStringLiteral("Increase Terminal Text Size"), [this] { adjustTextSize(+1); }, key(Qt::Key_Equal));
    // Adds a second key to the action just made, so this line must directly follow it: back() is
    // the last entry in `keys_`. Keyboards differ in whether plus needs Shift, and both keys now
    // work.
    keys_.back().second.push_back(key(Qt::Key_Plus));
    a.decreaseText = action(QStringLiteral("Decrease Terminal Text Size"), [this] { adjustTextSize(-1); }, key(Qt::Key_Minus));
    // Storing no value clears the chosen size rather than saving a particular number as the
    // default.
    a.resetText = action(QStringLiteral("Reset Terminal Text Size"), [this] {
        if (sessionCommandsAvailable()) terminal::TerminalTextSize::shared().store(std::nullopt);
    }, key(Qt::Key_0));
    // A window that can move the focus to its agent sessions does so; without one, the model just
    // switches the section.
    a.agents = action(QStringLiteral("Agents"), [this] {
        if (focused_ && focused_->focusedValues().focusAgentSessions) focused_->focusedValues().focusAgentSessions();
        else model_.selectWorkspace(AppSection::agents);
    }, key(Qt::Key_1));
    a.schedules = action(QStringLiteral("Schedules"), [this] { model_.selectWorkspace(AppSection::schedules); }, key(Qt::Key_2));
    a.radozu = action(QStringLiteral("Radozu"), [this] { model_.setSelectedSection(AppSection::radozu); }, key(Qt::Key_3));
    a.devices = action(QStringLiteral("Devices in Radozu"), [this] { model_.setSelectedSection(AppSection::devices); }, key(Qt::Key_4));
    a.openArchive = action(QStringLiteral("Open Board Archive"), [this] { model_.selectWorkspace(AppSection::board); });
    a.backFromArchive = action(QStringLiteral("Back to Agents"), [this] { model_.closeBoardArchive(); }, key(Qt::Key_BracketLeft));
    a.palette = action(QStringLiteral("Command Palette…"), [this] {
        model_.setCommandPalettePresented(!model_.isCommandPalettePresented());
    }, key(Qt::Key_K));
    a.companionTerminal = action(QStringLiteral("Show or Hide Agent Terminal"), [this] { model_.toggleCompanionTerminal(); }, key(Qt::Key_D));
    a.syncNow = action(QStringLiteral("Sync Now"), [this] { model_.syncNow(); }, key(Qt::Key_R));
    a.connectionSettings = action(QStringLiteral("Connection Settings…"), [this] {
        model_.setActiveSheet(QStringLiteral("connectionSettings"));
    });
    a.agentSetup = action(QStringLiteral("Use with Coding Agents…"), [this] { model_.setActiveSheet(QStringLiteral("agentSetup")); });
    using diagnostics::WorkspaceDiagnostics;
    a.performanceReport = action(QStringLiteral("Open Performance Report"), [this] {
        const QString failure = QStringLiteral("The performance report could not be opened.");
        reviewDiagnostics(&WorkspaceDiagnostics::performanceReportForReview, failure, {},
                          [this, failure](const QString& path) { showDiagnosticsFile(path, failure, false); });
    });
    a.profileDiagnostics = action(QStringLiteral("Profile Diagnostics…"), [this] {
        model_.setActiveSheet(QStringLiteral("profileDiagnostics"));
    });
    a.diagnosticLogs = action(QStringLiteral("Open Diagnostic Logs"), [this] {
        const QString failure = QStringLiteral("The local diagnostic log could not be opened.");
        reviewDiagnostics(&WorkspaceDiagnostics::fileForReview, failure, {},
                          [this, failure](const QString& path) { showDiagnosticsFile(path, failure, true); });
    });
    // This is the one report with a text for the "none" outcome. The other two pass an empty one,
    // and reviewDiagnostics() then stays silent.
    a.crashReport = action(QStringLiteral("Show Latest Crash or Hang Report"), [this] {
        const QString failure = QStringLiteral("The crash reports could not be read.");
        reviewDiagnostics(&WorkspaceDiagnostics::latestCrashReportForReview, failure,
                          QStringLiteral("There are no QUOR crash or hang reports on this computer."),
                          [this, failure](const QString& path) { showDiagnosticsFile(path, failure, true); });
    });
    a.about = action(QStringLiteral("About QUOR"), [] {
        QMessageBox::about(QApplication::activeWindow(), QStringLiteral("About QUOR"),
                           QStringLiteral("QUOR ") + QStringLiteral(QUOR_VERSION) +
                               QStringLiteral("\nA workspace for supervising coding agents."));
    });
    a.about->setMenuRole(QAction::AboutRole);
    a.documentation = action(QStringLiteral("QUOR Documentation"), [] { openDocumentationPath(QStringLiteral("/docs")); });
    a.fleetGuide = action(QStringLiteral("Cloudflare Tunnel Fleet Guide"), [] { openDocumentationPath(QStringLiteral("/docs/devices")); });
    // Null marks the action as absent, and populate() tests for it before adding the item and its
    // separator.
    a.checkForUpdates = nullptr;
    if (updateFeed_) {
        // The feed's page opens in the browser; nothing is downloaded or run.
        a.checkForUpdates = action(QStringLiteral("Check for Updates…"), [this] {
            if (const auto url = httpsAddress(*updateFeed_)) QDesktopServices::openUrl(*url);
        });
    }
    connect(&model_, &WorkspaceShellModel::changed, this, &MenuCommands::refresh);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &MenuCommands::followApplicationFocus);
    // `now` is null when the application loses the focus. The shortcuts then keep their form, but
    // the editing commands are still updated, and with no focus widget they become disabled.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) {
                // A menu or drop-down opened over the terminal leaves the keys where they were,
                // so the menus show the form that works where the focus goes back to.
                if (now && now->window()->windowType() != Qt::Popup)
                    applyShortcuts(isInsideTerminal(now));
                refreshEditing();
            });
    // Starts with the plain Ctrl form. Until this call the actions have no shortcuts, because
    // action() only records the keys.
    applyShortcuts(false);
    refresh();
}

// The action is owned by this object. One made without a chord gets no entry in `keys_`, so
// applyShortcuts() never touches it.
QAction* MenuCommands::action(const QString& title, std::function<void()> run,
                              std::optional<QKeyCombination> chord) {
    auto* created = new QAction(title, this);
    connect(created, &QAction::triggered, this, [run = std::move(run)] { run(); });
    if (chord) keys_.push_back({created, {*chord}});
    return created;
}

// The menus belong to the bar, while the actions stay with this object, so a change made by
// refresh() shows wherever an action was added.
void MenuCommands::populate(QMenuBar* bar) {
    auto& a = actions_;
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addAction(a.newItem);
    file->addSeparator();
    file->addAction(a.closeWindow);
    file->addAction(a.quit);
    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->addActions({a.undo, a.redo});
    edit->addSeparator();
    edit->addActions({a.cut, a.copy, a.paste, a.selectAll});
    edit->addSeparator();
    edit->addAction(a.find);
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->addActions({a.collapseGroups, a.expandTerminal, a.readHistory, a.showActivity});
    view->addSeparator();
    view->addActions({a.increaseText, a.decreaseText, a.resetText});
    QMenu* workspace = bar->addMenu(QStringLiteral("&Workspace"));
    workspace->addActions({a.agents, a.schedules, a.radozu, a.devices});
    workspace->addSeparator();
    workspace->addActions({a.openArchive, a.backFromArchive, a.palette, a.companionTerminal,
                           a.syncNow, a.connectionSettings});
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(a.agentSetup);
    help->addSeparator();
    help->addActions({a.performanceReport, a.profileDiagnostics, a.diagnosticLogs, a.crashReport,
                      a.documentation, a.fleetGuide});
    if (a.checkForUpdates) {
        help->addSeparator();
        help->addAction(a.checkForUpdates);
    }
    help->addSeparator();
    help->addAction(a.about);
    // A menu about to open shows the state of this very moment.
    for (QMenu* menu : {file, edit, view, workspace, help})
        connect(menu, &QMenu::aboutToShow, this, &MenuCommands::refresh);
}

// Climbs from a dialog to its parent's window until it meets a workspace window or a window
// without a parent. If no workspace window is found, as when the application is not active, the
// last one stays focused and the menus keep acting on it.
void MenuCommands::followApplicationFocus() {
    QWidget* active = QApplication::activeWindow();
    // A sheet's menus follow the window it belongs to.
    while (active && !qobject_cast<WorkspaceWindow*>(active) && active->parentWidget())
        active = active->parentWidget()->window();
    if (auto* window = qobject_cast<WorkspaceWindow*>(active)) setFocusedWindow(window);
}

// The old window is disconnected first, so that its later changes no longer refresh menus that now
// describe another one. Null is accepted and leaves the window-specific commands disabled or
// hidden.
void MenuCommands::setFocusedWindow(WorkspaceWindow* window) {
    if (focused_ == window) return;
    if (focused_) disconnect(focused_, &WorkspaceWindow::focusedValuesChanged, this, nullptr);
    focused_ = window;
    if (window) connect(window, &WorkspaceWindow::focusedValuesChanged, this, &MenuCommands::refresh);
    refresh();
}

// The common condition for commands on the session on screen. An open modal blocks them even while
// a session is selected.
bool MenuCommands::sessionCommandsAvailable() const {
    return model_.selectedSection() == AppSection::agents && model_.hasSelectedSession() && !model_.isModalUp();
}

// Calls the window's provider anew each time instead of keeping its answer. No value means no
// focused window or no provider; a provider may also answer with none.
std::optional<agents::SessionReadingActions> MenuCommands::readingActions() const {
    if (!focused_ || !focused_->focusedValues().sessionReadingActions) return std::nullopt;
    return focused_->focusedValues().sessionReadingActions();
}

// Kept apart from refresh() because a focus change inside a window alters only these actions. It
// runs on each focus change and at each full refresh.
void MenuCommands::refreshEditing() {
    QWidget* focus = QApplication::focusWidget();
    actions_.undo->setEnabled(canEditStep(focus, EditStep::undo));
    actions_.redo->setEnabled(canEditStep(focus, EditStep::redo));
    for (const auto& [target, command] : textActions_) target->setEnabled(canPerformText(focus, command));
}

// Computes the whole menu state from scratch, so it can run at any time and in any order with
// other changes. It only sets properties of the actions and leaves the model alone.
void MenuCommands::refresh() {
    auto& a = actions_;
    const bool modal = model_.isModalUp();
    const AppSection section = model_.selectedSection();
    const FocusedValues* values = focused_ ? &focused_->focusedValues() : nullptr;

    // Schedules are tested before the model's own primary command, in the same order as the
    // action's handler, so the title matches what the action does. With neither available the item
    // is hidden.
    if (section == AppSection::schedules) {
        a.newItem->setText(QStringLiteral("New Schedule…"));
        a.newItem->setVisible(true);
        a.newItem->setEnabled(values && values->newSchedule.has_value());
    } else if (const auto command = model_.primaryItemCommand()) {
        a.newItem->setText(command->title);
        a.newItem->setVisible(true);
        a.newItem->setEnabled(!modal);
    } else {
        a.newItem->setVisible(false);
    }
    a.find->setVisible(values && values->findOnBoard);
    a.find->setEnabled(values && values->findOnBoard);
    const bool sessionCommands = sessionCommandsAvailable();
    for (QAction* textSize : {a.increaseText, a.decreaseText, a.resetText}) textSize->setEnabled(sessionCommands);
    const auto reading = readingActions();
    const TerminalDisplayMode mode = model_.terminalMode();
    a.collapseGroups->setEnabled(sessionCommands && reading && reading->reader && reading->reader->canCollapse);
    a.expandTerminal->setText(mode == TerminalDisplayMode::conversation ? QStringLiteral("Show Full Terminal")
                                                                        : QStringLiteral("Show Conversation"));
    a.expandTerminal->setEnabled(sessionCommands && reading && reading->canExpandTerminal);
    // Hidden while the activity stream is already showing, since choosing it would change nothing.
    // The enabled state is set separately, so the item can be visible but greyed while a modal is
    // up.
    a.showActivity->setVisible(reading && reading->canShowActivity && mode != TerminalDisplayMode::streamOnly);
    a.showActivity->setEnabled(sessionCommands);
    // The same action enters and leaves the history, so its title has to follow the present state.
    a.readHistory->setText(reading && reading->readingHistory ? QStringLiteral("Back to Session")
                                                              : QStringLiteral("Read Conversation History…"));
    a.readHistory->setEnabled(sessionCommands && reading.has_value());
    refreshEditing();
    a.agents->setEnabled(!modal);
    a.openArchive->setEnabled(!modal);
    a.backFromArchive->setVisible(section == AppSection::board);
    a.backFromArchive->setText(QStringLiteral("Back to ") + sectionTitle(model_.archiveReturnSection()));
    a.companionTerminal->setEnabled(model_.canToggleCompanionTerminal());
}

// Gives each recorded key its modifiers anew: N becomes Ctrl+N normally and Ctrl+Shift+N in a
// terminal, where plain Ctrl keys must reach the program. The text size action gets two sequences,
// one for each of its keys.
void MenuCommands::applyShortcuts(bool terminalFocused) {
    terminalShortcuts_ = terminalFocused;
    const Qt::KeyboardModifiers modifiers =
        terminalFocused ? (Qt::ControlModifier | Qt::ShiftModifier) : Qt::ControlModifier;
    for (auto& [target, chords] : keys_) {
        // A terminal keeps its own copy and paste keys (Ctrl+C is the program's interrupt).
        const bool text = std::any_of(textActions_.begin(), textActions_.end(),
                                      [target = target](const auto& entry) { return entry.first == target; });
        // An empty list removes the shortcuts left from the other form. Just skipping the action
        // would keep Ctrl+C bound to Copy; the next call with false puts them back.
        if (terminalFocused && text) {
            target->setShortcuts({});
            continue;
        }
        QList<QKeySequence> sequences;
        for (const QKeyCombination& chord : chords)
            sequences.push_back(QKeySequence(QKeyCombination(modifiers, chord.key())));
        target->setShortcuts(sequences);
    }
}

// The step is +1 or -1 and is applied to the stored size. The check is needed here because a
// shortcut can arrive before the next refresh disables the action.
void MenuCommands::adjustTextSize(int step) {
    if (!sessionCommandsAvailable()) return;
    using terminal::TerminalTextSize;
    TerminalTextSize::shared().store(TerminalTextSize::adjusted(TerminalTextSize::stored(), step));
}

// `request` points to the WorkspaceDiagnostics method to run, so the reports share one path for
// their outcomes: `found` gets the file's path, `none` is posted as a status if not empty, and
// `failure` goes to the error banner.
void MenuCommands::reviewDiagnostics(ReviewRequest request, const QString& failure, const QString& none,
                                     std::function<void(const QString& path)> found) {
    using Review = diagnostics::WorkspaceDiagnostics::ReviewFile;
    // The answer may come after this object is gone. The pointer then reads as null and the result
    // is dropped, which also protects `found`, whose callers capture `this`.
    QPointer<MenuCommands> self(this);
    auto apply = [self, failure, none, found = std::move(found)](const Review& review) {
        if (!self) return;
        switch (review.outcome) {
            case Review::Outcome::found:
                found(QString::fromStdString(review.path));
                break;
            case Review::Outcome::none:
                if (!none.isEmpty()) self->model_.postStatus(none);
                break;
            case Review::Outcome::failed:
                self->model_.setErrorBanner(failure);
                break;
        }
    };
    // The answer comes on the diagnostics queue; it is applied on the main thread.
    ((*diagnostics_).*request)([apply = std::move(apply)](const Review& review) {
        // Without an application object there is no main thread queue to post to, so an answer
        // that arrives during shutdown is discarded. The review is captured by copy because the
        // queued call runs after this callback has returned.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [apply, review] { apply(review); }, Qt::QueuedConnection);
    });
}

// Without `reveal` the file opens in its default application, and success is known at once.
void MenuCommands::showDiagnosticsFile(const QString& path, const QString& failure, bool reveal) {
    if (!reveal) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) model_.setErrorBanner(failure);
        return;
    }
    // The file is shown selected in the file manager, whose answer comes later.
    QPointer<MenuCommands> self(this);
    // The banner appears only if neither the file nor its folder could be shown, since
    // revealInFileManager() tries the folder before it reports false.
    revealInFileManager(path, [self, failure](bool shown) {
        if (self && !shown) self->model_.setErrorBanner(failure);
    });
}

}  // namespace quorlex::shell
