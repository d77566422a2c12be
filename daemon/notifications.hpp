// The daemon's notifications: kept in posting order, bounded, saved to the store before they
// change in memory; and the notifications a session's dialogs raise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "daemon/store.hpp"
#include "model/DaemonNotification.hpp"

namespace quord {

struct Session;

class NotificationBook {
  public:
    // `changed` runs after every change callers can see.
    NotificationBook(Store& store, std::function<void()> changed);

    // Loads the stored notifications; one that cannot be read is set aside and logged.
    void load();
    const std::vector<quorlex::DaemonNotification>& all() const { return list_; }

    // Adds the notification, or replaces the one with its id. Stamps an unset time; when the
    // list grows past its count or the bytes it takes in a reply, the oldest read ones go
    // (else the oldest), never this one. A store failure is refused (RpcError) with nothing
    // changed.
    const quorlex::DaemonNotification& post(quorlex::DaemonNotification n);
    // The same for notifications the daemon raises itself: a store failure is logged.
    void raise(quorlex::DaemonNotification n);
    // Marks the matching unread ones read; returns how many changed.
    std::int64_t markRead(const std::function<bool(const quorlex::DaemonNotification&)>& which);
    // Removes the matching ones; returns how many went.
    std::int64_t remove(const std::function<bool(const quorlex::DaemonNotification&)>& which);

    // An id no other notification of this session has.
    std::string freshId(const std::string& sessionId);

  private:
    void save(const quorlex::DaemonNotification& n);
    void trim(const std::string& keep);
    void recount();

    Store& store_;
    std::function<void()> changed_;
    std::vector<quorlex::DaemonNotification> list_;
    std::uint64_t seq_ = 0;
    std::size_t bytes_ = 0;  // what the list takes in a reply

};

// Dialogs that wait for the user become notifications; they count as read once the screen has
// moved on. Called when the session's screen state changed from `previous`; true when the new
// screen is a dialog whose notification waits for that screen's lines.
bool retireDialogNotifications(NotificationBook& book, const Session& s,
                               quorlex::ScreenState previous);
// What a dialog asks, read from its screen: the question and the command of a permission
// prompt, the folder of a folder-trust dialog, the first line of a limit dialog. None when
// no menu of options stands on the screen.
std::optional<std::string> dialogReadout(quorlex::ScreenState state,
                                         const std::vector<std::string>& lines);
// Posts the notification of the dialog on screen, with `lines` read from that screen.
void postDialogNotification(NotificationBook& book, const Session& s,
                            const std::vector<std::string>& lines);

}  // namespace quord
