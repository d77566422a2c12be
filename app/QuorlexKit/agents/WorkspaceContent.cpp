#include "agents/WorkspaceContent.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "agents/AgentSidebar.hpp"
#include "agents/InspectorPane.hpp"
#include "agents/WorkspaceView.hpp"
#include "store/QuorAppStore.hpp"
#include "store/StoreFleet.hpp"
#include "store/palette/PaletteStore.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "ui/CompactSessionListButton.hpp"
#include "ui/WorkspaceWindowLayout.hpp"

namespace quorlex::agents {

namespace W = ui::WorkspaceWindowLayout;

namespace split {

std::optional<double> limit(double sectionWidth) {
    if (W::isCompact(sectionWidth)) return std::nullopt;
    return std::min<double>(sectionWidth - W::seamWidth - W::contentMinimumWidth,
                            W::sidebarMaximumWidth);
}

double currentWidth(double preferred, std::optional<double> limit) {
    return std::min(limit.value_or(W::sidebarMaximumWidth),
                    std::max<double>(preferred, W::sidebarMinimumWidth));
}

double dragged(double startWidth, double translation, std::optional<double> limit) {
    return currentWidth(startWidth + translation, limit);
}

QString valueText(double width) {
    return QObject::tr("%1 points").arg(static_cast<long long>(std::trunc(width)));
}

}  // namespace split

SidebarDivider::SidebarDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sidebarDivider"));
    setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(tr("Sessions sidebar width"));
    setWidths(current_, limit_);
}

void SidebarDivider::setWidths(double current, std::optional<double> limit) {
    current_ = current;
    limit_ = limit;
    setAccessibleDescription(split::valueText(current_));
}

void SidebarDivider::increment() {
    emit widthRequested(split::dragged(current_, split::adjustStep, limit_));
}

void SidebarDivider::decrement() {
    emit widthRequested(split::dragged(current_, -split::adjustStep, limit_));
}

void SidebarDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The line sits in the middle of the grab area.
    painter.fillRect(QRect(W::handleOverlap, 0, W::seamWidth, height()),
                     palette().color(QPalette::Mid));
}

void SidebarDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressX_ = event->globalPosition().x();
    event->accept();
}

void SidebarDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    // Measured from the width at the drag's start, not from where the pointer began.
    if (!dragStart_) dragStart_ = current_;
    emit widthRequested(split::dragged(*dragStart_, event->globalPosition().x() - pressX_, limit_));
    event->accept();
}

void SidebarDivider::mouseReleaseEvent(QMouseEvent* event) {
    dragStart_.reset();
    QWidget::mouseReleaseEvent(event);
}

void SidebarDivider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Right:
        case Qt::Key_Up: increment(); break;
        case Qt::Key_Left:
        case Qt::Key_Down: decrement(); break;
        default: return QWidget::keyPressEvent(event);
    }
}

// Keys sent to this very session run close its history reader; keys sent elsewhere leave it.
void AgentsWorkspaceContent::closeHistoryForInput() {
    const auto& input = sidebar_->keyboard().input();
    terminal::LiveTerminalPane* pane = workspace_->terminal();
    if (!input || !pane || !pane->historyOpen() || !pane->closeHistory) return;
    const SessionSnapshot* session = store_.session(pane->sessionId());
    if (session && AgentWorkspaceKeyboard::Target::of(*session) == *input) pane->closeHistory();
}

void AgentsWorkspaceContent::deliverTerminalFocus() {
    // The inspector knows which of its views takes the keys: the composer in the stream (also
    // while a dialog shows the terminal above it), else the terminal.
    if (InspectorPane* inspector = workspace_->inspector(); inspector && workspace_->terminal())
        inspector->deliverFocus();
}

void AgentsWorkspaceContent::dropPendingInput() { sidebar_->keyboard().setInput(std::nullopt); }

bool AgentsWorkspaceContent::eventFilter(QObject* watched, QEvent* event) {
    // A sheet shown over the window blocks it: the keys it was to hand on go nowhere.
    if (watched == watchedWindow_ && event->type() == QEvent::WindowBlocked) dropPendingInput();
    return QWidget::eventFilter(watched, event);
}

