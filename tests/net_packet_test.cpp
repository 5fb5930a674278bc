// The packet codec and the key logs: what a peer sends comes back exactly, and nothing a peer
// could send that breaks a rule gets through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/net/input_log.hpp"
#include "host/net/key_sides.hpp"
#include "host/net/packet_codec.hpp"

namespace nd::net {
namespace {

// A packet that keeps every rule, which the refusal cases then break one at a time. It comes from
// the right side because its keys are keypad and arrow codes that the left side may not send.
Input SampleInput() {
  Input m;
  m.side = Side::Right;
  m.ack = 17;
  m.firstSeq = 40;
  // Times may repeat but not go back, and the last key, at 250'123, lies before the horizon of
  // 260'000. The high bit marks a release: 0xC8 is the release of 0x48.
  m.keys = {{100'000, 0x48}, {100'000, 0xC8}, {250'123, 0xE0}, {250'123, 0x50}};
  m.horizon = 260'000;
  m.sentAt = 255'000;
  m.clockMs = 123'456;
  m.echoMs = 123'400;
  m.heldMs = 3;
  m.hashTick = 14;
  m.hash = 0xFEDCBA9876543210ull;
  return m;
}

// Builds a piece of a report without checking it, so the same helper serves for good and for
// broken ones. The bytes step by 7 and wrap at 256 (37 * 7 = 259 is stored as 3), so a shifted or
// swapped byte shows up in the comparison.
Report SampleReport(ReportPart part, uint32_t total, uint32_t offset, size_t n) {
  Report r;
  r.part = part;
  r.tick = 40;
  r.total = total;
  r.offset = offset;
  for (size_t i = 0; i < n; ++i) r.bytes.push_back(static_cast<uint8_t>(i * 7));
  return r;
}

// Messages that Decode must accept, shared by the round trip and the cutting test. The first State
// piece starts at 976 of 2'000 bytes, which leaves room for 1'024: a larger kMaxReportPieceBytes
// would push it past the end. The last report is empty, and an empty piece is allowed there
// because its total is 0 too.
std::vector<Message> Samples() {
  return {Hello{1, "1.50", 2},
          Welcome{1, "1.50", 1'573'039, Side::Left, 700},
          Reject{"version mismatch"},
          SampleInput(),
          Input{},
          Bye{99, true},
          Desync{12, 0xFFFFFFFFFFFFFFFFull},
          SampleReport(ReportPart::State, 2'000, 976, kMaxReportPieceBytes),
          SampleReport(ReportPart::Hashes, 16, 0, 16),
          SampleReport(ReportPart::Hashes, 0, 0, 0)};
}

TEST(PacketCodec, EveryMessageComesBackExactly) {
  for (const Message& m : Samples()) {
    std::vector<uint8_t> bytes = Encode(m);
    Decoded d = Decode(bytes.data(), bytes.size());
    ASSERT_TRUE(d.ok) << d.error;
    // The index is compared first so that a message decoded as the wrong kind is told apart from
    // one with a wrong field.
    EXPECT_EQ(d.message.index(), m.index());
    EXPECT_TRUE(d.message == m);
  }
}

// Every proper prefix must fail, from no bytes at all to all but the last, and so must one byte
// too many. Decode therefore has to use up a packet exactly; a new field that may be left out at
// the end would break this.
TEST(PacketCodec, EveryCutShortPacketIsRefused) {
  for (const Message& m : Samples()) {
    std::vector<uint8_t> bytes = Encode(m);
    for (size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_FALSE(Decode(bytes.data(), n).ok) << "kind " << m.index() << " cut to " << n;
    }
    bytes.push_back(0);
    EXPECT_FALSE(Decode(bytes.data(), bytes.size()).ok) << "kind " << m.index() << " + 1 byte";
  }
}

// A packet with one byte changed at `at` to `value`.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  // The vector is a copy, so the good packet stays whole for the next row, and at() throws if the
  // layout has become shorter than the position.
  bytes.at(at) = value;
  return bytes;
}

// Rows are made by patching a good packet, by encoding a message that breaks a rule, or by hand
// where the bytes themselves are malformed. Each should break just the rule it names, or a
// different check could refuse it and hide a missing one.
TEST(PacketCodec, PacketsBreakingARuleAreRefused) {
  const std::vector<uint8_t> input = Encode(SampleInput());
  // Input layout: N D kind side ack firstSeq count (time byte)...
  Input leftWithKeypad = SampleInput();
  leftWithKeypad.side = Side::Left;
  Input tooMany;
  // One key too many, all at time 5 with the horizon at 5, so that the count is the only thing
  // wrong.
  tooMany.keys.assign(kMaxKeysPerPacket + 1, pc::KeyByte{5, 0x3B});
  tooMany.horizon = 5;
  Input farFuture;
  farFuture.keys = {{kMaxTime + 1, 0x3B}};
  // The horizon moves along with the key; otherwise the key would also lie beyond its own packet's
  // horizon.
  farFuture.horizon = kMaxTime + 1;
  // Ten bytes of 0x80 each say that another group follows, and 0x01 is the eleventh. With seven
  // bits to a group, ten are enough for any 64-bit number. The closing 0 is a valid flag, so the
  // rest of the packet is in order.
  std::vector<uint8_t> longNumber = {'N',  'D',  5,    0x80, 0x80, 0x80, 0x80, 0x80,
                                     0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0};
  std::vector<uint8_t> padded = {'N', 'D', 5, 0x81, 0x00, 0};  // 1 spelt in two bytes
  std::vector<uint8_t> badFarewell = {'N', 'D', 5, 0x01, 0x02};
  std::vector<uint8_t> unprintable = Encode(Reject{"ab"});
  // The text ends the packet, so this replaces its "b" with a control character.
  unprintable.back() = 0x07;
  std::vector<uint8_t> huge(kMaxPacketBytes + 1, 0);
  huge[0] = 'N';
  huge[1] = 'D';
  huge[2] = 3;
  // The piece fits exactly: 4 + 16 = 20. All its numbers are below 128 and take one byte each,
  // which puts the offset at byte 6. Patched to 5 the piece ends at 21, one too far; patched to 21
  // the offset itself is outside, where an unsigned 20 - 21 would wrap round to a huge remainder.
  const std::vector<uint8_t> state = Encode(SampleReport(ReportPart::State, 20, 4, 16));
  // Report layout: N D kind part tick total offset length bytes...
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"not ours", Patched(input, 0, 'X')},
      {"unknown kind", Patched(input, 2, 9)},
      {"kind zero", Patched(input, 2, 0)},
      {"side 2", Patched(input, 3, 2)},
      {"keypad keys from the left side", Encode(leftWithKeypad)},
      {"more keys than a packet may carry", Encode(tooMany)},
      {"a time beyond any game", Encode(farFuture)},
      {"a number of eleven groups", longNumber},
      {"a number spelt with a zero group", padded},
      {"a farewell flag of 2", badFarewell},
      {"a control character in a message", unprintable},
      {"a packet larger than a datagram", huge},
      {"a report part of 2", Patched(state, 3, 2)},
      {"a report piece past the report's end", Patched(state, 6, 5)},
      {"a report offset past the report's end", Patched(state, 6, 21)},
      {"a report longer than reports may be",
       Encode(SampleReport(ReportPart::State, kMaxReportBytes + 1, 0, 1))},
      {"a report piece longer than a piece may be",
       Encode(SampleReport(ReportPart::State, 4'000, 0, kMaxReportPieceBytes + 1))},
      {"an empty piece of a report with bytes", Encode(SampleReport(ReportPart::State, 8, 0, 0))},
  };
  for (const auto& c : cases) {
    Decoded d = Decode(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_FALSE(d.error.empty()) << c.what;
  }
}

TEST(KeySides, EachSideSendsItsOwnControlsAndTheMenuKeys) {
  const struct {
    uint8_t byte;
    bool left, right;
  } cases[] = {
      {0x10, true, false},  {0x90, true, false},   // Q down and up
      {0x2E, true, false},                         // C
      {0x47, false, true},  {0xD1, false, true},   // keypad 7 down, keypad 3 up
      {0xE0, false, true},                         // the grey arrows' prefix
      {0x3B, true, true},   {0xC2, true, true},    // F1 down, F8 up
      {0x43, false, false},                        // F9: not read by the game
      {0x1D, false, false}, {0x38, false, false},  // Ctrl, Alt: no restarting the other machine
      {0x53, false, false},                        // Del
      {0x01, false, false},                        // Esc
  };
  for (const auto& c : cases) {
    // The cast prints the code as a number instead of a character.
    EXPECT_EQ(KeyAllowed(Side::Left, c.byte), c.left) << int(c.byte);
    EXPECT_EQ(KeyAllowed(Side::Right, c.byte), c.right) << int(c.byte);
  }
}

// The log gets kMaxKeysPerPacket + 10 keys at times from 100 upwards, then a late one, which makes
// 11 more than a single packet holds. That forces Fill to leave keys out, until an acknowledgement
// makes room for the rest.
TEST(OwnKeys, CarriesWhatIsUnacknowledgedWithTheHorizonThatFits) {
  OwnKeys own(Side::Left);
  EXPECT_FALSE(own.Add({10, 0x48}));  // the other side's key goes nowhere
  for (uint64_t i = 0; i < kMaxKeysPerPacket + 10; ++i) ASSERT_TRUE(own.Add({100 + i, 0x10}));
  own.PromiseUntil(50);  // a horizon never moves back
  EXPECT_EQ(own.Horizon(), 100 + kMaxKeysPerPacket + 9);
  EXPECT_TRUE(own.Add({20, 0x90}));  // a late key is moved up to the horizon
  EXPECT_EQ(own.Keys().back().time, own.Horizon());
  own.PromiseUntil(5'000);

  Input p;
  own.Fill(p);
  EXPECT_EQ(p.firstSeq, 0u);
  ASSERT_EQ(p.keys.size(), kMaxKeysPerPacket);
  // The horizon promises that no unseen key comes before it. With keys left out, it can't go
  // beyond the first of them, although 5'000 has been promised locally.
  EXPECT_EQ(p.horizon, own.Keys()[kMaxKeysPerPacket].time);  // the first key left out

  EXPECT_TRUE(own.Acknowledged(100));
  // Acknowledging more keys than exist must be refused.
  EXPECT_FALSE(own.Acknowledged(own.Keys().size() + 1));
  own.Fill(p);
  EXPECT_EQ(p.firstSeq, 100u);
  EXPECT_EQ(p.keys.size(), own.Keys().size() - 100);
  // After 100 acknowledged keys all the others fit, so the full promise goes out.
  EXPECT_EQ(p.horizon, 5'000u);
}

// The default send time equals that of the first packet in the refusal test, so only a row that
// passes a smaller one moves it back.
Input FromRight(uint32_t firstSeq, std::vector<pc::KeyByte> keys, uint64_t horizon,
                uint64_t sentAt = 10) {
  Input p;
  p.side = Side::Right;
  p.firstSeq = firstSeq;
  p.keys = std::move(keys);
  p.horizon = horizon;
  p.sentAt = sentAt;
  return p;
}

// firstNew is a position in the whole log, not in the packet: the second packet repeats keys 0 and
// 1 and adds one, which gives 2. AckFor is then 3, the number of keys held.
TEST(PeerKeys, TakesResentKeysOnceAndRefusesRewrites) {
  PeerKeys peer(Side::Right);
  auto got = peer.Take(FromRight(0, {{100, 0x48}, {200, 0xC8}}, 300), 0);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.firstNew, 0u);
  // The same keys again with one more: only the new one is added.
  got = peer.Take(FromRight(0, {{100, 0x48}, {200, 0xC8}, {300, 0x4D}}, 400), 0);
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.firstNew, 2u);
  ASSERT_EQ(peer.Keys().size(), 3u);
  EXPECT_EQ(peer.Horizon(), 400u);
  EXPECT_EQ(peer.AckFor(), 3u);
}

// Each packet follows the same accepted start: keys at 100 and 200, horizon 300, sent at 10.
// Sequence 1 with time 201 rewrites the key at 200, sequence 3 skips number 2, and a key at 250
// falls before the promised 300. An acknowledgement of 1 is too many since Take is told 0.
TEST(PeerKeys, RefusesWhatBreaksTheOrderAndChangesNothing) {
  const struct {
    const char* reason;  // the refusal's own words
    Input packet;
  } cases[] = {
      {"differs", FromRight(1, {{201, 0xC8}}, 500)},
      {"missing", FromRight(3, {{400, 0x48}}, 500)},
      {"horizon moves back", FromRight(2, {}, 299)},
      {"before what was promised", FromRight(2, {{250, 0x48}}, 500)},
      {"beyond its own horizon", FromRight(2, {{600, 0x48}}, 500)},
      {"send time moves back", FromRight(2, {}, 500, 5)},
      {"not the sender's side's", FromRight(2, {{400, 0x10}}, 500)},
      {"never sent",
       [] {
         Input p = FromRight(2, {}, 500);
         p.ack = 1;
         return p;
       }()},
      {"wrong side",
       [] {
         Input p = FromRight(2, {}, 500);
         p.side = Side::Left;
         return p;
       }()},
  };
  for (const auto& c : cases) {
    // A new log for each row, so no row depends on what an earlier one left behind.
    PeerKeys peer(Side::Right);
    ASSERT_TRUE(peer.Take(FromRight(0, {{100, 0x48}, {200, 0xC8}}, 300, 10), 0).ok);
    auto got = peer.Take(c.packet, 0);
    EXPECT_FALSE(got.ok) << c.reason;
    EXPECT_NE(got.error.find(c.reason), std::string::npos) << got.error;
    // A refusal must leave both keys and horizon as they were, with nothing half taken.
    EXPECT_EQ(peer.Keys().size(), 2u) << c.reason;
    EXPECT_EQ(peer.Horizon(), 300u) << c.reason;
  }
}

}  // namespace
}  // namespace nd::net
