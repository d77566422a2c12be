/*
 * Builds a centred placeholder of a symbol over a title and lets its content be changed later.
 * emptyState creates the two labels under fixed object names, and showEmptyState finds them again
 * by those names.
 */
#include "board/BoardEmptyState.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/Symbols.hpp"

namespace quorlex::board {

// `state` must come from emptyState, since the labels found are used without a null check.
void showEmptyState(QWidget* state, const QString& symbol, const QString& title) {
    auto* glyph = state->findChild<QLabel*>(QStringLiteral("emptySymbol"));
    auto* label = state->findChild<QLabel*>(QStringLiteral("emptyTitle"));
    label->setText(title);
    // The glyph remembers its symbol in a property, so a change of title alone does not render the
    // pixmap again.
    if (glyph->property("symbol").toString() == symbol) return;
    glyph->setProperty("symbol", symbol);
    glyph->setPixmap(ui::symbolPixmap(symbol, 34, label->palette().color(QPalette::PlaceholderText),
                                      state->devicePixelRatioF()));
}

QWidget* emptyState(const QString& name, const QString& symbol, const QString& title,
                    QWidget* parent) {
    auto* state = new QWidget(parent);
    state->setObjectName(name);
    auto* column = new QVBoxLayout(state);
    column->setSpacing(10);
    column->addStretch(1);
    auto* glyph = new QLabel(state);
    glyph->setObjectName(QStringLiteral("emptySymbol"));
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph);
    auto* label = new QLabel(state);
    label->setObjectName(QStringLiteral("emptyTitle"));
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    column->addWidget(label);
    column->addStretch(1);
    // Runs last because it looks up both labels by name.
    showEmptyState(state, symbol, title);
    return state;
}

}  // namespace quorlex::board