AgentsWorkspaceContent::AgentsWorkspaceContent(store::QuorAppStore& store, QSettings* defaults,
                                               QWidget* parent)
    : QWidget(parent),
      store_(store),
      defaults_(defaults),
      pane_(new QWidget(this)),
      workspace_(new WorkspaceView(store, defaults, pane_)),
      sidebar_(new AgentSidebar(store, defaults, pane_)),
      divider_(new SidebarDivider(pane_)),
      listButton_(new ui::CompactSessionListButton(this)) {
    setObjectName(QStringLiteral("agentsWorkspaceContent"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(listButton_, 0, Qt::AlignLeft);
    column->addWidget(pane_, 1);
    // In this order: the inspector, the sidebar over it, the divider over both.
    auto* panes = new ui::AgentWorkspacePaneLayout(pane_);
    panes->addWidget(workspace_);
    panes->addWidget(sidebar_);
    panes->addWidget(divider_);
    sidebar_->setAutoFillBackground(true);
    // The sidebar lists companion shells by the workspace's own record of them.
    sidebar_->setCompanions(&workspace_->companions());
    // The inspector's title renames in the sidebar's layout, whichever connection it is for.
    workspace_->setSidebarPreferences(&sidebar_->preferences());
    workspace_->setInputFocus(&sidebar_->keyboard());
    connect(sidebar_, &AgentSidebar::preferencesReplaced, workspace_,
            [this] { workspace_->setSidebarPreferences(&sidebar_->preferences()); });
    if (defaults_)
        preferred_ = defaults_->value(QString::fromLatin1(sidebarWidthKey), split::defaultWidth)
                         .toDouble();
    panes->setPreferredWidth(preferred_);
    connect(sidebar_, &AgentSidebar::didOpenSession, this, [this] { setListFlag(false); });
    // The terminal is built for the opened session a turn later: offered the keyboard then.
    const auto offerFocus = [this] {
        QTimer::singleShot(0, this, &AgentsWorkspaceContent::deliverTerminalFocus);
    };
    connect(&sidebar_->keyboard(), &AgentWorkspaceKeyboard::inputChanged, this, [this, offerFocus] {
        closeHistoryForInput();
        offerFocus();
    });
    connect(sidebar_, &AgentSidebar::sessionOpened, this, offerFocus);
    // The keys wait for the opened session only while the user stays with it: another session
    // selected, the palette opened or a sheet presented drops them.
    connect(&store_, &store::QuorAppStore::selectionChanged, this, [this] {
        const auto& input = sidebar_->keyboard().input();
        if (input && store_.selectedSessionId() != input->session) dropPendingInput();
    });
    connect(&store_, &store::QuorAppStore::paletteChanged, this, [this] {
        if (store_.palette().isCommandPalettePresented() || store_.palette().activeSheet()) dropPendingInput();
    });
    connect(sidebar_, &AgentSidebar::pairedAgentOpened, workspace_,
            [this](const NativeFleetTarget& target) { workspace_->showPairedAgent(target); });
    connect(sidebar_, &AgentSidebar::sessionOpened, workspace_,
            [this] { workspace_->showPairedAgent(std::nullopt); });
    // The sidebar lists the paired agents of the directory the connected client read.
    const auto followFleet = [this] {
        sidebar_->setPairedDirectory(store_.fleet().nativeFleet().directoryFor(store_.fleet().connectedClient()));
    };
    connect(&store_.fleet().nativeFleet(), &fleet::NativeFleetStore::directoryChanged, this, followFleet);
    // The demo's directory is there before the sidebar.
    followFleet();
    connect(listButton_, &ui::CompactSessionListButton::presentedChanged, this,
            &AgentsWorkspaceContent::setListFlag);
    connect(divider_, &SidebarDivider::widthRequested, this,
            &AgentsWorkspaceContent::setPreferredWidth);
    refresh();
}

ui::WorkspaceEnvironment* AgentsWorkspaceContent::environment() const {
    return environment_ && environment_->compactSessionList() ? environment_.data() : nullptr;
}

bool AgentsWorkspaceContent::listFlag() const {
    if (auto* env = environment()) return *env->compactSessionList();
    return standaloneList_;
}

void AgentsWorkspaceContent::setListFlag(bool shown) {
    if (auto* env = environment()) return env->setCompactSessionList(shown);
    if (standaloneList_ == shown) return;
    standaloneList_ = shown;
    listFlagChanged(shown);
}

void AgentsWorkspaceContent::listFlagChanged(bool shown) {
    refresh();
    // Opening the list, wide or not, hands the keys to it.
    if (shown) sidebar_->keyboard().askForList();
}

void AgentsWorkspaceContent::setPairedDirectory(
    const std::optional<NativeFleetDirectory>& directory) {
    sidebar_->setPairedDirectory(directory);
    workspace_->setPairedDirectory(directory);
}

void AgentsWorkspaceContent::setPreferredWidth(double width) {
    preferred_ = width;
    static_cast<ui::AgentWorkspacePaneLayout*>(pane_->layout())->setPreferredWidth(width);
    if (defaults_) defaults_->setValue(QString::fromLatin1(sidebarWidthKey), width);
    refresh();
}

void AgentsWorkspaceContent::followWidth(double width) {
    limit_ = split::limit(width);
    // The split coming back closes the overlay.
    if (limit_) setListFlag(false);
    refresh();
}

void AgentsWorkspaceContent::refresh() {
    const bool overlay = compactListShown();
    const bool sidebarVisible = overlay || wide();
    sidebar_->setVisible(sidebarVisible);
    sidebar_->raise();
    divider_->raise();
    workspace_->setEnabled(!overlay);
    divider_->setVisible(wide());
    divider_->setWidths(split::currentWidth(preferred_, limit_), limit_);
    listButton_->setVisible(!wide() && !environment());
    listButton_->setPresented(listFlag());
}

void AgentsWorkspaceContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followWidth(width());
}

void AgentsWorkspaceContent::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    // The window's flag, when the window has one, stands in for the section's own.
    auto* env = ui::WorkspaceEnvironment::of(this);
    if (env && env != environment_) {
        environment_ = env;
        connect(env, &ui::WorkspaceEnvironment::compactSessionListChanged, this, [this] {
            if (environment()) listFlagChanged(listFlag());
        });
        refresh();
    }
}

}  // namespace quorlex::agents
