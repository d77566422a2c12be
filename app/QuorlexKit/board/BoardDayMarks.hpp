// The head of one timeline day in the archive grid: the fold toggle with the day's caption, the
// task count with the outcome bar (completed, failed, canceled, scaled to the busiest day), the
// strip of 24 clock-hour cells (how much of each local hour some provider run covered), the
// tokens, the API-equivalent cost and the details mark that opens the day's measurements.
// Geometry and readings are plain functions so the grid lays headers out without a widget.
#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <QColor>
#include <QRect>
#include <QRectF>
#include <QString>

#include "board/BoardGridModel.hpp"

class QPainter;

namespace quorlex::board {

// Where the parts of a day header lie, in the grid's coordinates.
struct DayHeaderLayout {
    QRect boundary, toggle, count, hours, bar, heat, tokens, cost, details;
};

inline constexpr int narrowHeaderWidth = 630;
// The height of a day header at a width: one row of figures, or two below 630, and a boundary
// line above when the day starts a month or a week.
int dayHeaderHeight(const BoardDay& day, int width);
DayHeaderLayout dayHeaderLayout(const BoardDay& day, const QRect& rect);
// The timeline's heading row: the column captions of the days below and the fold-all toggle.
int headingRowHeight(int width);
DayHeaderLayout headingRowLayout(const QRect& rect);
void paintHeadingRow(QPainter& p, const QRect& rect, const BoardGridSection& section);
// "Expand all" when every day is folded, else "Collapse all".
QString headingToggleTitle(const BoardGridSection& section);
// A plain section's one line: its name and its count.
QString sectionCaption(const BoardGridSection& section);

// One clock hour's cell: measured with the share of the hour covered, or without a reading.
struct HourReading {
    bool measured = false;
    double fraction = 0;
    // The teal fill's opacity of a measured hour.
    double alpha() const { return 0.17 + 0.83 * std::clamp(fraction, 0.0, 1.0); }
};
std::array<HourReading, 24> hourReadings(const BoardDay& day);

enum class OutcomeTone { completed, failed, canceled };
struct OutcomeSegment {
    OutcomeTone tone;
    QRectF rect;
};
// The bar's segments in order; an outcome with no tasks draws none.
std::vector<OutcomeSegment> outcomeSegments(const BoardDay& day, const QRectF& bar);
// The clock hour under `x` in the strip, 0 to 23.
int hourAt(const QRectF& heat, double x);

// The tooltip over a part of a day header (the toggle, the count and its bar, an hour cell, the
// tokens, the cost, the details mark); empty elsewhere.
QString dayMarksToolTip(const BoardDay& day, const DayHeaderLayout& layout, QPoint at);
// The same over the heading row's toggle and captions.
QString headingRowToolTip(const BoardGridSection& section, const DayHeaderLayout& layout, QPoint at);
// What a reader hears for the parts of a day header, in reading order.
QString dayHeaderAccessibleText(const BoardGridSection& section);
void paintDayHeader(QPainter& p, const QRect& rect, const BoardGridSection& section);

}  // namespace quorlex::board
