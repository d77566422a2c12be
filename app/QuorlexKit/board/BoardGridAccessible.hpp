// The board grid to assistive technology: the grid is drawn by hand, so each header and tile
// is offered as an element of its own (a tile as a button that opens its record).
#pragma once

namespace quorlex::board {

// Installs, once, the factory that gives every board grid its accessible elements.
void installGridAccessibility();

}  // namespace quorlex::board
