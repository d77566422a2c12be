#include "agents/InspectorPane.hpp"

#include "agents/PairedShellTerminal.hpp"

#include <QApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <unordered_map>

#include "agents/ComposerBar.hpp"
#include "agents/ComposerTextEdit.hpp"
#include "agents/ConversationLineageButton.hpp"
#include "agents/ConversationUsageLoader.hpp"
#include "agents/OriginalProjectConversation.hpp"
#include "conversation/ConversationLineageSlot.hpp"
#include "agents/InspectorDivider.hpp"
#include "agents/InspectorHeader.hpp"
#include "agents/RequestCard.hpp"
#include "agents/TurnCard.hpp"
#include "agents/UsageLimitBar.hpp"
#include "agents/WorkspaceNotices.hpp"
#include "store/StoreContinuations.hpp"
#include "store/QuorAppStore.hpp"
#include "store/conversation/ConversationStore.hpp"
#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/ConversationPromptLayout.hpp"
#include "conversation/HistoryImageSource.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "conversation/OriginalConversationView.hpp"
#include "conversation/PaneConversation.hpp"
#include "conversation/ConversationReader.hpp"
#include "conversation/TerminalHistoryHost.hpp"
#include "demo/DemoConversation.hpp"
#include "model/ConversationUsage.hpp"
#include "model/ProductNames.hpp"
#include "model/SessionActivity.hpp"
#include "store/agents/AgentsStore.hpp"
#include "store/router/SessionBrowser.hpp"
#include "terminal/LiveTerminalPane.hpp"
#include "terminal/SessionPromptFocus.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "ui/Painting.hpp"

namespace quorlex::agents {

bool inspectorShowsStream(const SessionSnapshot& session, const std::string& terminalMode,
                          bool pairedShell) {
    if (pairedShell || terminalMode != rawValue(TerminalDisplayMode::streamOnly)) return false;
    if (session.isAtUsageLimit()) return false;
    return session.kind != SessionKind::shell || !session.turns.empty();
}

QCoro::Task<SessionMessagePage> demoConversationPage(std::string id, std::int64_t startedAt) {
    SessionMessagePage page;
    page.id = std::move(id);
    page.startedAt = startedAt;
    page.messages = demo::demoConversation(QDateTime::currentSecsSinceEpoch());
    co_return page;
}

// The feed of the session's native history: the demo's conversation in preview, else the
// daemon's, when the app talks to the socket that serves the session.
std::shared_ptr<store::NativeConversationFeed> conversationFeed(const SessionSnapshot& session,
                                                                store::QuorAppStore& store) {
    if (store.connection().isPreview())
        return std::make_shared<store::NativeConversationFeed>(
            session.id, session.startedAt, [id = session.id, startedAt = session.startedAt](std::optional<std::string>,
                                                                           client::CancellationToken) {
                return demoConversationPage(id, startedAt);
            });
    auto request = SessionMessageRequest::make(session, store);
    return store::NativeConversationFeed::overDaemon(request.client, request.nativeSocket, session.id,
                                                     session.startedAt);
}

// The key of an agent run's live conversation in the store's presentation cache: only for a
// run whose history a local socket serves, on a device the store knows, and for a shell only
// while it keys a conversation.
std::optional<conversation::ConversationPresentationCache::Source> nativeConversationSource(
    const SessionSnapshot& session, const SessionMessageRequest& request, const store::QuorAppStore& store,
    bool hasOriginal) {
    using Source = conversation::ConversationPresentationCache::Source;
    if (!request.nativeSocket || !Source::keysConversation(session, hasOriginal)) return std::nullopt;
    const DeviceSummary* device = store.radozuDevice(session);
    if (!device) return std::nullopt;
    return Source::of(request.client.get(), request.generation, session,
                      device->registeredDeviceID.value_or(device->name));
}

namespace {

// The reader's toolbar as the header lays it out, in full or as a symbol.
class ReaderHeaderToolbar : public HeaderToolbar {
  public:
    explicit ReaderHeaderToolbar(QWidget* parent = nullptr)
        : HeaderToolbar(parent), toolbar_(new conversation::ConversationReaderToolbar(this)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(toolbar_);
    }
    void setIconsOnly(bool iconsOnly) override { toolbar_->setIconsOnly(iconsOnly); }
    conversation::ConversationReaderToolbar& toolbar() { return *toolbar_; }

