// The pieces of a session's one-line readout that the sidebar rows and the session header
// share: the badge of the device that hosts the session, the phase's colour and status icon (a pulsing mark while the agent works, rests or
// waits on the user, a symbol otherwise), the waiting-question count, the account the session
// runs on (the account's glyph, or the provider's mark with "Account unconfirmed") and the
// model's short name. The sidebar paints the line; the header shows it in labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "agents/SidebarPulse.hpp"
#include "model/SessionActivity.hpp"
#include "store/router/ProfileReadings.hpp"
#include "store/router/SessionProfileEvidence.hpp"
#include "ui/Colors.hpp"
#include "ui/DeviceBadge.hpp"

class QFontMetrics;
class QPainter;

namespace quorlex::store {
class QuorAppStore;
}

namespace quorlex::agents {

using Phase = SessionActivity::Phase;

ui::SystemColor phaseColor(Phase phase);
// The pulse of working, ready and the three waiting phases; none for the symbol phases.
std::optional<PulseStyle> phasePulse(Phase phase);
// "wrench", "terminal", "checkmark", ...; empty for the pulsing phases.
QString phaseSymbol(Phase phase);
// The 11 × 11 status icon with its top-left corner at `origin`; the symbols in `color`.
void paintSessionStatusIcon(QPainter& painter, QPointF origin, Phase phase,
                            std::optional<qint64> pulseMs, const QColor& color);
QPixmap sessionStatusPixmap(Phase phase, const QColor& color, qreal ratio = 1.0);

// The name of the device that hosts the session: its listed name when exactly one device has
// its id, else the folded device label.
QString sessionHostName(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices);

// The badge lookup over the store as it stands. The short names are worked out once, for the
// sessions of one pass; the pass ends before the store's snapshot can change.
ui::DeviceBadgeSource deviceBadgeSource(const store::QuorAppStore& store);
// The host element: the device's short name and its tool tip "Session host · <device> (<short
// name>)"; none for a session that gets no badge.
struct ReadoutHost {
    QString shortName;
    QString deviceName;
    QString tip() const;
    bool operator==(const ReadoutHost&) const = default;
};
std::optional<ReadoutHost> readoutHost(const SessionSnapshot& session, const ui::DeviceBadgeSource& source);

// Shown, in a window that is neither hidden nor minimised (a minimised window still counts its
// widgets visible).
bool isOnScreen(const QWidget& widget);

// The status mark as a widget of its own, for the header: the sidebar's pulse at the
// sidebar's rate, running only while the mark is on screen and motion is not reduced.
class SessionStatusIcon : public QWidget {
  public:
    explicit SessionStatusIcon(QWidget* parent = nullptr);
    ~SessionStatusIcon() override;

    void setPhase(Phase phase, const QColor& color);
    Phase phase() const { return phase_; }
    bool isPulsing() const { return frames_.isActive(); }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watchWindow();
    void updateMotion();

    Phase phase_ = Phase::open;
    QColor color_;
    QTimer frames_;
    QElapsedTimer clock_;
    QPointer<QWidget> watchedWindow_;
    QMetaObject::Connection windowVisibility_;
};

// The marker of a session whose terminal holds typed text not yet sent: its symbol, label and
// tool tip.
inline constexpr const char* draftMarkerSymbol = "pencil.line";
inline constexpr const char* draftMarkerText = "Unsent terminal draft";

// "1 question", "3 questions".
QString questionCountText(std::uint32_t count);
// "1 question awaiting your reply": the questions' label, and their line in the status detail.
QString questionsAwaitingText(std::uint32_t count);
// The questions' tool tip: "1 question awaiting your reply in the terminal".
QString questionsTip(std::uint32_t count);
// "Session model · <model>", then the effort on a line of its own when the session has one;
// empty without a model.
QString sessionModelTip(const SessionActivity& activity);
// "The agent is processing a turn.", ...: what the phase means, in a sentence.
QString phaseSentence(Phase phase);
// "Reasoning effort · high", or "Configured reasoning effort · high" when the agent's own
// settings chose it.
QString effortDescription(const SessionActivity& activity);
// The status element's tool tip: the phase and its sentence, then the questions, the exit
// status, the last activity, the effort, the folder, the progress and the status pills, each
// on a line of its own where the session has it.
QString sessionStatusDetail(const SessionSnapshot& session, const SessionActivity& activity);
// The same with the last activity read elsewhere (none leaves its line out).
QString sessionStatusDetail(const SessionSnapshot& session, const SessionActivity& activity,
                            std::optional<std::int64_t> lastActivityAt);
// The model tier's name ("Opus", "Sonnet", ...) of the first part of the model that names
// one, else the model as written.
QString sidebarModelName(const std::string& model);

// The account element: the glyph of a known account, else the provider's mark; its tool tip.
struct ReadoutAccount {
    std::optional<store::ProfileIdentity> identity;
    std::string provider;
    QString tip;
    bool operator==(const ReadoutAccount&) const = default;
};
// None for a shell whose provider cannot be told. `source` says how the identity is known;
// `activity` is the session's reading when one is at hand.
std::optional<ReadoutAccount> readoutAccount(const SessionSnapshot& session,
                                             const std::optional<store::ProfileIdentity>& identity,
                                             const char* source = "Current session",
                                             const SessionActivity* activity = nullptr);

// The elements of the sidebar's line, in the order they stand.
enum class ReadoutElement { host, status, questions, account, model };

// The sidebar's line: status icon and short label in the phase colour, the questions in
// orange unless the agent already asks, the account and the model's short name.
struct SidebarReadout {
    std::optional<ReadoutHost> host;
    Phase phase = Phase::open;
    std::optional<std::uint32_t> questions;
    std::optional<ReadoutAccount> account;
    QString model;
    QString modelTip;
    static SidebarReadout of(const SessionSnapshot& session,
                             const std::optional<store::SessionProfileEvidence>& evidence,
                             std::optional<ReadoutHost> host = std::nullopt);
    // The same from a reading of the session's activity already made.
    static SidebarReadout of(const SessionSnapshot& session, const SessionActivity& activity,
                             const std::optional<store::SessionProfileEvidence>& evidence,
                             std::optional<ReadoutHost> host);
    QString accessibleText() const;
    // The tool tip of one element; empty for the status, whose detail comes from the session's
    // record rather than the line, and for an element the line does not have.
    QString tip(ReadoutElement element) const;
    bool operator==(const SidebarReadout&) const = default;
};

// Where each element of the line stands when painted from the left of `line` in `metrics`'
// font; an element without room is left out.
struct ReadoutElementRect {
    ReadoutElement element;
    QRect rect;
    QString text;  // the status label, the count, the elided model name
    int next = 0;  // where the element after it starts
};
std::vector<ReadoutElementRect> layoutSidebarReadout(const QFontMetrics& metrics, const QRect& line,
                                               const SidebarReadout& readout);
// The tool tip of the element under `point`, `statusDetail` over the status; none when no
// element stands there.
std::optional<QString> sidebarReadoutTipAt(const QFontMetrics& metrics, const QRect& line,
                                           const SidebarReadout& readout, const QPoint& point,
                                           const QString& statusDetail);

// Where the status mark of a line stands, after the host badge when the line has one.
QRectF readoutIconRect(const QRect& line, const SidebarReadout& readout);
// Paints the line from the left of `line`, 5 points apart, and returns its right edge.
int paintSidebarReadout(QPainter& painter, const QRect& line, const SidebarReadout& readout,
                        std::optional<qint64> pulseMs, const QColor& secondary);

}  // namespace quorlex::agents
