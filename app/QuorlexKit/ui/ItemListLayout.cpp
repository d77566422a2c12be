/*
 * Keeps a layout's items in a plain list and answers an out-of-range index with null, which is
 * also what ends the destructor's deleting loop.
 */
#include "ui/ItemListLayout.hpp"

namespace quorlex::ui {

ItemListLayout::~ItemListLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ItemListLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* ItemListLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* ItemListLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

}  // namespace quorlex::ui
