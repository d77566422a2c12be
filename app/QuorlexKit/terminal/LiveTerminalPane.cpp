// The live terminal pane.
#include "terminal/LiveTerminalPane.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/WorkerPools.hpp"
#include "model/ProductNames.hpp"
#include "model/SessionActivity.hpp"
#include "store/StoreBanners.hpp"
#include "store/router/ChromeSetup.hpp"
#include "store/terminal/TerminalInputStore.hpp"
#include "terminal/TerminalImagePaste.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::terminal {

namespace {

// The paste checks as the store's queue runs them, right before it sends the key.
QCoro::Task<std::optional<std::string>> recheckPaste(TerminalClipboardImage image,
                                                     SessionSnapshot pasted,
                                                     const store::QuorAppStore* store,
                                                     const void* client, bool foregroundAgent) {
    co_return confirmClipboardImagePaste(image, pasted, *store, client, foregroundAgent);
}

}  // namespace

LiveTerminalPane::LiveTerminalPane(store::QuorAppStore& store, std::string sessionId,
                                   QWidget* parent)
    : QWidget(parent),
      store_(store),
      sessionId_(std::move(sessionId)),
      canvas_(new SessionTerminalCanvas(this)),
      notice_(new TerminalFeedbackNotice(store, sessionId_, this)),
      waiting_(new QWidget(this)),
      waitingDevice_(new QLabel(waiting_)),
      waitingRow_(new QWidget(this)),
      waitingRowText_(new QLabel(waitingRow_)),
      readConversation_(new QPushButton(tr("Read conversation"), waitingRow_)),
      coordinator_(std::make_unique<LiveTerminalCoordinator>(*canvas_)),
      home_(QDir::homePath().toStdString()) {
    // The agents workspace hands the keyboard to its terminals itself.
    canvas_->offersInitialFocus = false;
    lookupRetry_.setSingleShot(true);
    lookupRetry_.setInterval(waitingRetryMs);
    connect(&lookupRetry_, &QTimer::timeout, this, [this] { resolveOriginal(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The waiting row is the terminal's top inset, over whatever stands in for the terminal.
    layout->addWidget(waitingRow_);
    layout->addWidget(waiting_, 1);
    layout->addWidget(canvas_, 1);
    layout->addWidget(notice_);
    auto* lines = new QVBoxLayout(waiting_);
    lines->setContentsMargins(8, 8, 8, 8);
    lines->setSpacing(4);
    QFont callout = waitingDevice_->font();
    callout.setWeight(QFont::DemiBold);
    waitingDevice_->setFont(callout);
    auto* looking = new QLabel(QString::fromUtf8(lookingText), waiting_);
    looking->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(waitingDevice_);
    lines->addWidget(looking);
    lines->addStretch(1);
    waiting_->hide();
    // Over the terminal while the session is handed over and its conversation is not read.
    auto* row = new QHBoxLayout(waitingRow_);
    row->setContentsMargins(6, 4, 6, 4);
    auto* clock = new QLabel(waitingRow_);
    clock->setPixmap(ui::symbolIcon(QStringLiteral("clock")).pixmap(14, 14));
    row->addWidget(clock);
    row->addWidget(waitingRowText_);
    row->addStretch(1);
    row->addWidget(readConversation_);
    readConversation_->setDefault(true);
    connect(readConversation_, &QPushButton::clicked, this, [this] {
        if (openHistory) openHistory();
    });
    waitingRow_->hide();
    connect(canvas_, &TerminalView::linkActivated, this, &LiveTerminalPane::openLink);
    connect(notice_, &TerminalFeedbackNotice::linkActivated, this,
            [this](const QUrl& url) { openLink(url.toString()); });
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, [this] { refresh(); });
    connect(&store_, &store::QuorAppStore::connectionChanged, this, [this] { refresh(); });
    // A new text size shows at once, also while the session prints nothing.
    canvas_->setFontPointSize(TerminalTextSize::current());
    connect(&TerminalTextSize::shared(), &TerminalTextSize::changed, canvas_,
            [this](int size) { canvas_->setFontPointSize(size); });
}

// The coordinator goes first: it still clears the canvas's callbacks.
LiveTerminalPane::~LiveTerminalPane() {
    coordinator_.reset();
}

void LiveTerminalPane::setSessionId(std::string sessionId) {
    sessionId_ = std::move(sessionId);
    notice_->setSessionId(sessionId_);
    refresh();
}

bool LiveTerminalPane::openableLink(const QUrl& url) {
    return url.isValid() && store::isOpenableWebURL(url.toString(QUrl::FullyEncoded).toStdString());
}

void LiveTerminalPane::openLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!openableLink(url)) return;
    if (linkOpener) return linkOpener(url);
    // A web address opens in the browser profile of the session's account.
    const SessionSnapshot* session = store_.session(browserOwner_ ? *browserOwner_ : sessionId_);
    if (!session) return;
    store_.terminalInput().sessionBrowser().open(url.toString(QUrl::FullyEncoded).toStdString(), *session,
                                          linkSource_);
}

