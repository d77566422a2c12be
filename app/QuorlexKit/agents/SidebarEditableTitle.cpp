#include "agents/SidebarEditableTitle.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

namespace quorlex::agents {

EditableAgentTitle::EditableAgentTitle(AgentSidebarPreferences& preferences, QWidget* parent)
    : QWidget(parent), preferences_(preferences) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setLayoutDirection(Qt::RightToLeft);
    QFont font = button_->font();
    font.setPointSizeF(15 * 0.75);
    font.setWeight(QFont::DemiBold);
    button_->setFont(font);
    button_->installEventFilter(this);
    row->addWidget(button_);
    row->addStretch(1);
    connect(button_, &QToolButton::clicked, this, &EditableAgentTitle::beginEditing);
    connect(&preferences_, &AgentSidebarPreferences::layoutChanged, this,
            &EditableAgentTitle::refresh);
}

void EditableAgentTitle::setSession(SessionSnapshot session, std::optional<QString> resolved) {
    session_ = std::move(session);
    resolved_ = std::move(resolved);
    refresh();
}

QString EditableAgentTitle::title() const {
    if (resolved_) return *resolved_;
    if (!session_) return {};
    return QString::fromStdString(preferences_.layout().displayName(*session_));
}

void EditableAgentTitle::refresh() {
    const QString t = title();
    button_->setText(t.isEmpty() ? QStringLiteral("Untitled session") : t);
    // The pencil only while the pointer is over the title.
    button_->setIcon(hovered_ ? QIcon::fromTheme(QStringLiteral("document-edit")) : QIcon());
    if (hovered_ && button_->icon().isNull()) button_->setText(button_->text() + QStringLiteral("  \u270e"));
    button_->setAccessibleName(QStringLiteral("Rename session, ") + t);
    const QString hint = QStringLiteral("Click to rename this session \u00b7 ") + t;
    button_->setAccessibleDescription(hint);
    button_->setToolTip(hint);
}

bool EditableAgentTitle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == button_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        hovered_ = event->type() == QEvent::Enter;
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void EditableAgentTitle::beginEditing() {
    if (field_ || !session_) return;
    const std::string id = session_->id;
    field_ = new SidebarNameField(
        title(), QStringLiteral("Session name"),
        [this, id](const QString& text) {
            if (text.trimmed().isEmpty()) {
                QApplication::beep();
                return false;
            }
            // This session itself: the title names what the header shows.
            preferences_.edit([&](auto& l) { l.renameSession(id, text.toStdString()); });
            endEditing();
            return true;
        },
        [this] { endEditing(); }, this);
    field_->setPlaceholderText(QStringLiteral("Session name"));
    field_->setMaximumSize(360, 26);
    delete layout()->replaceWidget(button_, field_);
    button_->hide();
    field_->show();
    field_->setFocus(Qt::OtherFocusReason);
}

void EditableAgentTitle::endEditing() {
    if (!field_) return;
    SidebarNameField* field = field_;
    field_ = nullptr;
    delete layout()->replaceWidget(field, button_);
    field->hide();
    field->deleteLater();
    button_->show();
    refresh();
}

}  // namespace quorlex::agents
