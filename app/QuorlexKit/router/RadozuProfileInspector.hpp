// The sheet that shows one profile of the router: who it is, where it can run work (routing,
// lanes, holds), its provider usage (both windows, earned resets, capacity, monitoring, offers,
// monitor status, usage source), its recent output and qualified models, and the last check
// message; its footer offers the sign-in instructions, a usage refresh, redeeming an earned
// reset and Done. It follows the store and rebuilds its time-dependent parts every minute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "model/ProfileSummary.hpp"
#include "store/router/ChromeSetup.hpp"
#include "store/router/ProfileRows.hpp"

class QFormLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {
class ProfileUsageRefreshButton;
}

namespace quorlex::router {

// One labelled value of an inspector section.
struct InspectorLine {
    QString label;
    QString value;
    QString help;
    bool operator==(const InspectorLine&) const = default;
};

// The browser profile's readings, one line each.
std::vector<InspectorLine> chromeSetupLines(const store::ChromeSetup& setup);

// The rows of the availability section (after its heading), of the provider usage section,
// and of the recent-output section, for a row at its moment. `localMonitorReadings` says
// whether this machine's router reports monitor readings for a Codex account.
std::vector<InspectorLine> availabilityLines(const store::RadozuProfileRow& row);
std::vector<InspectorLine> usageLines(const store::RadozuProfileRow& row, bool localMonitorReadings);
std::vector<InspectorLine> outputLines(const ProfileSummary& profile);

class RadozuProfileInspector : public QDialog {
    Q_OBJECT
  public:
    static constexpr int sheetWidth = 560;
    static constexpr int sheetHeight = 540;

    RadozuProfileInspector(store::QuorAppStore& store, ProfileSummary profile,
                           QWidget* parent = nullptr);

    const ProfileSummary& profile() const { return profile_; }
    // The profile as the store lists it now (the presenter's copy when it is gone).
    void refresh();
    QString titleText() const;
    QString subtitleText() const;
    // Every label and value shown in the scroll area, in order.
    std::vector<InspectorLine> shownLines() const { return shown_; }
    QPushButton* signInButton() const { return signIn_; }
    QPushButton* redeemButton() const { return redeem_; }
    QWidget* refreshButton() const;
    QLabel* checkMessage() const { return checkMessage_; }

  signals:
    void signInRequested(ProfileSummary profile);

  private:
    QCoro::Task<void> redeem(std::string provider, std::string id);
    QCoro::Task<void> readChromeSetup();
    void addSection(const QString& heading, const std::vector<InspectorLine>& lines);
    void rebuildContent(const store::RadozuProfileRow& row);

    store::QuorAppStore& store_;
    ProfileSummary profile_;
    std::vector<InspectorLine> shown_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    QLabel* checkMessage_;
    QPushButton* signIn_;
    QPointer<agents::ProfileUsageRefreshButton> usageRefresh_;
    QPushButton* redeem_;
    QPushButton* chrome_;
    bool redeeming_ = false;
    bool chromeAsked_ = false;
    std::uint64_t chromeGeneration_ = 0;
    std::optional<store::ChromeSetup> chromeSetup_;
};

}  // namespace quorlex::router
