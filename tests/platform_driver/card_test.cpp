// The card in kernel-driver mode: the per-adapter attach through the driver,
// interrupts, DMA memory that the card reaches, the mapping probe, and the
// paths taken while user-space mapping is disabled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "hwxioctllib.h"
#include "hwxsim/kerneldriver.h"
#include "linux/library/linuxdevice_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"
#include "platformtest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr UINT8 kInterruptLine = 11;
constexpr uint64_t kStorageRegister = 0x100;  // a register the card only stores

// Attaches a card through the simulated kernel driver and lets tests compare the library's adapter
// structure with what the driver recorded. Faults meant for the library's start are set before
// BuildWithDriver(), those meant for the attach after it.
class DriverCardTest : public cardtest::CardTest {
 protected:
  // Set before the library starts, so that the messages of the start itself reach the log that the
  // tests search.
  DriverCardTest() { HwxEnableDebugPrint(HWX_DEBUG_MASK_OS | HWX_DEBUG_MASK_RESOURCES); }

  hwxsim::KernelSupportDriver& driver() { return machine_.kernelDriver(); }

  // The card on a machine whose driver is installed, the library started in
  // kernel-driver mode.
  void BuildWithDriver() {
    // The driver goes in before Build(), since the library looks for it while starting.
    driver().Install();
    Build({}, {0, 0, 0});
    ASSERT_EQ(Global_OsVariables.JxDriverMode, 1);
    for (UINT8 port = 0; port < 2; ++port)
      function(port).ConfigWrite(hwxsim::config::kInterruptLine, 1, kInterruptLine + port);
  }

  static HWX_ADAPTER_STRUCTURE* Adapter(HWX_ADAPTER_HANDLE handle) {
    return _HwxHandleToStructurePtr(handle);
  }
  // The requests of the driver's log with this request number and function.
  size_t Requests(uint32_t request, uint64_t function) {
    // The count covers the log since the last ClearRequests(), so a test that counts the requests
    // of one step clears the log just before it.
    return driver().CountRequests(request, function);
  }
  bool InRegion(const void* pointer) {
    // Takes the host range behind the driver's memory and tests a half-open interval: the first
    // byte is inside, the one after the last is outside. Only the given address is tested, not the
    // end of a block.
    const std::span<uint8_t> region = driver().RegionAt(hwxsim::KernelSupportDriver::kRegionBase,
                                                        hwxsim::KernelSupportDriver::kRegionBytes);
    const auto* byte = static_cast<const uint8_t*>(pointer);
    return byte >= region.data() && byte < region.data() + region.size();
  }
};

