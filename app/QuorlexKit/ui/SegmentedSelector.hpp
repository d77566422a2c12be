// The app's own segmented control: a capsule bar of segments with one indicator that slides
// to the selected segment, hover feedback, a tool tip per segment, and Left/Right Arrow keys.
//
// The owner keeps the selection: setSelection() shows it without signalling; a click (also on
// the selected segment) or an arrow step emits selectionChanged with the picked id. The bar is
// one keyboard focus stop; its focus highlight shows only when focus came by the keyboard.
#pragma once

#include <functional>
#include <optional>

#include <QIcon>
#include <QList>
#include <QWidget>

class QVariantAnimation;

namespace quorlex::ui {

struct SelectorItem {
    QString id;
    QString title;
    std::optional<QString> help;
    std::optional<QString> accessibilityValue;
};

enum class SelectorAccessibilityStyle { segmented, radioGroup, buttons };

class SegmentedSelector : public QWidget {
    Q_OBJECT
  public:
    SegmentedSelector(const QString& label, QList<SelectorItem> items, QWidget* parent = nullptr);

    void setItems(QList<SelectorItem> items);
    const QList<SelectorItem>& items() const { return items_; }
    void setSelection(const QString& id);
    QString selection() const { return selection_; }
    void setIconsOnly(bool iconsOnly);
    void setFillsWidth(bool fills);
    void setAccessibilityStyle(SelectorAccessibilityStyle style);
    void setIconProvider(std::function<QIcon(const QString& id)> icon);

    bool showsKeyboardFocus() const { return showsKeyboardFocus_; }
    bool focusHighlightVisible() const { return hasFocus() && showsKeyboardFocus_; }
    std::optional<QString> hovered() const { return hovered_; }
    int selectedIndex() const;
    QRectF segmentRect(int index) const;
    QWidget* segment(int index) const;
    // Where the indicator is drawn now (moving while animated); empty without a selection.
    QRectF indicatorRect() const { return indicator_; }
    bool isAnimating() const;
    QString toolTipFor(const SelectorItem& item) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int animationMilliseconds = 160;

  signals:
    void selectionChanged(const QString& id);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    friend class SelectorSegment;
    void rebuildSegments();
    void layoutSegments();
    void refreshSegments();
    void moveIndicator(bool animated);
    qreal naturalWidth(const SelectorItem& item) const;
    void segmentClicked(int index);
    void segmentEntered(int index);
    void segmentLeft(int index);
    void write(const QString& id);

    QString label_;
    QList<SelectorItem> items_;
    QString selection_;
    bool iconsOnly_ = false;
    bool fillsWidth_ = true;
    SelectorAccessibilityStyle accessibilityStyle_ = SelectorAccessibilityStyle::segmented;
    std::function<QIcon(const QString&)> icon_;
    bool showsKeyboardFocus_ = false;
    std::optional<QString> hovered_;
    QList<QWidget*> segments_;
    QRectF indicator_;
    QVariantAnimation* animation_;
};

}  // namespace quorlex::ui
