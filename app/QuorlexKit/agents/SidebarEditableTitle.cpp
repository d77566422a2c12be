/*
 * Shows a session's name as a button and swaps a name field into the same layout slot while it is
 * edited. Changes of session, preferences, width limit or hover end in refresh(), which works out
 * the text, measures the button and elides if needed. An edit starts with a click and ends in
 * endEditing(), whether by saving, cancelling, or a change of session or preferences. A non-null
 * field_ is the mark that an edit is open.
 */
#include "agents/SidebarEditableTitle.hpp"
#include "ui/FontSizes.hpp"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QToolButton>

namespace quorlex::agents {

EditableAgentTitle::EditableAgentTitle(AgentSidebarPreferences& preferences, QWidget* parent)
    : EditableAgentTitle(&preferences, parent) {}

EditableAgentTitle::EditableAgentTitle(AgentSidebarPreferences* preferences, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Right-to-left layout puts the pencil icon after the text.
    button_->setLayoutDirection(Qt::RightToLeft);
    QFont font = button_->font();
    ui::setFontPixels(font, 15);
    font.setWeight(QFont::DemiBold);
    button_->setFont(font);
    button_->installEventFilter(this);
    row->addWidget(button_);
    row->addStretch(1);
    connect(button_, &QToolButton::clicked, this, &EditableAgentTitle::beginEditing);
    // Comes last because it calls refresh(), which needs the button.
    setPreferences(preferences);
}

void EditableAgentTitle::setPreferences(AgentSidebarPreferences* preferences) {
    // Null never returns early: the guarded pointer may already have become null by itself when
    // the preferences were deleted, and the edit and the button still have to be brought up to
    // date.
    if (preferences_ == preferences && preferences) return;
    if (preferences_) disconnect(preferences_, nullptr, this, nullptr);
    // A name typed for the old connection's layout is not carried to the new one.
    endEditing();
    preferences_ = preferences;
    if (preferences_) {
        connect(preferences_, &AgentSidebarPreferences::reopened, this,
                &EditableAgentTitle::endEditing);
        connect(preferences_, &AgentSidebarPreferences::layoutChanged, this,
                &EditableAgentTitle::refresh);
    }
    refresh();
}

void EditableAgentTitle::setSession(SessionSnapshot session, std::optional<QString> resolved) {
    // Compared before session_ is overwritten. A new snapshot of the same session leaves an open
    // edit alone.
    if (session_ && session_->id != session.id) endEditing();
    session_ = std::move(session);
    resolved_ = std::move(resolved);
    refresh();
}

void EditableAgentTitle::setWidthLimit(std::optional<int> width) {
    widthLimit_ = width;
    if (width)
        setFixedWidth(*width);
    else
        setMaximumWidth(QWIDGETSIZE_MAX);
    refresh();
}

// Adds the text's width to what refresh() last measured around it, plus 2 pixels to spare: text of
// 120 with a chrome_ of 14 gives 136. The width limit plays no part.
int EditableAgentTitle::naturalWidth() const {
    return QFontMetrics(button_->font()).horizontalAdvance(shownText()) + chrome_ + 2;
}

// The caller's resolved title wins, even when empty; then comes the layout's display name, or the
// session's own trimmed title when there are no preferences.
QString EditableAgentTitle::title() const {
    if (resolved_) return *resolved_;
    if (!session_) return {};
    if (!preferences_) return QString::fromStdString(session_->title).trimmed();
    return QString::fromStdString(preferences_->layout().displayName(*session_));
}

QString EditableAgentTitle::shownText() const {
    const QString t = title();
    QString shown = t.isEmpty() ? QStringLiteral("Untitled session") : t;
    // Without a themed pencil the pointer still finds one.
    if (hovered_ && QIcon::fromTheme(QStringLiteral("document-edit")).isNull())
        shown += QStringLiteral("  \u270e");
    return shown;
}

void EditableAgentTitle::refresh() {
    const QString t = title();
    // The pencil only while the pointer is over the title.
    button_->setIcon(hovered_ ? QIcon::fromTheme(QStringLiteral("document-edit")) : QIcon());
    const QString shown = shownText();
    button_->setText(shown);
    // Everything the button adds around its text, measured while it holds the full text and so
    // before eliding. With a size hint of 150 and text of 130 it is 20, and a limit of 100 then
    // leaves 80 for the text.
    chrome_ = button_->sizeHint().width() - QFontMetrics(button_->font()).horizontalAdvance(shown);
    if (widthLimit_)
        button_->setText(QFontMetrics(button_->font())
                             .elidedText(shown, Qt::ElideRight, std::max(0, *widthLimit_ - chrome_)));
    button_->setEnabled(preferences_ != nullptr);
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
    if (field_ || !session_ || !preferences_) return;
    // The callback keeps this id by value, so the rename goes to the session the edit began on.
    const std::string id = session_->id;
    field_ = new SidebarNameField(
        title(), QStringLiteral("Session name"),
        [this, id](const QString& text) {
            if (text.trimmed().isEmpty()) {
                QApplication::beep();
                return false;
            }
            // This session itself: the title names what the header shows.
            if (preferences_)
                preferences_->edit([&](auto& l) { l.renameSession(id, text.toStdString()); });
            endEditing();
            return true;
        },
        [this] { endEditing(); }, this);
    field_->setPlaceholderText(QStringLiteral("Session name"));
    field_->setMaximumSize(360, 26);
    // replaceWidget() returns the old layout item, which the caller owns, and takes the button out
    // of the layout without hiding it.
    delete layout()->replaceWidget(button_, field_);
    button_->hide();
    field_->show();
    field_->setFocus(Qt::OtherFocusReason);
}

void EditableAgentTitle::endEditing() {
    if (!field_) return;
    SidebarNameField* field = field_;
    // Cleared first, so a call that comes back here while the field is being hidden finds no field
    // and returns.
    field_ = nullptr;
    delete layout()->replaceWidget(field, button_);
    field->hide();
    // Deletion waits for the event loop because this can run inside the field's own save or cancel
    // callback.
    field->deleteLater();
    button_->show();
    refresh();
}

}  // namespace quorlex::agents
