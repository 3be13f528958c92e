// The simulated second chip's SPI flash controller: reads, programs and
// sector erases on the card's part through the transaction registers, the
// transactions it refuses, and its two fault knobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "t401rings.h"

namespace t401_spi {

using namespace hwxsim::t401;
using t401test::kMillisecond;
using t401test::T401Card;
using t401test::T401FileCard;

constexpr uint16_t kSecondChip = 0x7440;
constexpr uint32_t kPartBytes = 0x200000;

// One transaction as the library runs it: the registers, a write's dwords,
// the start (a read with its dword count), then a read's dwords.
struct Transaction {
  uint32_t kind;
  uint32_t address;
  uint32_t count;
  std::vector<uint32_t> data = {};  // a write's dwords
  uint32_t startDwords = 0;         // a read's dword count in the start
};

std::vector<uint32_t> Transact(t401test::Access& nic, const Transaction& t, size_t readDwords = 0) {
  nic.Write(kSpiKind, t.kind);
  nic.Write(kSpiAddress, t.address);
  nic.Write(kSpiCount, t.count);
  for (const uint32_t dword : t.data) nic.Write(kSpiWriteData, dword);
  nic.Write(kSpiCommand, t.kind == kSpiRead ? 0x80000003 | t.startDwords << 8 : 0xC0000003);
  std::vector<uint32_t> read;
  for (size_t dword = 0; dword < readDwords; ++dword) read.push_back(nic.Read(kSpiReadData));
  return read;
}

Transaction Read(uint32_t address, uint32_t count) {
  return {kSpiRead, address, count, {}, count / 4};
}

std::vector<uint32_t> Dwords(size_t count, uint32_t seed) {
  std::vector<uint32_t> dwords;
  for (size_t i = 0; i < count; ++i) dwords.push_back(seed + 0x01010101u * static_cast<uint32_t>(i));
  return dwords;
}

// A 64-byte program lands little-endian and reads back through 4- and
// 64-byte reads from any PF; an erase keeps the controller busy for the
// part's erase time and leaves the sector erased, its neighbour whole.
TEST(T401Spi, ProgramsReadsAndErasesThePart) {
  T401Card nic({.device = kSecondChip, .flashBytes = kPartBytes});
  const std::vector<uint32_t> data = Dwords(16, 0x44332211);
  Transact(nic, {kSpiWrite, 0x1FC0, 64, data});
  EXPECT_EQ(nic.Read(kSpiStatus), 0u);
  EXPECT_EQ(nic.Read(kSpiCommand) & kSpiStart, 0u);
  EXPECT_EQ(nic.model.flash().Byte(0x1FC0), 0x11);
  EXPECT_EQ(nic.model.flash().Byte(0x1FC3), 0x44);
  Transact(nic, {kSpiWrite, 0x2000, 4, {0xA5A5A5A5}});

  EXPECT_EQ(Transact(nic, Read(0x1FC0, 64), 16), data);
  EXPECT_EQ(nic.Read(kSpiReadData), 0xFFFFFFFFu) << "nothing more waits";
  nic.Write(kSpiKind, kSpiRead, 1);
  EXPECT_EQ(nic.Read(kSpiKind, 0), kSpiRead) << "one controller for the card";
  EXPECT_EQ(Transact(nic, Read(0x1FFC, 4), 1), std::vector<uint32_t>{data.back()});

  Transact(nic, {kSpiErase, 0x1010, 16});
  EXPECT_EQ(nic.Read(kSpiStatus), 0u);
  EXPECT_NE(nic.Read(kSpiCommand) & kSpiStart, 0u) << "busy while the part erases";
  nic.Advance(30 * kMillisecond);
  EXPECT_EQ(nic.Read(kSpiCommand) & kSpiStart, 0u);
  const auto bytes = nic.model.flash().bytes();
  EXPECT_TRUE(std::all_of(bytes.begin() + 0x1000, bytes.begin() + 0x2000,
                          [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(nic.model.flash().Byte(0x2000), 0xA5);
}

// Transactions the controller refuses change nothing and say why in
// 0xB7024; the next good one clears it.
TEST(T401Spi, RefusedTransactionsChangeNothing) {
  T401Card nic({.device = kSecondChip, .flashBytes = kPartBytes});
  const struct {
    const char* name;
    Transaction transaction;
    uint32_t status;
  } cases[] = {
      {"read past the part", Read(kPartBytes, 4), kSpiFailed},
      {"read across the part's end", Read(kPartBytes - 4, 8), kSpiFailed},
      {"write past the part", {kSpiWrite, kPartBytes, 4, {0}}, kSpiFailed},
      {"erase past the part", {kSpiErase, kPartBytes, 16}, kSpiFailed},
      {"unknown kind", {0x99000, 0, 4, {0}}, kSpiFailed},
      {"read of no bytes", Read(0, 0), kSpiSizeMismatch},
      {"read of 68 bytes", Read(0, 68), kSpiSizeMismatch},
      {"read of 6 bytes", {kSpiRead, 0, 6, {}, 2}, kSpiSizeMismatch},
      {"read naming other dwords", {kSpiRead, 0, 8, {}, 1}, kSpiSizeMismatch},
      {"write short of its count", {kSpiWrite, 0, 8, {0}}, kSpiSizeMismatch},
      {"write beyond its count", {kSpiWrite, 0, 4, {0, 0}}, kSpiSizeMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto flash = nic.model.flash().bytes();
    const std::vector<uint8_t> before(flash.begin(), flash.end());
    Transact(nic, c.transaction);
    EXPECT_EQ(nic.Read(kSpiStatus), c.status);
    EXPECT_EQ(nic.Read(kSpiReadData), 0xFFFFFFFFu);
    EXPECT_EQ(nic.Read(kSpiCommand) & kSpiStart, 0u);
    EXPECT_FALSE(nic.model.flash().busy()) << "no erase started";
    EXPECT_TRUE(std::equal(before.begin(), before.end(), flash.begin())) << "nothing programmed";
    Transact(nic, Read(0, 4), 1);
    EXPECT_EQ(nic.Read(kSpiStatus), 0u);
  }
}

// The knobs from a machine file: a held controller reads busy and drops
// its starts until the hold ends; failing transactions fail one each, then
// the controller works again. The first chip has no controller.
TEST(T401Spi, TheKnobsHoldOrFailTransactions) {
  const std::string settings = R"({"device": "0x7440"})";
  {
    T401FileCard nic(settings, R"({"fault": "spi_busy_stuck", "hold_nanoseconds": 1000000})");
    EXPECT_NE(nic.Read(kSpiCommand) & kSpiStart, 0u);
    Transact(nic, {kSpiWrite, 0x100000, 4, {0}});
    EXPECT_EQ(nic.model.flash().Byte(0x100000), 0xFF) << "the start was dropped";
    nic.Advance(kMillisecond);
    EXPECT_EQ(nic.Read(kSpiCommand) & kSpiStart, 0u);
    Transact(nic, {kSpiWrite, 0x100000, 4, {0}});
    EXPECT_EQ(nic.model.flash().Byte(0x100000), 0x00);
  }
  {
    T401FileCard nic(settings, R"({"fault": "spi_transaction_fail", "count": 2})");
    for (const uint32_t status : {kSpiFailed, kSpiFailed, 0u}) {
      Transact(nic, {kSpiWrite, 0x100000, 4, {0x12345678}});
      EXPECT_EQ(nic.Read(kSpiStatus), status);
    }
    EXPECT_EQ(nic.model.flash().Byte(0x100000), 0x78);
  }
  T401FileCard first("{}", R"({"fault": "spi_transaction_fail"})");
  EXPECT_EQ(first.model.spi(), nullptr);
}

}  // namespace t401_spi
