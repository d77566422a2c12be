/*
 * Provides the collapse-all button and the two rules by which a header keeps and offers a reader's
 * controls. Each change of controls or style goes through refresh(), which sets the button's look,
 * enabled state and visibility together.
 */
#include "conversation/ConversationReaderToolbar.hpp"

#include <QHBoxLayout>
#include <QToolButton>

#include "ui/Symbols.hpp"

namespace quorlex::conversation {

void reducePresentation(std::optional<ConversationHeaderPresentation>& kept,
                        std::optional<ConversationHeaderPresentation> next) {
    // An absent value does not clear the kept one; offeredControls() filters out what no longer
    // fits by comparing scopes.
    if (next) kept = std::move(next);
}

std::optional<ConversationHeaderControls> offeredControls(const std::optional<ConversationHeaderPresentation>& kept,
                                                          const ConversationHeaderScope& expected) {
    // The whole scope is compared, so controls kept from another generation are not offered even
    // for the same session.
    if (!kept || kept->scope != expected || !kept->controls.canCollapse) return std::nullopt;
    return kept->controls;
}

ConversationReaderToolbar::ConversationReaderToolbar(QWidget* parent)
    : QWidget(parent), button_(new QToolButton(this)) {
    setObjectName(QStringLiteral("conversationReaderToolbar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(button_);
    button_->setAutoRaise(true);
    button_->setIconSize(QSize(14, 14));
    // The help text is set once here, since refresh() empties the label in the icon form.
    button_->setToolTip(tr(collapseHelp));
    button_->setAccessibleName(tr(collapseHelp));
    button_->setAccessibleDescription(tr(collapseHelp));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Default controls hold an empty action, and calling an empty std::function throws, so both
    // conditions are tested at the click.
    connect(button_, &QToolButton::clicked, this, [this] {
        // The action may drop the reader and this toolbar with it: run a copy.
        if (!controls_.canCollapse || !controls_.collapse) return;
        auto collapse = controls_.collapse;
        collapse();
    });
    // The controls are still the default ones, so the toolbar starts disabled and hidden until
    // setControls() brings something to collapse.
    refresh();
}

void ConversationReaderToolbar::setControls(ConversationHeaderControls controls) {
    controls_ = std::move(controls);
    refresh();
}

void ConversationReaderToolbar::setIconsOnly(bool iconsOnly) {
    iconsOnly_ = iconsOnly;
    refresh();
}

// Each branch clears what the other one set. A toolbar without a parent is not shown here, so this
// has to run again once it has one.
void ConversationReaderToolbar::refresh() {
    if (iconsOnly_) {
        button_->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button_->setIcon(ui::symbolIcon(QStringLiteral("rectangle.compress.vertical")));
        button_->setText(QString());
    } else {
        button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button_->setIcon(QIcon());
        button_->setText(tr("Collapse all"));
    }
    // Nothing to collapse: no room taken and nothing to press.
    button_->setEnabled(controls_.canCollapse);
    // A toolbar not yet placed is never shown as a window of its own.
    if (parentWidget() || !controls_.canCollapse) setVisible(controls_.canCollapse);
}

}  // namespace quorlex::conversation
