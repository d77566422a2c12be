// Notification bookkeeping and the notifications of waiting dialogs.
#include "daemon/notifications.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "daemon/clock.hpp"
#include "daemon/limits.hpp"
#include "daemon/log.hpp"
#include "daemon/session.hpp"
#include "protocol/text.hpp"

namespace quord {

using quorlex::DaemonNotification;

namespace {
constexpr std::size_t kMaxNotifications = 500;
// What a notification's keys, level, time and flags take in a reply beside its texts.
constexpr std::size_t kNotificationEntryBytes = 256;
// So the newest one, which is always kept, fits the budget on its own.
static_assert(kNotificationEntryBytes + 6 * (2 * kMaxNameBytes + kMaxTitleBytes + kMaxBodyBytes) <
              kMaxNotificationBytes / 8);

std::size_t wireSize(const DaemonNotification& n) {
    std::size_t size = kNotificationEntryBytes + wireBytes(n.id) + wireBytes(n.title);
    if (n.sessionId) size += wireBytes(*n.sessionId);
    if (n.body) size += wireBytes(*n.body);
    return size;
}

std::size_t notificationBytesBound() {
    static const std::size_t bound = loweredBound(kNotificationBytesEnv, kMaxNotificationBytes);
    return bound;
}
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
    recount();
    // A store kept under a larger bound is brought within this one.
    if (!list_.empty()) trim(list_.back().id);
}

void NotificationBook::recount() {
    bytes_ = 0;
    for (const auto& n : list_) bytes_ += wireSize(n);
}

void NotificationBook::save(const DaemonNotification& n) {
    saveOrRefuse("notification " + n.id, [&] { store_.saveNotification(n.id, n.toJson()); });
}

const DaemonNotification& NotificationBook::post(DaemonNotification n) {
    if (n.createdAt == 0) n.createdAt = nowSecs();
    save(n);
    const std::string id = n.id;
    auto existing = std::find_if(list_.begin(), list_.end(),
                                 [&](const DaemonNotification& x) { return x.id == id; });
    if (existing != list_.end()) {
        bytes_ -= wireSize(*existing);
        *existing = std::move(n);
    } else {
        list_.push_back(std::move(n));
        existing = list_.end() - 1;
    }
    bytes_ += wireSize(*existing);
    trim(id);
    changed_();
    return *std::find_if(list_.begin(), list_.end(),
                         [&](const DaemonNotification& x) { return x.id == id; });
}

void NotificationBook::raise(DaemonNotification n) {
    try {
        post(std::move(n));
    } catch (const RpcError& e) {
        logLine(e.what());
    }
}

// Keeps the list within its count and its bytes: the oldest read ones go first, then the
// oldest. Never `keep`, the one just posted.
void NotificationBook::trim(const std::string& keep) {
    const std::size_t budget = notificationBytesBound();
    while (list_.size() > kMaxNotifications || bytes_ > budget) {
        auto victim = std::find_if(list_.begin(), list_.end(), [&](const DaemonNotification& x) {
            return x.read && x.id != keep;
        });
        if (victim == list_.end())
            victim = std::find_if(list_.begin(), list_.end(),
                                  [&](const DaemonNotification& x) { return x.id != keep; });
        if (victim == list_.end()) return;
        try {
            store_.deleteNotification(victim->id);
        } catch (const StoreError& e) {
            logLine(std::string("dropping an old notification failed: ") + e.what());
            return;
        }
        bytes_ -= wireSize(*victim);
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
    recount();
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

// The dialog's own lines: box bars and the spaces around the text gone.
std::string cleanLine(std::string_view line) {
    std::string_view t = quor_protocol::trim_unicode_whitespace(line);
    static constexpr std::string_view bar = "\u2502";
    if (t.starts_with(bar)) t.remove_prefix(bar.size());
    if (t.ends_with(bar)) t.remove_suffix(bar.size());
    return std::string(quor_protocol::trim_unicode_whitespace(t));
}

// A line drawn of box-drawing characters alone. `dashedToo` counts the dashed rules a dialog
// draws around a command inside its own frame.
bool isRule(std::string_view line, bool dashedToo) {
    std::size_t drawn = 0;
    for (std::size_t at = 0; at < line.size();) {
        char32_t cp = 0;
        at += quor_protocol::utf8_decode_at(line, at, cp);
        if (cp == U' ') continue;
        const bool dashed = cp >= 0x254C && cp <= 0x254F;
        if (cp < 0x2500 || cp > 0x257F || (dashed && !dashedToo)) return false;
        ++drawn;
    }
    return drawn >= 3;
}

// The selection pointer a menu draws before its chosen option, taken off the line.
std::optional<std::string_view> afterPointer(std::string_view t) {
    for (std::string_view pointer : {"\u276F", "\u203A", "\u25B6", ">"})
        if (t.starts_with(pointer)) return quor_protocol::trim_unicode_whitespace(t.substr(pointer.size()));
    return std::nullopt;
}

// "1. Yes" with or without the selection pointer before it.
std::optional<unsigned> optionNumber(const std::string& cleaned) {
    const std::string_view t = afterPointer(cleaned).value_or(cleaned);
    if (t.size() < 2 || t[0] < '1' || t[0] > '9' || (t[1] != '.' && t[1] != ')')) return std::nullopt;
    return unsigned(t[0] - '0');
}

// Where the dialog's menu begins: its first numbered option, else (a menu without numbers)
// the option the pointer stands on.
std::optional<std::size_t> menuStart(const std::vector<std::string>& cleaned) {
    for (std::size_t i = cleaned.size(); i-- > 0;)
        if (optionNumber(cleaned[i]) == 1u) return i;
    for (std::size_t i = cleaned.size(); i-- > 0;)
        if (const auto rest = afterPointer(cleaned[i]); rest && !rest->empty()) return i;
    return std::nullopt;
}

constexpr std::size_t kReadoutLines = 3;
constexpr std::size_t kReadoutLineChars = 200;

}  // namespace

std::optional<std::string> dialogReadout(quorlex::ScreenState state,
                                         const std::vector<std::string>& lines) {
    using quorlex::ScreenState;
    std::vector<std::string> cleaned;
    cleaned.reserve(lines.size());
    for (const auto& l : lines) cleaned.push_back(cleanLine(l));
    // The menu that stands lowest on the screen is the dialog's.
    const auto options = menuStart(cleaned);
    if (!options) return std::nullopt;
    // The dialog begins below the frame or rule above it, or below a gap of blank rows above
    // its text.
    std::size_t begin = *options;
    for (std::size_t blanks = 0, seen = 0; begin > 0; --begin) {
        const std::string& above = cleaned[begin - 1];
        if (isRule(above, false)) break;
        blanks = above.empty() ? blanks + 1 : 0;
        seen += !above.empty();
        if (seen > 0 && blanks == 2) break;
    }
    std::vector<std::string> text;
    for (std::size_t i = begin; i < *options; ++i)
        if (!cleaned[i].empty() && !isRule(cleaned[i], true))
            text.push_back(quor_protocol::clip_text(quor_protocol::redact_secrets(cleaned[i]),
                                                    kReadoutLineChars));
    if (text.empty()) return std::nullopt;
    std::vector<std::string> shown;
    switch (state) {
        case ScreenState::folder_trust_dialog: {
            // The folder it asks about.
            const auto path = std::find_if(text.begin(), text.end(), [](const std::string& t) {
                return t.starts_with('/') || t.starts_with("~/");
            });
            shown.push_back(path != text.end() ? *path : text.front());
            break;
        }
        case ScreenState::permission_prompt: {
            // The question, then what it asks about: the command line where one is shown, else
            // the lines of the request above the question.
            const auto question = std::find_if(text.rbegin(), text.rend(), [](const std::string& t) {
                return t.ends_with('?');
            });
            if (question != text.rend()) shown.push_back(*question);
            const auto command = std::find_if(text.begin(), text.end(), [](const std::string& t) {
                return t.starts_with("$ ");
            });
            if (command != text.end()) {
                shown.push_back(command->substr(2));
                break;
            }
            const auto end = question != text.rend() ? question.base() - 1 : text.end();
            for (auto it = text.begin(); it != end && shown.size() <= kReadoutLines; ++it)
                shown.push_back(*it);
            break;
        }
        default: shown.push_back(text.front()); break;
    }
    std::string body;
    for (const auto& line : shown) body += (body.empty() ? "" : "\n") + line;
    return body;
}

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
    // One notification per request: a later dialog of the session takes the place of the
    // earlier one, whose id the app matches the session's request by.
    n.id = kind->prefix + s.id();
    n.sessionId = s.id();
    n.level = s.screen() == ScreenState::limit_dialog ? quorlex::NotificationLevel::urgent
                                                     : quorlex::NotificationLevel::warn;
    n.title = s.view.title + " " + kind->says;
    n.body = dialogReadout(s.screen(), lines);
    n.sound = true;
    book.raise(std::move(n));
}

}  // namespace quord
