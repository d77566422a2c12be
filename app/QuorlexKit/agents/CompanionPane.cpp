/*
 * Stacks the inspector, the divider and the terminal pane in one column and derives the pane's
 * page from the companions and the store. Changes run one way: a click calls CompanionTerminals,
 * its changed signal or a store signal calls refresh, and refresh picks state, visibility and page
 * before it ends in layoutPane, which turns the height share into points. The divider keeps no
 * lasting share of its own; it reads and writes the owner's, so dragging, arrow keys and resizing
 * all meet in layoutPane.
 */
#include "agents/CompanionPane.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

#include "agents/CompanionTerminals.hpp"
#include "store/QuorAppStore.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::agents {

namespace {

constexpr int headerHeight = 29;

double clampFraction(double f) {
    return std::clamp(f, companionMinFraction, companionMaxFraction);
}

}  // namespace

// The minimum wins over the cap because it is applied to both sides: in a container of 250 with
// 22-point lines the minimum is 5 × 22 + 29 = 139, so a share of 1/3 (83) and the cap (70) are
// both raised to 139. In a container of 900 the same share gives 300, well under the cap of 720.
int companionPaneHeight(double height, double fraction, int fontSize) {
    const int size = std::clamp(fontSize, 9, 32);
    const QFontMetricsF metrics(ui::uiFont(size, QFont::Normal, ui::FontDesign::monospaced));
    // Rounded up so that five rows of fractional height still fit whole.
    const double line = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    const double minimum = std::max(5 * line + headerHeight, 115.0);
    const double wanted = std::max(height * fraction, minimum);
    const double maximum = std::max(height - 180, minimum);
    return int(std::min(wanted, maximum));
}

// The store and the companions are held by reference and must outlive this widget. Parts that
// belong in the header start as children of the pane and move once the header exists.
AgentWithCompanionTerminal::AgentWithCompanionTerminal(store::QuorAppStore& store,
                                                       CompanionTerminals& companions,
                                                       QSettings* defaults, SessionSnapshot parent,
                                                       QWidget* content, QWidget* owner)
    : QWidget(owner),
      store_(store),
      companions_(companions),
      defaults_(defaults),
      parent_(std::move(parent)),
      content_(content),
      divider_(new CompanionDivider(*this)),
      pane_(new QWidget(this)),
      cwd_(new QLabel(pane_)),
      hide_(new QToolButton(pane_)),
      body_(new QStackedWidget(pane_)),
      message_(new QLabel(body_)),
      closedPage_(new QWidget(body_)),
      failure_(new QLabel(closedPage_)),
      openShell_(new QPushButton(tr("Open shell"), closedPage_)),
      openingPage_(new QWidget(body_)) {
    setObjectName(QStringLiteral("agentWithCompanionTerminal"));
    pane_->setObjectName(QStringLiteral("companionPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Reparenting makes Qt delete the content together with this widget; the stretch below gives
    // it the height that the divider and the pane leave.
    content_->setParent(this);
    column->addWidget(content_, 1);
    column->addWidget(divider_);
    column->addWidget(pane_);

    auto* paneColumn = new QVBoxLayout(pane_);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    paneColumn->setSpacing(0);
    auto* header = new QWidget(pane_);
    header->setFixedHeight(headerHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 0, 12, 0);
    auto* title = new QLabel(tr("Terminal"), header);
    title->setFont(ui::uiFont(12, QFont::DemiBold));
    auto* icon = new QLabel(header);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("terminal"), 12, palette().color(QPalette::WindowText)));
    headerRow->addWidget(icon);
    headerRow->addWidget(title);
    cwd_->setParent(header);
    cwd_->setFont(ui::uiFont(10.5));
    cwd_->setForegroundRole(QPalette::PlaceholderText);
    // Ignoring the width hint keeps a long path from widening the window; the label takes what the
    // row has left.
    cwd_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    headerRow->addWidget(cwd_, 1);
    hide_->setParent(header);
    hide_->setAutoRaise(true);
    hide_->setIcon(ui::symbolIcon(QStringLiteral("chevron.down")));
    hide_->setFixedSize(24, 22);
    hide_->setToolTip(tr("Hide terminal (Ctrl+D)"));
    hide_->setAccessibleName(tr("Hide terminal"));
    headerRow->addWidget(hide_);
    paneColumn->addWidget(header);
    paneColumn->addWidget(body_, 1);

    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    message_->setContentsMargins(12, 12, 12, 12);
    message_->setForegroundRole(QPalette::PlaceholderText);
    body_->addWidget(message_);

    auto* closed = new QVBoxLayout(closedPage_);
    closed->setContentsMargins(12, 12, 12, 12);
    failure_->setWordWrap(true);
    failure_->setForegroundRole(QPalette::PlaceholderText);
    closed->addWidget(failure_);
    closed->addWidget(openShell_, 0, Qt::AlignLeft);
    closed->addStretch(1);
    body_->addWidget(closedPage_);

    auto* opening = new QHBoxLayout(openingPage_);
    opening->setContentsMargins(12, 12, 12, 12);
    auto* spinner = new QProgressBar(openingPage_);
    // An empty range turns the bar into a busy indicator, as a start reports no progress.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(80);
    opening->addWidget(spinner);
    opening->addWidget(new QLabel(tr("Opening terminal…"), openingPage_));
    opening->addStretch(1);
    opening->setAlignment(Qt::AlignTop);
    body_->addWidget(openingPage_);

    // Nothing is hidden here: toggle changes the shown set and emits changed, and refresh then
    // closes the pane.
    connect(hide_, &QToolButton::clicked, this, [this] { companions_.toggle(parent_, store_); });
    // Serves as the retry after a failed start too. The task is not awaited; progress and failure
    // come back through changed.
    connect(openShell_, &QPushButton::clicked, this, [this] {
        [[maybe_unused]] auto start = companions_.ensureCompanion(parent_, &store_);
    });
    // These signals cover what refresh reads: the shown set and the starts, the session list, and
    // the connection that unavailableReason looks at.
    connect(&companions_, &CompanionTerminals::changed, this, &AgentWithCompanionTerminal::refresh);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this,
            &AgentWithCompanionTerminal::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &AgentWithCompanionTerminal::refresh);
    // The signals report later changes, so the first state has to be read here.
    refresh();
}

