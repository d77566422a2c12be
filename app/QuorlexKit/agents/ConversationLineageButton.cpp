/*
 * Words a conversation's lineage and token usage as a title and a tool tip, and shows them on a
 * tool button. setLineage reduces its input to an appearance, and touches the widget only when
 * that differs from the last one. The same appearance decides whether a click is passed on as
 * openRequested.
 */
#include "agents/ConversationLineageButton.hpp"

#include <QDateTime>
#include <QLocale>

#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::agents {

namespace {

const QString dot = QStringLiteral(" \u00b7 ");

}  // namespace

// A missing count and a count of 1 read the same. A count of 3 with the usage label "12k" gives "3
// chats · 12k".
QString lineageTitle(const ConversationLineage& lineage,
                     const std::optional<ConversationUsageSummary>& usage) {
    QString title = !lineage.count || *lineage.count == 1
                        ? QStringLiteral("Account history")
                        : QString::number(*lineage.count) + QStringLiteral(" chats");
    if (usage) title += dot + QString::fromStdString(usage->label);
    return title;
}

// Builds up to three lines: the move, the usage help if there is one, and whether earlier
// conversations can be opened. Equal labels mean that the account did not change, so the text says
// resumed instead of switched.
QString lineageHelp(const ConversationLineage& lineage,
                    const std::optional<ConversationUsageSummary>& usage) {
    const QString from = QString::fromStdString(lineage.from);
    const QString to = QString::fromStdString(lineage.to);
    // The switch time is in seconds since the epoch and is shown in local time, in the short
    // format of the user's locale.
    const QString when = QLocale().toString(QDateTime::fromSecsSinceEpoch(lineage.switchedAt),
                                            QLocale::ShortFormat);
    QStringList lines;
    lines << (from == to ? QStringLiteral("Resumed on %1").arg(to)
                         : QStringLiteral("Switched from %1 to %2").arg(from, to)) +
                 QStringLiteral(" on ") + when + QLatin1Char('.');
    if (usage) lines << QString::fromStdString(usage->help);
    lines << (lineage.open ? QStringLiteral("Open earlier conversations, terminals and saved drafts.")
                           : QStringLiteral("Earlier sessions are unavailable on this connection."));
    return lines.join(QLatin1Char('\n'));
}

// Keeps only whether something can be opened, not what. A lineage that differs in its target alone
// is not redrawn, and since openRequested carries no target, the receiver has to look it up
// itself.
LineageAppearance LineageAppearance::of(const ConversationLineage& lineage,
                                        const std::optional<ConversationUsageSummary>& usage) {
    return {lineage.count, lineage.from,  lineage.to,
            lineage.switchedAt, usage, lineage.open.has_value()};
}

ConversationLineageButton::ConversationLineageButton(QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("lineageButton"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIcon(ui::symbolIcon(QStringLiteral("text.bubble")));
    setFont(ui::uiFont(12));
    setForegroundRole(QPalette::PlaceholderText);
    // Hidden from the start to match the empty appearance: a first call without a lineage counts
    // as no change and would not hide it.
    hide();
    connect(this, &QToolButton::clicked, this, [this] {
        // The mouse attribute set below stops only mouse input, so a click triggered from code is
        // checked here.
        if (opens()) emit openRequested();
    });
}

void ConversationLineageButton::setLineage(const std::optional<ConversationLineage>& lineage,
                                           const std::optional<ConversationUsageSummary>& usage) {
    std::optional<LineageAppearance> next;
    if (lineage) next = LineageAppearance::of(*lineage, usage);
    if (next == appearance_) return;
    appearance_ = std::move(next);
    setVisible(lineage.has_value());
    // The old text stays on the hidden button. The appearance is now empty, so the next lineage
    // differs from it and rewrites everything.
    if (!lineage) return;
    setText(lineageTitle(*lineage, usage));
    setToolTip(lineageHelp(*lineage, usage));
    const bool canOpen = appearance_->canOpen;
    // Without an open action it stands as a label: no clicks, no focus.
    setAttribute(Qt::WA_TransparentForMouseEvents, !canOpen);
    setFocusPolicy(canOpen ? Qt::TabFocus : Qt::NoFocus);
    setCursor(canOpen ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleDescription(canOpen ? tr("Open earlier conversations") : QString());
}

}  // namespace quorlex::agents
