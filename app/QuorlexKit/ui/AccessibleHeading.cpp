/*
 * Marks labels with a dynamic property and installs an accessibility factory that answers for
 * marked labels with a heading element in place of Qt's plain one.
 */
#include "ui/AccessibleHeading.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace quorlex::ui {
namespace {

class HeadingElement : public QAccessibleWidget {
  public:
    explicit HeadingElement(QWidget* label) : QAccessibleWidget(label, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        // Only the name is replaced; the other kinds of text come from the base class.
        if (t == QAccessible::Name) return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

constexpr const char* headingProperty = "quorHeading";

QAccessibleInterface* headingFactory(const QString& className, QObject* object) {
    // Returning null passes the object on to the other factories, so unmarked labels keep their
    // usual interface.
    if (className != QLatin1String("QLabel") || !object || !object->property(headingProperty).toBool()) return nullptr;
    return new HeadingElement(static_cast<QWidget*>(object));
}

}  // namespace

QLabel* asHeading(QLabel* label) {
    // A static initialiser runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    (void)installed;
    label->setProperty(headingProperty, true);
    // A label made while accessibility is active already has its plain interface: it goes, so
    // that the next query makes the heading.
    if (QAccessibleInterface* element = QAccessible::queryAccessibleInterface(label);
        element && element->role() != QAccessible::Heading)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
    return label;
}

}  // namespace quorlex::ui
