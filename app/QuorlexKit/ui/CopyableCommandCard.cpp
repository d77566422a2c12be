/*
 * Builds a title row with a Copy button above a dark block that shows a command as selectable
 * text. A press on the button only emits copyRequested with command_, leaving the copying to the
 * receiver. The block has fixed colours, while the title and the button's icon are coloured in
 * refreshColors(), once at the end of construction and again on each appearance change.
 */
#include "ui/CopyableCommandCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::ui {
namespace {

class CommandBlock : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintTintedShape(painter, QRectF(rect()), 7, CopyableCommandCard::blockFill(),
                         withOpacity(Qt::white, 0.1), 0.5);
    }
};

}  // namespace

// The same in light and dark appearance, so the text inside takes the fixed commandInk() instead
// of a theme colour.
QColor CopyableCommandCard::blockFill() {
    return QColor::fromRgbF(0.08f, 0.09f, 0.11f);
}

QColor CopyableCommandCard::commandInk() {
    return QColor::fromRgbF(0.93f, 0.93f, 0.93f);
}

CopyableCommandCard::CopyableCommandCard(const QString& title, const QString& command,
                                         QWidget* parent)
    : QWidget(parent), command_(command) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    title_ = new QLabel(title);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(uiFont(11, QFont::DemiBold));
    copy_ = new QPushButton(QStringLiteral("Copy"));
    copy_->setFont(uiFont(11, QFont::Medium));
    copy_->setIconSize(QSize(11, 11));
    header->addWidget(title_);
    header->addStretch(1);
    header->addWidget(copy_);
    column->addLayout(header);

    auto* block = new CommandBlock;
    auto* blockLayout = new QVBoxLayout(block);
    blockLayout->setContentsMargins(9, 9, 9, 9);
    commandLabel_ = new QLabel(command);
    // Without this QLabel guesses the format, and a command with angle brackets could be shown as
    // rich text with parts missing.
    commandLabel_->setTextFormat(Qt::PlainText);
    commandLabel_->setWordWrap(true);
    commandLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    commandLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    commandLabel_->setFont(uiFont(11.5, QFont::Normal, FontDesign::monospaced));
    QPalette ink = commandLabel_->palette();
    ink.setColor(QPalette::WindowText, commandInk());
    ink.setColor(QPalette::Text, commandInk());
    commandLabel_->setPalette(ink);
    blockLayout->addWidget(commandLabel_);
    column->addWidget(block);

    connect(copy_, &QPushButton::clicked, this, [this] { emit copyRequested(command_); });
    connect(&Theme::shared(), &Theme::appearanceChanged, this, &CopyableCommandCard::refreshColors);
    refreshColors();
}

QString CopyableCommandCard::title() const {
    return title_->text();
}

// The member and the label must change together, or Copy would send something other than what is
// shown.
void CopyableCommandCard::setCommand(const QString& command) {
    command_ = command;
    commandLabel_->setText(command);
}

// The palette entry and the icon hold finished colours that do not follow the theme by themselves,
// so both are made anew.
void CopyableCommandCard::refreshColors() {
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, Theme::color(SystemColor::secondary));
    title_->setPalette(p);
    copy_->setIcon(QIcon(symbolPixmap(QStringLiteral("doc.on.doc"), 11,
                                      copy_->palette().color(QPalette::ButtonText), devicePixelRatioF())));
}

}  // namespace quorlex::ui
