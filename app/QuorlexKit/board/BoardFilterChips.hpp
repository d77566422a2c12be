// The two chip rows that narrow the archive: the task states (several may be picked; none
// picked shows every state) and the projects (one at a time; the six most active shown until
// the row is expanded). Both only show the selection they are given and report the new one.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "ui/ItemListLayout.hpp"

class QAbstractButton;

namespace quorlex::board {

// Chips left to right, a new line where the width ends; 4 px apart, lines 3 px apart.
class BoardFacetLayout : public ui::ItemListLayout {
  public:
    using ui::ItemListLayout::ItemListLayout;
    static constexpr int gap = 4, lineGap = 3;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

  private:
    int arrange(const QRect& rect, bool apply) const;
};

class BoardStateFilters : public QWidget {
    Q_OBJECT
  public:
    explicit BoardStateFilters(QWidget* parent = nullptr);
    // `fixed` states get a chip even while no record is in them.
    void show(const std::map<std::string, int>& counts, const std::set<std::string>& selection,
              const std::set<std::string>& fixed = {});
    // The states shown, in the board's status order.
    static std::vector<std::string> shownStates(const std::map<std::string, int>& counts,
                                                const std::set<std::string>& selection,
                                                const std::set<std::string>& fixed = {});

  signals:
    // The whole new selection; empty for "All states".
    void statesSelected(const std::set<std::string>& states);

  private:
    std::vector<std::string> states_;
    std::set<std::string> selection_;
};

class BoardProjectFilters : public QWidget {
    Q_OBJECT
  public:
    static constexpr std::size_t shownWhenFolded = 6;
    explicit BoardProjectFilters(QWidget* parent = nullptr);
    void show(const std::vector<std::pair<std::string, int>>& projects,
              const std::optional<std::string>& selection);
    bool expanded() const { return expanded_; }

  signals:
    void projectSelected(const std::optional<QString>& project);

  private:
    void rebuild();
    std::vector<std::pair<std::string, int>> projects_;
    std::optional<std::string> selection_;
    bool expanded_ = false;
    bool built_ = false;
};

}  // namespace quorlex::board
