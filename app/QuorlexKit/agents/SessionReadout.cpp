/*
 * Turns a session's state into the readout shown for it: colours, symbols and sentences per phase,
 * tooltips, and the sidebar line of host, status, questions, account and model.
 * SidebarReadout::of() gathers the values, layoutSidebarReadout() places them, and both painting
 * and tooltip lookup go through that same layout, so a tip belongs to what is drawn under the
 * pointer. SessionStatusIcon is the status mark as a widget of its own, with a timer that runs
 * only while the mark pulses on screen.
 */
#include "agents/SessionReadout.hpp"
#include "agents/SidebarRows.hpp"

#include <QDateTime>
#include <QLocale>

#include <cmath>
#include <memory>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QWindow>
#include <QPalette>
#include <QStringList>

#include "accounts/AccountProviderGlyph.hpp"
#include "accounts/ProfileCapacityBar.hpp"
#include "agents/InspectorHeaderLayout.hpp"
#include "model/Enumerations.hpp"
#include "model/ProductNames.hpp"
#include "store/QuorAppStore.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

namespace {

// The layout, the painter and the icon widget all measure with these, so a change here moves the
// drawn marks and their tooltip areas together.
constexpr int iconSize = 11;
constexpr int glyphSize = 19;
constexpr int gap = 5;

// Resolved against the current appearance at each call, so a change of theme shows at the next
// paint.
QColor named(ui::SystemColor color) {
    return ui::ThemeColor::named(color).resolve(ui::Theme::shared().appearance());
}

}  // namespace

// Phases that ask for no attention, such as shell or done, fall to the primary colour.
ui::SystemColor phaseColor(Phase phase) {
    switch (phase) {
        case Phase::working:
        case Phase::tool: return ui::SystemColor::blue;
        case Phase::ready: return ui::SystemColor::green;
        case Phase::input:
        case Phase::permission:
        case Phase::limit: return ui::SystemColor::orange;
        case Phase::failed: return ui::SystemColor::red;
        default: return ui::SystemColor::primary;
    }
}

// A phase with no pulse style is drawn as a still symbol, and updateMotion() runs no timer for it.
std::optional<PulseStyle> phasePulse(Phase phase) {
    switch (phase) {
        case Phase::working: return PulseStyle::working;
        case Phase::ready: return PulseStyle::ready;
        case Phase::input:
        case Phase::permission:
        case Phase::limit: return PulseStyle::attention;
        default: return std::nullopt;
    }
}

// Complements phasePulse(): the five phases that pulse have no symbol here, and the other seven
// have one. A new phase needs an entry in one of the two, or it is drawn with an empty symbol
// name.
QString phaseSymbol(Phase phase) {
    switch (phase) {
        case Phase::tool: return QStringLiteral("wrench");
        case Phase::handoff: return QStringLiteral("arrow.turn.up.right");
        case Phase::shell: return QStringLiteral("terminal");
        case Phase::starting: return QStringLiteral("ellipsis");
        case Phase::open: return QStringLiteral("circle.dotted");
        case Phase::done: return QStringLiteral("checkmark");
        case Phase::failed: return QStringLiteral("exclamationmark.triangle");
        default: return {};
    }
}

// A pulsing phase is painted by its style and ignores `color`, which tints only the still symbols.
// Without `pulseMs` the pulse is held still.
void paintSessionStatusIcon(QPainter& p, QPointF origin, Phase phase, std::optional<qint64> pulseMs,
                            const QColor& color) {
    if (const auto pulse = phasePulse(phase)) return paintPulseIcon(p, origin, *pulse, pulseMs);
    // The symbol is rendered at the target's pixel ratio to stay sharp; a painter without a device
    // counts as 1.
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    p.drawPixmap(origin, ui::symbolPixmap(phaseSymbol(phase), iconSize, color, ratio));
}

