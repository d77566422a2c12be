/*
 * Shows one message at a time in a rounded banner. setFeedback() stores the message, the dismiss
 * action and the connecting flag, then derives the visible parts, colours, insets and line limit
 * from them. Whether the banner is an error depends only on a dismiss action being set, so no
 * separate flag can disagree with it.
 */
#include "shell/WorkspaceFeedback.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

#include "ui/Colors.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/WorkspaceToolButton.hpp"

namespace quorlex::shell {

namespace {
constexpr int markPixels = 14;
constexpr qreal cornerRadius = 8;
}  // namespace

WorkspaceFeedback::WorkspaceFeedback(QWidget* parent) : QFrame(parent) {
    row_ = new QHBoxLayout(this);
    row_->setSpacing(8);
    mark_ = new QLabel(this);
    mark_->setFixedSize(markPixels, markPixels);
    row_->addWidget(mark_, 0, Qt::AlignTop);
    spinner_ = new QProgressBar(this);
    // An empty range turns the progress bar into a busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(markPixels * 2, markPixels / 2);
    row_->addWidget(spinner_, 0, Qt::AlignVCenter);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    // Markup in a message is shown as typed, not rendered.
    text_->setTextFormat(Qt::PlainText);
    row_->addWidget(text_, 1);
    close_ = new ui::WorkspaceToolButton(QStringLiteral("xmark"), this);
    close_->setShowsBackground(false);
    close_->setAccessibleName(QStringLiteral("Dismiss error"));
    close_->setToolTip(QStringLiteral("Dismiss this notification"));
    connect(close_, &QAbstractButton::clicked, this, [this] {
        // The action may replace this banner's content; run a copy.
        if (auto dismiss = dismiss_) dismiss();
    });
    row_->addWidget(close_, 0, Qt::AlignTop);
    ui::repaintOnAppearanceChange(this);
    // Starts as an empty status banner, so every part has a defined state before the first real
    // message.
    setFeedback({}, {}, false);
}

void WorkspaceFeedback::setFeedback(const QString& message, std::function<void()> dismiss,
                                    bool isConnecting) {
    message_ = message;
    // Must be stored before isError() is asked, because that and lineLimit() read dismiss_.
    dismiss_ = std::move(dismiss);
    isConnecting_ = isConnecting;
    const bool error = isError();
    text_->setText(message);
    text_->setToolTip(message);
    // Connecting and error are independent: with both, the spinner shows beside the close button.
    spinner_->setVisible(isConnecting);
    mark_->setVisible(!isConnecting);
    const QColor color = ui::Theme::color(error ? ui::SystemColor::orange : ui::SystemColor::secondary);
    mark_->setPixmap(ui::symbolPixmap(
        error ? QStringLiteral("exclamationmark.circle") : QStringLiteral("checkmark"), markPixels,
        color, devicePixelRatioF()));
    mark_->setProperty("symbol", error ? QStringLiteral("exclamationmark.circle")
                                       : QStringLiteral("checkmark"));
    close_->setVisible(error);
    row_->setContentsMargins(12, error ? 3 : 8, error ? 4 : 12, error ? 3 : 8);
    // Only the error banner takes clicks; a status banner lets them reach the content below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !error);
    fitLines();
}

QSize WorkspaceFeedback::sizeHint() const {
    QSize hint = QFrame::sizeHint();
    // A wrapping label hints a width of its own choosing, often narrower than a short text.
    const int line = text_->fontMetrics().horizontalAdvance(text_->text()) + 2 * text_->margin() + 1;
    // If the text needs 200 on one line and the label hints 120, the banner's hint grows by 80. A
    // label hint that is already wide enough is left alone.
    const int missing = line - text_->sizeHint().width();
    if (missing > 0) hint.setWidth(hint.width() + missing);
    return hint;
}

// With a line spacing of 16 the text gets at most 32 in a status banner and 96 in an error banner.
// Longer text is cut off, but the tooltip holds it in full.
void WorkspaceFeedback::fitLines() {
    const QFontMetrics metrics(text_->font());
    text_->setMaximumHeight(metrics.lineSpacing() * lineLimit());
}

void WorkspaceFeedback::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitLines();
}

void WorkspaceFeedback::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving in by half a pixel keeps the whole one-pixel border inside the widget and on pixel
    // boundaries, so its straight edges stay sharp.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(outline, cornerRadius, cornerRadius);
    painter.fillPath(shape, palette().window());
    painter.setPen(QPen(ui::Theme::color(ui::SystemColor::primary, 0.13), 1));
    painter.drawPath(shape);
}

}  // namespace quorlex::shell
