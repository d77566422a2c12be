// The sidebar's rows as a list model: rebuilt from the layout, the listed sessions and the
// filters whenever one of them changes, with everything a row paints worked out once, so a
// repaint only reads. A rebuild that keeps the same rows reports only the rows that changed.
// Rows are data drawn by SidebarRowDelegate, never widgets.
#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QElapsedTimer>
#include <QStyledItemDelegate>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agents/AgentReadyClock.hpp"
#include "agents/PairedAgentAvailability.hpp"
#include "agents/SessionReadout.hpp"
#include "agents/SidebarPulse.hpp"
#include "agents/SidebarRows.hpp"
#include "model/DaemonNotification.hpp"
#include "model/FleetRecords.hpp"

namespace quorlex::agents {

// A request row as the sidebar built it from the store: the notice, the run it was built
// from (so a click after a restart opens nothing) and the texts it shows.
struct SidebarRequestEntry {
    DaemonNotification notice;
    std::string sessionId;
    std::string deviceId;
    std::int64_t startedAt = 0;
    QString title;
    QString question;
    QString action;
    // The short name of the session's device badge; empty for a session that gets none.
    QString device;
    QString time;
    QString timeHelp;
};

struct SidebarPairedEntry {
    NativeFleetSession session;
    std::optional<std::string> notice;
    std::optional<AgentTurnTime> turnTime;
};

// What the list shows above the folders.
struct SidebarExtras {
    std::vector<SidebarRequestEntry> requests;
    bool showsAllRequests = false;
    std::vector<SidebarPairedEntry> pairedRequests;
    std::vector<SidebarPairedEntry> otherPaired;
    // Why paired agents cannot be listed, or the paired computers without a session.
    std::vector<PairedAvailabilityEntry> availability;
    std::int64_t now = 0;
    // The account a session is known to run on and how that is known; none leaves every
    // account unconfirmed.
    std::function<std::optional<store::SessionProfileEvidence>(const SessionSnapshot&)> evidence;
    // The badge of the device that hosts a session; none leaves every row without one.
    std::function<std::optional<ReadoutHost>(const SessionSnapshot&)> host;
    // Whether the store remembers a close of the session that was not confirmed.
    std::function<bool(const SessionSnapshot&)> closeFailed;
    // A session's activity as the store has read it; none reads it here.
    std::function<const SessionActivity&(const SessionSnapshot&)> activity;
};

inline constexpr const char* closeUnconfirmedText = "Close unconfirmed";
inline constexpr int folderChipMaxWidth = 84;

inline constexpr double labelRowHeight = 26;
inline constexpr double requestRowHeight = 62;
inline constexpr double questionRowHeight = 80;
inline constexpr double moreRequestsRowHeight = 24;
inline constexpr double pairedRowHeight = 66;
inline constexpr double availabilityLinkHeight = 24;
inline constexpr double availabilityHostHeight = 40;

// The text of the toggle under the requests, or none when all of them fit.
std::optional<QString> moreRequestsTitle(std::size_t requests, bool showsAll);
// The width a row's title is drawn in: all of it while `room` holds it. Whole-pixel advances
// round down, and a title given exactly that width is cut.
int rowTitleWidth(const QFont& font, const QString& title, int room);

struct SidebarRowItem {
    // Folder headers and sessions are the user's rows; the rest are the blocks above them.
    enum class Kind { folder, session, label, request, moreRequests, paired, availability };
    Kind kind = Kind::folder;
    bool isFolder() const { return kind == Kind::folder; }
    // A row of the blocks above the folders: no moves, drops or renames.
    bool isExtra() const { return kind != Kind::folder && kind != Kind::session; }
    // The index into the extras' requests or paired lists.
    int extraIndex = -1;
    std::optional<NativeFleetTarget> peer;
    std::optional<PairedAvailabilityEntry> availability;
    // A paired row's third line is its request, in orange.
    bool attention = false;
    QString question;
    QString device;
    QString time;
    QString timeHelp;
    QString extraHelp;
    QString phase;
    SidebarListRow row;
    std::string group;
    std::optional<std::string> session;
    QString title;
    QString detail;
    // How long the agent has worked on, or waited since, the last prompt, with its tokens;
    // and when the session last showed activity (0 while it works or when unknown). Their
    // texts are made only when a row is painted or asked about: a rebuild formats nothing.
    std::optional<AgentTurnTime> turnTime;
    std::int64_t activityAt = 0;
    std::int64_t now = 0;
    // The session's last activity whether or not its age is shown (0 when unknown).
    std::int64_t lastActivityAt = 0;
    std::optional<UpdateAge> age() const;
    // The tool tip: the status detail, then the turn's help sentence, the folder and the draft.
    QString help(const QString& statusDetail) const;
    AgentState state = AgentState::unknown;
    std::optional<PulseStyle> pulse;
    // A session's second line: status, questions, account and model.
    std::optional<SidebarReadout> readout;
    // The folder named beside the title, the unsent terminal draft, whether the agent works,
    // its latest output and an unconfirmed close: what the title and last lines show.
    std::optional<QString> folder;
    bool draft = false;
    bool busy = false;
    QString excerpt;
    bool closeFailed = false;
    bool ended = false;
    int sessionCount = 0;
    bool collapsed = false;
    bool firstInGroup = false;
    bool lastInGroup = false;
    // The row is a session standing at the top level (no folder header above it).
    bool topLevel = false;

