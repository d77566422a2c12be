/*
 * Lays out, paints and describes the day headers of the timeline and the heading row above them.
 * metricColumns splits a width into five columns, placeColumns turns these into named boxes, and
 * dayHeaderLayout adds the boundary, bar and heat boxes. Painting and tooltips both work from such
 * a layout, so a tooltip matches what is drawn only if its layout was made for the same day and
 * rectangle. hourReadings and outcomeSegments turn the day's figures into cells and bar pieces,
 * which paintMarks then draws.
 */
#include "board/BoardDayMarks.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include "board/BoardViewStyle.hpp"

namespace quorlex::board {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
    QFont f;
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

QColor separator() { return style::label(0.2); }

QColor teal(double alpha) {
    QColor c = ui::Theme::shared().appearance().dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

QColor toneColor(OutcomeTone tone) {
    switch (tone) {
        case OutcomeTone::completed: return ui::Theme::color(ui::SystemColor::green);
        case OutcomeTone::failed: return ui::Theme::color(ui::SystemColor::red);
        case OutcomeTone::canceled: break;
    }
    // Canceled leaves the switch by its break and takes the gray here.
    return ui::Theme::color(ui::SystemColor::gray);
}

// The five columns (toggle, count, hours, tokens, cost) of a header `width` wide whose first
// row is `rowHeight` high at `top`: one row from 630 px on, two below.
std::array<QRect, 5> metricColumns(int left, int width, int rowHeight, int top) {
    const double c = std::max(width - 12, 1);
    // Offsets are truncated before `left` is added, so column widths do not depend on where the
    // header lies. The minimum of 1 keeps a box from becoming empty in a very narrow grid.
    const auto at = [&](double x, int y, double w, int h) {
        return QRect(left + static_cast<int>(x), y, std::max(static_cast<int>(w), 1), h);
    };
    // Toggle and count share the first row; hours, tokens and cost go 28 px lower. At width 412, c
    // is 400: the toggle is 180 px wide from 6, and the count 84 px wide from 190.
    if (width < narrowHeaderWidth)
        return {at(6, top, 0.46 * c - 4, rowHeight), at(0.46 * c + 6, top, 0.22 * c - 4, rowHeight),
                at(6, top + 28, 0.49 * c, 22), at(0.52 * c + 6, top + 28, 0.17 * c, 22),
                at(0.70 * c + 6, top + 28, 0.30 * c, 22)};
    std::array<QRect, 5> out;
    double x = 6;
    // The shares add up to 1, so the columns fill c exactly; each box gives up 8 px as the gap to
    // the next. At width 630, c is 618 and the toggle gets 148.32 - 8, cut to 140 px.
    const double shares[] = {0.24, 0.17, 0.28, 0.14, 0.17};
    for (int i = 0; i < 5; ++i) {
        out[static_cast<std::size_t>(i)] = at(x, top, std::max(shares[i] * c - 8, 1.0), rowHeight);
        x += shares[i] * c;
    }
    return out;
}

// The frames of the parts, from the columns: the figures sit 4 px lower, and a day's cost
// leaves room for the details mark.
DayHeaderLayout placeColumns(const std::array<QRect, 5>& c, bool day) {
    DayHeaderLayout l;
    l.toggle = c[0];
    l.count = c[1].translated(0, 4);
    l.hours = c[2].translated(0, 4);
    l.tokens = c[3].translated(0, 4);
    // The 22 px taken from a day's cost leave 4 px before the details mark, which starts 18 px
    // from the column's end. The mark is 20 px wide and so reaches 2 px past the column. The +1 is
    // needed because QRect::right() is left + width - 1.
    l.cost = QRect(c[4].left(), c[4].top() + 4, std::max(c[4].width() - (day ? 22 : 0), 1), 19);
    l.details = QRect(c[4].right() + 1 - 18, c[4].top() + 1, 20, 22);
    return l;
}

// dayHeaderLayout measures the count with this font and paintDayHeader draws it with the same one;
// a change made in only one place would make the count's box the wrong width.
QFont figureFont() {
    QFont f = pixelFont(13, QFont::Medium);
    f.setStyleHint(QFont::Monospace);
    return f;
}

QString tokensShown(const BoardDay& day) {
    // No reading shows a dash. A partial one gets the "at least" sign, which holds because
    // compactTokenText rounds partial figures down.
    if (!day.tokens) return QStringLiteral("\u2014");
    return (day.partialTokens ? QStringLiteral("\u2265") : QString()) + text(day.compactTokenText(*day.tokens));
}

QString costShown(const BoardDay& day) {
    return (day.cost && day.partialCost ? QStringLiteral("\u2265") : QString()) + text(day.costText());
}

// Draws the faint track first and the outcome pieces over it, so the part short of the busiest day
// stays visible. It may leave pen and brush changed but not the font, so the caller sets its pen
// again afterwards.
void paintMarks(QPainter& p, const BoardDay& day, const DayHeaderLayout& l) {
    QPainterPath background;
    background.addRoundedRect(QRectF(l.bar), 2, 2);
    QColor back = separator();
    back.setAlphaF(back.alphaF() * 0.45f);
    p.fillPath(background, back);
    for (const auto& s : outcomeSegments(day, QRectF(l.bar))) p.fillRect(s.rect, toneColor(s.tone));
    const auto readings = hourReadings(day);
    const QRectF heat(l.heat);
    const double cell = heat.width() / 24;
    for (int i = 0; i < 24; ++i) {
        // Each cell gives up 1 px as a gap: a strip 240 px wide has cells 10 px apart and 9 px
        // wide.
        const QRectF r(heat.left() + cell * i, heat.top(), std::max(cell - 1, 1.0), heat.height());
        QPainterPath path;
        path.addRoundedRect(r, 1, 1);
        if (readings[i].measured) {
            p.fillPath(path, teal(readings[i].alpha()));
        } else {
            p.setPen(QPen(separator(), 0.65));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
    }
}

}  // namespace

int dayHeaderHeight(const BoardDay& day, int width) {
    // Must agree with the offsets in dayHeaderLayout: a boundary moves the columns from 5 to 29,
    // the same 24 px added here. The second narrow row ends at 5 + 28 + 4 + 22 = 59, inside the
    // 65.
    return (width < narrowHeaderWidth ? 65 : 46) + (day.boundary ? 24 : 0);
}

DayHeaderLayout dayHeaderLayout(const BoardDay& day, const QRect& rect) {
    const auto c = metricColumns(rect.left(), rect.width(), 26, rect.top() + (day.boundary ? 29 : 5));
    DayHeaderLayout l = placeColumns(c, true);
    l.boundary = QRect(rect.left() + 6, rect.top() + 2, std::max(rect.width() - 12, 1), 18);
    // The count takes what its digits need, the outcome bar the rest of its column.
    const int natural = QFontMetrics(figureFont()).horizontalAdvance(QString::number(day.count)) + 5;
    // In a column 100 px wide, digits of 16 px make a count box of 21. The bar then starts at 25
    // and is 100 - 25 - 8 = 67 px wide. The 46 percent cap keeps room for the bar when the count
    // is long.
    l.count.setWidth(std::max(std::min(natural, static_cast<int>(0.46 * c[1].width())), 1));
    const int barLeft = l.count.right() + 1 + 4;
    l.bar = QRect(barLeft, c[1].center().y() - 3, std::max(c[1].right() + 1 - barLeft - 8, 1), 6);
    l.heat = QRect(c[2].left(), c[2].center().y() - 6, std::max(c[2].width() - 4, 1), 12);
    return l;
}

int headingRowHeight(int width) { return width < narrowHeaderWidth ? 65 : 40; }

DayHeaderLayout headingRowLayout(const QRect& rect) {
    return placeColumns(metricColumns(rect.left(), rect.width(), 26, rect.top() + 5), false);
}

QString headingToggleTitle(const BoardGridSection& section) {
    // Equal counts mean that every day is folded. paintHeadingRow repeats this test for its
    // chevron, so the two must change together.
    return section.closedDayCount == section.completedDayCount ? QStringLiteral("Expand all")
                                                               : QStringLiteral("Collapse all");
}

QString sectionCaption(const BoardGridSection& section) {
    // A collapsed section is counted by its total, or 0 when that is unset; an open one by the
    // items it holds. Only a section with a day id gets a chevron.
    const int count = section.collapsed ? section.total.value_or(0) : static_cast<int>(section.items.size());
    QString caption = text(section.name);
    if (section.dayID) caption = (section.collapsed ? QStringLiteral("\u25B8  ") : QStringLiteral("\u25BE  ")) + caption;
    return caption + QStringLiteral("   %1").arg(count);
}

void paintHeadingRow(QPainter& p, const QRect& rect, const BoardGridSection& section) {
    const DayHeaderLayout l = headingRowLayout(rect);
    p.save();
    p.setFont(pixelFont(13, QFont::Medium));
    p.setPen(style::label(1.0));
    const bool folded = section.closedDayCount == section.completedDayCount;
    p.drawText(l.toggle, Qt::AlignLeft | Qt::AlignVCenter,
               (folded ? QStringLiteral("\u25B8  ") : QStringLiteral("\u25BE  ")) + headingToggleTitle(section));
    p.setFont(pixelFont(12, QFont::DemiBold));
    p.setPen(style::secondaryText());
    const auto caption = [&](const QRect& box, const QString& s, Qt::Alignment align) {
        // Elision measures with the painter's current font, so the font has to be set before this
        // is called.
        p.drawText(box, align | Qt::AlignVCenter, p.fontMetrics().elidedText(s, Qt::ElideRight, box.width()));
    };
    caption(l.count, QStringLiteral("Tasks"), Qt::AlignLeft);
    caption(l.hours, QStringLiteral("Active hours \u00B7 00\u201324"), Qt::AlignLeft);
    caption(l.tokens, QStringLiteral("Tokens"), Qt::AlignHCenter);
    caption(l.cost, QStringLiteral("API equiv. USD"), Qt::AlignHCenter);
    p.fillRect(QRectF(rect.left(), rect.bottom() + 0.5, rect.width(), 0.5), separator());
    p.restore();
}

std::array<HourReading, 24> hourReadings(const BoardDay& day) {
    std::array<HourReading, 24> out{};
    if (!day.hourCoverage) return out;
    for (std::size_t i = 0; i < 24; ++i) {
        const double seconds = day.hourCoverage->secondsInHour[i], active = day.hourCoverage->activeSeconds[i];
        // Zero activity counts as a reading only when no interval is missing, the same rule as in
        // activityHelpText. 900 active seconds of 3600 give 0.25 and an opacity of 0.3775; a
        // measured idle hour still gets 0.17, which sets it apart from an outlined cell.
        if (seconds > 0 && (active > 0 || !day.partialIntervals)) out[i] = {true, std::min(active / seconds, 1.0)};
    }
    return out;
}

std::vector<OutcomeSegment> outcomeSegments(const BoardDay& day, const QRectF& bar) {
    std::vector<OutcomeSegment> out;
    double x = bar.left();
    // At least 1, so a day without a peak does not divide by zero. The pieces stay inside the bar
    // as long as the three counts together do not exceed the peak.
    const double peak = std::max(day.peakTasks, 1);
    const std::pair<OutcomeTone, int> counts[] = {{OutcomeTone::completed, day.completedCount},
                                                  {OutcomeTone::failed, day.failedCount},
                                                  {OutcomeTone::canceled, day.canceledCount}};
    for (const auto& [tone, n] : counts) {
        if (n <= 0) continue;
        // With a 200 px bar and a peak of 10, 4 completed and 1 failed give pieces of 80 and 20
        // px, laid end to end.
        const double width = bar.width() * n / peak;
        out.push_back({tone, QRectF(x, bar.top(), width, bar.height())});
        x += width;
    }
    return out;
}

int hourAt(const QRectF& heat, double x) {
    const double hour = (x - heat.left()) * 24 / std::max(heat.width(), 1.0);
    // In a strip 240 px wide, x = 125 from its left gives 12.5 and so hour 12. The right edge
    // would give 24, and the clamp brings it back to 23.
    return std::clamp(static_cast<int>(std::trunc(hour)), 0, 23);
}

QString dayMarksToolTip(const BoardDay& day, const DayHeaderLayout& layout, QPoint at) {
    if (layout.heat.contains(at)) return text(day.activityHelpText(hourAt(QRectF(layout.heat), at.x())));
    // The bar is only 6 px high, so 4 px above and below it also answer to the pointer.
    if (layout.bar.adjusted(0, -4, 0, 4).contains(at) || layout.count.contains(at))
        return text(day.outcomeCountsText());
    if (layout.details.contains(at)) return QStringLiteral("View daily measurements and coverage");
    if (layout.tokens.contains(at) || layout.cost.contains(at)) return text(day.usageSummaryText());
    if (layout.toggle.contains(at))
        return day.count > 0 ? QStringLiteral("Show or hide the tasks that closed this day")
                             : QStringLiteral("Recorded activity with no tasks closing this day");
    return {};
}

QString headingRowToolTip(const BoardGridSection& section, const DayHeaderLayout& layout, QPoint at) {
    if (layout.toggle.contains(at)) return headingToggleTitle(section) + QStringLiteral(" days");
    if (layout.hours.contains(at)) return QStringLiteral("Observed provider activity by local hour");
    if (layout.cost.contains(at)) return QStringLiteral("Estimated equivalent cost in US dollars at API rates");
    return {};
}

QString dayHeaderAccessibleText(const BoardGridSection& section) {
    if (!section.day) {
        // Without a day the section is either a plain one, read by its name, or the timeline's
        // heading row, which has days to count.
        if (section.completedDayCount < 1) return text(section.name);
        return headingToggleTitle(section) + QStringLiteral(", Tasks, Active hours, Tokens, API equivalent in US dollars");
    }
    const BoardDay& day = *section.day;
    QStringList parts;
    parts << (section.collapsed ? QStringLiteral("Expand ") : QStringLiteral("Collapse ")) + text(day.caption) +
                 QStringLiteral(", ") + QString::number(day.count) + QStringLiteral(" tasks");
    parts << text(day.coverageNote());
    parts << QStringLiteral("Tokens. ") + text(day.usageSummaryText());
    parts << QStringLiteral("Daily metrics for ") + text(day.caption);
    return parts.join(QStringLiteral(". "));
}

void paintDayHeader(QPainter& p, const QRect& rect, const BoardGridSection& section) {
    // section.day must be set: it is dereferenced without a check.
    const BoardDay& day = *section.day;
    const DayHeaderLayout l = dayHeaderLayout(day, rect);
    p.save();
    if (day.boundary) {
        p.setFont(pixelFont(12, QFont::DemiBold));
        p.setPen(style::secondaryText());
        p.drawText(l.boundary, Qt::AlignLeft | Qt::AlignVCenter, text(*day.boundary));
    }
    p.setFont(pixelFont(13, QFont::Medium));
    p.setPen(day.count > 0 ? style::label(1.0) : style::secondaryText());
    // A day on which no task closed has nothing to unfold, so it gets no chevron and a muted
    // caption.
    const QString chevron = day.count == 0 ? QString() : section.collapsed ? QStringLiteral("\u25B8  ") : QStringLiteral("\u25BE  ");
    p.drawText(l.toggle, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(chevron + text(day.caption), Qt::ElideRight, l.toggle.width()));
    p.setFont(figureFont());
    p.setPen(style::label(1.0));
    p.drawText(l.count, Qt::AlignLeft | Qt::AlignVCenter, QString::number(day.count));
    paintMarks(p, day, l);
    p.setPen(day.tokens ? style::label(1.0) : style::secondaryText());
    p.drawText(l.tokens, Qt::AlignCenter, tokensShown(day));
    p.setPen(day.cost ? style::label(1.0) : style::secondaryText());
    p.drawText(l.cost, Qt::AlignCenter, costShown(day));
    // The details mark: a small ring with an "i".
    const QRectF ring = QRectF(l.details).adjusted(3, 4, -3, -4);
    p.setPen(QPen(style::secondaryText(), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    p.setFont(pixelFont(10, QFont::Bold));
    p.drawText(ring, Qt::AlignCenter, QStringLiteral("i"));
    p.fillRect(QRectF(rect.left(), rect.bottom() + 0.5, rect.width(), 0.5), separator());
    p.restore();
}

}  // namespace quorlex::board
