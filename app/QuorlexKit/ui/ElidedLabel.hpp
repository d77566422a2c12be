// A label of at most a given number of lines (one unless told) that ends in an ellipsis where its
// room is too narrow for the text, and then carries the whole text in its tool tip.
#pragma once

#include <QLabel>

namespace quorlex::ui {

// `s` word-wrapped to at most `lines` lines of `width`, the last one cut with an ellipsis where
// the text runs on; `elided`, when given, tells whether it was cut.
QString elidedLines(const QFont& font, const QString& s, int width, int lines, bool* elided = nullptr);

class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr,
                         Qt::TextElideMode mode = Qt::ElideRight, int lines = 1);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    bool isElided() const { return elided_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void fit();

    QString full_;
    Qt::TextElideMode mode_;
    int lines_;
    bool elided_ = false;
    mutable int hintWidth_ = -1;
};

}  // namespace quorlex::ui
