// The 1G adapter set-up services: queue counts and the other per-type
// answers on bare records, and the register work of the driver-loaded bit,
// interrupt masking, ECC, the jumbo-frame workaround and the PF's mail on
// the simulated cards.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "hwx/hwxcodes.h"
#include "device_i.h"
#include "hwxioctllib.h"
#include "hwx/hwxdeviceapi.h"
#include "hwxsim/mailboxes.h"
#include "module0/gorv_type.h"
#include "module0/tavi_services.h"
#include "taviadaptertest.h"

namespace tavi_services {

using taviadaptertest::kToolFlags;
using taviadaptertest::TaviAdapterTest;

constexpr UINT32 kFirstBus = 0x20;

// A bare adapter record of a MAC type with its family record.
struct BareAdapter {
  // Links the two records the way the functions under test expect: AdapterInterface is a plain
  // pointer to the family record owned by tavi, so it is valid only as long as this object lives.
  BareAdapter(HWX_MAC_TYPE type, UINT16 device) : tavi(std::make_unique<HWX_GORV_INTERFACE>()) {
    adapter.HwxMacType = type;
    adapter.AdapterInterface = tavi.get();
    tavi->Shared.device_id = device;
  }
  // Value-initialised, so everything the constructor does not set is zero or null. The functions
  // tested on it have only the MAC type and the device ID to go by.
  HWX_ADAPTER_STRUCTURE adapter{};
  std::unique_ptr<HWX_GORV_INTERFACE> tavi;
};

TEST(TaviServices, QueueCountsFollowTheTypeAndTheSingleQueueBoards) {
  struct Case {
    HWX_MAC_TYPE type;
    UINT16 device;
    UINT32 tx;
    UINT32 rx;
  };
  // Type 20 shows that the device ID matters within a type: 0x1A00 and 0x1A0B get two transmit
  // queues, 0x1A01 and 0x1A0A only one. Types 62 and 63 lie next to each other but go from 16
  // queues to 1.
  const Case cases[] = {
      {1, 0x1901, 1, 1},   {20, 0x1A00, 2, 1},  {20, 0x1A01, 1, 1},  {20, 0x1A0A, 1, 1},
      {20, 0x1A0B, 2, 1},  {31, 0x1A1C, 2, 2},  {40, 0x1A30, 2, 1},  {52, 0x1C20, 2, 2},
      {53, 0x1C30, 2, 2},  {57, 0x1C50, 2, 2},  {60, 0x1B00, 4, 4},  {62, 0x1B10, 16, 16},
      {63, 0x1B1A, 1, 1},  {64, 0x1B20, 8, 8},  {67, 0x1B40, 8, 8},  {68, 0x1B50, 4, 4},
      {69, 0x1B5C, 2, 2},
  };
  for (const Case& c : cases) {
    // A new record for each row, so counts stored for one type cannot carry over to the next.
    BareAdapter bare(c.type, c.device);
    _HwxTaviDetermineQueueCounts(&bare.adapter, HWX_TAVI_INIT_FLAG_TXRX);
    EXPECT_EQ(bare.tavi->NumberOfTxQueues, c.tx) << c.type << " " << std::hex << c.device;
    EXPECT_EQ(bare.tavi->NumberOfRxQueues, c.rx) << c.type << " " << std::hex << c.device;
  }
}

TEST(TaviServices, PerTypeAnswers) {
  struct Case {
    HWX_MAC_TYPE type;
    UINT32 msiXMask;
  };
  // This is not always the mask that interrupt masking writes to 0x5B68: type 60 answers
  // 0xC0000F0F here, while the masking test below expects 0x3FF for its device 0x1B00. For types
  // 31 and 62 the two agree.
  const Case cases[] = {{1, 0},          {30, 0},         {31, 0x1F},        {57, 0},
                        {60, 0xC0000F0F}, {62, 0x1FFFFFF}, {67, 0x1FFFFFF}, {68, 0x1F},
                        {69, 0x1F}};
  for (const Case& c : cases) {
    BareAdapter bare(c.type, 0);
    EXPECT_EQ(_HwxTaviGetAdapterMsiXInterruptMask(&bare.adapter), c.msiXMask) << c.type;
    EXPECT_EQ(_HwxTaviGetAdapterFamily(&bare.adapter), 0u);
    EXPECT_EQ(_HwxTaviVfResetAdapter(&bare.adapter), HWX_STATUS_SUCCESS);
  }
  for (const UINT16 vf : {0x1B1A, 0x1B1B, 0x1B3A, 0x1B3B}) EXPECT_TRUE(_HwxTaviIsVirtualFunction(vf));
  // 0x1B19 and 0x1B39 lie directly below virtual function IDs, so a range check that started one
  // too low would fail here.
  for (const UINT16 pf : {0x1B10, 0x1B30, 0x1B19, 0x1B39, 0x7330}) EXPECT_FALSE(_HwxTaviIsVirtualFunction(pf));
}

// The PHY's queue register, read through the device API's slot.
UINT16 gQueuePhyValue = 0;
int gQueuePhyReads = 0;
// Answers with the planted value only for page 776, register 19, and with 0 elsewhere. A read of
// the wrong register therefore gives a single queue and fails the rows that expect two.
HWX_STATUS QueuePhyRead(HWX_ADAPTER_HANDLE, UINT32 page, HWX_REGISTER reg, UINT16* value) {
  ++gQueuePhyReads;
  *value = page == 776 && reg == 19 ? gQueuePhyValue : 0;
  return HWX_STATUS_SUCCESS;
}

// Types 50 and 51 read the PHY only under full initialisation and only when
// the PHY is not the 10/100 one.
TEST_F(TaviAdapterTest, TheChipsetsSecondQueueComesFromThePhyUnderFullInitialisation) {
  Build(0x1C00);  // type 50
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // Replaced only after the opening, so initialisation itself still used the adapter's regular PHY
  // read.
  Adapter(handle).NdiFunctions.HwxFuncReadPhyRegister16Ex = QueuePhyRead;
  struct Case {
    UINT32 flags;
    gorv_phy_type phy;
    UINT16 value;
    UINT32 queues;
    int reads;
  };
  // 0x01FF and 0x01FE mark the boundary between two queues and one. The last two rows hold a value
  // that would give two queues, but expect one queue and no read, so the PHY was not consulted at
  // all.
  const Case cases[] = {
      {HWX_TAVI_INIT_FLAG_TXRX, gorv_phy_unknown, 0x03C7, 2, 1},
      {HWX_TAVI_INIT_FLAG_TXRX, gorv_phy_unknown, 0x01FF, 2, 1},
      {HWX_TAVI_INIT_FLAG_TXRX, gorv_phy_unknown, 0x01FE, 1, 1},
      {HWX_TAVI_INIT_FLAG_TXRX, gorv_phy_pqr, 0x03C7, 1, 0},
      {kToolFlags, gorv_phy_unknown, 0x03C7, 1, 0},
  };
  for (const Case& c : cases) {
    gQueuePhyValue = c.value;
    // Reset for each row, as the expected number of reads is that of a single call.
    gQueuePhyReads = 0;
    // The PHY type is overwritten in the shared record just before the call, so one open adapter
    // serves for both PHY cases.
    Shared(handle).phy.type = c.phy;
    _HwxTaviDetermineQueueCounts(&Adapter(handle), c.flags);
    EXPECT_EQ(_HwxTaviInterface(handle)->NumberOfTxQueues, c.queues) << std::hex << c.value;
    EXPECT_EQ(_HwxTaviInterface(handle)->NumberOfRxQueues, c.queues) << std::hex << c.value;
    EXPECT_EQ(gQueuePhyReads, c.reads) << std::hex << c.value;
  }
}

// Register writes of a port in order, limited to some offsets.
std::vector<std::pair<uint64_t, uint32_t>> WritesAmong(hwxsim::Machine& machine,
                                                       std::initializer_list<uint64_t> offsets) {
  // Keeps the log's order, which lets callers check the sequence of writes as well as their
  // values. The filter looks at the BAR and the address but not at the card, so callers clear the
  // log and then work on one adapter at a time.
  std::vector<std::pair<uint64_t, uint32_t>> writes;
  for (const hwxsim::Operation& op : machine.log().Select("mmio-write"))
    if (op.bar == 0 && std::find(offsets.begin(), offsets.end(), op.address) != offsets.end())
      writes.emplace_back(op.address, static_cast<uint32_t>(op.value));
  return writes;
}

constexpr uint64_t kCtrlExt = 0x18;
constexpr uint64_t kIms = 0xD0;
constexpr uint64_t kImc = 0xD8;
constexpr uint64_t kEimc = 0x1528;
constexpr uint64_t kEiam = 0x5B68;
constexpr uint64_t kManc = 0x5820;
constexpr uint64_t kSwsm = 0x5B50;

TEST_F(TaviAdapterTest, TheDriverLoadedBitAndInterruptMaskingWriteEachTypesRegisters) {
  using Writes = std::vector<std::pair<uint64_t, uint32_t>>;
  struct Case {
    UINT16 device;
    uint64_t loadedRegister;  // 0: none
    uint32_t loadedBit;
    Writes masking;
  };
  // Masking always starts with IMC; types with further mask registers follow in the order listed.
  // The T103's value leaves out bit 3: 0xFFFFFFFF less 0x8 is 0xFFFFFFF7.
  const Case cases[] = {
      {0x1901, 0, 0, {{kImc, 0xFFFFFFF7}}},  // T103
      {0x1908, 0, 0, {{kImc, 0xFFFFFFFF}}},  // T101
      {0x1930, kManc, 1u << 27, {{kImc, 0xFFFFFFFF}}},
      {0x1A1C, kSwsm, 1u << 3, {{kImc, 0xFFFFFFFF}, {kEiam, 0x1F}}},
      {0x1C20, kCtrlExt, 1u << 28, {{kImc, 0xFFFFFFFF}}},
      {0x1B00, kCtrlExt, 1u << 28, {{kImc, 0xFFFFFFFF}, {kEimc, 0xFFFFFFFF}, {kEiam, 0x3FF}}},
      {0x1B10, kCtrlExt, 1u << 28, {{kImc, 0xFFFFFFFF}, {kEimc, 0xFFFFFFFF}, {kEiam, 0x1FFFFFF}}},
  };
  for (UINT32 index = 0; index < std::size(cases); ++index)
    AddCard(cases[index].device, kFirstBus + index);
  Start();
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.device);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    // Drops the accesses made while opening, so the checks below see only those of the call under
    // test.
    machine_.log().Clear();
    EXPECT_EQ(_HwxTaviSetDriverLoadedBit(handle, TRUE), HWX_STATUS_SUCCESS);
    if (c.loadedRegister == 0) {
      // A type without the bit must not touch the card at all, so reads are ruled out as well as
      // writes.
      EXPECT_TRUE(machine_.log().Select("mmio-write").empty());
      EXPECT_TRUE(machine_.log().Select("mmio-read").empty());
    } else {
      UINT32 value = 0;
      HwxReadMacRegister32(handle, static_cast<HWX_REGISTER>(c.loadedRegister), &value);
      // Only the bit itself is compared, since the rest of the register holds whatever the opening
      // left there.
      EXPECT_EQ(value & c.loadedBit, c.loadedBit);
      _HwxTaviSetDriverLoadedBit(handle, FALSE);
      HwxReadMacRegister32(handle, static_cast<HWX_REGISTER>(c.loadedRegister), &value);
      EXPECT_EQ(value & c.loadedBit, 0u);
    }
    machine_.log().Clear();
    EXPECT_EQ(HwxSetInterrupts(handle, FALSE), HWX_STATUS_SUCCESS);
    // IMS is among the offsets looked for though no row lists it, so a masking call that also
    // wrote IMS would fail.
    EXPECT_EQ(WritesAmong(machine_, {kIms, kImc, kEimc, kEiam}), c.masking);
    machine_.log().Clear();
    EXPECT_EQ(_HwxTaviSetInterrupts(handle, 2), HWX_STATUS_SUCCESS);
    EXPECT_TRUE(machine_.log().Select("mmio-write").empty()) << "neither TRUE nor FALSE";
    EXPECT_EQ(HwxSetInterrupts(handle, TRUE), HWX_STATUS_SUCCESS);
    // Turning interrupts on writes IMS alone, even on the types where masking also wrote 0x1528 or
    // 0x5B68.
    EXPECT_EQ(WritesAmong(machine_, {kIms, kImc, kEimc, kEiam}), (Writes{{kIms, 0xFFFFFFFF}}));
    HwxReleaseAdapter(handle);
  }
}

