// The PCI bus scan through sysfs, the highest function of a device and
// physical slot numbers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hwx/hwx.h"
#include "pcitest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using pcitest::Location;

// The scan logs this line once for each attempt that finds nothing, so counting it counts the
// attempts.
constexpr const char* kRetryMessage = "Reattempting scan of PCI bus - no devices were located.\n";

using PciScanTest = pcitest::PciMachineTest;

// The first four bytes of a location, and whether its other twelve still
// hold the filler they had.
std::vector<UINT8> SlotBytes(const HWX_DEVICE_LOCATION& location) {
  // The location is copied out as raw bytes, not read through its fields, so the tests pin the
  // layout that callers see in memory.
  std::array<UINT8, sizeof(HWX_DEVICE_LOCATION)> bytes;
  memcpy(bytes.data(), &location, bytes.size());
  return {bytes.begin(), bytes.begin() + 4};
}

// This only means something if the caller filled the location with 0xEE before the scan.
bool RestUntouched(const HWX_DEVICE_LOCATION& location) {
  std::array<UINT8, sizeof(HWX_DEVICE_LOCATION)> bytes;
  memcpy(bytes.data(), &location, bytes.size());
  for (size_t index = 4; index < bytes.size(); ++index)
    if (bytes[index] != 0xEE) return false;
  return true;
}

