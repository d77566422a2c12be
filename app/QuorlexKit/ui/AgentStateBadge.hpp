// An agent's state as a coloured dot and word in a capsule tinted with the state's colour.
// The widget for forms and headers; paint() for list delegates.
#pragma once

#include <QWidget>

#include "model/Enumerations.hpp"
#include "ui/Colors.hpp"

namespace quorlex::ui {

class AgentStateBadge : public QWidget {
    Q_OBJECT
  public:
    explicit AgentStateBadge(AgentState state, QWidget* parent = nullptr);

    AgentState state() const { return state_; }
    void setState(AgentState state);
    QString text() const;
    QSize sizeHint() const override;

    static QSizeF sizeFor(AgentState state);
    // Draws the badge with its top-left corner at `origin`.
    static void paint(QPainter& painter, QPointF origin, AgentState state,
                      const Appearance& appearance);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AgentState state_;
};

}  // namespace quorlex::ui
