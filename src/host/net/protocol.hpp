#pragma once
// What two networked peers say to each other. Every message is one datagram: two magic bytes,
// a kind, then the kind's fields. Numbers are unsigned LEB128 varints, so a packet of a quiet
// moment is a few dozen bytes. Nothing here is encrypted or signed: the protocol is for friends
// and local networks.
#include <cstdint>
#include <string>
#include <vector>

#include "pc/pc.hpp"

namespace nd::net {

// 2: the desync report (Report). A peer of another protocol is refused in the handshake.
inline constexpr uint16_t kProtocolVersion = 2;
inline constexpr uint16_t kDefaultPort = 7464;
inline constexpr uint8_t kMagic0 = 'N';
inline constexpr uint8_t kMagic1 = 'D';

// Limits that a well-behaved peer never reaches; anything beyond them is malformed.
inline constexpr size_t kMaxPacketBytes = 1200;          // fits one UDP datagram on any path
inline constexpr size_t kMaxKeysPerPacket = 128;         // unacknowledged keys carried at once
inline constexpr size_t kMaxTextBytes = 160;             // version strings and messages
inline constexpr uint64_t kMaxTime = uint64_t{1} << 54;  // PIT cycles: far beyond any game
// A player's keyboard sends a few bytes a tick at most (a make code, a break code, a prefix).
inline constexpr size_t kMaxKeysPerTick = 16;
// A sender's keys and horizon lie at most this far past its own clock (the input delay is two
// ticks): one second of PIT cycles.
inline constexpr uint64_t kMaxLead = 1'193'182;
// A report is sent in pieces that each fit a packet, and is at most this long in all.
inline constexpr size_t kMaxReportPieceBytes = 1024;
inline constexpr uint32_t kMaxReportBytes = 256 * 1024;

enum class Side : uint8_t { Left = 0, Right = 1 };
inline Side Other(Side s) {
  return s == Side::Left ? Side::Right : Side::Left;
}
inline const char* SideName(Side s) {
  return s == Side::Left ? "left" : "right";
}

enum class Kind : uint8_t {
  Hello = 1,    // joiner -> host, reliable: who I am and which side I would like
  Welcome = 2,  // host -> joiner, reliable: the agreed game
  Reject = 3,   // either way, reliable: why there is no game
  Input = 4,    // either way, unreliable sequenced: keys, horizon, acknowledgement, hash
  Bye = 5,      // either way, reliable: the game ends here, normally
  Desync = 6,   // either way, reliable: a confirmed tick hashed differently
  Report = 7,   // either way, reliable, after a desync: a piece of what the sender holds
};

struct Hello {
  uint16_t protocol = kProtocolVersion;
  std::string program;   // the program's version
  uint8_t wantSide = 1;  // 0 left, 1 right, 2 whichever the host leaves
  bool operator==(const Hello&) const = default;
};

struct Welcome {
  uint16_t protocol = kProtocolVersion;
  std::string program;
  uint32_t seed = 0;  // the BIOS clock at start-up on both machines
  Side joinerSide = Side::Right;
  uint64_t stopTick = 0;  // both stop at this tick of the shared timeline; 0: play on
  bool operator==(const Welcome&) const = default;
};

struct Reject {
  std::string message;
  bool operator==(const Reject&) const = default;
};

struct Input {
  Side side = Side::Left;         // the sender's side: only its own controls and the menu keys
  uint32_t ack = 0;               // how many of the receiver's keys the sender holds
  uint32_t firstSeq = 0;          // the number of keys[0] in the sender's own sequence
  std::vector<pc::KeyByte> keys;  // times never go backwards and never pass `horizon`
  uint64_t horizon = 0;           // no key of the sender's earlier than this will follow
  uint64_t sentAt = 0;            // the sender's virtual time when it sent this
  uint32_t clockMs = 0;           // the sender's real clock, for round trips
  uint32_t echoMs = 0;            // the newest clockMs the sender has received
  uint32_t heldMs = 0;            // how long ago that was received
  uint64_t hashTick = 0;          // the newest tick both have confirmed, as the sender knows it
  uint64_t hash = 0;              // its state hash (0 with hashTick 0: none yet)
  bool operator==(const Input&) const;
};

struct Bye {
  uint64_t tick = 0;     // the newest tick the sender had confirmed
  bool leaving = false;  // true: the player left; false: the agreed end was reached
  bool operator==(const Bye&) const = default;
};

struct Desync {
  uint64_t tick = 0;
  uint64_t hash = 0;  // the sender's hash of that tick
  bool operator==(const Desync&) const = default;
};

// After a desync each side tells the other what it holds, for both to say what differs: a
// whole of up to kMaxReportBytes sent in pieces. The codec carries the bytes as they are.
enum class ReportPart : uint8_t {
  Hashes = 0,  // the sender's state hash of every tick from `tick` on, 8 bytes each
  State = 1,   // the sender's state at `tick`, as a JSON object
};

struct Report {
  ReportPart part = ReportPart::Hashes;
  uint64_t tick = 0;
  uint32_t total = 0;   // the whole's length in bytes
  uint32_t offset = 0;  // where this piece lies in it
  std::vector<uint8_t> bytes;
  bool operator==(const Report&) const = default;
};

}  // namespace nd::net