// A local shell handed over from its original terminal shows, in place of the terminal, that
// terminal's conversation once it is found, and a notice until then.
bool LiveTerminalPane::showWaiting(const SessionSnapshot& session) {
    const bool waiting = lookup_ && lookup_->waiting && lookup_->scope;
    const auto found = waiting ? original() : std::nullopt;
    const QString device = QString::fromStdString(displayCloudName(session.deviceLabel));
    if (waitingOriginal_ && (!found || waitingOriginalLookup_ != lookup_)) {
        waitingOriginal_->hide();
        waitingOriginal_->deleteLater();
        waitingOriginal_.clear();
    }
    if (found && !waitingOriginal_ && makeOriginalView) {
        QPointer<LiveTerminalPane> self(this);
        const auto scope = lookup_->scope;
        const auto linkSource = store::SessionBrowserSource{store_.client(), store_.terminalInputGeneration()};
        OriginalView view{*found, device,
                          [self, history = *found, scope] {
                              if (self) self->invalidateOriginal(history, scope);
                          },
                          [self, linkSource](const QUrl& url) {
                              if (!self || !openableLink(url)) return;
                              if (const auto* s = self->store_.session(self->sessionId_))
                                  self->store_.terminalInput().sessionBrowser().open(
                                      url.toString(QUrl::FullyEncoded).toStdString(), *s, linkSource);
                          }};
        waitingOriginal_ = makeOriginalView(std::move(view), this);
        waitingOriginalLookup_ = lookup_;
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(waiting_), waitingOriginal_, 1);
    }
    const bool notice = waiting && !waitingOriginal_;
    if (notice) waitingDevice_->setText(QString::fromUtf8(waitingText) + device);
    waiting_->setVisible(notice);
    if (waitingOriginal_) waitingOriginal_->setVisible(waiting);
    canvas_->setVisible(!waiting);
    return waiting;
}

// The live terminal of a session being handed over says so at its top; the conversation, once
// found, can be read from there.
void LiveTerminalPane::showWaitingRow(const SessionSnapshot& session) {
    const bool handoff = SessionActivity(session).phase == SessionActivity::Phase::handoff;
    waitingRow_->setVisible(handoff && !historyOpen_);
    waitingRowText_->setText(QString::fromUtf8(waitingText) +
                             QString::fromStdString(displayCloudName(session.deviceLabel)));
    readConversation_->setVisible(original().has_value() && openHistory);
}

bool LiveTerminalPane::pendingRestore() const {
    if (!lookup_ || !lookup_->scope || completedLookup_ == lookup_) return false;
    return store_.restoration().historyBookmark(sessionId_).has_value();
}

void LiveTerminalPane::invalidateOriginal(const TerminalConversationHistory& history,
                                          const std::optional<OriginalConversationScope>& scope) {
    const int revision = resolution_.revision;
    resolution_.invalidate(history, scope);
    if (resolution_.revision == revision) return;
    emit originalChanged();
    refresh();
}

void LiveTerminalPane::setHistoryOpen(bool open) {
    if (historyOpen_ == open) return;
    historyOpen_ = open;
    refresh();
    if (!open) canvas_->historyClosed();
    emit historyOpenChanged(open);
}

void LiveTerminalPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

void LiveTerminalPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    coordinator_->detach();
    cancelLookup();
}

