// The simulated 40G card's LAN host-memory cache: objects resolved through
// direct and paged segments, page descriptors kept until invalidated, and
// the misses it logs.
#include <gtest/gtest.h>

#include <cstring>

#include "t401rings.h"

namespace {

using hwxsim::OperationKind;
using hwxsim::T401HmcKind;
using namespace hwxsim::t401;
using t401test::T401Card;

constexpr uint64_t kHostRam = 0x40000000;

size_t Misses(const T401Card& nic) {
  size_t count = 0;
  for (const hwxsim::Operation& op : nic.model.machine().log().entries())
    count += op.kind == OperationKind("hmc-miss") && op.failed;
  return count;
}

struct HmcCard : T401Card {
  HmcCard() : ram(machine.AddRam(kHostRam, 16 * kPageBytes)) {
    // PF 0's Tx objects from 0, Rx objects from 8 KB.
    Write(kHmcObjectCount, 64);
    Write(kHmcObjectBase + kHmcKindStride, 8192 / 512);
    Write(kHmcObjectCount + kHmcKindStride, 64);
  }
  void Segment(uint32_t index, uint64_t address, uint32_t low) {
    Write(kSegmentDataHigh, static_cast<uint32_t>(address >> 32));
    Write(kSegmentDataLow, static_cast<uint32_t>(address) | low);
    Write(kSegmentCommand, index | 0x80000000);
  }
  // Page descriptor slot of the page table at the first RAM page.
  void Descriptor(uint32_t slot, uint64_t page) {
    std::memcpy(ram.data() + 8 * slot, &page, sizeof page);
  }
  std::span<uint8_t> ram;
};

TEST(T401Hmc, DevicePublishesObjectSizesAndMaxima) {
  T401Card nic;
  for (const auto& [offset, value] :
       {std::pair{kHmcTxSize, 7u}, {kHmcRxSize, 5u}, {kHmcLanMaximum, 1536u},
        {kHmcFcoeContextSize, 6u}, {kHmcFcoeContextMaximum, 4096u}, {kHmcFcoeFilterSize, 6u},
        {kHmcFcoeFilterMaximum, 8192u}}) {
    nic.Write(offset, 0);
    EXPECT_EQ(nic.Read(offset, 1), value) << std::hex << offset;
  }
}

TEST(T401Hmc, ObjectsResolveThroughDirectAndPagedSegments) {
  HmcCard nic;
  // Direct: the objects sit in RAM from its second page.
  nic.Segment(0, kHostRam + kPageBytes, 0x803);
  ASSERT_TRUE(nic.model.hmc().WriteObject(0, T401HmcKind::kRx, 1, std::vector<uint8_t>(32, 0xAB)));
  EXPECT_EQ(nic.ram[kPageBytes + 8192 + 32], 0xAB);
  // Paged: the table in the first page, the Rx objects' page (slot 2) in
  // the fourth.
  nic.Segment(0, kHostRam, 0x801);
  nic.Descriptor(2, kHostRam + 3 * kPageBytes + 1);
  std::memset(nic.ram.data() + 3 * kPageBytes + 64, 0x5C, 32);
  EXPECT_EQ(nic.model.hmc().ReadObject(0, T401HmcKind::kRx, 2), std::vector<uint8_t>(32, 0x5C));
  EXPECT_EQ(nic.model.hmc().cachedPages(0), 1u);
  EXPECT_EQ(Misses(nic), 0u);
}

TEST(T401Hmc, PageDescriptorsStayUntilTheirInvalidation) {
  HmcCard nic;
  nic.Segment(0, kHostRam, 0x801);
  nic.Descriptor(0, kHostRam + 4 * kPageBytes + 1);
  ASSERT_TRUE(nic.model.hmc().WriteObject(0, T401HmcKind::kTx, 0, std::vector<uint8_t>{1}));
  // Host moves the page; the device keeps the one it read.
  nic.Descriptor(0, kHostRam + 5 * kPageBytes + 1);
  ASSERT_TRUE(nic.model.hmc().WriteObject(0, T401HmcKind::kTx, 0, std::vector<uint8_t>{2}));
  EXPECT_EQ(nic.ram[4 * kPageBytes], 2);
  // The protocol engine's invalidation (bit 15) is not this table's.
  nic.Write(kPageInvalidate, 0x8000);
  ASSERT_TRUE(nic.model.hmc().WriteObject(0, T401HmcKind::kTx, 0, std::vector<uint8_t>{3}));
  EXPECT_EQ(nic.ram[4 * kPageBytes], 3);
  nic.Write(kPageInvalidate, 0);
  EXPECT_EQ(nic.model.hmc().cachedPages(0), 0u);
  ASSERT_TRUE(nic.model.hmc().WriteObject(0, T401HmcKind::kTx, 0, std::vector<uint8_t>{4}));
  EXPECT_EQ(nic.ram[5 * kPageBytes], 4);
}

TEST(T401Hmc, UnbackedObjectsAreRefusedAndLogged) {
  HmcCard nic;
  struct Case {
    const char* name;
    void (*arrange)(HmcCard& nic);
    T401HmcKind kind;
    uint32_t index;
  };
  const Case cases[] = {
      {"no segment", [](HmcCard&) {}, T401HmcKind::kTx, 0},
      {"index at the count", [](HmcCard& n) { n.Segment(0, kHostRam, 0x803); },
       T401HmcKind::kTx, 64},
      {"segment invalid", [](HmcCard& n) { n.Segment(0, kHostRam, 0x802); }, T401HmcKind::kTx,
       0},
      {"page descriptor invalid", [](HmcCard& n) { n.Segment(0, kHostRam, 0x801); },
       T401HmcKind::kRx, 0},
  };
  size_t misses = 0;
  for (const Case& c : cases) {
    c.arrange(nic);
    EXPECT_FALSE(nic.model.hmc().ReadObject(0, c.kind, c.index).has_value()) << c.name;
    EXPECT_EQ(Misses(nic), ++misses) << c.name;
  }
}

}  // namespace
