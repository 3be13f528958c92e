// The 1G adapter life cycle on the simulated cards: initialisation on every
// generation and with each kind of flags, the power state, the register path
// it ends on, start, stop and release with their waits, the packet-buffer
// partitioning and the largest packet size.
#include <gtest/gtest.h>

#include <string>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxos.h"
#include "taviadaptertest.h"
#include "taviids.h"

namespace tavi_lifecycle {

using taviadaptertest::kGenerations;
using taviadaptertest::kToolFlags;
using taviadaptertest::TaviAdapterTest;

constexpr UINT32 kFirstBus = 0x10;
constexpr uint64_t kPba = 0x1000;
constexpr uint64_t kErt = 0x2008;
using namespace taviids;

// All cards are added before Start and then opened and released one at a time. The bus number,
// kFirstBus plus the row's index, ties each opened adapter to its row in kGenerations.
TEST_F(TaviAdapterTest, EveryGenerationOpensWithTheToolsFlagsAndReleasesEverything) {
  for (UINT32 index = 0; index < std::size(kGenerations); ++index)
    AddCard(kGenerations[index].device, kFirstBus + index);
  Start();
  for (UINT32 index = 0; index < std::size(kGenerations); ++index) {
    SCOPED_TRACE(std::to_string(kGenerations[index].device));
    HWX_ADAPTER_HANDLE handle = nullptr;
    // Fatal on failure, because the checks that follow reach into the adapter's records through
    // the handle.
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxGetMacType(handle), kGenerations[index].type);
    EXPECT_EQ(Adapter(handle).InitFlags, kToolFlags);
    // Opening alone leaves the adapter stopped and its hardware not initialised; both change only
    // with a later start.
    EXPECT_TRUE(Adapter(handle).AdapterStopped);
    EXPECT_FALSE(Adapter(handle).AdapterInitialized);
    EXPECT_NE(Adapter(handle).RegisterSet, nullptr);
    EXPECT_EQ(Shared(handle).back, handle);
    EXPECT_EQ(Adapter(handle).IsSocDevice, kGenerations[index].type == HWX_MAC_TYPE_TAVI_T125);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    // Checked inside the loop, so a mapping left behind is reported against the generation that
    // left it.
    EXPECT_EQ(platformtest::MappingsInUse(), 0u);
  }
}

TEST_F(TaviAdapterTest, TheFlagsAreCompletedOrRefused) {
  Build(kT123, true);
  struct Case {
    UINT32 flags;
    HWX_STATUS status;
    UINT32 stored;
  };
  // The first row shows completion: 0x80000000 is stored with bit 30 added, 0xC0000000. The second
  // sets bits 1 and 2 together and is refused. The third sets bit 1 beside the tool's flags and is
  // stored as given.
  const Case cases[] = {
      {0x80000000, HWX_STATUS_SUCCESS, 0xC0000000},
      {0x6, HWX_STATUS_INVALID_PARAMETER, 0x6},
      {kToolFlags | 0x2, HWX_STATUS_SUCCESS, kToolFlags | 0x2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Initialize(3, c.flags, &handle), c.status);
    // The handle is set even when the flags are refused, which is why the release at the end of
    // the loop runs for every row.
    ASSERT_NE(handle, nullptr);
    if (c.status == HWX_STATUS_SUCCESS) EXPECT_EQ(Adapter(handle).InitFlags, c.stored);
    else EXPECT_EQ(Adapter(handle).AdapterInterface, nullptr) << "refused before any allocation";
    UINT32 status = 0;
    if (c.status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(HwxReadMacRegister32(handle, 0x8, &status), HWX_STATUS_SUCCESS);
      // The value read through the adapter must match the one read on the card's side, so the
      // register path chosen by the flags really reaches the device.
      EXPECT_EQ(status, CardRead(0x8));
    }
    HwxReleaseAdapter(handle);
  }
  EXPECT_EQ(platformtest::MappingsInUse(), 0u);
}

TEST_F(TaviAdapterTest, APortLeftInD3UsesTheWindowWhereItCanElseFails) {
  struct Case {
    UINT16 device;
    HWX_STATUS status;
  };
  const Case cases[] = {
      {0x1C40, HWX_STATUS_PCI_DEVICE_IN_D3},     // the vnq_wkr checks its power state
      {kT123, HWX_STATUS_SUCCESS},               // all ones in memory: the window
      {0x1A00, HWX_STATUS_ADAPTER_INIT_FAILED},  // no window on a T111
  };
  // The power state is set while the cards are being added, before Start, so initialisation
  // already meets each port in D3.
  for (UINT32 index = 0; index < std::size(cases); ++index)
    AddCard(cases[index].device, kFirstBus + index).model<hwxsim::TaviModel>().access().LeaveInD3(0);
  Start(true);
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].device);
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), cases[index].status);
    if (cases[index].status == HWX_STATUS_SUCCESS) {
      // Falling back to the window shows in two places: bit 1 is added to the stored flags, and no
      // register mapping is kept.
      EXPECT_EQ(Adapter(handle).InitFlags, kToolFlags | 0x2);
      EXPECT_EQ(Adapter(handle).RegisterSet, nullptr);
      UINT32 status = 0;
      EXPECT_EQ(HwxReadMacRegister32(handle, 0x8, &status), HWX_STATUS_SUCCESS);
      // All ones is what memory access gives on this port, so any other value shows that the read
      // went another way.
      EXPECT_NE(status, 0xFFFFFFFFu);
    }
    HwxReleaseAdapter(handle);
  }
  EXPECT_EQ(platformtest::MappingsInUse(), 0u);
}

