/*
 * Turns a browser key position name into a PC key with one constant table and a front-to-back
 * search of it. Plain set 1 codes stand in the table as they are, the grey keys go through a small
 * helper that adds the extended mark, and two keys use ready-made constants from the input header.
 * Nothing here changes at run time, so a lookup depends on its argument alone and needs no setup
 * before it.
 */
#include "host/web/key_codes.hpp"

namespace nd::web {

namespace {

using input::kExtended;
using input::PcKey;

// The names are views of string literals, which live as long as the program, so an entry owns
// nothing and the table can be constexpr.
struct Entry {
  std::string_view code;
  PcKey key;
};

// Marks a code as extended, so that two keys sharing a base code stay apart: 0x1C alone is Enter,
// while E(0x1C) is NumpadEnter. The OR yields an int, hence the cast back to PcKey.
constexpr PcKey E(uint8_t code) {
  return static_cast<PcKey>(kExtended | code);
}

// The 101/102-key keyboard, scan code set 1 as the keyboard controller hands it on.
constexpr Entry kEntries[] = {
    {"Escape", 0x01},
    {"Digit1", 0x02},
    {"Digit2", 0x03},
    {"Digit3", 0x04},
    {"Digit4", 0x05},
    {"Digit5", 0x06},
    {"Digit6", 0x07},
    {"Digit7", 0x08},
    {"Digit8", 0x09},
    {"Digit9", 0x0A},
    {"Digit0", 0x0B},
    {"Minus", 0x0C},
    {"Equal", 0x0D},
    {"Backspace", 0x0E},
    {"Tab", 0x0F},
    {"KeyQ", 0x10},
    {"KeyW", 0x11},
    {"KeyE", 0x12},
    {"KeyR", 0x13},
    {"KeyT", 0x14},
    {"KeyY", 0x15},
    {"KeyU", 0x16},
    {"KeyI", 0x17},
    {"KeyO", 0x18},
    {"KeyP", 0x19},
    {"BracketLeft", 0x1A},
    {"BracketRight", 0x1B},
    {"Enter", 0x1C},
    {"ControlLeft", 0x1D},
    {"KeyA", 0x1E},
    {"KeyS", 0x1F},
    {"KeyD", 0x20},
    {"KeyF", 0x21},
    {"KeyG", 0x22},
    {"KeyH", 0x23},
    {"KeyJ", 0x24},
    {"KeyK", 0x25},
    {"KeyL", 0x26},
    {"Semicolon", 0x27},
    {"Quote", 0x28},
    {"Backquote", 0x29},
    {"ShiftLeft", 0x2A},
    {"Backslash", 0x2B},  // also the ISO keyboard's key beside Enter
    {"KeyZ", 0x2C},
    {"KeyX", 0x2D},
    {"KeyC", 0x2E},
    {"KeyV", 0x2F},
    {"KeyB", 0x30},
    {"KeyN", 0x31},
    {"KeyM", 0x32},
    {"Comma", 0x33},
    {"Period", 0x34},
    {"Slash", 0x35},
    {"ShiftRight", 0x36},
    {"NumpadMultiply", 0x37},
    {"AltLeft", 0x38},
    {"Space", 0x39},
    {"CapsLock", 0x3A},
    {"F1", 0x3B},
    {"F2", 0x3C},
    {"F3", 0x3D},
    {"F4", 0x3E},
    {"F5", 0x3F},
    {"F6", 0x40},
    {"F7", 0x41},
    {"F8", 0x42},
    {"F9", 0x43},
    {"F10", 0x44},
    {"NumLock", 0x45},
    {"ScrollLock", 0x46},
    {"Numpad7", 0x47},
    {"Numpad8", 0x48},
    {"Numpad9", 0x49},
    {"NumpadSubtract", 0x4A},
    {"Numpad4", 0x4B},
    {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},
    {"NumpadAdd", 0x4E},
    {"Numpad1", 0x4F},
    {"Numpad2", 0x50},
    {"Numpad3", 0x51},
    {"Numpad0", 0x52},
    {"NumpadDecimal", 0x53},
    {"IntlBackslash", 0x56},
    {"F11", 0x57},
    {"F12", 0x58},
    // The grey keys of the enhanced keyboard: 0xE0, then the code of the key they copy.
    {"NumpadEnter", E(0x1C)},
    {"ControlRight", E(0x1D)},
    {"NumpadDivide", E(0x35)},
    {"AltRight", E(0x38)},
    {"Home", E(0x47)},
    {"ArrowUp", E(0x48)},
    {"PageUp", E(0x49)},
    {"ArrowLeft", E(0x4B)},
    {"ArrowRight", E(0x4D)},
    {"End", E(0x4F)},
    {"ArrowDown", E(0x50)},
    {"PageDown", E(0x51)},
    {"Insert", E(0x52)},
    {"Delete", E(0x53)},
    {"MetaLeft", E(0x5B)},
    {"MetaRight", E(0x5C)},
    {"ContextMenu", E(0x5D)},
    {"PrintScreen", input::kPrintScreen},
    {"Pause", input::kPause},
};

}  // namespace

// The match is exact, in case and length: "KeyQ" gives 0x10, but "keyq", "Key" and an empty name
// run through the whole table and give kNoKey. WebInput tests for that value to ignore a key.
input::PcKey PcKeyForCode(std::string_view code) {
  for (const Entry& e : kEntries) {
    if (e.code == code) return e.key;
  }
  return input::kNoKey;
}

}  // namespace nd::web