QPixmap sessionStatusPixmap(Phase phase, const QColor& color, qreal ratio) {
    // Sized in device pixels but painted in logical ones: at ratio 2 the pixmap is 22 pixels wide
    // and the painter still sees 11.
    QPixmap pixmap(ui::ceilSize(QSizeF(iconSize, iconSize) * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintSessionStatusIcon(p, {0, 0}, phase, std::nullopt, color);
    return pixmap;
}

// A device's name is used only when exactly one device has the session's id. With none, with two
// or more, or with an empty name, the session's own device label is used, and its id if the label
// is empty too.
QString sessionHostName(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices) {
    const DeviceSummary* only = nullptr;
    int matches = 0;
    for (const auto& d : devices)
        if (d.id == session.deviceId && ++matches == 1) only = &d;
    if (matches == 1 && !only->name.empty()) return QString::fromStdString(only->name);
    return QString::fromStdString(
        displayCloudName(session.deviceLabel.empty() ? session.deviceId : session.deviceLabel));
}

// The result points into the store's snapshot, so the store must outlive it. The label directory
// is held by the lambda instead, and copies of the source share it.
ui::DeviceBadgeSource deviceBadgeSource(const store::QuorAppStore& store) {
    auto directory = std::make_shared<const store::DeviceLabelDirectory>(store.agents().deviceLabels());
    return {&store.snapshot().devices, store.connection().isRemote(),
            [directory](std::string_view id) { return directory->label(std::string(id)); }};
}

QString ReadoutHost::tip() const {
    return QStringLiteral("Session host \u00b7 %1 (%2)").arg(deviceName, shortName);
}

std::optional<ReadoutHost> readoutHost(const SessionSnapshot& session, const ui::DeviceBadgeSource& source) {
    // No badge means no host piece at all, even if a device name could be found.
    const auto shortName = ui::resolveDeviceBadge(session.deviceId, session.deviceLabel, source);
    if (!shortName) return std::nullopt;
    // Stands in for a missing device list; sessionHostName() then finds no match and falls back to
    // the session's label or id. It is static so that the reference stays valid.
    static const std::vector<DeviceSummary> none;
    return ReadoutHost{QString::fromStdString(*shortName),
                       sessionHostName(session, source.devices ? *source.devices : none)};
}

// Asks the widget, its top-level window and the native window in turn, as they can disagree while
// a window is being shown or minimised. With no native window yet, the first two decide.
bool isOnScreen(const QWidget& widget) {
    if (!widget.isVisible()) return false;
    const QWidget* top = widget.window();
    if (top->isMinimized()) return false;
    const QWindow* handle = top->windowHandle();
    return !handle || (handle->visibility() != QWindow::Minimized && handle->visibility() != QWindow::Hidden);
}

SessionStatusIcon::SessionStatusIcon(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Started once and not reset by a phase change, so the pulse time simply runs on from one
    // phase to the next.
    clock_.start();
    connect(&frames_, &QTimer::timeout, this, [this] {
        update();
        // A window minimised since the last frame takes the mark off screen.
        updateMotion();
    });
    // Reduced motion is part of the appearance, so the timer has to be reconsidered along with the
    // colours.
    connect(&ui::Theme::shared(), &ui::Theme::appearanceChanged, this, [this] {
        updateMotion();
        update();
    });
}

SessionStatusIcon::~SessionStatusIcon() {
    QObject::disconnect(windowVisibility_);
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void SessionStatusIcon::setPhase(Phase phase, const QColor& color) {
    // Callers can set the phase on every refresh without causing a repaint when nothing changed.
    if (phase_ == phase && color_ == color) return;
    phase_ = phase;
    color_ = color;
    updateMotion();
    update();
}

QSize SessionStatusIcon::sizeHint() const { return {iconSize, iconSize}; }

void SessionStatusIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Reduced motion holds the layers at full opacity.
    const bool still = ui::Theme::shared().appearance().reduceMotion;
    // Centres the mark: in a widget 15 wide it starts at (15 - 11) / 2 = 2.
    paintSessionStatusIcon(p, QPointF((width() - iconSize) / 2.0, (height() - iconSize) / 2.0), phase_,
                           still ? std::nullopt : std::optional<qint64>(clock_.elapsed()), color_);
}

void SessionStatusIcon::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The top-level window is looked up on each show, since the widget may have been moved to
    // another window while hidden.
    watchWindow();
    updateMotion();
}

void SessionStatusIcon::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateMotion();
}

// Only listens: the event goes on to the base class and is not swallowed, so the window still
// handles it.
bool SessionStatusIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watchedWindow_ && (event->type() == QEvent::WindowStateChange ||
                                      event->type() == QEvent::Show || event->type() == QEvent::Hide))
        updateMotion();
    return QWidget::eventFilter(watched, event);
}

