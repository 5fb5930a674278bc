#include "machine/snapshot.hpp"

#include <cstddef>
#include <type_traits>

#include "state/member_count.hpp"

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

// Where a hashed field of the game's state lies, and how many initializers it takes in the
// state's aggregate initialisation (an array of scalars one per element, anything else one).
struct HashedField {
  size_t offset, bytes, initializers;
};

// clang-format off
#define ND_HASHED(f) \
  HashedField{offsetof(GameState, f), sizeof(GameState::f), \
              InitializersTakenBy<decltype(GameState::f)>()}
// clang-format on

// Every field of the game's state but the saved vectors, which are code addresses, in the
// order they are hashed. Fields one by one, so the padding between them never counts.
constexpr HashedField kHashedFields[] = {
    ND_HASHED(ObjectTable),
    ND_HASHED(ParticlePool),
    ND_HASHED(RandomState),
    ND_HASHED(RowTable),
    ND_HASHED(KeyState),
    ND_HASHED(tick),
    ND_HASHED(paused),
    ND_HASHED(Options),
    ND_HASHED(RobotFlags),
    ND_HASHED(soundOn),
    ND_HASHED(SoundFlags),
    ND_HASHED(soundCounter),
    ND_HASHED(LabelFlags),
    ND_HASHED(FunctionKeyLatch),
    ND_HASHED(planetFrame),
    ND_HASHED(hyperCountLeft),
    ND_HASHED(hyperCountRight),
    ND_HASHED(traceStep),
    ND_HASHED(traceLimit),
    ND_HASHED(traceHeading),
    ND_HASHED(traceFiring),
    ND_HASHED(savedVideoMode),
    ND_HASHED(scoreLeft),
    ND_HASHED(scoreRight),
    ND_HASHED(penX),
    ND_HASHED(penY),
    ND_HASHED(stepX),
    ND_HASHED(stepY),
    ND_HASHED(accX),
    ND_HASHED(accY),
    ND_HASHED(hitRange),
    ND_HASHED(slotLimit),
};
#undef ND_HASHED
constexpr size_t kUnhashedFields = 2;  // savedTimerVector, savedKeyboardVector

constexpr size_t HashedInitializers() {
  size_t n = 0;
  for (const HashedField& f : kHashedFields) n += f.initializers;
  return n;
}

constexpr bool NoFieldTwice() {
  for (const HashedField& a : kHashedFields) {
    int overlapping = 0;
    for (const HashedField& b : kHashedFields) {
      overlapping += a.offset < b.offset + b.bytes && b.offset < a.offset + a.bytes;
    }
    if (overlapping != 1) return false;
  }
  return true;
}

// A field left out of the list, or added to the state and not to the list, changes the count
// of initializers the state takes against the list's; a field listed twice overlaps itself.
static_assert(TakesExactlyInitializers<GameState, HashedInitializers() + kUnhashedFields>(),
              "a field of GameState is missing from StateHash");
static_assert(NoFieldTwice(), "a field of GameState is hashed twice");
static_assert(std::has_unique_object_representations_v<ObjectTableData> &&
                  std::has_unique_object_representations_v<ParticlePoolData> &&
                  std::has_unique_object_representations_v<RandomStateData>,
              "padding inside a table would be hashed");

void AddGameState(Hasher& h, const GameState& s) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
  for (const HashedField& f : kHashedFields) h.Add(bytes + f.offset, f.bytes);
}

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