// Swaps the agent without rebuilding widgets. The height share stays, and an existing terminal is
// rebound once the new agent's shell is live.
void AgentWithCompanionTerminal::setParentSession(SessionSnapshot parent) {
    parent_ = std::move(parent);
    refresh();
}

// The five-line minimum follows the terminal's own text size setting. Text that is no number reads
// as 0, which companionPaneHeight lifts to 9.
int AgentWithCompanionTerminal::fontSize() const {
    if (!defaults_) return 19;
    return defaults_->value(QString::fromLatin1(terminal::LiveTerminalPane::fontSizeKey), 19).toInt();
}

// The stored share is not held to the divider's bounds here. companionPaneHeight limits the height
// instead: a stored 5 in a container of 900 still leaves 180 points for the inspector.
double AgentWithCompanionTerminal::heightFraction() const {
    if (sceneFraction_) return *sceneFraction_;
    const double last =
        defaults_ ? defaults_->value(QString::fromLatin1(lastFractionKey), 1.0 / 3).toDouble()
                  : 1.0 / 3;
    // A hand-edited value that is not a number reads as the default.
    return std::isfinite(last) ? last : 1.0 / 3;
}

// Keeps the value as given; adjustHeightFraction and the divider's drag clamp before they call,
// and a new caller has to do the same. Setting sceneFraction_ detaches this window from the shared
// setting, so a later change in another window does not move it.
void AgentWithCompanionTerminal::setHeightFraction(double fraction) {
    sceneFraction_ = fraction;
    if (defaults_) defaults_->setValue(QString::fromLatin1(lastFractionKey), fraction);
    layoutPane();
}

// The sum is clamped, not the step: 0.70 plus 0.05 stops at 0.72.
void AgentWithCompanionTerminal::adjustHeightFraction(double delta) {
    setHeightFraction(clampFraction(heightFraction() + delta));
}

// Truncates, so 1/3 reads as 33 percent. It tells the wanted share, which differs from the real
// height where the limits of companionPaneHeight apply.
QString AgentWithCompanionTerminal::dividerAccessibleValue() const {
    return tr("%1 percent").arg(int(heightFraction() * 100));
}

