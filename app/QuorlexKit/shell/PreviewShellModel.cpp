/*
 * Keeps the shell's state in memory and answers the shell's questions from it. State setters store
 * their value and emit changed(), on which listeners read the model again; the window list is kept
 * without a signal. Choosing a connection only records it, with no socket or request opened here,
 * and connectionView turns that record into what primaryItemCommand and switcherReadout go by.
 */
#include "shell/PreviewShellModel.hpp"

#include <QTimer>

namespace quorlex::shell {

namespace {

// Goes to QTimer::singleShot as milliseconds, so a status message stays for 2.8 seconds.
constexpr int statusSeconds = 2800;

}  // namespace

PreviewShellModel::PreviewShellModel(LaunchConnection connection, StateSnapshot snapshot,
                                     QString socketPath, QObject* parent)
    : WorkspaceShellModel(parent),
      connection_(std::move(connection)),
      snapshot_(std::move(snapshot)),
      socketPath_(std::move(socketPath)) {}

void PreviewShellModel::setDiscoveredBinaryPath(std::optional<QString> path) {
    discoveredBinary_ = std::move(path);
    emit changed();
}

void PreviewShellModel::setCanToggleCompanionTerminal(bool can) {
    canToggleCompanion_ = can;
    emit changed();
}

void PreviewShellModel::selectWorkspace(AppSection section) {
    // The return section is recorded only on entering the board from elsewhere. Going from
    // schedules to the board and selecting the board again still leaves schedules recorded, so
    // closeBoardArchive goes back there.
    if (section == AppSection::board && section_ != AppSection::board) archiveReturn_ = section_;
    section_ = section;
    emit changed();
}

// Unlike selectWorkspace, this leaves archiveReturn_ as it was.
void PreviewShellModel::setSelectedSection(AppSection section) {
    section_ = section;
    emit changed();
}

void PreviewShellModel::closeBoardArchive() { selectWorkspace(archiveReturn_); }

void PreviewShellModel::setActiveSheet(std::optional<SheetName> sheet) {
    // An unchanged value emits nothing, so a listener that writes the same sheet back while
    // handling changed() does not start a loop.
    if (sheet_ == sheet) return;
    sheet_ = std::move(sheet);
    emit changed();
}

void PreviewShellModel::setCommandPalettePresented(bool presented) {
    if (palette_ == presented) return;
    palette_ = presented;
    emit changed();
}

void PreviewShellModel::setTerminalMode(TerminalDisplayMode mode) {
    if (terminalMode_ == mode) return;
    terminalMode_ = mode;
    emit changed();
}

std::optional<PrimaryItemCommand> PreviewShellModel::primaryItemCommand() const {
    return primaryItemFor(connectionView().kind, section_);
}

void PreviewShellModel::startFirstSession() { setActiveSheet(QStringLiteral("newSession")); }

void PreviewShellModel::setErrorBanner(std::optional<QString> message) {
    errorBanner_ = std::move(message);
    emit changed();
}

void PreviewShellModel::postStatus(const QString& message) {
    statusBanner_ = message;
    emit changed();
    // Each message has its own timer, which clears the banner only if it still shows that text.
    // With A posted at 0 ms and B at 1000 ms, A's timer finds B at 2800 and leaves it, and B goes
    // at 3800. Passing the model as context drops the timer if the model is destroyed first.
    QTimer::singleShot(statusSeconds, this, [this, message] {
        if (statusBanner_ != message) return;
        statusBanner_.reset();
        emit changed();
    });
}

ConnectionView PreviewShellModel::connectionView() const {
    if (connection_.kind == LaunchConnection::Kind::preview)
        return {ConnectionView::Kind::offlineDemo, QStringLiteral("Preview Mode"), std::nullopt};
    // Every kind other than preview reads as disconnected, a remote connection with its endpoint
    // included.
    return {ConnectionView::Kind::disconnected, QStringLiteral("Offline"),
            QStringLiteral("This build opens only the sample workspace so far. Start it with quor --demo.")};
}

void PreviewShellModel::connectLocalSocket(const QString& path) {
    // Replaces the whole record, so the endpoint and token of an earlier remote connection do not
    // linger.
    connection_ = LaunchConnection{};
    socketPath_ = path;
    emit changed();
}

void PreviewShellModel::connectRemoteHTTP(const QString& endpoint, const QString& bearerToken) {
    connection_ = LaunchConnection{LaunchConnection::Kind::remote, endpoint.toStdString(),
                                   bearerToken.toStdString()};
    emit changed();
}

void PreviewShellModel::switchToDemoMode() {
    connection_ = LaunchConnection{LaunchConnection::Kind::preview, {}, {}};
    emit changed();
}

void PreviewShellModel::startLocalDaemon(const QString& path) { connectLocalSocket(path); }

void PreviewShellModel::setSwitcherStatus(AgentWorkspaceStatus agents,
                                          std::optional<std::int64_t> schedules) {
    agentStatus_ = agents;
    scheduleCount_ = schedules;
    emit changed();
}

WorkspaceSwitcherReadout PreviewShellModel::switcherReadout() const {
    const bool demo = connectionView().kind == ConnectionView::Kind::offlineDemo;
    // In the demo the schedule count is fixed at 1, whatever setSwitcherStatus stored; otherwise
    // the stored count is passed on, empty if none was given.
    return {agentStatus_, demo ? std::optional<std::int64_t>(1) : scheduleCount_,
            static_cast<std::int64_t>(snapshot_.profiles.size()),
            static_cast<std::int64_t>(snapshot_.devices.size())};
}

void PreviewShellModel::setShowsCompactSessionList(bool shows) {
    if (compactSessionList_ == shows) return;
    compactSessionList_ = shows;
    emit changed();
}

int PreviewShellModel::activeSessionsCount() const {
    int count = 0;
    for (const auto& session : snapshot_.sessions) count += isActiveWork(session.state) ? 1 : 0;
    return count;
}

int PreviewShellModel::pendingRequestCount() const {
    int count = 0;
    for (const auto& session : snapshot_.sessions) {
        // The comparison adds 1 or 0: one session waiting for permission, one for input and one in
        // another state give 2.
        count += session.state == AgentState::needs_permission || session.state == AgentState::needs_input;
    }
    return count;
}

// No session is started. The callback, when there is one, runs with false before this returns,
// after listeners have been told of the status message.
void PreviewShellModel::quickSpawn(const QuickSpawnRequest&, std::function<void(bool)> done) {
    postStatus(QStringLiteral("Sessions start once the workspace is connected."));
    if (done) done(false);
}

void PreviewShellModel::setConnectionFeedback(bool showsProgress, bool snapshotDelayed) {
    showsProgress_ = showsProgress;
    snapshotDelayed_ = snapshotDelayed;
    emit changed();
}

void PreviewShellModel::addWorkspaceWindow(QWidget* window) {
    // Removing first keeps each window in the list once and moves a repeated one to the end:
    // adding A to A, B gives B, A.
    removeWorkspaceWindow(window);
    windows_.push_back(window);
}

void PreviewShellModel::removeWorkspaceWindow(QWidget* window) { std::erase(windows_, window); }

}  // namespace quorlex::shell
