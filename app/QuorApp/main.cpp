// Entry point of the desktop app. One executable serves the windowless modes (answered before
// Qt starts, so they need no display) and the app itself.
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <tuple>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define QUOR_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUOR_LEAK_CHECK 1
#endif
#ifdef QUOR_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "client/BlockingWait.hpp"
#include "client/DaemonDiscovery.hpp"
#include "client/UnixSocketTransport.hpp"
#include "demo/DemoFixtures.hpp"
#include "diagnostics/CrashHandler.hpp"
#include "diagnostics/MainRunLoopMonitor.hpp"
#include "diagnostics/WorkspaceDiagnostics.hpp"
#include "quor_version.hpp"
#include "store/StoreNotifications.hpp"
#include "store/schedules/SchedulePass.hpp"
#include "store/schedules/SchedulesStore.hpp"
#include "shell/LaunchOptions.hpp"
#include "shell/QuitCoordinator.hpp"
#include "shell/StoreShellModel.hpp"
#include "shell/TrayIcon.hpp"
#include "shell/UsageReader.hpp"
#include "shell/WorkspaceScene.hpp"
#include "ui/EventLoop.hpp"
#include "ui/Painting.hpp"
#include "ui/Theme.hpp"

using namespace quorlex;

namespace {

int terminationPipe[2] = {-1, -1};

// How long a quit waits for the store's cancelled jobs to end; a cancelled read wakes at once,
// so only a job stuck on an uncancellable one uses it up.
constexpr auto quitGrace = std::chrono::milliseconds(100);

void onTermination(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(terminationPipe[1], &byte, 1);
}

int runReplyMode(const shell::LaunchDecision& decision) {
    const auto home = shell::accountHomeFolder();
    if (!decision.reply || !home) return 2;
    auto reply = shell::UsageReaderReply::accept(*decision.reply, *home, STDOUT_FILENO);
    if (!reply) return 2;
    // A reader still running at its deadline ends by the alarm's default action, unanswered.
    ::alarm(static_cast<unsigned>(reply->alarmSeconds()));
    return shell::runUsageReader(decision.reply->arguments, &*reply, {std::cout, std::cerr});
}

std::optional<std::string> configuredUpdateFeed() {
    const QVariant value = QSettings().value(QStringLiteral("updateFeedURL"));
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

std::int64_t nowSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// A termination is caught from the first moment, so one that comes while the app starts is not
// a kill; it waits in the pipe until the coordinator reads it.
void catchTermination() {
    if (::pipe2(terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// SIGTERM goes through the coordinator too: it saves what it can, then the app ends.
void quitOnTermination(shell::QuitCoordinator& quit) {
    if (terminationPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, &quit);
    QObject::connect(notifier, &QSocketNotifier::activated, &quit, [&quit] {
        char byte;
        while (::read(terminationPipe[0], &byte, 1) == 1) {
        }
        quit.terminate();
    });
}

// Both modes name the application alike, so they read the same settings.
void nameApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("Quor"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("local.quor"));
}

// One pass of the schedule runner, without a display; it prints nothing and ends with 0.
int runSchedulePass(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    nameApplication();
    try {
        client::waitForTask(schedules::coordinator::run(store::schedulePassOfThisProcess()));
    } catch (...) {
    }
    return 0;
}

// A display named but not reachable makes Qt abort while the application is built; its fatal
// message becomes one line and a plain failure. Other messages of that moment wait until the
// application stands, then go out as usual.
QtMessageHandler startupMessages = nullptr;
std::vector<std::tuple<QtMsgType, QString>> heldMessages;

void holdStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) {
        heldMessages.emplace_back(type, message);
        return;
    }
    std::cerr << "quor: could not open a window on the display";
    if (const char* display = std::getenv("DISPLAY")) std::cerr << " \"" << display << "\"";
    std::cerr << "\n";
    std::_Exit(1);
}

void releaseStartupMessages() {
    qInstallMessageHandler(startupMessages);
    for (const auto& [type, message] : heldMessages)
        qt_message_output(type, QMessageLogContext(), message);
    heldMessages.clear();
}

int runApplication(int argc, char** argv, const std::vector<std::string>& arguments) {
    if (const auto missing = shell::missingDisplay(arguments, client::processEnvironment())) {
        std::cerr << *missing << "\n";
        return 1;
    }
    catchTermination();
    startupMessages = qInstallMessageHandler(holdStartupMessage);
    ui::QtEventLoopChoice loop;
    QApplication app(argc, argv);
    loop.madeApplication();
    ui::fillOnOneHelperThread();
    releaseStartupMessages();
    nameApplication();
    QApplication::setDesktopFileName(QStringLiteral("quor"));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::Theme::shared().followDesktop();

    const client::Environment environment = client::processEnvironment();
    const shell::AppLaunchOptions options = shell::readAppOptions(arguments, environment);
    if (!options.tokenFileWarning.empty())
        std::cerr << "quor: " << options.tokenFileWarning << "\n";
    const std::string socketPath = client::UnixSocketTransport::defaultSocketPath(environment);
    // Built on every launch, so switching to the demo later needs nothing more.
    const StateSnapshot demoSnapshot = demo::DemoFixtures::makeInitialSnapshot(nowSeconds());

    QSettings settings;
    // Every daemon round trip is logged to workspace.jsonl, which "Open Diagnostic Logs" shows.
    const auto& roundTripLog = diagnostics::WorkspaceDiagnostics::application();
    // A fatal signal leaves a report there for "Show Latest Crash or Hang Report".
    (void)diagnostics::installCrashHandler(roundTripLog->directory());
    if (!options.demo) {
        roundTripLog->startPerformanceMonitoring();
        diagnostics::MainRunLoopMonitor::application().start();
    }
    int code = 0;
    {
        store::StoreOptions storeOptions;
        storeOptions.socketPath = socketPath;
        storeOptions.initialDemoSnapshot = demoSnapshot;
        storeOptions.initialConnection = shell::workspaceConnection(options.connection);
        storeOptions.selectionDefaults = &settings;
        storeOptions.draftDirectory =
            (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
             QStringLiteral("/drafts"))
                .toStdString();
        storeOptions.fleetReceiptsDirectory =
            (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
             QStringLiteral("/QUOR/Fleet Receipts"))
                .toStdString();
        storeOptions.metricsDirectory =
            (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
             QStringLiteral("/QUOR/BoardMetrics-v1"))
                .toStdString();
        storeOptions.environment = environment;
        storeOptions.diagnostics = roundTripLog;
        storeOptions.managesAutomaticAccounts = true;
        storeOptions.managesScheduleTimer = true;
        store::QuorAppStore store(std::move(storeOptions));
        // Puts the passes' timer in step with the stored schedules, this program and its socket.
        store.schedules().reload();
        shell::StoreShellModel model(store);

        shell::QuitCoordinator quit;
        quitOnTermination(quit);
        quit.followSessionEnd(app);
        quit.followTermination(app, [&roundTripLog] { roundTripLog->flushPerformance(); });
        // The store's own drain ends before the coordinator's limit, so its last save still runs.
        quit.addParticipant(model.quitParticipant(std::chrono::seconds(8)));
        std::optional<QString> updateFeed;
        if (shell::shouldOfferUpdates(configuredUpdateFeed(), arguments))
            updateFeed = QString::fromStdString(*configuredUpdateFeed());
        shell::WorkspaceScene scene(model, quit, updateFeed,
                                    [&model](AppSection section, QWidget* parent) {
                                        return model.sectionContent(section, parent);
                                    });
        shell::TrayIcon tray(
            model, {[&scene] { scene.openMainWindow(); }, [&quit] { quit.requestQuit(); }});
        scene.setKeptByTray(tray.isShown());
        store.notifications().setPresentWindow([&scene] { scene.openMainWindow(); });
        scene.openMainWindow();
        code = app.exec();
    }
    // The store's jobs end at their next step once cancelled (a blocked read wakes at once);
    // a job still waiting on a reply after a short grace is not waited for.
    QTimer grace;
    grace.setSingleShot(true);
    grace.start(quitGrace);
    while (store::QuorAppStore::runningJobs() > 0 && grace.isActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // The last round trips reach the log and the settings their file before the process ends.
    roundTripLog->drain();
    settings.sync();
    // A job left over would resume into a torn-down application: end without tearing down.
    if (store::QuorAppStore::runningJobs() > 0) {
        std::fflush(nullptr);
        ::_exit(code);
    }
    // The application's own end still runs: it hands the clipboard to the desktop's
    // clipboard manager, so text copied from the app outlives it.
    return code;
}

// Everything that must be saved is saved by now; what static destructors and the libraries'
// finalisers would do is memory the system takes back, and on a busy machine they take
// longer than all the rest of the quit. A sanitizer build still looks for leaks first.
[[noreturn]] void endProcess(int code) {
    std::fflush(nullptr);
#ifdef QUOR_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    ::_exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "quor " << QUOR_VERSION << "\n";
        return 0;
    }
    const shell::LaunchDecision decision = shell::decideLaunch(arguments);
    switch (decision.kind) {
        case shell::LaunchKind::usageReaderReply:
            return runReplyMode(decision);
        case shell::LaunchKind::usageReader:
            return shell::runUsageReader(decision.readerArguments, nullptr, {std::cout, std::cerr});
        case shell::LaunchKind::runSchedules:
            return runSchedulePass(argc, argv);
        case shell::LaunchKind::application:
            break;
    }
    endProcess(runApplication(argc, argv, arguments));
}