void AgentWithCompanionTerminal::refresh() {
    // A fresher snapshot of the agent, when the store has one.
    for (const auto& s : store_.snapshot().sessions)
        if (s.id == parent_.id && s.deviceId == parent_.deviceId && !(s == parent_)) parent_ = s;
    // A companion shell gets no companion of its own, even if its id is in the shown set.
    const bool shown =
        !CompanionTerminals::isCompanionShell(parent_) && companions_.isShown(parent_.id);
    // Points into the store's snapshot, so it is used within this call and not kept.
    const SessionSnapshot* companion =
        shown ? companions_.companionSession(parent_, store_.snapshot().sessions) : nullptr;
    // The order of these tests is the priority: a reason against the terminal covers even a live
    // shell, and a live shell wins over a start still in flight.
    if (!shown)
        state_ = CompanionState::hidden;
    else if (auto reason = CompanionTerminals::unavailableReason(parent_, store_)) {
        state_ = CompanionState::unavailable;
        message_->setText(QString::fromStdString(*reason));
    } else if (companion && CompanionTerminals::isLive(*companion))
        state_ = CompanionState::live;
    else if (companions_.starting().count(parent_.id))
        state_ = CompanionState::opening;
    else {
        // Covers a shell not yet started, one that ended and a start that failed. A failure
        // sentence stays until the next start erases it.
        state_ = CompanionState::closed;
        const auto failure = companions_.failures().find(parent_.id);
        failure_->setText(failure == companions_.failures().end()
                              ? QString()
                              : QString::fromStdString(failure->second));
        failure_->setVisible(failure != companions_.failures().end());
    }
    // Has to come before layoutPane at the end, which skips a hidden pane.
    divider_->setVisible(shown);
    pane_->setVisible(shown);
    // Eliding in the middle keeps both the start of the path and its last folder.
    cwd_->setText(cwd_->fontMetrics().elidedText(QString::fromStdString(parent_.cwd),
                                                 Qt::ElideMiddle, std::max(cwd_->width(), 80)));
    switch (state_) {
        case CompanionState::hidden: break;
        case CompanionState::unavailable: body_->setCurrentWidget(message_); break;
        case CompanionState::opening: body_->setCurrentWidget(openingPage_); break;
        case CompanionState::closed: body_->setCurrentWidget(closedPage_); break;
        case CompanionState::live:
            // One terminal, rebound when a new shell replaces the old one.
            if (!terminal_) {
                // The live state is set only together with a companion, so the pointer is not null
                // here. The widget is kept when the state changes again.
                terminal_ = new terminal::LiveTerminalPane(store_, companion->id, body_);
                terminal_->setObjectName(QStringLiteral("companionTerminal"));
                body_->addWidget(terminal_);
            } else if (terminal_->sessionId() != companion->id) {
                terminal_->setSessionId(companion->id);
            }
            // Links from the shell open in the browser of the agent's account.
            terminal_->setBrowserOwner(parent_.id);
            body_->setCurrentWidget(terminal_);
            break;
    }
    layoutPane();
}

void AgentWithCompanionTerminal::layoutPane() {
    // isVisibleTo asks whether the pane itself is hidden, not whether the window is on screen, so
    // the height is also set before the first show.
    if (!pane_->isVisibleTo(this)) return;
    pane_->setFixedHeight(companionPaneHeight(height(), heightFraction(), fontSize()));
    divider_->setAccessibleDescription(dividerAccessibleValue());
}

// The pane's height is fixed, so the share has to be applied again when the container changes
// size.
void AgentWithCompanionTerminal::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPane();
}

CompanionDivider::CompanionDivider(AgentWithCompanionTerminal& owner)
    : QWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("companionDivider"));
    setFixedHeight(7);
    setCursor(Qt::SizeVerCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Terminal height"));
}

// The line lies at y = 3 of the 7 points; the rest is room to grab.
void CompanionDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() / 2, width(), 1), palette().color(QPalette::Mid));
}

// Moves are measured from this start and not from the previous move, so a drag past a bound and
// back returns to the same share.
void CompanionDivider::mousePressEvent(QMouseEvent* event) {
    dragStart_ = owner_.heightFraction();
    pressY_ = event->globalPosition().y();
}

void CompanionDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragStart_) return;
    // Global coordinates, because the divider moves while the pane grows and local ones would
    // shift under the pointer.
    const double moved = event->globalPosition().y() - pressY_;
    // Upward movement is negative: 90 points up in a container of 900 turns 0.40 into 0.50. The
    // floor of 1 prevents a division by zero.
    owner_.setHeightFraction(
        clampFraction(*dragStart_ - moved / std::max(double(owner_.height()), 1.0)));
}

// An empty dragStart_ is what makes mouseMoveEvent ignore movement outside a drag.
void CompanionDivider::mouseReleaseEvent(QMouseEvent*) { dragStart_.reset(); }

// Up grows the pane, as dragging up does. Other keys go to QWidget, which lets them pass on to the
// parent.
void CompanionDivider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) return owner_.adjustHeightFraction(0.05);
    if (event->key() == Qt::Key_Down) return owner_.adjustHeightFraction(-0.05);
    QWidget::keyPressEvent(event);
}

}  // namespace quorlex::agents
