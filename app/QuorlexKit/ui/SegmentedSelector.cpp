/*
 * Draws a bar of segments and moves an indicator to the selected one. The bar owns the items, the
 * selected id, the hovered id and the indicator rectangle, while its child buttons draw icons and
 * titles and report clicks and hover back by index. Clicks and arrow keys both go through write(),
 * which updates the selection, starts the slide and then signals. Segments are matched to items by
 * position, so a change of items has to rebuild the segments too. The bar's paint event draws what
 * lies behind the children, which Qt paints on top.
 */
#include "ui/SegmentedSelector.hpp"

#include <cmath>

#include <QAbstractButton>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "ui/Painting.hpp"
#include "ui/Theme.hpp"
#include "ui/ToolTips.hpp"

namespace quorlex::ui {
namespace {

constexpr qreal barHeight = 32;
constexpr qreal inset = 2;
constexpr qreal padding = 10;
constexpr qreal iconSide = 14;
constexpr qreal iconGap = 4;

// As high as the side, as wide as the icon's own proportions ask (a count beside a symbol).
qreal iconWidthFor(const QIcon& icon) {
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty() || sizes.front().height() <= 0) return iconSide;
    // Takes the first available size as the proportion: a 28 by 14 icon gives 14 * 28 / 14 = 28
    // pixels of width. An icon that reports no sizes is treated as square.
    return iconSide * sizes.front().width() / qreal(sizes.front().height());
}

QFont titleFont(bool selected) {
    return uiFont(12, selected ? QFont::DemiBold : QFont::Medium);
}

}  // namespace

// One segment: a plain, unfocusable button that draws its icon and title; the bar draws the
// indicator and hover capsule behind it.
class SelectorSegment : public QAbstractButton {
  public:
    SelectorSegment(SegmentedSelector* bar, int index) : QAbstractButton(bar), bar_(bar), index_(index) {
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
        // The bar is the connection's context object and the index is captured by value, so a
        // segment keeps reporting the position it was built for.
        connect(this, &QAbstractButton::clicked, bar, [bar, index] { bar->segmentClicked(index); });
    }

  protected:
    // The bar decides what is selected; a click never toggles the segment by itself.
    void nextCheckState() override {}

    void mousePressEvent(QMouseEvent* event) override {
        // The segment itself refuses focus, so a press passes it to the bar. The mouse reason
        // makes focusInEvent() leave the keyboard highlight off.
        bar_->setFocus(Qt::MouseFocusReason);
        QAbstractButton::mousePressEvent(event);
    }
    void enterEvent(QEnterEvent* event) override {
        bar_->segmentEntered(index_);
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        bar_->segmentLeft(index_);
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        const Appearance a = Theme::shared().appearance();
        const SelectorItem& item = bar_->items_[index_];
        const bool selected = isChecked();
        QPainter painter(this);
        const QIcon icon = bar_->icon_ ? bar_->icon_(item.id) : QIcon();
        const bool showsTitle = !bar_->iconsOnly_;
        const QFontMetricsF fm(titleFont(selected));
        const qreal iconWidth = icon.isNull() ? 0 : iconWidthFor(icon);
        const qreal titleWidth = showsTitle ? fm.horizontalAdvance(item.title) : 0;
        const qreal gap = iconWidth > 0 && showsTitle ? iconGap : 0;
        // Capping at the segment's width keeps x from going negative. With a width of 60, an icon
        // of 14 and a title of 72, the content of 90 is capped to 60, x starts at 0 and the title
        // is elided to the remaining 42.
        const qreal contentWidth = std::min<qreal>(iconWidth + gap + titleWidth, width());
        qreal x = (width() - contentWidth) / 2;
        if (!icon.isNull()) {
            icon.paint(&painter, QRectF(x, (height() - iconSide) / 2, iconWidth, iconSide).toRect());
            x += iconWidth + gap;
        }
        if (!showsTitle) return;
        const bool strong = selected || a.increasedContrast;
        painter.setPen(systemColor(strong ? SystemColor::primary : SystemColor::secondary, a));
        painter.setFont(titleFont(selected));
        const QRectF textRect(x, 0, width() - x, height());
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         fm.elidedText(item.title, Qt::ElideRight, textRect.width()));
    }

  private:
    SegmentedSelector* bar_;
    int index_;
};

