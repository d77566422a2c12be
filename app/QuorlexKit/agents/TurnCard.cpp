/*
 * Builds the card for one turn of a session: a header with icon, role, number and age, then the
 * summary and, when present, the detail and the diff. The constructor makes all the widgets from
 * the card's own copy of the turn; afterwards only setNow and the buttons for the whole text
 * change them. Long texts are cut by textStart and paired with a button from addShowWholeButton,
 * both using the same limit. The role's look supplies the accent in the header and the tint that
 * paintEvent lays behind everything.
 */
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

// The role is matched regardless of case, and any role not named here gets the last look. A look
// without a background makes paintEvent fall back to the palette's base color.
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

QString textStart(const QString& whole, qsizetype shown) {
    if (whole.size() <= shown) return whole;
    qsizetype cut = shown;
    // Sizes count UTF-16 units, so a cut could fall between the two halves of a character such as
    // an emoji. With a limit of 5 and a pair at positions 4 and 5, the cut moves back to 4 and
    // drops the character whole.
    if (cut > 0 && whole.at(cut - 1).isHighSurrogate()) --cut;
    return whole.left(cut) + QStringLiteral("…");
}

namespace {

QString shownStart(const QString& whole) { return textStart(whole, TurnCard::shownCharacters); }

QLabel* linkedLabel(const QString& text, qreal size, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    ui::setLinkedText(*label, text);
    label->setWordWrap(true);
    // Makes the text selectable and its links clickable; the constructor connects the label's
    // signal to pass them on as the card's own.
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setFont(ui::uiFont(size, weight));
    return label;
}

}  // namespace

// The look is taken from the member, since the parameter has already been moved from. That relies
// on turn_ being declared before look_, because members are initialized in order of declaration.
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
    // Wrapping a label's text is laid out again at every width asked of it, and a long diff
    // is laid out whole: a very long text shows its start until asked for the whole.
    const auto forward = [this](const QString& link) { emit linkActivated(QUrl(link)); };
    const QString summary = QString::fromStdString(turn_.summary);
    summary_ = linkedLabel(shownStart(summary), 12.5,
                           turn_.role == "user" ? QFont::Medium : QFont::Normal, this);
    summary_->setObjectName(QStringLiteral("turnSummary"));
    connect(summary_, &QLabel::linkActivated, this, forward);
    column->addWidget(summary_);
    // The text is captured by value because the button may be clicked long after the constructor's
    // locals are gone. QString shares its data, so the copy is cheap.
    showWhole_ = addShowWholeButton(summary, *column, [this, summary] {
        ui::setLinkedText(*summary_, summary);
    });
    if (turn_.detail && !turn_.detail->empty()) {
        const QString detail = QString::fromStdString(*turn_.detail);
        detail_ = linkedLabel(shownStart(detail), 11.5, QFont::Normal, this);
        detail_->setForegroundRole(QPalette::PlaceholderText);
        connect(detail_, &QLabel::linkActivated, this, forward);
        column->addWidget(detail_);
        showWholeDetail_ = addShowWholeButton(detail, *column, [this, detail] {
            ui::setLinkedText(*detail_, detail);
        });
    }
    if (turn_.diff && !turn_.diff->empty()) {
        const QString diff = QString::fromStdString(*turn_.diff);
        diff_ = new QPlainTextEdit(this);
        diff_->setReadOnly(true);
        diff_->setFont(ui::uiFont(11, QFont::Normal, ui::FontDesign::monospaced));
        diff_->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Captures only the card, not any local, since a copy of it lives on in the button's
        // handler. Height is set together with the text, so the box grows when the whole diff
        // replaces its start.
        const auto showDiff = [this](const QString& text) {
            diff_->setPlainText(text);
            // Lines do not wrap here, so one block is one line. At a line spacing of 15, a diff of
            // 3 lines is 57 points high and one of 40 stops at 14 lines, 222 points, and scrolls.
            const int lines = std::min<int>(diff_->document()->blockCount(), 14);
            diff_->setFixedHeight(lines * diff_->fontMetrics().lineSpacing() + 12);
        };
        showDiff(shownStart(diff));
        column->addWidget(diff_);
        showWholeDiff_ = addShowWholeButton(diff, *column, [showDiff, diff] { showDiff(diff); });
    }
    ui::repaintOnAppearanceChange(this);
}

QPushButton* TurnCard::addShowWholeButton(const QString& whole, QVBoxLayout& column,
                                       std::function<void()> showWhole) {
    // The same comparison as in textStart: a text exactly at the limit is shown whole and gets no
    // button. Callers must expect null for such short texts.
    if (whole.size() <= shownCharacters) return nullptr;
    auto* button = new QPushButton(tr("Show all %L1 characters").arg(whole.size()), this);
    button->setFlat(true);
    button->setFont(ui::uiFont(11));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [button, showWhole = std::move(showWhole)] {
        showWhole();
        // Hidden and not deleted, so the pointer handed to the caller stays valid.
        button->hide();
    });
    column.addWidget(button, 0, Qt::AlignLeft);
    return button;
}

// Uses the constructor's own test for a known time, so a card without one keeps its empty, hidden
// age label.
void TurnCard::setNow(std::int64_t now) {
    if (turn_.timestamp >= 1) age_->setText(ui::QuorTheme::formatRelativeAge(turn_.timestamp, now));
}

void TurnCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = ui::Theme::shared().appearance();
    // Colors are resolved at each paint, so a repaint after an appearance change picks up the new
    // ones. User and system turns get a faint tint of their own color at 0.06.
    const QColor fill = look_.background ? look_.background->resolve(appearance, 0.06)
                                         : palette().color(QPalette::Base);
    const QColor outline = ui::systemColor(ui::SystemColor::primary, appearance);
    QColor line = outline;
    line.setAlphaF(0.08f);
    ui::paintTintedShape(painter, QRectF(rect()), 8, fill, line, 0.5);
}

}  // namespace quorlex::agents
