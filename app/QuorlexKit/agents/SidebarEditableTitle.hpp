// The session title of the workspace's session header: a flat button that shows a pencil
// while hovered and turns into the sidebar's name field when clicked. Saving names the
// session itself in the layout; an empty name beeps and keeps the field open.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "agents/AgentSidebarPreferences.hpp"
#include "agents/SidebarNameField.hpp"

class QToolButton;

namespace quorlex::agents {

class EditableAgentTitle : public QWidget {
    Q_OBJECT
  public:
    EditableAgentTitle(AgentSidebarPreferences& preferences, QWidget* parent = nullptr);

    // The session shown, and a title the caller already worked out.
    void setSession(SessionSnapshot session, std::optional<QString> resolvedTitle = std::nullopt);
    QString title() const;
    bool editing() const { return field_ != nullptr; }
    QToolButton& button() { return *button_; }
    SidebarNameField* field() const { return field_; }
    void beginEditing();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refresh();
    void endEditing();

    AgentSidebarPreferences& preferences_;
    std::optional<SessionSnapshot> session_;
    std::optional<QString> resolved_;
    QToolButton* button_ = nullptr;
    QPointer<SidebarNameField> field_;
    bool hovered_ = false;
};

}  // namespace quorlex::agents
