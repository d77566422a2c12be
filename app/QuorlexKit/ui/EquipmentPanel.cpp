#include "ui/EquipmentPanel.hpp"

#include <QBoxLayout>
#include <QLabel>

#include "ui/Painting.hpp"

namespace quorlex::ui {

namespace {

constexpr int sideInset = 16;
constexpr int edgeInset = 12;
constexpr int lineSpacing = 12;
constexpr int leastSpace = 8;
constexpr int stackSpacing = 8;
constexpr int actionSpacing = 8;
constexpr qreal titlePixels = 17;

}  // namespace

bool equipmentHeadingFitsOneLine(int titleWidth, int actionsWidth, int offeredWidth,
                                 std::optional<int> headingWidth) {
    const int room = headingWidth.value_or(offeredWidth) - 2 * sideInset;
    return titleWidth + lineSpacing + leastSpace + lineSpacing + actionsWidth <= room;
}

EquipmentPanel::EquipmentPanel(const QString& title, std::vector<QWidget*> actions, QWidget* content,
                               std::optional<int> headingWidth, QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title, this)),
      heading_(new QWidget(this)),
      actions_(new QWidget(this)),
      headingRow_(new QBoxLayout(QBoxLayout::LeftToRight, heading_)),
      headingWidth_(headingWidth) {
    title_->setFont(uiFont(titlePixels, QFont::DemiBold));
    title_->setWordWrap(false);
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    title_->setAccessibleName(title);
    title_->setAccessibleDescription(tr("Heading"));
    auto* row = new QHBoxLayout(actions_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(actionSpacing);
    for (QWidget* action : actions) row->addWidget(action, 0, Qt::AlignVCenter);
    actions_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    headingRow_->setContentsMargins(sideInset, edgeInset, sideInset, edgeInset);
    if (headingWidth_) heading_->setFixedWidth(*headingWidth_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(heading_, 0, Qt::AlignLeft);
    if (content) column->addWidget(content, 1);
    arrange();
}

void EquipmentPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void EquipmentPanel::arrange() {
    const bool fits = equipmentHeadingFitsOneLine(title_->sizeHint().width(), actions_->sizeHint().width(),
                                                  width(), headingWidth_);
    if (fits == oneLine_ && headingRow_->count() > 0) return;
    oneLine_ = fits;
    while (QLayoutItem* item = headingRow_->takeAt(0)) delete item;
    if (oneLine_) {
        headingRow_->setDirection(QBoxLayout::LeftToRight);
        headingRow_->setSpacing(lineSpacing);
        headingRow_->addWidget(title_, 0, Qt::AlignVCenter);
        headingRow_->addSpacerItem(
            new QSpacerItem(leastSpace, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
        headingRow_->addWidget(actions_, 0, Qt::AlignVCenter);
    } else {
        headingRow_->setDirection(QBoxLayout::TopToBottom);
        headingRow_->setSpacing(stackSpacing);
        headingRow_->addWidget(title_, 0, Qt::AlignLeft);
        headingRow_->addWidget(actions_, 0, Qt::AlignLeft);
    }
    // A one-line heading spans the panel through its space; a stacked one is as wide as its
    // widest part, unless its width is fixed.
    if (auto* column = static_cast<QBoxLayout*>(layout()))
        column->setAlignment(heading_, oneLine_ && !headingWidth_ ? Qt::Alignment() : Qt::AlignLeft);
}

}  // namespace quorlex::ui
