#include "machine/snapshot.hpp"

#include <cstddef>
#include <type_traits>

namespace nd::machine {

using pc::PC;

size_t Snapshot::Bytes() const {
  return sizeof game + sizeof machine + machine.HeldBytes() + frames.size();
}

void Save(Snapshot& into) {
  into.game = g;
  into.machine = PC.Machine();
  const pc::FrameArena& arena = PC.Frames();
  into.extent = arena.Filled();
  into.frames.assign(arena.Data(), arena.Data() + into.extent.used);
}

void Load(const Snapshot& from) {
  g = from.game;
  PC.Restore(from.machine, from.frames.data(), from.extent);
}

namespace {

// A multiply-rotate hash over little-endian 64-bit words: the value depends on the bytes alone,
// never on the machine's word order or alignment.
class Hasher {
 public:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (; size >= 8; p += 8, size -= 8) Mix(Word(p, 8));
    if (size) Mix(Word(p, size) ^ (uint64_t{size} << 59));
  }
  template <typename T>
  void Add(const T& value) {
    static_assert(std::has_unique_object_representations_v<T>, "padding would be hashed");
    Add(&value, sizeof value);
  }
  uint64_t Value() const {
    uint64_t h = h_;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
  }

 private:
  static uint64_t Word(const unsigned char* p, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t{p[i]} << (8 * i);
    return w;
  }
  void Mix(uint64_t w) {
    w *= 0x87C37B91114253D5ull;
    w = (w << 31) | (w >> 33);
    h_ ^= w * 0x4CF5AD432745937Full;
    h_ = ((h_ << 27) | (h_ >> 37)) * 5 + 0x52DCE729;
  }

  uint64_t h_ = 0x9E3779B97F4A7C15ull;
};

// Every field of the game's state but the saved vectors, which are code addresses. Fields one
// by one, so the padding between them never counts.
void AddGameState(Hasher& h, const GameState& s) {
  h.Add(s.ObjectTable);
  h.Add(s.ParticlePool);
  h.Add(s.RandomState);
  h.Add(s.RowTable);
  h.Add(s.KeyState);
  for (uint8_t v :
       {s.tick, s.paused, s.Options, s.RobotFlags, s.soundOn, s.SoundFlags, s.soundCounter,
        s.LabelFlags, s.FunctionKeyLatch, s.planetFrame, s.hyperCountLeft, s.hyperCountRight,
        s.traceStep, s.traceLimit, s.traceHeading, s.traceFiring, s.savedVideoMode}) {
    h.Add(v);
  }
  for (uint16_t v : {s.scoreLeft, s.scoreRight, s.penX, s.penY, s.stepX, s.stepY, s.accX, s.accY,
                     s.hitRange, s.slotLimit}) {
    h.Add(v);
  }
}

// Catches a field added to the state but not to the hash: all the bytes before the saved
// vectors are hashed but for padding, which is less than a pointer's alignment.
constexpr size_t kHashedGameBytes = sizeof(ObjectTableData) + sizeof(ParticlePoolData) +
                                    sizeof(RandomStateData) + sizeof(GameState::RowTable) +
                                    sizeof(GameState::KeyState) + 17 + 10 * sizeof(uint16_t);
static_assert(offsetof(GameState, savedTimerVector) - kHashedGameBytes < alignof(InterruptVector) &&
                  offsetof(GameState, savedKeyboardVector) + sizeof(InterruptVector) ==
                      sizeof(GameState),
              "a field of GameState is missing from StateHash");

}  // namespace

uint64_t StateHash() {
  Hasher h;
  AddGameState(h, g);
  h.Add(PC.video);
  h.Add(PC.Now());
  h.Add(PC.TimerInterrupts());
  h.Add(PC.Port61());
  h.Add(PC.Pit2Divisor());
  return h.Value();
}

}  // namespace nd::machine