  private:
    conversation::ConversationReaderToolbar* toolbar_;
};

}  // namespace

QCoro::Task<QByteArray> demoConversationImage(std::string id) {
    const auto text = demo::demoConversationImage(id);
    auto bytes = text ? conversation::conversationImageData(*text) : std::nullopt;
    if (!bytes) throw std::runtime_error("The demo has no such image.");
    co_return std::move(*bytes);
}

// The images of the conversation's messages: the demo's own in preview, else the daemon's.
void showConversationImages(conversation::HistoryTextView& text, const SessionSnapshot& session,
                            store::QuorAppStore& store) {
    if (store.connection().isPreview()) {
        text.setImageSource("demo/", [](std::string id) { return demoConversationImage(std::move(id)); });
        return;
    }
    const auto request = SessionMessageRequest::make(session, store);
    conversation::showHistoryImages(text, request.client, request.nativeSocket, request.deviceID, request.sessionID,
                                    request.startedAt);
}

bool canShowSessionActivity(const SessionSnapshot& session, bool pairedShell) {
    return !pairedShell && !session.isAtUsageLimit() && !session.turns.empty();
}

InspectorPane::InspectorPane(store::QuorAppStore& store, CompanionTerminals& companions,
                             SessionSnapshot session, AgentSidebarPreferences* preferences,
                             QWidget* parent)
    : QWidget(parent),
      store_(store),
      session_(std::move(session)),
      header_(new InspectorHeader(store, companions, session_, preferences, this)),
      requests_(new RequestBanner(store, this)),
      side_(new QStackedWidget(this)),
      terminal_(new terminal::LiveTerminalPane(store, session_.id, side_)),
      split_(new conversation::ConversationPromptSplit(
          [&store]() -> store::SessionWorkspaceRestoration& { return store.restoration(); }, side_)),
      stream_(new QWidget(side_)),
      turns_(new QScrollArea(stream_)),
      turnColumn_(new QWidget(turns_)),
      preferences_(preferences),
      fontSize_(terminal::TerminalTextSize::current()) {
    setObjectName(QStringLiteral("inspectorPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header_);
    column->addWidget(inspectorDivider(this));
    closeNotice_ = new CloseFailureNotice(store, session_, this);
    connect(closeNotice_, &CloseFailureNotice::linkActivated, this, &InspectorPane::openLink);
    column->addWidget(closeNotice_);
    usageLimit_ = new UsageLimitBar(store, companions, session_, [this] { emit newSessionHere(); },
                                    this);
    column->addWidget(usageLimit_);
    column->addWidget(requests_);
    auto* lineageRow = new QWidget(this);
    auto* lineageLine = new QHBoxLayout(lineageRow);
    lineageLine->setContentsMargins(0, 0, 0, 0);
    lineageButton_ = new ConversationLineageButton(lineageRow);
    connect(lineageButton_, &ConversationLineageButton::openRequested, this,
            &InspectorPane::openEarlierConversations);
    lineageLine->addWidget(lineageButton_, 0, Qt::AlignLeft);
    column->addWidget(lineageRow);
    // A conversation view with nothing to show tells the lineage in its own place; this one
    // steps back meanwhile.
    conversation::ConversationLineageSlot::offer(
        *this,
        [this](QWidget* parent) -> QWidget* {
            auto* button = new ConversationLineageButton(parent);
            button->setLineage(lineage(), usageLoader_->summary());
            connect(button, &ConversationLineageButton::openRequested, this, &InspectorPane::openEarlierConversations);
            return button;
        },
        [lineageRow](bool covered) { lineageRow->setVisible(!covered); });
    // The conversation's usage is polled only while the app is in front.
    usageLoader_ = new ConversationUsageLoader(this);
    usageLoader_->setActive(QGuiApplication::applicationState() == Qt::ApplicationActive);
    connect(qApp, &QGuiApplication::applicationStateChanged, usageLoader_,
            [loader = usageLoader_](Qt::ApplicationState state) {
                loader->setActive(state == Qt::ApplicationActive);
            });
    connect(usageLoader_, &ConversationUsageLoader::changed, this, &InspectorPane::refreshNotices,
            Qt::QueuedConnection);
    // The header's context menu opens the reader, and the earlier conversations when the
    // lineage can.
    header_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(readingHistory() ? tr("Back to Session") : tr("Read Conversation History…"),
                       this, &InspectorPane::toggleHistory);
        if (const auto shown = lineage(); shown && shown->open)
            menu.addAction(tr("Open earlier conversations…"), this,
                           &InspectorPane::openEarlierConversations);
        menu.exec(header_->mapToGlobal(at));
    });
    connect(requests_, &RequestBanner::reviewInTerminal, this, &InspectorPane::closeHistory);
    // In the conversation mode the session's conversation stands above its live prompt.
    conversation_ = new conversation::NativeConversationView(conversationFeed(session_, store_), split_);
    showConversationImages(conversation_->text(), session_, store_);
    auto promptFocus = std::make_shared<terminal::SessionPromptFocus>();
    promptFocus->canvas = &terminal_->canvas();
    conversation_->text().setPromptFocus(std::move(promptFocus));
    rememberConversation();
    connect(conversation_, &conversation::NativeConversationView::showFullTerminal, this,
            [this] { store_.setTerminalMode(TerminalDisplayMode::fullTerminal); });
    connect(conversation_, &conversation::NativeConversationView::linkActivated, this, &InspectorPane::openLink);
    connect(conversation_, &conversation::NativeConversationView::headerControlsChanged, this,
            &InspectorPane::followReaderControls);
    // A shell without a conversation of its own shows the original one its terminal found.
    conversationArea_ = new conversation::PaneConversation(conversation_, *terminal_, split_);
    connect(conversationArea_, &conversation::PaneConversation::linkActivated, this, &InspectorPane::openLink);
    connect(conversationArea_, &conversation::PaneConversation::turnObserved, this,
            [this](std::int64_t promptAt, std::optional<std::int64_t> repliedAt) {
                if (preferences_)
                    preferences_->recordPrompt(session_, promptAt, repliedAt, QDateTime::currentSecsSinceEpoch());
            });
    connect(terminal_, &terminal::LiveTerminalPane::originalChanged, this, [this] { refresh(); });
    connect(terminal_, &terminal::LiveTerminalPane::historyOpenChanged, this, [this] { refresh(); });
    split_->setViews(conversationArea_, terminal_);
    side_->addWidget(split_);
    // A scroll up that the agent's full-screen terminal would lose opens the saved transcript.
    historyHost_ = conversation::TerminalHistoryHost::attach(*terminal_);
    turns_->setWidgetResizable(true);
    turns_->setFrameShape(QFrame::NoFrame);
    turns_->setWidget(turnColumn_);
    connect(turns_->verticalScrollBar(), &QScrollBar::valueChanged, this, &InspectorPane::scheduleTurnsNearView);
    connect(turns_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // What was in view stays there while cards above it replace their stand-ins.
        if (turnShift_ != 0) turns_->verticalScrollBar()->setValue(turns_->verticalScrollBar()->value() + turnShift_);
        turnShift_ = 0;
        scheduleTurnsNearView();
    });
    auto* cards = new QVBoxLayout(turnColumn_);
    cards->setContentsMargins(12, 12, 12, 12);
    cards->setSpacing(10);
    // The stream has the terminal's notice of undelivered input under it.
    auto* streamColumn = new QVBoxLayout(stream_);
    streamColumn->setContentsMargins(0, 0, 0, 0);
    streamColumn->setSpacing(0);
    streamColumn->addWidget(turns_, 1);
    auto* streamNotice = new terminal::TerminalFeedbackNotice(store, session_.id, stream_);
    connect(streamNotice, &terminal::TerminalFeedbackNotice::linkActivated, this, &InspectorPane::openLink);
    streamColumn->addWidget(streamNotice);
    side_->addWidget(stream_);
    column->addWidget(side_, 1);
    // The stream of a Claude Code or Codex session ends in its composer, also under the terminal
    // while a dialog waits (a prompt typed then is queued for after it); every other layout
    // shows the agent's own prompt in the terminal, and a shell is typed into directly.
    if (session_.kind != SessionKind::shell) {
        composerDivider_ = inspectorDivider(this);
        column->addWidget(composerDivider_);
        composer_ = new ComposerBar(store, session_, this);
        column->addWidget(composer_);
    }
    connect(&store_, &store::QuorAppStore::restorationChanged, this, [this] { refresh(); });
    connect(&store_, &store::QuorAppStore::connectionChanged, this,
            &InspectorPane::followConnectionForSheet);
    // A new record of the session comes through setSession; a snapshot that brings none
    // leaves the split where it is.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, [this] { refresh(false); });
    connect(&terminal::TerminalTextSize::shared(), &terminal::TerminalTextSize::changed, this,
            [this](int size) {
                fontSize_ = size;
                refresh();
            });
    rebuildTurns();
    refresh();
}

