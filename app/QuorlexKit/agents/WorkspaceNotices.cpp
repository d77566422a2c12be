/*
 * Draws two notices about one session from store state: a strip shown when closing that session
 * failed, and a panel for a session whose project handoff awaits confirmation. Each keeps its own
 * copy of the session and reads the rest from the store in its refresh method, which runs at the
 * end of construction, after setSession, and on the store signals connected in the constructor.
 * Button clicks either call into the store or emit a signal that leaves the opening to the owner.
 * The two free functions tell whether a session waits for a handoff and whether it is itself the
 * source of the continuation it carries.
 */
#include "agents/WorkspaceNotices.hpp"

#include "ui/LinkedText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "agents/ProjectContinueButton.hpp"
#include "agents/SessionCloseConfirmation.hpp"
#include "store/StoreContinuations.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/Colors.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

QColor orange() {
    return ui::ThemeColor::named(ui::SystemColor::orange).resolve(ui::Theme::shared().appearance());
}

}  // namespace

CloseFailureNotice::CloseFailureNotice(store::QuorAppStore& store, SessionSnapshot session,
                                       QWidget* parent)
    : QWidget(parent),
      store_(store),
      session_(std::move(session)),
      message_(new QLabel(this)),
      retry_(new QPushButton(tr("Retry close…"), this)),
      dismiss_(new QPushButton(this)) {
    setObjectName(QStringLiteral("closeFailureNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("exclamationmark.circle"), 14, orange()));
    icon->setAccessibleName(QString());
    message_->setWordWrap(true);
    message_->setFont(ui::uiFont(12.5));
    connect(message_, &QLabel::linkActivated, this,
            [this](const QString& link) { emit linkActivated(QUrl(link)); });
    dismiss_->setIcon(ui::symbolIcon(QStringLiteral("xmark")));
    dismiss_->setFlat(true);
    dismiss_->setAccessibleName(tr("Dismiss close message"));
    row->addWidget(icon);
    row->addWidget(message_, 1);
    row->addWidget(retry_);
    row->addWidget(dismiss_);
    // The failure is looked up again at click time, because the notice keeps no copy of it; if it
    // has gone in the meantime, the click does nothing.
    connect(retry_, &QPushButton::clicked, this, [this] {
        const auto* failure = store_.agents().closeFailure(session_);
        if (!failure) return;
        SessionCloseConfirmation::ask(this, store_, session_, failure->title);
    });
    connect(dismiss_, &QPushButton::clicked, this,
            [this] { store_.agents().dismissCloseFailure(session_); });
    // What refresh shows depends both on the recorded failure and on whether something blocks
    // closing the session, so it reruns on snapshot and connection changes as well as on changes
    // to the failures.
    connect(&store_.agents(), &store::AgentsStore::closeFailuresChanged, this, &CloseFailureNotice::refresh);
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &CloseFailureNotice::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, &CloseFailureNotice::refresh);
    refresh();
}

void CloseFailureNotice::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    refresh();
}

// Without a failure the strip hides and returns early; the text and the retry button then keep
// their former state until a failure is found again.
void CloseFailureNotice::refresh() {
    const auto* failure = store_.agents().closeFailure(session_);
    setVisible(failure != nullptr);
    if (!failure) return;
    ui::setLinkedText(*message_, QString::fromStdString(failure->message));
    // The result of sessionCloseBlocker is negated: the button shows when the store reports no
    // blocker.
    retry_->setVisible(!store_.agents().sessionCloseBlocker(session_));
}

void CloseFailureNotice::paintEvent(QPaintEvent*) {
    // A one-pixel line along the bottom edge: at a height of 40 it fills the row y = 39.
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

bool awaitsHandoff(const SessionSnapshot& session, const store::QuorAppStore& store) {
    return store.continuations().index().unconfirmed.contains(session.id);
}

// All three parts must match, so a reused id does not count when the device or the start time
// differs. A session that carries a link whose source_id is another session's gives false as well.
bool isOwnContinuation(const SessionSnapshot& session) {
    const auto& c = session.projectContinuation;
    return c && c->source_id == session.id && c->device_id == session.deviceId &&
           c->source_started_at == session.startedAt;
}

// The button is built from session_, not from the parameter, which has been moved from by then.
// This relies on session_ being declared before continue_ in the class, since members are
// initialised in declaration order.
HandoffNotice::HandoffNotice(store::QuorAppStore& store, SessionSnapshot session, QWidget* parent)
    : QWidget(parent),
      store_(store),
      session_(std::move(session)),
      description_(new QLabel(this)),
      continue_(new ProjectContinueButton(store, session_, this)),
      openOriginal_(new QPushButton(tr("Open original"), this)),
      inspectDestination_(new QPushButton(tr("Inspect destination…"), this)) {
    setObjectName(QStringLiteral("handoffNotice"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("arrow.triangle.branch"), 36,
                                     palette().color(QPalette::PlaceholderText)));
    auto* title = new QLabel(tr("Waiting for the project handoff"), this);
    title->setObjectName(QStringLiteral("handoffTitle"));
    title->setFont(ui::uiFont(17, QFont::Bold));
    description_->setWordWrap(true);
    description_->setAlignment(Qt::AlignHCenter);
    description_->setForegroundRole(QPalette::PlaceholderText);
    description_->setMaximumWidth(420);
    column->addStretch(1);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(description_, 0, Qt::AlignHCenter);
    column->addWidget(continue_, 0, Qt::AlignHCenter);
    column->addWidget(openOriginal_, 0, Qt::AlignHCenter);
    column->addWidget(inspectDestination_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    connect(openOriginal_, &QPushButton::clicked, this,
            [this] { emit openOriginalRequested(session_); });
    connect(inspectDestination_, &QPushButton::clicked, this, [this] {
        // The link is optional and is checked before it is dereferenced, whatever the button's
        // visibility was at the last refresh.
        if (session_.projectContinuation)
            emit inspectDestinationRequested(*session_.projectContinuation);
    });
    connect(&store_.agents(), &store::AgentsStore::projectRetriesChanged, this, &HandoffNotice::refresh);
    // The destination comes and goes with the snapshot.
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &HandoffNotice::refresh);
    refresh();
}

void HandoffNotice::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    // The button received its session separately at construction, so a new one has to be handed on
    // to it as well.
    continue_->setSession(session_);
    refresh();
}

void HandoffNotice::refresh() {
    const auto retry = store::ProjectRetryStatus::current(session_, store_);
    // A retry status replaces the default waiting text; once there is none, the default comes
    // back.
    description_->setText(
        retry ? QString::fromStdString(*retry)
              : tr("The terminal will open when this device confirms the session."));
    openOriginal_->setVisible(isOwnContinuation(session_));
    const auto& link = session_.projectContinuation;
    inspectDestination_->setVisible(link && store_.continuations().stagedContinuationTarget(*link));
}

}  // namespace quorlex::agents
