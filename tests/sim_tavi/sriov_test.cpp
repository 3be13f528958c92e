// SR-IOV of the simulated T122: the capability the library reads, the VF
// windows behind VF BAR0 while both enables are set, a VF's reset seen by
// the parent, and the parent's window onto the VFs' configuration spaces.
#include <gtest/gtest.h>

#include <cstdint>

#include "hwx/hwxids.h"
#include "hwxsim/machine.h"
#include "hwxsim/memory.h"
#include "hwxsim/pci.h"
#include "hwxsim/tavi.h"
#include "tavifilecard.h"

namespace {
namespace sriov_test {

constexpr size_t kCapability = 0x160;
constexpr size_t kControl = 0x168;
constexpr size_t kNumVfs = 0x170;
constexpr size_t kOffsetAndStride = 0x174;
constexpr size_t kPageSize = 0x180;
constexpr size_t kVfBar0 = 0x184;
constexpr size_t kFlashBar = 0x14;
constexpr uint32_t kVfEnable = 0x1;
constexpr uint32_t kVfMemory = 0x8;
constexpr uint64_t kVfWindow = 0x4000;
constexpr uint64_t kVfStatus = 0x8;
constexpr uint64_t kVfCtrl = 0x0;
constexpr uint64_t kVfMailboxControl = 0xC40;
constexpr uint32_t kVfReset = 1u << 26;
constexpr uint64_t kResetEvents = 0x0C88;
constexpr uint64_t kVfConfigAddress = 0x5B88;
constexpr uint64_t kVfConfigData = 0x5B8C;

struct SriovCard : tavi_file_card::TaviFileCard {
  SriovCard() : TaviFileCard(R"({"device": "0x1B10"})") {}  // a T122