InspectorPane::~InspectorPane() {
    auto& browser = store_.agents().sessionBrowser();
    const auto& choice = browser.choice();
    if (choice && choice->matches(session_, shownClient_.lock(), shownGeneration_))
        browser.dismiss(choice->id);
}

// Coming back to the run shows its conversation as it was left; its prompt times reach the
// sidebar's ready clock only while the view still shows this run. A shell keys its
// conversation once an agent shows in it, which may be well after the pane opened.
void InspectorPane::rememberConversation() {
    if (remembered_) return;
    const auto request = SessionMessageRequest::make(session_, store_);
    const auto source = nativeConversationSource(session_, request, store_, terminal_->original().has_value());
    if (!source) return;
    remembered_ = true;
    auto* preferences = preferences_;
    auto frame = [&store = store_, source = *source, socket = request.nativeSocket] {
        return source.liveFrame(socket, store);
    };
    conversation_->rememberIn(conversation::ConversationPresentationCache::of(store_), *source, frame);
    if (!preferences) return;
    connect(conversation_, &conversation::NativeConversationView::turnObserved, this,
            [this, preferences, frame](std::int64_t promptAt, std::optional<std::int64_t> repliedAt) {
                if (frame()) preferences->recordPrompt(session_, promptAt, repliedAt, QDateTime::currentSecsSinceEpoch());
            });
}

