#include "conversation/HistoryTextAccessibility.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTextCursor>

#include <algorithm>

#include "conversation/ConversationMessageActions.hpp"
#include "conversation/HistoryTextView.hpp"

namespace quorlex::conversation {

namespace {

class HistoryTextElement : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit HistoryTextElement(HistoryTextView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    HistoryTextView* view() const { return static_cast<HistoryTextView*>(widget()); }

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
        if (t == QAccessible::Value) return view()->toPlainText();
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
    void selection(int index, int* start, int* end) const override {
        const auto c = view()->textCursor();
        *start = *end = 0;
        if (index != 0 || !c.hasSelection()) return;
        *start = c.selectionStart();
        *end = c.selectionEnd();
    }
    int selectionCount() const override { return view()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index != 0) return;
        auto c = view()->textCursor();
        c.clearSelection();
        view()->setTextCursor(c);
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        auto c = view()->textCursor();
        c.setPosition(clamped(start));
        c.setPosition(clamped(end), QTextCursor::KeepAnchor);
        view()->setTextCursor(c);
    }
    int cursorPosition() const override { return view()->textCursor().position(); }
    void setCursorPosition(int position) override {
        auto c = view()->textCursor();
        c.setPosition(clamped(position));
        view()->setTextCursor(c);
    }
    QString text(int start, int end) const override {
        return view()->toPlainText().mid(start, std::max(0, end - start));
    }
    int characterCount() const override { return view()->toPlainText().size(); }
    QRect characterRect(int offset) const override {
        QTextCursor c(view()->document());
        c.setPosition(clamped(offset));
        const QRect r = view()->cursorRect(c);
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return view()->cursorForPosition(view()->viewport()->mapFromGlobal(point)).position();
    }
    void scrollToSubstring(int start, int end) override {
        QTextCursor c(view()->document());
        c.setPosition(clamped(end));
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
    int clamped(int position) const { return std::clamp(position, 0, characterCount()); }
};

QAccessibleInterface* historyTextFactory(const QString& key, QObject* object) {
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
