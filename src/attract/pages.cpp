/*
 * Draws the attract pages by XOR, so that a second identical call erases what the first drew.
 * AttractCycle pairs the calls, and what a page prints must not change in between. The ships are
 * shown through their drawn positions in the object table, which have to be set before each
 * toggle.
 */
#include "attract/pages.hpp"

#include "attract/texts.hpp"
#include "display/sprites.hpp"
#include "display/text.hpp"
#include "state/game_state.hpp"

namespace nd {
namespace {

// The pages borrow the ships' committed positions to show them; a new game sets them anew.
void PlaceShip(int slot, int16_t x, int16_t y) {
  ObjectTableData& o = g.ObjectTable;
  o.drawnX[slot] = x;
  o.drawnY[slot] = y;
  o.drawnHeading[slot] = 128;  // pointing left
}

void Print(const PlacedText& t) {
  PrintInline(t.at, t.text);
}

// The number goes on at the cursor PrintInline returns. Scores change only when a ship is
// destroyed in play, so both calls of TitlePage print the same digits.
void PrintScore(Cursor at, uint16_t score) {
  PrintDecimal(score, PrintInline(at, " = "));
}

}  // namespace

void TitlePage() {
  PrintInline({290, 144}, kVersionText);
  PrintInline({180, 160}, kCreditLine);
  PlaceShip(kLeftShip, 160, 176);
  ToggleLeftShip();
  PrintScore({170, 176}, g.scoreLeft);
  PlaceShip(kRightShip, 420, 176);
  ToggleRightShip();
  PrintScore({430, 176}, g.scoreRight);
}

void KeysPage() {
  for (const PlacedText& t : kKeysTitle) Print(t);
  Print(kLeftPlayerKeys);
  // Placed at every call, so the second toggle falls exactly on the first whichever page last
  // moved the ships.
  PlaceShip(kLeftShip, 260, 40);
  ToggleLeftShip();
  Print(kRightPlayerKeys);
  PlaceShip(kRightShip, 550, 40);
  ToggleRightShip();
  for (const PlacedText& t : kKeyChart) Print(t);
}

void InstructionsPage() {
  for (const PlacedText& t : kInstructionsTitle) Print(t);
  PrintInline({10, 32}, kInstructionsText);
}

void NoticePage() {
  PrintInline({10, 32}, kNoticeText);
}

}  // namespace nd
