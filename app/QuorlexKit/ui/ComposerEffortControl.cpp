/*
 * Shows a reasoning effort as a row of segments plus a flag chip, or as one locked chip when
 * maxOnly_ is set. The setters and a segment press store their value and call refresh(), which
 * alone decides what is visible, selected and named. A press goes through pick(), which also emits
 * effortChanged; the setters stay silent, so an owner may answer the signal with setEffort()
 * without a loop. The segments keep no level of their own and learn from refresh() whether they
 * are selected.
 */
#include "ui/ComposerEffortControl.hpp"

#include <cmath>

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/MonoChip.hpp"
#include "ui/Painting.hpp"
#include "ui/QuorTheme.hpp"
#include "ui/Strings.hpp"
#include "ui/Theme.hpp"
#include "ui/ToolTips.hpp"

namespace quorlex::ui {
namespace {

// The order on screen, and the index shared with buttons_. segment() finds a button through
// stepIndex(), so that function has to number the levels in this same order, 0 to 3.
constexpr EffortLevel levels[] = {EffortLevel::low, EffortLevel::medium, EffortLevel::high,
                                  EffortLevel::max};

class EffortSegment : public QAbstractButton {
  public:
    EffortSegment(EffortLevel level, QWidget* parent) : QAbstractButton(parent) {
        setText(qtText(shortLabel(level)));
        // A press must not toggle the button by itself; the selection comes from refresh() through
        // setSelected().
        setCheckable(false);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void setSelected(bool selected) {
        selected_ = selected;
        setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
        // The selected font is bolder and may be wider, so the layout has to ask for the size
        // again.
        updateGeometry();
        update();
    }
    bool selected() const { return selected_; }

    QSize sizeHint() const override {
        const QFontMetricsF fm(font(selected_));
        // Rounded up so the text is not cut: an advance of 17.3 gives 28.3 and a width of 29.
        return {int(std::ceil(fm.horizontalAdvance(text()) + 11)), int(std::ceil(fm.height() + 5))};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        const Appearance a = Theme::shared().appearance();
        QPainter painter(this);
        if (selected_)
            paintTintedShape(painter, QRectF(rect()), height() / 2.0,
                             withOpacity(systemColor(SystemColor::primary, a), 0.14),
                             Qt::transparent, 0);
        painter.setFont(font(selected_));
        painter.setPen(systemColor(selected_ ? SystemColor::primary : SystemColor::secondary, a));
        painter.drawText(rect(), Qt::AlignCenter, text());
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(systemColor(SystemColor::accent, a), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
        }
    }

  private:
    // Hides QWidget::font(). Measuring and painting both call it with selected_, so the size fits
    // the weight that is drawn.
    static QFont font(bool selected) {
        return uiFont(9.5, selected ? QFont::Bold : QFont::Medium, FontDesign::monospaced);
    }
    bool selected_ = false;
};

class SegmentRow : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor primary = Theme::color(SystemColor::primary);
        paintTintedShape(painter, QRectF(rect()), height() / 2.0, withOpacity(primary, 0.05),
                         withOpacity(primary, 0.12), 0.5);
    }
};

}  // namespace

ComposerEffortControl::ComposerEffortControl(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    segments_ = new SegmentRow;
    auto* segmentLayout = new QHBoxLayout(segments_);
    segmentLayout->setContentsMargins(2, 2, 2, 2);
    segmentLayout->setSpacing(2);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* b = new EffortSegment(levels[i], segments_);
        connect(b, &QAbstractButton::clicked, this, [this, i] { pick(levels[i]); });
        segmentLayout->addWidget(b);
        buttons_[i] = b;
    }
    flagChip_ = new MonoChip({});
    lockedChip_ = new MonoChip({QStringLiteral("Max effort"), ThemeColor::named(SystemColor::indigo),
                                QStringLiteral("lock.fill")});
    row->addWidget(segments_);
    row->addWidget(flagChip_);
    row->addWidget(lockedChip_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The segments and their row look up their colours while painting, so a repaint is enough
    // here.
    connect(&Theme::shared(), &Theme::appearanceChanged, this, [this] {
        for (QWidget* w : findChildren<QWidget*>()) w->update();
    });
    refresh();
}

void ComposerEffortControl::setEffort(EffortLevel level) {
    effort_ = level;
    refresh();
}

void ComposerEffortControl::setActiveTier(std::optional<ModelTier> tier) {
    activeTier_ = tier;
    refresh();
}

void ComposerEffortControl::setMaxOnly(bool maxOnly) {
    maxOnly_ = maxOnly;
    refresh();
}

void ComposerEffortControl::setCompact(bool compact) {
    compact_ = compact;
    refresh();
}

std::optional<QString> ComposerEffortControl::flagText() const {
    if (!activeTier_) return std::nullopt;
    return qtText(providerFlag(effort_, *activeTier_));
}

ThemeColor ComposerEffortControl::tint() const {
    if (!activeTier_) return ThemeColor::named(SystemColor::secondary);
    return QuorTheme::providerColor(providerHint(*activeTier_));
}

QString ComposerEffortControl::hintText() const {
    if (!activeTier_) return QStringLiteral("Reasoning effort");
    return QStringLiteral("Reasoning effort \u00B7 ") +
           qtText(providerFlagDescription(effort_, *activeTier_));
}

QString ComposerEffortControl::lockedHint() {
    return QStringLiteral("QUOR Radozu requires maximum reasoning effort for agent launches.");
}

QAbstractButton* ComposerEffortControl::segment(EffortLevel level) const {
    if (maxOnly_) return nullptr;
    return buttons_[std::size_t(stepIndex(level))];
}

void ComposerEffortControl::pick(EffortLevel level) {
    // A hidden button can still be clicked from code; the level must not change while locked.
    if (maxOnly_) return;
    effort_ = level;
    refresh();
    // Sent last, so a receiver that reads effort() finds the new level.
    emit effortChanged(level);
}

// effort_ is left alone while locked, so unlocking brings the former level back.
void ComposerEffortControl::refresh() {
    segments_->setVisible(!maxOnly_);
    lockedChip_->setVisible(maxOnly_);
    const std::optional<QString> flag = flagText();
    flagChip_->setVisible(!maxOnly_ && !compact_ && flag.has_value());
    // Without a tier the chip keeps its former content, which is not seen because the chip is
    // hidden then.
    if (flag) flagChip_->setContent({*flag, tint(), std::nullopt});
    // The cast holds because the constructor puts nothing but EffortSegment objects into buttons_.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        static_cast<EffortSegment*>(buttons_[i])->setSelected(levels[i] == effort_);
    if (maxOnly_) {
        setHelpText(this, lockedHint());
        setAccessibleName(QStringLiteral("Max effort"));
    } else {
        setHelpText(this, hintText());
        setAccessibleName(QStringLiteral("Reasoning effort"));
    }
    // Showing or hiding parts changes the needed size, so the widget is fitted again.
    adjustSize();
}

}  // namespace quorlex::ui