// A minimised window still counts its widgets visible, and a window being shown shows its
// widgets before it is mapped: its state and visibility changes tell the motion.
void SessionStatusIcon::watchWindow() {
    QWidget* top = window();
    // Nothing to do for a window already watched. If the mark is itself the window, its own show
    // and hide events do the work.
    if (top == watchedWindow_ || top == this) return;
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    // The old window's signal must be cut along with its filter, or the window left behind would
    // go on triggering updates.
    QObject::disconnect(windowVisibility_);
    watchedWindow_ = top;
    top->installEventFilter(this);
    if (QWindow* handle = top->windowHandle())
        windowVisibility_ = connect(handle, &QWindow::visibilityChanged, this, &SessionStatusIcon::updateMotion);
}


// The one place that starts or stops the frame timer. It can be called at any time: the timer runs
// only if the phase pulses, motion is not reduced and the mark is on screen.
void SessionStatusIcon::updateMotion() {
    const auto pulse = phasePulse(phase_);
    if (!pulse || ui::Theme::shared().appearance().reduceMotion || !isOnScreen(*this)) {
        frames_.stop();
        return;
    }
    // Setting the interval or starting again would restart a running timer, and this is called
    // after every frame, so both are done only when needed.
    if (frames_.interval() != pulseFrameInterval(*pulse)) frames_.setInterval(pulseFrameInterval(*pulse));
    if (!frames_.isActive()) frames_.start();
}

// Singular for 1 only; 0 reads "0 questions".
QString questionCountText(std::uint32_t count) {
    return count == 1 ? QStringLiteral("1 question") : QStringLiteral("%1 questions").arg(count);
}

QString questionsAwaitingText(std::uint32_t count) {
    return questionCountText(count) + QStringLiteral(" awaiting your reply");
}

QString questionsTip(std::uint32_t count) {
    return questionsAwaitingText(count) + QStringLiteral(" in the terminal");
}

QString sessionModelTip(const SessionActivity& activity) {
    // Without a model there is no tip, even when the effort is known.
    if (!activity.model) return {};
    QString tip = QStringLiteral("Session model \u00b7 ") + QString::fromStdString(*activity.model);
    if (activity.effort) tip += QLatin1Char('\n') + effortDescription(activity);
    return tip;
}

QString phaseSentence(Phase phase) {
    // The switch has no default, which lets the compiler warn when a new phase lacks a sentence;
    // the return after it serves values outside the enumeration.
    switch (phase) {
        case Phase::working: return QStringLiteral("The agent is processing a turn.");
        case Phase::tool: return QStringLiteral("The agent is running a tool.");
        case Phase::ready: return QStringLiteral("The agent is ready for your next prompt.");
        case Phase::input: return QStringLiteral("The agent is waiting for a response.");
        case Phase::permission: return QStringLiteral("The agent needs approval to continue.");
        case Phase::limit: return QStringLiteral("The provider reported a usage limit.");
        case Phase::handoff:
            return QStringLiteral(
                "QUOR is waiting for the original terminal to release the conversation.");
        case Phase::shell: return QStringLiteral("The shell is waiting for a command.");
        case Phase::starting: return QStringLiteral("The session is starting.");
        case Phase::open:
            return QStringLiteral("The session is open. Its current activity is unconfirmed.");
        case Phase::done: return QStringLiteral("The session has ended.");
        case Phase::failed: return QStringLiteral("The session ended with an error.");
    }
    return {};
}

// Says whether the effort is a configured setting or a reported one. Callers check that there is
// one; without it the text ends after the separator.
QString effortDescription(const SessionActivity& activity) {
    const QString effort = QString::fromStdString(activity.effort.value_or(std::string()));
    return (activity.effortIsConfigured ? QStringLiteral("Configured reasoning effort \u00B7 ")
                                        : QStringLiteral("Reasoning effort \u00B7 ")) +
           effort;
}

QString sessionStatusDetail(const SessionSnapshot& s, const SessionActivity& activity) {
    return sessionStatusDetail(s, activity, lastActivity(s));
}

