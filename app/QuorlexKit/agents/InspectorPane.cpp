#include "agents/InspectorPane.hpp"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "agents/ComposerBar.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/RequestCard.hpp"
#include "agents/TurnCard.hpp"
#include "store/QuorAppStore.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "ui/Painting.hpp"

namespace quorlex::agents {

QFrame* inspectorDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

bool inspectorShowsStream(const SessionSnapshot& session, const std::string& terminalMode,
                          bool pairedShell) {
    if (pairedShell || terminalMode != rawValue(TerminalDisplayMode::streamOnly)) return false;
    if (session.isInputGuardedByLimit()) return false;
    return session.kind != SessionKind::shell || !session.turns.empty();
}

InspectorPane::InspectorPane(store::QuorAppStore& store, CompanionTerminals& companions,
                             SessionSnapshot session, QWidget* parent)
    : QWidget(parent),
      store_(store),
      session_(std::move(session)),
      header_(new InspectorHeader(store, companions, session_, this)),
      requests_(new RequestBanner(store, this)),
      side_(new QStackedWidget(this)),
      terminal_(new terminal::LiveTerminalPane(store, session_.id, side_)),
      turns_(new QScrollArea(side_)),
      turnColumn_(new QWidget(turns_)) {
    setObjectName(QStringLiteral("inspectorPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(inspectorDivider(this));
    column->addWidget(requests_);
    side_->addWidget(terminal_);
    turns_->setWidgetResizable(true);
    turns_->setFrameShape(QFrame::NoFrame);
    turns_->setWidget(turnColumn_);
    auto* cards = new QVBoxLayout(turnColumn_);
    cards->setContentsMargins(12, 12, 12, 12);
    cards->setSpacing(10);
    side_->addWidget(turns_);
    column->addWidget(side_, 1);
    // Claude Code and Codex sessions get the composer; a shell is typed into directly.
    if (session_.kind != SessionKind::shell) {
        column->addWidget(inspectorDivider(this));
        composer_ = new ComposerBar(store, session_, this);
        column->addWidget(composer_);
    }
    connect(&store_, &store::QuorAppStore::restorationChanged, this, &InspectorPane::refresh);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &InspectorPane::refresh);
    rebuildTurns();
    refresh();
}

void InspectorPane::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    header_->setSession(session_);
    if (composer_) composer_->setSession(session_);
    refresh();
}

QWidget& InspectorPane::turnList() { return *turns_; }

bool InspectorPane::showsTurns() const { return side_->currentWidget() == turns_; }

void InspectorPane::refresh() {
    const bool paired = isPairedShell(session_, store_.snapshot().devices);
    // A shell on a paired device never answers dialogs from here.
    if (paired)
        requests_->setSession(SessionSnapshot{}, false);
    else
        requests_->setSession(session_, false);
    const bool stream =
        inspectorShowsStream(session_, store_.restoration().presentation().terminalMode, paired);
    // While a dialog waits, its terminal shows so it can be seen and answered.
    if (stream && !session_.needsAnyBanner()) {
        if (shownTurns_ != session_.turns) rebuildTurns();
        side_->setCurrentWidget(turns_);
    } else {
        side_->setCurrentWidget(terminal_);
    }
}

void InspectorPane::rebuildTurns() {
    shownTurns_ = session_.turns;
    auto* cards = static_cast<QVBoxLayout*>(turnColumn_->layout());
    while (auto* item = cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (shownTurns_.empty()) {
        auto* waiting = new QLabel(tr("Waiting for first structured turn…"), turnColumn_);
        waiting->setFont(ui::uiFont(12));
        waiting->setForegroundRole(QPalette::PlaceholderText);
        waiting->setContentsMargins(14, 14, 14, 14);
        cards->addWidget(waiting);
    }
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    for (const auto& turn : shownTurns_) cards->addWidget(new TurnCard(turn, now, turnColumn_));
    cards->addStretch(1);
}

}  // namespace quorlex::agents
