// Notification bookkeeping and the notifications of waiting dialogs.
#include "daemon/notifications.hpp"

#include <algorithm>
#include <map>

#include "daemon/clock.hpp"
#include "daemon/log.hpp"
#include "daemon/session.hpp"

namespace quord {

using quorlex::DaemonNotification;

namespace {
constexpr std::size_t kMaxNotifications = 500;
}  // namespace

NotificationBook::NotificationBook(Store& store, std::function<void()> changed)
    : store_(store), changed_(std::move(changed)) {}

void NotificationBook::load() {
    for (auto& [id, record] : store_.loadNotifications()) {
        std::string why = "it is not JSON";
        std::optional<DaemonNotification> n;
        if (!record.is_discarded()) n = quorlex::tryDecode<DaemonNotification>(record, &why);
        if (n) {
            list_.push_back(std::move(*n));
            continue;
        }
        keepAside(store_, "notifications", id, "notification " + id, why);
    }
}

void NotificationBook::save(const DaemonNotification& n) {
    saveOrRefuse("notification " + n.id, [&] { store_.saveNotification(n.id, n.toJson()); });
}

const DaemonNotification& NotificationBook::post(DaemonNotification n) {
    if (n.createdAt == 0) n.createdAt = nowSecs();
    save(n);
    for (auto& existing : list_) {
        if (existing.id == n.id) {
            existing = std::move(n);
            changed_();
            return existing;
        }
    }
    list_.push_back(std::move(n));
    trim();
    changed_();
    return list_.back();
}

void NotificationBook::raise(DaemonNotification n) {
    try {
        post(std::move(n));
    } catch (const RpcError& e) {
        logLine(e.what());
    }
}

// Keeps the list bounded: the oldest read ones go first. Never the newest one.
void NotificationBook::trim() {
    while (list_.size() > kMaxNotifications) {
        auto victim = std::find_if(list_.begin(), list_.end() - 1,
                                   [](const DaemonNotification& x) { return x.read; });
        if (victim == list_.end() - 1) victim = list_.begin();
        try {
            store_.deleteNotification(victim->id);
        } catch (const StoreError& e) {
            logLine(std::string("dropping an old notification failed: ") + e.what());
            return;
        }
        list_.erase(victim);
    }
}

std::int64_t NotificationBook::markRead(
    const std::function<bool(const DaemonNotification&)>& which) {
    std::int64_t count = 0;
    for (auto& n : list_) {
        if (n.read || !which(n)) continue;
        DaemonNotification read = n;
        read.read = true;
        try {
            save(read);
        } catch (...) {
            if (count) changed_();
            throw;
        }
        n.read = true;
        ++count;
    }
    if (count) changed_();
    return count;
}

std::int64_t NotificationBook::remove(const std::function<bool(const DaemonNotification&)>& which) {
    std::vector<std::string> ids;
    for (const auto& n : list_)
        if (which(n)) ids.push_back(n.id);
    if (ids.empty()) return 0;
    saveOrRefuse(std::to_string(ids.size()) + " notification removals",
                 [&] { store_.deleteNotifications(ids); });
    std::erase_if(list_, which);
    changed_();
    return static_cast<std::int64_t>(ids.size());
}

std::string NotificationBook::freshId(const std::string& sessionId) {
    return "note:" + sessionId + ":" + std::to_string(++seq_) + "-" + std::to_string(nowSecs());
}

namespace {

struct DialogKind {
    const char* prefix;
    const char* says;
};

const DialogKind* dialogKind(quorlex::ScreenState state) {
    using quorlex::ScreenState;
    static const std::map<ScreenState, DialogKind> kinds = {
        {ScreenState::permission_prompt, {"perm:", "needs permission"}},
        {ScreenState::folder_trust_dialog, {"ask:", "asks to trust its folder"}},
        {ScreenState::limit_dialog, {"limit:", "reached a usage limit"}},
    };
    auto it = kinds.find(state);
    return it == kinds.end() ? nullptr : &it->second;
}

// A dialog's question and command stand above its options: the body keeps the screen's last
// lines that hold text.
constexpr std::size_t kBodyLines = 8;

}  // namespace

bool retireDialogNotifications(NotificationBook& book, const Session& s,
                               quorlex::ScreenState previous) {
    if (const auto* old = dialogKind(previous)) {
        const std::string prefix = old->prefix;
        try {
            book.markRead([&](const DaemonNotification& n) {
                return n.sessionId == s.id() && n.id.rfind(prefix, 0) == 0;
            });
        } catch (const RpcError& e) {
            logLine(e.what());
        }
    }
    return dialogKind(s.screen()) != nullptr;
}

void postDialogNotification(NotificationBook& book, const Session& s,
                            const std::vector<std::string>& lines) {
    using quorlex::ScreenState;
    const auto* kind = dialogKind(s.screen());
    if (!kind) return;
    DaemonNotification n;
    n.id = kind->prefix + s.id() + ":" + std::to_string(s.view.screenEpoch.value_or(0));
    n.sessionId = s.id();
    n.level = s.screen() == ScreenState::limit_dialog ? quorlex::NotificationLevel::urgent
                                                     : quorlex::NotificationLevel::warn;
    n.title = s.view.title + " " + kind->says;
    std::vector<std::string> kept;
    for (auto it = lines.rbegin(); it != lines.rend() && kept.size() < kBodyLines; ++it) {
        auto end = it->find_last_not_of(' ');
        if (end != std::string::npos) kept.push_back(it->substr(0, end + 1));
    }
    std::string body;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) body += (body.empty() ? "" : "\n") + *it;
    if (!body.empty()) n.body = body;
    n.sound = true;
    book.raise(std::move(n));
}

}  // namespace quord
