// The card a loop's tile shows in the board grid: how often it runs, its title (two lines at
// most), its project with its state, and its time caption. The frames are plain arithmetic on
// the tile's box so they can be checked without drawing; the grid paints the card with them.
#pragma once

#include <QRect>
#include <QString>

class QPainter;

namespace quorlex::board {

struct BoardScheduleReadout;

struct ScheduleCardFrames {
    QRect frequency, title, context, timing;
    bool operator==(const ScheduleCardFrames&) const = default;
};

// Inside `bounds` inset 11 left and right, 7 top and bottom; every frame empty when the inset
// box is. Without a time caption the context line sits at the bottom.
ScheduleCardFrames scheduleCardFrames(const QRect& bounds, bool hasTiming);
// The project, then " · " and the state unless the state is "Enabled".
QString scheduleCardContext(const BoardScheduleReadout& readout);
void paintScheduleCard(QPainter& painter, const QRect& bounds, const BoardScheduleReadout& readout);

}  // namespace quorlex::board
