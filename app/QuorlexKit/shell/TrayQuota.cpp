/*
 * Turns the first few account profiles into the text rows of the tray panel's quota block. Both
 * shell models call the same function, one with the store's snapshot and the other with its own,
 * and add the current time in seconds.
 */
#include "shell/TrayQuota.hpp"

#include <algorithm>

#include <QDateTime>

#include "shell/PreviewShellModel.hpp"
#include "shell/StoreShellModel.hpp"
#include "store/CommandPalette.hpp"
#include "store/router/ProfileReadings.hpp"

namespace quorlex::shell {

std::vector<TrayQuotaRow> trayQuotaRows(const std::vector<ProfileSummary>& profiles,
                                        std::int64_t now) {
    constexpr std::size_t shown = 3;
    std::vector<TrayQuotaRow> rows;
    // Fewer than three profiles give fewer rows, and none give an empty list. A profile without a
    // usable window still gets its row, with whatever summary text comes back.
    for (std::size_t i = 0; i < std::min(shown, profiles.size()); ++i) {
        const ProfileSummary& p = profiles[i];
        const std::string summary = store::remainingQuotaSummary(
            p, {store::UsageWindowKind::fiveHours, store::UsageWindowKind::week}, now);
        rows.push_back({QString::fromStdString(store::accountKey(p)),
                        QString::fromStdString(p.label + " (" + store::capitalisedWords(p.provider) + ")"),
                        QString::fromStdString(summary)});
    }
    return rows;
}

std::vector<TrayQuotaRow> StoreShellModel::trayQuotaRows() const {
    return shell::trayQuotaRows(store_.snapshot().profiles, QDateTime::currentSecsSinceEpoch());
}

std::vector<TrayQuotaRow> PreviewShellModel::trayQuotaRows() const {
    return shell::trayQuotaRows(snapshot_.profiles, QDateTime::currentSecsSinceEpoch());
}

}  // namespace quorlex::shell
