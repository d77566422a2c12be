/*
 * Draws response groups as buttons over their lines in a text view and keeps them in step with the
 * rows. Rows enter through show, which creates, updates or deletes one button per prompt and then
 * calls place; scrolling and layout changes reach place through schedule, which merges them. Each
 * button turns its group into segments in refresh, run by setWork and by a one-second timer, and
 * paintEvent and sizeHint both read those stored segments. A press goes out through the toggle
 * callback, and the open state changes when a later setWork brings it.
 */
#include "conversation/ConversationWorkButton.hpp"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <set>

#include "conversation/HistoryTextView.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::conversation {

namespace {

constexpr int chevronSize = 9;
// Where the first segment starts; sizeHint and paintEvent must use the same starts, or the hint no
// longer fits what is drawn.
constexpr double textStartWithChevron = 19;
constexpr double textStart = 2;
// Half a pulse: 900 ms to fade and 900 ms to come back.
constexpr int pulseMs = 900;

double nowSeconds() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

QFont buttonFont(const QFont& from) {
    QFont f = from;
    f.setPixelSize(12);
    f.setWeight(QFont::Normal);
    return f;
}

// What assistive technology reads: a group that opens is a button with its state as value;
// one with nothing folded is plain text.
class WorkButtonAccessible : public QAccessibleWidget {
  public:
    explicit WorkButtonAccessible(ConversationWorkButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override {
        return button()->isEnabled() ? QAccessible::Button : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return button()->accessibleName();
        if (t == QAccessible::Value && button()->isEnabled() && button()->work())
            return button()->work()->open ? QStringLiteral("Expanded") : QStringLiteral("Collapsed");
        if (t == QAccessible::Description) return button()->toolTip();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        return button()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        // Goes through click, so a press by assistive technology raises the same clicked signal as
        // the mouse.
        if (name == pressAction() && button()->isEnabled()) button()->click();
    }
    // Read out by the text it stands in, after the text's other children.
    QAccessibleInterface* parent() const override {
        // The button is a child of the viewport, whose own parent is the text view. Naming the
        // view here agrees with the view's element, which lists the button among its children; a
        // button placed elsewhere keeps its widget parent.
        auto* viewport = button()->parentWidget();
        if (auto* view = viewport ? qobject_cast<HistoryTextView*>(viewport->parentWidget()) : nullptr)
            return QAccessible::queryAccessibleInterface(view);
        return QAccessibleWidget::parent();
    }

  private:
    ConversationWorkButton* button() const { return static_cast<ConversationWorkButton*>(object()); }
};

QAccessibleInterface* workButtonAccessible(const QString& className, QObject* object) {
    // Qt hands over the meta-object's class name with its namespaces, so the string must follow
    // any renaming. Null lets other factories answer for other classes.
    if (className != QLatin1String("quorlex::conversation::ConversationWorkButton") || !object) return nullptr;
    return new WorkButtonAccessible(static_cast<ConversationWorkButton*>(object));
}

bool reduceMotion() { return ui::Theme::shared().appearance().reduceMotion; }

}  // namespace

std::optional<QColor> segmentFill(const ConversationWork::Segment& segment, bool increasedContrast) {
    using Heat = ConversationWork::Segment::Heat;
    if (segment.heat == Heat::none) return std::nullopt;
    // An infinite or NaN value counts as 0, so the colour scale gets a finite number.
    const double value = std::isfinite(segment.value) ? segment.value : 0;
    return ui::heatColor(segment.heat == Heat::tokens ? ui::HeatMeasure::tokens : ui::HeatMeasure::duration, value,
                         increasedContrast);
}

ConversationWorkButton::ConversationWorkButton(std::string promptID, QWidget* parent)
    : QAbstractButton(parent), promptID_(std::move(promptID)) {
    // A function-local static is initialised once, so the factory is installed with the first
    // button and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(workButtonAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("conversation-work"));
    setFont(buttonFont(font()));
    // Tab reaches the button, while a mouse click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setEnabled(false);
}

ConversationWorkButton::~ConversationWorkButton() { stopClock(); }

void ConversationWorkButton::setWork(const ConversationWork& work) {
    // Before the first group work_ is empty and equals nothing, so the first call goes through.
    // For an equal group the early return leaves a running clock and pulse undisturbed.
    if (work_ == work) return;
    work_ = work;
    refresh();
    const bool opens = work.count >= 1;
    setEnabled(opens);
    setCursor(opens ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(!opens ? QString() : work.open ? QStringLiteral("Collapse responses") : QStringLiteral("Expand responses"));
    if (QAccessible::isActive()) {
        QAccessible::State state;
        // The flags in this event say which states may have changed, not their new values, so
        // expanded and collapsed are both set.
        state.expanded = true;
        state.collapsed = true;
        state.disabled = true;
        QAccessibleStateChangeEvent changed(this, state);
        QAccessible::updateAccessibility(&changed);
    }
    if (!work.working) {
        stopClock();
        return;
    }
    // An existing clock is kept, so updates during a running turn do not put off its next tick.
    if (work.startedAt && !clock_) {
        clock_ = new QTimer(this);
        clock_->setTimerType(Qt::PreciseTimer);
        clock_->setInterval(1000);
        connect(clock_, &QTimer::timeout, this, &ConversationWorkButton::refresh);
        clock_->start();
    }
    if (!reduceMotion() && !pulse_) {
        // Opacity goes from 1 to 0.65 at 900 ms and back to 1 at 1800 ms; equal ends let the
        // endless loop repeat without a jump.
        pulse_ = new QVariantAnimation(this);
        pulse_->setStartValue(1.0);
        pulse_->setKeyValueAt(0.5, 0.65);
        pulse_->setEndValue(1.0);
        pulse_->setDuration(2 * pulseMs);
        pulse_->setEasingCurve(QEasingCurve::InOutSine);
        pulse_->setLoopCount(-1);
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            opacity_ = v.toDouble();
            update();
        });
        pulse_->start();
    }
}

