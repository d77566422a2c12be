// Whether a clipboard image may be pasted into a session's terminal. The agent reads the image
// from the desktop clipboard itself once it gets its paste key (Ctrl+V), so that only works
// for a live Codex or Claude Code prompt on this machine, with the clipboard still holding the
// image the user meant. Each check that fails gives the one sentence the user sees.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "model/DeviceSummary.hpp"
#include "model/SessionSnapshot.hpp"
#include "model/StateSnapshot.hpp"
#include "store/WorkspaceConnection.hpp"
#include "terminal/TerminalClipboardImage.hpp"
#include "terminal/TerminalImportRegistration.hpp"

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::terminal {

// The device a session runs on, from the workspace's devices ("local" is this machine's).
const DeviceSummary* sessionDevice(const StateSnapshot& snapshot, const SessionSnapshot& session);
// The session's device reports the capability ("terminal_frame", "manual_terminal_input").
bool deviceOffers(const StateSnapshot& snapshot, const SessionSnapshot& session,
                  std::string_view capability);
// The session's device takes typed input for its terminals.
bool takesManualInput(const StateSnapshot& snapshot, const SessionSnapshot& session);

namespace imagePasteText {
inline constexpr const char* oneImage = "Copy and paste one image at a time.";
inline constexpr const char* otherMachine =
    "Paste the image in QUOR on the machine running this session.";
inline constexpr const char* notLive = "Open a live, interactive agent terminal to paste this image.";
inline constexpr const char* notAgent = "Open a Codex or Claude Code terminal to attach an image.";
inline constexpr const char* agentChanged =
    "The agent in this terminal changed. Check the session and paste again.";
inline constexpr const char* finishPrompt =
    "Finish the prompt in this terminal, then paste the image into your message.";
inline constexpr const char* openPrompt = "Open the live agent prompt to attach an image.";
inline constexpr const char* clipboardChanged =
    "The clipboard changed before the image could be pasted. Check your draft, copy the image "
    "again and press Ctrl+Shift+V.";
inline constexpr const char* reconnect = "Reconnect to paste this image.";
inline constexpr const char* noAgent =
    "QUOR couldn\u2019t find a foreground Codex or Claude Code process in this terminal.";
}  // namespace imagePasteText

// What the checks read of the store, so that they can be tried without one.
struct ImagePasteContext {
    store::ConnectionBadgeState connection;
    const StateSnapshot* snapshot = nullptr;
    const SessionSnapshot* current = nullptr;  // the store's snapshot of the pasted session
};

// The paste-time checks in their order; none lets the paste go ahead.
std::optional<std::string> clipboardImageRefusal(const TerminalClipboardImage& image,
                                                 const SessionSnapshot& pasted,
                                                 const ImagePasteContext& context);
std::optional<std::string> clipboardImageRefusal(const TerminalClipboardImage& image,
                                                 const SessionSnapshot& pasted,
                                                 const store::QuorAppStore& store);

// One process as the kernel reports it.
struct ProcessFacts {
    std::string name;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t foreground = 0;  // the foreground process group of its terminal
    std::int64_t started = 0;  // seconds since the epoch
    bool operator==(const ProcessFacts&) const = default;
};

// The facts of a live process of our own user; none for a zombie, another user's process or
// a pid out of range. Read from procfs.
std::optional<ProcessFacts> processFacts(pid_t pid);

// Codex or Claude Code leads the foreground of a plain shell session's terminal on this
// machine, started by the session's holder; or, in an imported terminal, the holder's tmux
// client shows the pane of the registered Codex process. `facts` reads a process, `tmux` asks
// tmux which pane a client shows.
bool hasForegroundAgent(const SessionSnapshot& session, const std::string& socketPath,
                        const std::string& defaultSocketPath,
                        const std::function<std::optional<ProcessFacts>(pid_t)>& facts =
                            processFacts,
                        const TmuxClientLine& tmux = tmuxClientLine);

// The control socket path the app uses when nothing overrides it.
std::string unchangedDefaultSocketPath();

// A paste into a plain shell whose writer the daemon does not report waits for the
// foreground-agent search.
bool needsForegroundSearch(const SessionSnapshot& pasted);

// Right before the paste key is queued: the checks again, with the answer of the
// foreground-agent search when the paste needed one.
std::optional<std::string> confirmClipboardImagePaste(const TerminalClipboardImage& image,
                                                      const SessionSnapshot& pasted,
                                                      const store::QuorAppStore& store,
                                                      const void* client, bool foregroundAgent);

}  // namespace quorlex::terminal
