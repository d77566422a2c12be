// The session title of the workspace's session header: a flat button that shows a pencil
// while hovered and turns into the sidebar's name field when clicked. Saving names the
// session itself in the layout; an empty name beeps and keeps the field open. The layout's
// preferences belong to the sidebar, which replaces them with the connection: the title only
// keeps a guarded pointer and, without preferences, shows the session's own title read-only.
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
    explicit EditableAgentTitle(AgentSidebarPreferences* preferences, QWidget* parent = nullptr);

    // The layout renames go to; another one ends an edit begun under the old one.
    void setPreferences(AgentSidebarPreferences* preferences);
    AgentSidebarPreferences* preferences() const { return preferences_; }
    // The session shown, and a title the caller already worked out. Another session ends an
    // edit of the one before.
    void setSession(SessionSnapshot session, std::optional<QString> resolvedTitle = std::nullopt);
    // At most `width` wide, the text elided to fit; none lets it take its natural width.
    void setWidthLimit(std::optional<int> width);
    // The width the whole title would take.
    int naturalWidth() const;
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
    QString shownText() const;

    QPointer<AgentSidebarPreferences> preferences_;
    std::optional<int> widthLimit_;
    int chrome_ = 0;
    std::optional<SessionSnapshot> session_;
    std::optional<QString> resolved_;
    QToolButton* button_ = nullptr;
    QPointer<SidebarNameField> field_;
    bool hovered_ = false;
};

}  // namespace quorlex::agents