SegmentedSelector::SegmentedSelector(const QString& label, QList<SelectorItem> items, QWidget* parent)
    : QWidget(parent), label_(label), items_(std::move(items)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each animation step stores the moving rectangle and repaints the bar, so painting reads
    // indicator_ and needs no knowledge of the animation.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        indicator_ = v.toRectF();
        update();
    });
    connect(&Theme::shared(), &Theme::appearanceChanged, this, [this] {
        update();
        for (QWidget* s : segments_) s->update();
    });
    rebuildSegments();
}

void SegmentedSelector::setItems(QList<SelectorItem> items) {
    // The selected id survives a change of items. If no new item carries it, selectedIndex() gives
    // -1 and the indicator disappears until a matching id is set.
    items_ = std::move(items);
    rebuildSegments();
}

void SegmentedSelector::setSelection(const QString& id) {
    // The window asks again on every workspace change: the same selection repaints nothing.
    if (id == selection_) return;
    selection_ = id;
    refreshSegments();
    moveIndicator(true);
}

void SegmentedSelector::setIconsOnly(bool iconsOnly) {
    iconsOnly_ = iconsOnly;
    // Titles count towards the natural widths, so showing or hiding them needs new geometry as
    // well as a repaint.
    rebuildSegments();
}

void SegmentedSelector::setFillsWidth(bool fills) {
    fillsWidth_ = fills;
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    rebuildSegments();
}

void SegmentedSelector::setAccessibilityStyle(SelectorAccessibilityStyle style) {
    accessibilityStyle_ = style;
    refreshSegments();
}

void SegmentedSelector::setIconProvider(std::function<QIcon(const QString&)> icon) {
    icon_ = std::move(icon);
    rebuildSegments();
}

int SegmentedSelector::selectedIndex() const {
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].id == selection_) return i;
    return -1;
}

QRectF SegmentedSelector::segmentRect(int index) const {
    // An index of -1 yields an empty rectangle, which moveIndicator() and paintEvent() read as no
    // indicator. The check also keeps an empty item list away from the division below.
    if (index < 0 || index >= items_.size()) return {};
    // From the current width, so it holds before the first resize event too.
    const qreal innerWidth = std::max<qreal>(width() - 2 * inset, 0);
    const qreal share = innerWidth / qreal(items_.size());
    qreal x = inset;
    // When filling, a width of 304 with three items leaves 300 inside the insets, so segment 2
    // starts at 2 + 200 = 202 and is 100 wide. Otherwise the natural widths of the preceding items
    // are added up.
    for (int i = 0; i < index; ++i) x += fillsWidth_ ? share : naturalWidth(items_[i]);
    const qreal w = fillsWidth_ ? share : naturalWidth(items_[index]);
    return QRectF(x, inset, w, barHeight - 2 * inset);
}

QWidget* SegmentedSelector::segment(int index) const {
    return index >= 0 && index < segments_.size() ? segments_[index] : nullptr;
}

bool SegmentedSelector::isAnimating() const {
    return animation_->state() == QAbstractAnimation::Running;
}

QString SegmentedSelector::toolTipFor(const SelectorItem& item) const {
    return item.help.value_or(label_ + QStringLiteral(" \u00B7 ") + item.title);
}

qreal SegmentedSelector::naturalWidth(const SelectorItem& item) const {
    const QIcon icon = icon_ ? icon_(item.id) : QIcon();
    const bool hasIcon = !icon.isNull();
    qreal w = hasIcon ? iconWidthFor(icon) : 0;
    if (!iconsOnly_) {
        // Measured in the heavier selected font whatever the selection is, so selecting a segment
        // does not change its width.
        w += (hasIcon ? iconGap : 0) + QFontMetricsF(titleFont(true)).horizontalAdvance(item.title);
    }
    // The side padding belongs to segments sized by their content. In a filled bar the equal
    // shares decide the width instead.
    return w + (fillsWidth_ ? 0 : 2 * padding);
}