// The first line, phase title and sentence, is always present; each later line appears only when
// its value is known. The other overload works out the last activity itself, while this one lets a
// caller pass a time it already has.
QString sessionStatusDetail(const SessionSnapshot& s, const SessionActivity& activity,
                            std::optional<std::int64_t> lastActivityAt) {
    QStringList lines;
    lines << QString::fromUtf8(SessionActivity::title(activity.phase)) + QStringLiteral(" \u00B7 ") +
                 phaseSentence(activity.phase);
    if (activity.pendingQuestionCount)
        lines << questionsAwaitingText(*activity.pendingQuestionCount);
    if (s.exitCode) lines << QStringLiteral("Exit status %1").arg(*s.exitCode);
    if (lastActivityAt)
        lines << QStringLiteral("Last activity ") +
                     QLocale().toString(QDateTime::fromSecsSinceEpoch(*lastActivityAt), QLocale::ShortFormat);
    if (activity.effort) lines << effortDescription(activity);
    if (!s.cwd.empty()) lines << QStringLiteral("Directory \u00B7 ") + QString::fromStdString(s.cwd);
    if (s.progress)
        lines << QString::fromStdString(sessionProgressText(s.progress->label, s.progress->percent));
    for (const auto& pill : s.statusPills)
        lines << QString::fromStdString(pill.key + " \u00B7 " + pill.text);
    return lines.join(QLatin1Char('\n'));
}

// Looks for a tier as a whole part of the name, ignoring case: "claude-opus-4" splits into
// "claude", "opus" and "4", so a tier whose wire name is "opus" matches, while a part that merely
// contains the word does not. The first tier in the list wins, and a name with no tier is returned
// unchanged.
QString sidebarModelName(const std::string& model) {
    const QStringList parts = QString::fromStdString(model).toLower().split(QLatin1Char('-'), Qt::SkipEmptyParts);
    for (const ModelTier tier : {ModelTier::opus, ModelTier::sol, ModelTier::fable, ModelTier::astra,
                                 ModelTier::sonnet, ModelTier::terra, ModelTier::luna}) {
        const QString word = QString::fromLatin1(quor_protocol::wire_name(tier).data(),
                                                 static_cast<int>(quor_protocol::wire_name(tier).size()));
        if (parts.contains(word)) return QString::fromUtf8(displayName(tier).data(),
                                                            static_cast<int>(displayName(tier).size()));
    }
    return QString::fromStdString(model);
}

// A known identity gives the account's own glyph and a tip led by `source`. Otherwise only the
// agent's provider is shown and the tip says the account is unconfirmed. With neither there is no
// account piece.
std::optional<ReadoutAccount> readoutAccount(const SessionSnapshot& session,
                                             const std::optional<store::ProfileIdentity>& identity,
                                             const char* source,
                                             const SessionActivity* activity) {
    if (identity)
        return ReadoutAccount{identity, identity->provider,
                              QString::fromUtf8(source) + QStringLiteral(" \u00b7 ") +
                                  accounts::identityAccessibilityLabel(*identity)};
    const auto provider = store::sessionAgentProvider(session, activity);
    if (!provider) return std::nullopt;
    return ReadoutAccount{std::nullopt, *provider,
                          *provider == "claude" ? QStringLiteral("Claude Code \u00b7 Account unconfirmed")
                                                : QStringLiteral("Codex \u00b7 Account unconfirmed")};
}

SidebarReadout SidebarReadout::of(const SessionSnapshot& session,
                                  const std::optional<store::SessionProfileEvidence>& evidence,
                                  std::optional<ReadoutHost> host) {
    return of(session, SessionActivity(session), evidence, std::move(host));
}

SidebarReadout SidebarReadout::of(const SessionSnapshot& session, const SessionActivity& activity,
                                  const std::optional<store::SessionProfileEvidence>& evidence,
                                  std::optional<ReadoutHost> host) {
    SidebarReadout readout;
    readout.host = std::move(host);
    readout.phase = activity.phase;
    // During the input phase the status already says that an answer is awaited, so the count is
    // left out: 2 pending questions show beside a permission phase but not beside input.
    if (activity.pendingQuestionCount && activity.phase != Phase::input)
        readout.questions = activity.pendingQuestionCount;
    readout.account = evidence ? readoutAccount(session, evidence->identity,
                                                store::SessionProfileEvidence::text(evidence->source),
                                                &activity)
                               : readoutAccount(session, std::nullopt, "Current session", &activity);
    if (activity.model) readout.model = sidebarModelName(*activity.model);
    readout.modelTip = sessionModelTip(activity);
    return readout;
}

