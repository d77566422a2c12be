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

// Writes the units when they differ, and enables and starts the timer unless it is enabled
// already. Throws WorkScheduleError when the timer is not enabled afterwards.
void registerLoginItem(const LoginItemPlaces& places);

}  // namespace quorlex::schedules
