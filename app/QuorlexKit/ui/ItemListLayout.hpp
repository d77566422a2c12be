// The item list every custom layout of the kit keeps: owned items in insertion order.
#pragma once

#include <QLayout>
#include <QList>

namespace quorlex::ui {

class ItemListLayout : public QLayout {
  public:
    using QLayout::QLayout;
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override { return int(items_.size()); }

  protected:
    const QList<QLayoutItem*>& items() const { return items_; }

  private:
    QList<QLayoutItem*> items_;
};

}  // namespace quorlex::ui