QSize SegmentedSelector::sizeHint() const {
    qreal w = 2 * inset;
    for (const SelectorItem& item : items_) w += naturalWidth(item);
    return {int(std::ceil(w)), int(barHeight)};
}

QSize SegmentedSelector::minimumSizeHint() const {
    // A filled bar may be squeezed down to its insets, with titles eliding as the shares shrink. A
    // content-sized bar asks for its full width as the minimum.
    return fillsWidth_ ? QSize(int(2 * inset), int(barHeight)) : sizeHint();
}

void SegmentedSelector::rebuildSegments() {
    // Old buttons are deleted at once, and the hovered id is dropped with them because it came
    // from a segment that no longer exists.
    qDeleteAll(segments_);
    segments_.clear();
    hovered_.reset();
    for (int i = 0; i < items_.size(); ++i) {
        auto* s = new SelectorSegment(this, i);
        // A child created after its parent is already visible stays hidden until it is shown
        // explicitly.
        s->show();
        segments_.append(s);
    }
    refreshSegments();
    updateGeometry();
    layoutSegments();
    // Jumps without a slide, since the previous rectangle belonged to the old layout.
    moveIndicator(false);
}

void SegmentedSelector::refreshSegments() {
    for (int i = 0; i < segments_.size(); ++i) {
        auto* s = static_cast<SelectorSegment*>(segments_[i]);
        const SelectorItem& item = items_[i];
        // The checked state follows the selected id from here. Clicking cannot change it, because
        // nextCheckState() does nothing.
        s->setChecked(item.id == selection_);
        s->setAccessibleName(item.title);
        s->setProperty("accessibleValue", item.accessibilityValue.value_or(QString()));
        setToolTipIfChanged(s, toolTipFor(item));
        // Just the buttons style is told apart: it describes a segment by its full tool tip, while
        // the other two styles use the item's help text or nothing.
        const bool representedAsButtons = accessibilityStyle_ == SelectorAccessibilityStyle::buttons;
        s->setAccessibleDescription(representedAsButtons ? toolTipFor(item)
                                                         : item.help.value_or(QString()));
        s->update();
    }
    update();
}

void SegmentedSelector::layoutSegments() {
    for (int i = 0; i < segments_.size(); ++i) {
        const QRectF r = segmentRect(i);
        // Rounding both edges gives neighbours the same boundary, without gaps or overlaps. With
        // three shares of 33.33, segment 0 ends at 35.33 and covers pixels up to 34, and segment 1
        // starts at 35. The subtracted 1 is there because QRect's corner points are inclusive.
        segments_[i]->setGeometry(QRect(QPoint(int(std::round(r.left())), int(r.top())),
                                        QPoint(int(std::round(r.right())) - 1, int(r.bottom()) - 1)));
    }
}

void SegmentedSelector::moveIndicator(bool animated) {
    const QRectF target = segmentRect(selectedIndex());
    // Stopping leaves indicator_ where the last step put it, so a new slide begins from the
    // position on screen even if the previous one was cut short.
    animation_->stop();
    // A slide needs a rectangle at both ends. The first selection, a cleared selection and the
    // reduced motion setting all jump straight to the target.
    const bool slide = animated && !target.isEmpty() && !indicator_.isEmpty() &&
                       !Theme::shared().appearance().reduceMotion;
    if (!slide) {
        indicator_ = target;
        update();
        return;
    }
    animation_->setStartValue(indicator_);
    animation_->setEndValue(target);
    animation_->start();
}

