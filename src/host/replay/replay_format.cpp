/*
 * Turns the text of a replay into a Replay and back. ParseReplay gives the text to a Parser, which
 * takes it line by line, splits each line into tokens and lets the first token choose between
 * seed, key and end; a broken rule leaves as a ReplayError naming source and line. The order is
 * fixed: the header, at most one seed before the first key, keys whose times never go back, at
 * most one end. FormatReplay writes the same form, with FormatKeys falling back to raw bytes where
 * no key name fits.
 */
#include "host/replay/replay_format.hpp"

#include <cstring>

#include "host/replay/key_names.hpp"

namespace nd::host {

// Warnings play no part: a replay read from a cut-off file can equal one read from a whole file.
bool Replay::operator==(const Replay& other) const {
  if (seed != other.seed || endTick != other.endTick || keys.size() != other.keys.size()) {
    return false;
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].time != other.keys[i].time || keys[i].byte != other.keys[i].byte) return false;
  }
  return true;
}

namespace {

// Printable form of a token for a message: long or odd tokens must not flood the terminal.
std::string Quote(std::string_view token) {
  std::string out = "'";
  size_t shown = 0;
  for (char c : token) {
    // Counts bytes of the token, not of the output: 40 are shown whole and the 41st brings the
    // dots, while 40 unprintable bytes still come out as 160 characters.
    if (++shown > 40) {
      out += "...";
      break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out + "'";
}

// The lines that start with a digit: an upper bound of the keys, and near it in a recording.
size_t KeyLines(std::string_view text) {
  size_t lines = 0;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end; ++p) {
    lines += *p >= '0' && *p <= '9';
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!p) break;
  }
  return lines;
}

// Good for one Run: position, line number and seed flag are not reset, and the result is moved
// out. It holds only views, so text and source must outlive it; the tokens point into the text
// too.
class Parser {
 public:
  Parser(std::string_view text, std::string_view source) : text_(text), source_(source) {}

  Replay Run() {
    bool sawHeader = false;
    bool sawKey = false;
    uint64_t lastTime = 0;
    if (text_.size() > kMaxReplayBytes) {
      line_ = 1;
      Fail("larger than " + std::to_string(kMaxReplayBytes >> 20) + " MB");
    }
    // Nearly every line of a long replay is one key byte, or two for a grey arrow: room for
    // them all at once unless more than every fourth key is an arrow.
    const size_t lines = KeyLines(text_);
    // For 1000 key lines this is room for 1250 bytes, so 250 arrows fit; beyond that the vector
    // simply grows.
    replay_.keys.reserve(lines + lines / 4);
    std::string_view line;
    bool ended;
    while (NextLine(line, ended)) {
      if (line.size() > kMaxReplayLine) {
        Fail("line longer than " + std::to_string(kMaxReplayLine) + " bytes");
      }
      // The header is exempt: without its newline it is still checked below, so the header alone
      // makes a replay with no keys. A later line is dropped even if it reads well, since 'end 12'
      // may be the start of 'end 1234'; endTick then stays unset.
      if (!ended && sawHeader) {
        // Where writing stopped: whatever it holds may be a shortened time, key or end.
        replay_.warnings.push_back(std::string(source_) + ":" + std::to_string(line_) +
                                   ": warning: the last line is cut off; it is left out");
        break;
      }
      Split(line);
      if (!sawHeader) {
        // This comes before blank lines and '#' lines are skipped, so neither may stand above the
        // header.
        if (tokenCount_ < 1 || tokens_[0] != "novaduel-replay") {
          Fail("expected the header '" + std::string(kReplayHeader) + "' on the first line");
        }
        if (tokenCount_ != 2) Fail("the header is 'novaduel-replay 1'");
        if (tokens_[1] != "1") {
          Fail("replay version " + Quote(tokens_[1]) + " is not supported (only version 1)");
        }
        sawHeader = true;
        continue;
      }
      // The count must be tested first: Split does not clear tokens_, so after a blank line
      // tokens_[0] still holds the previous line's token.
      if (tokenCount_ == 0 || tokens_[0][0] == '#') continue;
      if (replay_.endTick) Fail("nothing may follow the 'end' line");
      std::string_view first = tokens_[0];
      if (first == "seed") {
        if (seenSeed_) Fail("the seed is given twice");
        if (sawKey) Fail("the seed must come before the first key");
        Expect(2, "seed N");
        uint64_t seed = Number(tokens_[1], kMaxSeed, "seed");
        replay_.seed = static_cast<uint32_t>(seed);
        seenSeed_ = true;
      } else if (first == "end") {
        Expect(2, "end T");
        uint64_t tick = Number(tokens_[1], kMaxTick, "end tick");
        // An end names a whole tick, so a last key at 100+5 refuses 'end 100' and accepts 'end
        // 101'.
        if (TickTime(tick) < lastTime) {
          Fail("the end at tick " + std::to_string(tick) + " lies before the last key at " +
               FormatTime(lastTime));
        }
        replay_.endTick = tick;
      } else if (first[0] >= '0' && first[0] <= '9') {
        uint64_t time = Time(first);
        // Equal times pass: several bytes may share one moment, as the two of a grey key do.
        if (time < lastTime) {
          Fail("time " + FormatTime(time) + " goes back before " + FormatTime(lastTime));
        }
        lastTime = time;
        Key(time);
        sawKey = true;
      } else {
        Fail("unknown item " + Quote(first) + " (expected seed, a time, or end)");
      }
    }
    if (!sawHeader) {
      // Reached only when the text has no line at all, since a first line either is the header or
      // has already failed.
      line_ = 1;
      Fail("empty file: expected the header '" + std::string(kReplayHeader) + "'");
    }
    return std::move(replay_);
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw ReplayError(std::string(source_) + ":" + std::to_string(line_) + ": " + message);
  }

