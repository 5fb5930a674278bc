/*
 * Runs a window in which controls are rebound and the result saved. Each event goes from
 * RunToolWindow's callback to Setup::Handle, which changes the SetupModel and the SetupNote;
 * SetupPicture draws both afresh and keeps nothing itself. The note's waiting flag splits input
 * into two modes: picking a control, or taking the next key or pad input for it. Saving refuses
 * clashes and parses its own text before touching the file.
 */
#include "host/desktop/setup_screen.hpp"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/common/output_file.hpp"
#include "host/desktop/key_test_picture.hpp"
#include "host/desktop/text_cells.hpp"
#include "host/desktop/tool_window.hpp"
#include "host/input/settings.hpp"
#include "host/input/settings_edit.hpp"

namespace nd::desktop {

namespace {

using input::Control;
constexpr int kLeftColumn = 12, kRightColumn = 30, kFirstRow = 4, kMenuRow = 14;

std::string KeysText(const std::vector<input::Usage>& keys) {
  std::string out;
  for (input::Usage u : keys) out += (out.empty() ? "" : ",") + ShortKeyName(input::UsageName(u));
  return out.empty() ? "-" : out;
}

// Empty for no inputs, where KeysText gives a dash, so callers test first and leave out the
// separator.
std::string PadsText(const std::vector<input::PadInput>& pads) {
  std::string out;
  for (input::PadInput p : pads) out += (out.empty() ? "" : ",") + input::PadInputName(p);
  return out;
}

std::string Cell(const SetupModel& m, Control c) {
  std::string text = (m.Clashing(c) ? "!" : "") + KeysText(m.KeysOf(c));
  if (!m.PadsOf(c).empty()) text += " / " + PadsText(m.PadsOf(c));
  return text;
}

struct Span {
  int column, row, width;
};

// Controls are numbered left side first, then right, kActions each, then the menu, so the
// subtractions restart each block at its own first row. Menu cells go four to a row: m = 5 lands
// at column 14, row 15.
Span CellOf(Control c) {
  switch (input::SideOf(c)) {
    case input::Side::Left:
      return {kLeftColumn, kFirstRow + c, kRightColumn - kLeftColumn - 1};
    case input::Side::Right:
      return {kRightColumn, kFirstRow + c - input::kActions, kTextColumns - kRightColumn};
    case input::Side::Menu:
      break;
  }
  int m = c - 2 * input::kActions;
  return {(m % 4) * 14, kMenuRow + m / 4, 13};  // a cell apart
}

}  // namespace

// PrintCells flips pixels instead of setting them, so the picture starts cleared and two texts
// must not share a cell.
Picture SetupPicture(const SetupModel& m, const SetupNote& note) {
  Picture p{};
  PrintCells(
      p, 0, 0,
      std::string("NOVADUEL setup          layout: ") + input::LayoutName(m.Layout()) + " (Tab)");
  PrintCells(p, 0, 1, "Arrows pick; Enter binds, Ins adds, Del clears a control.");
  PrintCells(p, 0, 2, "S saves, Esc leaves without saving.");
  PrintControlTableFrame(p);
  for (Control c = 0; c < input::kControls; ++c) {
    Span s = CellOf(c);
    std::string text = Cell(m, c);
    if (input::SideOf(c) == input::Side::Menu) {  // too narrow for its pad: that goes below
      // Drops the first five characters of the name, which must be at least that long or substr
      // throws.
      text = input::ControlName(c).substr(5) + " " + (m.Clashing(c) ? "!" : "") +
             KeysText(m.KeysOf(c));
    }
    PrintCells(p, s.column, s.row, text, s.width, c == m.Picked());
  }
  const Control c = m.Picked();
  PrintCells(p, 0, 16,
             input::ControlName(c) + " (" + input::ControlMeaning(c) +
                 "): " + KeysText(m.KeysOf(c)) +
                 (m.PadsOf(c).empty() ? "" : "; pad " + PadsText(m.PadsOf(c))));
  PrintCells(p, 0, 17, note.line, 0, note.waiting);
  std::vector<std::string> clashes = m.Clashes();
  if (!clashes.empty()) {
    PrintCells(p, 0, 18,
               "! " + clashes.front() +
                   (clashes.size() > 1 ? " (+" + std::to_string(clashes.size() - 1) + ")" : ""));
  }
  return p;
}

namespace {

// Reads up to one byte past the limit, so an oversized file stays longer than kSettingsLimit
// instead of passing as one that fits; gcount then trims the buffer to what was read.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(input::kSettingsLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

class Setup {
 public:
  Setup(const DesktopOptions& o) : options_(o), model_(o.layout, o.keys, o.pads) {
    note_.line = "Pick a control and press Enter.";
  }

  // Anything but Going makes the callback in RunSetup return false; Failed also turns the exit
  // status into 1.
  enum class Outcome { Going, Left, Saved, Failed };