TEST_F(DriverCardTest, FullInitialisationReservesTheCardThroughTheDriver) {
  BuildWithDriver();
  HWX_ADAPTER_HANDLE handle = Open(0, HWX_INIT_FLAG_TXRX);
  ASSERT_NE(handle, nullptr);
  const HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  const HWX_OS_DEVICE_DETAILS* details = adapter->OsDeviceDetails;
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(adapter->DriverMode, HWX_DRIVER_MODE_JX_DRIVER);
  EXPECT_EQ(adapter->BaseDriverFileDescriptor, HWX_NO_DESCRIPTOR);
  EXPECT_EQ(details->InUse, 1);
  EXPECT_EQ(Requests(0x804, 1), 1u) << "asked whether the card is in use";
  EXPECT_TRUE(driver().InUse({0, 3, 0, 0}));
  EXPECT_TRUE(driver().HoldsResources({0, 3, 0, 0}));
  EXPECT_NE(details->KernelPciDevice, 0u);

  // The driver's resources are the BARs that configuration space decodes.
  EXPECT_THAT(DriverLog(), Not(HasSubstr("do not match")));
  HWX_DEVICE fromConfig{};
  ASSERT_EQ(HwxGetDeviceInformation(cardtest::Port(0), &fromConfig), HWX_STATUS_SUCCESS);
  HWX_DEVICE fromDriver = fromConfig;
  HWX_OS_DEVICE_DETAILS probe{};
  ASSERT_EQ(_HwxFillDeviceResourceIoctl(&probe, cardtest::Port(0), &fromDriver),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(fromDriver.ResourceCount, 2u);
  for (UINT32 i = 0; i < fromDriver.ResourceCount; ++i) {
    EXPECT_EQ(fromDriver.IoResource[i].Type, fromConfig.IoResource[i].Type) << i;
    EXPECT_EQ(fromDriver.IoResource[i].MemoryAddress, fromConfig.IoResource[i].MemoryAddress) << i;
  }
  // Checks both against the card itself, not only against each other. The list is packed: resource
  // 1 is BAR 3, so a resource index is not a BAR number.
  EXPECT_EQ(fromDriver.IoResource[0].MemoryAddress, function(0).BarAddress(0));
  EXPECT_EQ(fromDriver.IoResource[1].MemoryAddress, function(0).BarAddress(3));
  EXPECT_EQ(probe.KernelPciDevice, details->KernelPciDevice);

  // The kernel context lives in the driver's memory and holds the register
  // set, the interrupt line and the MAC type.
  ASSERT_TRUE(InRegion(details->KernelContext));
  // Copied out as a snapshot, since the original stays in the driver's memory and goes away with
  // the release. No interrupt has been hooked yet, so the occurred field is still 0.
  HWX_KERNEL_CONTEXT context{};
  std::memcpy(&context, details->KernelContext, sizeof context);
  EXPECT_EQ(context.RegisterSet, reinterpret_cast<UINT64>(adapter->RegisterSet));
  EXPECT_EQ(context.Irq, kInterruptLine);
  EXPECT_EQ(context.MacType, static_cast<UINT32>(cardtest::kT312MacType));
  EXPECT_EQ(context.InterruptOccurred, 0);

  // The release must undo all three parts of the attach: the in-use mark, the resources and the
  // kernel context.
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(driver().InUse({0, 3, 0, 0}));
  EXPECT_FALSE(driver().HoldsResources({0, 3, 0, 0}));
  EXPECT_EQ(driver().blocks(), 0u) << "the kernel context went back";
}

TEST_F(DriverCardTest, ACardInUseElsewhereIsRefused) {
  BuildWithDriver();
  driver().MarkInUseElsewhere({0, 3, 0, 0});
  // Null beforehand, so that the release below gets a defined value whether or not the refused
  // attach stored a handle.
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(cardtest::Port(0), nullptr, &handle, HWX_INIT_FLAG_TXRX),
            HWX_STATUS_ADAPTER_ALREADY_IN_USE);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxInitializeAdapterOs: Adapter is already in use\n"));
  EXPECT_EQ(driver().blocks(), 0u);
  EXPECT_FALSE(driver().HoldsResources({0, 3, 0, 0}));
  HwxReleaseAdapter(handle);
  // The other port is free.
  EXPECT_NE(Open(1, HWX_INIT_FLAG_UNLOAD_DRIVER), nullptr);
}

TEST_F(DriverCardTest, WithoutReservingFlagsNothingIsMarked) {
  BuildWithDriver();
  // Drops the requests made so far, so that the zeros below speak for this attach and its release.
  driver().ClearRequests();
  HWX_ADAPTER_HANDLE handle = Open(0, HWX_INIT_FLAG_FLASH | HWX_INIT_FLAG_EEPROM);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Requests(0x804, 1), 0u);
  EXPECT_EQ(Requests(0x804, 2), 0u);
  EXPECT_EQ(Adapter(handle)->OsDeviceDetails->InUse, 0);
  EXPECT_FALSE(driver().InUse({0, 3, 0, 0}));
  // Holding the resources and marking the card are separate steps: flash and EEPROM access takes
  // the first without the second.
  EXPECT_TRUE(driver().HoldsResources({0, 3, 0, 0}));
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Requests(0x804, 2), 0u) << "nothing to unmark";
}

