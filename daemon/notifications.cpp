// Notification bookkeeping and the notifications of waiting dialogs.
#include "daemon/notifications.hpp"

#include <algorithm>
#include <map>

#include "daemon/clock.hpp"
#include "daemon/session.hpp"

namespace quord {

using quorlex::DaemonNotification;

namespace {
constexpr std::size_t kMaxNotifications = 500;
}  // namespace

NotificationBook::NotificationBook(Store& store, std::function<void()> changed)
    : store_(store), changed_(std::move(changed)) {}

void NotificationBook::load() {
    for (auto& record : store_.loadNotifications()) {
        auto n = quorlex::tryDecode<DaemonNotification>(record);
        if (n && !n->id.empty()) list_.push_back(std::move(*n));
    }
}

void NotificationBook::save(const DaemonNotification& n) {
    store_.saveNotification(n.id, n.toJson());
}

const DaemonNotification& NotificationBook::post(DaemonNotification n) {
    if (n.createdAt == 0) n.createdAt = nowSecs();
    for (auto& existing : list_) {
        if (existing.id == n.id) {
            existing = std::move(n);
            save(existing);
            changed_();
            return existing;
        }
    }
    list_.push_back(std::move(n));
    while (list_.size() > kMaxNotifications) {
        auto victim = std::find_if(list_.begin(), list_.end(),
                                   [](const DaemonNotification& x) { return x.read; });
        if (victim == list_.end()) victim = list_.begin();
        store_.deleteNotification(victim->id);
        list_.erase(victim);
    }
    save(list_.back());
    changed_();
    return list_.back();
}

std::int64_t NotificationBook::markRead(
    const std::function<bool(const DaemonNotification&)>& which) {
    std::int64_t count = 0;
    for (auto& n : list_) {
        if (n.read || !which(n)) continue;
        n.read = true;
        save(n);
        ++count;
    }
    if (count) changed_();
    return count;
}

std::int64_t NotificationBook::remove(const std::function<bool(const DaemonNotification&)>& which) {
    std::int64_t count = 0;
    for (auto it = list_.begin(); it != list_.end();) {
        if (which(*it)) {
            store_.deleteNotification(it->id);
            it = list_.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    if (count) changed_();
    return count;
}

std::string NotificationBook::freshId(const std::string& sessionId) {
    return "note:" + sessionId + ":" + std::to_string(++seq_) + "-" + std::to_string(nowSecs());
}

void dialogNotifications(NotificationBook& book, const Session& s, quorlex::ScreenState previous) {
    using quorlex::ScreenState;
    struct Kind {
        const char* prefix;
        const char* says;
    };
    static const std::map<ScreenState, Kind> kinds = {
        {ScreenState::permission_prompt, {"perm:", "needs permission"}},
        {ScreenState::folder_trust_dialog, {"ask:", "asks to trust its folder"}},
        {ScreenState::limit_dialog, {"limit:", "reached a usage limit"}},
    };
    if (auto old = kinds.find(previous); old != kinds.end()) {
        const std::string prefix = old->second.prefix;
        book.markRead([&](const DaemonNotification& n) {
            return n.sessionId == s.id() && n.id.rfind(prefix, 0) == 0;
        });
    }
    auto now = kinds.find(s.screen());
    if (now == kinds.end()) return;
    DaemonNotification n;
    n.id = now->second.prefix + s.id() + ":" + std::to_string(s.view.screenEpoch.value_or(0));
    n.sessionId = s.id();
    n.level = s.screen() == ScreenState::limit_dialog ? quorlex::NotificationLevel::urgent
                                                     : quorlex::NotificationLevel::warn;
    n.title = s.view.title + " " + now->second.says;
    std::string body;
    const auto& lines = s.screenLines;
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        body += (body.empty() ? "" : "\n") + lines[i];
    if (!body.empty()) n.body = body;
    n.sound = true;
    book.post(std::move(n));
}

}  // namespace quord