void InspectorPane::setSession(SessionSnapshot session) {
    // Output clocks that moved alone (an echo, a line of output) change nothing shown here.
    const bool clocksOnly = session.sameApartFromOutputClocks(session_);
    // The daemon saw the agent print: its transcript likely grew too.
    if (session.lastOutputAt != session_.lastOutputAt)
        conversation_->wake();
    session_ = std::move(session);
    if (clocksOnly) return;
    sessionMoved_ = true;
    header_->setSession(session_);
    closeNotice_->setSession(session_);
    usageLimit_->setSession(session_);
    if (composer_) composer_->setSession(session_);
    refresh();
}

QWidget& InspectorPane::turnList() { return *turns_; }

bool InspectorPane::showsTurns() const { return side_->currentWidget() == stream_; }

void InspectorPane::refresh(bool relayout) {
    shownClient_ = store_.client();
    shownGeneration_ = store_.terminalInputGeneration();
    refreshNotices();
    rememberConversation();
    const bool paired = isPairedShell(session_, store_.snapshot().devices);
    const bool stream =
        inspectorShowsStream(session_, store_.restoration().presentation().terminalMode, paired);
    if (reader_) {
        side_->setCurrentWidget(reader_);
    } else if (isOnPairedDevice(session_, store_.snapshot().devices)) {
        // The peer drives it; this computer shows its screen as the peer's router reads it.
        showPairedShell();
    } else if (stream && !session_.needsAnyBanner()) {
        // While a dialog waits, its terminal shows so it can be seen and answered.
        if (shownTurns_ != session_.turns || shownTurnCount_ != session_.turnCount()) rebuildTurns();
        side_->setCurrentWidget(stream_);
    } else {
        side_->setCurrentWidget(split_);
    }
    if (composer_) {
        const bool composes = stream && !paired && !reader_;
        composerDivider_->setVisible(composes);
        composer_->setVisible(composes);
    }
    const auto original = terminal_->original();
    const auto request = SessionMessageRequest::make(session_, store_);
    // The daemon keeps no conversation of its own for a shell: one whose original conversation
    // was found shows that one.
    const bool shellWithOriginal = session_.kind == SessionKind::shell && original;
    conversationArea_->setNative(store_.connection().isPreview() ||
                                 (!shellWithOriginal &&
                                  nativeConversationSource(session_, request, store_, original.has_value())));
    conversationArea_->setTextSize(fontSize_);
    conversation_->setWakeFile(original ? std::optional(QString::fromStdString(original->url)) : std::nullopt);
    // Nothing shows while the history reader covers the terminal or is about to reopen.
    const bool conversation = conversation::ConversationPresentationCache::Source::keysConversation(
                                  session_, original.has_value()) &&
                              !paired && conversationArea_->hasContent() && !terminal_->historyOpen() &&
                              !terminal_->pendingRestore() &&
                              store_.restoration().presentation().terminalMode ==
                                  rawValue(TerminalDisplayMode::conversation);
    // Another display mode closes the history reader and forgets its place.
    const std::string& mode = store_.restoration().presentation().terminalMode;
    if (shownMode_ && *shownMode_ != mode && historyHost_) historyHost_->close();
    shownMode_ = mode;
    const Placement placement{fontSize_, conversation};
    if (relayout || sessionMoved_ || placed_ != placement) {
        split_->setSession(session_, fontSize_, conversation);
        const auto phase = SessionActivity(session_).phase;
        conversation_->setWorking(phase == SessionActivity::Phase::working ||
                                  phase == SessionActivity::Phase::tool);
        conversation_->setProviderTurn(session_.providerTurn);
        placed_ = placement;
        sessionMoved_ = false;
    }
    followReaderControls();
    deliverFocus();
}

conversation::ConversationHeaderScope InspectorPane::headerScope() const {
    return {store_.client().get(), store_.terminalInputGeneration(), session_.id, session_.startedAt,
            reader_ ? std::optional<QUuid>(reader_->request().id) : std::nullopt};
}

