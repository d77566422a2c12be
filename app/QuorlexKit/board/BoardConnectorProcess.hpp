// Installs the hosted board's connector (two npm packages at pinned versions, their install
// scripts never run) into the user's home folder, or signs its command-line program in, as a
// child process with the daemon's launch environment less the variables that would redirect
// npm, Node.js or the account. Only its exit status is relied upon.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include "client/Environment.hpp"

namespace quorlex::board {

// A step that did not finish; its text is the whole sentence shown to the user.
class BoardConnectorError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BoardConnectorProcess : public QObject {
    Q_OBJECT
  public:
    enum class Step { install, signIn };

    static constexpr const char* folderUnderHome = ".local/share/quor-radozu/board-sdk";
    static constexpr const char* programInFolder = "node_modules/.bin/vercel";
    static constexpr const char* launcher = "/usr/bin/env";
    static constexpr const char* boardPackage = "@vercel/board@0.53.0";
    static constexpr const char* cliPackage = "vercel@59.23.0";
    static const std::vector<std::string>& removedVariables();
    static QString failureText(Step step);

    struct Launch {
        std::string program;
        std::vector<std::string> arguments;
        client::Environment environment;
        bool operator==(const Launch&) const = default;
    };
    // The child for `step`: the connector's own program for a sign-in when it is the pinned
    // one installed in the connector folder, else "vercel" found on the search path.
    static Launch launchFor(Step step, const std::string& home, client::Environment base,
                            const std::string& socketPath, const std::string& appDir);
    // Whether the connector folder holds the pinned command-line program.
    static bool hasPinnedProgram(const std::string& home);

    explicit BoardConnectorProcess(QObject* parent = nullptr) : QObject(parent) {}
    ~BoardConnectorProcess() override;

    // Runs `step` for the daemon at `socketPath`, starting from the app's `environment`.
    QCoro::Task<void> run(Step step, std::string socketPath, client::Environment environment);
    // Runs `launch`; fails with the step's failure text unless the child exits with 0, or
    // with the system's reason when it cannot be started.
    QCoro::Task<void> run(Step step, Launch launch);
    // The child of the run in progress, or none.
    QProcess* active() const { return active_.get(); }
    // Ends a run in progress; the run then fails.
    void stop();

  private:
    std::shared_ptr<QProcess> active_;
};

}  // namespace quorlex::board