LiveTerminalInputs LiveTerminalPane::inputsFor(const SessionSnapshot& session) const {
    LiveTerminalInputs inputs;
    inputs.session = session;
    const auto& connection = store_.connectionState();
    if (connection.isLive()) inputs.client = store_.client();
    // Frames travel over the local socket only, from a device that serves them.
    const bool local = connection.kind == store::ConnectionBadgeState::Kind::liveSocket;
    inputs.supportsTerminalFrame = local && session.startedAt >= 1 &&
                                   deviceOffers(store_.snapshot(), session, "terminal_frame");
    inputs.connectionGeneration = store_.terminalInputGeneration();
    QPointer<LiveTerminalPane> self(const_cast<LiveTerminalPane*>(this));
    const std::string id = session.id;
    // The input goes out with the client the terminal was built with: after a reconnect the
    // store drops it as coming from a changed client.
    const auto client = store_.client();
    inputs.onInput = [self, id, client](std::string text) {
        if (self) self->store_.terminalInput().enqueueTerminalInput(id, std::move(text), client);
    };
    // Typed keys carry the run they were typed for where the device checks it.
    std::optional<std::int64_t> expectedStart;
    if (local && session.isOpen() && session.startedAt >= 1 &&
        takesManualInput(store_.snapshot(), session))
        expectedStart = session.startedAt;
    inputs.onOperatorInput = [self, id, client, expectedStart](
                                 std::string text, std::optional<store::TerminalInputScreen> screen,
                                 std::function<void()> taken) {
        if (!self) return;
        self->store_.terminalInput().enqueueTerminalInput(id, std::move(text), client, expectedStart, screen,
                                          std::move(taken));
    };
    // The store sends keys of a known run from inside the enqueue.
    inputs.operatorInputLeavesAtOnce = expectedStart.has_value();
    inputs.historyIsOpen = historyOpen_;
    inputs.fontSize = TerminalTextSize::current();
    inputs.restoration = &store_.restoration();
    return inputs;
}

std::optional<SessionKind> LiveTerminalPane::draftEditorFor(
    const SessionSnapshot& s, const store::QuorAppStore& store,
    const std::optional<TerminalConversationHistory>& original) {
    if (store.connectionState().kind != store::ConnectionBadgeState::Kind::liveSocket) return {};
    if (!s.isOpen() || s.startedAt < 1) return {};
    if (!takesManualInput(store.snapshot(), s)) return {};
    if (s.isInputGuardedByLimit()) return {};
    if (s.screenState != ScreenState::empty_input_box && s.screenState != ScreenState::unrecognized)
        return {};
    if (s.kind != SessionKind::shell) return s.kind;
    if (const auto account = terminalAccount(s)) {
        if (account->first == "claude") return SessionKind::claude;
        if (account->first == "codex") return SessionKind::codex;
        if (account->first == "shell") return SessionKind::shell;
        return {};
    }
    // Codex wrote the session's original conversation.
    if (original && original->holder == s.id) return SessionKind::codex;
    return {};
}

// The agent account that owns the terminal's prompt: an agent session's own, a shell's
// current writer while that is an agent and the shell runs.
std::optional<std::string> LiveTerminalPane::draftAccount(const SessionSnapshot& s) {
    auto account = [](const std::string& profile) {
        return profile.empty() ? std::nullopt : std::optional(profile);
    };
    if (s.kind != SessionKind::shell) return account(s.profileId);
    if (!s.currentWriter || !s.isOpen()) return std::nullopt;
    const std::string& writer = s.currentWriter->provider;
    if (writer != "claude" && writer != "codex") return std::nullopt;
    return account(s.currentWriter->profileId);
}

// ---- The original conversation's lookup --------------------------------------------------

void LiveTerminalPane::followLookup(const SessionSnapshot& session) {
    Lookup next{originalScopeFor(session, store_, unchangedDefaultSocketPath()),
                SessionActivity(session).phase == SessionActivity::Phase::handoff, resolution_.revision};
    if (lookup_ == next) return;
    cancelLookup();
    lookup_ = next;
    resolution_.prepare(next.scope);
    // A new lookup closes the reader; its place stays for the lookup to reopen it at.
    if (historyOpen_ && closeHistoryKeepingPlace) closeHistoryKeepingPlace();
    if (!next.scope) {
        completedLookup_ = next;
        return;
    }
    resolveOriginal();
}

void LiveTerminalPane::resolveOriginal() {
    if (!lookup_ || !lookup_->scope) return;
    QPointer<LiveTerminalPane> self(this);
    // The registry and the transcript are read on a worker; the answer comes back here.
    client::startOnPool(client::WorkPriority::utility,
                        [self, run = lookupRun_, holder = lookup_->scope->holder, home = home_] {
                            auto found = TerminalConversationHistory::resolve(holder, home);
                            QMetaObject::invokeMethod(
                                QCoreApplication::instance(),
                                [self, run, found = std::move(found)]() mutable {
                                    if (self) self->finishLookup(run, std::move(found));
                                },
                                Qt::QueuedConnection);
                        });
}

void LiveTerminalPane::finishLookup(std::uint64_t run, std::optional<TerminalConversationHistory> found) {
    if (run != lookupRun_ || !lookup_) return;
    if (found && resolution_.accept(*found, lookup_->scope)) {
        completedLookup_ = lookup_;
        emit originalChanged();
        // The reader reopens where the user left it; a pane being handed over never opens it.
        if (!lookup_->waiting) reopenAtBookmark();
        refresh();
        return;
    }
    // A session being handed over keeps looking until its transcript appears.
    if (lookup_->waiting) {
        lookupRetry_.start();
        return;
    }
    completedLookup_ = lookup_;
    emit originalChanged();
}