  Outcome Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        return Outcome::Left;
      case SDL_WINDOWEVENT:
        return e.window.event == SDL_WINDOWEVENT_CLOSE ? Outcome::Left : Outcome::Going;
      case SDL_CONTROLLERDEVICEADDED:
        // SDL reports pads already plugged in as added too, and sends button and axis events only
        // for opened ones.
        SDL_GameControllerOpen(e.cdevice.which);
        return Outcome::Going;
      case SDL_CONTROLLERBUTTONDOWN:
        if (note_.waiting) Bound(model_.BindPad(e.cbutton.button, adding_));
        return Outcome::Going;
      case SDL_CONTROLLERAXISMOTION:
        // A stick at rest can send small values, so only a push past kAxisPress counts; its sign
        // picks the direction bound. The first such event ends the waiting, so the rest of the
        // push is ignored.
        if (note_.waiting && std::abs(e.caxis.value) > input::kAxisPress) {
          Bound(model_.BindPad(input::AxisInput(e.caxis.axis, e.caxis.value < 0), adding_));
        }
        return Outcome::Going;
      case SDL_KEYDOWN:
        // Without this, Enter held a moment too long would bind itself to the control it just
        // opened the prompt for.
        if (e.key.repeat) return Outcome::Going;
        return Key(e.key.keysym.scancode);
      default:
        return Outcome::Going;
    }
  }

  Picture Screen() const { return SetupPicture(model_, note_); }

 private:
  void Bound(const std::string& said) { note_ = {said, false}; }

  Outcome Key(SDL_Scancode sc) {
    // While waiting, keys lose their usual meaning here: S or Tab is bound like any other, and
    // Escape cancels, so it cannot be bound.
    if (note_.waiting) {
      if (sc == SDL_SCANCODE_ESCAPE) {
        note_ = {"Nothing bound.", false};
      } else {
        // SDL scancodes follow the USB keyboard usage numbers, hence the plain cast.
        Bound(model_.BindKey(static_cast<input::Usage>(sc), adding_));
      }
      return Outcome::Going;
    }
    switch (sc) {
      case SDL_SCANCODE_ESCAPE:
        return Outcome::Left;
      case SDL_SCANCODE_UP:
        model_.Move(-1, 0);
        break;
      case SDL_SCANCODE_DOWN:
        model_.Move(1, 0);
        break;
      case SDL_SCANCODE_LEFT:
        model_.Move(0, -1);
        break;
      case SDL_SCANCODE_RIGHT:
        model_.Move(0, 1);
        break;
      case SDL_SCANCODE_RETURN:
      case SDL_SCANCODE_KP_ENTER:
      case SDL_SCANCODE_INSERT:
        adding_ = sc == SDL_SCANCODE_INSERT;
        note_ = {std::string(adding_ ? "Another" : "A") + " key or pad button for " +
                     input::ControlName(model_.Picked()) + " (Esc: none)",
                 true};
        break;
      case SDL_SCANCODE_DELETE:
      case SDL_SCANCODE_BACKSPACE:
        model_.Clear();
        note_ = {input::ControlName(model_.Picked()) + " has no key now.", false};
        break;
      case SDL_SCANCODE_TAB:
        model_.UseLayout(model_.Layout() == input::Layout::Classic ? input::Layout::Laptop
                                                                   : input::Layout::Classic);
        note_ = {std::string("Every key as the ") + input::LayoutName(model_.Layout()) +
                     " layout has it.",
                 false};
        break;
      case SDL_SCANCODE_S:
        return Save();
      default:
        break;
    }
    return Outcome::Going;
  }

  // Refusals before the write return Going, so the edits stay on screen to be mended; a failed
  // write ends the setup with Failed.
  Outcome Save() {
    // Keys and Pads may only be called without clashes, so this check comes first.
    std::vector<std::string> clashes = model_.Clashes();
    if (!clashes.empty()) {
      note_ = {"Not saved: give " + clashes.front() + " keys apart.", false};
      return Outcome::Going;
    }
    const std::string& path = options_.settingsPath;
    std::error_code ec;
    const std::string before = std::filesystem::exists(path, ec) ? ReadWhole(path) : "";
    std::string text = input::WithBindings(before, model_.Layout(), model_.Keys(), model_.Pads());
    try {
      input::ParseSettings(text, path);  // what is written must read back
    } catch (const input::SettingsError& e) {
      note_ = {std::string("Not saved: ") + e.what(), false};
      return Outcome::Going;
    }
    // An error here is left to the write below, which cannot succeed without the directory.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (std::string error = host::WriteWholeFile(path, text); !error.empty()) {
      std::fprintf(stderr, "novaduel: --setup: %s\n", error.c_str());
      note_ = {"Not saved: " + error, false};
      return Outcome::Failed;
    }
    std::printf("Settings written to %s\n", path.c_str());
    return Outcome::Saved;
  }

  // A reference: the options must outlive this object.
  const DesktopOptions& options_;
  SetupModel model_;
  SetupNote note_;
  bool adding_ = false;
};

}  // namespace

// The status is also 1 when the window cannot be opened.
int RunSetup(const WindowConfig& config, const DesktopOptions& options) {
  Window window;
  if (!OpenToolWindow(window, config)) return 1;
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
  Setup setup(options);
  Setup::Outcome outcome = Setup::Outcome::Going;
  RunToolWindow(
      window, [&] { return setup.Screen(); },
      [&](const SDL_Event& e) {
        // Kept outside the lambda because the loop is told only whether to go on, while the code
        // after it needs the reason.
        outcome = setup.Handle(e);
        return outcome == Setup::Outcome::Going;
      });
  if (outcome == Setup::Outcome::Left) std::printf("Nothing saved\n");
  std::fflush(stdout);
  window.Close();
  SDL_Quit();
  return outcome == Setup::Outcome::Failed ? 1 : 0;
}

}  // namespace nd::desktop
