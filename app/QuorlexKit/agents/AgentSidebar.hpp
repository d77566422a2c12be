// The agents section's session column: a header with the search, the filter menu and the
// add-group button, then one list of folder headers and session rows drawn by a delegate.
// Keys (J/K or arrows, Return, F2, Alt+arrows), pointer drags with autoscroll and a drop
// marker, rename fields and context menus all change the layout through the preferences, and
// every session action goes through the store.
#pragma once

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <variant>

#include <QElapsedTimer>

#include "agents/AgentSidebarPreferences.hpp"
#include "agents/SessionAccountEvidence.hpp"
#include "agents/SidebarAccessibility.hpp"
#include "agents/SidebarKeyboard.hpp"
#include "agents/SidebarListModel.hpp"
#include "agents/SidebarRequests.hpp"
#include "agents/SidebarNameField.hpp"
#include "store/QuorAppStore.hpp"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quorlex::ui {
class WorkspaceSearchField;
}

namespace quorlex::agents {

class CompanionTerminals;

// What is being named: a folder, a session, or the folder about to be made.
struct SidebarNameTarget {
    enum class Kind { group, session, newGroup };
    Kind kind = Kind::newGroup;
    std::string id;
    bool operator==(const SidebarNameTarget&) const = default;
};

// The list with the drop marker painted over its rows.
class SidebarListView : public QListView {
    Q_OBJECT
  public:
    using QListView::QListView;
    void setDropMarker(std::optional<QRect> marker, bool into) {
        marker_ = marker;
        into_ = into;
        viewport()->update();
    }
    std::optional<QRect> dropMarker() const { return marker_; }
    const SidebarRowActions& rowActions() const { return actions_; }
    void setRowActions(SidebarRowActions actions) { actions_ = std::move(actions); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QRect> marker_;
    bool into_ = false;
    SidebarRowActions actions_;
};

class AgentSidebar : public QWidget {
    Q_OBJECT
  public:
    // `defaults` holds the layout per connection; none keeps it in memory only.
    AgentSidebar(store::QuorAppStore& store, QSettings* defaults, QWidget* parent = nullptr);
    ~AgentSidebar() override;

    AgentSidebarPreferences& preferences() { return *preferences_; }
    SidebarListModel& model() { return model_; }
    SidebarListView& list() { return *list_; }
    ui::WorkspaceSearchField& searchField() { return *search_; }
    const SidebarFilters& filters() const { return filters_; }
    void setFilters(SidebarFilters filters);
    const std::optional<SidebarNameTarget>& naming() const { return naming_; }
    SidebarNameField* nameField() const { return nameField_; }
    QLabel& emptyMessage() { return *empty_; }
    // "Clear filters" while filters hide every session, else "New session…" unless disconnected.
    QPushButton& emptyButton() { return *emptyButton_; }
    // The row whose folder header or session holds the keyboard focus.
    const std::optional<SidebarNameTarget>& rowFocus() const { return rowFocus_; }

    // `name` is a copy: opening the field rebuilds the rows it may come from.
    void beginNaming(SidebarNameTarget target, QString name);
    bool commitRename(const QString& text, const SidebarNameTarget& target);
    void cancelRename(const SidebarNameTarget& target);
    // The menus a right-click on a row opens, built anew each time.
    std::unique_ptr<QMenu> makeMenu(int row);
    // Rebuilds the rows now (also done on every change of what they show).
    void rebuild();

    // The focus model shared with the workspace; the sidebar keeps its own until given one.
    AgentWorkspaceKeyboard& keyboard() { return *keyboard_; }
    void setKeyboard(AgentWorkspaceKeyboard* keyboard);
    AgentListKeyControl& keyHints() { return *keys_; }
    // The Ctrl+1 action: the agents section shown and the list given keyboard focus.
    void focusSessions(bool compact = false);

    // The workspace's companion terminals, whose shells are listed with their agents; until
    // given (or once they go) the sidebar reads the connection's own record of them.
    void setCompanions(CompanionTerminals* companions);

    // Pending requests as the "Needs you" block lists them, newest first.
    const std::vector<DaemonNotification>& sidebarRequests() const { return sidebarRequests_; }
    // Local requests shown plus paired sessions that wait on the user.
    int pendingRequestCount() const;
    bool showsAllRequests() const { return showsAllRequests_; }
    void setShowsAllRequests(bool all);
    // Opens the session a request row stands for, when the request is still pending for the
    // same run of that session.
    void openRequest(const DaemonNotification& notice, const std::string& sessionId,
                     const std::string& deviceId, std::int64_t startedAt);
    // The paired agents' directory, as the fleet last read it; none when there is none.
    void setPairedDirectory(std::optional<NativeFleetDirectory> directory);
    const std::optional<NativeFleetTarget>& peerFocus() const { return peerFocus_; }
    // The rows drawn as chosen (a paired agent's or the selected session's).
    std::vector<int> chosenRows() const;
    const std::optional<SidebarNameTarget>& menuFocus() const { return menuFocus_; }
    // Whether the row icons pulse and the actions fade (motion not reduced, rows on screen).
    bool animating() const { return motion_.isActive(); }
    // Milliseconds between two frames of that motion.
    int motionInterval() const { return motion_.interval(); }