// Fails the attach in three ways, at the resources, at the mark and at the kernel context, and
// checks each time that the card is not left marked or its memory held where the attach had got
// that far.
TEST_F(DriverCardTest, RefusedResourcesOrContextEndTheAttach) {
  BuildWithDriver();
  driver().RefuseResources(true);
  HWX_ADAPTER_HANDLE handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(cardtest::Port(0), nullptr, &handle, HWX_INIT_FLAG_TXRX),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(driver().blocks(), 0u) << "the kernel context is freed again";
  EXPECT_FALSE(driver().InUse({0, 3, 0, 0})) << "and the card is no longer marked";
  HwxReleaseAdapter(handle);
  driver().RefuseResources(false);

  // A mark the driver refuses is not taken back: it is not ours.
  driver().FailRequest(0x804, 2, false);
  // Function 2 both sets and lifts the mark. With the log cleared, the single request counted
  // below is the refused attempt itself, so no second one went out to lift a mark that was never
  // granted.
  driver().ClearRequests();
  handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(cardtest::Port(0), nullptr, &handle, HWX_INIT_FLAG_TXRX),
            HWX_STATUS_ADAPTER_ALREADY_IN_USE);
  EXPECT_THAT(DriverLog(), HasSubstr("Adapter Can be used: NO\n"));
  EXPECT_EQ(Requests(0x804, 2), 1u);
  EXPECT_EQ(driver().blocks(), 0u);
  HwxReleaseAdapter(handle);

  // The allocation that fails is the one for the kernel context, as the message shows, and the
  // card must not stay marked without it.
  driver().FailDmaAllocation(1);
  handle = nullptr;
  EXPECT_EQ(HwxInitializeAdapter(cardtest::Port(0), nullptr, &handle, HWX_INIT_FLAG_TXRX),
            HWX_STATUS_RESOURCE_ALLOCATION_FAILED);
  EXPECT_THAT(DriverLog(), HasSubstr("ERROR: Memory allocation for KernelModeContext failed.\n"));
  EXPECT_FALSE(driver().InUse({0, 3, 0, 0}));
  HwxReleaseAdapter(handle);
}

TEST_F(DriverCardTest, AnInterruptOfTheCardReachesItsHookedContextOnce) {
  BuildWithDriver();
  HWX_ADAPTER_HANDLE handle = Open(0, HWX_INIT_FLAG_TXRX);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(HwxHasInterruptOccurred(handle));
  ASSERT_EQ(HwxInitializeInterrupts(handle), HWX_STATUS_SUCCESS);
  machine_.RaiseInterrupt(function(1));
  EXPECT_FALSE(HwxHasInterruptOccurred(handle)) << "the other port's line";
  machine_.RaiseInterrupt(function(0));
  EXPECT_TRUE(HwxHasInterruptOccurred(handle));
  EXPECT_EQ(driver().deliveries(), 1u);

  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  // The release has to unhook without being asked, or a later interrupt would reach a context
  // whose memory went back to the driver.
  EXPECT_EQ(driver().hooks(), 0u);
  machine_.RaiseInterrupt(function(0));
  EXPECT_EQ(driver().deliveries(), 1u) << "none after release";
}

TEST_F(DriverCardTest, ARefusedHookGivesItsStatus) {
  BuildWithDriver();
  HWX_ADAPTER_HANDLE handle = Open(0, HWX_INIT_FLAG_TXRX);
  ASSERT_NE(handle, nullptr);
  // The driver's own status must reach the caller unchanged. Afterwards the adapter holds no hook:
  // an interrupt is not delivered, and unhooking counts as an invalid parameter.
  driver().RefuseInterruptHook(HWX_STATUS_RESOURCE_UNAVAILABLE);
  EXPECT_EQ(HwxInitializeInterrupts(handle), HWX_STATUS_RESOURCE_UNAVAILABLE);
  machine_.RaiseInterrupt(function(0));
  EXPECT_FALSE(HwxHasInterruptOccurred(handle));
  EXPECT_EQ(driver().deliveries(), 0u);
  EXPECT_EQ(_HwxUninitializeInterruptsOs(Adapter(handle)), HWX_STATUS_INVALID_PARAMETER)
      << "nothing was hooked";
}

// The driver's device list: the count that comes back is the number of
// functions read, whatever the caller's array could have held.
TEST_F(DriverCardTest, TheDeviceListCountsTheFunctionsRead) {
  BuildWithDriver();
  size_t functions = 0;
  // Counts the functions of every card in the machine, as the driver's list is not limited to one
  // card. At least two are needed, or a capacity of 1 would not cut the list short.
  for (const auto& card : machine_.cards()) functions += card->functions().size();
  ASSERT_GE(functions, 2u);
  const struct {
    UINT16 capacity;
    size_t read;
  } cases[] = {{16, functions}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::vector<HWX_DEVICE_LOCATION> locations(c.capacity);
    // Capacity on the way in, number read on the way out. With 16 places the answer is the number
    // of functions, with one place it is 1.
    UINT16 count = c.capacity;
    ASSERT_EQ(_HwxReadPciDeviceIoctl(locations.data(), &count), HWX_STATUS_SUCCESS);
    EXPECT_EQ(count, c.read);
  }
}

