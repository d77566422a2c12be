// The glyph of a session toolbar control: a symbol in a fixed cell (30 × 32, or 36 × 32 when
// prominent on a tinted rounded background), in the accent colour when selected. It takes no
// events: clicks anywhere in the cell reach the button around it.
#pragma once

#include <QWidget>

#include "ui/Colors.hpp"

namespace quorlex::ui {

class SessionToolbarIcon : public QWidget {
    Q_OBJECT
  public:
    SessionToolbarIcon(const QString& symbol, bool prominent, bool selected, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isProminent() const { return prominent_; }
    QString symbol() const { return symbol_; }

    QSize sizeHint() const override;
    static QSize cellSize(bool prominent);
    static QColor backgroundColor(bool selected, const Appearance& appearance);
    static void paint(QPainter& painter, const QRectF& cell, const QString& symbol, bool prominent,
                      bool selected, const Appearance& appearance);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString symbol_;
    bool prominent_;
    bool selected_;
};

}  // namespace quorlex::ui
