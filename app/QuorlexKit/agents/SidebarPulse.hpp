// The small animated state icon of a session row (spokes while working, a dot when ready, a
// warning sign when the agent waits on the user), the heat tint, and the readouts beside a
// session's title: the last prompt's time and tokens, and how long ago it last showed activity.
// Everything is painted by the row delegate from a shared clock, so thousands of rows cost one
// timer.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "agents/AgentReadyClock.hpp"
#include "model/Enumerations.hpp"
#include "ui/Colors.hpp"

namespace quorlex::agents {

enum class PulseStyle { working, ready, attention };

// One period of each style's pulse in milliseconds.
qint64 pulsePeriod(PulseStyle style);
// How often a pulsing mark is drawn again: a ready dot only breathes over almost three seconds,
// so a tenth of a second a frame keeps its steps below what an eleven-point icon shows.
inline constexpr int pulseFrameMs = 33;
inline constexpr int readyPulseFrameMs = 100;
inline constexpr int pulseFrameInterval(PulseStyle style) {
    return style == PulseStyle::ready ? readyPulseFrameMs : pulseFrameMs;
}
// The opacity of each of the icon's layers at `ms` into the pulse; none holds them still at
// full opacity (reduced motion, or not on screen).
std::vector<double> pulseOpacities(PulseStyle style, std::optional<qint64> ms);
// Paints the 11-point icon with its top-left corner at `origin`.
void paintPulseIcon(QPainter& p, QPointF origin, PulseStyle style, std::optional<qint64> ms);

using ui::HeatMeasure;
using ui::heatColor;
using ui::heatHue;

// One piece of a readout line: its text and, when it sits on a heat badge, the measure that
// tints it.
struct ReadoutPiece {
    QString text;
    std::optional<HeatMeasure> badge;
    double measure = 0;
    bool operator==(const ReadoutPiece&) const = default;
};

// "12.3K tok", "999 tok", "1.5M tok".
QString tokenCountText(std::uint64_t tokens);
// The turn readout, left to right: a finished turn with tokens reads as its token badge, "in"
// and a duration badge; any other turn as its summary (badged only while working) followed by
// the token badge when tokens are known.
std::vector<ReadoutPiece> turnReadout(const AgentTurnTime& time);
// The width paintReadout takes for the pieces.
int readoutWidth(const std::vector<ReadoutPiece>& pieces, const QFontMetrics& metrics);
// The pieces cut to `room`: a plain piece loses its leading words to an ellipsis first
// ("…prompt 25m"), then pieces go from the left, so the figures at the end stay readable.
std::vector<ReadoutPiece> fitReadout(std::vector<ReadoutPiece> pieces, const QFontMetrics& metrics,
                                     int room);

// How long ago a session last showed activity: "now" under a minute, else a compact age on an
// age badge; none for a missing stamp or one in the future.
struct UpdateAge {
    ReadoutPiece piece;
    QString accessibleLabel;
    bool operator==(const UpdateAge&) const = default;
};
std::optional<UpdateAge> updateAge(std::int64_t stamp, std::int64_t now);

// Paints `pieces` right-aligned in `line`, 3 points apart, badges padded 4 by 1 with rounded
// corners; returns the left edge of what it painted.
int paintReadout(QPainter& p, const QRect& line, const std::vector<ReadoutPiece>& pieces,
                 const QColor& plain, const QColor& onBadge, bool increasedContrast);

}  // namespace quorlex::agents
