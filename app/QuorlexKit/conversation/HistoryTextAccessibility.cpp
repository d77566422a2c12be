#include "conversation/HistoryTextAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "conversation/ConversationLineageSlot.hpp"
#include "conversation/ConversationMessageActions.hpp"
#include "conversation/ConversationWorkButton.hpp"
#include "conversation/HistoryTextTables.hpp"
#include "conversation/HistoryTextView.hpp"

namespace quorlex::conversation {

namespace {

// The controls the text lends to its own element, which the viewport's leaves out.
bool lentToText(const QObject* child) {
    return qobject_cast<const ConversationWorkButton*>(child) || qobject_cast<const ConversationLineageSlot*>(child);
}

// A widget's element whose children are a list made on each ask.
class ListedChildren : public QAccessibleWidget {
  public:
    using QAccessibleWidget::QAccessibleWidget;
    virtual std::vector<QAccessibleInterface*> listed() const = 0;

    int childCount() const override { return static_cast<int>(listed().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto children = listed();
        return index >= 0 && index < static_cast<int>(children.size()) ? children[static_cast<std::size_t>(index)]
                                                                       : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto children = listed();
        const auto it = std::find(children.begin(), children.end(), child);
        return it == children.end() ? -1 : static_cast<int>(it - children.begin());
    }
};

// Starts `later` when a mouse button or key is let go over the watched widgets.
class ReleaseWatch : public QObject {
  public:
    explicit ReleaseWatch(QTimer* later) : QObject(later), later_(later) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease) later_->start();
        return false;
    }

  private:
    QTimer* later_;
};

class HistoryTextElement : public ListedChildren, public QAccessibleTextInterface {
  public:
    explicit HistoryTextElement(HistoryTextView* view) : ListedChildren(view, QAccessible::EditableText) {
        // The text's own selection events count in document positions, which a table puts out
        // of step, and the text sends one itself when a press is let go: each change is told
        // again in the offsets read here, once the event that made it is done.
        auto* later = new QTimer(view);
        later->setSingleShot(true);
        later->setInterval(0);
        QObject::connect(later, &QTimer::timeout, view, [view] { tellSelection(view); });
        const auto told = [later] { later->start(); };
        QObject::connect(&historyMarkdown::TableObjects::of(*view->document()),
                         &historyMarkdown::TableObjects::selectionChanged, later, told);
        QObject::connect(view, &QTextEdit::selectionChanged, later, told);
        QObject::connect(view, &QTextEdit::cursorPositionChanged, later, told);
        auto* released = new ReleaseWatch(later);
        view->installEventFilter(released);
        view->viewport()->installEventFilter(released);
    }

    static void tellSelection(HistoryTextView* view) {
        auto* self = QAccessible::queryAccessibleInterface(view);
        auto* text = self ? self->textInterface() : nullptr;
        if (!text) return;
        int start = 0, end = 0;
        const int focus = static_cast<HistoryTextElement*>(text)->focusOffset();
        if (text->selectionCount() > 0)
            text->selection(0, &start, &end);
        else
            start = end = focus;
        QAccessibleTextSelectionEvent selected(view, start, end);
        selected.setCursorPosition(focus);
        QAccessible::updateAccessibility(&selected);
        QAccessibleTextCursorEvent moved(view, focus);
        QAccessible::updateAccessibility(&moved);
    }

    HistoryTextView* view() const { return static_cast<HistoryTextView*>(widget()); }

    // The lineage control first, then the view's own children, then the response groups'
    // buttons in the order of their lines.
    std::vector<QAccessibleInterface*> listed() const override {
        std::vector<QAccessibleInterface*> children;
        if (auto* lineage = view()->visibleLineageControl())
            if (auto* element = QAccessible::queryAccessibleInterface(lineage)) children.push_back(element);
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i)
            if (auto* element = QAccessibleWidget::child(i)) children.push_back(element);
        for (auto* button : view()->visibleWorkButtons())
            if (auto* element = QAccessible::queryAccessibleInterface(button)) children.push_back(element);
        return children;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        auto s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return readText();
        return QAccessibleWidget::text(t);
    }