  // `ended`: the line has its newline.
  bool NextLine(std::string_view& line, bool& ended) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    ended = end != std::string_view::npos;
    if (!ended) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    // Split does not take a CR for a blank, so it would stick to the last token and 'end 100' with
    // a CR would be a bad number.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++line_;
    return true;
  }

  // The first kKeptTokens tokens are kept; all are counted, for the checks of a line's form.
  void Split(std::string_view line) {
    tokenCount_ = 0;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
      while (p < end && (*p == ' ' || *p == '\t')) ++p;
      const char* start = p;
      while (p < end && *p != ' ' && *p != '\t') ++p;
      if (p > start) {
        if (tokenCount_ < kKeptTokens) {
          tokens_[tokenCount_] = std::string_view(start, static_cast<size_t>(p - start));
        }
        ++tokenCount_;
      }
    }
  }

  void Expect(size_t count, const char* form) const {
    if (tokenCount_ != count) Fail(std::string("expected '") + form + "'");
  }

  // A decimal number from 0 to `max`.
  uint64_t Number(std::string_view token, uint64_t max, const char* what) const {
    if (token.empty()) Fail(std::string("missing ") + what);
    uint64_t value = 0;
    for (char c : token) {
      if (c < '0' || c > '9') Fail(std::string("bad ") + what + " " + Quote(token));
      value = value * 10 + static_cast<uint64_t>(c - '0');
      // Tested after each digit, so that a token of hundreds of digits is refused before the value
      // can wrap around. This needs max * 10 + 9 to fit in 64 bits.
      if (value > max) {
        Fail(std::string(what) + " " + Quote(token) + " is out of range (0 to " +
             std::to_string(max) + ")");
      }
    }
    return value;
  }

  // '12+3' is three cycles into tick 12. Without a plus, substr up to npos takes the whole token;
  // '12+' fails for its missing offset. The offset stays below the divisor, so it cannot spill
  // into the next tick.
  uint64_t Time(std::string_view token) const {
    size_t plus = token.find('+');
    uint64_t tick = Number(token.substr(0, plus), kMaxTick, "tick");
    uint64_t cycles = 0;
    if (plus != std::string_view::npos) {
      cycles = Number(token.substr(plus + 1), machine::kGameTimerDivisor - 1, "cycle offset");
    }
    return TickTime(tick, cycles);
  }

  void Key(uint64_t time) {
    if (tokenCount_ < 2) Fail("expected 'down KEY', 'up KEY' or 'byte 0xNN' after the time");
    std::string_view action = tokens_[1];
    if (action == "byte") {
      Expect(3, "T byte 0xNN");
      std::string_view hex = tokens_[2];
      // One or two digits, so '0xF' is 15 and the value cannot pass 0xFF before the cast below.
      if (hex.size() < 3 || hex.size() > 4 || hex[0] != '0' || (hex[1] != 'x' && hex[1] != 'X')) {
        Fail("bad byte " + Quote(hex) + " (expected 0x00 to 0xFF)");
      }
      uint32_t value = 0;
      for (char c : hex.substr(2)) {
        uint32_t digit;
        if (c >= '0' && c <= '9') {
          digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
          digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
          digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
          Fail("bad byte " + Quote(hex) + " (expected 0x00 to 0xFF)");
        }
        value = value * 16 + digit;
      }
      replay_.keys.push_back({time, static_cast<uint8_t>(value)});
      return;
    }
    if (action != "down" && action != "up") {
      Fail("unknown action " + Quote(action) + " (expected down, up or byte)");
    }
    if (tokenCount_ != 3) Fail("expected 'T " + std::string(action) + " KEY'");
    std::optional<KeyCode> key = FindKey(tokens_[2]);
    if (!key) Fail("unknown key " + Quote(tokens_[2]));
    // Both bytes get the same time, which FormatKeys needs to join them again: 'up UP' becomes
    // 0xE0, then 0x48 | 0x80 = 0xC8.
    if (key->extended) replay_.keys.push_back({time, kExtendedPrefix});
    uint8_t code = action == "up" ? static_cast<uint8_t>(key->code | kBreakBit) : key->code;
    replay_.keys.push_back({time, code});
  }

  std::string_view text_;
  std::string_view source_;
  size_t pos_ = 0;
  uint64_t line_ = 0;
  // Enough for the longest form, a time, an action and a key.
  static constexpr size_t kKeptTokens = 3;
  std::string_view tokens_[kKeptTokens];
  size_t tokenCount_ = 0;
  Replay replay_;
  bool seenSeed_ = false;
};

}  // namespace

