/*
 * Builds the popup for one day from a BoardDay: caption, outcome counts, usage summary, coverage
 * note and a fold-out list of 24 hour rows. Its text is made once in the constructor, so showing
 * other figures takes a new popup. Afterwards the toggle opens and closes the list, and
 * showBeside() sizes, places and shows the whole.
 */
#include "board/BoardDailyMeasurements.hpp"

#include <algorithm>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorlex::board {

namespace {

QLabel* label(const QString& text, QWidget* parent, int pixels, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixels);
    f.setWeight(weight);
    l->setFont(f);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

BoardDailyMeasurements::BoardDailyMeasurements(BoardDay day, QWidget* parent)
    : QFrame(parent, Qt::Popup), day_(std::move(day)) {
    setObjectName(QStringLiteral("dailyMeasurements"));
    // Closing deletes the object, so it must be created with new, and no holder may use a plain
    // pointer to it after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    // From here on the text comes from day_, as `day` has been moved from.
    auto* caption = label(text(day_.caption), this, 15, QFont::DemiBold);
    caption->setObjectName(QStringLiteral("dayCaption"));
    column->addWidget(caption);

    auto* counts = new QHBoxLayout;
    counts->setSpacing(13);
    const std::pair<const char*, int> outcomes[] = {
        {"completed", day_.completedCount}, {"failed", day_.failedCount}, {"canceled", day_.canceledCount}};
    for (const auto& [word, n] : outcomes) {
        auto* l = label(QStringLiteral("%1 %2").arg(n).arg(QLatin1String(word)), this, 12);
        l->setWordWrap(false);
        l->setObjectName(QStringLiteral("count-") + QLatin1String(word));
        counts->addWidget(l);
    }
    counts->addStretch(1);
    column->addLayout(counts);
    auto* summary = label(text(day_.usageSummaryText()), this, 12);
    summary->setObjectName(QStringLiteral("usageSummary"));
    column->addWidget(summary);
    auto* note = label(text(day_.coverageNote()), this, 12);
    note->setObjectName(QStringLiteral("coverageNote"));
    column->addWidget(note);

    hourlyToggle_ = new QToolButton(this);
    hourlyToggle_->setText(QStringLiteral("Hourly detail"));
    hourlyToggle_->setCheckable(true);
    hourlyToggle_->setAutoRaise(true);
    hourlyToggle_->setArrowType(Qt::RightArrow);
    hourlyToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    column->addWidget(hourlyToggle_);
    hours_ = new QScrollArea(this);
    hours_->setObjectName(QStringLiteral("hourlyDetail"));
    hours_->setFixedHeight(150);
    hours_->setWidgetResizable(true);
    hours_->setFrameShape(QFrame::NoFrame);
    hours_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(hours_);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(5);
    for (int hour = 0; hour < 24; ++hour) rows->addWidget(label(text(day_.activityHelpText(hour)), list, 12));
    hours_->setWidget(list);
    hours_->hide();
    column->addWidget(hours_);
    connect(hourlyToggle_, &QToolButton::toggled, this, [this](bool open) {
        hourlyToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        hours_->setVisible(open);
        // The popup is its own window, with no outer layout to resize it, so it has to grow or
        // shrink to the new content itself.
        adjustSize();
    });
}

void BoardDailyMeasurements::showBeside(const QRect& anchor) {
    adjustSize();
    // Prefers the left side with a gap of 4: for an anchor at x 500 and a popup 300 wide, x
    // becomes 196.
    QPoint at(anchor.left() - width() - 4, anchor.top());
    const QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect room = screen ? screen->availableGeometry() : QRect();
    // When the anchor's centre is on no screen the rectangle is null and the preferred place
    // stands.
    if (room.isValid()) {
        // Goes to the anchor's right when the left has no room, held back so that its right edge
        // stays on the screen.
        if (at.x() < room.left()) at.setX(std::min(anchor.right() + 4, room.right() - width()));
        // The inner max keeps the clamp's bounds in order when the popup is taller than the
        // screen; it then starts at the top.
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(at);
    show();
}

}  // namespace quorlex::board
