// Workspace versions and change sets of the long poll.
#include "daemon/workspace.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace quord {

std::string newUuid() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("random source failed");
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return out;
}

const WorkspaceHistory::Version& WorkspaceHistory::record(OrderedJson sessions,
                                                          OrderedJson notifications) {
    if (!versions_.empty()) {
        const auto& last = versions_.back();
        if (last.sessions == sessions && last.notifications == notifications) return last;
    }
    versions_.push_back({newUuid(), std::move(sessions), std::move(notifications)});
    while (versions_.size() > keep_) versions_.pop_front();
    return versions_.back();
}

const WorkspaceHistory::Version* WorkspaceHistory::find(const std::string& cursor) const {
    auto same = [&](const std::string& c) {
        return c.size() == cursor.size() &&
               std::equal(c.begin(), c.end(), cursor.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    for (auto it = versions_.rbegin(); it != versions_.rend(); ++it)
        if (same(it->cursor)) return &*it;
    return nullptr;
}

namespace {
bool sameRun(const OrderedJson& a, const OrderedJson& b) {
    return a.value("id", "") == b.value("id", "") &&
           a.value("device_id", "") == b.value("device_id", "") &&
           a.value("started_at", 0) == b.value("started_at", 0);
}
}  // namespace

OrderedJson WorkspaceHistory::changes(const Version& base, const Version& now) {
    OrderedJson c = OrderedJson::object();
    if (base.sessions != now.sessions) {
        bool inPlace = base.sessions.size() == now.sessions.size();
        for (std::size_t i = 0; inPlace && i < now.sessions.size(); ++i)
            inPlace = sameRun(base.sessions[i], now.sessions[i]);
        if (inPlace) {
            OrderedJson rows = OrderedJson::array();
            for (std::size_t i = 0; i < now.sessions.size(); ++i) {
                if (base.sessions[i] == now.sessions[i]) continue;
                OrderedJson row;
                row["index"] = i;
                row["session"] = now.sessions[i];
                rows.push_back(std::move(row));
            }
            c["rows"] = std::move(rows);
        } else {
            c["sessions"] = now.sessions;
        }
    }
    if (base.notifications != now.notifications) c["notifications"] = now.notifications;
    return c;
}

}  // namespace quord
