/*
 * Lays out a panel as a heading, made of a title and optional actions, above one content widget.
 * The heading sits on one line when title and actions fit and is stacked otherwise. arrange()
 * makes that choice from the current size hints and is called again after whatever may change them
 * or the width: resizing, a new action, a font change, a layout request or a set heading width.
 */
#include "ui/EquipmentPanel.hpp"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

#include "ui/Painting.hpp"

namespace quorlex::ui {

namespace {
constexpr int titleTwoPixels = 17;
}

// An exact fit counts as fitting. The gaps and the minimum space are included even when there are
// no actions and their width is 0.
bool EquipmentPanel::fitsOnOneLine(int titleWidth, int actionsWidth, int offered) {
    const int needed = 2 * sideInset + titleWidth + lineGap + minimumSpace + lineGap + actionsWidth;
    return needed <= offered;
}

EquipmentPanel::EquipmentPanel(const QString& title, QWidget* parent)
    : QWidget(parent),
      heading_(new QWidget(this)),
      headingLayout_(new QBoxLayout(QBoxLayout::LeftToRight, heading_)),
      title_(new QLabel(title, heading_)),
      actions_(new QWidget(heading_)),
      actionsLayout_(new QHBoxLayout(actions_)),
      space_(new QSpacerItem(minimumSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)),
      column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(heading_);
    title_->setFont(uiFont(titleTwoPixels, QFont::DemiBold));
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(false);
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    actionsLayout_->setContentsMargins(0, 0, 0, 0);
    actionsLayout_->setSpacing(actionGap);
    actions_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    headingLayout_->setContentsMargins(sideInset, verticalInset, sideInset, verticalInset);
    // The heading's width follows the panel, never the one line's needs.
    headingLayout_->setSizeConstraint(QLayout::SetNoConstraint);
    heading_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    headingLayout_->addWidget(title_);
    // The layout now owns the spacer; space_ is kept so that arrange() can resize it.
    headingLayout_->addItem(space_);
    headingLayout_->addWidget(actions_);
    actions_->hide();
    arrange();
}

void EquipmentPanel::setHeadingWidth(std::optional<int> width) {
    headingWidth_ = width;
    if (width) {
        heading_->setFixedWidth(*width);
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so both have to be released.
        heading_->setMinimumWidth(0);
        heading_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    column_->setAlignment(heading_, width ? Qt::AlignLeft : Qt::Alignment());
    arrange();
}

void EquipmentPanel::addAction(QWidget* action) {
    actionsLayout_->addWidget(action, 0, Qt::AlignVCenter);
    actions_->show();
    arrange();
}

void EquipmentPanel::setContent(QWidget* content) {
    // The panel owns its content and deletes the old widget first, so the new one must be a
    // different widget. Null leaves just the heading.
    if (content_) delete content_;
    content_ = content;
    if (content_) column_->addWidget(content_);
}

void EquipmentPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

bool EquipmentPanel::event(QEvent* event) {
    // A new font or an action that grew changes what fits.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange) arrange();
    return QWidget::event(event);
}

void EquipmentPanel::arrange() {
    const int offered = headingWidth_.value_or(width());
    // isVisibleTo() also holds before the panel itself is on screen, where isVisible() would be
    // false and the actions would be left out of the sum.
    const int actions = actions_->isVisibleTo(this) ? actions_->sizeHint().width() : 0;
    const bool stacked = !fitsOnOneLine(title_->sizeHint().width(), actions, offered);
    // Returning when nothing changes also ends the cycle in which updateGeometry() below causes a
    // layout request that leads back here.
    if (stacked == stacked_ && headingLayout_->direction() == (stacked ? QBoxLayout::TopToBottom
                                                                       : QBoxLayout::LeftToRight))
        return;
    stacked_ = stacked;
    headingLayout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    headingLayout_->setSpacing(stacked ? stackedGap : lineGap);
    space_->changeSize(stacked ? 0 : minimumSpace, 0,
                       stacked ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Minimum);
    const Qt::Alignment along = stacked ? Qt::AlignLeft : Qt::AlignVCenter;
    headingLayout_->setAlignment(title_, along);
    headingLayout_->setAlignment(actions_, along);
    // A spacer's changeSize() takes effect only after its layout is invalidated.
    headingLayout_->invalidate();
    heading_->updateGeometry();
}

}  // namespace quorlex::ui
