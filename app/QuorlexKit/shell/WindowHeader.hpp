// The root window's header bar: the product mark (or, in a compact agents window, the session
// list toggle), the section switcher with its live glyphs (or the board archive's back button
// and title), a flexible space, the profile capacity bar when one is set, and the search and
// new-session buttons. Of four row styles, the first whose ideal width fits is shown.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

#include <QWidget>

#include "shell/ShellModel.hpp"
#include "ui/SegmentedSelector.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;

namespace quorlex::ui {
class CompactSessionListButton;
class QuorMarkIcon;
}  // namespace quorlex::ui

namespace quorlex::shell {

class WorkspaceActionButton;
class WorkspaceSwitcherGlyph;

class WindowHeader : public QWidget {
    Q_OBJECT
  public:
    // Below this window width (727 itself is not compact) the agents header turns compact.
    static constexpr int compactWidth = 727;
    static constexpr int height = 37;

    struct RowStyle {
        int spacing;
        bool compactActions;
        bool compactCapacityBar;
        int spacerMinimum;
        bool iconsOnly;
        bool showsGlyphFallback;
    };
    static const std::array<RowStyle, 4>& rowStyles();
    // The first row whose ideal width fits `available`; the last when none does.
    static int rowFor(int available, const std::array<int, 4>& idealWidths);
    // "Agents (Ctrl+1) · Needs you"
    static ui::SelectorItem switcherItem(AppSection section, const WorkspaceSwitcherReadout& readout);

    WindowHeader(WorkspaceShellModel& model, QWidget* parent = nullptr);

    // Follows the model for a window `windowWidth` wide.
    void refresh(int windowWidth);
    // The profile capacity bar's place, after the flexible space; `setCompact` follows the row.
    void setCapacityBar(QWidget* bar, std::function<void(bool compact)> setCompact = {});

    int row() const { return row_; }
    bool isCompact() const { return compact_; }
    ui::SegmentedSelector* switcher() const { return switcher_; }
    QPushButton* backButton() const { return backButton_; }
    ui::CompactSessionListButton* sessionListButton() const { return sessionListButton_; }
    WorkspaceActionButton* searchButton() const { return search_; }
    WorkspaceActionButton* newSessionButton() const { return newSession_; }
    WorkspaceSwitcherGlyph* glyph(AppSection section) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void applyRow(int row);
    void chooseRow();
    int idealWidth(int row) const;
    void refreshSwitcher();

    WorkspaceShellModel& model_;
    QHBoxLayout* rowLayout_ = nullptr;
    ui::QuorMarkIcon* mark_ = nullptr;
    ui::CompactSessionListButton* sessionListButton_ = nullptr;
    QPushButton* backButton_ = nullptr;
    QLabel* archiveTitle_ = nullptr;
    ui::SegmentedSelector* switcher_ = nullptr;
    std::map<AppSection, WorkspaceSwitcherGlyph*> glyphs_;
    QSpacerItem* spacer_ = nullptr;
    QHBoxLayout* capacitySlot_ = nullptr;
    QWidget* capacityBar_ = nullptr;
    std::function<void(bool)> setCapacityCompact_;
    QHBoxLayout* actions_ = nullptr;
    WorkspaceActionButton* search_ = nullptr;
    WorkspaceActionButton* newSession_ = nullptr;
    WorkspaceSwitcherReadout readout_;
    bool compact_ = false;
    bool refreshing_ = false;
    int row_ = 0;
    // What the switcher's segments were last laid out for: icons only, drawn fallbacks.
    std::optional<std::pair<bool, bool>> switcherStyle_;
    // What the row was last chosen for. Every snapshot refreshes the header; choosing the row
    // lays the switcher out four times and draws its glyphs, so an unchanged header skips it.
    using RowChoice = std::tuple<AppSection, bool, bool, QString, WorkspaceSwitcherReadout, int>;
    std::optional<RowChoice> rowChosenFor_;
};

}  // namespace quorlex::shell
