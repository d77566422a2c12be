/*
 * Builds the strip for a usage-limited session and works out, from that session and the store,
 * which messages and actions it can offer. The free functions decide who may manage accounts,
 * which notice fits and which profile belongs to the session; refresh() turns their answers into
 * label texts and visibility. Store, companion and agent signals all lead to refresh(), which
 * recomputes everything instead of applying single changes. The session is a held copy that only
 * setSession() replaces, so a store signal alone updates the surroundings of the session but not
 * its own fields.
 */
#include "agents/UsageLimitBar.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "agents/CompanionTerminals.hpp"
#include "agents/ProfileUsageRefreshButton.hpp"
#include "agents/ProjectContinueButton.hpp"
#include "model/SessionActivity.hpp"
#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/Colors.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

using Kind = store::ConnectionBadgeState::Kind;

std::string hostName(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices) {
    const auto device = std::find_if(devices.begin(), devices.end(),
                                     [&](const DeviceSummary& d) { return d.id == session.deviceId; });
    // A session whose device is not in the list falls back to the label it carries itself; a
    // listed device gives its short name if it has one, else its full name.
    const std::string name = device == devices.end() ? session.deviceLabel
                             : device->shortName     ? *device->shortName
                                                     : device->name;
    return displayCloudName(name);
}

// Empty both without a rate limit and for a reason of blanks only, so the caller needs a single
// emptiness test to hide the label.
QString trimmedReason(const SessionSnapshot& session) {
    return session.rateLimit ? QString::fromStdString(session.rateLimit->reason).trimmed() : QString();
}

QPushButton* smallButton(const QString& label, const QString& help, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setFont(ui::uiFont(11.5));
    button->setToolTip(help);
    // Inside a dialog, push buttons are auto-default and Enter could press one; this keeps Enter
    // from starting an action here.
    button->setAutoDefault(false);
    return button;
}

}  // namespace

// Needs a known device first, then goes by the kind of connection. Only over remote HTTP does the
// device's tunnel scope count, and it must be exactly "admin".
bool canAdministerRadozu(const SessionSnapshot& session, const store::QuorAppStore& store) {
    const DeviceSummary* device = store.radozuDevice(session);
    if (!device) return false;
    switch (store.connectionState().kind) {
        case Kind::liveSocket:
        case Kind::offlineDemo: return true;
        case Kind::remoteHTTP: return device->tunnelScope == "admin";
        case Kind::disconnected: return false;
    }
    // Reached only for a value outside the enumerators; with no default case, the compiler can
    // warn when a new kind is left out.
    return false;
}

std::string queuedPromptsNotice(const SessionSnapshot& session, const store::QuorAppStore& store) {
    const bool live = store.connectionState().kind == Kind::liveSocket;
    const DeviceSummary* device = store.radozuDevice(session);
    // The empty vector in the other branch makes this expression a temporary; binding it to a
    // const reference keeps it alive until the function returns.
    const auto& caps = device ? device->capabilities : std::vector<std::string>{};
    // Typing directly takes all of these at once: a live socket, an open session with a start time
    // of at least 1, a known device and its manual input capability. The offline demo is not live
    // here, although canAdministerRadozu() accepts it.
    const bool direct = live && session.isOpen() && session.startedAt >= 1 && device &&
                        std::find(caps.begin(), caps.end(), "manual_terminal_input") != caps.end();
    if (direct)
        return session.screenState == ScreenState::limit_dialog
                   ? "Try Esc or the arrow keys. Queued prompts wait."
                   : "You can type in the terminal. Queued prompts wait.";
    // Past the direct case, a missing live socket or device sends the user to the host's own
    // terminal. What remains is a live connection to a known device where the session is closed,
    // has no start time or lacks the capability.
    if (!live || !device)
        return "Queued prompts wait. Use the terminal on " +
               hostName(session, store.snapshot().devices) + ".";
    return "Queued prompts wait. Open a shell or update the Radozu for direct input.";
}

std::optional<ProfileSummary> sessionProfile(const SessionSnapshot& session,
                                             const store::QuorAppStore& store) {
    if (!canAdministerRadozu(session, store)) return std::nullopt;
    const auto account = terminalAccount(session);
    if (!account) return std::nullopt;
    std::optional<ProfileSummary> found;
    // The scan goes on after a hit because the match must be unique: two profiles with the same
    // provider and id give no result rather than an arbitrary first one.
    for (const auto& p : store.snapshot().profiles) {
        if (p.provider != account->first || p.id != account->second) continue;
        if (found) return std::nullopt;
        found = p;
    }
    return found;
}