  hwxsim::PciFunction& port(uint8_t n = 0) { return *card.function(n); }
  // The host moves the flash BAR into VF BAR0, as the library's enable does.
  uint32_t Enable(uint16_t vfs, uint32_t control = kVfEnable | kVfMemory) {
    const uint32_t base = port().ConfigRead(kFlashBar, 4) & ~0xFu;
    port().ConfigWrite(kVfBar0, 4, base);
    port().ConfigWrite(kNumVfs, 2, vfs);
    port().ConfigWrite(kControl, 2, control);
    return base;
  }
  uint32_t Physical(uint64_t address) { return machine->memory().PhysicalRead(address, 4); }
  void SetPhysical(uint64_t address, uint32_t value) {
    machine->memory().PhysicalWrite(address, 4, value);
  }
};

TEST(TaviSriov, TheCapabilityOffersEightVfsAtOffset0x80WithStride2) {
  SriovCard tavi;
  EXPECT_EQ(tavi.port().ConfigRead(kCapability, 2), 0x0010u);
  EXPECT_EQ(tavi.port().ConfigRead(kOffsetAndStride, 4), 0x00020080u);
  EXPECT_EQ(tavi.port().ConfigRead(kCapability + 0x0E, 2), 8u) << "total VFs";
  EXPECT_EQ(tavi.port().ConfigRead(kPageSize, 4), 1u) << "4 KB pages";
  EXPECT_EQ(tavi.port().ConfigRead(kCapability + 0x1A, 2), 0x1B1Au) << "VF device ID";
  tavi.port().ConfigWrite(kNumVfs, 2, 3);
  EXPECT_EQ(tavi.port().ConfigRead(kNumVfs, 2), 3u);
  SriovCard other;
  EXPECT_EQ(other.card.function(1)->ConfigRead(kCapability, 2), 0x0010u) << "on every port";
}

TEST(TaviSriov, EachEnabledVfAnswersInItsWindowOnlyWhileBothEnablesAreSet) {
  struct Row {
    const char* name;
    uint32_t control;
    unsigned vf;
    bool answers;
  };
  const Row rows[] = {
      {"VF 0 of 2", kVfEnable | kVfMemory, 0, true},
      {"VF 1 of 2", kVfEnable | kVfMemory, 1, true},
      {"VF 2 of 2: not enabled", kVfEnable | kVfMemory, 2, false},
      {"no memory enable", kVfEnable, 0, false},
      {"no VF enable", kVfMemory, 0, false},
  };
  for (const Row& row : rows) {
    SriovCard tavi;
    tavi.Write(0x0008, 0);  // the port's STATUS as it stands
    const uint32_t status = tavi.Read(0x0008);
    const uint64_t base = tavi.Enable(2, row.control);
    const uint32_t read = tavi.Physical(base + row.vf * kVfWindow + kVfStatus);
    if (row.answers)
      EXPECT_EQ(read, status) << row.name;
    else
      EXPECT_EQ(read, 0xFFFFFFFFu) << row.name;
  }
}

TEST(TaviSriov, AVfResetRaisesItsBitInTheParentsResetEvents) {
  SriovCard tavi;
  const uint64_t base = tavi.Enable(2);
  tavi.Write(kResetEvents, 0xFFFFFFFF);
  tavi.SetPhysical(base + kVfWindow + kVfCtrl, kVfReset);
  EXPECT_EQ(tavi.Read(kResetEvents) & 0x3, 0x2u) << "VF 1's bit";
  EXPECT_EQ(tavi.Physical(base + kVfWindow + kVfCtrl) & kVfReset, 0u) << "the bit does not stay";
  tavi.Advance(1000000);
  EXPECT_NE(tavi.Physical(base + kVfWindow + kVfMailboxControl) & 0x80, 0u) << "reset done";
  // Other known registers keep what is written, in each VF's own window.
  tavi.SetPhysical(base + 0x1048, 0x55);
  tavi.SetPhysical(base + kVfWindow + 0x1048, 0x66);
  EXPECT_EQ(tavi.Physical(base + 0x1048), 0x55u);
  EXPECT_EQ(tavi.Physical(base + kVfWindow + 0x1048), 0x66u);
}

// VF n's queue q is the parent's queue n + 8q: each ring register of the
// VF's is that queue's.
TEST(TaviSriov, AVfsRingRegistersAreItsPoolsQueuesInTheParent) {
  SriovCard tavi;
  const uint64_t base = tavi.Enable(2);
  struct Row {
    unsigned vf;
    uint64_t own;
    uint64_t parent;
  };
  const Row rows[] = {
      {0, 0x2818, 0x2818},  // receive tail, queue 0: the parent's queue 0
      {1, 0x2818, 0x2918},  // queue 1
      {1, 0x2918, 0xC258},  // VF 1's queue 1: the parent's queue 9
      {1, 0x3828, 0x3928},  // transmit control
      {0, 0x3938, 0xE238},  // head write-back, the parent's queue 8
      {1, 0x280C, 0x290C},  // split control
  };
  uint32_t value = 0;
  for (const Row& row : rows) {
    tavi.SetPhysical(base + row.vf * kVfWindow + row.own, value += 0x40);
    EXPECT_EQ(tavi.Read(row.parent), value) << row.vf << " " << std::hex << row.own;
    tavi.Write(row.parent, value += 0x40);
    EXPECT_EQ(tavi.Physical(base + row.vf * kVfWindow + row.own), value) << row.vf;
  }
}

TEST(TaviSriov, TheParentReachesEnabledVfsConfigurationDwords) {
  SriovCard tavi;
  tavi.Enable(2);
  struct Row {
    unsigned vf;
    uint32_t dword;
    uint32_t expected;
  };
  tavi.Write(kVfConfigAddress, 0x80000000 | 1u << 16 | 4);
  tavi.Write(kVfConfigData, 0x12340406);
  const uint32_t ids = HWX_MAKER_VENDOR_ID | 0x1B1Au << 16;
  const Row rows[] = {
      {0, 0, ids}, {1, 1, 0x0406}, {0, 1, 0}, {1, 2, 0}, {2, 0, 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    tavi.Write(kVfConfigAddress, 0x80000000 | row.vf << 16 | row.dword * 4);
    EXPECT_EQ(tavi.Read(kVfConfigData), row.expected) << row.vf << " dword " << row.dword;
  }
}

}  // namespace sriov_test
}  // namespace