// DMA blocks of both allocators: a block the library allocates is written by
// the card's DMA and read by the library, and the card's DMA stops when its
// bus mastering is switched off.
TEST_F(DriverCardTest, DmaBlocksOfBothAllocatorsAreReachedByTheCard) {
  BuildWithDriver();
  HWX_ADAPTER_HANDLE handle = Open(0, HWX_INIT_FLAG_TXRX);
  ASSERT_NE(handle, nullptr);
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  // The attach already holds driver memory, so later block counts are taken relative to this one.
  const size_t contexts = driver().blocks();

  // Index 0 comes from the general allocator with 0x1000 alignment, index 1 from the one that
  // takes the adapter, with 0x10000. Each block goes back through its own allocator's counterpart.
  UINT64 physical[2] = {};
  void* blocks[2] = {
      _HwxAllocateMemoryNonPaged(0x3000, 0x1000, &physical[0], __FILE__, __LINE__),
      _HwxAllocateMemoryNonPagedOs(adapter, 0x20000, 0x10000, &physical[1]),
  };
  hwxsim::PciFunction& port = function(0);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(blocks[i], nullptr);
    EXPECT_TRUE(InRegion(blocks[i]));
    EXPECT_EQ(physical[i] % (i == 0 ? 0x1000 : 0x10000), 0u);
    const std::array<uint8_t, 6> frame = {0x02, 0x1F, 0x3A, 0x00, 0x00, static_cast<uint8_t>(i)};
    // Written at offset 0x10, which leaves the first bytes of the block untouched for the check
    // after bus mastering goes off.
    ASSERT_EQ(machine_.memory().DmaWrite(port, physical[i] + 0x10, frame), hwxsim::DmaResult::Done);
    std::array<uint8_t, 6> read{};
    ASSERT_NE(HwxKtoUMemcpy(read.data(), static_cast<uint8_t*>(blocks[i]) + 0x10, 6), nullptr);
    EXPECT_EQ(read, frame);
  }
  EXPECT_EQ(driver().blocks(), contexts + 2);

  // Writes the 2-byte command register with the memory space bit alone. That clears the bus master
  // bit: the registers still decode, but the card may no longer start transfers.
  port.ConfigWrite(hwxsim::config::kCommand, 2, hwxsim::config::kCommandMemorySpace);
  const std::array<uint8_t, 2> late = {0xEE, 0xEE};
  EXPECT_EQ(machine_.memory().DmaWrite(port, physical[0], late), hwxsim::DmaResult::BusMasterOff);
  EXPECT_NE(static_cast<uint8_t*>(blocks[0])[0], 0xEE);
  EXPECT_EQ(machine_.log().Select("dma-write", "nic0").size(), 1u);

  // One byte more than the 0x20000 granted above; both allocators refuse it.
  EXPECT_EQ(_HwxAllocateMemoryNonPaged(0x20001, 0, nullptr, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(_HwxAllocateMemoryNonPagedOs(adapter, 0x20001, 0, nullptr), nullptr);
  // A block the driver refuses: nothing mapped, nothing handed back to the
  // driver to free, no record taken.
  driver().FailDmaAllocation(1);
  driver().ClearRequests();
  const size_t records = std::count_if(
      std::begin(Global_OsVariables.NonPagedTable), std::end(Global_OsVariables.NonPagedTable),
      [](const HWX_NON_PAGED_MEMORY& record) { return record.InUse != 0; });
  const UINT32 mappings = platformtest::MappingsInUse();
  // A marker value: a failed allocation must leave the caller's physical address as it was.
  UINT64 refused = 0xDEAD;
  EXPECT_EQ(_HwxAllocateMemoryNonPaged(0x1000, 0, &refused, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(refused, 0xDEADu);
  // Function 38 asks for a block and 39 gives one back. One request and no release show that the
  // failure was noticed before there was anything to undo.
  EXPECT_EQ(Requests(0x801, 38), 1u);
  EXPECT_EQ(Requests(0x801, 39), 0u) << "nothing to free";
  EXPECT_EQ(platformtest::MappingsInUse(), mappings) << "nothing mapped";
  EXPECT_EQ(std::count_if(std::begin(Global_OsVariables.NonPagedTable),
                          std::end(Global_OsVariables.NonPagedTable),
                          [](const HWX_NON_PAGED_MEMORY& record) { return record.InUse != 0; }),
            static_cast<std::ptrdiff_t>(records));
  EXPECT_EQ(driver().blocks(), contexts + 2) << "nothing is left of the failed allocations";

  _HwxFreeMemoryNonPaged(blocks[0], __FILE__, __LINE__);
  _HwxFreeMemoryNonPagedOs(adapter, blocks[1]);
  EXPECT_EQ(driver().blocks(), contexts);
  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(driver().blocks(), 0u);
}

// Kernel-memory copies out of and into the register window the driver
// mapped reach the device as dword accesses, low dword first.
TEST_F(DriverCardTest, CopiesThroughTheDriverReachRegistersItMapped) {
  BuildWithDriver();
  // Has to come before Open(), because the attach decides how the register window is mapped.
  HwxDisableMapMemoryToUserSpace();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  auto* registers = static_cast<UINT8*>(Adapter(handle)->RegisterSet);
  machine_.log().Clear();
  // Eight bytes become two writes: 0x55667788 at 0x100, then 0x11223344 at 0x104. Every half-word
  // differs, so swapped halves would show.
  const UINT64 value = 0x1122'3344'5566'7788;
  ASSERT_EQ(HwxUtoKMemcpy(registers + kStorageRegister, &value, sizeof value),
            registers + kStorageRegister);
  const std::vector<hwxsim::Operation> writes = machine_.log().Select("mmio-write", "nic0");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].address, kStorageRegister);
  EXPECT_EQ(writes[0].value, 0x5566'7788u);
  EXPECT_EQ(writes[1].address, kStorageRegister + 4);
  EXPECT_EQ(writes[1].value, 0x1122'3344u);
  UINT32 back = 0;
  ASSERT_EQ(HwxKtoUMemcpy(&back, registers + kStorageRegister, sizeof back), &back);
  EXPECT_EQ(back, 0x5566'7788u);
}

TEST_F(DriverCardTest, WithMappingDisabledEverythingGoesThroughTheDriver) {
  BuildWithDriver();
  HwxDisableMapMemoryToUserSpace();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  HWX_ADAPTER_STRUCTURE* adapter = Adapter(handle);
  EXPECT_FALSE(HwxCanMapMemoryToUserSpace());
  // A value in this range is a kernel address. The process cannot dereference it, so the accesses
  // below go through library calls that turn it into driver requests.
  EXPECT_GE(reinterpret_cast<UINT64>(adapter->RegisterSet),
            hwxsim::KernelSupportDriver::kIoRemapBase)
      << "the driver mapped the register window";

  // Registers: functions 13-21.
  machine_.log().Clear();
  // The request counts below start here. The log is not cleared again, so the copies and the
  // release are counted from this point too.
  driver().ClearRequests();
  auto* registers = static_cast<volatile UINT8*>(adapter->RegisterSet);
  // The register goes from 0xA5A55A5A to 0xA5A55A11 by the byte write and to 0x22225A11 by the
  // word write. In little-endian order offset 2 is the upper half, so the 16-bit read there gives
  // 0xA5A5.
  EXPECT_TRUE(HwxWriteRegister32(registers + kStorageRegister, 0xA5A55A5A));
  EXPECT_EQ(HwxReadRegister32(registers + kStorageRegister), 0xA5A55A5Au);
  EXPECT_EQ(HwxReadRegister16(registers + kStorageRegister + 2), 0xA5A5u);
  EXPECT_EQ(HwxReadRegister8(registers + kStorageRegister), 0x5Au);
  EXPECT_TRUE(HwxWriteRegister8(registers + kStorageRegister, 0x11));
  EXPECT_TRUE(HwxWriteRegister16(registers + kStorageRegister + 2, 0x2222));
  EXPECT_EQ(HwxReadRegister32(registers + kStorageRegister), 0x22225A11u);
  // Function 21 is the 32-bit write, made once, and 15 the 32-bit read, made twice. The four
  // narrower accesses are counted together, so the sum does not pin down which number serves
  // which.
  EXPECT_EQ(Requests(0x801, 21), 1u);
  EXPECT_EQ(Requests(0x801, 15), 2u);
  EXPECT_EQ(Requests(0x801, 14) + Requests(0x801, 13) + Requests(0x801, 20) + Requests(0x801, 19),
            4u);
  const std::vector<hwxsim::Operation> writes = machine_.log().Select("mmio-write", "nic0");
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].address, kStorageRegister);
  EXPECT_EQ(writes[0].value, 0xA5A55A5Au);

  // Configuration: request 0x802.
  UINT32 ids = 0;
  ASSERT_EQ(HwxReadPciConfig32(cardtest::Port(0), 0, &ids), HWX_STATUS_SUCCESS);
  EXPECT_EQ(ids, UINT32{HWX_T312_SFP_DEVICE_ID} << 16 | HWX_MAKER_VENDOR_ID);
  EXPECT_GE(Requests(0x802, 4), 1u);

  // DMA memory and copies: the driver's kernel addresses, functions 48-51.
  UINT64 physical = 0;
  void* block = _HwxAllocateMemoryNonPaged(0x1000, 0, &physical, __FILE__, __LINE__);
  // The kernel address is a fixed offset from the physical one, so the test can view the same
  // bytes through RegionAt().
  ASSERT_EQ(reinterpret_cast<UINT64>(block),
            hwxsim::KernelSupportDriver::kDirectMapBase + physical);
  std::span<uint8_t> memory = driver().RegionAt(physical, 0x1000);
  const char text[] = "through the driver";
  // The copies form a chain: user text to the start of the block, from there to offset 0x100, a
  // fill of the first 4 bytes, and back from 0x100. The fill must not touch the copy, so the text
  // comes back whole while byte 0 reads 0x77.
  ASSERT_EQ(HwxUtoKMemcpy(block, text, sizeof text), block);
  EXPECT_EQ(std::memcmp(memory.data(), text, sizeof text), 0);
  ASSERT_EQ(HwxKtoKMemcpy(static_cast<UINT8*>(block) + 0x100, block, sizeof text),
            static_cast<UINT8*>(block) + 0x100);
  ASSERT_EQ(HwxKMemset(block, 0x77, 4), block);
  char back[sizeof text] = {};
  ASSERT_EQ(HwxKtoUMemcpy(back, static_cast<UINT8*>(block) + 0x100, sizeof text), back);
  EXPECT_STREQ(back, text);
  EXPECT_EQ(memory[0], 0x77);
  for (uint64_t copy : {48, 49, 50, 51}) EXPECT_EQ(Requests(0x801, copy), 1u) << copy;
  EXPECT_EQ(HwxKtoUMemcpy(back, reinterpret_cast<void*>(0x1000), 4), nullptr)
      << "an address outside the driver's memory";
  _HwxFreeMemoryNonPaged(block, __FILE__, __LINE__);
  EXPECT_EQ(Requests(0x801, 39), 1u);

  ASSERT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Requests(0x801, 26), 1u) << "the register window is unmapped by the driver";
  EXPECT_EQ(driver().blocks(), 0u);
}

// Where physical memory is mapped through: the driver's node when it can,
// else /dev/mem.
struct ProbeCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table below must not capture anything.
  void (*setUp)(hwxsim::KernelSupportDriver& driver);
  bool throughDriver;
  const char* message;
};

