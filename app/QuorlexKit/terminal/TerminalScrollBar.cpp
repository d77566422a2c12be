#include "terminal/TerminalScrollBar.hpp"

#include <QStyle>
#include <QStyleOptionSlider>

namespace quorlex::terminal {

TerminalScrollBar::TerminalScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

QRect TerminalScrollBar::handleRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void TerminalScrollBar::sliderChange(SliderChange change) {
    const Look now{handleRect(), maximum() > minimum()};
    // The base only asks for a paint; the range, value and signals are already set.
    if (change != SliderOrientationChange && shown_ == now) return;
    shown_ = now;
    QScrollBar::sliderChange(change);
}

}  // namespace quorlex::terminal
