// Frame arithmetic: the check values of both CRCs, the ones' complement sum
// over an odd tail and across carries, the Toeplitz hash's reference
// values, and the address classes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "hwxsim/frames.h"

namespace {

// Compares the frame functions with published or hand-computed values: checksums, hashes, address
// classes and the length on the wire. The functions take bytes and return a result, so the tests
// share no state and can run in any order. BytesOf supplies text input without a terminating zero,
// which would otherwise change each checksum.
std::vector<uint8_t> BytesOf(std::string_view text) { return {text.begin(), text.end()}; }

struct CrcCase {
  const char* name;
  std::string_view input;
  uint32_t crc32;
  uint32_t crc32c;
};

TEST(FrameArithmetic, CrcsGiveTheirCheckValues) {
  // One input serves both functions because they differ in their polynomial; mixing them up would
  // fail on the check string. Empty input gives 0 for both.
  const std::array<CrcCase, 3> cases = {{
      {"check string", "123456789", 0xCBF43926, 0xE3069283},
      {"nothing", "", 0x00000000, 0x00000000},
      {"one byte", "a", 0xE8B7BE43, 0xC1D04330},
  }};
  for (const CrcCase& c : cases) {
    const std::vector<uint8_t> bytes = BytesOf(c.input);
    EXPECT_EQ(hwxsim::Crc32(bytes), c.crc32) << c.name;
    EXPECT_EQ(hwxsim::Crc32c(bytes), c.crc32c) << c.name;
  }
}

struct SumCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint16_t folded;
};

TEST(FrameArithmetic, OnesComplementSumFoldsItsCarries) {
  // Bytes pair up as big-endian 16-bit words. The odd tail gives 0x1234 + 0x5600 = 0x6834. For the
  // carry, 0xFFFF + 0x0002 = 0x10001, and adding the top half to the bottom gives 0x0002.
  const std::array<SumCase, 4> cases = {{
      // An IPv4 header whose checksum (0xB861) is right sums to all ones.
      {"IPv4 header",
       {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11, 0xB8, 0x61, 0xC0, 0xA8, 0x00,
        0x01, 0xC0, 0xA8, 0x00, 0xC7},
       0xFFFF},
      {"odd tail padded with 0", {0x12, 0x34, 0x56}, 0x6834},
      {"carry added back", {0xFF, 0xFF, 0x00, 0x02}, 0x0002},
      {"nothing", {}, 0x0000},
  }};
  for (const SumCase& c : cases)
    EXPECT_EQ(hwxsim::FoldOnesComplement(hwxsim::OnesComplementSum(c.bytes)), c.folded) << c.name;
  // Sums of pieces at even offsets add up to the sum of the whole.
  const std::vector<uint8_t>& header = cases[0].bytes;
  const std::span<const uint8_t> whole(header);
  // The unfolded sums are compared, so pieces can be added before a single fold at the end. A
  // split at an odd offset would pair the bytes differently and break this.
  EXPECT_EQ(hwxsim::OnesComplementSum(whole.first(8)) + hwxsim::OnesComplementSum(whole.subspan(8)),
            hwxsim::OnesComplementSum(whole));
  // The first fold gives 0xFFFF + 0xFFFF = 0x1FFFE, which still has a carry; the second gives
  // 0xFFFF.
  EXPECT_EQ(hwxsim::FoldOnesComplement(0xFFFFFFFF), 0xFFFF) << "more than one fold";
}

TEST(FrameArithmetic, ToeplitzHashMatchesTheReferenceValues) {
  // The usual receive-side-scaling verification key, and its first row:
  // 66.9.149.187 port 2794 to 161.142.100.80 port 1766.
  const std::array<uint8_t, 40> key = {
      0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
      0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
      0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};
  const std::vector<uint8_t> addresses = {66, 9, 149, 187, 161, 142, 100, 80};
  std::vector<uint8_t> withPorts = addresses;
  // The ports follow the addresses, source first and high byte first: 0x0AEA is 2794 and 0x06E6 is
  // 1766.
  withPorts.insert(withPorts.end(), {0x0A, 0xEA, 0x06, 0xE6});
  EXPECT_EQ(hwxsim::ToeplitzHash(key, addresses), 0x323E8FC2u);
  EXPECT_EQ(hwxsim::ToeplitzHash(key, withPorts), 0x51CCC178u);
  // The hash combines key bits for the set bits of the input, so no input leaves 0.
  EXPECT_EQ(hwxsim::ToeplitzHash(key, {}), 0u);
}

TEST(FrameArithmetic, AddressClassesAndWireBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool broadcast;
    bool multicast;
  };
  // The lowest bit of the first byte marks a group address. Broadcast needs six 0xFF bytes and is
  // then not counted as multicast; three such bytes are too short for that but still have the
  // group bit.
  const std::array<Case, 4> cases = {{
      {"broadcast", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, true, false},
      {"multicast", {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, false, true},
      {"unicast", {0x00, 0x1B, 0x21, 0x00, 0x00, 0x01}, false, false},
      {"runt of all ones", {0xFF, 0xFF, 0xFF}, false, true},
  }};
  for (const Case& c : cases) {
    EXPECT_EQ(hwxsim::IsBroadcast(c.frame), c.broadcast) << c.name;
    EXPECT_EQ(hwxsim::IsMulticast(c.frame), c.multicast) << c.name;
  }
  // An empty frame has no first byte to look at and must give false.
  EXPECT_FALSE(hwxsim::IsMulticast({}));
  // The 4 bytes of the frame check sequence are added to the 60 stored.
  EXPECT_EQ(hwxsim::WireBytes({.bytes = std::vector<uint8_t>(60)}), 64u);
}

TEST(FrameArithmetic, DigestIsSixtyFourBitFnv1a) {
  // No input leaves the FNV offset basis unchanged. For "a" the basis is XORed with 0x61 and then
  // multiplied by the FNV prime modulo 2^64.
  EXPECT_EQ(hwxsim::FrameDigest({}), 0xCBF29CE484222325u);
  EXPECT_EQ(hwxsim::FrameDigest(BytesOf("a")), 0xAF63DC4C8601EC8Cu);
}

}  // namespace
