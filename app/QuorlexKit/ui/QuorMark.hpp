// The product mark: an upright rounded band with a cross bar, designed in a 512-unit square
// and fitted, centred, into any rectangle. QuorMarkIcon fills it even-odd in one colour.
#pragma once

#include <QPainterPath>
#include <QWidget>

#include "ui/Colors.hpp"

namespace quorlex::ui {

namespace QuorMarkShape {
QPainterPath path(const QRectF& rect);
}

class QuorMarkIcon : public QWidget {
    Q_OBJECT
  public:
    QuorMarkIcon(qreal size, ThemeColor color, QWidget* parent = nullptr);

    void setMarkSize(qreal size);
    void setColor(ThemeColor color);
    QSize sizeHint() const override;

    static void paint(QPainter& painter, const QRectF& rect, const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    qreal size_;
    ThemeColor color_;
};

}  // namespace quorlex::ui
