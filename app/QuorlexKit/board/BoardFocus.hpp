// Hands the keyboard between the archive's search field and its grid. The workspace keeps one
// for its life and points it at the field and the grid it shows.
#pragma once

#include <functional>

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

namespace quorlex::board {

class BoardFocus {
  public:
    QPointer<QLineEdit> search;
    QPointer<QWidget> grid;
    // Run before the field takes the keyboard, so that it is on screen to take it.
    std::function<void()> revealSearch;

    // Gives the search field the keyboard with its text selected; nothing when the field is
    // gone or while a sheet is up.
    void focusSearch();
};

}  // namespace quorlex::board