    // ---- Actions: the widget's own, then the copy ------------------------------------------
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << copySelectedMessageAction; }
    void doAction(const QString& name) override {
        if (name == copySelectedMessageAction) {
            view()->messageActions().copySelectedMessage();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == copySelectedMessageAction) return {QStringLiteral("Ctrl+Shift+C")};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    // ---- Text --------------------------------------------------------------------------------
    // One selection: the text's and the cells' beside it, or the cells' alone, as the view shows.
    void selection(int index, int* start, int* end) const override {
        const auto c = view()->textCursor();
        const auto cells = cellsRead();
        *start = *end = 0;
        if (index != 0) return;
        if (c.hasSelection()) {
            *start = offsetOf(c.selectionStart());
            *end = offsetOf(c.selectionEnd());
            if (cells && view()->selectionAcrossTable()) {
                *start = std::min(*start, cells->first);
                *end = std::max(*end, cells->second);
            }
        } else if (cells) {
            std::tie(*start, *end) = *cells;
        }
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() || cellsRead() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0) return;
        auto c = view()->textCursor();
        c.clearSelection();
        view()->setCursorInPlace(c);
        selectCells({});
    }
    // An end inside a table's text selects in its cells (the end's table, else the start's), the
    // text from the other end up to that table, as a drag between them would.
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        const Mapped a = mapped(std::max(start, 0), false), b = mapped(std::max(end, 0), false);
        auto c = view()->textCursor();
        const bool cellsAtEnd = b.table != nullptr;
        const Mapped &cells = cellsAtEnd ? b : a, &other = cellsAtEnd ? a : b;
        if (!cells.table) {
            c.setPosition(a.at);
            c.setPosition(b.at, QTextCursor::KeepAnchor);
            view()->setCursorInPlace(c);
            selectCells({});
            return;
        }
        const auto& table = cells.table;
        const historyMarkdown::CellPlace place = table->placeOf(cells.inside);
        if (other.table == table && other.at == cells.at) {
            c.setPosition(cells.at);
            view()->setCursorInPlace(c);
            selectCells({table, table->placeOf(a.inside), table->placeOf(b.inside)});
            return;
        }
        const bool textBefore = other.at <= cells.at;
        const int edge = cells.at + (textBefore ? 0 : 1);
        // A table the other end is in goes with the text whole.
        const int far = other.table && !textBefore ? other.at + 1 : other.at;
        const historyMarkdown::CellPlace near = textBefore ? historyMarkdown::CellPlace{} : table->end();
        c.setPosition(cellsAtEnd ? far : edge);
        c.setPosition(cellsAtEnd ? edge : far, QTextCursor::KeepAnchor);
        view()->setCursorInPlace(c);
        selectCells(cellsAtEnd ? historyMarkdown::TableObjects::Selection{table, near, place}
                               : historyMarkdown::TableObjects::Selection{table, place, near});
    }
    int cursorPosition() const override { return offsetOf(view()->textCursor().position()); }
    // Only the caret's own box is brought into view: a caret in a table is as tall as the table.
    void setCursorPosition(int position) override {
        auto c = view()->textCursor();
        c.setPosition(positionOf(position));
        view()->setCursorInPlace(c);
        const QRect global = characterRect(position);
        const QRect box(view()->viewport()->mapFromGlobal(global.topLeft()), global.size());
        QScrollBar& bar = *view()->verticalScrollBar();
        const int height = view()->viewport()->height();
        if (box.top() < 0)
            bar.setValue(bar.value() + box.top());
        else if (box.bottom() >= height)
            bar.setValue(bar.value() + std::min(box.top(), box.bottom() - height + 1));
    }
    QString text(int start, int end) const override { return readText().mid(start, std::max(0, end - start)); }
    int characterCount() const override { return static_cast<int>(readText().size()); }
    // A character of a table's text is found in its cell as drawn; a table not yet drawn is
    // one box.
    QRect characterRect(int offset) const override {
        Mapped at = mapped(std::max(offset, 0), false);
        // A table's first character is at its character's own position.
        if (!at.table) at.table = historyMarkdown::tableAt(*view()->document(), at.at);
        if (at.table)
            if (const auto box = at.table->characterRect(at.table->placeOf(at.inside))) {
                const QRect r = box->translated(-scroll()).toAlignedRect();
                return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
            }
        QTextCursor c(view()->document());
        c.setPosition(at.at);
        const QRect r = view()->cursorRect(c);
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        const int hit = view()->cursorForPosition(local).position();
        const QPointF at = QPointF(local) + scroll();
        const auto [table, tableAt] = historyMarkdown::TableObjects::tableAt(*view()->document(), at, hit);
        if (const auto place = table ? table->placeAt(at) : std::nullopt)
            return offsetOf(tableAt) + table->offsetOf(*place);
        return offsetOf(hit);
    }
    // Where the cells' selection ends, else the caret.
    int focusOffset() const {
        QTextDocument& text = *view()->document();
        const auto& tables = historyMarkdown::TableObjects::of(text);
        if (const auto at = tables.selectedPosition(text); at && !view()->textCursor().hasSelection())
            return offsetOf(*at) + tables.selection().table->offsetOf(tables.selection().focus);
        return cursorPosition();
    }
    void scrollToSubstring(int start, int end) override {
        QTextCursor c(view()->document());
        c.setPosition(positionOf(end));
        view()->setTextCursor(c);
        view()->ensureCursorVisible();
        setSelection(0, start, end);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = offset;
        *end = offset;
        return {};
    }

  private:
    // The text as it reads, each table its cells' text: offsets count in it.
    QString readText() const {
        const QTextDocument& text = *view()->document();
        return historyMarkdown::plainText(text, 0, text.characterCount() - 1);
    }
    // A table's character stands for its text's length in the read text. From a document
    // position to its offset there when `toOffset`, else back from an offset: one inside a
    // table's text goes to the table's character, with the offset in the table's text.
    struct Mapped {
        int at = 0;
        std::shared_ptr<const historyMarkdown::Table> table;
        int inside = 0;
    };
    Mapped mapped(int at, bool toOffset) const {
        const QTextDocument& text = *view()->document();
        const int length = text.characterCount() - 1;
        int position = 0, offset = 0;
        for (QTextBlock block = text.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment piece = it.fragment();
                auto table = historyMarkdown::tableOf(piece.charFormat());
                if (!table) continue;
                for (int i = piece.position(); i < piece.position() + piece.length(); ++i) {
                    const int here = offset + (i - position);  // the table's text starts here
                    if (toOffset && at <= i) return {offset + (at - position), nullptr, 0};
                    if (!toOffset && at <= here) return {position + (at - offset), nullptr, 0};
                    const int size = static_cast<int>(table->plainText().size());
                    if (!toOffset && at < here + size) return {i, std::move(table), at - here};
                    offset = here + size;
                    position = i + 1;
                }
            }
        return {toOffset ? offset + (std::clamp(at, 0, length) - position)
                         : std::clamp(position + (at - offset), 0, length),
                nullptr, 0};
    }
    // The offsets of the cells' selection in the read text; none while it selects nothing.
    std::optional<std::pair<int, int>> cellsRead() const {
        QTextDocument& text = *view()->document();
        const auto& tables = historyMarkdown::TableObjects::of(text);
        const auto& cells = tables.selection();
        const auto at = tables.selectedPosition(text);
        if (!at || tables.selectedText(text).isEmpty()) return std::nullopt;
        const auto [from, to] = std::minmax(cells.anchor, cells.focus);
        const int base = offsetOf(*at);
        return std::pair(base + cells.table->offsetOf(from), base + cells.table->offsetOf(to));
    }
    void selectCells(historyMarkdown::TableObjects::Selection cells) {
        historyMarkdown::TableObjects::of(*view()->document()).select(std::move(cells));
        view()->viewport()->update();
    }
    QPointF scroll() const {
        return QPointF(view()->horizontalScrollBar()->value(), view()->verticalScrollBar()->value());
    }
    int offsetOf(int position) const { return mapped(std::max(position, 0), true).at; }
    int positionOf(int offset) const { return mapped(std::max(offset, 0), false).at; }
};

// The text's viewport, without the controls its text reads out itself.
class HistoryViewportElement : public ListedChildren {
  public:
    explicit HistoryViewportElement(QWidget* viewport) : ListedChildren(viewport, QAccessible::Client) {}

    std::vector<QAccessibleInterface*> listed() const override {
        std::vector<QAccessibleInterface*> children;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            auto* element = QAccessibleWidget::child(i);
            if (element && !lentToText(element->object())) children.push_back(element);
        }
        return children;
    }
};

QAccessibleInterface* historyTextFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("QWidget") && object &&
        object->objectName() == QLatin1String("qt_scrollarea_viewport") &&
        qobject_cast<HistoryTextView*>(object->parent()))
        return new HistoryViewportElement(static_cast<QWidget*>(object));
    if (key != QLatin1String(HistoryTextView::staticMetaObject.className())) return nullptr;
    auto* view = qobject_cast<HistoryTextView*>(object);
    return view ? new HistoryTextElement(view) : nullptr;
}

}  // namespace

void installHistoryTextAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(historyTextFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace quorlex::conversation
