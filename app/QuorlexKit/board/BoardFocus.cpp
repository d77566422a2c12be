#include "board/BoardFocus.hpp"

#include <QApplication>

namespace quorlex::board {

void BoardFocus::focusSearch() {
    // A sheet up keeps the keyboard, whether the find came from Ctrl+F or the menu.
    if (!search || QApplication::activeModalWidget()) return;
    if (revealSearch) revealSearch();
    search->setFocus(Qt::ShortcutFocusReason);
    search->selectAll();
}

}  // namespace quorlex::board
