// The router section's Settings: the default model for new sessions, the effort rule read-out,
// the four routing-policy switches (each flip sends an update naming that switch only and the
// switch follows the refreshed policy), the Claude free-reset row, the diagnostics shortcut while
// failures last, and the installed policy extensions.
#pragma once

#include <array>
#include <optional>

#include <QWidget>

#include "model/RadozuMethods.hpp"
#include "store/router/RouterStore.hpp"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::router {

// The free-reset row's value: "On", "Off", or nothing for another state.
std::optional<QString> claudeResetValue(const std::optional<ClaudeResetStatus>& status);
// "Last recorded claim · <time>", while a claim is recorded.
std::optional<QString> claudeClaimLine(const std::optional<ClaudeResetStatus>& status);
// "kind · path · hash", leaving out the empty ones.
QString pluginLine(const PolicyPluginSummary& plugin);
// "Automatic", "Opus", "Sonnet", ...
QString tierDisplayName(std::optional<ModelTier> tier);

class RadozuSettingsPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::array<store::PolicySwitch, 4> switches{
        store::PolicySwitch::modelFallback, store::PolicySwitch::crossProviderFallback,
        store::PolicySwitch::autoFolderTrust, store::PolicySwitch::codexEarnedResets};

    explicit RadozuSettingsPanel(store::QuorAppStore& store, QWidget* parent = nullptr);

    QCheckBox* policySwitch(store::PolicySwitch which) const;
    QToolButton* modelButton() const { return model_; }
    QLabel* effortValue() const { return effort_; }
    QLabel* resetValue() const { return resetValue_; }
    QLabel* claimLine() const { return claim_; }
    QPushButton* diagnosticsButton() const { return diagnostics_; }
    QToolButton* extensionsToggle() const { return extensionsToggle_; }
    // Rebuilt from the store's policy, preference and diagnostics.
    void refresh();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* switchRow(store::PolicySwitch which, const QString& title, const QString& detail);
    void refreshResetRow();
    void openModelPicker();
    void refreshExtensions();

    store::QuorAppStore& store_;
    store::RouterStore& router_;
    QToolButton* model_;
    QWidget* effortRow_;
    QLabel* effort_;
    std::array<QCheckBox*, 4> switches_{};
    QLabel* resetValue_;
    QLabel* claim_;
    QPushButton* diagnostics_;
    QWidget* extensions_;
    QToolButton* extensionsToggle_;
    QWidget* extensionsContent_;
    QVBoxLayout* extensionsLayout_;
};

}  // namespace quorlex::router
