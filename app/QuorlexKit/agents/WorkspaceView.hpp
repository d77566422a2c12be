// The inspector side of the agents section: the selected session's inspector inside its
// companion-terminal container, or a first-step card when nothing is selected. It holds no
// daemon logic: every action goes to the store. The new-session sheet is not shown from here:
// the view asks for it with newSessionRequested() and newShellSessionRequested().
#pragma once

#include <QPointer>
#include <QSettings>
#include <QWidget>

#include "model/SessionActivity.hpp"

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "agents/PairedAgentInspector.hpp"
#include "agents/SessionReadingActions.hpp"
#include "model/FleetRecords.hpp"
#include "model/ProfileSummary.hpp"
#include "model/SessionSnapshot.hpp"

class QDialog;
class QStackedWidget;
class QTimer;

namespace quorlex::store {
class AgentSidebarPreferences;
class QuorAppStore;
}
namespace quorlex::terminal {
class LiveTerminalPane;
}
namespace quorlex::ui {
class WorkspaceFirstStep;
}

namespace quorlex::agents {

using store::AgentSidebarPreferences;
class AgentWithCompanionTerminal;
class CompanionTerminals;
class HandoffNotice;
class InspectorPane;
class AgentWorkspaceKeyboard;

// Which first-step card shows while nothing is selected.
enum class FirstStepCase { reconnect, startSession, reviewProfiles, addProfile };

// Disconnected first; then whether some model tier has capacity now among the profiles; then
// whether there are profiles at all.
FirstStepCase firstStepCase(bool disconnected, const std::vector<ProfileSummary>& profiles,
                            std::int64_t now);

class WorkspaceView : public QWidget {
    Q_OBJECT
  public:
    // `defaults` keeps the companion panes and their height; none keeps them in memory only.
    WorkspaceView(store::QuorAppStore& store, QSettings* defaults, QWidget* parent = nullptr);
    ~WorkspaceView() override;

    CompanionTerminals& companions() { return *companions_; }
    // The inspector of the selected session, or none while nothing is selected.
    InspectorPane* inspector() const { return inspector_; }
    AgentWithCompanionTerminal* container() const { return container_; }
    ui::WorkspaceFirstStep* firstStep() const { return firstStep_; }
    // Shown in place of the inspector while the session's project handoff is unconfirmed.
    HandoffNotice* handoffNotice() const { return handoff_; }
    std::optional<FirstStepCase> shownFirstStep() const { return shownCase_; }
    // The selected session's live terminal, or none.
    terminal::LiveTerminalPane* terminal() const;
    static constexpr int fleetRefreshMs = 8000;
    // A paired agent shown in place of the selected session; none shows the selection again.
    void showPairedAgent(std::optional<NativeFleetTarget> target);
    const std::optional<NativeFleetTarget>& pairedAgent() const { return paired_; }
    PairedAgentInspector* pairedInspector() const { return pairedInspector_; }
    void setPairedDirectory(std::optional<NativeFleetDirectory> directory);
    // The sidebar's preferences, where the inspector's title renames go; the sidebar replaces
    // them with the connection and says so again.
    void setSidebarPreferences(AgentSidebarPreferences* preferences);
    // The agents section's keyboard model, which the opened session's input follows.
    void setInputFocus(AgentWorkspaceKeyboard* keyboard);
    // The menu's companion-terminal command for the selected session.
    bool canToggleCompanionTerminal() const;
    void toggleCompanionTerminal();
    // The reading commands of the session shown; none while no session's inspector is shown.
    std::optional<SessionReadingActions> readingActions() const;

  signals:
    // The new-session sheet, in the project of `sourceSessionId` when it is not empty.
    void newSessionRequested(const QString& sourceSessionId);
    void newShellSessionRequested();
    void connectionSettingsRequested();

  private:
    void lendCompanionWorkspaces();
    void followSelection();
    void followConnection();
    void showFirstStep();
    bool showHandoff(const SessionSnapshot& selected);
    // The original-conversation or staged-destination sheet of the handoff notice.
    void presentSheet(QDialog* sheet);
    void dropContainer();
    void dropPairedInspector();
    // The fleet store feeds the paired agent: its selection, conversation and delivery.
    void followFleetSelection();
    void feedPairedInspector();
    // The paired conversation is read again when the remote session prints, changes phase or
    // gains or loses read access.
    void followPairedPages();
    void openPairedLink(const NativeFleetTarget& target, const QUrl& url,
                        const std::optional<fleet::NativeFleetSource>& seen);
    void connectPairedInspector();
    void followFleetConnection();
    QCoro::Task<void> sendToPairedAgent(NativeFleetTarget target, std::string text,
                                        QPointer<PairedAgentInspector> inspector);
    void openConnections(const NativeFleetTarget& target,
                         const std::optional<fleet::NativeFleetSource>& seen);
    QCoro::Task<void> clearPairedReceipt(NativeFleetTarget target,
                                         QPointer<PairedAgentInspector> inspector);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    store::QuorAppStore& store_;
    QPointer<QSettings> defaults_;
    std::optional<std::string> scope_;
    QPointer<AgentSidebarPreferences> preferences_;
    QPointer<AgentWorkspaceKeyboard> keyboard_;
    std::unique_ptr<CompanionTerminals> companions_;
    QStackedWidget* stack_;
    ui::WorkspaceFirstStep* firstStep_ = nullptr;
    QWidget* firstStepHolder_ = nullptr;
    std::optional<FirstStepCase> shownCase_;
    AgentWithCompanionTerminal* container_ = nullptr;
    InspectorPane* inspector_ = nullptr;
    std::optional<std::string> selectedId_;
    std::optional<NativeFleetTarget> paired_;
    // The fleet store's selection as last seen.
    std::optional<NativeFleetTarget> fleetSelected_;
    std::optional<NativeFleetDirectory> pairedDirectory_;
    PairedAgentInspector* pairedInspector_ = nullptr;
    struct PairedPageKey {
        NativeFleetTarget target;
        std::optional<std::int64_t> updated;
        SessionActivity::Phase phase{};
        bool inspect = false;
        bool operator==(const PairedPageKey&) const = default;
    };
    std::optional<PairedPageKey> pairedPages_;
    // Refreshes the fleet directory while the view is shown, for the connection it was set for.
    QTimer* fleetRefresh_;
    std::optional<fleet::NativeFleetSource> fleetKey_;
    HandoffNotice* handoff_ = nullptr;
    QPointer<QDialog> pendingSheet_;
};

}  // namespace quorlex::agents