Replay ParseReplay(std::string_view text, std::string_view source) {
  return Parser(text, source).Run();
}

// Counts the tick that holds the last key as well: a key at 100 or at 100+5 gives 101, one in tick
// 0 gives 1.
uint64_t TicksToLastKey(const Replay& replay) {
  return replay.keys.empty() ? 0 : replay.keys.back().time / machine::kGameTimerDivisor + 1;
}

std::string FormatTime(uint64_t time) {
  uint64_t tick = time / machine::kGameTimerDivisor;
  uint64_t cycles = time % machine::kGameTimerDivisor;
  std::string out = std::to_string(tick);
  if (cycles) {
    out += '+';
    out += std::to_string(cycles);
  }
  return out;
}

std::string FormatReplay(const Replay& replay) {
  std::string out(kReplayHeader);
  out += "\nseed " + std::to_string(replay.seed) + "\n";
  out += FormatKeys(replay.keys);
  if (replay.endTick) out += "end " + std::to_string(*replay.endTick) + "\n";
  return out;
}

// The top bit picks the action and the other seven the name: 0x9E is 'up A'. A prefix needs its
// next byte in the same call to become a grey key's line.
std::string FormatKeys(const std::vector<pc::KeyByte>& keys) {
  std::string out;
  for (size_t i = 0; i < keys.size(); ++i) {
    const pc::KeyByte& k = keys[i];
    const char* action = (k.byte & kBreakBit) ? " up " : " down ";
    KeyCode code{static_cast<uint8_t>(k.byte & 0x7F), false};
    std::string_view name;
    // One line has one time, so bytes at different times must stay apart. A prefix that finds no
    // grey name is written as 'byte 0xE0' and the next byte gets its own line: 0xE0 0x1D ends as
    // 'byte 0xE0' and 'down CTRL'.
    if (k.byte == kExtendedPrefix && i + 1 < keys.size() && keys[i + 1].time == k.time) {
      uint8_t next = keys[i + 1].byte;
      KeyCode grey{static_cast<uint8_t>(next & 0x7F), true};
      name = KeyName(grey);
      if (!name.empty()) {
        action = (next & kBreakBit) ? " up " : " down ";
        // The second byte is now part of this line and must not be written again.
        ++i;
      }
    } else if (k.byte != kExtendedPrefix) {
      name = KeyName(code);
    }
    out += FormatTime(k.time);
    if (name.empty()) {
      static const char kHex[] = "0123456789ABCDEF";
      out += " byte 0x";
      out += kHex[k.byte >> 4];
      out += kHex[k.byte & 15];
    } else {
      out += action;
      out += name;
    }
    out += '\n';
  }
  return out;
}

}  // namespace nd::host