std::optional<ConversationHeaderControls> InspectorPane::readerControls() const {
    return conversation::offeredControls(readerPresentation_, headerScope());
}

// The reader on screen: the message reader while it is open, else the original conversation
// shown in place of the terminal or in the conversation pane, else the live conversation.
conversation::ConversationReader& InspectorPane::shownReader() const {
    if (reader_) return reader_->responses();
    if (auto* handoff = qobject_cast<conversation::OriginalConversationView*>(terminal_->waitingOriginal());
        handoff && !handoff->isHidden())
        return handoff->reader().reader();
    if (auto* original = conversationArea_ ? conversationArea_->original() : nullptr;
        original && conversationArea_->currentWidget() == original)
        return original->reader().reader();
    return conversation_->reader();
}

// Only the reader on screen hands its control up; the header shows it only under the scope it
// expects now.
void InspectorPane::followReaderControls() {
    auto& shown = shownReader();
    std::vector<conversation::ConversationReader*> readers = {&conversation_->reader()};
    if (reader_) readers.push_back(&reader_->responses());
    if (auto* handoff = qobject_cast<conversation::OriginalConversationView*>(terminal_->waitingOriginal()))
        readers.push_back(&handoff->reader().reader());
    if (auto* original = conversationArea_ ? conversationArea_->original() : nullptr)
        readers.push_back(&original->reader().reader());
    for (auto* reader : readers) {
        if (reader != &shown) reader->setHeaderScope(std::nullopt);
    }
    connect(&shown, &conversation::ConversationReader::headerControlsChanged, this,
            &InspectorPane::followReaderControls, Qt::UniqueConnection);
    shown.setHeaderScope(headerScope());
    readerPresentation_ = shown.headerPresentation();
    const auto controls = readerControls();
    if (!controls) {
        header_->setReaderToolbar(nullptr);
        return;
    }
    auto* toolbar = dynamic_cast<ReaderHeaderToolbar*>(header_->readerToolbar());
    if (!toolbar) {
        toolbar = new ReaderHeaderToolbar;
        header_->setReaderToolbar(toolbar);
    }
    toolbar->toolbar().setControls(*controls);
}

