// The live terminal pane.
#include "terminal/LiveTerminalPane.hpp"

#include <QSettings>
#include <QVBoxLayout>

#include "model/SessionActivity.hpp"
#include "terminal/TerminalImagePaste.hpp"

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

std::optional<SessionKind> LiveTerminalPane::draftEditorFor(const SessionSnapshot& s,
                                                            const store::QuorAppStore& store) {
    if (store.connectionState().kind != store::ConnectionBadgeState::Kind::liveSocket) return {};
    if (!s.isOpen() || s.startedAt < 1) return {};
    if (!takesManualInput(store.snapshot(), s)) return {};
    if (s.isInputGuardedByLimit()) return {};
    if (s.screenState != ScreenState::empty_input_box && s.screenState != ScreenState::unrecognized)
        return {};
    if (s.kind != SessionKind::shell) return s.kind;
    const auto account = terminalAccount(s);
    if (!account) return {};
    if (account->first == "claude") return SessionKind::claude;
    if (account->first == "codex") return SessionKind::codex;
    if (account->first == "shell") return SessionKind::shell;
    return {};
}

void LiveTerminalPane::applyCanvasInputs(const SessionSnapshot& session) {
    canvas_->shadeNativeCodexPrompt = session.kind == SessionKind::codex && !session.endedAt;
    canvas_->setDraftTarget(SessionTerminalCanvas::DraftTarget{
        session.id, session.startedAt,
        session.profileId.empty() ? std::nullopt : std::optional(session.profileId)});
    canvas_->setDraftEditor(draftEditorFor(session, store_));
    QPointer<LiveTerminalPane> self(this);
    const std::string id = session.id;
    canvas_->draftFeedback = [self, id](const QString& text) {
        if (self) self->store_.postTerminalFeedback(id, text.toStdString());
    };
    // The run the user saw, without its screen: the checks compare identities only.
    SessionSnapshot shown = session;
    shown.ptyTail.clear();
    shown.frameAppend.reset();
    shown.screenLines.clear();
    shown.turns.clear();
    canvas_->pasteImage = [self, shown = std::move(shown), client = store_.client()](
                              const TerminalClipboardImage& image) {
        if (self) self->pasteImage(image, shown, client);
    };
}

void LiveTerminalPane::pasteImage(const TerminalClipboardImage& image,
                                  const SessionSnapshot& session,
                                  const std::shared_ptr<client::QuorRadozuClient>& client) {
    // A terminal built for an earlier connection drops the paste without a word.
    if (!client || store_.client() != client) return;
    auto refusal = clipboardImageRefusal(image, session, store_);
    // Checked again, with the foreground search, before the paste key is queued: the key
    // must not reach a changed screen or a changed clipboard.
    if (!refusal) refusal = confirmClipboardImagePaste(image, session, store_, client.get());
    if (refusal) {
        store_.postTerminalFeedback(session.id, *refusal);
        return;
    }
    store_.enqueueTerminalInput(session.id, "\x16", client, session.startedAt);
}

void LiveTerminalPane::refresh() {
    if (!isVisible()) return;
    const SessionSnapshot* session = store_.session(sessionId_);
    if (!session) {
        coordinator_->detach();
        return;
    }
    applyCanvasInputs(*session);
    coordinator_->update(inputsFor(*session));
}

}  // namespace quorlex::terminal
