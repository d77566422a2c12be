// A titled panel: a heading of a title and a row of action controls above the panel's body.
// The heading keeps title and actions on one line while they fit and otherwise puts the
// actions under the title; the title is never wrapped or cut. The body gets the panel's full
// width, with no insets of its own.
#pragma once

#include <QWidget>

#include <optional>
#include <vector>

class QBoxLayout;
class QLabel;

namespace quorlex::ui {

// Whether title and actions share one line: the title, 12 points, at least 8 points of space,
// 12 points and the actions, inside 16 points on each side of the offered width (or of the
// fixed heading width when there is one).
bool equipmentHeadingFitsOneLine(int titleWidth, int actionsWidth, int offeredWidth,
                                 std::optional<int> headingWidth);

class EquipmentPanel : public QWidget {
    Q_OBJECT
  public:
    // The panel takes ownership of the actions and the content.
    EquipmentPanel(const QString& title, std::vector<QWidget*> actions, QWidget* content,
                   std::optional<int> headingWidth = std::nullopt, QWidget* parent = nullptr);

    bool oneLine() const { return oneLine_; }
    QLabel& title() { return *title_; }
    QWidget& heading() { return *heading_; }
    QWidget& actions() { return *actions_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void arrange();

    QLabel* title_;
    QWidget* heading_;
    QWidget* actions_;
    QBoxLayout* headingRow_;
    std::optional<int> headingWidth_;
    bool oneLine_ = true;
};

}  // namespace quorlex::ui
