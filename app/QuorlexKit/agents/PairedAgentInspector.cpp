/*
 * Shows one session of a paired computer: its title and summary, its conversation and a composer
 * for messages to it. The owner pushes in the directory, the conversation page and the delivery
 * state through setters. Each one stores its value and redraws the parts that depend on it, while
 * requests for pages, sending and receipts go out as signals. The directory decides whether there
 * is a session at all, and the conversation and composer are left alone until there is one. The
 * composer's text and the last submitted text live in a draft that editing, sending and delivery
 * results all change, so the editor is always brought back in line with the draft.
 */
#include "agents/PairedAgentInspector.hpp"
#include "agents/InspectorDivider.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "agents/InspectorPane.hpp"
#include "agents/SidebarRequests.hpp"
#include "conversation/HistoryTextView.hpp"
#include "conversation/NativeConversationView.hpp"
#include "terminal/TerminalTextSize.hpp"
#include "model/FleetReadouts.hpp"
#include "model/ProfileSummary.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::agents {

namespace {

// A centred symbol, title, description and action, for what cannot be shown.
QWidget* unavailableView(const QString& symbol, const QString& title, const QString& detail,
                         QPushButton* action, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    auto* icon = new QLabel(view);
    icon->setPixmap(ui::symbolPixmap(symbol, 32, view->palette().color(QPalette::PlaceholderText)));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, view);
    heading->setFont(ui::uiFont(17, QFont::DemiBold));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* description = new QLabel(detail, view);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    // Given the column's width, not its own guess of one, so its wrapped lines all get room.
    column->addWidget(description);
    // The button arrives without a parent; adding it to this layout makes the view its owner.
    // Without an action the view has only its symbol and texts.
    if (action) column->addWidget(action, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

}  // namespace

// Absent and empty parts are skipped, so no doubled separator appears: a session without a model
// goes straight from the agent name to the project. The state comes last.
QString pairedSummary(const NativeFleetSession& s) {
    QStringList parts;
    const auto add = [&](const std::optional<std::string>& part) {
        if (part && !part->empty()) parts << QString::fromStdString(*part);
    };
    add(s.deviceLabel);
    add(pairedAgentName(s));
    add(s.model);
    add(s.project);
    add(std::string(displayName(s.state)));
    return parts.join(QStringLiteral(" · "));
}

QString pairedComposerNote(const NativeFleetSession& s) {
    const QString device = QString::fromStdString(s.deviceLabel);
    // A pending request outranks the sending state. The composer shows this note only when the
    // directory rules out sending, so a session whose own `canSend` is true is described as
    // waiting for an empty prompt.
    if (const auto attention = pairedRequestNotice(s)) return QString::fromStdString(*attention);
    if (s.canSend) return QObject::tr("Waiting for an empty agent prompt on %1.").arg(device);
    return QObject::tr("Sending is unavailable for this session on %1.").arg(device);
}

QString pairedDeliveryText(PairedDelivery delivery) {
    switch (delivery) {
        case PairedDelivery::sending: return QObject::tr("Sending…");
        case PairedDelivery::delivered: return QObject::tr("Delivered");
        case PairedDelivery::unavailable:
            return QObject::tr("The paired Radozu could not confirm an available prompt. Check "
                               "the session on its computer.");
        case PairedDelivery::unknown: return QObject::tr("Delivery unconfirmed.");
        case PairedDelivery::storageUnavailable:
            return QObject::tr("The receipt could not be saved on this computer. Your message is "
                               "still in the composer.");
    }
    return {};
}

// The order of the tests is the precedence. Lost access hides even messages already held, and so
// does a "loading" or "unavailable" state. After that messages win over the cursor: an empty page
// with `before` set offers earlier messages, while an empty page without it counts as having none.
// Any other state, "excerpt" included, is judged by its messages and cursor alone.
PairedConversationView pairedConversationView(bool canInspect, const PairedConversation& page) {
    using V = PairedConversationView;
    if (!canInspect) return V::accessOff;
    if (page.historyState == "loading") return V::loading;
    if (page.historyState == "unavailable") return V::unavailable;
    if (!page.messages.empty()) return V::reader;
    if (page.before) return V::loadEarlier;
    return V::empty;
}

PairedAgentInspector::PairedAgentInspector(NativeFleetTarget target, PairedComposerDraft& draft,
                                           QWidget* parent)
    : QWidget(parent),
      target_(std::move(target)),
      draft_(draft),
      pages_(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("pairedAgentInspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(pages_);
    // Both pages must exist before refresh() runs, since it switches between them. It shows the
    // unavailable page until a directory containing the target has been set.
    unavailable_ = unavailablePage();
    sessionPage_ = sessionPage();
    pages_->addWidget(unavailable_);
    pages_->addWidget(sessionPage_);
    refresh();
}

QWidget* PairedAgentInspector::unavailablePage() {
    auto* open = new QPushButton(tr("Open Connections"));
    connect(open, &QPushButton::clicked, this, &PairedAgentInspector::openConnectionsRequested);
    return unavailableView(QStringLiteral("desktopcomputer.trianglebadge.exclamationmark"),
                           tr("Session unavailable"),
                           tr("Check the paired computer’s connection or choose another agent."),
                           open, pages_);
}

// Builds every widget of the session page once; later refreshes only change texts, visibility and
// the current page. The one exception is the conversation reader, which is replaced when the kind
// of history changes.
QWidget* PairedAgentInspector::sessionPage() {
    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(page);
    auto* lines = new QVBoxLayout(header);
    lines->setContentsMargins(14, 14, 14, 14);
    lines->setSpacing(4);
    title_ = new QLabel(header);
    title_->setFont(ui::uiFont(15, QFont::DemiBold));
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary_ = new QLabel(header);
    summary_->setFont(ui::uiFont(12));
    summary_->setForegroundRole(QPalette::PlaceholderText);
    summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(title_);
    lines->addWidget(summary_);
    column->addWidget(header);
    column->addWidget(inspectorDivider(page));

    area_ = new QStackedWidget(page);
    auto* open = new QPushButton(tr("Open Connections"));
    connect(open, &QPushButton::clicked, this, &PairedAgentInspector::openConnectionsRequested);
    accessOff_ = unavailableView(QStringLiteral("lock"), tr("Conversation access is off"),
                                 tr("To read this conversation, allow access in Connections on "
                                    "both computers."),
                                 open, area_);
    loading_ = new QLabel(tr("Loading conversation…"), area_);
    loading_->setAlignment(Qt::AlignCenter);
    readerPage_ = new QWidget(area_);
    auto* readerColumn = new QVBoxLayout(readerPage_);
    readerColumn->setContentsMargins(0, 0, 0, 0);
    readerColumn->setSpacing(0);
    excerpts_ = new QLabel(tr("Recent excerpts"), readerPage_);
    excerpts_->setForegroundRole(QPalette::PlaceholderText);
    excerpts_->setContentsMargins(8, 8, 8, 8);
    readerColumn->addWidget(excerpts_);
    // showReader() creates a reader when this is null, and needs `readerPage_` and its layout to
    // exist already. Making one here means reader() has something to return before any
    // conversation arrives.
    reader_ = nullptr;
    showReader();
    earlier_ = new QPushButton(tr("Load earlier messages"), area_);
    // True asks for the page before the ones held; false, used by the refresh button, asks for the
    // conversation again.
    connect(earlier_, &QPushButton::clicked, this, [this] { emit pageRequested(true); });
    // The stack stretches its pages to full size, so the button sits centred in a holder. The
    // layout makes the holder its parent, which is how refreshConversation() finds the page to
    // show.
    auto* earlierHolder = new QWidget(area_);
    auto* earlierColumn = new QVBoxLayout(earlierHolder);
    earlierColumn->addWidget(earlier_, 0, Qt::AlignCenter);
    emptyPage_ = new QWidget(area_);
    auto* emptyColumn = new QVBoxLayout(emptyPage_);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyText_ = new QLabel(emptyPage_);
    refreshButton_ = new QPushButton(tr("Refresh conversation"), emptyPage_);
    connect(refreshButton_, &QPushButton::clicked, this, [this] { emit pageRequested(false); });
    emptyColumn->addWidget(emptyText_, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(refreshButton_, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    // The cast gives all entries of the list one type, which the loop needs to deduce it. Pages
    // are later chosen by pointer, so their order here carries no meaning.
    for (QWidget* w : {accessOff_, static_cast<QWidget*>(loading_), readerPage_, earlierHolder,
                       emptyPage_})
        area_->addWidget(w);
    column->addWidget(area_, 1);
    column->addWidget(inspectorDivider(page));

    auto* composerBox = new QWidget(page);
    auto* composerColumn = new QVBoxLayout(composerBox);
    composerColumn->setContentsMargins(12, 12, 12, 12);
    composerColumn->setSpacing(6);
    composer_ = new QPlainTextEdit(composerBox);
    // Room for two to six lines plus 12 pixels: with a line spacing of 17 the editor is between 46
    // and 114 high and scrolls beyond that.
    const int line = composer_->fontMetrics().lineSpacing();
    composer_->setMinimumHeight(2 * line + 12);
    composer_->setMaximumHeight(6 * line + 12);
    note_ = new QLabel(composerBox);
    note_->setFont(ui::uiFont(12));
    note_->setForegroundRole(QPalette::PlaceholderText);
    note_->setWordWrap(true);
    composerColumn->addWidget(composer_);
    composerColumn->addWidget(note_);
    auto* deliveryRow = new QHBoxLayout;
    deliveryRow->setSpacing(4);
    delivery_ = new QLabel(composerBox);
    delivery_->setFont(ui::uiFont(11));
    delivery_->setWordWrap(true);
    check_ = new QPushButton(tr("Check receipt"), composerBox);
    finish_ = new QPushButton(tr("Finish checking…"), composerBox);
    send_ = new QPushButton(tr("Send   Ctrl+Return"), composerBox);
    deliveryRow->addWidget(delivery_, 1);
    deliveryRow->addWidget(check_);
    deliveryRow->addWidget(finish_);
    deliveryRow->addWidget(send_);
    composerColumn->addLayout(deliveryRow);
    column->addWidget(composerBox);

    // Works only while the composer or a child of it has the focus. It goes through the button's
    // click(), which does nothing while the button is disabled, so the keys obey the same
    // conditions as the mouse.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), composer_);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, send_, &QPushButton::click);
    connect(send_, &QPushButton::clicked, this, &PairedAgentInspector::send);
    connect(check_, &QPushButton::clicked, this, &PairedAgentInspector::checkReceiptRequested);
    connect(finish_, &QPushButton::clicked, this, &PairedAgentInspector::confirmFinishChecking);
    // Each edit goes to the draft first. refreshComposer() then finds editor and draft equal,
    // leaves the text alone and only updates the buttons.
    connect(composer_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.text = composer_->toPlainText().toStdString();
        refreshComposer();
    });
    return page;
}

void PairedAgentInspector::setDirectory(std::optional<NativeFleetDirectory> directory) {
    directory_ = std::move(directory);
    refresh();
}

void PairedAgentInspector::setConversation(PairedConversation conversation) {
    conversation_ = std::move(conversation);
    refreshConversation();
}

void PairedAgentInspector::setDelivery(std::optional<PairedDelivery> delivery) {
    // Stored before the refresh, which reads it for the status line and buttons. No value blanks
    // the line and hides both receipt buttons.
    deliveryState_ = delivery;
    // A delivery confirmed later empties the composer, unless the text was edited since.
    if (delivery == PairedDelivery::delivered && !draft_.submitted.empty())
        draft_.clear(draft_.submitted);
    refreshComposer();
}

void PairedAgentInspector::setCanFinishChecking(bool can) {
    canFinish_ = can;
    refreshComposer();
}

bool PairedAgentInspector::showsSession() const { return pages_->currentWidget() == sessionPage_; }

void PairedAgentInspector::refresh() {
    // The session is looked up afresh for every directory, so one that has disappeared leads back
    // to the unavailable page. A held session implies a held directory, and the refresh methods
    // below rely on that when they dereference `directory_` after testing only `session_`.
    session_ = directory_ ? fleet::sessionFor(*directory_, target_) : std::nullopt;
    if (!session_) {
        pages_->setCurrentWidget(unavailable_);
        return;
    }
    pages_->setCurrentWidget(sessionPage_);
    title_->setText(QString::fromStdString(session_->title));
    summary_->setText(pairedSummary(*session_));
    composer_->setPlaceholderText(
        tr("Message %1…").arg(QString::fromStdString(session_->deviceLabel)));
    refreshConversation();
    refreshComposer();
}

void PairedAgentInspector::refreshConversation() {
    if (!session_) return;
    view_ = pairedConversationView(fleet::canInspect(*directory_, target_), conversation_);
    using V = PairedConversationView;
    switch (view_) {
        case V::accessOff: area_->setCurrentWidget(accessOff_); break;
        case V::loading: area_->setCurrentWidget(loading_); break;
        case V::loadEarlier:
            // While a page is being read the button stays visible but disabled, so a second click
            // cannot ask for the same page again.
            earlier_->setEnabled(!conversation_.reading);
            area_->setCurrentWidget(earlier_->parentWidget());
            break;
        case V::unavailable:
        case V::empty:
            emptyText_->setText(view_ == V::unavailable ? tr("Conversation unavailable")
                                                        : tr("No messages yet"));
            refreshButton_->setEnabled(!conversation_.reading);
            area_->setCurrentWidget(emptyPage_);
            break;
        case V::reader:
            excerpts_->setVisible(conversation_.historyState == "excerpt");
            // The page becomes current before showReader() runs, because a newly made reader takes
            // its visibility from this page.
            area_->setCurrentWidget(readerPage_);
            showReader();
            break;
    }
}

// The reader belongs to one kind of history: excerpts and full pages each get a fresh one (its
// groups and place start over). Earlier pages are offered while no load runs.
void PairedAgentInspector::showReader() {
    // Within one kind of history the same reader is kept and merely given the new records. A
    // change, say from "excerpt" to another state, replaces it. The old one is hidden at once but
    // deleted later, since this call may have started from one of its own signals.
    if (!reader_ || readerState_ != conversation_.historyState) {
        if (reader_) {
            reader_->hide();
            reader_->deleteLater();
        }
        readerState_ = conversation_.historyState;
        reader_ = new conversation::NativeConversationView(nullptr, readerPage_);
        static_cast<QVBoxLayout*>(readerPage_->layout())->addWidget(reader_, 1);
        reader_->setTextSize(terminal::TerminalTextSize::current());
        // The reader is the connection's context, so the connection ends with it. The lambda holds
        // this particular reader rather than the member, which may point to a successor by then.
        connect(&terminal::TerminalTextSize::shared(), &terminal::TerminalTextSize::changed, reader_,
                [reader = reader_](int size) { reader->setTextSize(size); });
        connect(reader_, &conversation::NativeConversationView::earlierWanted, this,
                [this] { emit pageRequested(true); });
        connect(reader_, &conversation::NativeConversationView::linkActivated, this,
                &PairedAgentInspector::linkActivated);
        // Shown and sized at once, so the first conversation opens laid out at its newest message.
        reader_->setVisible(readerPage_->isVisible());
        readerPage_->layout()->activate();
    }
    // The first call comes while the page is being built, before there is a session, and counts as
    // not working.
    const auto phase = session_ ? pairedPhase(*session_) : SessionActivity::Phase::open;
    reader_->setWorking(phase == SessionActivity::Phase::working || phase == SessionActivity::Phase::tool);
    // The cursor is withheld during a load, so the reader has no earlier page to offer until the
    // load ends.
    reader_->setRecords(conversation_.messages, conversation_.reading ? std::nullopt : conversation_.before);
}

// The reference lasts only as long as the present reader. Fetch it again after a conversation with
// another history state has been set.
conversation::HistoryTextView& PairedAgentInspector::reader() { return reader_->text(); }

void PairedAgentInspector::refreshComposer() {
    if (!session_) return;
    const bool canSend = fleet::canSendTo(*directory_, target_);
    const bool sending = deliveryState_ == PairedDelivery::sending;
    composer_->setVisible(canSend);
    composer_->setEnabled(!sending);
    // Replacing the text resets the cursor and the undo history, so it is done only when the draft
    // really differs, as after a delivery cleared it. Signals are blocked meanwhile, or the change
    // would run back through the edit handler into this method.
    if (composer_->toPlainText().toStdString() != draft_.text) {
        const QSignalBlocker quiet(composer_);
        composer_->setPlainText(QString::fromStdString(draft_.text));
    }
    note_->setVisible(!canSend);
    note_->setText(pairedComposerNote(*session_));
    delivery_->setText(deliveryState_ ? pairedDeliveryText(*deliveryState_) : QString());
    const bool unknown = deliveryState_ == PairedDelivery::unknown;
    check_->setVisible(unknown);
    finish_->setVisible(unknown && canFinish_);
    send_->setVisible(canSend);
    // An unconfirmed delivery blocks sending just as a running one does, so the same message is
    // not sent twice while its fate is open. Editing stays possible then; only a running send
    // locks the editor.
    send_->setEnabled(isSendablePairedText(draft_.text) && !sending && !unknown);
}

void PairedAgentInspector::send() {
    // A click made from code still reaches a hidden button, so visibility is tested as well as the
    // enabled state.
    if (!send_->isEnabled() || send_->isHidden()) return;
    // Recorded before the signal, because a directly connected receiver may report the delivery
    // before emit returns, and setDelivery() compares against this text.
    draft_.submitted = draft_.text;
    emit sendRequested(QString::fromStdString(draft_.submitted));
}

void PairedAgentInspector::sendFinished(const std::string& sentText,
                                        std::optional<PairedDelivery> outcome) {
    // Any other outcome, or none, keeps the message in the composer. The text passed in is the one
    // that was sent, so the draft is cleared against that rather than against what it holds now.
    if (outcome == PairedDelivery::delivered) draft_.clear(sentText);
    refreshComposer();
}

void PairedAgentInspector::confirmFinishChecking() {
    auto* dialog = new QMessageBox(QMessageBox::NoIcon, tr("Finished checking this delivery?"),
                                   tr("Verify the message with the session on its computer "
                                      "first. Clearing this receipt opens a blank composer. "
                                      "Delivery will remain unconfirmed."),
                                   QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("finishCheckingDialog"));
    auto* clear = dialog->addButton(tr("Clear this receipt"), QMessageBox::AcceptRole);
    dialog->addButton(QMessageBox::Cancel);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Only the clear button raises the request; cancelling or closing changes nothing. The draft
    // is not touched here but in finishCheckingDone(), once the owner reports the result.
    connect(dialog, &QMessageBox::buttonClicked, this, [this, clear](QAbstractButton* button) {
        if (button == clear) emit finishCheckingRequested();
    });
    // Returns at once, with the answer arriving through the connection above. The dialog therefore
    // lives on the heap and deletes itself when closed.
    dialog->open();
}

void PairedAgentInspector::finishCheckingDone(bool cleared) {
    if (!cleared) return;
    // Empties the draft whatever it holds, edits since the send included. With `submitted` empty
    // as well, a delivery confirmed late no longer clears text typed afterwards. The delivery
    // state is left alone, so the receipt line and its buttons change only when setDelivery() is
    // given a new value.
    draft_.text.clear();
    draft_.submitted.clear();
    refreshComposer();
}

}  // namespace quorlex::agents
