#include "board/BoardDayMarks.hpp"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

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
    return ui::Theme::color(ui::SystemColor::gray);
}

// Splits `row` into columns by shares, leaving 8 px between them.
std::vector<QRect> columns(const QRect& row, std::initializer_list<double> shares) {
    std::vector<QRect> out;
    double x = row.left();
    for (const double share : shares) {
        const double width = row.width() * share;
        out.emplace_back(static_cast<int>(x), row.top(), std::max(static_cast<int>(width) - 8, 1), row.height());
        x += width;
    }
    return out;
}

QString tokensShown(const BoardDay& day) {
    if (!day.tokens) return QStringLiteral("\u2014");
    return (day.partialTokens ? QStringLiteral("\u2265") : QString()) + text(day.compactTokenText(*day.tokens));
}

QString costShown(const BoardDay& day) {
    return (day.cost && day.partialCost ? QStringLiteral("\u2265") : QString()) + text(day.costText());
}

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
    return (width < narrowHeaderWidth ? 65 : 46) + (day.boundary ? 24 : 0);
}

DayHeaderLayout dayHeaderLayout(const BoardDay& day, const QRect& rect) {
    DayHeaderLayout l;
    const int x = rect.left() + 6, width = std::max(rect.width() - 12, 1);
    l.boundary = QRect(x, rect.top() + 2, width, 18);
    const int top = rect.top() + (day.boundary ? 29 : 5);
    std::vector<QRect> c;
    if (rect.width() < narrowHeaderWidth) {
        l.toggle = QRect(x, top, width, 26);
        c = columns(QRect(x, top + 30, width, 26), {0.30, 0.34, 0.18, 0.18});
        c.insert(c.begin(), l.toggle);
    } else {
        c = columns(QRect(x, top, width, 26), {0.30, 0.20, 0.26, 0.12, 0.12});
        l.toggle = c[0];
    }
    const QRect count = c[1], hours = c[2], cost = c[4];
    l.count = QRect(count.left(), count.top(), std::max(static_cast<int>(count.width() * 0.3), 1), count.height());
    l.bar = QRect(l.count.right() + 5, count.center().y() - 3, std::max(count.right() - l.count.right() - 5, 1), 6);
    l.heat = QRect(hours.left(), hours.center().y() - 6, std::max(hours.width() - 4, 1), 12);
    l.tokens = c[3];
    l.cost = QRect(cost.left(), cost.top(), std::max(cost.width() - 22, 1), cost.height());
    l.details = QRect(cost.right() - 18, cost.top() + 2, 20, 22);
    return l;
}

std::array<HourReading, 24> hourReadings(const BoardDay& day) {
    std::array<HourReading, 24> out{};
    if (!day.hourCoverage) return out;
    for (std::size_t i = 0; i < 24; ++i) {
        const double seconds = day.hourCoverage->secondsInHour[i], active = day.hourCoverage->activeSeconds[i];
        if (seconds > 0 && (active > 0 || !day.partialIntervals)) out[i] = {true, std::min(active / seconds, 1.0)};
    }
    return out;
}

std::vector<OutcomeSegment> outcomeSegments(const BoardDay& day, const QRectF& bar) {
    std::vector<OutcomeSegment> out;
    double x = bar.left();
    const double peak = std::max(day.peakTasks, 1);
    const std::pair<OutcomeTone, int> counts[] = {{OutcomeTone::completed, day.completedCount},
                                                  {OutcomeTone::failed, day.failedCount},
                                                  {OutcomeTone::canceled, day.canceledCount}};
    for (const auto& [tone, n] : counts) {
        if (n <= 0) continue;
        const double width = bar.width() * n / peak;
        out.push_back({tone, QRectF(x, bar.top(), width, bar.height())});
        x += width;
    }
    return out;
}

int hourAt(const QRectF& heat, double x) {
    const double hour = (x - heat.left()) * 24 / std::max(heat.width(), 1.0);
    return std::clamp(static_cast<int>(std::trunc(hour)), 0, 23);
}

QString dayMarksToolTip(const BoardDay& day, const DayHeaderLayout& layout, QPoint at) {
    if (layout.heat.contains(at)) return text(day.activityHelpText(hourAt(QRectF(layout.heat), at.x())));
    if (layout.bar.adjusted(0, -4, 0, 4).contains(at)) return text(day.outcomeCountsText());
    if (layout.details.contains(at)) return QStringLiteral("Daily measurements");
    if (day.count == 0 && layout.toggle.contains(at)) return QStringLiteral("Recorded activity with no tasks closing this day");
    return {};
}

void paintDayHeader(QPainter& p, const QRect& rect, const BoardGridSection& section) {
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
    const QString chevron = day.count == 0 ? QString() : section.collapsed ? QStringLiteral("\u25B8  ") : QStringLiteral("\u25BE  ");
    p.drawText(l.toggle, Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(chevron + text(day.caption), Qt::ElideRight, l.toggle.width()));
    p.setFont(pixelFont(12));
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
