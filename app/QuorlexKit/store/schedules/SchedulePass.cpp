/*
 * Gathers what a background schedule pass needs from this process into one PassEnvironment: the
 * enrolled daemons, the local socket, and callbacks for starting the daemon, refreshing leases and
 * logging. The callbacks own their data, because they run after the function that built them has
 * returned.
 */
#include "store/schedules/SchedulePass.hpp"

#include <memory>

#include <QCoreApplication>
#include <QSettings>

#include "client/DaemonProcessManager.hpp"
#include "client/Environment.hpp"
#include "client/UnixSocketTransport.hpp"
#include "store/router/AutomaticRadozuEnrollment.hpp"
#include "store/SettingsDictionary.hpp"

namespace quorlex::store {

namespace {

QCoro::Task<void> startLocal(std::string socket, client::Environment environment,
                             std::string appDir) {
    // The manager lives in the coroutine frame, so it stays alive until the awaited start has
    // finished.
    client::DaemonProcessManager manager;
    co_await manager.startLocalDaemon(std::move(socket), std::move(environment),
                                      std::move(appDir));
}

}  // namespace

QCoro::Task<void> refreshAutomaticAccountLeases(client::QuorRadozuClient radozu,
                                                std::optional<std::string> enrolledValue) {
    // Sending the computed list again renews what the router holds; no state is known yet.
    co_await AutomaticRadozuEnrollment::syncAutomaticRadozus(
        std::make_shared<client::QuorRadozuClient>(std::move(radozu)), std::move(enrolledValue));
}

std::map<std::string, std::string> enrolledRadozus() {
    // A default QSettings takes its location from the application's organization and name, so
    // those must be set before this runs.
    QSettings settings;
    return textDictionary(&settings, QString::fromLatin1(schedules::coordinator::enrolmentKey));
}

schedules::PassEnvironment schedulePassOfThisProcess() {
    schedules::PassEnvironment pass;
    // One reading of the environment serves both the socket path and the daemon start, so the two
    // cannot disagree.
    const client::Environment environment = client::processEnvironment();
    pass.enrolled = enrolledRadozus();
    pass.localSocket = client::UnixSocketTransport::defaultSocketPath(environment);
    const std::string appDir = QCoreApplication::applicationDirPath().toStdString();
    // The lambda is no coroutine itself: it copies its captures into startLocal's parameters, so
    // the returned task does not depend on the lambda staying alive.
    pass.startLocalRadozu = [environment, appDir](std::string socket) {
        return startLocal(std::move(socket), environment, appDir);
    };
    pass.refreshLeases = refreshAutomaticAccountLeases;
    pass.log = schedules::systemLog;
    return pass;
}

}  // namespace quorlex::store
