// The clipboard-image checks, and the search for the agent in a shell session's foreground.
#include "terminal/TerminalImagePaste.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "client/Environment.hpp"
#include "client/UnixSocketTransport.hpp"
#include "model/SessionActivity.hpp"
#include "protocol/daemon_contract.hpp"
#include "store/QuorAppStore.hpp"

namespace quorlex::terminal {

// Matches by id, and lets a session whose device is "local" also match the device flagged isLocal,
// whichever comes first in the list. The pointer aims into the snapshot's own vector, so it must
// not outlive that snapshot.
const DeviceSummary* sessionDevice(const StateSnapshot& snapshot, const SessionSnapshot& session) {
    for (const DeviceSummary& device : snapshot.devices) {
        if (device.id == session.deviceId) return &device;
        if (session.deviceId == "local" && device.isLocal) return &device;
    }
    return nullptr;
}

bool deviceOffers(const StateSnapshot& snapshot, const SessionSnapshot& session,
                  std::string_view capability) {
    const DeviceSummary* device = sessionDevice(snapshot, session);
    // A session whose device is not in the snapshot is offered nothing.
    if (!device) return false;
    const auto& caps = device->capabilities;
    return std::find(caps.begin(), caps.end(), capability) != caps.end();
}

bool takesManualInput(const StateSnapshot& snapshot, const SessionSnapshot& session) {
    return deviceOffers(snapshot, session, "manual_terminal_input");
}

// The order of the checks decides which sentence the user sees when several would fail. `pasted`
// is the session as it stood when the user pasted, `context.current` as the store has it now;
// comparing the two catches a session that changed in between.
std::optional<std::string> clipboardImageRefusal(const TerminalClipboardImage& image,
                                                 const SessionSnapshot& pasted,
                                                 const ImagePasteContext& context) {
    using namespace imagePasteText;
    const bool local = context.connection.kind == store::ConnectionBadgeState::Kind::liveSocket;
    if (image.itemCount != 1) return oneImage;
    // Must stay before the next line, which dereferences the snapshot.
    if (!local || !context.snapshot) return otherMachine;
    const DeviceSummary* device = sessionDevice(*context.snapshot, pasted);
    if (!device || !device->online) return otherMachine;
    const SessionSnapshot* current = context.current;
    if (!current) return notLive;
    if (!current->isOpen() || current->startedAt <= 0) return notLive;
    if (!takesManualInput(*context.snapshot, *current)) return notLive;
    // Another run of the agent, or another holder, than the one the user saw.
    if (current->kind != pasted.kind || current->pid != pasted.pid ||
        current->holderPid != pasted.holderPid || current->provider != pasted.provider ||
        current->profileId != pasted.profileId)
        return notLive;
    switch (current->kind) {
        case SessionKind::claude:
            if (current->provider != "claude") return notAgent;
            break;
        case SessionKind::codex:
            if (current->provider != "codex") return notAgent;
            break;
        case SessionKind::shell:
            // If a writer was known at the paste, the account now in the terminal must have the
            // same provider and profile. If none was known, one that has turned up since counts as
            // a change, because the user never saw it.
            if (pasted.currentWriter) {
                const auto account = terminalAccount(*current);
                if (!account || account->first != pasted.currentWriter->provider ||
                    account->second != pasted.currentWriter->profileId)
                    return agentChanged;
            } else if (current->currentWriter) {
                return agentChanged;
            }
            break;
    }
    // These states wait for an answer of their own, so the paste stops here; the other states go
    // on to the phase check.
    switch (current->screenState) {
        case ScreenState::limit_dialog:
        case ScreenState::folder_trust_dialog:
        case ScreenState::permission_prompt:
        case ScreenState::reset_ready_prompt:
            return finishPrompt;
        default:
            break;
    }
    const auto phase = SessionActivity(*current).phase;
    if (phase == SessionActivity::Phase::handoff || phase == SessionActivity::Phase::shell)
        return openPrompt;
    // Checked last because the agent reads the clipboard itself: the count taken with the image
    // must still be the clipboard's present one. A clipboard that is gone is refused with the same
    // sentence.
    if (!image.clipboard ||
        TerminalClipboardImage::changeCountOf(*image.clipboard) != image.changeCount)
        return clipboardChanged;
    return std::nullopt;
}

std::optional<std::string> clipboardImageRefusal(const TerminalClipboardImage& image,
                                                 const SessionSnapshot& pasted,
                                                 const store::QuorAppStore& store) {
    return clipboardImageRefusal(
        image, pasted, {store.connectionState(), &store.snapshot(), store.session(pasted.id)});
}

// ---- The foreground agent of a shell session ---------------------------------------------

namespace {

// Seconds since the epoch at which the kernel booted: "btime 1700000000" gives 1700000000, the
// prefix with its space being six characters. Gives 0 when there is no such line.
std::int64_t bootTime() {
    std::ifstream in("/proc/stat");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("btime ", 0) == 0) return std::stoll(line.substr(6));
    return 0;
}

}  // namespace

