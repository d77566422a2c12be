// The placeholder the board's views show where a list has nothing: a centred symbol over a
// title, both in the placeholder colour.
#pragma once

#include <QString>

class QWidget;

namespace quorlex::board {

QWidget* emptyState(const QString& name, const QString& symbol, const QString& title,
                    QWidget* parent);
// Shows `symbol` and `title` on a placeholder made by emptyState.
void showEmptyState(QWidget* state, const QString& symbol, const QString& title);

}  // namespace quorlex::board