// Lists the parts in their drawn order, with the device's full name and the uncut model where the
// line may show a short badge and an elided name.
QString SidebarReadout::accessibleText() const {
    QStringList parts;
    if (host) parts << QStringLiteral("Device, ") + host->deviceName;
    parts << QString::fromUtf8(SessionActivity::title(phase));
    if (questions) parts << questionsAwaitingText(*questions);
    if (account) parts << account->tip;
    if (!model.isEmpty()) parts << model;
    return parts.join(QStringLiteral(", "));
}

QString SidebarReadout::tip(ReadoutElement element) const {
    switch (element) {
        case ReadoutElement::host: return host ? host->tip() : QString();
        // Empty on purpose: the status tip needs the whole session, so sidebarReadoutTipAt() puts
        // in the detail its caller supplies.
        case ReadoutElement::status: return {};
        case ReadoutElement::questions:
            return questions ? questionsTip(*questions) : QString();
        case ReadoutElement::account: return account ? account->tip : QString();
        case ReadoutElement::model: return model.isEmpty() ? QString() : modelTip;
    }
    return {};
}

namespace {

// The badge width rounded up plus the gap after it, or 0 without a host. The layout and
// readoutIconRect() both use it, which keeps the icon at the same place in each.
int hostWidth(const SidebarReadout& readout) {
    return readout.host ? static_cast<int>(std::ceil(ui::DeviceBadge::sizeFor(readout.host->shortName).width())) + gap
                        : 0;
}

}  // namespace

QRectF readoutIconRect(const QRect& line, const SidebarReadout& readout) {
    return QRectF(line.left() + hostWidth(readout), line.center().y() - iconSize / 2.0 + 0.5, iconSize, iconSize);
}

// Places the pieces from left to right, with `x` as the place where the next may start. When space
// runs short the questions shrink or vanish, the account is dropped whole and the model is elided,
// while host and status keep their full width. Each piece's `next` tells where content after it
// may begin.
std::vector<ReadoutElementRect> layoutSidebarReadout(const QFontMetrics& metrics, const QRect& line,
                                               const SidebarReadout& readout) {
    std::vector<ReadoutElementRect> pieces;
    int x = line.left();
    const auto room = [&] { return line.right() - x; };
    if (readout.host) {
        const QSizeF badge = ui::DeviceBadge::sizeFor(readout.host->shortName);
        pieces.push_back({ReadoutElement::host,
                          QRect(x, line.top(), static_cast<int>(std::ceil(badge.width())), line.height()),
                          readout.host->shortName, 0});
        x += hostWidth(readout);
        pieces.back().next = x;
    }
    // Status: icon and short label, never cut.
    const QString status = shortPhaseLabel(readout.phase);
    // With a label 40 wide this is 11 + 3 + 40 = 54, and the next piece starts at 59.
    const int statusWidth = iconSize + 3 + metrics.horizontalAdvance(status);
    pieces.push_back({ReadoutElement::status, QRect(x, line.top(), statusWidth, line.height()), status, 0});
    x += statusWidth + gap;
    pieces.back().next = x;
    if (readout.questions && room() > iconSize) {
        // The full count text when it fits, else the bare number.
        QString count = questionCountText(*readout.questions);
        // With a room of 60 the text may take 60 - 11 - 2 = 47, so a text 70 wide gives way to the
        // number alone.
        if (metrics.horizontalAdvance(count) > room() - iconSize - 2) count = QString::number(*readout.questions);
        const int width = std::min(iconSize + 2 + metrics.horizontalAdvance(count), room());
        pieces.push_back({ReadoutElement::questions, QRect(x, line.top(), width, line.height()), count, 0});
        // Advances by the uncut width although the rectangle was cut to the room. A number 8 wide
        // needs 21; in a room of 15 the piece is 15 wide, `x` moves on by 26, and no account or
        // model is squeezed in after it.
        x += iconSize + 2 + metrics.horizontalAdvance(count) + gap;
        pieces.back().next = x;
    }
    // The glyph is drawn whole or not at all. If it is dropped, the model may still use the space
    // that remains.
    if (readout.account && room() >= glyphSize) {
        pieces.push_back({ReadoutElement::account, QRect(x, line.top(), glyphSize, line.height()), {}, 0});
        x += glyphSize + gap;
        pieces.back().next = x;
    }
    if (!readout.model.isEmpty() && room() > 0) {
        // Elided to the room left, which may leave nothing to show. As the last piece its `next`
        // is the end of the text, with no gap added.
        const QString model = metrics.elidedText(readout.model, Qt::ElideRight, room());
        if (!model.isEmpty())
            pieces.push_back({ReadoutElement::model,
                              QRect(x, line.top(), metrics.horizontalAdvance(model), line.height()),
                              model, x + metrics.horizontalAdvance(model)});
    }
    return pieces;
}