TEST_F(TaviAdapterTest, StartInitialisesTheHardwareUnlessTheHighFlagsSayNot) {
  Build(kT123, true);
  struct Case {
    UINT32 flags;
    bool initialised;
  };
  // 0x80000000 is completed to 0xC0000000, as the flags test above shows, and 0xD0000000 differs
  // from that by bit 28 alone, yet the first initialises the hardware and the second does not.
  const Case cases[] = {
      {kToolFlags, true}, {0xD0000000, false}, {0, false}, {0x80000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    HWX_ADAPTER_HANDLE handle = Open(c.flags);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(Adapter(handle).AdapterInitialized != FALSE, c.initialised);
    // The adapter counts as started in every row, including those where the hardware was left
    // uninitialised.
    EXPECT_FALSE(Adapter(handle).AdapterStopped);
    EXPECT_EQ(HwxStartAdapter(handle), HWX_STATUS_SUCCESS) << "started: nothing to do";
    HwxReleaseAdapter(handle);
  }
}

TEST_F(TaviAdapterTest, StopWaitsHalfASecondAndAFullReleaseTenMillisecondsMore) {
  Build(kT123, true);
  HWX_ADAPTER_HANDLE handle = Open(0x80000000);
  ASSERT_NE(handle, nullptr);
  uint64_t before = Milliseconds();
  EXPECT_EQ(_HwxTaviStopAdapter(handle), HWX_STATUS_SUCCESS);
  // An exact match: the stop waits 500 ms and nothing else in it may advance the clock.
  EXPECT_EQ(Milliseconds() - before, 500u);
  EXPECT_TRUE(Adapter(handle).AdapterStopped);
  // The clock is read anew, so the stop's wait above is not counted. The release of an already
  // stopped adapter takes 500 ms again and 10 ms more, hence the bound of 510.
  before = Milliseconds();
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_GE(Milliseconds() - before, 510u);
  EXPECT_EQ(platformtest::MappingsInUse(), 0u);
}

TEST_F(TaviAdapterTest, TheDefaultPartitioningFollowsTheType) {
  // 0x30 is 48, a size that no partitioned row expects, so a register still holding it was not
  // written by the partitioning.
  constexpr UINT32 kUntouched = 0x30;
  struct Case {
    UINT16 device;
    UINT32 pba;
    UINT32 ert;
  };
  const Case cases[] = {
      {0x1901, kUntouched, 0},  // T103: no match
      {0x1902, 40, 0},          {0x1910, 40, 0},     {0x1938, 24, 0},
      {0x1A00, 32, 0},          {0x1A18, 16, 0},     {0x1A1C, 20, 0},
      {0x1A30, 32, 0},          {0x1C00, 10, 0},     {0x1C10, 6, 0x100},
      {0x1C20, 6, 0x100},       {0x1C30, kUntouched, 0},  // vnq: no match
      {0x1C38, 18, 0},          {0x1C40, 18, 0},     {0x1C50, 19, 0},
      {0x1B00, 32, 0},          {kT123, kUntouched, 0},  // above 61: not partitioned
  };
  for (UINT32 index = 0; index < std::size(cases); ++index)
    AddCard(cases[index].device, kFirstBus + index);
  Start();
  for (UINT32 index = 0; index < std::size(cases); ++index) {
    SCOPED_TRACE(cases[index].device);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(kFirstBus + index, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    // Planted after the opening, so that whatever initialisation left in the register cannot be
    // mistaken for the partitioning's result.
    HwxWriteMacRegister32(handle, kPba, kUntouched);
    EXPECT_EQ(_HwxTaviPartitionFifo(handle, 0), HWX_STATUS_SUCCESS);
    UINT32 pba = 0;
    UINT32 ert = 0;
    HwxReadMacRegister32(handle, kPba, &pba);
    HwxReadMacRegister32(handle, kErt, &ert);
    EXPECT_EQ(pba, cases[index].pba);
    // Only the two rows with a 6 KB receive share expect a value here, 0x100; the others expect 0.
    EXPECT_EQ(ert, cases[index].ert);
    HwxReleaseAdapter(handle);
  }
}

TEST_F(TaviAdapterTest, TheLeastAndMostReceiveSharesAndTheLargestPacket) {
  Build(0x1A00);
  HWX_ADAPTER_HANDLE handle = Open();
  ASSERT_NE(handle, nullptr);
  // Share 0 is the default tested above, 1 the least receive share and 2 the most. The least on
  // this type is 8 KB.
  EXPECT_EQ(_HwxTaviPartitionFifo(handle, 1), HWX_STATUS_SUCCESS);
  EXPECT_EQ(CardRead(kPba), 8u);
  // A 48 KB FIFO (32 KB receive, 16 KB transmit): the most receive share
  // leaves the transmit reserve of 8 KB; an empty FIFO leaves PBA as it is.
  CardWrite(kPba, 0x00100020);
  // The low half of the register, 0x20, is 32 KB and the high half, 0x10, is 16 KB. Together they
  // make 48 KB, and taking off the 8 KB reserve gives the 40 expected.
  EXPECT_EQ(_HwxTaviPartitionFifo(handle, 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(CardRead(kPba), 40u);
  CardWrite(kPba, 0);
  EXPECT_EQ(_HwxTaviPartitionFifo(handle, 2), HWX_STATUS_SUCCESS);
  EXPECT_EQ(CardRead(kPba), 0u);

  // 16367 is 16 KB less 17 bytes, so a 16 KB transmit share does not lower it. The largest
  // contiguous allocation may, so the expectation takes the smaller of the two.
  const UINT32 largest = std::min<UINT32>(16367, HwxGetMaximumContiguousAllocationSize());
  struct Case {
    UINT32 pba;
    UINT32 size;
  };
  // In the second row the transmit share is 8 KB and the receive share 10 KB. The smaller one sets
  // the limit: 8192 - 17 = 8175 bytes.
  const Case cases[] = {
      {0x00100020, largest},  // 32 KB receive, 16 KB transmit: neither below it
      {0x0008000A, 8192 - 17},
      {0x0000000A, largest},  // a transmit share of 0 does not wrap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pba);
    CardWrite(kPba, c.pba);
    // The return value stays at the largest size in every row, while the size limited by the FIFO
    // goes to MaxPacketSize. A caller that needs the limit has to read the field.
    EXPECT_EQ(_HwxTaviCalculateMaxPacketSize(handle), largest);
    EXPECT_EQ(Adapter(handle).MaxPacketSize, c.size);
  }
}

}  // namespace tavi_lifecycle

namespace tavi_lifecycle {

// The family's initialisation run again on an open adapter with a device
// record of the caller's: one without an I/O BAR, and one naming a virtual
// function of the T122.
TEST_F(TaviAdapterTest, TheDeviceRecordDecidesTheIoBarAndTheVirtualFunctionsFlags) {
  AddCard(kT123, kFirstBus);
  AddCard(0x1B10, kFirstBus + 1);
  Start(true);
  struct Case {
    UINT32 bus;
    UINT16 device;  // 0: the card's own
    bool dropIoBar;
    UINT32 flags;
    UINT32 stored;
  };
  // In the first row flag 0x4 is asked for without an I/O BAR, and 0x2 is stored in its place. In
  // the second the virtual function's device ID strips the three high bits of 0xE0000001 and
  // leaves 0x1.
  const Case cases[] = {
      {kFirstBus, 0, true, kToolFlags | 0x4, kToolFlags | 0x2},
      {kFirstBus + 1, 0x1B1A, false, 0xE0000001, 0x1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bus);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(Initialize(c.bus, kToolFlags, &handle), HWX_STATUS_SUCCESS);
    HWX_DEVICE record{};
    ASSERT_EQ(HwxGetDeviceInformation(taviadaptertest::Location(c.bus), &record), 0u);
    // Only the record changes; the card on the bus is still a 0x1B10, so what differs in the
    // stored flags comes from the record's ID.
    if (c.device != 0) record.DeviceId = c.device;
    // The whole resource entry is blanked, not just its type, so no address or size of the I/O BAR
    // remains in the record.
    if (c.dropIoBar)
      for (HWX_IO_RESOURCE& resource : record.IoResource)
        if (resource.Type == HWX_IO_TYPE_IO) resource = HWX_IO_RESOURCE{};
    // The family's own release comes first, so that the initialisation below starts from a closed
    // adapter while reusing the same handle.
    ASSERT_EQ(_HwxTaviReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    ASSERT_EQ(_HwxTaviInitializeAdapter(taviadaptertest::Location(c.bus), &record, &handle, c.flags),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Adapter(handle).InitFlags, c.stored);
    UINT32 status = 0;
    EXPECT_EQ(HwxReadMacRegister32(handle, 0x8, &status), HWX_STATUS_SUCCESS);
    // Neither 0 nor all ones, so the register path that the stored flags select answers with a
    // real status value.
    EXPECT_NE(status, 0u);
    EXPECT_NE(status, 0xFFFFFFFFu);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  }
  EXPECT_EQ(platformtest::MappingsInUse(), 0u);
}

}  // namespace tavi_lifecycle
