// The history view times its drawing and its handling of the wheel in the interaction
// metrics.
#include <QApplication>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include "conversation/HistoryTextView.hpp"
#include "diagnostics/InteractionMetrics.hpp"
#include "client/tests/DaemonStandIn.hpp"

namespace quorlex::conversation {
namespace {

using diagnostics::InteractionMetric;
using client::testing::samplesOf;

// Both counts are read before the view exists and compared as differences, so samples recorded
// earlier in the process do not matter.
TEST(HistoryMetrics, DrawingAndScrollingAreTimed) {
    const auto drawn = samplesOf(InteractionMetric::chatDraw);
    const auto scrolled = samplesOf(InteractionMetric::chatScroll);
    HistoryTextView view;
    view.resize(400, 300);
    view.show();
    // Repaints until a draw sample appears, at most 50 rounds; processing events between them lets
    // the window system's expose and paint events arrive.
    for (int i = 0; i < 50 && samplesOf(InteractionMetric::chatDraw) == drawn; ++i) {
        view.viewport()->repaint();
        QApplication::processEvents();
    }
    EXPECT_GT(samplesOf(InteractionMetric::chatDraw), drawn);
    // One upward notch of a mouse wheel: an angle of 120 with no pixel distance.
    QWheelEvent wheel(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    // One event must add exactly one sample, whereas the number of paints above may vary.
    EXPECT_EQ(samplesOf(InteractionMetric::chatScroll), scrolled + 1);
}

}  // namespace
}  // namespace quorlex::conversation
