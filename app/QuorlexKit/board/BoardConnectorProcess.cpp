/*
 * Builds the command line and environment for an install or a sign-in, runs it as a child process
 * and turns its end into a normal return or a BoardConnectorError. The run is a coroutine that
 * shares ownership of the child with active_, so stop() can end the child from outside while the
 * coroutine still waits for it and reports the result.
 */
#include "board/BoardConnectorProcess.hpp"

#include <QProcessEnvironment>

#include <qcoro/qcorosignal.h>

#include <filesystem>

#include "client/DaemonDiscovery.hpp"
#include "model/JsonFields.hpp"
#include "sys/private_files.hpp"

namespace quorlex::board {
namespace {

namespace fs = std::filesystem;

QString text(const std::string& s) { return QString::fromStdString(s); }

std::string folderOf(const std::string& home) { return (fs::path(home) / BoardConnectorProcess::folderUnderHome).string(); }

// The version a package.json names, or empty when it does not read.
std::string packageVersion(const fs::path& manifest) {
    std::string bytes;
    // A true result means the read failed, which counts as no version and so never equals the
    // pinned one.
    if (quor_sys::read_private_file(manifest.string(), bytes, quor_sys::kept_file_options(1024 * 1024)))
        return {};
    const Json json = Json::parse(bytes, nullptr, false);
    if (!json.is_object() || !json.contains("version") || !json["version"].is_string()) return {};
    return json["version"].get<std::string>();
}

// Compares path text only, so both sides must already be resolved: /a/b/c against /a/b gives c,
// while /a/x gives ../x and is refused.
bool inside(const fs::path& path, const fs::path& folder) {
    const auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

const std::vector<std::string>& BoardConnectorProcess::removedVariables() {
    static const std::vector<std::string> names = {"CI",          "NODE_OPTIONS",      "NODE_PATH", "BOARD_URL",
                                                   "BOARD_TOKEN", "VERCEL_AUTH_TOKEN", "VERCEL_TOKEN"};
    return names;
}

QString BoardConnectorProcess::failureText(Step step) {
    return step == Step::signIn
               ? QStringLiteral("Vercel sign-in did not finish. Try again or run the sign-in command on the Radozu host.")
               : QStringLiteral("Connector installation failed. Check Node.js 22.18+ and npm, then try again.");
}

// The installed program counts only when it resolves inside the connector folder to the
// command-line package at its pinned version: anything else there was not installed by us.
bool BoardConnectorProcess::hasPinnedProgram(const std::string& home) {
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(folderOf(home), ec);
    if (ec) return false;
    // Follows symbolic links and fails when the file does not exist, so a link in .bin that leads
    // out of the folder is caught by inside().
    const fs::path program = fs::canonical(fs::path(folderOf(home)) / programInFolder, ec);
    if (ec || !inside(program, folder) || !client::isExecutableFile(program.string())) return false;
    const std::string pinned = std::string(cliPackage).substr(std::string(cliPackage).find('@') + 1);
    return packageVersion(folder / "node_modules/vercel/package.json") == pinned;
}

BoardConnectorProcess::Launch BoardConnectorProcess::launchFor(Step step, const std::string& home,
                                                               client::Environment base, const std::string& socketPath,
                                                               const std::string& appDir) {
    Launch launch;
    // The real command is the first argument, which env looks up on the child's search path unless
    // it is a path itself. A missing npm or vercel therefore shows up as a nonzero exit and not as
    // a failure to start.
    launch.program = launcher;
    if (step == Step::signIn) {
        launch.arguments = {hasPinnedProgram(home) ? (fs::path(folderOf(home)) / programInFolder).string()
                                                   : std::string("vercel"),
                            "login"};
    } else {
        launch.arguments = {"npm",        "install",   "--prefix",    folderOf(home), "--ignore-scripts",
                            "--no-audit", "--no-fund", "--save-exact", boardPackage,   cliPackage};
    }
    launch.environment = client::daemonLaunchEnvironment(std::move(base), socketPath, appDir);
    // Removed after the daemon's environment is built, so a listed variable is dropped whichever
    // step put it there.
    for (const auto& name : removedVariables()) launch.environment.erase(name);
    launch.environment["VERCEL_TELEMETRY_DISABLED"] = "1";
    return launch;
}

BoardConnectorProcess::~BoardConnectorProcess() { stop(); }

void BoardConnectorProcess::stop() {
    // Only asks the child to end; active_ stays set until the run wakes up and clears it.
    if (active_ && active_->state() != QProcess::NotRunning) active_->terminate();
}

QCoro::Task<void> BoardConnectorProcess::run(Step step, std::string socketPath, client::Environment environment) {
    auto launch = launchFor(step, client::homeFolder(environment), environment, socketPath,
                            client::ownExecutableFolder());
    co_await run(step, std::move(launch));
}

QCoro::Task<void> BoardConnectorProcess::run(Step step, Launch launch) {
    QPointer<BoardConnectorProcess> self(this);
    // The frame keeps the child, so a holder that goes away mid-run leaves nothing dangling.
    auto process = std::make_shared<QProcess>();
    process->setProgram(text(launch.program));
    QStringList arguments;
    for (const auto& a : launch.arguments) arguments << text(a);
    process->setArguments(arguments);
    process->setWorkingDirectory(QStringLiteral("/"));
    QProcessEnvironment environment;
    for (const auto& [k, v] : launch.environment) environment.insert(text(k), text(v));
    process->setProcessEnvironment(environment);
    // With null devices the child reads end of file instead of waiting for input, and its output
    // cannot fill a pipe that nobody drains.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    active_ = process;
    // A child that cannot be started never finishes: its failure ends the wait in its place.
    auto failedToStart = std::make_shared<bool>(false);
    // Wakes the co_await below when the failure arrives after start() has returned. The lambda
    // holds a raw pointer because a shared one would make the child own itself through its own
    // connection.
    QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                     [failedToStart, p = process.get()](QProcess::ProcessError e) {
                         if (e != QProcess::FailedToStart || *failedToStart) return;
                         *failedToStart = true;
                         emit p->finished(-1, QProcess::CrashExit);
                     });
    process->start();
    // The failure may already have been reported inside start(); waiting then would miss the
    // signal and never resume.
    if (!*failedToStart) co_await qCoro(process.get(), &QProcess::finished);
    // The object may be gone by now, or a later run may have put its own child in active_, which
    // must stay.
    if (self && active_ == process) active_.reset();
    if (*failedToStart) throw BoardConnectorError(process->errorString().toStdString());
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        throw BoardConnectorError(failureText(step).toStdString());
}

}  // namespace quorlex::board
