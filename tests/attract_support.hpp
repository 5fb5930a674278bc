#pragma once
// Attract mode through the real driver: boot, key bytes at virtual times, and the screen taken
// apart into the pictures it is made of.
#include <array>
#include <cstdint>
#include <string>

#include "arena/random.hpp"
#include "attract/menu_bar.hpp"
#include "data/images.hpp"
#include "display/screen.hpp"
#include "machine/boot.hpp"
#include "machine/costs.hpp"
#include "pc/pc.hpp"
#include "state/game_state.hpp"

namespace nd::testing {

using Screen = std::array<uint8_t, pc::kVideoBytes>;

inline constexpr uint64_t kTick = machine::kGameTimerDivisor;
// The attract cycle's timetable from the moment attract mode starts: a pause, the logo's flight
// out and back, a pause, then two pauses for each of the other three pages.
inline constexpr uint64_t kPause = 8u * 65'536u * machine::kBusyDecrementCycles;
inline constexpr uint64_t kFlight = 30u * machine::kLogoFlyStepCycles;
inline constexpr uint64_t kHomeAgain = kPause + 2 * kFlight;
inline constexpr uint64_t kInstructionsAt = kHomeAgain + kPause;
inline constexpr uint64_t kKeysAt = kInstructionsAt + 2 * kPause;
inline constexpr uint64_t kNoticeAt = kKeysAt + 2 * kPause;
inline constexpr uint64_t kCycle = kNoticeAt + 2 * kPause;

inline constexpr uint32_t kSeed = 0x0012'3456;

// Boots with the win counts a run of games would have left and lets start-up enter attract mode.
inline void PowerOn(uint16_t scoreLeft = 0, uint16_t scoreRight = 0, uint32_t seed = kSeed) {
  machine::Boot({seed, true});
  g.scoreLeft = scoreLeft;
  g.scoreRight = scoreRight;
  pc::PC.RunUntil(0);
}

inline void RunTo(uint64_t time) {
  pc::PC.RunUntil(time);
}
inline void RunTicks(int n) {
  pc::PC.RunUntil(pc::PC.Now() + kTick * static_cast<uint64_t>(n));
}
inline void Press(uint8_t scanCode) {
  pc::PC.QueueKey(pc::PC.Now(), scanCode);
}
inline void Release(uint8_t scanCode) {
  pc::PC.QueueKey(pc::PC.Now(), static_cast<uint8_t>(scanCode | 0x80));
}

inline Screen operator^(const Screen& a, const Screen& b) {
  Screen out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
  return out;
}

inline bool Lit(const Screen& s, int x, int y) {
  return s[8192 * (y % 2) + 80 * (y / 2) + x / 8] & (0x80 >> (x % 8));
}

// What `draw` XORs onto a blank screen, the game's state left as it was.
template <typename Draw>
Screen Picture(Draw draw) {
  GameState saved = g;
  Screen before = pc::PC.video;
  pc::PC.video.fill(0);
  draw();
  Screen picture = pc::PC.video;
  pc::PC.video = before;
  g = saved;
  return picture;
}

// The screen attract mode starts from: the stars of the seed, then the menu bar of the flags.
inline Screen StarsAndMenuBar(uint32_t seed = kSeed) {
  return Picture([seed] {
    g.RandomState = {};
    SeedRandom(seed);
    DrawStars();
    MenuBar();
  });
}

// The corner planet's cell, which the menu tick stores plainly every 16 ticks.
inline bool InPlanetCell(int x, int y) {
  return x >= 576 && x <= 607 && y >= 8 && y <= 39;
}

// Pixels that differ between two screens, the planet's cell left out.
inline int Differences(const Screen& a, const Screen& b) {
  int n = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 640; ++x) n += !InPlanetCell(x, y) && Lit(a, x, y) != Lit(b, x, y);
  }
  return n;
}

inline int LitOutsidePlanetCell(const Screen& s, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += !InPlanetCell(x, y) && Lit(s, x, y);
  }
  return n;
}

inline int LitIn(const Screen& s, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) n += Lit(s, x, y);
  }
  return n;
}

// The planet cell as the current frame draws it.
inline bool PlanetCellShowsFrame(uint8_t frame) {
  Screen drawn = Picture([frame] { DrawPlanetFrame(frame, 592, 24); });
  for (int y = 8; y <= 39; ++y) {
    for (int x = 576; x <= 607; ++x) {
      if (Lit(drawn, x, y) != Lit(pc::PC.video, x, y)) return false;
    }
  }
  return true;
}

// The digits of a win count as the font draws them, from cursor x on the score line.
inline bool ShowsDigits(const Screen& page, int x, const std::string& digits) {
  for (std::size_t k = 0; k <= digits.size(); ++k) {
    const uint16_t* glyph = k < digits.size() ? data::Font[static_cast<uint8_t>(digits[k])]
                                              : data::Font[0];  // nothing after the last digit
    int left = x + 10 * static_cast<int>(k) - 4;
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 10; ++col) {
        bool want = glyph[row] & (0x8000 >> col);
        if (Lit(page, left + col, 172 + row) != want) return false;
      }
    }
  }
  return true;
}

}  // namespace nd::testing
