// Device locations, device records, device scans, location lookups and the
// device-ID substitution table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "hwbus_i.h"
#include "hwx/hwx.h"
#include "pcitest.h"

namespace {

using ::testing::ElementsAre;

using pcitest::Location;

// Feeds the library's device calls fixed inputs and checks the returned status together with what
// was written to the output. The first two tests work on plain values; the DeviceTest ones run on
// a simulated machine with functions at 3:0.0, 3:0.1 and 5:0.0. Locations are built from raw bytes
// or from bus, device and function, passed to a call, and compared again as sixteen bytes. The
// substitution table is global state that outlives a call: an ID stored there shows in later
// record and header reads until the library is started again.
HWX_DEVICE_LOCATION LocationOfBytes(const std::array<UINT8, 16>& bytes) {
  HWX_DEVICE_LOCATION location;
  memcpy(&location, bytes.data(), sizeof location);
  return location;
}

// Turns a location into a comparable array, so that a comparison covers all sixteen bytes,
// including ones that no named field of the form in use would show. It depends on the location
// being exactly that size.
std::array<UINT8, 16> BytesOf(const HWX_DEVICE_LOCATION& location) {
  std::array<UINT8, 16> bytes;
  memcpy(bytes.data(), &location, bytes.size());
  return bytes;
}

TEST(DeviceLocationTest, FormsShareTheBytes) {
  // Byte 1 holds the device in its low five bits and the function in the upper three: 0x21 is 001
  // 00001, so both read 1. A configuration address has the two the other way round.
  const HWX_DEVICE_LOCATION pci = LocationOfBytes({0x05, 0x21, 0x00, 0x00});
  EXPECT_EQ(pci.Pci.Bus, 5u);
  EXPECT_EQ(pci.Pci.Device, 1u);
  EXPECT_EQ(pci.Pci.Function, 1u);

  // Byte 2 is the register position; byte 3 the segment.
  const HWX_DEVICE_LOCATION full = LocationOfBytes({0x80, 0xFF, 0x3C, 0x12});
  EXPECT_EQ(full.Pci.Bus, 0x80u);
  EXPECT_EQ(full.Pci.Device, 0x1Fu);
  EXPECT_EQ(full.Pci.Function, 7u);
  // The dword takes the low six bits of byte 2 and _Byte the two above them, so 0x3C leaves _Byte
  // at zero.
  EXPECT_EQ(full.Pci.Dword, 0x3Cu);
  EXPECT_EQ(full.Pci._Byte, 0u);
  EXPECT_EQ(full.Pci.Segment, 0x12u);
  // Bytes 2 and 3 read together as 0x123C. The low ten bits give 0x23C, which takes in two bits
  // that the Pci form counts as part of the segment; bit 12 is what makes Reserved read 1.
  EXPECT_EQ(full.PciExpress.Dword, 0x23Cu) << "the express form widens the dword to 10 bits";
  EXPECT_EQ(full.PciExpress.Reserved, 1u);
  // The Cardbus form starts with the register position: 0x80 has its low two bits clear and
  // shifted right by two gives 0x20. The function is the low three bits of byte 1 here, and the
  // bus comes from byte 2 instead of byte 0.
  EXPECT_EQ(full.Cardbus._Byte, 0u);
  EXPECT_EQ(full.Cardbus.Dword, 0x20u);
  EXPECT_EQ(full.Cardbus.Function, 7u);
  EXPECT_EQ(full.Cardbus.Bus, 0x3Cu);
  EXPECT_EQ(full.Cardbus.Enable, 0u);

  // Bytes 4 to 7 are the signature; the parent slot, the module and the virtual flag come in the
  // second eight bytes.
  const HWX_DEVICE_LOCATION vf = LocationOfBytes({0x03, 0x82, 0x00, 0x00, 0xA5, 0x5A, 0x5A, 0xA5,
                                                  0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00});
  EXPECT_EQ(vf.OsDeviceLocation.Signature, HWX_DEVICE_SIGNATURE);
  EXPECT_EQ(vf.Vf.ParentSlotId, 0x3u);
  EXPECT_EQ(vf.Vf.SupportedModule, 3u);
  EXPECT_EQ(vf.Vf.IsVirtualDevice, 1u);
  // In the virtual form the function starts at bit 7 of byte 1, so 0x82 is device 2, function 1.
  // The Pci form would read the same byte as device 2, function 4.
  EXPECT_EQ(vf.Vf.Express.Device, 2u);
  EXPECT_EQ(vf.Vf.Express.Function, 1u);
  EXPECT_EQ(vf.Vf.Express.ParentDevice.Bus, 3u);
}

// A record or location counts as the library's own by its signature alone: setting that one field
// in a zeroed structure is enough, and a null pointer is answered with false instead of being
// read.
TEST(DeviceLocationTest, RecognitionAndMatching) {
  HWX_DEVICE device{};
  EXPECT_FALSE(HwxIsDeviceAHwxDevice(&device));
  device.Signature = HWX_DEVICE_SIGNATURE;
  EXPECT_TRUE(HwxIsDeviceAHwxDevice(&device));
  PCI_DEVICE header{};
  EXPECT_FALSE(HwxIsDeviceAHwxDevice(&header));
  EXPECT_FALSE(HwxIsDeviceAHwxDevice(nullptr));

  HWX_DEVICE_LOCATION a = Location(3, 0, 1);
  // A location built from bus, device and function carries no signature, so it is usable as a slot
  // but is not recognized until the signature is set.
  EXPECT_FALSE(HwxIsDeviceLocationAHwxDeviceLocation(&a));
  a.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
  EXPECT_TRUE(HwxIsDeviceLocationAHwxDeviceLocation(&a));
  EXPECT_FALSE(HwxIsDeviceLocationAHwxDeviceLocation(nullptr));

  HWX_DEVICE_LOCATION b = a;
  b.Vf.ParentSlotId = 0x1234;  // beyond the first 64 bits
  EXPECT_TRUE(HwxDoDeviceLocationsMatch(&a, &b));
  // The bus, device and function are still equal here. The signature lies within the first 64
  // bits, so a difference in it alone breaks the match.
  b.OsDeviceLocation.Signature = 0;
  EXPECT_FALSE(HwxDoDeviceLocationsMatch(&a, &b));
  EXPECT_FALSE(HwxDoDeviceLocationsMatch(&a, nullptr));
  EXPECT_FALSE(HwxDoDeviceLocationsMatch(nullptr, &a));
}

using DeviceTest = pcitest::PciMachineTest;

TEST_F(DeviceTest, ARecordHoldsTheHeadersIdentityAndLocation) {
  HWX_DEVICE device;
  // The 0xAB fill makes a field that the call forgets to write visible. Without it the zeros
  // expected below, such as SubClass and Vector, could simply be left over.
  memset(&device, 0xAB, sizeof device);
  const HWX_DEVICE_LOCATION location = Location(3, 0, 0);
  ASSERT_EQ(HwxGetDeviceInformation(location, &device), HWX_STATUS_SUCCESS);
  EXPECT_EQ(device.Signature, HWX_DEVICE_SIGNATURE);
  EXPECT_EQ(device.VendorId, HWX_MAKER_VENDOR_ID);
  EXPECT_EQ(device.DeviceId, HWX_T312_SFP_DEVICE_ID);
  EXPECT_EQ(device.SubVendorId, HWX_CARD_SUBSYSTEM_VENDOR_ID);
  EXPECT_EQ(device.SubSystemId, HWX_CARD_SUBSYSTEM_ID);
  EXPECT_EQ(device.RevisionId, 1u);
  EXPECT_EQ(device.Class, HWX_CLASS_NETWORK);
  EXPECT_EQ(device.SubClass, 0u);
  EXPECT_EQ(device.InterruptInfo.Valid, 1u);
  EXPECT_EQ(device.InterruptInfo.Irq, 11u);
  EXPECT_EQ(device.InterruptInfo.Vector, 0u);
  EXPECT_EQ(device.DeviceIsOsConfigured, 0u);
  const HWX_DEVICE_LOCATION recorded = device.DeviceLocation;
  EXPECT_EQ(BytesOf(recorded), BytesOf(location));

  // A 64-bit memory BAR (its upper half not a resource) and an I/O BAR.
  EXPECT_EQ(device.ResourceCount, 2u);
  EXPECT_EQ(device.IoResource[0].Type, HWX_IO_TYPE_MEM);
  EXPECT_EQ(device.IoResource[0].MemoryAddress, pcitest::kNicBar0);
  EXPECT_EQ(device.IoResource[1].Type, HWX_IO_TYPE_IO);
  EXPECT_EQ(device.IoResource[1].MemoryAddress, 0xE000u);
  EXPECT_EQ(device.IoResource[2].Type, HWX_IO_TYPE_UNUSED);

  // The index counts resources of the requested type, not positions in IoResource: I/O resource 0
  // is the entry stored at IoResource[1]. An index past the last match, a null record and a record
  // without the signature give address 0.
  EXPECT_EQ(HwxGetMemoryResource(&device, 0, HWX_IO_TYPE_MEM), pcitest::kNicBar0);
  EXPECT_EQ(HwxGetMemoryResource(&device, 1, HWX_IO_TYPE_MEM), 0u);
  EXPECT_EQ(HwxGetMemoryResource(&device, 0, HWX_IO_TYPE_IO), 0xE000u);
  EXPECT_EQ(HwxGetMemoryResource(nullptr, 0, HWX_IO_TYPE_MEM), 0u);
  device.Signature = 0;
  EXPECT_EQ(HwxGetMemoryResource(&device, 0, HWX_IO_TYPE_MEM), 0u);
}

// Programs the six BARs of the storage function, reads its record and compares the resource list
// in order. The type is taken from the BAR's low bits and the address is what remains without
// them.
TEST_F(DeviceTest, BarsDecodeIntoResources) {
  struct Resource {
    HWX_IO_TYPE type;
    UINT64 address;
    // Needed so that two vectors of resources can be compared as a whole, which checks count,
    // order, type and address in one step.
    bool operator==(const Resource&) const = default;
  };
  // In a memory BAR, 0x4 in the low bits marks a 64-bit address whose upper half is the next BAR:
  // 0x0000000C followed by 0x00000003 gives 0x300000000. In the last BAR no upper half follows, so
  // 0xE0000004 gives 0xE0000000. Bit 0 marks I/O, and 0xE50D is expected as 0xE500. Zero BARs are
  // skipped, except BAR0.
  const struct {
    const char* what;
    std::array<UINT32, 6> bars;
    std::vector<Resource> resources;
  } cases[] = {
      {"64-bit memory and I/O",
       {0xFEB00004, 0x00000000, 0x0000E001, 0, 0, 0},
       {{HWX_IO_TYPE_MEM, 0xFEB00000}, {HWX_IO_TYPE_IO, 0xE000}}},
      {"32-bit memory",
       {0xFC000000, 0, 0, 0, 0, 0xFD000008},
       {{HWX_IO_TYPE_MEM, 0xFC000000}, {HWX_IO_TYPE_MEM, 0xFD000000}}},
      {"64-bit memory above 4 GiB",
       {0x0000000C, 0x00000003, 0, 0, 0, 0},
       {{HWX_IO_TYPE_MEM, 0x300000000}}},
      {"an empty BAR0 still counts",
       {0, 0xF0000000, 0, 0, 0, 0},
       {{HWX_IO_TYPE_MEM, 0}, {HWX_IO_TYPE_MEM, 0xF0000000}}},
      {"64-bit memory in the last BAR",
       {0, 0, 0, 0, 0, 0xE0000004},
       {{HWX_IO_TYPE_MEM, 0}, {HWX_IO_TYPE_MEM, 0xE0000000}}},
      {"six I/O BARs",
       {0xE001, 0xE101, 0xE201, 0xE301, 0xE401, 0xE50D},
       {{HWX_IO_TYPE_IO, 0xE000},
        {HWX_IO_TYPE_IO, 0xE100},
        {HWX_IO_TYPE_IO, 0xE200},
        {HWX_IO_TYPE_IO, 0xE300},
        {HWX_IO_TYPE_IO, 0xE400},
        {HWX_IO_TYPE_IO, 0xE500}}},
  };
  for (const auto& c : cases) {
    // The BARs start at configuration offset 0x10, four bytes apart. Writing all six, zeros
    // included, keeps values of the previous case from showing up in this one.
    for (size_t index = 0; index < c.bars.size(); ++index)
      Storage().config().Set(0x10 + 4 * index, 4, c.bars[index]);
    HWX_DEVICE device{};
    ASSERT_EQ(HwxGetDeviceInformation(Location(5, 0, 0), &device), HWX_STATUS_SUCCESS) << c.what;
    std::vector<Resource> resources;
    // Reads no further than ResourceCount, so an entry that is missing or one too many changes the
    // vector's length and fails the comparison.
    for (UINT32 index = 0; index < device.ResourceCount; ++index)
      resources.push_back({device.IoResource[index].Type, device.IoResource[index].MemoryAddress});
    EXPECT_EQ(resources, c.resources) << c.what;
  }
}

TEST_F(DeviceTest, RecordsOfAbsentAndVirtualFunctions) {
  HWX_DEVICE device;
  memset(&device, 0xAB, sizeof device);
  // A copy of the filled record, so that memcmp can prove that a refused call did not write to it.
  // Bus 7 has no function on this machine.
  const HWX_DEVICE untouched = device;
  EXPECT_EQ(HwxGetDeviceInformation(Location(7, 0, 0), &device), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(memcmp(&device, &untouched, sizeof device), 0);
  EXPECT_EQ(HwxGetDeviceInformation(Location(3, 0, 0), nullptr), HWX_STATUS_INVALID_PARAMETER);

  // A virtual function's record comes from the module that owns it: the 1G
  // family clears the record and refuses a parent that is no T122; modules
  // without virtual functions refuse the location and leave the record.
  const HWX_DEVICE cleared{};
  const struct {
    UINT16 module;
    HWX_STATUS expected;
    const HWX_DEVICE* left;
  } cases[] = {{0, HWX_STATUS_INVALID_PCI_SLOT, &cleared},
               {5, HWX_STATUS_INVALID_PARAMETER, &untouched}};
  for (const auto& c : cases) {
    // Filled again for each case, because the module 0 case leaves the record cleared and the
    // module 5 case has to start from the 0xAB pattern.
    memset(&device, 0xAB, sizeof device);
    HWX_DEVICE_LOCATION vf = Location(3, 0x10, 0);
    // The signature and the virtual flag together make this a virtual function's location. Its
    // parent slot 0x0003 is bus 3, device 0, function 0, which the record test above identifies as
    // a T312 card.
    vf.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
    vf.Vf.ParentSlotId = 0x0003;
    vf.Vf.SupportedModule = c.module;
    vf.Vf.IsVirtualDevice = 1;
    EXPECT_EQ(HwxGetDeviceInformation(vf, &device), c.expected) << c.module;
    EXPECT_EQ(memcmp(&device, c.left, sizeof device), 0) << c.module;
  }
}

TEST_F(DeviceTest, HeadersAndLocationsOfRecords) {
  HWX_DEVICE device{};
  ASSERT_EQ(HwxGetDeviceInformation(Location(5, 0, 0), &device), HWX_STATUS_SUCCESS);
  PCI_DEVICE header;
  // The fill reaches past the standard header, so the check on ConfigSpace can tell untouched
  // bytes from zeros that were written.
  memset(&header, 0xAB, sizeof header);
  EXPECT_EQ(HwxGetPciDeviceFromHwxDevice(&device, &header), HWX_STATUS_SUCCESS);
  EXPECT_EQ(header.VendorId, 0x1B4Bu);
  EXPECT_EQ(header.DeviceId, 0x0A51u);
  EXPECT_EQ(header.ClassCode, 0x01u);
  EXPECT_EQ(header.Bar5, 0xFC000000u);
  EXPECT_EQ(header.ConfigSpace[0], 0xABABABABu) << "only the first 64 bytes are written";
  EXPECT_EQ(HwxGetPciDeviceFromHwxDevice(nullptr, &header), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciDeviceFromHwxDevice(&device, nullptr), HWX_STATUS_INVALID_PARAMETER);

  HWX_DEVICE_LOCATION location{};
  EXPECT_EQ(HwxGetDeviceLocationFromHwxDevice(&device, &location), HWX_STATUS_SUCCESS);
  EXPECT_EQ(BytesOf(location), BytesOf(Location(5, 0, 0)));
  EXPECT_EQ(HwxGetDeviceLocationFromHwxDevice(&device, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // A record without its signature is refused by both calls but with different statuses: the
  // header call reports a bad parameter, the location call an invalid slot.
  device.Signature = 0;
  EXPECT_EQ(HwxGetPciDeviceFromHwxDevice(&device, &header), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceLocationFromHwxDevice(&device, &location), HWX_STATUS_NOT_A_VALID_PCI_SLOT);
}

// A null array asks for the count only. The count pointer is required even then, and the plain
// scan, the physical scan and HwxGetDeviceCount have to agree on the three functions of the
// machine.
TEST_F(DeviceTest, ACountingScanAnswersWithTheCount) {
  UINT32 count = 0;
  EXPECT_EQ(HwxScanForDevices(nullptr, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 3u);
  count = 0;
  EXPECT_EQ(HwxScanForPhysicalDevices(nullptr, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(HwxGetDeviceCount(), 3u);
  std::vector<HWX_DEVICE_LOCATION> locations(3);
  // The count goes in still holding 3 from the scan above, which is also the number of elements
  // the array has room for.
  EXPECT_EQ(HwxScanForDevices(locations.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(HwxScanForDevices(nullptr, nullptr), HWX_STATUS_INVALID_PARAMETER);

  for (const hwxsim::PciAddress address :
       {pcitest::Address(3, 0, 0), pcitest::Address(3, 0, 1), pcitest::Address(5, 0, 0)})
    machine_.RemoveFunction(address);
  // With nothing to find, even a counting scan answers HWX_STATUS_NOT_ENOUGH_SPACE. It still
  // writes the count, which held 3 before the call.
  EXPECT_EQ(HwxScanForDevices(nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(HwxGetDeviceCount(), 0u);
}

TEST_F(DeviceTest, LocationsFromPciSlots) {
  // A successful lookup keeps bus, device and function and zeroes the rest: the register position
  // 0x3C and the stray 0xFF in the signature bytes are dropped. Byte 1 of 0x40 is 010 00000,
  // function 2 of bus 3, which this machine does not have.
  const struct {
    std::array<UINT8, 16> slot;
    HWX_STATUS status;
    std::array<UINT8, 16> location;
  } cases[] = {
      {{0x03, 0x20}, HWX_STATUS_SUCCESS, {0x03, 0x20}},
      {{0x03, 0x20, 0x3C}, HWX_STATUS_SUCCESS, {0x03, 0x20}},  // a register position
      {{0x05, 0x00, 0x00, 0x00, 0xFF}, HWX_STATUS_SUCCESS, {0x05}},
      {{0x05, 0x00, 0x00, 0x01}, HWX_STATUS_NOT_A_VALID_PCI_SLOT, {}},  // segment 1
      {{0x03, 0x40}, HWX_STATUS_NOT_A_VALID_PCI_SLOT, {}},
  };
  for (const auto& c : cases) {
    const HWX_DEVICE_LOCATION slot = LocationOfBytes(c.slot);
    // Starts zeroed, so the refused cases, whose expected bytes are all zero, also show that no
    // part of the slot was copied.
    HWX_DEVICE_LOCATION location{};
    EXPECT_EQ(HwxGetDeviceLocationFromPciSlot(&slot, &location), c.status);
    EXPECT_EQ(BytesOf(location), c.location);
  }

  // A device record given as the slot is copied as it is.
  union {
    // Lets the record be filled under one type and handed over as a slot under the other without a
    // cast. The lookup then finds the signature in the slot it is given.
    HWX_DEVICE_LOCATION slot;
    HWX_DEVICE device;
  } record{};
  ASSERT_EQ(HwxGetDeviceInformation(Location(3, 0, 1), &record.device), HWX_STATUS_SUCCESS);
  HWX_DEVICE_LOCATION location{};
  EXPECT_EQ(HwxGetDeviceLocationFromPciSlot(&record.slot, &location), HWX_STATUS_SUCCESS);
  // Compares with the start of the record itself and not with its DeviceLocation field, since the
  // bytes are taken over without a lookup.
  EXPECT_EQ(memcmp(&location, &record.device, sizeof location), 0);
  EXPECT_EQ(HwxGetDeviceLocationFromPciSlot(nullptr, &location), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceLocationFromPciSlot(&location, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(DeviceTest, LocationsFromPciHeaders) {
  PCI_DEVICE header{};
  header.VendorId = 0x1B4B;
  header.DeviceId = 0x0A51;
  header.RevisionId = 0x11;
  HWX_DEVICE_LOCATION location{};
  EXPECT_EQ(HwxGetDeviceLocationFromPciDevice(&header, &location), HWX_STATUS_SUCCESS);
  EXPECT_EQ(BytesOf(location), BytesOf(Location(5, 0, 0)));

  // The storage function has revision 0x11. Being one off is enough to find nothing, so vendor and
  // device ID alone do not make a match.
  header.RevisionId = 0x12;
  EXPECT_EQ(HwxGetDeviceLocationFromPciDevice(&header, &location), HWX_STATUS_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(HwxGetDeviceLocationFromPciDevice(nullptr, &location), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetDeviceLocationFromPciDevice(&header, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(DeviceTest, LocationsFromPciExpressSlots) {
  const struct {
    // The low byte is the bus and the next one the device and function byte of a location: 0x2003
    // is bus 3 with 0x20, hence device 0, function 1. The upper half is ignored.
    UINT32 slotId;
    HWX_STATUS status;
    std::array<UINT8, 16> location;
  } cases[] = {
      {0x00002003, HWX_STATUS_SUCCESS, {0x03, 0x20}},
      {0x0FFF0005, HWX_STATUS_SUCCESS, {0x05}},  // only bus and device/function count
      {0x00000004, HWX_STATUS_NOT_A_VALID_PCI_SLOT, {0xEE}},
  };
  for (const auto& c : cases) {
    // The 0xEE marks the output. A successful lookup has to replace it, and a failed one has to
    // leave it standing.
    HWX_DEVICE_LOCATION location = LocationOfBytes({0xEE});
    EXPECT_EQ(HwxGetDeviceLocationFromPciExpressSlot(c.slotId, &location), c.status) << c.slotId;
    EXPECT_EQ(BytesOf(location), c.location) << c.slotId;
  }
  EXPECT_EQ(HwxGetDeviceLocationFromPciExpressSlot(0x2003, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(DeviceTest, SubstitutedIdsShowInRecordsAndHeaders) {
  const HWX_DEVICE_LOCATION storage = Location(5, 0, 0);
  // The null third argument means that no record is changed on the spot; the new ID goes into the
  // table and shows up in the reads below.
  ASSERT_EQ(HwxSubstituteDeviceId(&storage, 0x7399, nullptr), HWX_STATUS_SUCCESS);

  UINT16 deviceId = 0;
  EXPECT_EQ(HwxGetSubstitutedDeviceId(&storage, &deviceId), HWX_STATUS_SUCCESS);
  EXPECT_EQ(deviceId, 0x7399u);
  HWX_DEVICE device{};
  ASSERT_EQ(HwxGetDeviceInformation(storage, &device), HWX_STATUS_SUCCESS);
  EXPECT_EQ(device.DeviceId, 0x7399u);
  EXPECT_EQ(device.VendorId, HWX_MAKER_VENDOR_ID);
  EXPECT_EQ(device.SubVendorId, 0u) << "the rest of the record is the device's";
  UINT32 header[HWX_PCI_CONFIG_DWORDS];
  ASSERT_EQ(HwxGetPciDeviceInformation(storage, header, HWX_PCI_CONFIG_DWORDS), HWX_STATUS_SUCCESS);
  // The device ID is the upper half of the first dword and the vendor the lower, so both differ
  // from the hardware's 0x0A511B4B. The dword at index 2, class code and revision 0x11, stays as
  // the device has it.
  EXPECT_EQ(header[0], 0x73991F3Au);
  EXPECT_EQ(header[2], 0x01060111u);
  UINT32 dword = 0;
  ASSERT_EQ(HwxReadPciConfig32(storage, 0, &dword), HWX_STATUS_SUCCESS);
  EXPECT_EQ(dword, 0x0A511B4Bu) << "a single dword shows the hardware";

  // Another substitution of the function overwrites its row.
  HWX_DEVICE_LOCATION sameFunction = storage;
  // Changes the register position only, so the location differs in its bytes while still naming
  // the same bus, device and function.
  sameFunction.Pci.Dword = 0x0F;
  ASSERT_EQ(HwxSubstituteDeviceId(&sameFunction, 0x7400, nullptr), HWX_STATUS_SUCCESS);
  // The second row is still empty, which shows that the new ID replaced the first row instead of
  // being appended.
  EXPECT_EQ(Global_SubstDeviceTable[1].DeviceId, 0u);
  EXPECT_EQ(HwxGetSubstitutedDeviceId(&sameFunction, &deviceId), HWX_STATUS_SUCCESS);
  EXPECT_EQ(deviceId, 0x7400u);
  // The row now stores the location with register position 0x0F. Storing goes by function but
  // looking up goes by the stored location, so the earlier form no longer finds it.
  EXPECT_EQ(HwxGetSubstitutedDeviceId(&storage, &deviceId), HWX_STATUS_NOT_A_VALID_PCI_SLOT)
      << "the lookup wants the location as stored";

  const HWX_DEVICE_LOCATION nic = Location(3, 0, 0);
  EXPECT_EQ(HwxGetSubstitutedDeviceId(&nic, &deviceId), HWX_STATUS_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(HwxGetSubstitutedDeviceId(nullptr, &deviceId), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetSubstitutedDeviceId(&nic, nullptr), HWX_STATUS_INVALID_PARAMETER);

  // A library start empties the table.
  HwxExitOs();
  ASSERT_EQ(HwxInitializeOsEx({1, 0, 0}), HWX_STATUS_SUCCESS);
  // Asks with the location that was found before the restart, so the miss can only come from the
  // emptied table.
  EXPECT_EQ(HwxGetSubstitutedDeviceId(&sameFunction, &deviceId), HWX_STATUS_NOT_A_VALID_PCI_SLOT);
}

// A substitution with a record also rewrites that record's IDs. The vendor becomes the maker's,
// except in a device record that already has the module 4 vendor; a plain header gets no such
// exception.
TEST_F(DeviceTest, SubstitutionChangesTheRecordItIsGiven) {
  const struct {
    const char* what;
    bool hwxDevice;
    UINT16 vendorId;
    UINT16 expectedVendorId;
  } cases[] = {
      {"another vendor's device record", true, 0x1B4B, HWX_MAKER_VENDOR_ID},
      {"a module-4 device record", true, HWX_MODULE4_VENDOR_ID, HWX_MODULE4_VENDOR_ID},
      {"another vendor's header", false, 0x1B4B, HWX_MAKER_VENDOR_ID},
      {"a module-4 header", false, HWX_MODULE4_VENDOR_ID, HWX_MAKER_VENDOR_ID},
  };
  // No function exists at bus 9, so a substitution does not need a device to be present. The four
  // cases share this location and therefore overwrite a single row.
  const HWX_DEVICE_LOCATION location = Location(9, 0, 0);
  for (const auto& c : cases) {
    HWX_DEVICE device{};
    PCI_DEVICE header{};
    device.Signature = HWX_DEVICE_SIGNATURE;
    device.VendorId = header.VendorId = c.vendorId;
    // The call takes an untyped pointer. The device record has its signature set and the zeroed
    // header has none, which is what tells the two apart.
    void* record = c.hwxDevice ? static_cast<void*>(&device) : static_cast<void*>(&header);
    ASSERT_EQ(HwxSubstituteDeviceId(&location, 0x7501, record), HWX_STATUS_SUCCESS) << c.what;
    EXPECT_EQ(c.hwxDevice ? device.VendorId : header.VendorId, c.expectedVendorId) << c.what;
    EXPECT_EQ(c.hwxDevice ? device.DeviceId : header.DeviceId, 0x7501u) << c.what;
  }
}

TEST_F(DeviceTest, TheSubstitutionTableHoldsOneHundredTwentyEightRows) {
  const HWX_DEVICE_LOCATION first = Location(0, 0, 0);
  EXPECT_EQ(HwxSubstituteDeviceId(nullptr, 0x7501, nullptr), HWX_STATUS_INVALID_PARAMETER);
  // Zero is the device ID that an unused row holds, so it is refused as a substitute. Neither
  // refused call may take up a row, or the loop below would run out before its end.
  EXPECT_EQ(HwxSubstituteDeviceId(&first, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  for (UINT32 row = 0; row < HWX_SUBST_DEVICE_ROWS; ++row) {
    // A different bus per row gives every row its own function; bus 200 below lies outside that
    // range and therefore needs a new row.
    const HWX_DEVICE_LOCATION location = Location(row, 0, 0);
    ASSERT_EQ(HwxSubstituteDeviceId(&location, 0x7501, nullptr), HWX_STATUS_SUCCESS) << row;
  }
  const HWX_DEVICE_LOCATION another = Location(200, 0, 0);
  EXPECT_EQ(HwxSubstituteDeviceId(&another, 0x7501, nullptr), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(HwxSubstituteDeviceId(&first, 0x7502, nullptr), HWX_STATUS_SUCCESS)
      << "a row of the same function is still overwritten";
}

}  // namespace
