// The popover of one timeline day: its caption, its outcome counts, the usage summary, what the
// hour cells measure, and a folded list of the 24 clock hours. Built from the day as it was when
// opened; it closes when the user acts outside it.
#pragma once

#include <QFrame>

#include "board/BoardDay.hpp"

class QToolButton;
class QScrollArea;

namespace quorlex::board {

class BoardDailyMeasurements : public QFrame {
    Q_OBJECT
  public:
    static constexpr int popoverWidth = 330;

    explicit BoardDailyMeasurements(BoardDay day, QWidget* parent = nullptr);
    const BoardDay& day() const { return day_; }
    // Shows the popover beside `anchor` (global coordinates), to its left when there is room.
    void showBeside(const QRect& anchor);
    QToolButton& hourlyToggle() const { return *hourlyToggle_; }

  private:
    BoardDay day_;
    QToolButton* hourlyToggle_;
    QScrollArea* hours_;
};

}  // namespace quorlex::board
