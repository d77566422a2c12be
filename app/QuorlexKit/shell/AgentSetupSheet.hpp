// "Use QUOR with Coding Agents": links the app's command-line client into ~/.local/bin,
// installs the agent skill, copies the skill or an install command line, and opens the
// documentation. All file work goes through the agent installer; the sheet keeps only its
// feedback line and the link status, re-read each time it opens and after a link.
#pragma once

#include <QDialog>

#include "shell/AgentInstaller.hpp"
#include "shell/ShellModel.hpp"

class QLabel;
class QPushButton;

namespace quorlex::ui {
class ElidedLabel;
class MonoChip;
}

namespace quorlex::shell {

class AgentSetupSheet : public QDialog {
    Q_OBJECT
  public:
    using PlacesProvider = std::function<InstallerPlaces()>;

    AgentSetupSheet(WorkspaceShellModel& model, PlacesProvider places, QWidget* parent = nullptr);

    // The installer's places for the running app and the process environment, read afresh.
    static PlacesProvider defaultPlaces();
    // The documentation site from the settings ("documentationSite"); empty when not set.
    static QString documentationSite();

    const InstalledCLIStatus& cliStatus() const { return status_; }
    QString feedbackMessage() const;
    bool isErrorFeedback() const { return isError_; }
    QPushButton* installCommandButton() const { return installCommand_; }
    QPushButton* installSkillButton() const { return installSkill_; }
    QPushButton* copySkillButton() const { return copySkill_; }
    const QList<QPushButton*>& copyCommandButtons() const { return copyCommands_; }
    ui::MonoChip* linkedChip() const { return linked_; }
    ui::ElidedLabel* helperLine() const { return helper_; }

    // The command lines of the package card, in order.
    static QStringList commandLines();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* card(const QString& heading, const QString& symbol, QWidget* trailing = nullptr);
    void refreshStatus();
    void showFeedback(bool error, const QString& message);
    void installCommand();
    void installSkill();
    void copySkill();
    void copyCommand(const QString& command);

    WorkspaceShellModel& model_;
    PlacesProvider places_;
    InstalledCLIStatus status_;
    bool isError_ = false;
    QWidget* feedbackRow_ = nullptr;
    QLabel* feedbackIcon_ = nullptr;
    QLabel* feedbackText_ = nullptr;
    ui::MonoChip* linked_ = nullptr;
    ui::ElidedLabel* helper_ = nullptr;
    QPushButton* installCommand_ = nullptr;
    QPushButton* installSkill_ = nullptr;
    QPushButton* copySkill_ = nullptr;
    QList<QPushButton*> copyCommands_;
};

}  // namespace quorlex::shell
