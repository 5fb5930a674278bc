#pragma once
// The byte level of the messages: unsigned LEB128 varints with one spelling per number, texts
// with a length, and a reader that refuses whatever ends early or runs past a limit.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/net/key_sides.hpp"
#include "host/net/protocol.hpp"

namespace nd::net::wire {

class Writer {
 public:
  void Byte(uint8_t b) { out.push_back(b); }
  void Varint(uint64_t v) {
    while (v >= 0x80) {
      out.push_back(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  void Text(const std::string& s) {
    Varint(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
  std::vector<uint8_t> out;
};

class Malformed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  uint8_t Byte() {
    if (p_ == end_) throw Malformed("message ends early");
    return *p_++;
  }
  uint64_t Varint(uint64_t max, const char* what) {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (shift > 63) throw Malformed(std::string(what) + ": number too long");
      uint8_t b = Byte();
      uint64_t bits = b & 0x7F;
      if (shift == 63 && bits > 1) throw Malformed(std::string(what) + ": number too long");
      v |= bits << shift;
      if (!(b & 0x80)) {
        // A trailing zero group would let two byte strings mean one number.
        if (b == 0 && shift > 0) throw Malformed(std::string(what) + ": padded number");
        break;
      }
    }
    if (v > max) throw Malformed(std::string(what) + " out of range");
    return v;
  }
  std::string Text(size_t maxBytes, const char* what) {
    size_t n = Varint(maxBytes, what);
    if (static_cast<size_t>(end_ - p_) < n) throw Malformed(std::string(what) + " ends early");
    std::string s(reinterpret_cast<const char*>(p_), n);
    for (char c : s) {
      if (c < 0x20 || c > 0x7E) throw Malformed(std::string(what) + " is not printable text");
    }
    p_ += n;
    return s;
  }
  std::string Text(const char* what) { return Text(kMaxTextBytes, what); }
  std::vector<uint8_t> Bytes(size_t n, const char* what) {
    if (static_cast<size_t>(end_ - p_) < n) throw Malformed(std::string(what) + " ends early");
    std::vector<uint8_t> v(p_, p_ + n);
    p_ += n;
    return v;
  }
  Side TakeSide(uint8_t max, const char* what) {
    uint8_t s = Byte();
    if (s > max) throw Malformed(std::string(what) + " is not a side");
    return static_cast<Side>(s);
  }
  size_t Left() const { return static_cast<size_t>(end_ - p_); }
  void End() const {
    if (p_ != end_) throw Malformed("bytes after the end of the message");
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// A side's keys, numbered from `firstSeq`: their count, each time as the step from the one
// before with its byte, then the horizon as the step from the last.
inline void PutKeys(Writer& w, uint32_t firstSeq, const std::vector<pc::KeyByte>& keys,
                    uint64_t horizon) {
  w.Varint(firstSeq);
  w.Varint(keys.size());
  uint64_t last = 0;
  for (const pc::KeyByte& k : keys) {
    w.Varint(k.time - last);
    w.Byte(k.byte);
    last = k.time;
  }
  w.Varint(horizon - last);
}

// The same back, every key checked to be one `side` may send; returns the horizon.
inline uint64_t TakeKeys(Reader& r, Side side, size_t maxCount, uint32_t& firstSeq,
                         std::vector<pc::KeyByte>& keys) {
  firstSeq = static_cast<uint32_t>(r.Varint(UINT32_MAX, "first key number"));
  size_t count = r.Varint(maxCount, "key count");
  if (firstSeq + uint64_t{count} > UINT32_MAX) throw Malformed("key numbers overflow");
  keys.reserve(count);
  uint64_t t = 0;
  for (size_t i = 0; i < count; ++i) {
    t += r.Varint(kMaxTime - t, "key time");
    uint8_t byte = r.Byte();
    if (!KeyAllowed(side, byte)) throw Malformed("a key that is not the sender's side's");
    keys.push_back({t, byte});
  }
  return t + r.Varint(kMaxTime - t, "horizon");
}

}  // namespace nd::net::wire