class MappingProbe : public DriverCardTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(MappingProbe, ChoosesTheMappingDescriptor) {
  // The fault is set before the start, since the library probes and picks its mapping descriptor
  // while starting.
  GetParam().setUp(driver());
  BuildWithDriver();
  EXPECT_GT(Global_OsVariables.MappingDescriptor, 0);
  EXPECT_EQ(Global_OsVariables.MappingDescriptor == Global_OsVariables.DriverDescriptor,
            GetParam().throughDriver);
  EXPECT_THAT(DriverLog(), HasSubstr(GetParam().message));
  // The card's registers are reached either way.
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  auto* registers = static_cast<volatile UINT8*>(Adapter(handle)->RegisterSet);
  EXPECT_TRUE(HwxWriteRegister32(registers + kStorageRegister, 0x1234));
  EXPECT_EQ(HwxReadRegister32(registers + kStorageRegister), 0x1234u);
}

// The IOMMU and the refused mmap end at the same fallback and differ only in the message. The case
// name becomes part of the test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Drivers, MappingProbe,
    ::testing::Values(
        ProbeCase{"Driver", [](hwxsim::KernelSupportDriver&) {}, true,
                  "_HwxOsSpecIsMappingByJxDriverPossible: Memory mapping supported - /dev/hwx\n"},
        ProbeCase{"Iommu", [](hwxsim::KernelSupportDriver& d) { d.SetIommuTag(true); }, false,
                  "_HwxOsSpecIsMappingByJxDriverPossible: Memory mapping not supported - IOMMU "
                  "with JX driver (Result = 0)\n"},
        ProbeCase{"MmapRefused", [](hwxsim::KernelSupportDriver& d) { d.RefuseMmap(true); }, false,
                  "_HwxOsSpecIsMappingByJxDriverPossible: Map memory failure - (old JX driver "
                  "version?)\n"}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

}  // namespace
