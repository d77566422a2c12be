/*
 * Builds the card's fixed widgets once, with their changing texts still blank, and fills them from
 * a CardInputs value at each setInputs call. That value is also kept, because fillHistory reads it
 * when it throws away and rebuilds the run rows. The menu entries and Run now only emit signals;
 * the details button alone acts inside the card, through setExpanded. Whether the section is open
 * is held apart from the inputs, so new inputs never close it.
 */
#include "schedules/views/ScheduleCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "schedules/ScheduleCardText.hpp"
#include "schedules/views/ViewStyle.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::schedules::views {

namespace {

// Starts blank and lets the mouse select the text, so that agent, date, status and prompt can be
// copied from the card.
QLabel* line(QWidget* parent) {
    auto* label = textLabel({}, calloutPixels, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* rule = new QFrame(parent);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.25);"));
    return rule;
}

}  // namespace

// The widgets and layouts hang off the card in Qt's parent tree and are deleted with it, so the
// member pointers own nothing.
ScheduleCard::ScheduleCard(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("scheduleCard"));
    // The selector names this object on purpose. QLabel is a QFrame as well, so a plain QFrame
    // rule would draw the border and background around the labels too.
    setStyleSheet(QStringLiteral("QFrame#scheduleCard { background: palette(base); border: 1px solid "
                                 "rgba(128,128,128,0.22); border-radius: 12px; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    icon_ = new QLabel(this);
    icon_->setFixedSize(34, 34);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.16); border-radius: 8px;"));
    header->addWidget(icon_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    name_ = textLabel({}, headlinePixels, this, QFont::DemiBold);
    cadence_ = textLabel({}, calloutPixels, this);
    secondary(cadence_);
    titles->addWidget(name_);
    titles->addWidget(cadence_);
    // The stretch gives the titles all spare width, which keeps the actions button at the right
    // edge.
    header->addLayout(titles, 1);
    header->addSpacing(4);
    actions_ = new QToolButton(this);
    actions_->setObjectName(QStringLiteral("scheduleActions"));
    actions_->setIcon(ui::symbolIcon(QStringLiteral("ellipsis")));
    actions_->setAutoRaise(true);
    actions_->setPopupMode(QToolButton::InstantPopup);
    actions_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // setMenu doesn't take ownership, so the button is made the menu's parent to have it deleted
    // along with it.
    auto* menu = new QMenu(actions_);
    connect(menu->addAction(QStringLiteral("Edit schedule…")), &QAction::triggered, this,
            &ScheduleCard::editRequested);
    // Has no title until setInputs sets one that suits the schedule's state.
    toggle_ = menu->addAction(QString());
    connect(toggle_, &QAction::triggered, this, &ScheduleCard::toggleRequested);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Remove schedule…")), &QAction::triggered, this,
            &ScheduleCard::removeRequested);
    actions_->setMenu(menu);
    header->addWidget(actions_, 0, Qt::AlignTop);
    column->addLayout(header);

    auto* details = new QVBoxLayout;
    details->setSpacing(5);
    agent_ = line(this);
    next_ = line(this);
    availability_ = line(this);
    secondary(availability_);
    for (QLabel* l : {agent_, next_, availability_}) details->addWidget(l);
    column->addLayout(details);
    status_ = line(this);
    status_->setObjectName(QStringLiteral("scheduleStatus"));
    secondary(status_);
    column->addWidget(status_);
    column->addWidget(divider(this));

    auto* row = new QHBoxLayout;
    details_ = new QPushButton(this);
    details_->setFlat(true);
    details_->setCursor(Qt::PointingHandCursor);
    connect(details_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
    runNow_ = new QPushButton(QStringLiteral("Run now"), this);
    connect(runNow_, &QPushButton::clicked, this, &ScheduleCard::runNowRequested);
    row->addWidget(details_);
    row->addStretch(1);
    row->addWidget(runNow_);
    column->addLayout(row);

    // Prompt, heading and runs share one parent, so a single setVisible opens or closes them
    // together.
    section_ = new QWidget(this);
    auto* open = new QVBoxLayout(section_);
    open->setContentsMargins(0, 0, 0, 0);
    open->setSpacing(10);
    prompt_ = line(section_);
    open->addWidget(prompt_);
    open->addWidget(textLabel(QStringLiteral("Run history"), calloutPixels + 1, section_, QFont::DemiBold));
    // The runs get a container of their own: fillHistory can then empty its layout without
    // touching the prompt and the heading above.
    auto* runs = new QWidget(section_);
    history_ = new QVBoxLayout(runs);
    history_->setContentsMargins(0, 0, 0, 0);
    history_->setSpacing(10);
    open->addWidget(runs);
    column->addWidget(section_);
    // Comes last because it uses both details_ and section_; it also gives the button its first
    // text and icon.
    setExpanded(false);
}

// Can be called any number of times, as each call sets every changing part again. The inputs are
// stored before anything else because fillHistory, at the end, reads the stored copy.
void ScheduleCard::setInputs(const CardInputs& inputs) {
    inputs_ = inputs;
    const WorkSchedule& s = inputs.row;
    const auto color = ui::Theme::color(s.enabled ? ui::SystemColor::accent : ui::SystemColor::secondary);
    const QString symbol = s.enabled ? QStringLiteral("clock") : QStringLiteral("pause.circle");
    // Drawn for the current device pixel ratio, so the icon stays sharp on a scaled screen.
    icon_->setPixmap(ui::symbolPixmap(symbol, 18, color, devicePixelRatioF()));
    icon_->setToolTip(s.enabled ? QString() : QStringLiteral("Paused"));
    name_->setText(qt(s.name));
    cadence_->setText(qt(cadenceLine(s)));
    actions_->setAccessibleName(QStringLiteral("Actions for ") + qt(s.name));
    // The menu is blocked while busy or read-only; Run now further down needs ready as well. With
    // all three flags false the menu works, so the schedule can still be edited, but Run now does
    // not.
    actions_->setEnabled(!inputs.busy && !inputs.readOnly);
    toggle_->setText(qt(toggleTitle(s)));
    agent_->setText(qt(agentLine(s.destination)));
    // A paused schedule hides its next run.
    next_->setVisible(s.enabled);
    next_->setText(QStringLiteral("Next ") + qt(dateText(s.next)));
    // Hidden rather than left blank when there is no value, because the layout gives a hidden
    // label no room. The status line follows the same rule.
    availability_->setVisible(inputs.availability.has_value());
    availability_->setText(qt(inputs.availability.value_or("")));
    status_->setVisible(s.status.has_value());
    status_->setText(qt(s.status.value_or("")));
    runNow_->setEnabled(!inputs.busy && !inputs.readOnly && inputs.ready);
    runNow_->setToolTip(qt(runNowTip(inputs.ready)));
    runNow_->setAccessibleName(QStringLiteral("Run ") + qt(s.name) + QStringLiteral(" now"));
    prompt_->setText(qt(s.work));
    fillHistory();
}

void ScheduleCard::setExpanded(bool expanded) {
    expanded_ = expanded;
    // A single ampersand in button text marks a shortcut key, so it is doubled to show one.
    details_->setText(expanded ? QStringLiteral("Hide details") : QStringLiteral("Prompt && history"));
    details_->setIcon(ui::symbolIcon(QStringLiteral("chevron.down")));
    section_->setVisible(expanded);
}

void ScheduleCard::fillHistory() {
    // takeAt passes over the layout item, which doesn't own its widget, so both are deleted. It
    // returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = history_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // This is the container made in the constructor; new rows need it as their parent.
    QWidget* runs = history_->parentWidget();
    if (inputs_.row.history.empty()) {
        auto* none = textLabel(QStringLiteral("No runs yet"), calloutPixels, runs);
        secondary(none);
        history_->addWidget(none);
        return;
    }
    for (const auto& run : historyNewestFirst(inputs_.row)) {
        auto* entry = new QWidget(runs);
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        lines->addWidget(textLabel(qt(std::string(deliveryText(run.outcome))), calloutPixels, entry));
        auto* when = textLabel(qt(runLine(run)), calloutPixels, entry);
        secondary(when);
        lines->addWidget(when);
        // The prompt is shown only where it differs from the present one. After an edit from
        // "check mail" to "check builds", older runs show "check mail" and later ones show no
        // prompt.
        if (run.prompt != inputs_.row.work) {
            auto* prompt = line(entry);
            prompt->setText(qt(run.prompt));
            lines->addWidget(prompt);
        }
        history_->addWidget(entry);
    }
}

}  // namespace quorlex::schedules::views
