#include "machine/sound.hpp"

#include "arena/random.hpp"

namespace nd {

namespace {

constexpr uint16_t kSpeakerPort = 0x61;
constexpr uint16_t kPitControlPort = 0x43;
constexpr uint16_t kPit2Port = 0x42;
constexpr uint8_t kGateAndData = 0x03;
// Counter 2, low byte then high byte, square wave, binary.
constexpr uint8_t kPit2SquareWave = 0xB6;

// Gate and data on first, then a fresh control word and count: the counter restarts its square
// wave at the new pitch. A divisor of 0 is the chip's 65,536.
void Play(uint16_t divisor) {
  pc::PC.Out(kSpeakerPort, static_cast<uint8_t>(pc::PC.In(kSpeakerPort) | kGateAndData));
  pc::PC.Out(kPitControlPort, kPit2SquareWave);
  pc::PC.Out(kPit2Port, static_cast<uint8_t>(divisor & 0xFF));
  pc::PC.Out(kPit2Port, static_cast<uint8_t>(divisor >> 8));
}

}  // namespace

void SpeakerOff() {
  pc::PC.Out(kSpeakerPort, static_cast<uint8_t>(pc::PC.In(kSpeakerPort) & ~kGateAndData));
}

void Silence() {
  g.SoundFlags = 0;
  g.soundCounter = 0;
  SpeakerOff();
}

void StartSweep() {
  pc::InterruptsOff guard;
  g.soundCounter = 0;
  g.SoundFlags = static_cast<uint8_t>(g.SoundFlags | kSoundPhaser);
}

void SoundTick() {
  const uint8_t flags = g.SoundFlags;
  if (g.soundOn == 0) {
    Silence();
  } else if (flags & kSoundExplosion) {
    // The explosion clicks the speaker itself; leave it alone.
  } else if (flags == 0) {
    Silence();
  } else if (flags & kSoundHyperspace) {
    // The cloud counts fall as the ship comes back, so the whine falls with them.
    const uint8_t clouds = static_cast<uint8_t>(g.hyperCountLeft + g.hyperCountRight);
    Play(static_cast<uint16_t>(clouds << 8));
  } else if (flags & kSoundPhaser) {
    if (g.soundCounter & 0x80) {
      Silence();
    } else {
      g.soundCounter = static_cast<uint8_t>(g.soundCounter + 8);
      const uint8_t step = static_cast<uint8_t>(256 - g.soundCounter);
      Play(static_cast<uint16_t>(step * 8));
    }
  } else if (flags & kSoundTorpedo) {
    if (g.soundCounter == 0) {
      g.soundCounter = 2;
      Play(128);
    } else {
      g.soundCounter = static_cast<uint8_t>(g.soundCounter - 1);
      if (g.soundCounter == 0) Silence();
    }
  } else if (flags & kSoundWarning) {
    // Retuned only every 32 ticks, so each tone holds for about 0.44 s.
    if ((g.tick & 0x1F) == 0) Play((g.tick & 0x20) ? 2048 : 1024);
  } else if (flags & kSoundFizzle) {
    Play(static_cast<uint16_t>(Random() | 0x2000));
  }
}

}  // namespace nd
