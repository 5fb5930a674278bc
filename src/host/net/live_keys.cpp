#include "host/net/live_keys.hpp"

#include "host/net/key_sides.hpp"
#include "machine/costs.hpp"

namespace nd::net {

LiveKeys::LiveKeys()
    : keyboard_([this](uint64_t time, uint8_t byte) {
        bytes_.push_back({time, byte});
      }),
      presses_(keyboard_, machine::kGameTimerDivisor) {}

void LiveKeys::Pull(uint64_t limit, OwnKeys& own) {
  const uint64_t at = limit - 1;
  if (releaseAll_) presses_.ReleaseAll(at);
  releaseAll_ = false;
  // A press and its release taken in one pull would reach the game at one instant.
  for (const auto& [down, key] : pending_) {
    if (down) {
      presses_.Press(key, at);
    } else {
      presses_.Release(key, at);
    }
  }
  pending_.clear();
  presses_.Until(at);
  // The other ship's keys and the machine's own (Ctrl+Alt+Del) stay on this machine.
  for (const pc::KeyByte& k : bytes_) {
    if (KeyAllowed(own.side(), k.byte)) own.Add(k);
  }
  bytes_.clear();
}

}  // namespace nd::net