// A shell on a paired device is watched, never typed into: its screen as read-only text, under
// a line while the original terminal still holds the conversation.
void InspectorPane::showPairedShell() {
    const bool same = pairedShell_ && pairedShell_->session().id == session_.id &&
                      pairedShell_->session().startedAt == session_.startedAt;
    if (!same) {
        delete pairedSide_;
        pairedSide_ = new QWidget(side_);
        auto* column = new QVBoxLayout(pairedSide_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        pairedWaiting_ = new QLabel(pairedSide_);
        pairedWaiting_->setObjectName(QStringLiteral("pairedShellWaiting"));
        pairedWaiting_->setContentsMargins(6, 6, 6, 6);
        pairedWaiting_->setFont(ui::uiFont(12));
        pairedWaiting_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(pairedWaiting_);
        pairedShell_ = new PairedShellTerminal(
            session_, store_.connectionState().isLive() ? store_.client() : nullptr, std::nullopt,
            pairedSide_);
        connect(pairedShell_, &PairedShellTerminal::linkActivated, this, &InspectorPane::openLink);
        column->addWidget(pairedShell_, 1);
        side_->addWidget(pairedSide_);
    }
    pairedWaiting_->setText(QStringLiteral("Waiting for the original terminal on ") +
                            QString::fromStdString(displayCloudName(session_.deviceLabel)));
    pairedWaiting_->setVisible(SessionActivity(session_).phase == SessionActivity::Phase::handoff);
    side_->setCurrentWidget(pairedSide_);
}

void InspectorPane::setInputFocus(AgentWorkspaceKeyboard* keyboard) {
    if (keyboard_) disconnect(keyboard_, nullptr, this, nullptr);
    keyboard_ = keyboard;
    if (!keyboard) return;
    connect(keyboard, &AgentWorkspaceKeyboard::inputChanged, this, [this] {
        // Typing moved onto this session's terminal: the reader over it closes.
        if (keyboard_->input() == AgentWorkspaceKeyboard::Target::of(session_)) closeHistory();
        deliverFocus();
    });
    deliverFocus();
}

// Return in the list hands the keys to the opened session: its composer in the stream, also
// while a dialog shows the terminal above it (the terminal then takes no keys), else its live
// terminal once it takes typing. A paired shell takes none.
void InspectorPane::deliverFocus() {
    if (!keyboard_ || !keyboard_->input()) return;
    if (isPairedShell(session_, store_.snapshot().devices) || reader_) return;
    const bool stream =
        inspectorShowsStream(session_, store_.restoration().presentation().terminalMode, false);
    if (stream && composer_) {
        keyboard_->deliverFocus(session_, &composer_->textEdit());
        return;
    }
    if (stream && session_.needsAnyBanner()) return;
    auto* canvas = &terminal_->canvas();
    keyboard_->deliverFocus(session_, canvas,
                            [canvas = QPointer(canvas)] { return canvas && canvas->operatorInputEnabled; });
}

namespace {

constexpr const char* turnStandInName = "turnStandIn";
constexpr const char* turnIndexProperty = "turnIndex";
// On a stand-in: its height is the one its card had, not a guess.
constexpr const char* turnMeasuredProperty = "turnMeasured";
// On a card: the user asked for its whole text, which a stand-in would forget.
constexpr const char* turnOpenedProperty = "turnOpened";

// The width a card has in the list, its margins off.
int turnTextWidth(const QScrollArea& list) { return std::max(list.viewport()->width() - 24, 320); }

// About the height the card of `turn` takes at `width`: its header and, at about seven pixels a
// character, the lines of its shown summary and detail, and a diff's box.
int estimatedTurnHeight(const TurnItem& turn, int width) {
    const auto lines = [&](std::size_t characters) {
        const auto shown = std::min<std::size_t>(characters, TurnCard::shownCharacters);
        const auto perLine = static_cast<std::size_t>(std::max(width / 7, 20));
        return static_cast<int>((shown + perLine - 1) / perLine);
    };
    int height = 48 + 17 * lines(turn.summary.size());
    if (turn.detail && !turn.detail->empty()) height += 8 + 16 * lines(turn.detail->size());
    if (turn.diff && !turn.diff->empty()) height += 160;
    return height;
}

QWidget* turnStandIn(QWidget* column, std::size_t index, int height, bool measured) {
    auto* standIn = new QWidget(column);
    standIn->setObjectName(QLatin1String(turnStandInName));
    standIn->setProperty(turnIndexProperty, QVariant::fromValue(static_cast<qulonglong>(index)));
    standIn->setProperty(turnMeasuredProperty, measured);
    standIn->setFixedHeight(height);
    return standIn;
}

// A card the user is working with: its whole text asked for, text selected in it, or the focus
// in it. It stays built wherever the list is scrolled.
bool heldByUser(TurnCard& card) {
    if (card.property(turnOpenedProperty).toBool()) return true;
    if (card.summaryLabel().hasSelectedText()) return true;
    if (card.detailLabel() && card.detailLabel()->hasSelectedText()) return true;
    if (card.diffView() && card.diffView()->textCursor().hasSelection()) return true;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == &card || card.isAncestorOf(focus));
}

}  // namespace

void InspectorPane::rebuildTurns() {
    const std::vector<TurnItem> previous = std::exchange(shownTurns_, session_.turns);
    // Heights measured at another width are no better than a guess.
    const bool sameWidth = turnGuessWidth_ == turnTextWidth(*turns_);
    shownTurnCount_ = session_.turnCount();
    turnShift_ = 0;
    auto* cards = static_cast<QVBoxLayout*>(turnColumn_->layout());
    // The cards of turns that did not change are kept: a new turn builds one card, not all. So
    // are the heights of cards gone back to stand-ins.
    std::unordered_multimap<std::int64_t, TurnCard*> kept;
    std::unordered_multimap<std::int64_t, std::pair<std::size_t, int>> measured;
    while (auto* item = cards->takeAt(0)) {
        QWidget* widget = item->widget();
        if (auto* card = qobject_cast<TurnCard*>(widget)) {
            kept.emplace(card->turn().seq, card);
        } else {
            if (widget && sameWidth && widget->property(turnMeasuredProperty).toBool()) {
                const auto index = widget->property(turnIndexProperty).toULongLong();
                if (index < previous.size())
                    measured.emplace(previous[index].seq, std::pair{index, widget->minimumHeight()});
            }
            delete widget;
        }
        delete item;
    }
    const auto placeholder = [&](const QString& text, const char* name) {
        auto* label = new QLabel(text, turnColumn_);
        label->setObjectName(QLatin1String(name));
        label->setFont(ui::uiFont(12));
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setContentsMargins(14, 14, 14, 14);
        cards->addWidget(label);
    };
    if (shownTurns_.empty()) placeholder(tr("Waiting for first structured turn…"), "turnsWaiting");
    if (shownTurnCount_ > static_cast<std::int64_t>(shownTurns_.size()))
        placeholder(tr("Showing the newest %1 of %2 turns")
                        .arg(QString::fromStdString(groupedNumber(shownTurns_.size())),
                             QString::fromStdString(groupedNumber(static_cast<std::uint64_t>(shownTurnCount_)))),
                    "turnsCut");
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const int width = turnGuessWidth_ = turnTextWidth(*turns_);
    for (std::size_t i = 0; i < shownTurns_.size(); ++i) {
        const auto& turn = shownTurns_[i];
        TurnCard* card = nullptr;
        auto [from, to] = kept.equal_range(turn.seq);
        for (auto it = from; it != to; ++it)
            if (it->second->turn() == turn) {
                card = it->second;
                kept.erase(it);
                card->setNow(now);
                break;
            }
        if (card) {
            card->setProperty(turnIndexProperty, QVariant::fromValue(static_cast<qulonglong>(i)));
            cards->addWidget(card);
            continue;
        }
        std::optional<int> height;
        auto [mfrom, mto] = measured.equal_range(turn.seq);
        for (auto it = mfrom; it != mto; ++it)
            if (previous[it->second.first] == turn) {
                height = it->second.second;
                measured.erase(it);
                break;
            }
        cards->addWidget(turnStandIn(turnColumn_, i, height.value_or(estimatedTurnHeight(turn, width)),
                                     height.has_value()));
    }
    for (auto& [seq, card] : kept) delete card;
    cards->addStretch(1);
    buildTurnsNearView();
}

