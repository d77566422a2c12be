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
namespace quorlex::accounts {
class ProfileBadge;
}
class QLabel;
class QPushButton;
class QWidget;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {
class ProfileUsageRefreshButton;
}

namespace quorlex::router {

// How an untitled line of a section is drawn: in the body font, or smaller, as the
// capacity summary (callout), a detail (callout, secondary) or a note (caption, secondary).
enum class InspectorTextStyle { body, callout, calloutSecondary, captionSecondary };

// One labelled value of an inspector section.
struct InspectorLine {
    QString label;
    QString value;
    QString help;
    InspectorTextStyle style = InspectorTextStyle::body;
    bool operator==(const InspectorLine&) const = default;
};

// The browser profile's readings, one line each.
// The seven rows of a profile's Chrome setup; the website row names the provider's site.
std::vector<InspectorLine> chromeSetupLines(const store::ChromeSetup& setup, const std::string& provider);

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
    QPushButton* chromeButton() const { return chrome_; }
    QWidget* refreshButton() const;
    QLabel* checkMessage() const { return checkMessage_; }

  signals:
    void signInRequested(ProfileSummary profile);

  private:
    QCoro::Task<void> redeem(std::string provider, std::string id);
    QCoro::Task<void> readChromeSetup();
    // A section: its heading (with `headingTool` at the row's far end), then its lines.
    QFormLayout* addSection(const QString& heading, const std::vector<InspectorLine>& lines,
                            QWidget* headingTool = nullptr);
    void addChromeSetupSection();
    void followChromeSource();
    void rebuildContent(const store::RadozuProfileRow& row);

    store::QuorAppStore& store_;
    ProfileSummary profile_;
    std::vector<InspectorLine> shown_;
    accounts::ProfileBadge* title_;
    QLabel* subtitle_;
    QWidget* content_;
    QVBoxLayout* contentLayout_;
    QLabel* checkMessage_;
    QPushButton* signIn_;
    QPointer<agents::ProfileUsageRefreshButton> usageRefresh_;
    QPushButton* redeem_;
    QPushButton* chrome_;
    bool redeeming_ = false;
    // What the Chrome setup was read for; another answer reads it again.
    struct ChromeSource {
        const void* client = nullptr;
        bool local = false;
        std::string key;
        std::optional<std::string> folder;
        std::string managedDirectory;
        std::optional<std::string> email;
        int refresh = 0;
        bool operator==(const ChromeSource&) const = default;
    };
    std::optional<ChromeSource> chromeSource_;
    int chromeRefresh_ = 0;
    bool chromeLoading_ = false;
    std::uint64_t chromeGeneration_ = 0;
    std::optional<store::ChromeSetup> chromeSetup_;
};

}  // namespace quorlex::router
