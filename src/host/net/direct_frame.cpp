/*
 * Packs a direct frame into bytes and reads it back, field by field in the same order; the decoder
 * turns both a broken rule and a wire::Malformed thrown while reading into nullopt.
 */
#include "host/net/direct_frame.hpp"

#include "host/net/protocol.hpp"
#include "host/net/wire.hpp"

namespace nd::net {

bool IsDirectFrame(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == kMagic0 && data[1] == kDirectMagic1;
}

std::vector<uint8_t> EncodeDirect(const DirectFrame& f) {
  wire::Writer w;
  w.Byte(kMagic0);
  w.Byte(kDirectMagic1);
  w.Byte(static_cast<uint8_t>(f.kind));
  w.Byte(f.seat);
  // Highest byte first, to match the decoder, which shifts each byte in from the right.
  for (int shift = 56; shift >= 0; shift -= 8) w.Byte(static_cast<uint8_t>(f.token >> shift));
  w.Varint(f.number);
  w.out.insert(w.out.end(), f.payload.begin(), f.payload.end());
  return std::move(w.out);
}

std::optional<DirectFrame> DecodeDirect(const uint8_t* data, size_t size) {
  if (!IsDirectFrame(data, size)) return std::nullopt;
  try {
    wire::Reader r(data + 2, size - 2);
    DirectFrame f;
    const uint8_t kind = r.Byte();
    // Checked before the cast: 0 or 4 names no DirectKind.
    if (kind < 1 || kind > static_cast<uint8_t>(DirectKind::Game)) return std::nullopt;
    f.kind = static_cast<DirectKind>(kind);
    f.seat = r.Byte();
    if (f.seat > 1) return std::nullopt;
    for (int i = 0; i < 8; ++i) f.token = f.token << 8 | r.Byte();
    f.number = static_cast<uint32_t>(r.Varint(UINT32_MAX, "number"));
    // A game frame's packet has no length field: it is whatever remains, from 1 to kMaxPacketBytes
    // bytes.
    const size_t rest = r.Left();
    if (f.kind != DirectKind::Game) {
      r.End();
    } else if (rest == 0 || rest > kMaxPacketBytes) {
      return std::nullopt;
    } else {
      f.payload = r.Bytes(rest, "packet");
    }
    return f;
  } catch (const wire::Malformed&) {
    return std::nullopt;
  }
}

}  // namespace nd::net