void InspectorPane::scheduleTurnsNearView() {
    if (turnsPending_) return;
    turnsPending_ = true;
    QMetaObject::invokeMethod(this, [this] { buildTurnsNearView(); }, Qt::QueuedConnection);
}

void InspectorPane::buildTurnsNearView() {
    turnsPending_ = false;
    auto* cards = static_cast<QVBoxLayout*>(turnColumn_->layout());
    const int width = turnTextWidth(*turns_);
    if (width != turnGuessWidth_) {
        turnGuessWidth_ = width;
        for (int i = 0; i < cards->count(); ++i)
            if (QWidget* standIn = cards->itemAt(i)->widget(); standIn && standIn->objectName() == QLatin1String(turnStandInName)) {
                standIn->setProperty(turnMeasuredProperty, false);
                standIn->setFixedHeight(
                    estimatedTurnHeight(shownTurns_.at(standIn->property(turnIndexProperty).toULongLong()), width));
            }
    }
    // A view not laid out yet is taken as a window's worth, so a first showing has its cards.
    const int view = std::max(turns_->viewport()->height(), 800);
    const int at = turns_->verticalScrollBar()->value();
    const int from = at - view, to = at + 2 * view;
    // Cards well away from the view go back to stand-ins, so a long scroll keeps a window's
    // worth built, not every card it passed. The wider band keeps a card from coming and going
    // while the list is scrolled a little to and fro.
    const int keepFrom = at - 3 * view, keepTo = at + 4 * view;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    int y = cards->contentsMargins().top();
    for (int i = 0; i < cards->count(); ++i) {
        QWidget* widget = cards->itemAt(i)->widget();
        if (!widget) continue;
        const bool standIn = widget->objectName() == QLatin1String(turnStandInName);
        int standInHeight = -1;
        if (standIn && y <= to && y + widget->minimumHeight() >= from) {
            standInHeight = widget->minimumHeight();
            const auto index = widget->property(turnIndexProperty).toULongLong();
            delete cards->takeAt(i);
            delete widget;
            auto* card = new TurnCard(shownTurns_.at(index), now, turnColumn_);
            card->setProperty(turnIndexProperty, QVariant::fromValue(static_cast<qulonglong>(index)));
            connect(card, &TurnCard::linkActivated, this, &InspectorPane::openLink);
            for (auto* button : {card->showWholeButton(), card->showWholeDetailButton(), card->showWholeDiffButton()})
                if (button)
                    connect(button, &QPushButton::clicked, card, [card] { card->setProperty(turnOpenedProperty, true); });
            cards->insertWidget(i, card);
            widget = card;
        } else if (standIn) {
            y += widget->minimumHeight() + cards->spacing();
            continue;
        }
        auto* card = qobject_cast<TurnCard*>(widget);
        // A card on show keeps the height the list gave it, so its stand-in takes its place
        // exactly.
        const int shown = card && card->isVisible() ? card->height() : -1;
        if (card && standInHeight < 0 && shown > 0 && (y > keepTo || y + shown < keepFrom) && !heldByUser(*card)) {
            const auto index = card->property(turnIndexProperty).toULongLong();
            delete cards->takeAt(i);
            delete card;
            cards->insertWidget(i, turnStandIn(turnColumn_, index, shown, true));
            y += shown + cards->spacing();
            continue;
        }
        // Asked of the widget, not its layout item: a card not shown yet counts as empty there.
        const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        if (standInHeight >= 0 && y + standInHeight <= at) turnShift_ += height - standInHeight;
        y += height + cards->spacing();
    }
}

