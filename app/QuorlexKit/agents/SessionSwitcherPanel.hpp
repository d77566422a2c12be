// The small chooser of a model or an account for a session: the host's options grouped by
// provider (automatic first, then the preferred provider, then the others by name) in a
// scrolling list of rows, with keyboard focus on the rows that can be chosen and a "Sign in…"
// link beside accounts that sign in on this computer. The panel asks its host for the options
// when shown and every 30 seconds; it reports a choice and never closes itself.
#pragma once

#include <QFrame>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/NewSessionState.hpp"

class QScrollArea;
class QVBoxLayout;

namespace quorlex::agents {

// "automatic/Models", "model/opus", "account/claude:work".
std::string switcherOptionId(const ChooserTarget& target);
// "" for Automatic, else the provider the option belongs to.
std::string switcherProviderGroup(const ChooserTarget& target);
// "Anthropic", "OpenAI", else the provider's display name.
std::string switcherGroupTitle(const std::string& provider);

struct SwitcherGroup {
    std::string provider;
    std::vector<ChooserRow> rows;
};
std::vector<SwitcherGroup> switcherGroups(const std::vector<ChooserRow>& rows,
                                          const std::optional<std::string>& preferredProvider);
// The id focused after an arrow step (+1 down, -1 up) among the selectable rows; none when
// there is none to focus.
std::optional<std::string> steppedFocus(const std::vector<SwitcherGroup>& groups,
                                        const std::optional<std::string>& focused, int step);
// An account of another device that lets this computer sign in as a guest.
bool offersSignIn(const ChooserRow& row);

class SessionSwitcherPanel : public QFrame {
    Q_OBJECT
  public:
    using Options = std::function<std::vector<ChooserRow>(std::int64_t now)>;
    static constexpr int panelWidth = 332;
    static constexpr int maximumListHeight = 390;
    static constexpr int refreshMs = 30000;

    SessionSwitcherPanel(QString currentLabel, std::optional<std::string> preferredProvider,
                         Options options, bool signIn, QWidget* parent = nullptr);

    const std::vector<SwitcherGroup>& groups() const { return groups_; }
    // A group's heading: the maker's mark and name of a provider word.
    QWidget* groupHeader(const std::string& provider, QWidget* parent);
    const std::optional<std::string>& focusedId() const { return focused_; }
    // Rebuilds the rows from the host's options at this time.
    void refresh();
    void setClock(std::function<std::int64_t()> now) { now_ = std::move(now); }

  signals:
    void chosen(const ChooserTarget& target);
    void signInRequested(const ProfileSummary& profile);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QWidget* rowWidget(const ChooserRow& row, QWidget* parent);
    void setFocused(std::optional<std::string> id);
    void choose(const std::string& id);

    QString currentLabel_;
    std::optional<std::string> preferred_;
    Options options_;
    bool signIn_;
    std::function<std::int64_t()> now_;
    std::vector<SwitcherGroup> groups_;
    std::optional<std::string> focused_;
    std::map<std::string, QWidget*> rows_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QTimer timer_;
};

}  // namespace quorlex::agents