  signals:
    // Return or a click opened a session.
    void sessionOpened(const QString& id);
    // After the sidebar opened a session, a request or a paired agent.
    void didOpenSession();
    // The preferences were replaced for another connection; the old ones are gone.
    void preferencesReplaced();
    // A paired agent's row was chosen.
    void pairedAgentOpened(const NativeFleetTarget& target);
    // "Add agent…" of a folder's menu (that folder) or the empty list's "New session…" (none):
    // the new-session sheet.
    void newAgentRequested(const QString& groupId);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The widget or window is the sidebar's own top-level window or lies inside it.
    bool inOwnWindow(QObject* object) const;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void addGroupItems(QMenu& menu, int row, bool withShortcuts);
    void moveSessionInGroup(const std::string& id, const std::string& group, int step);
    struct Press {
        QPoint at;
        int row = -1;
        SidebarDragItem item;
        bool dragging = false;
    };

    void buildHeader(QVBoxLayout* column);
    QMenu* buildFilterMenu();
    void reopenPreferences();
    void browse(int step);
    void enter();
    bool applyShortcut(const SidebarRowShortcut& shortcut);
    // `byKey`: Return opened it, and focus follows into the session's input, not the list.
    void activate(int row, bool byKey = false);
    void moveRow(int row, int step);
    void addQueuedPrompts(QMenu& menu, const SessionSnapshot& session);
    void moveQueued(const std::string& sessionId, const std::string& promptId, int delta);
    void placeNameField();
    void closeNameField();
    bool handleListKey(QKeyEvent* event);
    bool handlePointer(QEvent* event);
    void trackDrag(QPoint at);
    void finishDrag(QPoint at);
    void autoscroll();
    void cancelDrag();
    std::optional<int> focusedRow() const;
    SidebarDragItem dragItem(int row, Qt::KeyboardModifiers mods) const;
    SidebarExtras buildExtras(const AgentSidebarLayout& layout);
    // The paired computers' sessions and availability, as of `seconds`.
    void addPairedExtras(SidebarExtras& extras, std::int64_t seconds);
    void finishOpening();
    void updateMotion();
    void watchWindow();
    // Shown, in a window that is neither hidden nor minimised.
    bool onScreen() const;
    void popupMenu(int row, QPoint at);
    std::optional<SidebarDrop> dropAt(QPoint at, QRect* marker, bool* into) const;

    store::QuorAppStore& store_;
    QSettings* defaults_;
    // The store's layout of its connection; `openedScope_` is the connection last opened here.
    AgentSidebarPreferences* preferences_ = nullptr;
    std::optional<std::string> openedScope_;
    std::unique_ptr<CompanionTerminals> ownCompanions_;
    QPointer<CompanionTerminals> companions_;
    SidebarListModel model_;
    // The rows' account evidence, with the folder lookup of each shown shell.
    SessionAccountEvidence* evidence_ = nullptr;
    SidebarRowDelegate* delegate_ = nullptr;
    SidebarListView* list_ = nullptr;
    ui::WorkspaceSearchField* search_ = nullptr;
    QToolButton* filterButton_ = nullptr;
    QLabel* empty_ = nullptr;
    QPushButton* emptyButton_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    SidebarFilters filters_;
    std::optional<SidebarNameTarget> naming_;
    std::optional<SidebarNameTarget> rowFocus_;
    QPointer<SidebarNameField> nameField_;
    std::optional<Press> press_;
    QPoint pointer_;
    QTimer autoscroll_;
    QTimer tick_;

    AgentWorkspaceKeyboard ownKeyboard_;
    QPointer<AgentWorkspaceKeyboard> keyboard_;
    AgentListKeyControl* keys_ = nullptr;
    std::vector<DaemonNotification> sidebarRequests_;
    std::vector<SidebarRequestEntry> requestEntries_;
    bool showsAllRequests_ = false;
    std::optional<NativeFleetDirectory> paired_;
    int pairedRequests_ = 0;
    // The connection the availability entries were drawn under; a click after a
    // reconnection does nothing.
    std::optional<fleet::NativeFleetSource> availabilitySource_;
    std::vector<PairedAvailabilityEntry> availability_;
    void activateAvailability(const PairedAvailabilityEntry& entry);
    std::optional<NativeFleetTarget> peerFocus_;
    // The fleet store's selection as last seen.
    std::optional<NativeFleetTarget> fleetSelected_;
    void focusPeer(std::optional<NativeFleetTarget> target);
    std::optional<SidebarNameTarget> menuFocus_;
    QTimer motion_;
    QElapsedTimer motionClock_;
    QPointer<QWidget> watchedWindow_;
    QMetaObject::Connection windowVisibility_;
};

}  // namespace quorlex::agents
