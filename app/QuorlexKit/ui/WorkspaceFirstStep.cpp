/*
 * Builds the empty-section card and the button row inside it. The card stacks icon, title, detail
 * and a FirstFitRowLayout in a column; addAction() feeds widgets to that row. The row chooses
 * between one line and a stack by comparing its summed width with the width offered, and its size
 * queries and setGeometry share that test so the reserved height matches the placement. Colours
 * are fetched at construction and again on each appearance change.
 */
#include "ui/WorkspaceFirstStep.hpp"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {
namespace {

constexpr int sideSpacing = 10;
constexpr int stackSpacing = 8;
constexpr int spaceAbove = 2;

}  // namespace

FirstFitRowLayout::FirstFitRowLayout(QWidget* parent) : ItemListLayout(parent) {
    setContentsMargins(0, spaceAbove, 0, 0);
}

// Two buttons of 100 and 80 px need 100 + 80 + 10 = 190 px. The clamp keeps an empty row at 0
// instead of a negative gap.
int FirstFitRowLayout::sideBySideWidth() const {
    int width = 0;
    for (const QLayoutItem* item : items()) width += item->sizeHint().width();
    return width + sideSpacing * std::max<int>(int(items().size()) - 1, 0);
}

bool FirstFitRowLayout::fitsSideBySide(int width) const {
    return sideBySideWidth() <= width;
}

// Describes the one-line form: the tallest item plus the space above.
QSize FirstFitRowLayout::sizeHint() const {
    int height = 0;
    for (const QLayoutItem* item : items()) height = std::max(height, item->sizeHint().height());
    return {sideBySideWidth(), height + spaceAbove};
}

// The widest single item sets the minimum width, which lets the card shrink below the one-line
// width. Buttons of 100 and 80 px, both 28 high, give 100 × 66, the height of the stack.
QSize FirstFitRowLayout::minimumSize() const {
    int width = 0;
    for (const QLayoutItem* item : items()) width = std::max(width, item->sizeHint().width());
    return {width, heightForWidth(width)};
}

// For those two buttons, 190 px of width gives 28 + 2 = 30 and 189 px gives 28 + 28 + 8 + 2 = 66.
int FirstFitRowLayout::heightForWidth(int width) const {
    if (fitsSideBySide(width)) return sizeHint().height();
    int height = 0;
    for (const QLayoutItem* item : items()) height += item->sizeHint().height();
    return height + stackSpacing * std::max<int>(int(items().size()) - 1, 0) + spaceAbove;
}

void FirstFitRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // Only the top is trimmed, so the width tested here equals the one heightForWidth was asked
    // about.
    const QRect area = rect.adjusted(0, spaceAbove, 0, 0);
    if (fitsSideBySide(area.width())) {
        const int rowHeight = sizeHint().height() - spaceAbove;
        int x = area.left();
        for (QLayoutItem* item : items()) {
            const QSize s = item->sizeHint();
            // Centres a lower item in the row: 28 px in a row of 40 starts 6 px down.
            item->setGeometry(QRect(QPoint(x, area.top() + (rowHeight - s.height()) / 2), s));
            x += s.width() + sideSpacing;
        }
        return;
    }
    int y = area.top();
    for (QLayoutItem* item : items()) {
        const QSize s = item->sizeHint();
        // An item wider than the area is cut to its width rather than running out of the card.
        item->setGeometry(QRect(QPoint(area.left(), y), QSize(std::min(s.width(), area.width()), s.height())));
        y += s.height() + stackSpacing;
    }
}

WorkspaceFirstStep::WorkspaceFirstStep(const QString& symbol, const QString& title,
                                       const QString& detail, QWidget* parent)
    : QWidget(parent), symbol_(symbol) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    icon_ = new QLabel;
    icon_->setAccessibleName(QString());
    title_ = new QLabel(title);
    // Plain text keeps markup characters in a title from being read as rich text.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(uiFont(17, QFont::DemiBold));
    title_->setAccessibleName(title);
    detail_ = new QLabel(detail);
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);
    actions_ = new FirstFitRowLayout;

    column->addWidget(icon_, 0, Qt::AlignLeft);
    column->addWidget(title_);
    column->addWidget(detail_);
    // Gives the row its parent, through which widgets added later become children of the card.
    column->addLayout(actions_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&Theme::shared(), &Theme::appearanceChanged, this, &WorkspaceFirstStep::refreshColors);
    // Has to follow the creation of the labels, which it writes to.
    refreshColors();
}

void WorkspaceFirstStep::addAction(QWidget* action) {
    action->setMinimumHeight(28);
    actions_->addWidget(action);
}

void WorkspaceFirstStep::refreshColors() {
    const qreal dpr = devicePixelRatioF();
    // The colour is baked into the pixmap, so a new accent needs a new pixmap; a repaint alone
    // would show the old one.
    icon_->setPixmap(symbolPixmap(symbol_, 23, Theme::color(SystemColor::accent), dpr));
    QPalette p = detail_->palette();
    p.setColor(QPalette::WindowText, Theme::color(SystemColor::secondary));
    detail_->setPalette(p);
    update();
}

void WorkspaceFirstStep::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTintedShape(painter, QRectF(rect()), 12, Theme::color(SystemColor::quaternary, 0.4),
                     Qt::transparent, 0);
}

}  // namespace quorlex::ui
