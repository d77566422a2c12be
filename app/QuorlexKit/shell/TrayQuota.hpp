// The tray panel's quota block: the usage left on the workspace's first accounts, one row each.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "model/ProfileSummary.hpp"

namespace quorlex::shell {

inline const QString trayQuotaHeading = QStringLiteral("5H / 7D WORKSPACE QUOTA");

struct TrayQuotaRow {
    // provider ":" id
    QString key;
    // The label, then the provider capitalised in brackets: "Work (Claude)".
    QString title;
    // The five-hour and seven-day windows still usable at that second; empty when neither is.
    QString summary;
    bool operator==(const TrayQuotaRow&) const = default;
};

// The first three profiles in workspace order, read at `now` (whole seconds since 1970).
std::vector<TrayQuotaRow> trayQuotaRows(const std::vector<ProfileSummary>& profiles,
                                        std::int64_t now);

}  // namespace quorlex::shell
