#include "host/input/settings_edit.hpp"

#include <vector>

namespace nd::input {

namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

// "[keys]" -> "keys"; not a section line -> empty.
std::string SectionOf(const std::string& line) {
  if (line.size() < 2 || line.front() != '[') return {};
  size_t close = line.find(']');
  return close == std::string::npos ? std::string() : Trim(line.substr(1, close - 1));
}

// The name a "name = value" line sets, or empty.
std::string NameOf(const std::string& line) {
  if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') return {};
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
}

template <typename Item>
std::string List(const std::vector<Item>& items, std::string (*nameOf)(Item)) {
  if (items.empty()) return "none";
  std::string out;
  for (Item i : items) {
    if (!out.empty()) out += ", ";
    out += nameOf(i);
  }
  return out;
}

struct Section {
  const char* name;
  std::vector<std::string> lines;  // what the section now holds of the bindings
  bool (*ours)(const std::string& name);
  bool written = false;
};

}  // namespace

std::string WithBindings(std::string_view text, Layout layout, const KeyBindings& keys,
                         const PadBindings& pads) {
  Section keySection{
      "keys", {}, [](const std::string& n) { return n == "layout" || FindControl(n).has_value(); }};
  Section padSection{"pads", {}, [](const std::string& n) { return FindControl(n).has_value(); }};
  keySection.lines.push_back(std::string("layout = ") + LayoutName(layout));
  const KeyBindings layoutKeys(layout);
  const PadBindings defaultPads;
  for (Control c = 0; c < kControls; ++c) {
    if (keys.KeysOf(c) != layoutKeys.KeysOf(c)) {
      keySection.lines.push_back(ControlName(c) + " = " + List(keys.KeysOf(c), UsageName));
    }
    if (pads.InputsOf(c) != defaultPads.InputsOf(c)) {
      padSection.lines.push_back(ControlName(c) + " = " + List(pads.InputsOf(c), PadInputName));
    }
  }

  // Line by line: the bindings' old lines go, the new ones go after the last line of their
  // section that is not blank, and a section the file lacks is added at its end.
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::vector<std::string> out;
  Section* current = nullptr;
  size_t insertAt = 0;
  auto flush = [&] {
    if (!current || current->written) return;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), current->lines.begin(),
               current->lines.end());
    current->written = true;
  };
  for (const std::string& raw : lines) {
    const std::string line = Trim(raw);
    if (std::string section = SectionOf(line); !section.empty()) {
      flush();
      current = nullptr;
      // A section named twice loses its old bindings both times, and gets the new ones once.
      for (Section* s : {&keySection, &padSection}) {
        if (section == s->name) current = s;
      }
      out.push_back(raw);
      insertAt = out.size();
      continue;
    }
    if (current && current->ours(NameOf(line))) continue;
    out.push_back(raw);
    if (current && !line.empty()) insertAt = out.size();
  }
  flush();
  for (Section* s : {&keySection, &padSection}) {
    if (s->written || s->lines.empty()) continue;
    if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
    out.push_back(std::string("[") + s->name + "]");
    out.insert(out.end(), s->lines.begin(), s->lines.end());
  }
  std::string result;
  for (const std::string& l : out) result += l + "\n";
  return result;
}

}  // namespace nd::input