void SegmentedSelector::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSegments();
    // A running slide would go on towards an end rectangle computed for the old width, so it is
    // stopped and the indicator placed directly.
    animation_->stop();
    indicator_ = segmentRect(selectedIndex());
}

void SegmentedSelector::write(const QString& id) {
    // The selection is stored before the signal, so a slot that calls selection() already gets the
    // new id. For an unchanged id this call returns early, yet the signal is still sent.
    setSelection(id);
    emit selectionChanged(id);
}

void SegmentedSelector::segmentClicked(int index) {
    // Cleared here as well as on focus changes, because a click on a bar that already has focus
    // brings no new focus event.
    showsKeyboardFocus_ = false;
    update();
    write(items_[index].id);
}

void SegmentedSelector::segmentEntered(int index) {
    hovered_ = items_[index].id;
    update();
}

void SegmentedSelector::segmentLeft(int index) {
    // Clears the hover only if it still names this segment, so a late leave cannot wipe out the
    // segment entered after it.
    if (hovered_ == items_[index].id) hovered_.reset();
    update();
}

void SegmentedSelector::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The keypad modifier is left out of the mask, so an arrow key event carrying it still moves
    // the selection.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    const int at = selectedIndex();
    if ((key != Qt::Key_Left && key != Qt::Key_Right) || held || at < 0) {
        // Ignoring the event lets Qt offer it to the parent widget. This also covers arrow keys
        // while nothing is selected, as there is no position to step from.
        event->ignore();
        return;
    }
    showsKeyboardFocus_ = true;
    update();
    const int target = at + (key == Qt::Key_Right ? 1 : -1);
    // Steps do not wrap. At either end nothing is written, but the event is still accepted and the
    // highlight turned on.
    if (target >= 0 && target < items_.size()) write(items_[target].id);
    event->accept();
}

void SegmentedSelector::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason r = event->reason();
    // Other reasons, such as the window becoming active again, turn the highlight off until an
    // arrow key is pressed.
    showsKeyboardFocus_ = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason ||
                          r == Qt::ShortcutFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void SegmentedSelector::focusOutEvent(QFocusEvent* event) {
    showsKeyboardFocus_ = false;
    update();
    QWidget::focusOutEvent(event);
}

void SegmentedSelector::paintEvent(QPaintEvent*) {
    const Appearance a = Theme::shared().appearance();
    const QColor primary = systemColor(SystemColor::primary, a);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, 0, width(), barHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(primary, a.dark ? 0.055 : 0.075));
    painter.drawPath(capsule(bar));

    const int selected = selectedIndex();
    for (int i = 0; i < items_.size(); ++i) {
        // The selected segment gets no hover capsule, since the indicator already marks it.
        if (i != selected && hovered_ == items_[i].id) {
            painter.setBrush(withOpacity(primary, 0.07));
            painter.drawPath(capsule(segmentRect(i)));
        }
    }
    if (indicator_.isEmpty()) return;
    painter.setBrush(withOpacity(Qt::black, 0.12));
    // A faint shadow half a pixel lower. It has to be drawn before the indicator, which covers all
    // but its lower rim.
    painter.drawPath(capsule(indicator_.translated(0, 0.5)));
    painter.setBrush(a.dark ? withOpacity(Qt::white, 0.16) : QColor(Qt::white));
    painter.drawPath(capsule(indicator_));
    if (focusHighlightVisible()) {
        painter.setBrush(withOpacity(primary, a.increasedContrast ? 0.22 : 0.12));
        painter.drawPath(capsule(indicator_));
    }
    QPen border(withOpacity(primary, a.increasedContrast ? 0.55 : 0.12), 1);
    border.setCapStyle(Qt::FlatCap);
    border.setJoinStyle(Qt::MiterJoin);
    border.setMiterLimit(10);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel line is centred on its path, so moving the path in by half a pixel keeps the
    // stroke inside the indicator's edge.
    painter.drawPath(capsule(indicator_.adjusted(0.5, 0.5, -0.5, -0.5)));
}

}  // namespace quorlex::ui
