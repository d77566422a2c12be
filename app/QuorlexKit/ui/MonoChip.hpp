// A short technical text (a flag, an id) in monospaced type on a tinted rounded rectangle,
// optionally led by a symbol. Longer texts stay on one line and are elided.
#pragma once

#include <optional>

#include <QWidget>

#include "ui/Colors.hpp"

namespace quorlex::ui {

struct MonoChipContent {
    QString text;
    ThemeColor tint = ThemeColor::named(SystemColor::secondary);
    std::optional<QString> icon;
};

class MonoChip : public QWidget {
    Q_OBJECT
  public:
    explicit MonoChip(MonoChipContent content, QWidget* parent = nullptr);

    const MonoChipContent& content() const { return content_; }
    void setContent(MonoChipContent content);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static QSizeF sizeFor(const MonoChipContent& content);
    // The text as drawn in a frame of `width`: whole, or elided at the end.
    static QString shownText(const MonoChipContent& content, qreal width);
    // Draws the chip into `frame`, eliding the text when the frame is narrower than its size.
    static void paint(QPainter& painter, const QRectF& frame, const MonoChipContent& content,
                      const Appearance& appearance);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    MonoChipContent content_;
};

}  // namespace quorlex::ui
