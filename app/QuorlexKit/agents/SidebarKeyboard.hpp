// Keyboard focus of the agents section, shared by the sidebar, the workspace, the live
// terminal and the composer: whether the session list wants focus, and which session's input
// takes it next. The list's key control is the sidebar's key-hint line; while it holds focus it
// turns J/K, arrows, Return, F2 and Alt+arrows into list actions.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <optional>
#include <string>

#include "agents/SidebarRows.hpp"
#include "model/SessionSnapshot.hpp"

class QKeyEvent;

namespace quorlex::agents {

class AgentListKeyControl;

// What a key press on the list means.
struct SidebarListKey {
    enum class Kind { none, shortcut, browse, enter, swallow };
    Kind kind = Kind::none;
    SidebarRowShortcut shortcut;
    int step = 0;
};
// The key map of the list. A shortcut that is not applied falls through to the other keys,
// so `applied` is asked before the rest is decided.
SidebarListKey mapListKey(const QKeyEvent& event,
                          const std::function<bool(const SidebarRowShortcut&)>& applied);

class AgentWorkspaceKeyboard : public QObject {
    Q_OBJECT
  public:
    struct Target {
        std::string device;
        std::string session;
        std::int64_t startedAt = 0;
        bool operator==(const Target&) const = default;
        static Target of(const SessionSnapshot& s) { return {s.deviceId, s.id, s.startedAt}; }
    };

    using QObject::QObject;

    bool showsSessionList() const { return showsSessionList_; }
    void setShowsSessionList(bool shows);
    const std::optional<Target>& input() const { return input_; }
    void setInput(std::optional<Target> target);
    bool wantsList() const { return wantsList_; }
    void setWantsList(bool wants) { wantsList_ = wants; }
    AgentListKeyControl* list() const { return list_; }
    void setList(AgentListKeyControl* control) { list_ = control; }

    // Forgets the pending input and hands focus to the list when it can take it.
    void askForList();
    // Gives `view` focus on the next turn when the pending input names `session` and the view
    // can take it; `enabled` answers whether the view accepts typing now.
    void deliverFocus(const SessionSnapshot& session, QWidget* view,
                      std::function<bool()> enabled = {});

  signals:
    void inputChanged();
    void showsSessionListChanged();

  private:
    bool showsSessionList_ = false;
    std::optional<Target> input_;
    QPointer<AgentListKeyControl> list_;
    bool wantsList_ = true;
};

// The Ctrl+1 action: the agents section shown, the list asked for focus.
void focusAgentSessions(AgentWorkspaceKeyboard& keyboard, bool compact,
                        const std::function<void()>& showAgents);

class AgentListKeyControl : public QPushButton {
    Q_OBJECT
  public:
    static constexpr const char* hintTitle = "Ctrl+1 Sessions    J/K Browse    \u21a9 Open";
    static constexpr const char* hintHelp =
        "Ctrl+1 focuses sessions. J or \u2193 selects the next session, K or \u2191 the previous. "
        "Return opens the selection and focuses its input when available.";

    explicit AgentListKeyControl(QWidget* parent = nullptr);

    void setKeyboard(AgentWorkspaceKeyboard* keyboard);
    void setActions(std::function<void(int)> browse, std::function<void()> enter,
                    std::function<bool(const SidebarRowShortcut&)> edit);
    void setListVisible(bool visible);
    void setSelectionName(const std::optional<QString>& name);
    // Takes focus when the keyboard asks for it and nothing modal is in the way.
    void claimListFocus();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void tint(bool focused);

    QPointer<AgentWorkspaceKeyboard> keyboard_;
    std::function<void(int)> browse_;
    std::function<void()> enter_;
    std::function<bool(const SidebarRowShortcut&)> edit_;
    bool visible_ = false;
};

}  // namespace quorlex::agents
