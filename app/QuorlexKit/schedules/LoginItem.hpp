// The login item of the background passes, as a systemd user timer: "quor-schedules.timer"
// starts "quor-schedules.service", which runs the app with the single argument
// "--run-schedules" at login and every five minutes after. The units name the executable and
// this machine's control socket, so they are rewritten whenever either differs (the user's
// service manager sees neither the login shell's environment nor a moved program).
#pragma once

#include <string>

namespace quorlex::schedules {

struct LoginItemPlaces {
    std::string unitFolder;  // the user's systemd unit folder
    std::string executable;  // the app's own executable
    std::string controlSocket;
    std::string systemctl = "systemctl";

    // $XDG_CONFIG_HOME/systemd/user (or ~/.config/...), this executable and its socket.
    static LoginItemPlaces ofThisProcess();
};

inline constexpr const char* loginItemTimer = "quor-schedules.timer";
inline constexpr const char* loginItemService = "quor-schedules.service";

enum class LoginItemState { enabled, noUserManager };

// The units' text: a one-shot service running the app with "--run-schedules" on this socket,
// and its timer.
std::string serviceUnitText(const LoginItemPlaces& places);
std::string timerUnitText();

// True when `systemctl --user` reaches a running user manager (none in a container without a
// session, or before a login).
bool hasUserManager(const LoginItemPlaces& places);

// Writes the units when they differ, and enables and starts the timer unless it is enabled
// already. Without a user manager the units are written and nothing else is asked: passes then
// wait for one. Throws WorkScheduleError when a user manager runs and the timer is not enabled
// afterwards.
LoginItemState registerLoginItem(const LoginItemPlaces& places);

// Stops and disables the timer and removes both units, when they are there.
void unregisterLoginItem(const LoginItemPlaces& places);

// The section's note while no user manager can start passes.
inline constexpr const char* noUserManagerNote =
    "Background passes need a systemd user session, and none runs here. Log in to a desktop "
    "session or run “loginctl enable-linger”, then reopen QUOR. Until then prompts go out only "
    "with Run now or when “quor --run-schedules” runs.";

}  // namespace quorlex::schedules
