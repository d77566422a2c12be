/*
 * Installs and removes a systemd user timer that starts the app's schedule pass. Registering
 * writes both units first, then asks for a user manager, reloads if a file changed, and enables
 * the timer unless it is enabled already. Removal runs the other way: the timer is disabled, the
 * files are unlinked and the manager reloads. Everything asked of systemd goes through one
 * blocking helper, and the state is read from the words systemctl prints.
 */
#include "schedules/LoginItem.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "client/Environment.hpp"
#include "client/UnixSocketTransport.hpp"
#include "schedules/WorkScheduleError.hpp"
#include "sys/private_files.hpp"
#include "protocol/uuid.hpp"

#include <unistd.h>

#include <optional>

namespace quorlex::schedules {

namespace {

constexpr int systemctlTimeoutMs = 15000;

struct Ran {
    bool ok = false;
    std::string out;
};

// Blocks the calling thread while systemctl runs. A program that cannot start or overruns the
// limit yields empty output, which callers read as not enabled or no manager. Output is kept even
// on a failing exit code, because is-enabled and is-system-running print their answer and exit
// non-zero for states such as "disabled" or "degraded".
Ran systemctl(const LoginItemPlaces& places, const QStringList& arguments) {
    QProcess process;
    process.start(QString::fromStdString(places.systemctl),
                  QStringList{QStringLiteral("--user")} + arguments);
    if (!process.waitForFinished(systemctlTimeoutMs)) {
        process.kill();
        // Waits again after the kill so that the process has ended before QProcess is destroyed.
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
            process.readAllStandardOutput().trimmed().toStdString()};
}

bool isEnabled(const LoginItemPlaces& places) {
    // Only the exact word counts, so "enabled-runtime" or "static" is treated as not enabled.
    return systemctl(places, {QStringLiteral("is-enabled"), QString::fromLatin1(loginItemTimer)})
               .out == "enabled";
}

// systemd takes a quoted word with backslash escapes; a path with a space stays one argument.
std::string quoted(const std::string& word) {
    // For example, /opt/my app/50% becomes "/opt/my app/50%%", quotes included.
    std::string out = "\"";
    for (char c : word) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';  // a specifier otherwise
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string serviceUnitText(const LoginItemPlaces& places) {
    // The variable's name and value are quoted together as one word, while the flag stays outside
    // the executable's quotes to remain a separate argument.
    return "[Unit]\nDescription=QUOR recurring work\n\n[Service]\nType=oneshot\n"
           "Environment=" + quoted("QUOR_CONTROL_SOCKET=" + places.controlSocket) + "\n"
           "ExecStart=" + quoted(places.executable) + " --run-schedules\n";
}

std::string timerUnitText() {
    // The first delay counts from the start of the user manager, the second from the service's
    // last activation: a pass at about 1 minute is followed by one at about 6, each up to 30
    // seconds late.
    return std::string("[Unit]\nDescription=QUOR recurring work\n\n[Timer]\nOnStartupSec=1min\n"
                       "OnUnitActiveSec=5min\nAccuracySec=30s\nUnit=") +
           loginItemService + "\n\n[Install]\nWantedBy=timers.target\n";
}

namespace {

// What stands at a unit's path, or nothing when it is no regular file of a unit's size: a
// FIFO or a device there is never waited on or read, only replaced.
std::optional<std::string> contentOf(const std::string& path) {
    // Followed through links: see writeUnit.
    std::string bytes;
    if (quor_sys::read_private_file(path, bytes, quor_sys::kept_file_options(64 * 1024)))
        return std::nullopt;
    return bytes;
}

// True when a unit was written.
bool writeUnit(const std::string& folder, const char* name, const std::string& content) {
    const std::string path = folder + "/" + name;
    // An absent result never equals the content, so a missing or unreadable unit is written; an
    // identical one is left alone and causes no reload.
    if (contentOf(path) == content) return false;
    quor_sys::PrivateFileOptions options;
    options.refuse_link = false;  // unit folders are often links into a dotfiles tree
    if (quor_sys::write_private_file(path, content, quor_protocol::random_uuid_text(), options))
        throw WorkScheduleError("Could not write the background schedules' service files.");
    return true;
}

}  // namespace

LoginItemPlaces LoginItemPlaces::ofThisProcess() {
    const client::Environment environment = client::processEnvironment();
    LoginItemPlaces places;
    places.unitFolder = (QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/systemd/user"))
                            .toStdString();
    places.executable = QCoreApplication::applicationFilePath().toStdString();
    places.controlSocket = client::UnixSocketTransport::defaultSocketPath(environment);
    return places;
}

bool hasUserManager(const LoginItemPlaces& places) {
    // "offline" or nothing at all (no bus, no program): no manager to start passes.
    const std::string state = systemctl(places, {QStringLiteral("is-system-running")}).out;
    // Other states count as running, including "degraded", where some unit has failed but timers
    // still fire.
    return !state.empty() && state != "offline" && state != "unknown";
}

LoginItemState registerLoginItem(const LoginItemPlaces& places) {
    quor_sys::PrivateDirOptions folder;
    folder.existing = quor_sys::PrivateDirOptions::Existing::any_folder;
    if (quor_sys::make_private_dir(places.unitFolder, folder))
        throw WorkScheduleError("Could not write the background schedules' service files.");
    bool changed = writeUnit(places.unitFolder, loginItemService, serviceUnitText(places));
    // The write stands before the "||" so that it runs even when the service unit has already
    // changed; swapped, short-circuiting would skip the timer.
    changed = writeUnit(places.unitFolder, loginItemTimer, timerUnitText()) || changed;
    if (!hasUserManager(places)) return LoginItemState::noUserManager;
    // Reloading precedes enabling, since the manager would otherwise start the timer from
    // definitions it loaded earlier.
    if (changed) systemctl(places, {QStringLiteral("daemon-reload")});
    if (isEnabled(places)) return LoginItemState::enabled;
    systemctl(places, {QStringLiteral("enable"), QStringLiteral("--now"),
                       QString::fromLatin1(loginItemTimer)});
    // The enable command's own result is ignored; asking again decides whether it worked.
    if (!isEnabled(places))
        throw WorkScheduleError(
            "Could not turn on background schedules. Check systemctl --user status "
            "quor-schedules.timer, then try again.");
    return LoginItemState::enabled;
}

void unregisterLoginItem(const LoginItemPlaces& places) {
    const std::string timer = places.unitFolder + "/" + loginItemTimer;
    const std::string service = places.unitFolder + "/" + loginItemService;
    // Stops early only when both files are missing, so a single leftover unit is still cleaned up.
    if (::access(timer.c_str(), F_OK) != 0 && ::access(service.c_str(), F_OK) != 0) return;
    const bool manager = hasUserManager(places);
    // Disabling comes before the unlinking because systemctl needs the timer's file to find what
    // to disable.
    if (manager)
        systemctl(places, {QStringLiteral("disable"), QStringLiteral("--now"),
                           QString::fromLatin1(loginItemTimer)});
    ::unlink(timer.c_str());
    ::unlink(service.c_str());
    if (manager) systemctl(places, {QStringLiteral("daemon-reload")});
}

}  // namespace quorlex::schedules
