// The card shown where a section has nothing yet: a symbol, a heading, a sentence of
// explanation and the section's own action buttons, side by side when they fit the card's
// width and stacked otherwise.
#pragma once

#include <QWidget>

#include "ui/ItemListLayout.hpp"

class QLabel;

namespace quorlex::ui {

// Lays its widgets out side by side (10 px apart, centred vertically) when they fit the width,
// else one under another (8 px apart, leading-aligned).
class FirstFitRowLayout : public ItemListLayout {
  public:
    explicit FirstFitRowLayout(QWidget* parent = nullptr);

    bool fitsSideBySide(int width) const;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    Qt::Orientations expandingDirections() const override { return {}; }

  private:
    int sideBySideWidth() const;
};

class WorkspaceFirstStep : public QWidget {
    Q_OBJECT
  public:
    WorkspaceFirstStep(const QString& symbol, const QString& title, const QString& detail,
                       QWidget* parent = nullptr);

    void addAction(QWidget* action);
    FirstFitRowLayout* actionsLayout() const { return actions_; }
    QLabel* detailLabel() const { return detail_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void refreshColors();

    QString symbol_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
    FirstFitRowLayout* actions_;
};

}  // namespace quorlex::ui