void ConversationWorkButton::refresh() {
    if (!work_) return;
    // For a running turn the labels depend on the time, so they are made anew on each tick.
    segments_ = work_->segments(nowSeconds());
    QStringList labels;
    for (const auto& s : segments_) labels << QString::fromStdString(s.label);
    const QString title = labels.join(QLatin1Char(' '));
    // Title, accessible name and size hint are touched only when the words change, which spares
    // the layout a pass on equal ticks.
    if (title != text()) {
        setText(title);
        setAccessibleName(title);
        updateGeometry();
    }
    // Repaints even under an equal title, because the chevron turns when the group opens and a
    // heat value can move without its label.
    update();
}

// Clearing the pointers lets setWork start both again, and makes a second call do nothing. Opacity
// is reset because a pulse may be stopped halfway, at 0.65 for example.
void ConversationWorkButton::stopClock() {
    delete clock_;
    clock_ = nullptr;
    delete pulse_;
    pulse_ = nullptr;
    opacity_ = 1;
}

void ConversationWorkButton::setFocusHighlight(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    update();
}

QSize ConversationWorkButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    double x = hasChevron() ? textStartWithChevron : textStart;
    for (const auto& s : segments_) {
        // A heat pill adds 4 pixels on each side. A label 30.2 wide with heat takes 31 + 8 + 4 =
        // 43, the last 4 being the gap to the next segment; paintEvent advances by the same sum.
        const double p = s.heat == ConversationWork::Segment::Heat::none ? 0 : 4;
        x += std::ceil(metrics.horizontalAdvance(QString::fromStdString(s.label))) + 2 * p + 4;
    }
    return {static_cast<int>(std::ceil(x)), static_cast<int>(std::ceil(metrics.height())) + 4};
}

void ConversationWorkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The line's own text lies underneath: the button covers it with the text's own ground,
    // which a group that cannot open shares (its palette's disabled ground is grey).
    p.fillRect(rect(), palette().color(QPalette::Active, QPalette::Base));
    // Set after the ground is filled: the ground stays opaque during a pulse, so the line's own
    // text does not show through.
    p.setOpacity(opacity_);
    if (highlighted_) {
        p.setPen(Qt::NoPen);
        p.setBrush(ui::Theme::color(ui::SystemColor::primary, 0.1));
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const QColor secondary = ui::Theme::color(ui::SystemColor::secondary);
    const QColor label = ui::Theme::color(ui::SystemColor::primary);
    double x = textStart;
    if (hasChevron()) {
        const QString symbol = work_->open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
        const QPixmap chevron = ui::symbolPixmap(symbol, chevronSize, secondary, devicePixelRatioF());
        // Centred in a 12 pixel slot that starts at 2: (12 - 9) / 2 + 2 = 3.5, so it ends at 12.5,
        // clear of the text at 19.
        p.drawPixmap(QPointF((12.0 - chevronSize) / 2 + 2, (height() - chevronSize) / 2.0), chevron);
        x = textStartWithChevron;
    }
    const bool contrast = ui::Theme::shared().appearance().increasedContrast;
    const QFontMetricsF metrics(font());
    p.setFont(font());
    for (const auto& s : segments_) {
        const auto fill = segmentFill(s, contrast);
        const double inset = fill ? 4 : 0;
        const QString text = QString::fromStdString(s.label);
        const double measured = std::ceil(metrics.horizontalAdvance(text));
        // The segment that reaches the right edge gets what is left and is elided. With width 100,
        // x 80 and inset 4 that is 12 pixels; x then becomes 104, the next width is negative and
        // the loop ends.
        const double w = std::min(width() - x - 2 * inset, measured);
        if (w <= 0) break;
        const double h = std::ceil(metrics.height());
        const QRectF box(x + inset, (height() - h) / 2, w, h);
        if (fill) {
            p.setPen(Qt::NoPen);
            p.setBrush(*fill);
            p.drawRoundedRect(box.adjusted(-inset, -1, inset, 1), 3, 3);
        }
        p.setPen(fill ? label : secondary);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, w));
        x = box.right() + inset + 4;
    }
}

void ConversationWorkButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    setFocusHighlight(true);
}

void ConversationWorkButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    setFocusHighlight(false);
}

// ---- The buttons of a text view ------------------------------------------------------------

ConversationWorkButtons::ConversationWorkButtons(HistoryTextView& view, std::function<void(const std::string&)> toggle)
    : QObject(&view), view_(view), toggle_(std::move(toggle)) {
    // A changed range can move the lines without changing the scroll value, so ranges and layout
    // updates are followed as well as values.
    connect(view_.verticalScrollBar(), &QScrollBar::valueChanged, this, &ConversationWorkButtons::schedule);
    connect(view_.horizontalScrollBar(), &QScrollBar::valueChanged, this, &ConversationWorkButtons::schedule);
    connect(view_.verticalScrollBar(), &QScrollBar::rangeChanged, this, &ConversationWorkButtons::schedule);
    connect(view_.document()->documentLayout(), &QAbstractTextDocumentLayout::update, this,
            &ConversationWorkButtons::schedule);
}

void ConversationWorkButtons::show(const std::vector<ConversationRow>& rows) {
    // The prompts of these rows; a button whose prompt is not among them is deleted below.
    std::set<std::string> shown;
    for (const auto& row : rows) {
        const auto* work = row.work();
        if (!work) continue;
        shown.insert(work->promptID);
        // A new prompt gets a null entry here, which the next test fills. A known prompt keeps its
        // button, and with it the clock, the pulse and the focus.
        auto& button = buttons_[work->promptID];
        if (!button) {
            button = new ConversationWorkButton(work->promptID, view_.viewport());
            // Stays hidden until place finds its line in view.
            button->hide();
            connect(button, &QAbstractButton::clicked, this, [this, id = work->promptID] {
                // Told before the toggle, since the toggle may change the rows around the line.
                // The id is captured by value because the row it came from does not outlive this
                // call.
                view_.keepWorkLineInPlace(id);
                toggle_(id);
            });
        }
        button->setWork(*work);
    }
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    for (auto it = buttons_.begin(); it != buttons_.end();) {
        if (shown.count(it->first)) {
            ++it;
            continue;
        }
        it->second->stopClock();
        delete it->second;
        it = buttons_.erase(it);
    }
    place();
}

ConversationWorkButton* ConversationWorkButtons::button(const std::string& promptID) const {
    const auto it = buttons_.find(promptID);
    return it == buttons_.end() ? nullptr : it->second;
}

// A burst of scroll and layout signals ends in one place call, run from the event loop after the
// signals have been handled.
void ConversationWorkButtons::schedule() {
    if (scheduled_ || buttons_.empty()) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before place runs, so a signal raised by the placing itself can schedule another
        // pass.
        scheduled_ = false;
        place();
    });
}

void ConversationWorkButtons::place() {
    // The view is told even without buttons, so that it learns when the last one has gone.
    if (buttons_.empty()) return view_.announceAccessibleControls();
    const QPoint scroll(view_.horizontalScrollBar()->value(), view_.verticalScrollBar()->value());
    const int bottom = view_.viewport()->height();
    std::set<ConversationWorkButton*> placed;
    // Only the lines in view are looked at: a long conversation has many groups.
    for (QTextBlock block = view_.cursorForPosition(QPoint(0, 0)).block(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        if (!layout || layout->lineCount() == 0) continue;
        // From document to viewport coordinates: a block at 1200 with the view scrolled to 1000
        // stands at 200.
        const QPointF at = layout->position() - QPointF(scroll);
        // Blocks follow each other downwards, so the first one below the viewport ends the walk.
        if (at.y() > bottom) break;
        const QString prompt = workLinePrompt(block);
        if (prompt.isEmpty()) continue;
        ConversationWorkButton* button = this->button(prompt.toStdString());
        if (!button) continue;
        // As wide as the column allows up to a fixed cap, and a little shorter than the group's
        // line, which has a work line's height whatever the text size.
        const QTextLine line = layout->lineAt(0);
        const QPoint origin(static_cast<int>(std::floor(at.x() + line.x())), static_cast<int>(std::floor(at.y() + line.y())));
        // At most 380 wide and 32 - 8 = 24 high.
        const QSize size(std::min(view_.textColumnWidth(), maxWidth), workLineHeight - 8);
        if (button->geometry() != QRect(origin, size)) button->setGeometry(QRect(origin, size));
        button->show();
        placed.insert(button);
    }
    // Buttons out of view are hidden rather than deleted, so their group and clock last until show
    // drops the prompt.
    for (const auto& [id, button] : buttons_)
        if (!placed.count(button)) button->hide();
    view_.announceAccessibleControls();
}

}  // namespace quorlex::conversation
