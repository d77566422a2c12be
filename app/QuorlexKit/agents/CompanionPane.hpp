// The container around a session's inspector: the inspector at full width and, below a
// draggable divider, the session's companion shell terminal when the user asked for it. The
// pane only draws; which sessions show it and the starting of the shell belong to
// CompanionTerminals. The height share is this window's own once dragged, and a new window
// starts from the share last set in any.
#pragma once

#include <QPointer>
#include <QSettings>
#include <QWidget>

#include <optional>

#include "model/SessionSnapshot.hpp"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quorlex::store {
class QuorAppStore;
}
namespace quorlex::terminal {
class LiveTerminalPane;
}

namespace quorlex::agents {

class CompanionTerminals;

// Height share bounds of the divider, and the pane's height in a container of `height` points
// for the terminal text size `fontSize`: at least five lines and the header (never below
// 115), at most all but 180 points unless the minimum needs more.
inline constexpr double companionMinFraction = 0.14;
inline constexpr double companionMaxFraction = 0.72;
int companionPaneHeight(double height, double fraction, int fontSize);

enum class CompanionState { hidden, unavailable, live, opening, closed };

class CompanionDivider;

class AgentWithCompanionTerminal : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* sceneFractionKey = "agentTerminalHeightFraction";
    static constexpr const char* lastFractionKey = "lastAgentTerminalHeightFraction";

    // `content` is the inspector, owned from here on; `defaults` keeps the last share.
    AgentWithCompanionTerminal(store::QuorAppStore& store, CompanionTerminals& companions,
                               QSettings* defaults, SessionSnapshot parent, QWidget* content,
                               QWidget* owner = nullptr);

    void setParentSession(SessionSnapshot parent);
    const SessionSnapshot& parentSession() const { return parent_; }
    QWidget* content() const { return content_; }

    // This window's share once set, else the last share of any window (1/3 at first).
    double heightFraction() const;
    void setHeightFraction(double fraction);
    void adjustHeightFraction(double delta);
    QString dividerAccessibleValue() const;

    CompanionState state() const { return state_; }
    QWidget& pane() { return *pane_; }
    CompanionDivider& divider() { return *divider_; }
    QLabel& message() { return *message_; }
    QPushButton& openShellButton() { return *openShell_; }
    QToolButton& hideButton() { return *hide_; }
    terminal::LiveTerminalPane* terminal() const { return terminal_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void refresh();
    void layoutPane();
    int fontSize() const;

    store::QuorAppStore& store_;
    CompanionTerminals& companions_;
    QPointer<QSettings> defaults_;
    SessionSnapshot parent_;
    std::optional<double> sceneFraction_;
    CompanionState state_ = CompanionState::hidden;
    QWidget* content_;
    CompanionDivider* divider_;
    QWidget* pane_;
    QLabel* cwd_;
    QToolButton* hide_;
    QStackedWidget* body_;
    QLabel* message_;
    QWidget* closedPage_;
    QLabel* failure_;
    QPushButton* openShell_;
    QWidget* openingPage_;
    terminal::LiveTerminalPane* terminal_ = nullptr;
};

// The 7-point strip between the inspector and the pane; dragging up grows the pane.
class CompanionDivider : public QWidget {
    Q_OBJECT
  public:
    explicit CompanionDivider(AgentWithCompanionTerminal& owner);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    AgentWithCompanionTerminal& owner_;
    std::optional<double> dragStart_;
    double pressY_ = 0;
};

}  // namespace quorlex::agents
