// A one-line label that ends in an ellipsis where its room is too narrow for the text, and then
// carries the whole text in its tool tip.
#pragma once

#include <QLabel>

namespace quorlex::ui {

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr,
                         Qt::TextElideMode mode = Qt::ElideRight);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    bool isElided() const { return text() != full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void fit();

    QString full_;
    Qt::TextElideMode mode_;
};

}  // namespace quorlex::ui
