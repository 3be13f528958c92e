// Physical mappings, register access, kernel-memory copies and DMA memory.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "hwx/hwx.h"
#include "hwxioctllib.h"
#include "linux/library/linuxlibrarymemory_i.h"
#include "linux/library/linuxlibraryos_i.h"
#include "os_i.h"
#include "pcitest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using platformtest::MappingsInUse;

using PhysicalMemoryTest = pcitest::PciMachineTest;

// Follows a physical address from mapping to register access and on to the cases where mapping is
// not allowed. A mapping leaves a record in a global table, found here by the address that the
// caller was given, and accesses through that address reach the simulated card and its operation
// log. With mapping switched off, the same calls turn into requests to the kernel driver or fail
// with a log line. The mapping table, driver descriptor and register route are global, so tests
// that change them by hand put them back at the end.
const HWX_MEMORY_MAPPING* RecordOf(const void* address) {
  for (const HWX_MEMORY_MAPPING& record : Global_OsVariables.MappingTable)
    if (record.InUse != 0 && record.UserAddress == reinterpret_cast<uintptr_t>(address))
      return &record;
  return nullptr;
}

// Maps the card's BAR0 and unmaps it at the end.
class MappedBar {
 public:
  // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor. The length has to agree with the one in the destructor.
  MappedBar() {
    UINT32 length = 0x20000;
    EXPECT_EQ(HwxMmapAddress(&base_, pcitest::kNicBar0, &length), HWX_STATUS_SUCCESS);
  }
  // The result is dropped on purpose: a test may have restarted the library's globals by now, and
  // then the mapping is no longer known to it.
  ~MappedBar() { HwxUnmapAddress(base_, pcitest::kNicBar0, 0x20000); }
  // Does no range check. Offsets have to stay below the 0x20000 bytes that were mapped.
  UINT8* at(uint64_t offset) const { return static_cast<UINT8*>(base_) + offset; }

 private:
  void* base_ = nullptr;
};

