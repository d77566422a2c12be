// The icon-sized tool button of the sidebar and the window: a square hit area of at least
// 28 px with a faint rounded fill that darkens on hover, keyboard focus and press.
#pragma once

#include <QAbstractButton>

namespace quorlex::ui {

class WorkspaceToolButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit WorkspaceToolButton(const QString& symbol, QWidget* parent = nullptr);

    // Keep a faint fill while idle.
    void setShowsBackground(bool shows);
    bool showsBackground() const { return showsBackground_; }
    void setSymbol(const QString& symbol, qreal glyphPixels);
    // The label's frame; the button is at least 28 × 28 whatever the label.
    void setLabelSize(QSize size);
    bool hovered() const { return hovered_; }

    // Fill opacity: resting (0.08 with background, else 0) plus the strongest state amount.
    static float fillOpacity(bool showsBackground, bool pressed, bool focused, bool hovered);
    float currentFillOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QString symbol_;
    qreal glyphPixels_ = 15;
    QSize labelSize_{28, 28};
    bool showsBackground_ = false;
    bool hovered_ = false;
};

}  // namespace quorlex::ui