    // The same entry (kind, session, folder, block index) as `other`.
    bool sameRow(const SidebarRowItem& other) const;
    // The same entry painted and described the same way as `other`.
    bool looksLike(const SidebarRowItem& other) const;
};

class SidebarListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // StatusDetailRole: a session row's status detail alone, the first part of its tool tip.
    enum Role { HeightRole = Qt::UserRole + 1, StatusDetailRole };

    using QAbstractListModel::QAbstractListModel;

    void rebuild(const AgentSidebarLayout& layout,
                 const std::vector<const SessionSnapshot*>& sessions,
                 const SidebarFilters& filters, std::int64_t now,
                 const std::optional<std::string>& editingGroup = std::nullopt,
                 const std::map<std::string, AgentReadyClock::Record>* clock = nullptr,
                 const SidebarExtras* extras = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const SidebarRowItem& item(int row) const { return items_[static_cast<std::size_t>(row)]; }
    int size() const { return static_cast<int>(items_.size()); }
    std::optional<int> rowOfSession(const std::string& id) const;
    std::optional<int> rowOfGroup(const std::string& id) const;
    // Every group of the listed sessions, in display order, filters aside: moves work in it.
    const std::vector<AgentSidebarGroup>& groups() const { return groups_; }
    const std::vector<SidebarGroupSection>& sections() const { return sections_; }
    // The session rows in display order.
    const std::vector<std::string>& selectable() const { return selectable_; }
    // The top-level entries that are shown.
    std::vector<std::string> shownGroupIds() const;
    // How many session records a rebuild has read anew so far: a record that stands, output
    // clocks aside, keeps what its row showed.
    std::size_t sessionReads() const { return sessionReads_; }

  private:
    // What a session's row shows from its record alone.
    struct SessionFacts {
        SessionSnapshot record;
        SessionActivity activity;
        QString phase;
        QString detail;
        std::optional<PulseStyle> pulse;
        QString excerpt;
        std::uint64_t shownIn = 0;  // the rebuild that last showed the row
    };
    const SessionFacts& factsOf(const SessionSnapshot& s, const SidebarExtras* extras);

    std::vector<AgentSidebarGroup> groups_;
    std::vector<SidebarGroupSection> sections_;
    void addExtras(const SidebarExtras& extras, std::vector<SidebarRowItem>& items);
    // Takes the rows of a rebuild: a reset when rows came, went or moved, else a change
    // signal for each run of rows that look different.
    void replaceItems(std::vector<SidebarRowItem> items);

    std::vector<SidebarRowItem> items_;
    std::vector<std::string> selectable_;
    std::unordered_map<std::string, int> sessionRows_;
    std::unordered_map<std::string, int> groupRows_;
    std::unordered_map<std::string, SessionFacts> facts_;
    std::size_t sessionReads_ = 0;
    std::uint64_t rebuilds_ = 0;
};

// Paints folder headers (chevron, name, count) and session rows (name, detail, state badge,
// selection and the drop highlight), all from the model's precomputed items.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit SidebarRowDelegate(const SidebarListModel& model, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), model_(model) {}

    void setSelectedSession(std::optional<std::string> id) { selected_ = std::move(id); }
    const std::optional<std::string>& selectedSession() const { return selected_; }
    // The selected session's row looks chosen only while no paired agent is.
    bool showsSelected(const SidebarRowItem& item) const {
        return item.session && item.session == selected_ && !peerFocus_;
    }
    void setHiddenRow(int row) { hidden_ = row; }
    int hoveredRow() const { return hovered_; }
    // The row whose actions stay shown while its menu is open, and whether every row shows
    // them (assistive technology running).
    void setMenuRow(int row) { menuRow_ = row; }
    void setActionsAlwaysShown(bool shown) { actionsAlways_ = shown; }
    // The opacity of a row's actions button now: faded in over 0.16 s, or at once.
    double actionsOpacity(int row) const;
    // Whether a row's actions button is shown (and so takes clicks).
    bool showsActions(int row) const;
    // Restarts the hover fade; `instant` under reduced motion.
    void setHover(int row, bool instant);
    bool fading() const;
    // The pulse clock in milliseconds; none stops the icons at full opacity.
    void setPulseClock(std::optional<qint64> ms) { pulse_ = ms; }
    // Where the pulsing icons were last painted inside `visible`, in the view's coordinates:
    // a frame of the pulse repaints only these.
    std::vector<QRect> pulseRects(const QRect& visible) const;
    void forgetPulseRects() { pulseRects_.clear(); }
    void setPeerFocus(std::optional<NativeFleetTarget> target) { peerFocus_ = std::move(target); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  private:
    void paintHeader(QPainter& p, const QRect& r, const SidebarRowItem& item) const;
    void paintSession(QPainter& p, const QRect& r, const SidebarRowItem& item,
                      bool selected, int row) const;
    void paintExtra(QPainter& p, const QRect& r, const SidebarRowItem& item) const;
    void paintPaired(QPainter& p, const QRect& r, const SidebarRowItem& item) const;
    void paintAvailability(QPainter& p, const QRect& r, const SidebarRowItem& item) const;
    void paintActions(QPainter& p, const QRect& at, int row) const;

    const SidebarListModel& model_;
    std::optional<std::string> selected_;
    int hovered_ = -1;
    int hidden_ = -1;
    int menuRow_ = -1;
    bool actionsAlways_ = false;
    int fadingOut_ = -1;
    bool instantFade_ = false;
    QElapsedTimer fade_;
    std::optional<qint64> pulse_;
    // Painting records them, so they are kept per row across the const paint calls.
    mutable std::map<int, QRect> pulseRects_;
    std::optional<NativeFleetTarget> peerFocus_;
};

}  // namespace quorlex::agents