namespace {

QLabel* messageLabel(double size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(ui::uiFont(size));
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

// The session parameter is moved into session_ before continue_ is built, so later initialisers
// must read session_. The refresh button starts with an empty profile and stays hidden until
// refresh() finds a real one.
UsageLimitBar::UsageLimitBar(store::QuorAppStore& store, CompanionTerminals& companions,
                             SessionSnapshot session, std::function<void()> newSessionHere,
                             QWidget* parent)
    : QWidget(parent),
      store_(store),
      companions_(companions),
      session_(std::move(session)),
      resets_(new QLabel(this)),
      reason_(new QLabel(this)),
      notice_(new QLabel(this)),
      continue_(new ProjectContinueButton(store, session_, this)),
      refreshUsage_(new ProfileUsageRefreshButton(store, ProfileSummary{}, this)),
      continuation_(messageLabel(12.5, this)),
      checkMessage_(messageLabel(11, this)),
      newHere_(smallButton(tr("New session here"),
                           tr("Start a separate conversation in this working folder. QUOR can "
                              "choose an available account."),
                           this)),
      review_(smallButton(tr("Review profiles"),
                          tr("Review signed-in accounts, holds and usage, or add a profile. This "
                             "session stays open."),
                          this)),
      openShell_(smallButton(tr("Open shell"),
                             tr("Open a companion terminal in this folder and keep the agent "
                                "running."),
                             this)) {
    setObjectName(QStringLiteral("usageLimitBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 9, 14, 9);
    column->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::symbolPixmap(
        QStringLiteral("pause.circle"), 14,
        ui::ThemeColor::named(ui::SystemColor::orange).resolve(ui::Theme::shared().appearance())));
    auto* title = new QLabel(tr("Usage limit"), this);
    title->setFont(ui::uiFont(12.5, QFont::DemiBold));
    resets_->setFont(ui::uiFont(11));
    resets_->setForegroundRole(QPalette::PlaceholderText);
    titleRow->addWidget(icon);
    titleRow->addWidget(title);
    titleRow->addWidget(resets_);
    titleRow->addStretch(1);
    column->addLayout(titleRow);
    reason_->setFont(ui::uiFont(12.5));
    reason_->setWordWrap(true);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // At most three lines; the whole reason stays readable as help.
    reason_->setMaximumHeight(QFontMetrics(reason_->font()).lineSpacing() * 3 + 2);
    column->addWidget(reason_);
    notice_->setFont(ui::uiFont(11));
    notice_->setWordWrap(true);
    notice_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(notice_);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    actions->addWidget(continue_);
    actions->addWidget(newHere_);
    actions->addWidget(refreshUsage_);
    actions->addWidget(review_);
    actions->addWidget(openShell_);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addWidget(continuation_);
    column->addWidget(checkMessage_);
    // The callback may be empty; a click then does nothing.
    connect(newHere_, &QPushButton::clicked, this, [action = std::move(newSessionHere)] {
        if (action) action();
    });
    connect(review_, &QPushButton::clicked, this,
            [this] { store_.selectWorkspace(AppSection::radozu); });
    connect(openShell_, &QPushButton::clicked, this, [this] {
        // toggle() is called only while no companion is shown, so a click on a stale button cannot
        // close a shell that is already open.
        if (!companions_.isShown(session_.id)) companions_.toggle(session_, store_);
    });
    connect(&store_, &store::QuorAppStore::snapshotChanged, this, &UsageLimitBar::refresh);
    connect(&store_, &store::QuorAppStore::connectionChanged, this, &UsageLimitBar::refresh);
    connect(&companions_, &CompanionTerminals::changed, this, &UsageLimitBar::refresh);
    connect(&store_.agents(), &store::AgentsStore::projectRetriesChanged, this, &UsageLimitBar::refresh);
    connect(&store_.agents(), &store::AgentsStore::profileChecksChanged, this, &UsageLimitBar::refresh);
    // Sets the first texts and visibility, since no signal has arrived yet.
    refresh();
}

void UsageLimitBar::setSession(SessionSnapshot session) {
    session_ = std::move(session);
    // refresh() does not touch this button, so it has to be given the new session here.
    continue_->setSession(session_);
    refresh();
}

void UsageLimitBar::refresh() {
    const auto resetAt = session_.rateLimit ? session_.rateLimit->resetAt : std::nullopt;
    // Strictly later than now: with the clock at 1000, a reset at 1001 is shown and one at 1000 is
    // hidden, as is a missing one.
    const bool upcoming = resetAt && *resetAt > QDateTime::currentSecsSinceEpoch();
    resets_->setVisible(upcoming);
    if (upcoming) {
        const QDateTime at = QDateTime::fromSecsSinceEpoch(*resetAt);
        const QLocale locale;
        resets_->setText(tr("Resets %1 %2")
                             .arg(locale.toString(at.date(), QLocale::ShortFormat),
                                  locale.toString(at.time(), QLocale::ShortFormat)));
    }
    const QString why = trimmedReason(session_);
    reason_->setVisible(!why.isEmpty());
    reason_->setText(why);
    reason_->setToolTip(why);
    notice_->setText(QString::fromStdString(queuedPromptsNotice(session_, store_)));
    const bool admin = canAdministerRadozu(session_, store_);
    newHere_->setVisible(admin);
    review_->setVisible(admin);
    const auto profile = sessionProfile(session_, store_);
    refreshUsage_->setVisible(profile.has_value());
    // Without a profile the button keeps its previous one, which does no harm while it is hidden.
    if (profile) refreshUsage_->setProfile(*profile);
    const auto handoff = store::ProjectRetryStatus::current(session_, store_);
    continuation_->setVisible(handoff.has_value());
    continuation_->setText(QString::fromStdString(handoff.value_or("")));
    const auto& messages = store_.agents().profileCheckMessages();
    // With no profile, end() stands for "no message", so the tests below cover both cases without
    // touching the empty optional.
    const auto check = profile ? messages.find(profile->uniqueKey()) : messages.end();
    checkMessage_->setVisible(check != messages.end());
    checkMessage_->setText(check != messages.end() ? QString::fromStdString(check->second)
                                                   : QString());
    // Offered only when nothing makes a companion unavailable, the session is not itself a
    // companion shell and none is shown for it yet.
    openShell_->setVisible(!CompanionTerminals::unavailableReason(session_, store_) &&
                           !CompanionTerminals::isCompanionShell(session_) &&
                           !companions_.isShown(session_.id));
}

void UsageLimitBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A one-pixel line along the bottom edge: at a height of 40 it fills row 39.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

}  // namespace quorlex::agents
