// The room messages between clients and the match server, and the room codes: what is sent
// comes back exactly, and nothing that breaks a rule gets through.
#include "host/net/room_codec.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/net/packet_codec.hpp"
#include "host/net/room_code.hpp"

namespace nd::net {
namespace {

// Exercises the room codec both ways and the room codes that players type. Samples supplies the
// messages for two tests: one encodes each, decodes it and compares the two, and the other checks
// that the game packet decoder refuses the same bytes. A table of hand-written byte strings then
// covers what an encoder would not produce, each row breaking a rule of the format. The last two
// tests leave messages aside and check how a code is parsed, shown and made from 40 random bits.
// No state is shared, so the tests can run in any order.
std::vector<RoomMessage> Samples() {
  MatchKeys keys;
  keys.side = Side::Right;
  keys.firstSeq = 300;
  keys.keys = {{100'000, 0x48}, {100'000, 0xC8}, {250'123, 0xE0}, {250'123, 0x50}};
  keys.horizon = 260'000;
  return {RoomCreate{1},
          RoomJoin{1, "K7QM4XPZ"},
          RoomWatch{7, "ABCDEFGH"},
          RoomKeepAlive{},
          RoomCreated{"23456789"},
          RoomReady{60'000},
          RoomRefused{RefuseReason::ServerFull, "server full"},
          RoomClosed{CloseReason::PeerLeft, "gone"},
          RoomWatching{"K7QM4XPZ"},
          MatchStart{1'573'039, 4'000},
          keys,
          MatchKeys{},
          RoomIntroduce{{{192, 0, 2, 7}, 7465}, 0x0123'4567'89AB'CDEFull, 1},
          RoomIntroduce{{{255, 255, 255, 255}, 65535}, ~uint64_t{0}, 0}};
}

// The variant's index is compared before its value, so a message decoded as the wrong kind shows
// up as two different numbers rather than as a bare inequality.
TEST(RoomCodec, EveryMessageComesBackExactlyAndNothingShorterOrLonger) {
  for (const RoomMessage& m : Samples()) {
    std::vector<uint8_t> bytes = EncodeRoom(m);
    ASSERT_TRUE(IsRoomMessage(bytes.data(), bytes.size()));
    RoomDecoded d = DecodeRoom(bytes.data(), bytes.size());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.message.index(), m.index());
    EXPECT_TRUE(d.message == m);
    // Each proper prefix is tried, from no bytes at all to one byte short. Together with the extra
    // zero byte below, this pins down that a message must use up its input exactly: neither
    // missing fields nor trailing bytes are tolerated.
    for (size_t n = 0; n < bytes.size(); ++n) {
      EXPECT_FALSE(DecodeRoom(bytes.data(), n).ok) << "kind " << m.index() << " cut to " << n;
    }
    bytes.push_back(0);
    EXPECT_FALSE(DecodeRoom(bytes.data(), bytes.size()).ok) << "kind " << m.index() << " + 1";
  }
}

TEST(RoomCodec, RoomMessagesAndGamePacketsAreNeverTakenForEachOther) {
  for (const RoomMessage& m : Samples()) {
    std::vector<uint8_t> bytes = EncodeRoom(m);
    EXPECT_FALSE(Decode(bytes.data(), bytes.size()).ok);
  }
  // The same separation seen from the other side: a real game packet must fail the quick
  // IsRoomMessage test as well as the full decoder, because receivers sort packets by that test.
  std::vector<uint8_t> game = Encode(Bye{3, true});
  EXPECT_FALSE(IsRoomMessage(game.data(), game.size()));
  EXPECT_FALSE(DecodeRoom(game.data(), game.size()).ok);
}

TEST(RoomCodec, BrokenRulesAreRefused) {
  auto with = [](std::vector<uint8_t> head, std::vector<uint8_t> tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::vector<uint8_t> r = {'N', 'R'};
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Numbers are sent seven bits to a byte, low bits first. So 0x81 0x00 is the value 1 spelled in
  // two bytes, and 0xB0 0x81 0x60 is 48 + 128 + 1,572,864 = 1,573,040, one more than the seed in
  // Samples. The pair 129, 1 is likewise the number 129. A port is two plain bytes, high byte
  // first: 0x1D 0x29 is 7465.
  const Case cases[] = {
      {"an unknown kind", with(r, {13})},
      {"kind zero", with(r, {0})},
      {"a code in lower case", with(r, {2, 1, 8, 'k', '7', 'Q', 'M', '4', 'X', 'P', 'Z'})},
      {"a code with a look-alike", with(r, {2, 1, 8, 'K', '7', 'Q', 'O', '4', 'X', 'P', 'Z'})},
      {"a code too short", with(r, {2, 1, 7, 'K', '7', 'Q', 'M', '4', 'X', 'P'})},
      {"a code with its dash", with(r, {2, 1, 9, 'K', '7', 'Q', 'M', '-', '4', 'X', 'P', 'Z'})},
      {"a padded number", with(r, {1, 0x81, 0x00})},
      {"an unknown refusal", with(r, {7, 9, 0})},
      {"an unknown close reason", with(r, {8, 0, 0})},
      {"text that is not printable", with(r, {7, 1, 2, 'a', '\n'})},
      {"a seed out of range", with(r, {10, 0xB0, 0x81, 0x60, 0})},
      {"a side that is no side", with(r, {11, 2, 0, 0, 0})},
      {"another side's key", with(r, {11, 0, 0, 1, 5, 0x48, 0})},
      {"too many keys", with(r, {11, 0, 0, 129, 1})},
      {"an address without a port", with(r, {12, 10, 0, 0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0})},
      {"a third seat", with(r, {12, 10, 0, 0, 1, 0x1D, 0x29, 1, 2, 3, 4, 5, 6, 7, 8, 2})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(DecodeRoom(c.bytes.data(), c.bytes.size()).ok) << c.what;
  }
  std::vector<uint8_t> huge = with(r, {4});
  huge.resize(kMaxPacketBytes + 1);
  EXPECT_FALSE(DecodeRoom(huge.data(), huge.size()).ok);
}

TEST(RoomCode, TypedInAnyCaseWithOrWithoutTheDash) {
  struct Case {
    const char* typed;
    const char* code;  // nullptr: refused
  };
  const Case cases[] = {
      {"K7QM-4XPZ", "K7QM4XPZ"},
      {"k7qm-4xpz", "K7QM4XPZ"},
      {"K7qm4XpZ", "K7QM4XPZ"},
      {"K7QM-4XP", nullptr},
      {"K7QM4XPZZ", nullptr},
      {"K7Q-M4XPZ", nullptr},
      {"K7QM-0XPZ", nullptr},
      {"K7QM-1XPZ", nullptr},
      {"KIQM-4XPZ", nullptr},
      {"KOQM-4XPZ", nullptr},
      {"", nullptr},
      {"K7QM 4XPZ", nullptr},
  };
  for (const Case& c : cases) {
    auto got = ParseRoomCode(c.typed);
    // ASSERT_TRUE ends the test on an empty result, so the dereference on the next line is reached
    // with a value present.
    if (c.code) {
      ASSERT_TRUE(got) << c.typed;
      EXPECT_EQ(*got, c.code) << c.typed;
    } else {
      EXPECT_FALSE(got) << c.typed;
    }
  }
  EXPECT_EQ(ShowRoomCode("K7QM4XPZ"), "K7QM-4XPZ");
}

TEST(RoomCode, FortyBitsMakeFortyBitsOfCodes) {
  EXPECT_EQ(kRoomCodeAlphabet.size(), 32u);
  for (char c : std::string("IO01")) EXPECT_EQ(kRoomCodeAlphabet.find(c), std::string::npos);
  std::set<std::string> codes;
  // Each of the 40 bits changes the code on its own, and every code parses back.
  for (int bit = 0; bit < 40; ++bit) {
    std::string code = RoomCodeFromBits(uint64_t{1} << bit);
    EXPECT_EQ(ParseRoomCode(code), code);
    codes.insert(code);
  }
  // Zero has no bit set, so its code is one more beside the 40 single-bit codes. A set of 41 means
  // that no two of them coincide.
  codes.insert(RoomCodeFromBits(0));
  EXPECT_EQ(codes.size(), 41u);
  // Eight letters of five bits each hold bits 0 to 39. Bit 40 is past the end and must be ignored,
  // which gives the code of zero.
  EXPECT_EQ(RoomCodeFromBits(uint64_t{1} << 40), RoomCodeFromBits(0));
}

}  // namespace
}  // namespace nd::net
