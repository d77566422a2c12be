// A titled panel: a heading with the title on the leading side and a group of actions on the
// trailing side, above the panel's content. The actions go under the title when the one line
// would not fit the width the heading has; the content gets the panel's full width.
#pragma once

#include <QWidget>

#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

namespace quorlex::ui {

class EquipmentPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int sideInset = 16, verticalInset = 12;
    static constexpr int lineGap = 12, minimumSpace = 8, stackedGap = 8, actionGap = 8;

    // True when title, actions, the least space between them and the insets fit `offered`
    // (the heading's fixed width or else the panel's, insets included).
    static bool fitsOnOneLine(int titleWidth, int actionsWidth, int offered);

    explicit EquipmentPanel(const QString& title, QWidget* parent = nullptr);

    // A fixed width for the heading, insets included; none lets it take the panel's width.
    void setHeadingWidth(std::optional<int> width);
    void addAction(QWidget* action);
    // The panel's body, below the heading; the panel takes ownership.
    void setContent(QWidget* content);

    QLabel& title() const { return *title_; }
    QWidget& heading() const { return *heading_; }
    QWidget* content() const { return content_; }
    bool stacked() const { return stacked_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void arrange();

    QWidget* heading_;
    QBoxLayout* headingLayout_;
    QLabel* title_;
    QWidget* actions_;
    QHBoxLayout* actionsLayout_;
    QSpacerItem* space_;
    QVBoxLayout* column_;
    QWidget* content_ = nullptr;
    std::optional<int> headingWidth_;
    bool stacked_ = false;
};

}  // namespace quorlex::ui
