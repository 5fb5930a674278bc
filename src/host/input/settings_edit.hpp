#pragma once
// Puts new key and pad bindings into the text of a settings file the player may have written
// by hand: the [keys] and [pads] lines that bind controls (and the layout) are replaced, and
// every other line, comments and all, stays where it was.
#include <string>
#include <string_view>

#include "host/input/key_bindings.hpp"
#include "host/input/pad_bindings.hpp"

namespace nd::input {

// `text` must be a settings file that reads; the result reads back as `layout`, `keys` and
// `pads`, with the rest of `text`'s settings as they were. A control that keeps its layout's
// keys (or the pads' defaults) gets no line.
std::string WithBindings(std::string_view text, Layout layout, const KeyBindings& keys,
                         const PadBindings& pads);

}  // namespace nd::input
