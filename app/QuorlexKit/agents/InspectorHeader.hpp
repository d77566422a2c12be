// The strip at the top of a session's inspector: the title, the account and activity readout,
// a view-only marker for a shell on a paired device, the reader's toolbar when a reader
// belongs to the inspector, and the session's tool buttons (the companion-terminal toggle and
// the close button). It takes the first of its six layouts that fits its width.
#pragma once

#include <QWidget>

#include <array>

#include "agents/InspectorHeaderLayout.hpp"
#include "agents/SessionReadout.hpp"
#include "model/DeviceSummary.hpp"
#include "model/SessionActivity.hpp"
#include "model/SessionSnapshot.hpp"
#include "store/router/ProfileReadings.hpp"
#include "store/router/SessionProfileEvidence.hpp"
#include "ui/SessionToolbarIcon.hpp"

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace quorlex::store {
class AgentSidebarPreferences;
class QuorAppStore;
}

namespace quorlex::agents {

using store::AgentSidebarPreferences;
class CompanionTerminals;
class SessionAccountEvidence;
class SessionBrowserControl;
class EditableAgentTitle;

// A shell whose device is listed as another, non-local device.
bool isPairedShell(const SessionSnapshot& session, const std::vector<DeviceSummary>& devices);
// The session's title, or "Untitled session" when it has none.
QString inspectorTitle(const SessionSnapshot& session);

// A toolbar the header can show in full or as icons only.
class HeaderToolbar : public QWidget {
  public:
    using QWidget::QWidget;
    virtual void setIconsOnly(bool iconsOnly) = 0;
};

// The device, the phase, the account and the model of a session in one of the header styles.
class HeaderReadout : public QWidget {
    Q_OBJECT
  public:
    explicit HeaderReadout(QWidget* parent = nullptr);

    // `identity` is the account the session is known to run on, `source` how that is known;
    // `host` the badge of its device, none for a session that gets no badge.
    void setSession(const SessionSnapshot& session,
                    std::optional<store::ProfileIdentity> identity = std::nullopt,
                    std::optional<ReadoutHost> host = std::nullopt,
                    const char* source = "Current session");
    void setStyle(HeaderReadoutStyle style);
    HeaderReadoutStyle style() const { return style_; }
    // The account's glyph, or the provider's mark while the account is unconfirmed.
    QLabel& account() { return *account_; }
    // The host's short name; in the icon style the computer symbol stands for it.
    ui::DeviceBadge& hostBadge() { return *hostBadge_; }
    const std::optional<ReadoutHost>& host() const { return host_; }
    QLabel& hostSymbol() { return *hostSymbol_; }
    SessionStatusIcon& statusIcon() { return *statusIcon_; }
    QLabel& status() { return *status_; }
    QLabel& questions() { return *questions_; }
    QLabel& draft() { return *draft_; }
    QLabel& model() { return *model_; }
    QLabel& modelSymbol() { return *modelSymbol_; }

  private:
    void refresh();

    std::optional<SessionSnapshot> session_;
    std::optional<store::ProfileIdentity> identity_;
    const char* source_ = "Current session";
    std::optional<ReadoutHost> host_;
    HeaderReadoutStyle style_ = HeaderReadoutStyle::header;
    ui::DeviceBadge* hostBadge_;
    QLabel* hostSymbol_;
    SessionStatusIcon* statusIcon_;
    QLabel* status_;
    QLabel* questions_;
    QLabel* draft_;
    QLabel* account_;
    QLabel* model_;
    QLabel* effort_;
    QLabel* modelSymbol_;
};

class InspectorHeader : public QWidget {
    Q_OBJECT
  public:
    // `preferences` are the sidebar's, where the title's renames go; none shows it read-only.
    InspectorHeader(store::QuorAppStore& store, CompanionTerminals& companions,
                    SessionSnapshot session, AgentSidebarPreferences* preferences = nullptr,
                    QWidget* parent = nullptr);

    void setSession(SessionSnapshot session);
    // The sidebar's preferences of the connection now shown.
    void setPreferences(AgentSidebarPreferences* preferences);
    // The reader's toolbar, or none; the header keeps no room for an absent one.
    void setReaderToolbar(HeaderToolbar* toolbar);
    HeaderToolbar* readerToolbar() const { return toolbar_; }

    // Edits and is named by the project anchor of the session.
    EditableAgentTitle& title() { return *title_; }
    QLabel& account() { return readout_->account(); }
    HeaderReadout& readout() { return *readout_; }
    QLabel& viewOnly() { return *viewOnly_; }
    SessionBrowserControl& browserControl() { return *browser_; }
    QToolButton& companionToggle() { return *companion_; }
    QToolButton& closeButton() { return *close_; }

    // The layout shown, 0 (roomiest) to 5 (two rows).
    std::size_t layoutIndex() const { return shown_; }
    bool toolbarIconsOnly() const { return toolbarIconsOnly_; }
    // The width the single-row layout `index` needs as things stand.
    int neededWidth(std::size_t index);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // What the parts show as read from the record and the store, past the record's own members.
    struct Face {
        // Of the activity, what the readout shows: not the excerpt, which moves with output.
        SessionActivity::Phase phase = SessionActivity::Phase::open;
        std::optional<std::uint32_t> questions;
        std::optional<std::string> model;
        std::optional<std::string> effort;
        std::string anchorId;
        std::string anchorTitle;
        std::optional<std::string> anchorConversationTitle;
        std::string anchorProject;
        std::optional<store::SessionProfileEvidence> evidence;
        std::optional<ReadoutHost> host;
        std::optional<QString> pairedHost;
        bool companionShown = false;
        std::optional<std::string> closeBlocker;
        bool operator==(const Face&) const = default;
    };
    Face face();
    void refresh();
    // A device renamed here or by its router shows at once, the session unchanged.
    void followHost();
    void followLayout();
    void arrange();
    void place(std::size_t index);
    int titleWidth(std::optional<int> maximum) const;
    int toolbarWidth(bool iconsOnly);

    store::QuorAppStore& store_;
    CompanionTerminals& companions_;
    SessionSnapshot session_;
    QHBoxLayout* top_;
    QHBoxLayout* bottom_;
    EditableAgentTitle* title_;
    HeaderReadout* readout_;
    QLabel* viewOnly_;
    HeaderToolbar* toolbar_ = nullptr;
    QWidget* tools_;
    SessionBrowserControl* browser_;
    SessionAccountEvidence* evidence_;
    QToolButton* companion_;
    ui::SessionToolbarIcon* companionIcon_;
    QToolButton* close_;
    std::size_t shown_ = 0;
    bool toolbarIconsOnly_ = false;
    bool arranging_ = false;
    std::optional<Face> face_;
};

}  // namespace quorlex::agents
