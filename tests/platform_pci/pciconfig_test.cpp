// PCI configuration access through sysfs: dwords, byte-masked access, whole
// headers, capabilities and device enabling.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "hwx/hwx.h"
#include "linux/library/linuxdevice_i.h"
#include "pci_i.h"
#include "pcitest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using pcitest::Location;

// The tests change the function's files under this device directory, while the library's log
// messages name the same function by its /sys/bus/pci/devices path.
constexpr const char* kNic0Directory = "/sys/devices/pci0000:03/0000:03:00.0";

class PciConfigTest : public pcitest::PciMachineTest {
 protected:
  // Replaces function 0's config file with plain bytes of the given size, as
  // sysfs shows configuration space to a reader who may not see all of it.
  hwxsim::MemoryFile& ShortConfigFile(size_t size) {
    // Each byte holds its own offset, so a little-endian dword shows where it was read: dword 15
    // covers bytes 0x3C to 0x3F and reads 0x3F3E3D3C.
    std::string bytes(size, '\0');
    for (size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(index);
    // Removing the old entry first puts a plain file in place of the simulated configuration
    // space. Tests that use it check what was written through content() of the returned file.
    machine_.files().Remove(std::string(kNic0Directory) + "/config");
    return machine_.files().WriteFile(std::string(kNic0Directory) + "/config", bytes);
  }

  // A dword of function 0 that every write may change, holding 0x11223344.
  static constexpr UINT32 kScratchDword = 0x40 / 4;
  // Call this before each write case, since the case before it has changed the dword. With every
  // bit writable, a byte that keeps its old value was not reached by the write, rather than being
  // protected by the device.
  void PrepareScratchDword() {
    Nic(0).config().SetWritable(0x40, 4, 0xFFFFFFFF);
    Nic(0).config().Set(0x40, 4, 0x11223344);
  }

  // The machine has cards on buses 3 and 5 only, so a location on bus 7 is well formed but has no
  // device behind it.
  const HWX_DEVICE_LOCATION nic0_ = Location(3, 0, 0);
  const HWX_DEVICE_LOCATION absent_ = Location(7, 0, 0);
};

TEST_F(PciConfigTest, DwordsAreReadAndWrittenThroughSysfs) {
  UINT32 value = 0;
  EXPECT_EQ(HwxReadPciConfig32(nic0_, 0, &value), HWX_STATUS_SUCCESS);
  // The dword at offset 0 carries the device ID in its high half and the vendor ID in its low
  // half, here 0x7312 and 0x1F3A.
  EXPECT_EQ(value, 0x73121F3Au);
  Nic(0).config().Set(0xFC, 4, 0xCAFEF00D);
  // The second argument counts dwords, not bytes: 63 is the last one of the 256 bytes, at 63 * 4 =
  // 0xFC.
  EXPECT_EQ(HwxReadPciConfig32(nic0_, 63, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);

  machine_.log().Clear();
  EXPECT_EQ(HwxWritePciConfig32(nic0_, 0x3C / 4, 0x0000010B), HWX_STATUS_SUCCESS);
  // Only the interrupt line byte is compared, because the interrupt pin at 0x3D is read-only by
  // the PCI standard and need not take the 0x01 written to it.
  EXPECT_EQ(Nic(0).config().Read(0x3C, 1), 0x0Bu);
  const std::vector<hwxsim::Operation> writes = machine_.log().Select("config-write", "nic");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].address, 0x3Cu);
  EXPECT_EQ(writes[0].width, 4u);