// The search moves on by one character after each match, so overlapping matches would count too.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(PciScanTest, ACountingScanThenAFillingOne) {
  UINT32 count = 0;
  // Without an array the scan only counts. It reports that space is missing and leaves the number
  // of entries needed in count.
  EXPECT_EQ(HwxScanPciBus(nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 3u);

  // There is one entry more than there are functions, and it must keep its filler because the scan
  // may write only what it found.
  std::vector<HWX_DEVICE_LOCATION> locations(4);
  memset(locations.data(), 0xEE, locations.size() * sizeof(HWX_DEVICE_LOCATION));
  count = 4;
  EXPECT_EQ(HwxScanPciBus(locations.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 3u);
  // In directory order; function 1 shows in bits 5-7 of byte 1.
  EXPECT_THAT(SlotBytes(locations[0]), ElementsAre(0x03, 0x00, 0x00, 0x00));
  // Byte 1 is the device number in bits 0-4 plus the function shifted left by 5, so device 0,
  // function 1 gives 0x20.
  EXPECT_THAT(SlotBytes(locations[1]), ElementsAre(0x03, 0x20, 0x00, 0x00));
  EXPECT_THAT(SlotBytes(locations[2]), ElementsAre(0x05, 0x00, 0x00, 0x00));
  for (const HWX_DEVICE_LOCATION& location : locations) EXPECT_TRUE(RestUntouched(location));
  EXPECT_THAT(SlotBytes(locations[3]), ElementsAre(0xEE, 0xEE, 0xEE, 0xEE));
  EXPECT_EQ(HwxScanPciBus(locations.data(), nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(PciScanTest, AFullArrayEndsTheScan) {
  std::vector<HWX_DEVICE_LOCATION> locations(3);
  memset(locations.data(), 0xEE, locations.size() * sizeof(HWX_DEVICE_LOCATION));
  // The array really has three entries but the scan is told two, so the third acts as a guard. The
  // status is still success although a third function exists, and a caller learns of the rest only
  // from a counting scan.
  UINT32 count = 2;
  EXPECT_EQ(HwxScanPciBus(locations.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_THAT(SlotBytes(locations[2]), ElementsAre(0xEE, 0xEE, 0xEE, 0xEE));
}

TEST_F(PciScanTest, EntriesThatNameNoFunctionAreSkipped) {
  machine_.files().WriteFile("/sys/bus/pci/devices/.cache", "");
  machine_.files().WriteFile("/sys/bus/pci/devices/not-a-function", "");
  // The largest device and function numbers fill byte 1: (7 << 5) | 0x1F is 0xFF. The bus 0x80
  // comes first, and the segment 0x12 ends up in byte 3.
  machine_.AddCard("far", hwxsim::PciAddress{0x12, 0x80, 0x1F, 0},
                   std::make_unique<hwxsim::GenericModel>(), {{.function = 7, .vendor = 0x1234}});
  std::vector<HWX_DEVICE_LOCATION> locations(8);
  // There is room for 8, so the count of 4 comes from skipping the two odd names and not from a
  // full array.
  UINT32 count = 8;
  EXPECT_EQ(HwxScanPciBus(locations.data(), &count), HWX_STATUS_SUCCESS);
  ASSERT_EQ(count, 4u);
  EXPECT_THAT(SlotBytes(locations[3]), ElementsAre(0x80, 0xFF, 0x00, 0x12));
}

TEST_F(PciScanTest, AnEmptyBusIsScannedFiveTimes) {
  for (const hwxsim::PciAddress address :
       {pcitest::Address(3, 0, 0), pcitest::Address(3, 0, 1), pcitest::Address(5, 0, 0)})
    machine_.RemoveFunction(address);

  // A starting value other than 0 shows that the scan overwrites count even when it finds nothing.
  UINT32 count = 7;
  EXPECT_EQ(HwxScanPciBus(nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Occurrences(DriverLog(), kRetryMessage), 5u);

  std::vector<HWX_DEVICE_LOCATION> locations(4);
  count = 4;
  // With an array, an empty bus is a success with a count of 0, whereas the counting call reports
  // missing space even then. The log is never cleared here, so the expected number of messages
  // grows by 5 with each call.
  EXPECT_EQ(HwxScanPciBus(locations.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Occurrences(DriverLog(), kRetryMessage), 10u);

  // Without the devices directory the scan fails, five times.
  machine_.files().Remove("/sys/bus/pci/devices");
  count = 4;
  EXPECT_EQ(HwxScanPciBus(locations.data(), &count), HWX_STATUS_PCI_DEVICES_NOT_LISTED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Occurrences(DriverLog(), kRetryMessage), 15u);
}

TEST_F(PciScanTest, TheHighestFunctionOfADevice) {
  // Function 5 is added between 0 and 2 and the numbers have gaps, so neither the last function
  // seen nor the number of functions gives the right answer.
  machine_.AddCard("quad", pcitest::Address(8, 2, 0), std::make_unique<hwxsim::GenericModel>(),
                   {{.function = 0, .vendor = 0x1234},
                    {.function = 5, .vendor = 0x1234},
                    {.function = 2, .vendor = 0x1234}});
  const struct {
    HWX_DEVICE_LOCATION location;
    UINT32 expected;
  } cases[] = {
      {Location(3, 0, 0), 1}, {Location(3, 0, 1), 1}, {Location(5, 0, 0), 0},
      {Location(8, 2, 2), 5}, {Location(8, 3, 0), 0},  // no such device
  };
  for (const auto& c : cases) {
    // The result is 0 with success both for a device with function 0 alone and for a device that
    // does not exist, so it cannot serve as a test for presence. The 99 shows that the 0 was
    // really stored.
    UINT32 maxFunction = 99;
    EXPECT_EQ(HwxGetPciMaxFunction(&c.location, &maxFunction), HWX_STATUS_SUCCESS);
    EXPECT_EQ(maxFunction, c.expected) << unsigned{c.location.Pci.Bus};
  }
  UINT32 maxFunction = 0;
  EXPECT_EQ(HwxGetPciMaxFunction(nullptr, &maxFunction), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciMaxFunction(&cases[0].location, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

class PhysicalSlotTest : public PciScanTest {
 protected:
  PhysicalSlotTest() {
    // Slot 2 belongs to a bus without a card. The tests below spoil this slot while looking for
    // the card in slot 4, so it has to be met first.
    machine_.AddSlot("2", pcitest::Address(2, 0, 0));
    machine_.AddSlot("4", pcitest::Address(3, 0, 0));
    machine_.AddSlot("0x1f", pcitest::Address(5, 0, 0));
  }
  std::string SlotDirectory(const char* name) { return std::string("/sys/bus/pci/slots/") + name; }
};

TEST_F(PhysicalSlotTest, TheSlotOfADevicesBusAndDevice) {
  // A slot address names segment, bus and device but no function, so functions 0 and 1 share slot
  // 4, while another device or segment matches nothing. The directory name is the slot number, and
  // the name 0x1f is read as hexadecimal.
  const struct {
    HWX_DEVICE_LOCATION location;
    UINT32 expected;
  } cases[] = {
      {Location(3, 0, 0), 4},
      {Location(3, 0, 1), 4},
      {Location(5, 0, 0), 0x1F},
      {Location(3, 1, 0), HWX_NO_PHYSICAL_SLOT},
      {Location(3, 0, 0, 1), HWX_NO_PHYSICAL_SLOT},
  };
  for (const auto& c : cases) EXPECT_EQ(HwxGetPhysicalSlotNumber(&c.location), c.expected);
  EXPECT_EQ(HwxGetPhysicalSlotNumber(nullptr), HWX_NO_PHYSICAL_SLOT);
}

TEST_F(PhysicalSlotTest, SlotsWithoutAnAddressFileAreSkipped) {
  machine_.files().Remove(SlotDirectory("2") + "/address");
  machine_.files().MakeDirectory(SlotDirectory(".hidden"));
  const HWX_DEVICE_LOCATION nic = Location(3, 0, 0);
  EXPECT_EQ(HwxGetPhysicalSlotNumber(&nic), 4u);
  // One message for two entries without an address file: slot 2 is reported, and the name that
  // starts with a dot is passed over silently.
  EXPECT_EQ(Occurrences(DriverLog(), "Error: Could not open slot file\n"), 1u);
}

TEST_F(PhysicalSlotTest, UnreadableSlotsEndTheSearch) {
  // A missing address file only skips its slot, but an address that cannot be read or parsed gives
  // up the whole search. All three cases return the same value, so the message is what tells them
  // apart.
  const struct {
    const char* what;
    const char* address;  // slot 2's address file, or nullptr for no slots directory
    const char* message;
  } cases[] = {
      {"no slots directory", nullptr, "Error: Could not open slots directory\n"},
      {"empty address", "", "Error: Could not read slot file to buffer\n"},
      {"two fields", "0000:02\n", "Error: Incorrect slot file structure\n"},
  };
  const HWX_DEVICE_LOCATION nic = Location(3, 0, 0);
  for (const auto& c : cases) {
    if (c.address == nullptr)
      machine_.files().Remove("/sys/bus/pci/slots");
    else
      machine_.files().WriteFile(SlotDirectory("2") + "/address", c.address);
    const size_t logged = DriverLog().size();
    EXPECT_EQ(HwxGetPhysicalSlotNumber(&nic), HWX_NO_PHYSICAL_SLOT) << c.what;
    EXPECT_THAT(DriverLog().substr(logged), HasSubstr(c.message)) << c.what;
    if (c.address == nullptr) machine_.files().MakeDirectory("/sys/bus/pci/slots");
    // This writes a good address for slot 2 again before the next case spoils it in its own way.
    machine_.AddSlot("2", pcitest::Address(2, 0, 0));
  }
}

TEST_F(PhysicalSlotTest, AnOverlongSlotPathEndsTheSearch) {
  // Emptying the directory lets the long name be created ahead of slot 4. Slot 4 would match, so
  // getting no slot shows that the search stopped at the long path.
  machine_.files().Remove("/sys/bus/pci/slots");
  machine_.files().MakeDirectory(SlotDirectory(std::string(1000, 'x').c_str()));
  machine_.AddSlot("4", pcitest::Address(3, 0, 0));
  const HWX_DEVICE_LOCATION nic = Location(3, 0, 0);
  EXPECT_EQ(HwxGetPhysicalSlotNumber(&nic), HWX_NO_PHYSICAL_SLOT);
  EXPECT_THAT(DriverLog(), HasSubstr("Error: Too long slots directory\n"));
}

}  // namespace
