// The live terminal pane.
#include "terminal/LiveTerminalPane.hpp"

#include <QSettings>
#include <QVBoxLayout>

namespace quorlex::terminal {

LiveTerminalPane::LiveTerminalPane(store::QuorAppStore& store, std::string sessionId,
                                   QWidget* parent)
    : QWidget(parent),
      store_(store),
      sessionId_(std::move(sessionId)),
      canvas_(new SessionTerminalCanvas(this)),
      coordinator_(std::make_unique<LiveTerminalCoordinator>(*canvas_)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvas_);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, [this] { refresh(); });
    connect(&store_, &store::QuorAppStore::connectionChanged, this, [this] { refresh(); });
}

// The coordinator goes first: it still clears the canvas's callbacks.
LiveTerminalPane::~LiveTerminalPane() {
    coordinator_.reset();
}

void LiveTerminalPane::setSessionId(std::string sessionId) {
    sessionId_ = std::move(sessionId);
    refresh();
}

void LiveTerminalPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void LiveTerminalPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    coordinator_->detach();
}

LiveTerminalInputs LiveTerminalPane::inputsFor(const SessionSnapshot& session) const {
    LiveTerminalInputs inputs;
    inputs.session = session;
    const auto& connection = store_.connectionState();
    if (connection.isLive()) inputs.client = store_.client();
    // Frames travel over the local socket only.
    inputs.supportsTerminalFrame =
        connection.kind == store::ConnectionBadgeState::Kind::liveSocket;
    inputs.connectionGeneration = store_.terminalInputGeneration();
    QPointer<LiveTerminalPane> self(const_cast<LiveTerminalPane*>(this));
    const std::string id = session.id;
    inputs.onInput = [self, id](std::string text) {
        if (self) self->store_.enqueueTerminalInput(id, std::move(text), self->store_.client());
    };
    if (session.isOpen()) {
        const std::int64_t startedAt = session.startedAt;
        inputs.onOperatorInput = [self, id, startedAt](std::string text,
                                                       std::optional<store::TerminalInputScreen> screen,
                                                       std::function<void()> taken) {
            if (!self) return;
            self->store_.enqueueTerminalInput(id, std::move(text), self->store_.client(),
                                              startedAt, screen, std::move(taken));
        };
    }
    QSettings settings;
    inputs.fontSize = settings.value(fontSizeKey, TerminalView::kDefaultFontSize).toInt();
    return inputs;
}

void LiveTerminalPane::refresh() {
    if (!isVisible()) return;
    const SessionSnapshot* session = store_.session(sessionId_);
    if (!session) {
        coordinator_->detach();
        return;
    }
    coordinator_->update(inputsFor(*session));
}

}  // namespace quorlex::terminal
