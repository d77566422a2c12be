/*
 * Shows a symbol, a title and a shortcut as labels in a child widget laid over a push button that
 * has no text of its own. The button's size hint is worked out from that child's layout, and the
 * child is placed by hand, both after a compact switch and on each resize.
 */
#include "shell/WorkspaceActionButton.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>

#include "ui/Colors.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/FontSizes.hpp"

namespace quorlex::shell {

namespace {
constexpr int symbolPixels = 16;
constexpr int horizontalPadding = 8;
}  // namespace

WorkspaceActionButton::WorkspaceActionButton(WorkspaceActionLabel label, QWidget* parent)
    : QPushButton(parent), label_(std::move(label)) {
    content_ = new QWidget(this);
    // Clicks reach the button through its label.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    row->setSpacing(6);
    auto* symbol = new QLabel(content_);
    const QColor color = ui::systemColor(ui::SystemColor::primary, ui::Theme::shared().appearance());
    symbol->setPixmap(ui::symbolPixmap(label_.symbol, symbolPixels, color, devicePixelRatioF()));
    row->addWidget(symbol);
    title_ = new QLabel(label_.title, content_);
    row->addWidget(title_);
    shortcut_ = new QLabel(label_.shortcut, content_);
    QFont small = shortcut_->font();
    ui::setFontPixels(small, 11);
    small.setWeight(QFont::Medium);
    shortcut_->setFont(small);
    QPalette palette = shortcut_->palette();
    palette.setColor(QPalette::WindowText,
                     ui::systemColor(ui::SystemColor::secondary, ui::Theme::shared().appearance()));
    shortcut_->setPalette(palette);
    row->addWidget(shortcut_);
    // Must come last, since it uses both labels and the finished layout.
    setCompact(label_.compact);
}

void WorkspaceActionButton::setCompact(bool compact) {
    label_.compact = compact;
    title_->setVisible(!compact);
    shortcut_->setVisible(!compact);
    // Drops the cached size, so that placeContent() measures the labels now visible;
    // updateGeometry() then tells the parent's layout that the hint has changed.
    content_->layout()->invalidate();
    placeContent();
    updateGeometry();
}

void WorkspaceActionButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    placeContent();
}

// The label centred in the button, at its own ideal size.
void WorkspaceActionButton::placeContent() {
    // A button 120 wide with content 90 wide puts the content at x = 15. Wider content gets a
    // negative x and is cut equally on both sides.
    const QSize inner = content_->layout()->sizeHint();
    content_->setGeometry(QRect(QPoint((width() - inner.width()) / 2, 0),
                                QSize(inner.width(), height())));
}

// The style is asked for a button around content of zero width, so its answer is the frame's share
// alone. If that is 16 and the labels need 90, the hint is 106 wide.
QSize WorkspaceActionButton::sizeHint() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QSize inner = content_->layout()->sizeHint();
    const QSize outer = style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, inner.height()), this);
    return {inner.width() + outer.width(), std::max(outer.height(), inner.height())};
}

}  // namespace quorlex::shell
