/*
 * Presents a sidebar list to Qt's accessibility layer as a list with one element for each model
 * row. The installed factory answers Qt with a ListElement for a SidebarListView. That element
 * makes a RowElement when a row is first asked for and keeps its id until the model resets. A
 * RowElement stores just the view and a row number, so names, states and places are read from the
 * model and view at the time of the call, and actions go to the callbacks the view holds.
 */
#include "agents/SidebarAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

#include <map>

#include "agents/AgentSidebar.hpp"

namespace quorlex::agents {

namespace {

// Has no QObject of its own, so Qt finds it by the id ListElement registers. It can outlive its
// row or the view, which is why the view is a guarded pointer and isValid() is tested before the
// model is touched.
class RowElement : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    RowElement(SidebarListView* view, int row) : view_(view), row_(row) {}

    bool isValid() const override { return view_ && row_ < model().rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override {
        return item().kind == SidebarRowItem::Kind::label ? QAccessible::Heading
                                                          : QAccessible::ListItem;
    }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        const QModelIndex index = model().index(row_);
        if (t == QAccessible::Name) return index.data(Qt::AccessibleTextRole).toString();
        if (t == QAccessible::Description)
            return index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect r = view_->visualRect(model().index(row_));
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.selectable = item().kind == SidebarRowItem::Kind::session;
        if (item().kind == SidebarRowItem::Kind::folder) s.expandable = true;
        if (item().kind == SidebarRowItem::Kind::folder) s.collapsed = item().collapsed;
        if (item().kind == SidebarRowItem::Kind::folder) s.expanded = !item().collapsed;
        return s;
    }
    // The action interface is the second base class, so the cast has to happen before the pointer
    // becomes a void*; otherwise the caller would get the address of the wrong base.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        if (!isValid()) return {};
        switch (item().kind) {
            case SidebarRowItem::Kind::label: return {};
            case SidebarRowItem::Kind::session:
                return {pressAction(), renameSessionAction, showMenuAction()};
            case SidebarRowItem::Kind::folder:
                return {pressAction(), renameGroupAction, showMenuAction()};
            default: return {pressAction()};
        }
    }
    // The name must be one this row's kind offers: "Rename group" sent to a session row is dropped
    // here, although the rename branch below accepts either name.
    void doAction(const QString& name) override {
        if (!isValid() || !actionNames().contains(name)) return;
        const auto& actions = view_->rowActions();
        if (name == pressAction() && actions.activate) actions.activate(row_);
        else if ((name == renameSessionAction || name == renameGroupAction) && actions.rename)
            actions.rename(row_);
        else if (name == showMenuAction() && actions.menu)
            actions.menu(row_);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == renameSessionAction || name == renameGroupAction) return {QStringLiteral("F2")};
        if (name == pressAction()) return {QStringLiteral("Return")};
        return {};
    }

  private:
    const SidebarListModel& model() const {
        return *static_cast<const SidebarListModel*>(view_->model());
    }
    // An element whose row is gone gets a shared label item, so role() answers Heading and state()
    // sets no selectable or folder flag, and the model isn't read past its end.
    const SidebarRowItem& item() const {
        static const SidebarRowItem none = [] {
            SidebarRowItem gone;
            gone.kind = SidebarRowItem::Kind::label;
            return gone;
        }();
        return isValid() ? model().item(row_) : none;
    }

    QPointer<SidebarListView> view_;
    int row_;
};

// The list with one element per row; the elements are made on demand and kept per row.
class ListElement : public QAccessibleWidget {
  public:
    explicit ListElement(SidebarListView* view) : QAccessibleWidget(view, QAccessible::List) {
        // The lambda captures this element but the connection's context is the view, which may
        // live on and reset its model later, so the destructor has to disconnect.
        reset_ = QObject::connect(view->model(), &QAbstractItemModel::modelReset, view,
                                  [this] { forgetRows(); });
    }
    ~ListElement() override {
        QObject::disconnect(reset_);
        forgetRows();
    }

    int childCount() const override { return list()->model()->rowCount(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto it = rows_.find(index);
        if (it == rows_.end()) {
            auto* element = new RowElement(list(), index);
            // Registering hands the element to Qt's cache, which owns it from then on; the map
            // keeps just the id.
            it = rows_.emplace(index, QAccessible::registerAccessibleInterface(element)).first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    // Finds only elements already made by child(); a row nobody has asked for gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [row, id] : rows_)
            if (QAccessible::accessibleInterface(id) == child) return row;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = list()->indexAt(local);
        return index.isValid() ? child(index.row()) : nullptr;
    }

  private:
    SidebarListView* list() const { return static_cast<SidebarListView*>(widget()); }
    // Deletes by id because Qt's cache owns the elements. The next child() call for a row builds a
    // fresh one.
    void forgetRows() {
        // Rows are rebuilt as a whole: their elements describe rows that may be gone.
        for (const auto& [row, id] : rows_) QAccessible::deleteAccessibleInterface(id);
        rows_.clear();
    }

    mutable std::map<int, QAccessible::Id> rows_;
    QMetaObject::Connection reset_;
};

// Null for another class lets Qt go on to its other factories.
QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (key != QLatin1String(SidebarListView::staticMetaObject.className())) return nullptr;
    auto* view = qobject_cast<SidebarListView*>(object);
    return view ? new ListElement(view) : nullptr;
}

}  // namespace

void installSidebarAccessibility() {
    // The initializer of the static runs on the first call alone, so the factory isn't installed
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace quorlex::agents