TEST_F(PhysicalMemoryTest, MapsWholePagesAndReturnsTheAddressOfTheRequest) {
  void* address = nullptr;
  UINT32 length = 0x20;
  // The request starts 0x10 into a page, so the page base 0xFEBC0000 is mapped, the length grows
  // from 0x20 to 0x30, and the caller gets the mapped base plus 0x10.
  ASSERT_EQ(HwxMmapAddress(&address, 0xFEBC0010, &length), HWX_STATUS_SUCCESS);
  const HWX_MEMORY_MAPPING* record = RecordOf(address);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->MappedBase + 0x10, record->UserAddress);
  EXPECT_EQ(record->PhysicalBase, 0xFEBC0000u);
  EXPECT_EQ(record->MappedLength, 0x30u);
  EXPECT_EQ(record->PageSize, 4096u);
  // The answer is the physical base of the mapped pages, not the 0xFEBC0010 that was asked for.
  EXPECT_EQ(HwxGetPhysicalMemoryAddress(address), 0xFEBC0000u);
  EXPECT_THAT(DriverLog(), HasSubstr("MMAP The page size is 4096\n"));

  void* pageBase = static_cast<UINT8*>(address) - 0x10;
  // Only the address that was handed out identifies a mapping; the start of its page does not. The
  // refusal has to leave the record in place for the unmapping below.
  EXPECT_EQ(HwxUnmapAddress(pageBase, 0, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPhysicalMemoryAddress(pageBase), 0u);
  // The address alone is enough: the physical address and length are passed as zero and the
  // unmapping still succeeds. A second attempt finds no record and is refused.
  EXPECT_EQ(HwxUnmapAddress(address, 0, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(MappingsInUse(), 0u);
  EXPECT_EQ(HwxGetPhysicalMemoryAddress(address), 0u);
  EXPECT_EQ(HwxUnmapAddress(address, 0, 0), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(PhysicalMemoryTest, RefusedMappingsLeaveNoRecord) {
  // Any non-null value would do. It lets the null check after the failed mapping prove that the
  // call cleared the pointer.
  void* address = &address;
  UINT32 length = 0x20;
  EXPECT_EQ(HwxMmapAddress(&address, 0, &length), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxMmapAddress(nullptr, 0xFEBC0000, &length), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxMmapAddress(&address, 0xFEBC0000, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A length that with the in-page offset would wrap the mapped length.
  length = 0xFFFFFFF0;
  // 0xFFFFFFF0 plus the in-page offset 0x10 is 0x100000000, which is 0 in 32 bits. It is refused
  // as a parameter, before the system is asked.
  EXPECT_EQ(HwxMmapAddress(&address, 0xFEBC0010, &length), HWX_STATUS_INVALID_PARAMETER);

  // The system refuses a mapping of nothing.
  length = 0;
  EXPECT_EQ(HwxMmapAddress(&address, 0xFEBC0000, &length), HWX_STATUS_MAPPING_FAILED);
  EXPECT_EQ(address, nullptr);
  EXPECT_THAT(DriverLog(), HasSubstr("Mmap error: Invalid argument\n"));
  EXPECT_EQ(MappingsInUse(), 0u);
}

TEST_F(PhysicalMemoryTest, TheMappingTableHoldsFiftyThousandRecords) {
  // Marks each record as taken without a mapping behind it, which fills the table far faster than
  // real mappings would.
  for (HWX_MEMORY_MAPPING& record : Global_OsVariables.MappingTable) record.InUse = 1;
  void* address = nullptr;
  UINT32 length = 0x20;
  EXPECT_EQ(HwxMmapAddress(&address, 0xFEBC0000, &length), HWX_STATUS_MAP_ADDRESS_NOT_MAPPED);

  HWX_MEMORY_MAPPING& last = Global_OsVariables.MappingTable[HWX_MAX_MAPPINGS - 1];
  // Freeing the very last record shows that the search for a free one runs to the end of the
  // table.
  last.InUse = 0;
  ASSERT_EQ(HwxMmapAddress(&address, 0xFEBC0000, &length), HWX_STATUS_SUCCESS);
  EXPECT_EQ(RecordOf(address), &last);
  EXPECT_EQ(HwxUnmapAddress(address, 0, 0), HWX_STATUS_SUCCESS);
  // The marks were set by hand, so no unmapping would ever clear them, and later tests would find
  // the table full.
  for (HWX_MEMORY_MAPPING& record : Global_OsVariables.MappingTable) record.InUse = 0;
}

TEST_F(PhysicalMemoryTest, RegisterAccessesThroughAMappingReachTheDevice) {
  const MappedBar bar;
  // Cleared after the mapping is made, so that the log holds nothing but the accesses below.
  machine_.log().Clear();
  EXPECT_EQ(HwxReadRegister32(bar.at(pcitest::kNicRegister)), 0x11223344u);
  EXPECT_TRUE(HwxWriteRegister32(bar.at(pcitest::kNicRegister), 0xCAFEF00D));
  // Peek looks at the model directly and adds no log entry, which is why it is missing from the
  // expected list.
  EXPECT_EQ(NicModel().registers(0, 0).Peek(pcitest::kNicRegister), 0xCAFEF00Du);
  // Narrow writes change their own bytes only. 0xCAFEF00D becomes 0xBEEFF00D with the upper half
  // written and 0xBEEFF05A with the low byte written, which gives the 0xF05A, 0xBE and 0xBEEFF05A
  // read back below.
  EXPECT_TRUE(HwxWriteRegister16(bar.at(pcitest::kNicRegister + 2), 0xBEEF));
  EXPECT_TRUE(HwxWriteRegister8(bar.at(pcitest::kNicRegister), 0x5A));
  EXPECT_EQ(HwxReadRegister16(bar.at(pcitest::kNicRegister)), 0xF05Au);
  EXPECT_EQ(HwxReadRegister8(bar.at(pcitest::kNicRegister + 3)), 0xBEu);
  EXPECT_EQ(HwxReadRegister32(bar.at(pcitest::kNicRegister)), 0xBEEFF05Au);

  // Each access has to reach the device once, at its own width and offset. A byte read done as a
  // 32-bit read and a shift would return the same value but fail here.
  const struct {
    hwxsim::OperationKind kind;
    uint64_t offset;
    uint64_t value;
    unsigned width;
  } expected[] = {
      {"mmio-read", 0x8, 0x11223344, 4}, {"mmio-write", 0x8, 0xCAFEF00D, 4},
      {"mmio-write", 0xA, 0xBEEF, 2},    {"mmio-write", 0x8, 0x5A, 1},
      {"mmio-read", 0x8, 0xF05A, 2},     {"mmio-read", 0xB, 0xBE, 1},
      {"mmio-read", 0x8, 0xBEEFF05A, 4},
  };
  const std::vector<hwxsim::Operation>& log = machine_.log().entries();
  // Has to stop the test on a mismatch, because the loop indexes the expected list by the log's
  // length.
  ASSERT_EQ(log.size(), std::size(expected));
  for (size_t index = 0; index < log.size(); ++index) {
    EXPECT_EQ(log[index].kind, expected[index].kind) << index;
    EXPECT_EQ(log[index].device, "nic") << index;
    EXPECT_EQ(log[index].function, 0) << index;
    EXPECT_EQ(log[index].bar, 0) << index;
    EXPECT_EQ(log[index].address, expected[index].offset) << index;
    EXPECT_EQ(log[index].value, expected[index].value) << index;
    EXPECT_EQ(log[index].width, expected[index].width) << index;
  }
}

TEST_F(PhysicalMemoryTest, NullRegisterAddressesReadZeroAndTakeNoWrite) {
  machine_.log().Clear();
  EXPECT_EQ(HwxReadRegister32(nullptr), 0u);
  EXPECT_EQ(HwxReadRegister16(nullptr), 0u);
  EXPECT_EQ(HwxReadRegister8(nullptr), 0u);
  EXPECT_FALSE(HwxWriteRegister32(nullptr, 1));
  EXPECT_FALSE(HwxWriteRegister16(nullptr, 1));
  EXPECT_FALSE(HwxWriteRegister8(nullptr, 1));
  EXPECT_TRUE(machine_.log().entries().empty());
}

// Register access without a route: the plain loads and stores of the
// product's fast path, on the test's own memory.
TEST(RegisterFastPathTest, AccessesPlainMemory) {
  // The fast path is taken while no route is set. A route left behind by another test would send
  // these accesses elsewhere, so the test stops here.
  ASSERT_EQ(Global_HwxRegisterRoute, nullptr);
  // The alignment is needed because a byte array may start anywhere, while 32-bit and 16-bit
  // accesses want aligned addresses.
  alignas(4) std::array<UINT8, 8> memory{};
  EXPECT_TRUE(HwxWriteRegister32(&memory[4], 0x44332211));
  EXPECT_TRUE(HwxWriteRegister16(&memory[0], 0x6655));
  EXPECT_TRUE(HwxWriteRegister8(&memory[2], 0x77));
  // The memory now holds 55 66 77 00 11 22 33 44, lowest address first. Read as little-endian
  // values, bytes 0 to 3 give 0x00776655 and bytes 6 and 7 give 0x4433.
  EXPECT_EQ(HwxReadRegister32(&memory[0]), 0x00776655u);
  EXPECT_EQ(HwxReadRegister16(&memory[6]), 0x4433u);
  EXPECT_EQ(HwxReadRegister8(&memory[5]), 0x22u);
  EXPECT_EQ(HwxReadRegister32(nullptr), 0u);
  EXPECT_FALSE(HwxWriteRegister8(nullptr, 1));
}

// With mapping disabled on a host without a route, accesses leave the fast
// path and become kernel driver requests; a later start allows plain access
// again.
TEST(RegisterFastPathTest, DisabledMappingTakesAccessesOffTheFastPath) {
  alignas(4) std::array<UINT8, 4> memory{0x11, 0x22, 0x33, 0x44};
  HwxDisableMapMemoryToUserSpace();
  // A non-null route is what takes accesses off the fast path, so disabling the mapping has to set
  // one even where there was none.
  EXPECT_NE(Global_HwxRegisterRoute, nullptr);
  EXPECT_EQ(HwxReadRegister32(memory.data()), 0u) << "no driver answers";
  EXPECT_FALSE(HwxWriteRegister32(memory.data(), 0));
  // The memory could have been written directly, so the unchanged byte shows that the refused
  // write did not fall back to a plain store.
  EXPECT_EQ(memory[0], 0x11);

  _HwxOsSpecInitializeGlobalPointers();
  EXPECT_EQ(HwxReadRegister32(memory.data()), 0x44332211u);
  EXPECT_TRUE(HwxWriteRegister8(memory.data(), 0x99));
  EXPECT_EQ(memory[0], 0x99);
  // Leaves the global as the fast-path tests expect it, since they require that no route is set.
  Global_HwxRegisterRoute = nullptr;
}

TEST_F(PhysicalMemoryTest, DisabledMappingWithoutADriverRefusesEverything) {
  // Mapped while mapping is still allowed, so the accesses below have a valid address and are
  // refused because of the switch, not because of a bad pointer.
  const MappedBar bar;
  HwxDisableMapMemoryToUserSpace();
  machine_.log().Clear();
  EXPECT_FALSE(HwxCanMapMemoryToUserSpace());

  EXPECT_EQ(HwxReadRegister32(bar.at(pcitest::kNicRegister)), 0u);
  EXPECT_EQ(HwxReadRegister16(bar.at(pcitest::kNicRegister)), 0u);
  EXPECT_EQ(HwxReadRegister8(bar.at(pcitest::kNicRegister)), 0u);
  EXPECT_FALSE(HwxWriteRegister32(bar.at(pcitest::kNicRegister), 1));
  EXPECT_FALSE(HwxWriteRegister16(bar.at(pcitest::kNicRegister), 1));
  EXPECT_FALSE(HwxWriteRegister8(bar.at(pcitest::kNicRegister), 1));
  EXPECT_TRUE(machine_.log().entries().empty()) << "the device is never touched";
  for (const char* operation : {"HwxReadRegister32", "HwxReadRegister16", "HwxReadRegister8",
                                "HwxWriteRegister32", "HwxWriteRegister16", "HwxWriteRegister8"})
    EXPECT_THAT(DriverLog(), HasSubstr(std::string(operation) +
                                       ": Mapping User Space is disabled, but JX driver was not "
                                       "connected\n"));

  void* address = nullptr;
  UINT32 length = 0x20;
  EXPECT_EQ(HwxMmapAddress(&address, 0xFEBC0000, &length), HWX_STATUS_JX_DRIVER_NOT_CONNECTED);
  // Without the driver, mapping reports "not connected" while unmapping reports "not loaded".
  // Callers that compare statuses have to handle both.
  EXPECT_EQ(HwxUnmapAddress(bar.at(0), pcitest::kNicBar0, 0x20000),
            HWX_STATUS_JX_DRIVER_NOT_LOADED);
  EXPECT_EQ(HwxGetPhysicalMemoryAddress(bar.at(0)), 0u);
  EXPECT_THAT(DriverLog(), HasSubstr("HwxGetPhysicalMemoryAddress: Mapping userspace is disabled, "
                                     "but JX driver is not connected!\n"));

  std::array<UINT8, 4> source{1, 2, 3, 4};
  std::array<UINT8, 4> destination{};
  // The copies and the fill signal refusal with a null result instead of the destination. All
  // three are given ordinary memory that could have been written, so the unchanged destination
  // shows that nothing was done.
  EXPECT_EQ(HwxKtoUMemcpy(destination.data(), source.data(), 4), nullptr);
  EXPECT_EQ(HwxKtoKMemcpy(destination.data(), source.data(), 4), nullptr);
  EXPECT_EQ(HwxKMemset(destination.data(), 0xFF, 4), nullptr);
  EXPECT_EQ(destination, (std::array<UINT8, 4>{}));
  for (const char* operation : {"HwxKtoUMemcpy", "HwxKtoKMemcpy", "HwxKMemset"})
    EXPECT_THAT(DriverLog(), HasSubstr(std::string(operation) +
                                       ": Mapping to user space is disabled, but JX driver is "
                                       "not connected\n"));
  EXPECT_EQ(_HwxAllocateMemoryNonPaged(0x1000, 0, nullptr, __FILE__, __LINE__), nullptr);
  EXPECT_THAT(DriverLog(), HasSubstr("_HwxAllocateMemoryNonPaged: Mapping to user space is "
                                     "disabled, but JX driver is not connected\n"));

  // The start allows mapping again; the mapping itself was forgotten.
  _HwxOsSpecInitializeGlobalPointers();
}

// With mapping disabled and a driver connected, register accesses are
// requests to the driver: the device behind a mapping sees none of them.
TEST_F(PhysicalMemoryTest, DisabledMappingWithADriverSendsAccessesToIt) {
  const MappedBar bar;
  HwxDisableMapMemoryToUserSpace();
  // Any open descriptor counts as a connected driver. /dev/mem serves as one here, and it does not
  // answer the driver's requests.
  Global_OsVariables.DriverDescriptor = machine_.host().Open("/dev/mem", O_RDWR);
  ASSERT_TRUE(HwxIsJxDriverConnected());
  machine_.log().Clear();

  // The results are the same as without a driver. The difference is in the log, where the "not
  // connected" message must be missing because the request was sent and failed there.
  EXPECT_EQ(HwxReadRegister32(bar.at(pcitest::kNicRegister)), 0u);
  EXPECT_FALSE(HwxWriteRegister32(bar.at(pcitest::kNicRegister), 1));
  EXPECT_TRUE(machine_.log().entries().empty());
  EXPECT_THAT(DriverLog(), Not(HasSubstr("JX driver was not connected")));

  // Closed first, while the global still holds the descriptor; the start afterwards allows mapping
  // again.
  machine_.host().Close(Global_OsVariables.DriverDescriptor);
  _HwxOsSpecInitializeGlobalPointers();
}

TEST_F(PhysicalMemoryTest, MemoryCanBeMappedOnlyWithADescriptorAndWithoutTheSwitch) {
  EXPECT_TRUE(HwxCanMapMemoryToUserSpace());
  // Shutting the library down is enough to end the ability to map, although the switch itself was
  // never used.
  HwxExitOs();
  EXPECT_FALSE(HwxCanMapMemoryToUserSpace());
}

TEST_F(PhysicalMemoryTest, KernelMemoryIsPlainMemoryWhileMappingIsAllowed) {
  std::array<UINT8, 4> source{1, 2, 3, 4};
  std::array<UINT8, 4> destination{};
  EXPECT_EQ(HwxKtoUMemcpy(destination.data(), source.data(), 4), destination.data());
  EXPECT_EQ(destination, source);
  // Fills three of four bytes, and the copy below takes two, so the bytes left over show that the
  // length is respected.
  EXPECT_EQ(HwxKMemset(destination.data(), 0xA5, 3), destination.data());
  EXPECT_EQ(destination, (std::array<UINT8, 4>{0xA5, 0xA5, 0xA5, 4}));
  EXPECT_EQ(HwxKtoKMemcpy(destination.data(), source.data(), 2), destination.data());
  EXPECT_EQ(destination, (std::array<UINT8, 4>{1, 2, 0xA5, 4}));

  // Copies into kernel memory always need the driver.
  EXPECT_EQ(HwxUtoKMemcpy(destination.data(), source.data(), 4), nullptr);
  EXPECT_EQ(destination, (std::array<UINT8, 4>{1, 2, 0xA5, 4}));
  EXPECT_THAT(DriverLog(), HasSubstr("HwxUtoKMemcpy: JX driver is not connected \n"));
}

TEST_F(PhysicalMemoryTest, ThereIsNoDmaMemoryWithoutTheDriver) {
  // A recognizable value, so the check after the three failed allocations can show that the
  // physical address was not written.
  UINT64 physical = 0xDEAD;
  EXPECT_EQ(_HwxAllocateMemoryNonPaged(0x20001, 0, &physical, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(_HwxAllocateMemoryNonPaged(0x20000, 0x1000, &physical, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(_HwxAllocateMemoryNonPagedPci(0x1234, 0x1000, 0x1000, &physical, __FILE__, __LINE__),
            nullptr);
  EXPECT_EQ(physical, 0xDEADu);
  EXPECT_EQ(MappingsInUse(), 0u);
  // A failed allocation must not leave a half-made record behind in either table, or the slot
  // would stay taken with no memory to free.
  EXPECT_TRUE(std::none_of(std::begin(Global_OsVariables.NonPagedTable),
                           std::end(Global_OsVariables.NonPagedTable),
                           [](const HWX_NON_PAGED_MEMORY& record) { return record.InUse != 0; }));
  EXPECT_TRUE(
      std::none_of(std::begin(Global_OsVariables.NonPagedPciTable),
                   std::end(Global_OsVariables.NonPagedPciTable),
                   [](const HWX_NON_PAGED_PCI_MEMORY& record) { return record.InUse != 0; }));

  // Freeing what was never allocated does nothing.
  UINT8 block[16];
  _HwxFreeMemoryNonPaged(nullptr, __FILE__, __LINE__);
  _HwxFreeMemoryNonPaged(block, __FILE__, __LINE__);
  _HwxFreeMemoryNonPagedPci(0x1234, block);
}

// The probe of the kernel driver's node before it is used for mappings.
TEST_F(PhysicalMemoryTest, DriverMappingIsTriedOnlyWhereItCanWork) {
  // Mapping through the driver needs a connected driver, a kernel that is not an old Xen one, no
  // IOMMU tag in the kernel log and a node that can really be mapped. 3.15.2-xen is refused and
  // 3.16.0-xen accepted, and upper-case XEN counts as well. grep exits with 1 when it finds
  // nothing, so 0 and 127 both mean refusal.
  const struct {
    const char* release;
    int searchStatus;  // of the kernel log search for the IOMMU tag
    const char* driverNode;
    BOOLEAN possible;
    const char* message;
  } cases[] = {
      {"6.1.0-sim", 1, nullptr, FALSE,
       "Jx driver not connected - mapping with /dev/hwx is not possible!\n"},
      {"3.15.2-xen", 1, "/dev/mem", FALSE, "Memory mapping not supported - Xen with JX driver\n"},
      {"2.6.32-XEN", 1, "/dev/mem", FALSE, "Memory mapping not supported - Xen with JX driver\n"},
      {"4.19.0", 0, "/dev/mem", FALSE,
       "Memory mapping not supported - IOMMU with JX driver (Result = 0)\n"},
      {"4.19.0", 127, "/dev/mem", FALSE,
       "Memory mapping not supported - IOMMU with JX driver (Result = 127)\n"},
      {"4.19.0", 1, "/sys/bus/pci/devices/0000:03:00.0/config", FALSE,
       "Map memory failure - (old JX driver version?)\n"},
      {"3.16.0-xen", 1, "/dev/mem", TRUE, "Memory mapping supported - /dev/hwx\n"},
  };
  for (const auto& c : cases) {
    machine_.SetRelease(c.release);
    // Sets the exit status of the shell run in advance, so the outcome does not depend on the
    // kernel log of the host running the test.
    machine_.programs().Script("sh", hwxsim::ProgramAnswer{c.searchStatus, ""});
    Global_OsVariables.DriverDescriptor =
        c.driverNode == nullptr ? HWX_NO_DESCRIPTOR : machine_.host().Open(c.driverNode, O_RDWR);
    // The log grows from case to case and some messages repeat. Remembering its length limits the
    // search to what this case added.
    const size_t logged = DriverLog().size();
    EXPECT_EQ(_HwxOsSpecIsMappingByJxDriverPossible(), c.possible) << c.release;
    EXPECT_THAT(DriverLog().substr(logged),
                HasSubstr(std::string("_HwxOsSpecIsMappingByJxDriverPossible: ") + c.message))
        << c.release;
    if (c.driverNode != nullptr) machine_.host().Close(Global_OsVariables.DriverDescriptor);
    // Keeps the closed descriptor from looking like a connected driver in the next case or in the
    // fixture's teardown.
    Global_OsVariables.DriverDescriptor = HWX_NO_DESCRIPTOR;
  }
  ASSERT_FALSE(machine_.programs().runs().empty());
  // The last case passes the kernel check and so has to reach the search. The output is discarded
  // because the decision rests on the exit status alone.
  EXPECT_EQ(machine_.programs().runs().back().at(2), "dmesg | grep Varek-IOMMU > /dev/null");
}

}  // namespace
