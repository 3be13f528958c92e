// The RSS test table against a Toeplitz hash of its own, with the published
// 40-byte key that the adapter library programs.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "diaxfeature.h"

namespace featuretest {
namespace {

constexpr std::array<UINT8, 40> kPublishedKey = {
    0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67, 0x25, 0x3D, 0x43, 0xA3,
    0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB, 0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3,
    0x80, 0x30, 0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA,
};

// Bit by bit: every set input bit adds the 32 key bits that start at it.
UINT32 Toeplitz(const std::vector<UINT8>& input) {
  UINT32 hash = 0;
  for (size_t bit = 0; bit < input.size() * 8; ++bit) {
    if ((input[bit / 8] >> (7 - bit % 8) & 1) == 0) continue;
    UINT32 window = 0;
    for (size_t k = 0; k < 32; ++k)
      window = window << 1 | (kPublishedKey[(bit + k) / 8] >> (7 - (bit + k) % 8) & 1);
    hash ^= window;
  }
  return hash;
}

void AppendWord(std::vector<UINT8>& bytes, UINT32 word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<UINT8>(word >> shift));
}
void AppendPort(std::vector<UINT8>& bytes, UINT16 port) {
  bytes.push_back(static_cast<UINT8>(port >> 8));
  bytes.push_back(static_cast<UINT8>(port));
}

// The hash input of a row: the addresses (the last word of an IPv4 row)
// and, for the types with ports, the ports.
std::vector<UINT8> HashInput(const DIAX_RSS_FLOW_ENTRY& row) {
  const bool ipv6 = row.HashType >= 3;
  std::vector<UINT8> input;
  for (const UINT32* address : {row.AddressA, row.AddressB})
    for (UINT32 w = ipv6 ? 0 : 3; w < 4; ++w) AppendWord(input, address[w]);
  if (row.HashType == 1 || row.HashType == 3) {
    AppendPort(input, row.PortA);
    AppendPort(input, row.PortB);
  }
  return input;
}

TEST(RssTableTest, OwnToeplitzGivesThePublishedExample) {
  std::vector<UINT8> input{66, 9, 149, 187, 161, 142, 100, 80};
  EXPECT_EQ(Toeplitz(input), 0x323E8FC2u);
  AppendPort(input, 2794);
  AppendPort(input, 1766);
  EXPECT_EQ(Toeplitz(input), 0x51CCC178u);
}

TEST(RssTableTest, RowsZeroAndTwentyThreeAreTheGivenFlows) {
  const DIAX_RSS_FLOW_ENTRY& row0 = Global_HwxRssTestTable[0];
  EXPECT_EQ(row0.AddressA[3], 0x420995BBu);  // 66.9.149.187
  EXPECT_EQ(row0.AddressB[3], 0xA18E6450u);  // 161.142.100.80
  EXPECT_EQ(row0.PortA, 2749);
  EXPECT_EQ(row0.PortB, 1766);
  EXPECT_EQ(row0.ExpectedHash, 0x19D908AFu);
  EXPECT_EQ(row0.HashType, 1);
  const DIAX_RSS_FLOW_ENTRY& row23 = Global_HwxRssTestTable[23];
  EXPECT_EQ(row23.AddressA[3], 10u);
  EXPECT_EQ(row23.AddressB[3], 20u);
  EXPECT_EQ(row23.PortA, 10);
  EXPECT_EQ(row23.PortB, 32);
  EXPECT_EQ(row23.ExpectedHash, 0x7124AED2u);
  EXPECT_EQ(row23.HashType, 2);
}

TEST(RssTableTest, EveryRowHasItsTypeAndTheHashOfItsFlow) {
  static_assert(sizeof(Global_HwxRssTestTable) == 88 * 44);
  struct Range {
    UINT32 First, Last;
    UINT8 Type;
  };
  const Range ranges[] = {{0, 22, 1}, {23, 45, 2}, {46, 68, 3}, {69, 87, 5}};
  for (const Range& range : ranges) {
    for (UINT32 r = range.First; r <= range.Last; ++r) {
      SCOPED_TRACE(r);
      const DIAX_RSS_FLOW_ENTRY& row = Global_HwxRssTestTable[r];
      EXPECT_EQ(row.HashType, range.Type);
      if (range.Type <= 2) {
        for (UINT32 w = 0; w < 3; ++w) EXPECT_EQ(row.AddressA[w] | row.AddressB[w], 0u);
      }
      EXPECT_EQ(Toeplitz(HashInput(row)), row.ExpectedHash);
    }
  }
}

}  // namespace
}  // namespace featuretest