TEST_F(TaviAdapterTest, EccSetsAndClearsBit16Only) {
  Build(0x1C40);  // vnq_wkr
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  constexpr uint64_t kEcc = 0x100C;
  // Bits 0 and 1 are set beforehand to show that they survive: setting gives 0x3 | 0x10000 =
  // 0x10003, and clearing returns to 0x3.
  HwxWriteMacRegister32(handle, kEcc, 0x3);
  EXPECT_EQ(_HwxConfigureEcc(handle, TRUE), HWX_STATUS_SUCCESS);
  // The last write is the one to look at, because the log already holds the test's own write of
  // 0x3.
  EXPECT_EQ(WritesTo(kEcc).back(), 0x10003u);
  EXPECT_EQ(_HwxConfigureEcc(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(WritesTo(kEcc).back(), 0x3u);
}

// The transmit compatibility bits on the card's registers: queue 0's
// TXDCTL and TARC, and each type's own step; TARC 1's bit 28 is the
// complement of TCTL's.
TEST_F(TaviAdapterTest, TheTransmitCompatibilityBitsFollowTheType) {
  constexpr uint64_t kTctl = 0x400;
  constexpr uint64_t kTxdctl0 = 0x3828;
  constexpr uint64_t kTarc0 = 0x3840;
  constexpr uint64_t kTxdctl1 = 0x3928;
  constexpr uint64_t kTarc1 = 0x3940;
  struct Case {
    UINT16 device;
    uint32_t tctl;
    uint32_t txdctl0, tarc0, txdctl1, tarc1, ctrlExt22;
  };
  // The first two rows differ only in TCTL bit 28. With it clear, TARC 1 gets its own bit 28
  // (0x17000000); with it set, TARC 1 goes without (0x07000000).
  const Case cases[] = {
      // T111: TARC 1 bits 26:24 and the complement; TARC 0 bits 25:23, 21.
      {0x1A00, 0, 0x00400000, 0x03A00000, 0x00400000, 0x17000000, 0},
      {0x1A00, 1u << 28, 0x00400000, 0x03A00000, 0x00400000, 0x07000000, 0},
      // jsh4: CTRL_EXT bit 22 too; TARC 0 bits 26, 24, 23; TARC 1 bits 26, 24.
      {0x1C00, 0, 0x00400000, 0x05800000, 0x00400000, 0x17000000, 1u << 22},
  };
  for (UINT32 index = 0; index < std::size(cases); ++index) AddCard(cases[index].device, kFirstBus + index);
  Start();
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    const Case& c = cases[index];
    SCOPED_TRACE(index);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    // Cleared first, so that the 0x00400000 expected in both, bit 22, can only come from the call.
    for (const uint64_t offset : {kTxdctl0, kTxdctl1}) HwxWriteMacRegister32(handle, offset, 0);
    HwxWriteMacRegister32(handle, kTarc0, 0x78000000);  // bits 30:27, cleared
    // On the jsh4 bit 25 of this starting value survives, which is why its row expects 0x17000000
    // although the call sets only bits 28, 26 and 24 there.
    HwxWriteMacRegister32(handle, kTarc1, 0x06000000);  // bits 26:25, cleared on T111
    // Has to be written before the call, which reads TCTL to work out bit 28 of TARC 1.
    HwxWriteMacRegister32(handle, kTctl, c.tctl);
    HwxWriteMacRegister32(handle, static_cast<HWX_REGISTER>(kCtrlExt), 0);
    EXPECT_EQ(_HwxTaviInitializeChickenBits(&Adapter(handle)), HWX_STATUS_SUCCESS);
    UINT32 value = 0;
    const std::pair<uint64_t, uint32_t> wants[] = {
        {kTxdctl0, c.txdctl0}, {kTarc0, c.tarc0}, {kTxdctl1, c.txdctl1}, {kTarc1, c.tarc1}};
    for (const auto& [offset, want] : wants) {
      HwxReadMacRegister32(handle, static_cast<HWX_REGISTER>(offset), &value);
      EXPECT_EQ(value, want) << std::hex << offset;
    }
    HwxReadMacRegister32(handle, static_cast<HWX_REGISTER>(kCtrlExt), &value);
    // Only bit 22 is compared here, unlike the four registers above, which must match in full.
    EXPECT_EQ(value & (1u << 22), c.ctrlExt22);
    HwxReleaseAdapter(handle);
  }
}

// The vnq_wks's start fix: 0x5BBC bit 13, TARC 0 bit 28 off and 29 on;
// another chipset is left alone.
TEST_F(TaviAdapterTest, TheStartFixTouchesOnlyTheVnqWks) {
  AddCard(0x1C50, kFirstBus);      // vnq_wks
  AddCard(0x1C40, kFirstBus + 1);  // vnq_wkr
  Start();
  for (UINT32 index = 0; index < 2; ++index) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    HwxWriteMacRegister32(handle, 0x5BBC, 0);
    // Both cards start with bit 28 on and bit 29 off, the reverse of the fixed state. The vnq_wks
    // must end at 0x20000000, and the other card must still hold 0x10000000.
    HwxWriteMacRegister32(handle, 0x3840, 1u << 28);
    _HwxTaviPerformWksSwWorkaround(handle);
    UINT32 fix = 0, tarc = 0;
    HwxReadMacRegister32(handle, 0x5BBC, &fix);
    HwxReadMacRegister32(handle, 0x3840, &tarc);
    EXPECT_EQ(fix, index == 0 ? 1u << 13 : 0u) << index;
    EXPECT_EQ(tarc, index == 0 ? 1u << 29 : 1u << 28) << index;
    HwxReleaseAdapter(handle);
  }
}

