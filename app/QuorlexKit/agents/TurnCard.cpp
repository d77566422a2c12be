#include "agents/TurnCard.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/LinkedText.hpp"
#include "ui/Painting.hpp"
#include "ui/QuorTheme.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace quorlex::agents {

TurnRoleLook turnRoleLook(const std::string& role) {
    using ui::SystemColor;
    using ui::ThemeColor;
    const QString lower = QString::fromStdString(role).toLower();
    if (lower == QLatin1String("user"))
        return {QStringLiteral("person.fill"), ThemeColor::named(SystemColor::blue),
                ThemeColor::named(SystemColor::blue)};
    if (lower == QLatin1String("tool"))
        return {QStringLiteral("hammer.fill"), ThemeColor::named(SystemColor::indigo), std::nullopt};
    if (lower == QLatin1String("system"))
        return {QStringLiteral("gearshape.fill"), ThemeColor::named(SystemColor::orange),
                ThemeColor::named(SystemColor::orange)};
    return {QStringLiteral("sparkles"), ThemeColor::named(SystemColor::green), std::nullopt};
}

namespace {

QLabel* linkedLabel(const QString& text, qreal size, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    ui::setLinkedText(*label, text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setFont(ui::uiFont(size, weight));
    return label;
}

}  // namespace

TurnCard::TurnCard(TurnItem turn, std::int64_t now, QWidget* parent)
    : QFrame(parent), turn_(std::move(turn)), look_(turnRoleLook(turn_.role)) {
    setObjectName(QStringLiteral("turnCard"));
    const QColor accent = look_.accent.resolve(ui::Theme::shared().appearance());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(11, 11, 11, 11);
    column->setSpacing(7);

    auto* header = new QHBoxLayout;
    header->setSpacing(7);
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::symbolPixmap(look_.symbol, 10.5, accent));
    header->addWidget(icon);
    role_ = new QLabel(QString::fromStdString(turn_.role).toUpper(), this);
    role_->setFont(ui::uiFont(10, QFont::Bold, ui::FontDesign::monospaced));
    role_->setStyleSheet(QStringLiteral("color:%1").arg(accent.name()));
    header->addWidget(role_);
    auto* seq = new QLabel(QStringLiteral("#%1").arg(turn_.seq), this);
    seq->setFont(ui::uiFont(10, QFont::Normal, ui::FontDesign::monospaced));
    seq->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(seq);
    header->addStretch(1);
    // No daemon time, no age: never a made-up "just now".
    age_ = new QLabel(turn_.timestamp >= 1 ? ui::QuorTheme::formatRelativeAge(turn_.timestamp, now)
                                           : QString(),
                      this);
    age_->setFont(ui::uiFont(10.5));
    age_->setForegroundRole(QPalette::PlaceholderText);
    age_->setVisible(turn_.timestamp >= 1);
    header->addWidget(age_);
    column->addLayout(header);

    // Medium weight only for the exact role "user", as the daemon spells its own turns.
    // Wrapping a label's text is laid out again at every width asked of it: a very long
    // summary shows its start until asked for the whole.
    const QString summary = QString::fromStdString(turn_.summary);
    const bool clipped = summary.size() > summaryShown;
    qsizetype cut = summaryShown;
    if (clipped && summary.at(cut - 1).isHighSurrogate()) --cut;
    summary_ = linkedLabel(clipped ? summary.left(cut) + QStringLiteral("…") : summary, 12.5,
                           turn_.role == "user" ? QFont::Medium : QFont::Normal, this);
    summary_->setObjectName(QStringLiteral("turnSummary"));
    const auto forward = [this](const QString& link) { emit linkActivated(QUrl(link)); };
    connect(summary_, &QLabel::linkActivated, this, forward);
    column->addWidget(summary_);
    if (clipped) {
        showWhole_ = new QPushButton(tr("Show all %L1 characters").arg(summary.size()), this);
        showWhole_->setFlat(true);
        showWhole_->setFont(ui::uiFont(11));
        showWhole_->setCursor(Qt::PointingHandCursor);
        connect(showWhole_, &QPushButton::clicked, this, [this, summary] {
            ui::setLinkedText(*summary_, summary);
            showWhole_->hide();
        });
        column->addWidget(showWhole_, 0, Qt::AlignLeft);
    }
    if (turn_.detail && !turn_.detail->empty()) {
        detail_ = linkedLabel(QString::fromStdString(*turn_.detail), 11.5, QFont::Normal, this);
        detail_->setForegroundRole(QPalette::PlaceholderText);
        connect(detail_, &QLabel::linkActivated, this, forward);
        column->addWidget(detail_);
    }
    if (turn_.diff && !turn_.diff->empty()) {
        diff_ = new QPlainTextEdit(QString::fromStdString(*turn_.diff), this);
        diff_->setReadOnly(true);
        diff_->setFont(ui::uiFont(11, QFont::Normal, ui::FontDesign::monospaced));
        diff_->setLineWrapMode(QPlainTextEdit::NoWrap);
        const int lines = std::min<int>(diff_->document()->blockCount(), 14);
        diff_->setFixedHeight(lines * diff_->fontMetrics().lineSpacing() + 12);
        column->addWidget(diff_);
    }
    ui::repaintOnAppearanceChange(this);
}

void TurnCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = ui::Theme::shared().appearance();
    const QColor fill = look_.background ? look_.background->resolve(appearance, 0.06)
                                         : palette().color(QPalette::Base);
    const QColor outline = ui::systemColor(ui::SystemColor::primary, appearance);
    QColor line = outline;
    line.setAlphaF(0.08f);
    ui::paintTintedShape(painter, QRectF(rect()), 8, fill, line, 0.5);
}

}  // namespace quorlex::agents
