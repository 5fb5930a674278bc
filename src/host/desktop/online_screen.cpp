/*
 * Draws the online window as rows of text cells and runs it until the player chooses or leaves.
 * OnlinePicture builds the whole picture afresh from the model and keeps no state of its own.
 * RunOnline hands RunToolWindow two callbacks, one that draws the model and one that feeds events
 * to OnlineInput, which changes it. Game controllers and text input are switched on for this
 * window and off again when it ends.
 */
#include "host/desktop/online_screen.hpp"

#include <SDL.h>

#include "host/desktop/online_input.hpp"
#include "host/desktop/text_cells.hpp"
#include "host/desktop/tool_window.hpp"
#include "host/net/room_code.hpp"

namespace nd::desktop {

namespace {

using Item = OnlineModel::Item;

// The four items take rows 5 to 8, the explanation starts at row 10 and the message at row 16. The
// longest label, "> Watch room", has 12 characters, so a width of 13 leaves one blank before the
// field.
constexpr int kLabelWidth = 13, kFirstItem = 5, kAboutRow = 10, kLineRow = 16;

const char* Label(Item item) {
  switch (item) {
    case Item::NewRoom:
      return "New room";
    case Item::Join:
      return "Join room";
    case Item::Watch:
      return "Watch room";
    case Item::Server:
      break;
  }
  return "Server";
}

std::string About(const OnlineModel& m) {
  switch (m.Picked()) {
    case Item::NewRoom:
      return "Makes a room on the server and shows its code: give it to the other player, who "
             "joins with it. You fly the left ship.";
    case Item::Join:
      return "Joins the room whose code the other player gave you (any case, with or without "
             "the dash). You fly the right ship.";
    case Item::Watch:
      return "Watches a room's game from its start, about 1.5 s behind the players. Nothing "
             "you press reaches them.";
    case Item::Server:
      break;
  }
  return "HOST or HOST:PORT tries UDP, then the WebSocket port beside it; ws://HOST[:PORT] "
         "and wss://HOST[:PORT] go to the WebSocket port, wss: with TLS.";
}

// Where the server comes from, or how to name one for good.
std::string ServerNote(const OnlineModel& m) {
  if (!m.ServerTyped()) return "The server is named by " + m.ServerFrom() + ".";
  std::string note = "To name it for good, put 'server = HOST[:PORT]' under [online]";
  return m.SettingsPath().empty() ? note + " in the settings file."
                                  : note + " in " + m.SettingsPath() + ".";
}

// The code as typed so far, with the dash and a place for each letter still to come; the cell
// where the next one goes.
std::string CodeField(const std::string& code, int& next) {
  // Missing letters show as '_'. For "K7QM4" the field is "K7QM-4___" and the next cell is 5 + 1 =
  // 6: from four letters on, the dash shifts the position by one. With three letters it is simply
  // 3, and a whole code gives -1, no cell.
  std::string shown = code;
  shown.resize(net::kRoomCodeLength, '_');
  next =
      code.size() >= net::kRoomCodeLength ? -1 : static_cast<int>(code.size() + (code.size() >= 4));
  return shown.substr(0, 4) + "-" + shown.substr(4);
}

void PrintItem(Picture& p, const OnlineModel& m, Item item, int row) {
  const bool picked = m.Picked() == item;
  const int width = kTextColumns - kLabelWidth;
  std::string field;
  int next = -1;
  switch (item) {
    case Item::NewRoom:
      field = "a room for you and the other player";
      break;
    case Item::Join:
    case Item::Watch:
      field = "code " + CodeField(m.Code(item), next);
      // Moves the position past the 5 characters of "code ".
      if (next >= 0) next += 5;
      break;
    case Item::Server:
      field = m.Server().empty() ? "" : m.Server();
      if (m.ServerTyped()) next = static_cast<int>(field.size());
      // A long name shows its last width - 1 characters, which leaves the final cell for the next
      // letter.
      if (field.size() >= static_cast<size_t>(width)) {  // the end, where the typing is
        field = field.substr(field.size() - static_cast<size_t>(width) + 1);
        next = width - 1;
      }
      if (m.Server().empty() && !picked) field = "none: pick this line and type one";
      break;
  }
  PrintCells(p, 0, row, std::string(picked ? "> " : "  ") + Label(item), kLabelWidth, picked);
  // The cell the next letter goes to stands out of the band, with the letter a pad offers.
  // (Cells are drawn over each other by inverting: each is printed once.)
  if (!picked || next < 0 || next >= width) {
    PrintCells(p, kLabelWidth, row, field, width, picked);
    return;
  }
  // Padding to the full width keeps both substr calls in range. When the marked cell is the last
  // one, at + 1 equals the length, which substr allows, and the third piece is empty.
  field.resize(static_cast<size_t>(width), ' ');
  const size_t at = static_cast<size_t>(next);
  PrintCells(p, kLabelWidth, row, field.substr(0, at), next, true);
  PrintCells(p, kLabelWidth + next, row, std::string(1, m.Offering() ? m.Offered() : '_'), 1);
  PrintCells(p, kLabelWidth + next + 1, row, field.substr(at + 1), width - next - 1, true);
}

}  // namespace

Picture OnlinePicture(const OnlineModel& m) {
  Picture p{};
  PrintCells(p, 0, 0, "NOVADUEL online: play through a match server");
  PrintCells(p, 0, 1, "Up and down pick, Enter chooses, Esc quits.");
  PrintCells(p, 0, 2, "Pad: up and down pick; left and right offer letters;");
  PrintCells(p, 0, 3, "A takes a letter or chooses, B erases, Back quits.");
  // A server named elsewhere is listed too, although Move does not stop on its row.
  const int last =
      static_cast<int>(m.ServerTyped() || !m.Server().empty() ? Item::Server : Item::Watch);
  for (int i = 0; i <= last; ++i) PrintItem(p, m, static_cast<Item>(i), kFirstItem + i);
  const int used = PrintWrapped(p, 0, kAboutRow, About(m), 3);
  // The note follows directly on the explanation and gets what is left above the message, less one
  // blank row: after 3 rows of explanation, 16 - 10 - 3 - 1 = 2.
  PrintWrapped(p, 0, kAboutRow + used, ServerNote(m), kLineRow - kAboutRow - used - 1);
  // A refusal is marked twice, by the "! " in front and by the flag passed for the drawing.
  PrintWrapped(p, 0, kLineRow, (m.Wrong() ? "! " : "") + m.Line(), kTextRows - kLineRow, m.Wrong());
  return p;
}

// The inner block is there for the order of things: OnlineInput's destructor closes the pads at
// its end, before the controller subsystem is shut down. The choice is copied out first because it
// lives in that object.
std::optional<OnlineChoice> RunOnline(Window& window, const DesktopOptions& options) {
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  std::optional<OnlineChoice> chosen;
  {
    OnlineInput online(options);
    // SDL_TEXTINPUT events, which carry the typed letters, come only while text input is on.
    SDL_StartTextInput();
    RunToolWindow(
        window, [&] { return OnlinePicture(online.Model()); },
        [&](const SDL_Event& e) { return online.Handle(e); });
    SDL_StopTextInput();
    chosen = online.Chosen();
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);  // the game's pads start afresh
  return chosen;
}

}  // namespace nd::desktop
