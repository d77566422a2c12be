#include "agents/RequestCard.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/QuorAppStore.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "store/agents/AgentsStore.hpp"

namespace quorlex::agents {

RequestChoice requestChoice(const SessionSnapshot& session, bool historyCurrent) {
    if (session.needsAnyBanner() && historyCurrent) return RequestChoice::notice;
    if (!session.isOpen()) return RequestChoice::none;
    switch (session.screenState) {
        case ScreenState::permission_prompt: return RequestChoice::permission;
        case ScreenState::folder_trust_dialog: return RequestChoice::folderTrust;
        case ScreenState::reset_ready_prompt: return RequestChoice::resetReady;
        default: return RequestChoice::none;
    }
}

std::optional<RequestCardLook> requestCardLook(RequestChoice choice) {
    using ui::SystemColor;
    using ui::ThemeColor;
    const ThemeColor teal = ThemeColor::rgb(0.19, 0.69, 0.78);
    switch (choice) {
        case RequestChoice::permission:
            return RequestCardLook{
                QStringLiteral("hand.raised.fill"), ThemeColor::named(SystemColor::orange), 0.12,
                QObject::tr("Permission Required"),
                QObject::tr("Review the tool request in the terminal below."),
                {{QObject::tr("Deny"), QFont::Medium, false, std::nullopt,
                  QObject::tr("Deny the request shown in this terminal"), SessionActionKind::deny},
                 {QObject::tr("Approve"), QFont::DemiBold, true,
                  ThemeColor::named(SystemColor::orange),
                  QObject::tr("Approve the request shown in this terminal"),
                  SessionActionKind::approve}}};
        case RequestChoice::folderTrust:
            return RequestCardLook{
                QStringLiteral("folder.badge.questionmark"), ThemeColor::named(SystemColor::yellow),
                0.11, QObject::tr("Workspace Folder Trust Prompt"),
                QObject::tr("Review the folder shown in the terminal below."),
                {{QObject::tr("Trust Folder"), QFont::DemiBold, true, std::nullopt,
                  QObject::tr("Trust the folder named in the terminal prompt"),
                  SessionActionKind::trust_folder}}};
        case RequestChoice::resetReady:
            // Resuming after a reset is the same answer as approving.
            return RequestCardLook{
                QStringLiteral("arrow.counterclockwise.circle.fill"), teal, 0.11,
                QObject::tr("Quota Reset Ready"),
                QObject::tr("Your usage window has reset. You can resume this session."),
                {{QObject::tr("Resume"), QFont::DemiBold, true, teal,
                  QObject::tr("Continue this session after the usage reset"),
                  SessionActionKind::approve}}};
        case RequestChoice::none:
        case RequestChoice::notice: return std::nullopt;
    }
    return std::nullopt;
}

RequestBanner::RequestBanner(store::QuorAppStore& store, QWidget* parent)
    : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("requestBanner"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ui::repaintOnAppearanceChange(this);
    hide();
}

void RequestBanner::setSession(const SessionSnapshot& session, bool historyCurrent) {
    const RequestChoice next = requestChoice(session, historyCurrent);
    seen_ = session;
    if (next == choice_ && content_) return;
    choice_ = next;
    rebuild();
}

QList<QAbstractButton*> RequestBanner::buttons() const {
    return content_ ? content_->findChildren<QAbstractButton*>() : QList<QAbstractButton*>{};
}

void RequestBanner::rebuild() {
    // Later: the card may go while one of its own buttons is still being clicked.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = nullptr;
    look_ = requestCardLook(choice_);
    setVisible(choice_ != RequestChoice::none);
    if (choice_ == RequestChoice::none) return;
    content_ = new QWidget(this);
    layout()->addWidget(content_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(14, 9, 14, 9);
    if (choice_ == RequestChoice::notice) {
        auto* text = new QLabel(tr("The terminal is waiting for your response."), content_);
        auto* review = new QPushButton(tr("Review in Terminal"), content_);
        review->setToolTip(tr("Show the live request and its available choices"));
        connect(review, &QPushButton::clicked, this, &RequestBanner::reviewInTerminal);
        row->addWidget(text);
        row->addStretch(1);
        row->addWidget(review);
        return;
    }
    row->setSpacing(12);
    auto* icon = new QLabel(content_);
    icon->setPixmap(ui::symbolPixmap(look_->symbol, 15, look_->colour.resolve(ui::Theme::shared().appearance())));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(look_->title, content_);
    title->setObjectName(QStringLiteral("requestTitle"));
    title->setFont(ui::uiFont(12, QFont::Bold));
    auto* subtitle = new QLabel(look_->subtitle, content_);
    subtitle->setFont(ui::uiFont(11.5));
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts);
    row->addStretch(1);
    for (const auto& b : look_->buttons) {
        auto* button = new QPushButton(b.label, content_);
        button->setFont(ui::uiFont(11.5, b.weight));
        button->setToolTip(b.help);
        button->setDefault(false);
        button->setAutoDefault(false);
        if (b.prominent && b.tint) {
            const QColor tint = b.tint->resolve(ui::Theme::shared().appearance());
            button->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;"
                                                 "border-radius:5px;padding:3px 10px;}")
                                      .arg(tint.name()));
        }
        const SessionActionKind action = b.action;
        connect(button, &QPushButton::clicked, this, [this, action] {
            // The answer carries the prompt as the user saw it; the store checks its epoch.
            [[maybe_unused]] auto answer = store_.agents().performSessionAction(seen_, action);
        });
        row->addWidget(button);
    }
}

void RequestBanner::paintEvent(QPaintEvent*) {
    if (!look_) return;
    QPainter painter(this);
    painter.fillRect(rect(), look_->colour.resolve(ui::Theme::shared().appearance(),
                                                   look_->backgroundOpacity));
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

}  // namespace quorlex::agents