// The metrics must be those of the font the line is painted with, or the areas will not match the
// drawing. A point between pieces gives none, whereas a piece without a tip gives an empty string.
std::optional<QString> sidebarReadoutTipAt(const QFontMetrics& metrics, const QRect& line,
                                           const SidebarReadout& readout, const QPoint& point,
                                           const QString& statusDetail) {
    for (const auto& piece : layoutSidebarReadout(metrics, line, readout))
        if (piece.rect.contains(point))
            return piece.element == ReadoutElement::status ? statusDetail : readout.tip(piece.element);
    return std::nullopt;
}

// Paints the pieces and returns the `next` of the last one, where a caller can go on drawing. The
// font must be set on the painter beforehand, since the layout is measured with it.
int paintSidebarReadout(QPainter& p, const QRect& line, const SidebarReadout& readout,
                        std::optional<qint64> pulseMs, const QColor& secondary) {
    // The status and question marks share this top, so they sit at the same height.
    const double iconTop = readoutIconRect(line, readout).top();
    int right = line.left();
    for (const auto& piece : layoutSidebarReadout(QFontMetrics(p.font()), line, readout)) {
        const QRect& r = piece.rect;
        switch (piece.element) {
            case ReadoutElement::host: {
                const QSizeF badge = ui::DeviceBadge::sizeFor(readout.host->shortName);
                ui::DeviceBadge::paint(p, QPointF(r.left(), line.center().y() - badge.height() / 2 + 0.5),
                                       readout.host->shortName, ui::Theme::shared().appearance());
                break;
            }
            case ReadoutElement::status: {
                // In the phase colour.
                const QColor phase = named(phaseColor(readout.phase));
                paintSessionStatusIcon(p, QPointF(r.left(), iconTop), readout.phase, pulseMs, phase);
                p.setPen(phase);
                // Skips the icon and the 3 pixels after it, the same offset the layout counted.
                p.drawText(r.adjusted(iconSize + 3, 0, 0, 0), Qt::AlignVCenter, piece.text);
                break;
            }
            case ReadoutElement::questions: {
                const QColor orange = named(ui::SystemColor::orange);
                // Held still: only the status mark follows the pulse clock.
                paintSessionStatusIcon(p, QPointF(r.left(), iconTop), Phase::input, std::nullopt, orange);
                p.setPen(orange);
                // The text may run to the end of the line rather than the end of its piece, which
                // could have been cut to the room.
                p.drawText(QRect(r.left() + iconSize + 2, line.top(), line.right() - r.left() - iconSize - 2,
                                 line.height()),
                           Qt::AlignVCenter, piece.text);
                break;
            }
            case ReadoutElement::account: {
                const QPointF at(r.left(), line.center().y() - (glyphSize - 1) / 2.0);
                // The glyph fills all 19 pixels; without an identity a provider mark 13 wide sits
                // 3 from the left, leaving 3 + 13 + 3 = 19.
                if (readout.account->identity)
                    accounts::paintAccountGlyph(p, at, glyphSize, *readout.account->identity,
                                                ui::Theme::shared().appearance().dark,
                                                QPalette().color(QPalette::Window));
                else
                    accounts::paintProviderMark(p, readout.account->provider,
                                                QRectF(at + QPointF(3, 2.5), QSizeF(13, 13)), secondary);
                break;
            }
            case ReadoutElement::model:
                p.setPen(secondary);
                // The text is already elided to fit, so it gets the rest of the line and is not
                // clipped by rounding.
                p.drawText(QRect(r.left(), line.top(), line.right() - r.left(), line.height()),
                           Qt::AlignVCenter, piece.text);
                break;
        }
        right = piece.next;
    }
    return right;
}

}  // namespace quorlex::agents