  // Out of range: refused before the device is reached.
  machine_.log().Clear();
  // Dword 64 would start at byte 256, the first one past conventional configuration space. The
  // empty log further down shows that none of these three calls touched the device.
  EXPECT_EQ(HwxReadPciConfig32(nic0_, 64, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPciConfig32(nic0_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWritePciConfig32(nic0_, 64, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(machine_.log().entries().empty());

  // The filler makes it visible that a failed read stores 0 instead of leaving the caller's old
  // value.
  value = 0x5A5A5A5A;
  EXPECT_EQ(HwxReadPciConfig32(absent_, 0, &value), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(HwxWritePciConfig32(absent_, 0, 0), HWX_STATUS_INVALID_PCI_SLOT);
}

TEST_F(PciConfigTest, AShortConfigFileMustHoldTheWholeDword) {
  const hwxsim::MemoryFile& config = ShortConfigFile(64);
  UINT32 value = 0;
  // Dword 15 ends exactly at byte 63, the last of the file. Dword 16 is a valid argument but has
  // no bytes here, so it fails with the slot status and not as a bad parameter.
  EXPECT_EQ(HwxReadPciConfig32(nic0_, 15, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x3F3E3D3Cu);
  value = 0x5A5A5A5A;
  EXPECT_EQ(HwxReadPciConfig32(nic0_, 16, &value), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(HwxWritePciConfig32(nic0_, 16, 0), HWX_STATUS_INVALID_PCI_SLOT);

  // A write lands on its dword; the file is not truncated first.
  EXPECT_EQ(HwxWritePciConfig32(nic0_, 1, 0xA5A5A5A5), HWX_STATUS_SUCCESS);
  // Opening the file with truncation would leave fewer than 64 bytes. In the check that follows
  // only bytes 4 to 7 have changed, and both neighbouring dwords keep their offsets as values.
  ASSERT_EQ(config.content().size(), 64u);
  EXPECT_EQ(config.content().substr(0, 12),
            std::string("\x00\x01\x02\x03\xA5\xA5\xA5\xA5\x08\x09\x0A\x0B", 12));

  std::array<UINT32, HWX_PCI_CONFIG_DWORDS> header;
  // The filler separates three outcomes: entries that were zeroed, entries that were read, and
  // entries beyond the requested count that must stay as they were.
  header.fill(0xAAAAAAAA);
  // 17 dwords need 68 bytes and the file has 64. The 17 requested entries are zeroed, and dword 0,
  // which would read 0x03020100, is not filled in although it exists.
  EXPECT_EQ(HwxGetPciDeviceInformation(nic0_, header.data(), 17), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(header[0], 0u) << "nothing is read from a file that is too short";
  EXPECT_EQ(header[16], 0u);
  EXPECT_EQ(header[17], 0xAAAAAAAAu);
  EXPECT_EQ(HwxGetPciDeviceInformation(nic0_, header.data(), 16), HWX_STATUS_SUCCESS);
  EXPECT_EQ(header[15], 0x3F3E3D3Cu);
}

TEST_F(PciConfigTest, VariableReadsKeepTheSelectedBytesInPlace) {
  PrepareScratchDword();
  // Bit n of the mask selects byte n, and the byte stays in its place instead of moving down to
  // bit 0. Mask 0x6 picks bytes 1 and 2 of 0x11223344, which gives 0x00223300. An empty mask
  // succeeds and gives 0.
  const struct {
    UINT32 mask;
    UINT32 expected;
  } cases[] = {{0x6, 0x00223300},
               {0xF, 0x11223344},
               {0x1, 0x00000044},
               {0x8, 0x11000000},
               {0x0, 0x00000000}};
  for (const auto& c : cases) {
    // Starting from all ones shows that the bytes left out of the mask are cleared in the result,
    // not kept from the caller's variable.
    UINT32 value = 0xFFFFFFFF;
    EXPECT_EQ(HwxReadPciConfigVariable(nic0_, kScratchDword, c.mask, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, c.expected) << c.mask;
  }
  UINT32 value = 0;
  EXPECT_EQ(HwxReadPciConfigVariable(nic0_, 64, 0xF, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPciConfigVariable(nic0_, 0, 0xF, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPciConfigVariable(absent_, 0, 0xF, &value), HWX_STATUS_INVALID_PCI_SLOT);
}

TEST_F(PciConfigTest, VariableWritesChangeOnlyTheSelectedBytes) {
  // Each selected byte is taken from its own place in the value: mask 0x5 takes DD and BB from
  // 0xAABBCCDD and turns 0x11223344 into 0x11BB33DD. The widths matter as much as the result,
  // since a wider write would also touch bytes outside the mask. Mask 0 is a success that writes
  // nothing.
  const struct {
    UINT32 mask;
    UINT32 expected;
    std::vector<std::pair<uint64_t, unsigned>> writes;  // offset and width
  } cases[] = {
      {0xF, 0xAABBCCDD, {{0x40, 4}}}, {0x3, 0x1122CCDD, {{0x40, 2}}},
      {0xC, 0xAABB3344, {{0x42, 2}}}, {0x5, 0x11BB33DD, {{0x40, 1}, {0x42, 1}}},
      {0x0, 0x11223344, {}},
  };
  for (const auto& c : cases) {
    // The dword is restored before the log is cleared, so that the log holds only what the masked
    // write itself causes.
    PrepareScratchDword();
    machine_.log().Clear();
    EXPECT_EQ(HwxWritePciConfigVariable(nic0_, kScratchDword, c.mask, 0xAABBCCDD),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(Nic(0).config().Read(0x40, 4), c.expected) << c.mask;
    std::vector<std::pair<uint64_t, unsigned>> writes;
    for (const hwxsim::Operation& write : machine_.log().Select("config-write"))
      writes.emplace_back(write.address, write.width);
    EXPECT_EQ(writes, c.writes) << c.mask;
  }
  EXPECT_EQ(HwxWritePciConfigVariable(nic0_, 64, 0xF, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWritePciConfigVariable(absent_, 0, 0xF, 0), HWX_STATUS_INVALID_PCI_SLOT);
}

TEST_F(PciConfigTest, SixteenBitWritesTakeTheirHalfOfTheDword) {
  // The 16-bit value goes to the low half at offset 0x40 and to the high half at 0x42. The odd
  // offset 0x41 does not straddle the halves: it gives the same result as 0x42.
  const struct {
    UINT32 offset;
    UINT32 expected;
  } cases[] = {{0x40, 0x1122BEEF}, {0x42, 0xBEEF3344}, {0x41, 0xBEEF3344}};
  // The same cases run once for each access path, and the path name only labels a failure.
  const auto writeEachCase = [&](const char* path) {
    for (const auto& c : cases) {
      PrepareScratchDword();
      EXPECT_EQ(_HwxWritePciConfig16(nic0_, c.offset, 0xBEEF), HWX_STATUS_SUCCESS);
      EXPECT_EQ(Nic(0).config().Read(0x40, 4), c.expected) << path << " " << c.offset;
    }
  };
  writeEachCase("sysfs");
  // The kernel support driver writes each selected byte from its own place
  // in the value too.
  machine_.kernelDriver().Install();
  // The driver has to be loaded and its node made before the library is initialized again. The
  // fixture started the library with {1, 0, 0}, the driverless mode, so without this second start
  // with {0, 0, 0} the cases would run through sysfs twice.
  machine_.kernelDriver().Load();
  machine_.kernelDriver().MakeNode();
  ASSERT_EQ(HwxInitializeOsEx({0, 0, 0}), HWX_STATUS_SUCCESS);
  writeEachCase("driver");
  machine_.log().Clear();
  EXPECT_EQ(_HwxWritePciConfig16(nic0_, 256, 0xBEEF), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(machine_.log().entries().empty());
}

// The status register beside the command register holds write-1-to-clear
// error bits: a write of the command register must not write them back.
TEST_F(PciConfigTest, ACommandWriteLeavesTheStatusErrorBits) {
  // 0x8010 is the capability list bit 0x0010 plus the parity error bit 0x8000. Reading the dword,
  // changing the low half and writing all of it back would write a 1 to the error bit and leave
  // 0x0010.
  Nic(0).config().Set(0x06, 2, 0x8010);
  EXPECT_EQ(_HwxWritePciConfig16(nic0_, 0x04, 0x0002), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Nic(0).config().Read(0x04, 2), 0x0002u);
  EXPECT_EQ(Nic(0).config().Read(0x06, 2), 0x8010u);
}

TEST_F(PciConfigTest, HeadersAreReadWholeWithTheSubstitutedId) {
  std::array<UINT32, HWX_PCI_CONFIG_DWORDS> header{};
  EXPECT_EQ(HwxGetPciDeviceInformation(Location(5, 0, 0), header.data(), 64), HWX_STATUS_SUCCESS);
  // Each dword is compared with the simulated device itself, so the check needs no copy of the
  // expected header.
  for (UINT32 index = 0; index < HWX_PCI_CONFIG_DWORDS; ++index)
    EXPECT_EQ(header[index], Storage().config().Read(4 * index, 4)) << index;

  const HWX_DEVICE_LOCATION storage = Location(5, 0, 0);
  // The substitution is keyed by location, and from here on it shows in headers read for the
  // storage controller.
  ASSERT_EQ(HwxSubstituteDeviceId(&storage, 0x7399, nullptr), HWX_STATUS_SUCCESS);
  header.fill(0xAAAAAAAA);
  EXPECT_EQ(HwxGetPciDeviceInformation(storage, header.data(), 1), HWX_STATUS_SUCCESS);
  // The controller's own first dword is 0x0A511B4B. The substitution replaces the vendor half by
  // 0x1F3A as well as the device half by 0x7399.
  EXPECT_EQ(header[0], 0x73991F3Au);
  EXPECT_EQ(header[1], 0xAAAAAAAAu) << "only the dwords asked for are written";

  // The count must lie between 1 and 64 dwords. These three calls fail on their arguments, while
  // the absent device fails with the slot status.
  EXPECT_EQ(HwxGetPciDeviceInformation(storage, nullptr, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciDeviceInformation(storage, header.data(), 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciDeviceInformation(storage, header.data(), 65), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciDeviceInformation(absent_, header.data(), 16), HWX_STATUS_INVALID_PCI_SLOT);
}

// A configuration copy with a capability list: power management (1) at 0x40,
// then MSI (5) at 0x50, then the end.
std::array<UINT8, HWX_PCI_CONFIG_BYTES> CopyWithCapabilities() {
  std::array<UINT8, HWX_PCI_CONFIG_BYTES> copy{};
  // Bit 4 of the status register says that a capability list exists, and the byte at 0x34 points
  // to its first entry. An entry starts with its ID, followed by the offset of the next one, where
  // 0 ends the list.
  copy[0x06] = 0x10;
  copy[0x34] = 0x40;
  copy[0x40] = 0x01;
  copy[0x41] = 0x50;
  copy[0x50] = 0x05;
  copy[0x51] = 0x00;
  return copy;
}

// The result points into the caller's own copy, so it is valid only as long as that copy is. The
// offset is optional and is written only on a match: the 7 stored before the failed searches is
// still there afterwards.
TEST(FindPciCapabilityTest, WalksTheListOfACopy) {
  const std::array<UINT8, HWX_PCI_CONFIG_BYTES> copy = CopyWithCapabilities();
  UINT32 offset = 0;
  EXPECT_EQ(HwxFindPciCapability(copy.data(), 0x05, &offset), copy.data() + 0x50);
  EXPECT_EQ(offset, 0x50u);
  EXPECT_EQ(HwxFindPciCapability(copy.data(), 0x01, nullptr), copy.data() + 0x40);
  offset = 7;
  EXPECT_EQ(HwxFindPciCapability(copy.data(), 0x10, &offset), nullptr);
  EXPECT_EQ(offset, 7u);
  EXPECT_EQ(HwxFindPciCapability(copy.data(), 0x00, &offset), nullptr);
  EXPECT_EQ(HwxFindPciCapability(nullptr, 0x05, &offset), nullptr);
}

// Every case changes one byte of a good list and then looks for ID 0x10, which the list does not
// hold, so an early match cannot end the walk. With 0x51 set to 0x40 the walk would go 0x40, 0x50,
// 0x40 and so on without a limit. Taken as it stands, a pointer of 0xFF would put the next-pointer
// byte at 0x100, one past the copy.
TEST(FindPciCapabilityTest, EndsOnBrokenLists) {
  const struct {
    const char* what;
    size_t offset;
    UINT8 value;
  } cases[] = {
      {"no capability list in the status register", 0x06, 0x00},
      {"a list that loops back", 0x51, 0x40},
      {"a list that points at itself", 0x41, 0x40},
      {"a pointer of 0xFF", 0x34, 0xFF},
  };
  for (const auto& c : cases) {
    std::array<UINT8, HWX_PCI_CONFIG_BYTES> copy = CopyWithCapabilities();
    copy[c.offset] = c.value;
    EXPECT_EQ(HwxFindPciCapability(copy.data(), 0x10, nullptr), nullptr) << c.what;
  }
}

TEST_F(PciConfigTest, CapabilitiesAreFoundInTheDevicesSpace) {
  // Six bytes of body and the two bytes of ID and next pointer make 8 per capability, so the first
  // one at 0x40 is followed by the second at 0x48.
  const std::array<UINT8, 6> power{3, 0, 8, 0, 0, 0};
  const std::array<UINT8, 6> pcix{0, 0, 0, 0, 0, 0};
  Nic(0).AddCapability(0x01, power);
  ASSERT_EQ(Nic(0).AddCapability(HWX_PCI_CAPABILITY_PCIX, pcix), 0x48);

  UINT32 offset = 0;
  EXPECT_TRUE(HwxHasPciCapability(nic0_, HWX_PCI_CAPABILITY_PCIX, &offset));
  EXPECT_EQ(offset, 0x48u);
  EXPECT_TRUE(HwxIsPcixAdapter(nic0_));
  EXPECT_FALSE(HwxIsPcixAdapter(Location(3, 0, 1)));
  EXPECT_FALSE(HwxHasPciCapability(nic0_, 0x10, &offset));
  EXPECT_FALSE(HwxHasPciCapability(absent_, 0x01, &offset));

  // A library location is reduced to its slot id.
  HWX_DEVICE_LOCATION libraryLocation = nic0_;
  // The signature and the parent slot id are set to show that they do not disturb the lookup,
  // which still finds function 0's first capability.
  libraryLocation.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
  libraryLocation.Vf.ParentSlotId = 0x12345678;
  EXPECT_TRUE(HwxHasPciCapability(libraryLocation, 0x01, &offset));
  EXPECT_EQ(offset, 0x40u);
}

TEST_F(PciConfigTest, EnablingFollowsTheAttributeAndTheDriver) {
  // Disabling returns success in all four cases, even where it changes nothing, so only the
  // command register and the log tell whether it took effect. Where enabling or disabling is
  // skipped or not possible, the register keeps the value set just before the call: 0x0 for
  // enabling and 0x6 for disabling.
  const struct {
    const char* what;
    const char* attribute;  // the enable attribute the function has
    bool driverBound;
    HWX_STATUS enableStatus;
    UINT32 commandAfterEnable;  // memory space and bus master bits
    const char* enableMessage;
    const char* disableMessage;
    UINT32 commandAfterDisable;
  } cases[] = {
      {"enable", "enable", false, HWX_STATUS_SUCCESS, 0x6,
       "_HwxOsPciDeviceEnableSysfs: Enabling device through sysfs\n",
       "_HwxOsPciDeviceDisableSysfs: Disabling device through sysfs\n", 0x0},
      {"enabled", "enabled", false, HWX_STATUS_SUCCESS, 0x6,
       "_HwxOsPciDeviceEnableSysfs: Enabling device through sysfs\n",
       "_HwxOsPciDeviceDisableSysfs: Disabling device through sysfs\n", 0x0},
      {"neither", "", false, HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE, 0x0,
       "_HwxOsPciDeviceEnableSysfs: Could not enable device through sysfs "
       "(/sys/bus/pci/devices/0000:03:00.0/enable and "
       "/sys/bus/pci/devices/0000:03:00.0/enabled not available)\n",
       "_HwxOsPciDeviceDisableSysfs: Could not disable device through sysfs\n", 0x6},
      {"driver", "enable", true, HWX_STATUS_SUCCESS, 0x0,
       "_HwxOsPciDeviceEnableSysfs: Detected system driver - skipping device enabling through "
       "sysfs\n",
       "_HwxOsPciDeviceDisableSysfs: Detected system driver - skipping device disabling through "
       "sysfs\n",
       0x6},
  };
  for (const auto& c : cases) {
    machine_.SetEnableAttribute(pcitest::Address(3, 0, 0), c.attribute);
    if (c.driverBound) machine_.BindDriver(pcitest::Address(3, 0, 0), "netdrv");
    Nic(0).config().Set(0x04, 2, 0x0000);

    // Only text logged after this point is searched. The first two cases expect the same messages,
    // so a search of the whole log could match those of the case before.
    size_t logged = DriverLog().size();
    EXPECT_EQ(_HwxOsPciDeviceEnableSysfs(nic0_), c.enableStatus) << c.what;
    EXPECT_EQ(Nic(0).config().Read(0x04, 2), c.commandAfterEnable) << c.what;
    EXPECT_THAT(DriverLog().substr(logged), HasSubstr(c.enableMessage)) << c.what;

    Nic(0).config().Set(0x04, 2, 0x0006);
    logged = DriverLog().size();
    EXPECT_EQ(_HwxOsPciDeviceDisableSysfs(nic0_), HWX_STATUS_SUCCESS) << c.what;
    EXPECT_EQ(Nic(0).config().Read(0x04, 2), c.commandAfterDisable) << c.what;
    EXPECT_THAT(DriverLog().substr(logged), HasSubstr(c.disableMessage)) << c.what;
    // Unbinding keeps the driver from affecting any case that is added after this one.
    if (c.driverBound) machine_.UnbindDriver(pcitest::Address(3, 0, 0));
  }
  EXPECT_TRUE(machine_.programs().runs().empty()) << "no shell runs";
}

TEST_F(PciConfigTest, AnAttributeThatCannotBeWrittenIsNotUsed) {
  // The attribute exists but has lost its write permission, so a test for existence alone would
  // pick it. The call has to fail as it does when neither attribute is there.
  machine_.files().Find(std::string(kNic0Directory) + "/enable")->set_permissions(0444);
  EXPECT_EQ(_HwxOsPciDeviceEnableSysfs(nic0_), HWX_STATUS_PCI_CONFIG_NOT_AVAILABLE);
  EXPECT_THAT(DriverLog(), HasSubstr("Could not enable device through sysfs"));
  EXPECT_THAT(DriverLog(), Not(HasSubstr("Enabling device through sysfs")));
}

}  // namespace
