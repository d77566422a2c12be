/*
 * Answers accessibility queries for a hand-drawn BoardGridView. Once installGridAccessibility()
 * has run, Qt can ask gridFactory for a grid's interface and gets a GridAccessible, which makes a
 * GridElement for a header or tile when that child is first requested. An element holds just a
 * weak pointer and an index and puts its questions to the grid, so no text or position is stored
 * here that could go stale.
 */
#include "board/BoardGridAccessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>
#include <optional>

#include "board/BoardGridView.hpp"

namespace quorlex::board {

namespace {

// One header or tile of a grid, read afresh from the grid at each question.
class GridElement : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // Stands for a place, not a record: when the grid's content changes, the same element
    // describes whatever now has that index.
    GridElement(BoardGridView* grid, int index) : grid_(grid), index_(index) {}

    // False once the grid is destroyed or has nothing at this index any more.
    bool isValid() const override { return grid_ && element().has_value(); }
    // There is no QObject behind a header or tile, so Qt cannot tie the element's life to one;
    // GridAccessible registers and deletes it by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const auto e = element();
        if (!e) return {};
        switch (t) {
            case QAccessible::Name: return e->name;
            case QAccessible::Value: return e->value;
            case QAccessible::Help:
            case QAccessible::Description: return e->help;
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto e = element();
        if (!e || !grid_) return {};
        // The element's rectangle is in viewport coordinates, while accessibility clients expect
        // screen coordinates.
        return QRect(grid_->viewport()->mapToGlobal(e->rect.topLeft()), e->rect.size());
    }
    QAccessible::Role role() const override {
        const auto e = element();
        return e && e->tile ? QAccessible::Button : QAccessible::ColumnHeader;
    }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the action interface is the second base, so its address differs from
        // that of `this`.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && grid_) grid_->pressElement(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    int index() const { return index_; }

  private:
    std::optional<BoardGridView::AccessibleElement> element() const {
        return grid_ ? grid_->accessibleElement(index_) : std::nullopt;
    }
    QPointer<BoardGridView> grid_;
    int index_;
};

class GridAccessible : public QAccessibleWidget {
  public:
    explicit GridAccessible(BoardGridView* grid) : QAccessibleWidget(grid, QAccessible::List) {}
    // Registered interfaces belong to Qt's accessibility registry, so they are deleted through it
    // by id.
    ~GridAccessible() override {
        for (const auto& [index, id] : ids_) QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return grid()->accessibleElementCount(); }
    QAccessibleInterface* child(int index) const override {
        // Checked against the current count. If the grid shrinks from 10 elements to 4, child(7)
        // is null, but its id stays in the map and serves again when the grid grows.
        if (index < 0 || index >= childCount()) return nullptr;
        // The elements stay registered for the grid's life, one per place.
        auto& id = ids_[index];
        // A new map entry starts at 0, which means no element has been made for this place yet.
        if (!id) id = QAccessible::registerAccessibleInterface(new GridElement(grid(), index));
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* element = dynamic_cast<const GridElement*>(child);
        return element ? element->index() : -1;
    }

  private:
    BoardGridView* grid() const { return static_cast<BoardGridView*>(widget()); }
    mutable std::map<int, QAccessible::Id> ids_;
};

QAccessibleInterface* gridFactory(const QString&, QObject* object) {
    // Null for other objects leaves them to Qt's remaining factories.
    if (auto* grid = qobject_cast<BoardGridView*>(object)) return new GridAccessible(grid);
    return nullptr;
}

}  // namespace

void installGridAccessibility() {
    // The static's initialiser runs on the first call alone, so later calls add no second factory.
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace quorlex::board
