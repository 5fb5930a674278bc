#include "host/net/path_chooser.hpp"

namespace nd::net {

void PathChooser::Introduce(uint64_t token, uint8_t mySeat) {
  introduced_ = true;
  token_ = token;
  seat_ = mySeat;
}

std::vector<uint8_t> PathChooser::ProbeDue(int64_t nowMs) {
  if (!introduced_ || (probes_ && nowMs - lastProbe_ < kProbeEveryMs)) return {};
  lastProbe_ = nowMs;
  ++probes_;
  probeSent_[probes_ % kRemembered] = nowMs;
  return EncodeDirect({DirectKind::Probe, seat_, token_, probes_, {}});
}

bool PathChooser::Fresh(uint32_t probe, int64_t nowMs) const {
  // A probe older than the ones remembered has had its slot taken by a newer one.
  if (probe == 0 || probe > probes_ || probes_ - probe >= kRemembered) return false;
  return nowMs - probeSent_[probe % kRemembered] < kQuietMs;
}

PathChooser::Taken PathChooser::Take(const uint8_t* data, size_t size, int64_t nowMs) {
  Taken t;
  std::optional<DirectFrame> f = DecodeDirect(data, size);
  // Only the room's other player knows the token; its frames carry the other seat, so that our
  // own probes sent back to us prove nothing.
  if (!introduced_ || !f || f->token != token_ || f->seat == seat_) {
    ++counts_.refused;
    return t;
  }
  switch (f->kind) {
    case DirectKind::Probe:
      t.reply = EncodeDirect({DirectKind::Answer, seat_, token_, f->number, {}});
      break;
    case DirectKind::Answer:
      // An answer to a probe of long ago says nothing of the way now.
      if (!Fresh(f->number, nowMs)) break;
      lastAnswer_ = nowMs;
      if (path_ == Path::Relay) {
        path_ = Path::Direct;
        changed_ = true;
        ++counts_.toDirect;
      }
      break;
    case DirectKind::Game:
      if (f->number <= gameTaken_) {
        ++counts_.late;
        break;
      }
      gameTaken_ = f->number;
      t.game = std::move(f->payload);
      break;
  }
  return t;
}

std::vector<uint8_t> PathChooser::Wrap(const std::vector<uint8_t>& packet, int64_t nowMs) {
  Apply(nowMs);
  if (path_ != Path::Direct) return {};
  return EncodeDirect({DirectKind::Game, seat_, token_, ++gameSent_, packet});
}

void PathChooser::Apply(int64_t nowMs) {
  if (path_ == Path::Direct && nowMs - lastAnswer_ >= kQuietMs) {
    path_ = Path::Relay;
    changed_ = true;
    ++counts_.toRelay;
  }
}

bool PathChooser::Update(int64_t nowMs) {
  Apply(nowMs);
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

}  // namespace nd::net