void LiveTerminalPane::reopenAtBookmark() {
    const auto found = original();
    const auto bookmark = store_.restoration().historyBookmark(sessionId_);
    if (!found || !bookmark || bookmark->device != found->device || bookmark->inode != found->inode) return;
    if (openHistory) openHistory();
}

std::optional<TerminalConversationHistory> LiveTerminalPane::original() const {
    return lookup_ ? resolution_.originalFor(lookup_->scope) : std::nullopt;
}

void LiveTerminalPane::cancelLookup() {
    ++lookupRun_;
    lookup_.reset();
    lookupRetry_.stop();
}

void LiveTerminalPane::applyCanvasInputs(const SessionSnapshot& session) {
    canvas_->shadeNativeCodexPrompt = session.kind == SessionKind::codex && !session.endedAt;
    canvas_->setDraftTarget(
        SessionTerminalCanvas::DraftTarget{session.id, session.startedAt, draftAccount(session)});
    canvas_->setDraftEditor(historyOpen_ ? std::nullopt : draftEditorFor(session, store_, original()));
    QPointer<LiveTerminalPane> self(this);
    const std::string id = session.id;
    canvas_->draftFeedback = [self, id](const QString& text) {
        if (self) self->store_.banners().postTerminalFeedback(id, text.toStdString());
    };
    // The run the user saw, without its screen: the checks compare identities only.
    SessionSnapshot shown = session;
    shown.ptyTail.clear();
    shown.frameAppend.reset();
    shown.screenLines.clear();
    shown.screenStyles.clear();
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
    if (auto refusal = clipboardImageRefusal(image, session, store_)) {
        store_.banners().postTerminalFeedback(session.id, *refusal);
        return;
    }
    const auto& connection = store_.connectionState();
    if (!needsForegroundSearch(session) || connection.kind != store::ConnectionBadgeState::Kind::liveSocket) {
        finishPaste(image, session, client, false);
        return;
    }
    // The search may wait up to a second on tmux: it runs on a worker, and the paste goes on
    // here once it answers.
    QPointer<LiveTerminalPane> self(this);
    std::weak_ptr<client::QuorRadozuClient> weakClient = client;
    auto resume = [self, image, session, weakClient = std::move(weakClient)](bool found) {
        const auto client = weakClient.lock();
        if (self && client) self->finishPaste(image, session, client, found);
    };
    client::startOnPool(client::WorkPriority::userInitiated,
                        [session, socket = connection.where, resume = std::move(resume)]() mutable {
                            const bool found = hasForegroundAgent(session, socket, unchangedDefaultSocketPath());
                            QMetaObject::invokeMethod(
                                QCoreApplication::instance(),
                                [resume = std::move(resume), found] { resume(found); }, Qt::QueuedConnection);
                        });
}

void LiveTerminalPane::finishPaste(const TerminalClipboardImage& image, const SessionSnapshot& session,
                                   const std::shared_ptr<client::QuorRadozuClient>& client,
                                   bool foregroundAgent) {
    // Checked again before the paste key is queued: the key must not reach a changed screen
    // or a changed clipboard.
    if (const auto refusal = confirmClipboardImagePaste(image, session, store_, client.get(), foregroundAgent)) {
        store_.banners().postTerminalFeedback(session.id, *refusal);
        return;
    }
    // And once more just before the key is sent, after the input queued ahead of it.
    const store::QuorAppStore* store = &store_;
    const void* seen = client.get();
    store_.terminalInput().enqueueTerminalInput(session.id, "\x16", client, session.startedAt, std::nullopt, {},
                                [store, image, session, seen, foregroundAgent] {
                                    return recheckPaste(image, session, store, seen,
                                                        foregroundAgent);
                                });
}

void LiveTerminalPane::refresh() {
    if (!isVisible()) return;
    const SessionSnapshot* session = store_.session(sessionId_);
    if (!session) {
        coordinator_->detach();
        return;
    }
    followLookup(*session);
    showWaitingRow(*session);
    if (showWaiting(*session)) {
        coordinator_->detach();
        return;
    }
    linkSource_ = {store_.client(), store_.terminalInputGeneration()};
    applyCanvasInputs(*session);
    coordinator_->update(inputsFor(*session));
}

}  // namespace quorlex::terminal