std::optional<ProcessFacts> processFacts(pid_t pid) {
    if (pid < 2) return std::nullopt;
    const std::string dir = "/proc/" + std::to_string(pid);
    struct stat info{};
    // The owner of the /proc directory stands for the user of the process; a failing stat means
    // that the process is gone.
    if (::stat(dir.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return std::nullopt;
    std::ifstream in(dir + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    // The name sits in parentheses and may itself hold spaces and parentheses.
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    // The number before the name must be the pid asked for.
    if (std::stol(text.substr(0, open)) != pid) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long long field[20] = {};
    rest >> state;
    // ppid, pgrp, session, tty_nr, tpgid, then 14 fields up to starttime (field 22).
    for (int i = 0; i < 19 && rest; ++i) rest >> field[i];
    // A line with fewer than 19 numbers after the state leaves the stream failed. Zombies and dead
    // processes can still have an entry, so the state letter is checked as well.
    if (!rest || state == "Z" || state == "X") return std::nullopt;
    ProcessFacts facts;
    // From "4100 (tmux: client) S 4000 ..." this takes "tmux: client"; searching for the last
    // closing parenthesis keeps a name that contains one whole.
    facts.name = text.substr(open + 1, close - open - 1);
    facts.parent = static_cast<pid_t>(field[0]);
    facts.group = static_cast<pid_t>(field[1]);
    facts.foreground = static_cast<pid_t>(field[4]);
    // Read once and kept, so start times taken by later calls rest on the same boot time and can
    // be compared for equality.
    static const std::int64_t boot = bootTime();
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    // The start time is counted in clock ticks since boot: 12345 ticks at 100 a second are 123
    // whole seconds, so a boot at 1700000000 gives 1700000123. The fraction is dropped.
    facts.started = boot + (ticks > 0 ? field[18] / ticks : 0);
    return facts;
}

namespace {

// The kernel reports -1 as foreground group for a process without a terminal, which can never
// equal a group of 2 or more.
bool leadsItsForeground(const ProcessFacts& process) {
    return process.group >= 2 && process.foreground == process.group;
}

// The holder's child is a tmux client: the registered Codex process must run in the pane it
// shows, and nothing may have changed while tmux answered.
bool importedTerminalShowsCodex(const SessionSnapshot& session, const std::string& socketPath,
                                const ProcessFacts& holder, const ProcessFacts& child,
                                const std::function<std::optional<ProcessFacts>(pid_t)>& facts,
                                const TmuxClientLine& tmux) {
    // Comes first because the id becomes part of a file name below: only "term_" and hexadecimal
    // digits get through, so it cannot add a path separator.
    if (!isImportedTerminalId(session.id)) return false;
    const std::filesystem::path path(importRegistrationPath(socketPath, session.id));
    // No symbolic link anywhere on the way to the registration.
    char resolved[PATH_MAX];
    // realpath resolves every link and fails on a missing file, so the two paths are equal only if
    // no link was met. A relative socket path fails too, since realpath answers with an absolute
    // one.
    if (!::realpath(path.c_str(), resolved) || path.lexically_normal() != std::filesystem::path(resolved))
        return false;
    const auto registration = readImportRegistration(path.string());
    // The caller has made sure that both pids of the session are set. The bounds on clientPid must
    // hold before it is narrowed to pid_t below.
    if (!registration || registration->sessionId != session.id ||
        registration->startedAt != session.startedAt || registration->holderPid != *session.holderPid ||
        registration->childPid != *session.pid || registration->clientPid < 2 ||
        registration->clientPid > std::numeric_limits<pid_t>::max())
        return false;
    const auto clientPid = static_cast<pid_t>(registration->clientPid);
    const auto client = facts(clientPid);
    // The start time must match to the second, so a later process that was given the same pid is
    // not taken for the registered one.
    if (!client || client->name != "codex" || client->started != registration->clientStartedAt ||
        !leadsItsForeground(*client))
        return false;
    const std::string& pane = registration->multiplexer.paneId;
    if (!isTmuxPaneId(pane)) return false;
    // With tmux client 4100, pane %3 and Codex process 4200 this is "4100 %3 4200". The last
    // number is the pane's own pid in tmux's answer, so Codex must be the process the pane was
    // started with, not a job of a shell in it.
    const std::string expected =
        std::to_string(*session.pid) + " " + pane + " " + std::to_string(clientPid);
    // No answer from tmux compares unequal to any string, so it ends here as well.
    if (tmux(registration->multiplexer.socket, static_cast<pid_t>(*session.pid)) != expected) return false;
    // Asking tmux takes time, so all three processes are read again and compared in every fact.
    // One that exited, was replaced under its pid or lost the foreground makes the answer false.
    return facts(static_cast<pid_t>(*session.holderPid)) == holder &&
           facts(static_cast<pid_t>(*session.pid)) == child && facts(clientPid) == client;
}

}  // namespace

bool hasForegroundAgent(const SessionSnapshot& session, const std::string& socketPath,
                        const std::string& defaultSocketPath,
                        const std::function<std::optional<ProcessFacts>(pid_t)>& facts,
                        const TmuxClientLine& tmux) {
    if (socketPath != defaultSocketPath) return false;
    // The pids are dereferenced from here on, also in importedTerminalShowsCodex, so both must be
    // present.
    if (session.deviceId != "local" || session.kind != SessionKind::shell ||
        session.startedAt < 1 || !session.pid || !session.holderPid)
        return false;
    const auto holder = facts(static_cast<pid_t>(*session.holderPid));
    if (!holder || holder->name != "quor-holder") return false;
    const auto child = facts(static_cast<pid_t>(*session.pid));
    // Only the holder's direct child counts. An agent run as a job of a shell is not found: the
    // child is then the shell, and the terminal's foreground group is the job's.
    if (!child || child->parent != *session.holderPid || !leadsItsForeground(*child)) return false;
    // A tmux client names itself "tmux: client" here.
    if (child->name == "tmux" || child->name == "tmux: client")
        return importedTerminalShowsCodex(session, socketPath, *holder, *child, facts, tmux);
    if (child->name != "codex" && child->name != "claude") return false;
    // A second of slack before the recorded start; never older than the holder.
    return child->started >= session.startedAt - 1 && child->started >= holder->started;
}

std::string unchangedDefaultSocketPath() {
    // Works on a copy, so taking out the override leaves the environment of the process as it is.
    client::Environment environment = client::processEnvironment();
    environment.erase(std::string(quor_protocol::control_socket_env));
    return client::UnixSocketTransport::defaultSocketPath(environment);
}

bool needsForegroundSearch(const SessionSnapshot& pasted) {
    return pasted.kind == SessionKind::shell && !pasted.currentWriter;
}

std::optional<std::string> confirmClipboardImagePaste(const TerminalClipboardImage& image,
                                                      const SessionSnapshot& pasted,
                                                      const store::QuorAppStore& store,
                                                      const void* client, bool foregroundAgent) {
    using namespace imagePasteText;
    // Compares identity only and never dereferences `client`: after a reconnect the store holds
    // another client, and the paste begun with the old one must not go on.
    if (store.client().get() != client) return reconnect;
    if (auto refusal = clipboardImageRefusal(image, pasted, store)) return refusal;
    // Any other kind of session, or a shell with a known writer, was settled by the checks above;
    // `foregroundAgent` is ignored for it.
    if (!needsForegroundSearch(pasted)) return std::nullopt;
    if (store.connectionState().kind != store::ConnectionBadgeState::Kind::liveSocket || !foregroundAgent)
        return noAgent;
    return std::nullopt;
}

}  // namespace quorlex::terminal