// ---- Notices, lineage and the message reader ------------------------------------------------

void InspectorPane::openLink(const QUrl& url) {
    // The store itself drops what is not an openable web link.
    auto& browser = store_.agents().sessionBrowser();
    browser.open(url.toString(QUrl::FullyEncoded).toStdString(), session_, browser.currentSource());
}

void InspectorPane::refreshNotices() {
    const std::string& mode = store_.restoration().presentation().terminalMode;
    // A reader made for an older connection or run, or before the display mode changed, goes.
    if (reader_ && (!reader_->request().belongsTo(session_, store_) || mode != readerMode_))
        closeHistory();
    usageLoader_->setSource(UsageSource::of(session_, store_));
    const bool paired = isPairedShell(session_, store_.snapshot().devices);
    const bool limited = session_.isAtUsageLimit() && !session_.needsResetReadyBanner();
    usageLimit_->setVisible(limited);
    // A shell on a paired device never answers dialogs from here.
    if (limited || paired)
        requests_->setSession(SessionSnapshot{}, false);
    else
        requests_->setSession(session_, reader_ != nullptr);
    const auto shown = lineage();
    for (auto* button : findChildren<ConversationLineageButton*>()) button->setLineage(shown, usageLoader_->summary());
}

std::optional<ConversationLineage> InspectorPane::lineage() const {
    return conversationLineage(session_, store_.snapshot().sessions, store_.continuations().index(),
                               usageLoader_->archive());
}

void InspectorPane::toggleHistory() {
    if (reader_) {
        closeHistory();
        return;
    }
    readerMode_ = store_.restoration().presentation().terminalMode;
    reader_ = new MessageReader(SessionMessageRequest::make(session_, store_), side_);
    side_->addWidget(reader_);
    connect(reader_, &MessageReader::closeRequested, this, &InspectorPane::closeHistory);
    connect(reader_, &MessageReader::linkActivated, this, &InspectorPane::openLink);
    refresh();
    reader_->setFocus();
}

SessionReadingActions InspectorPane::readingActions() {
    QPointer<InspectorPane> self(this);
    const bool paired = isPairedShell(session_, store_.snapshot().devices);
    // An original conversation may have come in place of the terminal since the last refresh.
    followReaderControls();
    SessionReadingActions actions;
    actions.readingHistory = readingHistory();
    actions.canShowActivity = canShowSessionActivity(session_, paired);
    actions.canExpandTerminal = !paired;
    actions.reader = readerControls();
    // The history laid over the terminal is the reader shown while it is open.
    if (auto* overlay = historyHost_ ? historyHost_->overlay() : nullptr) {
        auto controls = overlay->reader().headerControls();
        actions.reader = controls.canCollapse ? std::optional(std::move(controls)) : std::nullopt;
    }
    actions.toggleHistory = [self] {
        if (self) self->toggleHistory();
    };
    return actions;
}

void InspectorPane::closeHistory() {
    if (!reader_) return;
    // Later: the reader's own button may be what asked for this.
    side_->removeWidget(reader_);
    reader_->hide();
    reader_->deleteLater();
    reader_ = nullptr;
    refresh();
}

void InspectorPane::openEarlierConversations() {
    const auto shown = lineage();
    if (!shown || !shown->open) return;
    // The same request keeps its sheet; another one opens a fresh sheet.
    if (originalSheet_ && archiveRequestID(originalSheet_->request()) == archiveRequestID(*shown->open))
        return;
    closeOriginalSheet();
    originalSheet_ =
        new OriginalProjectConversation(store_, *shown->open, usageLoader_->archive(), this);
    // Dismissed, it is forgotten.
    connect(originalSheet_, &QDialog::finished, originalSheet_, &QObject::deleteLater);
    originalClient_ = store_.client().get();
    originalGeneration_ = store_.terminalInputGeneration();
    originalSheet_->open();
}

OriginalProjectConversation* InspectorPane::originalSheet() const { return originalSheet_; }

void InspectorPane::closeOriginalSheet() {
    if (originalSheet_) originalSheet_->reject();
    originalSheet_ = nullptr;
}

void InspectorPane::followConnectionForSheet() {
    // A sheet opened under another client or connection generation goes.
    if (originalSheet_ && (store_.client().get() != originalClient_ ||
                           store_.terminalInputGeneration() != originalGeneration_))
        closeOriginalSheet();
}

}  // namespace quorlex::agents
