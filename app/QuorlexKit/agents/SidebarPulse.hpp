// The small animated state icon of a session row (spokes while working, a dot when ready, a
// warning sign when the agent waits on the user) and the heat tint of the turn readout. The
// icon is painted by the row delegate from a shared clock, so thousands of rows cost one timer.
#pragma once

#include <QColor>
#include <QPainter>

#include <cstdint>
#include <optional>
#include <vector>

#include "model/Enumerations.hpp"

namespace quorlex::agents {

enum class PulseStyle { working, ready, attention };
std::optional<PulseStyle> pulseStyle(AgentState state);

// One period of each style's pulse in milliseconds.
qint64 pulsePeriod(PulseStyle style);
// The opacity of each of the icon's layers at `ms` into the pulse; none holds them still at
// full opacity (reduced motion, or not on screen).
std::vector<double> pulseOpacities(PulseStyle style, std::optional<qint64> ms);
// Paints the 11-point icon with its top-left corner at `origin`.
void paintPulseIcon(QPainter& p, QPointF origin, PulseStyle style, std::optional<qint64> ms);

// The heat of a measure: green for small values to red at the cap, on a logarithmic scale.
enum class HeatMeasure { age, duration, tokens };
double heatHue(HeatMeasure measure, double value);
QColor heatColor(HeatMeasure measure, double value, bool increasedContrast);

}  // namespace quorlex::agents