// Below type 60 the port's function number comes from its PCI location.
TEST_F(TaviAdapterTest, BusInformationTakesThePortsFunctionBelowTheServerTypes) {
  Build(0x1A00);  // T111, two ports
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags, 1);
  ASSERT_NE(handle, nullptr);
  // A number that neither of the card's two ports has, so the 1 expected below can only have been
  // set by the call.
  Shared(handle).bus.func = 7;
  EXPECT_EQ(_HwxTaviGetBusInfo(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Shared(handle).bus.func, 1u);
}

// T122's VF counts from configuration dwords 91 and 92, the offered count
// bounded by the NVM's flash room (its least size, 64 KB, until the NVM's
// size fields are read: room for 1); other types answer 1 and 0.
TEST_F(TaviAdapterTest, TheVfCountsComeFromConfigurationSpaceOnTheT122) {
  AddCard(0x1B00, kFirstBus + 1);  // T121
  AddCard(0x1B10, kFirstBus);      // T122
  // card_ has to be the T122 here, which is the card added last. Dword 91 is at 91 * 4 = 0x16C and
  // dword 92 at 0x170. The 7 in the upper half of the first is the offered count; the 5 in the
  // second is the device count.
  card_->function(0)->config().Set(0x16C, 4, 0x00070000);
  card_->function(0)->config().Set(0x170, 4, 5);
  Start(true);
  HWX_ADAPTER_HANDLE handle = nullptr;
  ASSERT_EQ(Initialize(kFirstBus + 1, kToolFlags, &handle), HWX_STATUS_SUCCESS);
  UINT32 count = 0;
  EXPECT_EQ(_HwxTaviGetVfDeviceCount(handle, &count), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxTaviGetNumOfSupportedVfs(handle), 0u);
  HWX_ADAPTER_HANDLE server = nullptr;
  ASSERT_EQ(Initialize(kFirstBus, kToolFlags, &server), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetVfDeviceCount(server, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 5u);
  // The 7 offered are cut down to the 1 that the flash has room for, while the device count above
  // is returned without that bound.
  EXPECT_EQ(HwxGetNoOfVfsSupported(server), 1u);
}

// Set before each call, so the test decides how many entries the workaround counts instead of the
// MAC type.
UINT32 gRarEntries = 0;
UINT32 RarEntries(HWX_ADAPTER_HANDLE) { return gRarEntries; }

// The entry after the last one counted gets the all-ones address, and it
// and every counted entry are marked valid; off clears CTRL_EXT bit 12.
TEST_F(TaviAdapterTest, TheJumboFrameWorkaroundMarksTheEntryAfterTheCountedOnes) {
  Build(0x1C38);  // vnq7
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  Adapter(handle).NdiFunctions.HwxFuncGetNumberOfRarEntries = RarEntries;
  struct Case {
    UINT32 entries;
    uint64_t lastLow;
  };
  // The last entry's low register is at 0x5400 + 8 * 7 = 0x5438 for 7 entries. From entry 16 on
  // the base is 0x5460, so 20 entries give 0x5460 + 8 * 20 = 0x5500. The second case thus covers
  // both address ranges.
  for (const Case& c : {Case{7, 0x5438}, Case{20, 0x5500}}) {
    SCOPED_TRACE(c.entries);
    gRarEntries = c.entries;
    machine_.log().Clear();
    ASSERT_EQ(HwxConfigureJumboFrames(handle, TRUE), HWX_STATUS_SUCCESS);
    EXPECT_EQ(WritesTo(c.lastLow), std::vector<uint32_t>{0xFFFFFFFF});
    // The high register is written more than once: first with the top 16 bits of the all-ones
    // address, and at the end with bit 31, the valid mark, set.
    EXPECT_EQ(WritesTo(c.lastLow + 4).front(), 0xFFFFu);
    EXPECT_EQ(WritesTo(c.lastLow + 4).back() >> 31, 1u);
    for (UINT32 entry = 0; entry < c.entries; ++entry) {
      // The high registers of entries 0 to 15 run from 0x5404 to 0x547C; entry 16 continues at
      // 0x5464 + 8 * 16 = 0x54E4.
      const uint64_t high = (entry < 16 ? 0x5404 : 0x5464) + 8 * entry;
      // A counted entry is written exactly once, to mark it valid. The check is fatal because
      // back() on an empty list is undefined.
      ASSERT_EQ(WritesTo(high).size(), 1u) << entry;
      EXPECT_EQ(WritesTo(high).back() >> 31, 1u) << entry;
    }
    EXPECT_EQ(CardRead(kCtrlExt) & (1u << 12), 1u << 12);
  }
  EXPECT_EQ(HwxConfigureJumboFrames(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(CardRead(kCtrlExt) & (1u << 12), 0u);
}

// With MSI and MSI-X off a cause reaches the kernel support driver as the
// legacy interrupt, only while unmasked: masking on type 62 writes IMC,
// 0x1528 and 0x5B68, after which a cause raises nothing.
TEST_F(TaviAdapterTest, ACauseReachesTheKernelDriverOnlyWhileInterruptsAreOn) {
  AddCard(0x1B10);  // T122
  // Written before Start, so the line number is already in configuration space when the adapter is
  // opened.
  card_->function(0)->ConfigWrite(0x3C, 1, 11);  // the interrupt line
  Start(true);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(_HwxInitializeInterruptsOs(&Adapter(handle)), HWX_STATUS_SUCCESS);
  // Deliveries are compared with this baseline, so any made during the set-up do not matter.
  const unsigned before = machine_.kernelDriver().deliveries();
  machine_.log().Clear();
  ASSERT_EQ(HwxSetInterrupts(handle, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(WritesAmong(machine_, {kIms, kImc, kEimc, kEiam}),
            (std::vector<std::pair<uint64_t, uint32_t>>{
                {kImc, 0xFFFFFFFF}, {kEimc, 0xFFFFFFFF}, {kEiam, 0x1FFFFFF}}));
  // Raises a cause on the card's side while everything is masked. It is not delivered, but it
  // stays latched and arrives with the unmasking below.
  CardWrite(0xC8, 1u << 2);
  EXPECT_EQ(machine_.kernelDriver().deliveries(), before);
  ASSERT_EQ(HwxSetInterrupts(handle, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(machine_.kernelDriver().deliveries(), before + 1) << "the latched cause, unmasked";
  // With interrupts on, a new cause is delivered at once, which makes the second delivery after
  // the baseline.
  CardWrite(0xC8, 1u << 4);
  EXPECT_EQ(machine_.kernelDriver().deliveries(), before + 2);
  _HwxUninitializeInterruptsOs(&Adapter(handle));
}

// The PF's side of the mailbox with the simulated VF driver peers.
class TaviPfMailTest : public TaviAdapterTest {
 protected:
  void SetUp() override {
    // The adapter is opened with full transmit and receive initialisation, not with the tool's
    // flags used by most tests here.
    Build(0x1B10, true);  // T122
    handle_ = Open(HWX_TAVI_INIT_FLAG_TXRX);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use handle_
    // without checking it.
    ASSERT_NE(handle_, nullptr);
  }
  hwxsim::Mailboxes& mailboxes() { return model_->mailboxes(0); }
  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(TaviPfMailTest, AVfMessageIsReceivedOnceAndThePfsReplyAcknowledged) {
  mailboxes().ServeAsVf(3);
  ASSERT_TRUE(mailboxes().PostAsVf(3, std::array<uint32_t, 2>{0x1234, 0x5678}));
  HWX_VIRTUAL_MAIL_MSG message{};
  message.VfNumber = 3;
  // MsgSize counts dwords, not bytes: 2 for the two values posted, and 1 for the reply below.
  message.MsgSize = 2;
  ASSERT_EQ(HwxReceiveVirtualMail(handle_, &message), HWX_STATUS_SUCCESS);
  EXPECT_EQ(message.MsgData[0], 0x1234u);
  EXPECT_EQ(message.MsgData[1], 0x5678u);
  const uint64_t before = Milliseconds();
  // The first receive took the message, so this one waits for new mail and gives up after about
  // one second of the simulation's time, between 1000 and 1099 ms.
  EXPECT_EQ(HwxReceiveVirtualMail(handle_, &message), HWX_STATUS_TIMEOUT) << "taken once";
  EXPECT_GE(Milliseconds() - before, 1000u);
  EXPECT_LT(Milliseconds() - before, 1100u);

  HWX_VIRTUAL_MAIL_MSG reply{};
  reply.VfNumber = 3;
  reply.MsgSize = 1;
  reply.MsgData[0] = 0xCAFE;
  ASSERT_EQ(HwxSendVirtualMail(handle_, &reply), HWX_STATUS_SUCCESS);
  // Fatal, because the next lines index the first element.
  ASSERT_EQ(mailboxes().received().size(), 1u);
  EXPECT_EQ(mailboxes().received()[0].vf, 3u);
  EXPECT_EQ(mailboxes().received()[0].dwords[0], 0xCAFEu);
}

TEST_F(TaviPfMailTest, ASilentVfAnAbsentVfAndAHeldClaimAreRefused) {
  hwxsim::MailboxVfDriver mute;
  mute.neverPosts = true;
  mailboxes().ServeAsVf(5, mute);
  // The simulated VF does not post, so the PF finds an empty mailbox and its receive below runs
  // into the timeout.
  EXPECT_FALSE(mailboxes().PostAsVf(5, std::array<uint32_t, 1>{7}));
  HWX_VIRTUAL_MAIL_MSG message{};
  message.VfNumber = 5;
  message.MsgSize = 1;
  EXPECT_EQ(HwxReceiveVirtualMail(handle_, &message), HWX_STATUS_TIMEOUT);

  machine_.log().Clear();
  message.VfNumber = 16;
  EXPECT_EQ(HwxReceiveVirtualMail(handle_, &message), HWX_STATUS_INVALID_PARAMETER);
  // The VF number is checked before any register is read, so an invalid one never reaches the
  // mailbox registers.
  EXPECT_TRUE(machine_.log().Select("mmio-read").empty());

  // The VF's side keeps the claim on the mailbox, so the PF cannot obtain it and has to give up.
  mailboxes().HoldClaim(6, hwxsim::Mailboxes::Side::kVf);
  machine_.log().Clear();
  // The message record is reused: MsgSize is still the 1 set above, so this is a valid one-dword
  // send apart from the claim.
  message.VfNumber = 6;
  message.MsgData[0] = 0xBEEF;
  EXPECT_EQ(HwxSendVirtualMail(handle_, &message), HWX_STATUS_TIMEOUT);
  // Each VF's buffer takes 64 bytes from 0x800 on, so that of VF 6 starts at 0x800 + 0x180 =
  // 0x980. Without the claim its first dword must stay unwritten.
  EXPECT_TRUE(WritesTo(0x800 + 64 * 6).empty()) << "nothing written to the buffer";
}

}  // namespace tavi_services
