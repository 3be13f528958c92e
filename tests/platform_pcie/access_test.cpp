// The 4,096 bytes of PCI Express configuration space through sysfs: dwords,
// bytes and ranges, whole copies, capability walks and the bus scan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pcietest.h"
#include "pciexp_i.h"

namespace {

using pcietest::Location;
using ::testing::ElementsAre;

// The fixture pairs a PCI Express card with a conventional controller, so each access can be tried
// on a function with 4,096 bytes of configuration space, on one with 256 and on a location with no
// device.
class PcieAccessTest : public pcietest::PcieMachineTest {
 protected:
  PcieAccessTest() {
    card_ = &AddCard("nic", 3, 0, 2);
    hwxsim::PciFunctionSpec legacy;
    legacy.vendor = 0x1B4B;
    legacy.device = 0x0A51;
    legacy.classCode = 0x010601;
    storage_ = &machine_.AddCard("storage", pcietest::Address(5, 0, 0),
                                 std::make_unique<hwxsim::GenericModel>(), {legacy});
    // Clearing the log here lets the tests count only their own accesses and not those made while
    // the machine was set up.
    machine_.log().Clear();
  }

  hwxsim::PciFunction& Nic(uint8_t function) { return *card_->function(function); }

  hwxsim::Card* card_ = nullptr;
  hwxsim::Card* storage_ = nullptr;
  const HWX_DEVICE_LOCATION nic0_ = Location(3, 0, 0);
  const HWX_DEVICE_LOCATION storage0_ = Location(5, 0, 0);
  const HWX_DEVICE_LOCATION absent_ = Location(7, 0, 0);
};

TEST_F(PcieAccessTest, DwordsReachTheWholeSpace) {
  Nic(0).config().Set(0xFFC, 4, 0xCAFEF00D);
  UINT32 value = 0;
  // Dword 1023 is the last of the extended space, at 1023 * 4 = 0xFFC.
  EXPECT_EQ(HwxReadPciExConfig32(nic0_, 1023, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  EXPECT_EQ(HwxWritePciExConfig32(nic0_, 1023, 0x12345678), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Nic(0).config().Read(0xFFC, 4), 0x12345678u);
  // Mask 0x6 keeps bytes 1 and 2 of 0x12345678 in place, which gives 0x00345600.
  EXPECT_EQ(HwxReadPciExConfigVariable(nic0_, 1023, 0x6, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x00345600u);

  machine_.log().Clear();
  // These five calls fail on their arguments alone, and the empty log shows that none of them
  // reached a device. For the conventional function below, dword 64 is a valid argument that its
  // file cannot serve, hence the different status.
  EXPECT_EQ(HwxReadPciExConfig32(nic0_, 1024, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPciExConfig32(nic0_, 0, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWritePciExConfig32(nic0_, 1024, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPciExConfigVariable(nic0_, 1024, 0xF, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWritePciExConfigVariable(nic0_, 1024, 0xF, 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_TRUE(machine_.log().entries().empty());

  // A conventional function's file ends after 256 bytes.
  EXPECT_EQ(HwxReadPciExConfig32(storage0_, 64, &value), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(HwxReadPciExConfig32(absent_, 0, &value), HWX_STATUS_INVALID_PCI_SLOT);
}

TEST_F(PcieAccessTest, BytesAndHalvesAreWrittenAloneThroughSysfs) {
  constexpr UINT32 kDword = pcietest::kScratch / 4;
  // Each case names the exact writes it expects, with offset and width as the last two numbers,
  // since the final register content would not show a write that was too wide. The lambdas capture
  // nothing, which is what lets them convert to the plain function pointer; kDword is usable
  // inside them because it is a constant expression.
  const struct {
    const char* name;
    HWX_STATUS (*write)(HWX_DEVICE_LOCATION location);
    HWX_STATUS status;
    std::vector<Write> writes;
  } cases[] = {
      {"16 bits at 4,094",
       [](auto at) { return HwxWritePciExConfig16(at, 4094, 0xBEEF); },
       HWX_STATUS_SUCCESS,
       {{0, 4094, 2}}},
      {"16 bits at 4,095",
       [](auto at) { return HwxWritePciExConfig16(at, 4095, 0xBEEF); },
       HWX_STATUS_INVALID_PARAMETER,
       {}},
      {"8 bits at 4,095",
       [](auto at) { return HwxWritePciExConfig8(at, 4095, 0xBE); },
       HWX_STATUS_SUCCESS,
       {{0, 4095, 1}}},
      {"8 bits at 4,096",
       [](auto at) { return HwxWritePciExConfig8(at, 4096, 0xBE); },
       HWX_STATUS_INVALID_PARAMETER,
       {}},
      {"mask 0xF",
       [](auto at) { return HwxWritePciExConfigVariable(at, kDword, 0xF, 1); },
       HWX_STATUS_SUCCESS,
       {{0, 0x100, 4}}},
      {"mask 0x3",
       [](auto at) { return HwxWritePciExConfigVariable(at, kDword, 0x3, 1); },
       HWX_STATUS_SUCCESS,
       {{0, 0x100, 2}}},
      {"mask 0xC",
       [](auto at) { return HwxWritePciExConfigVariable(at, kDword, 0xC, 1); },
       HWX_STATUS_SUCCESS,
       {{0, 0x102, 2}}},
      {"mask 0x5",
       [](auto at) { return HwxWritePciExConfigVariable(at, kDword, 0x5, 1); },
       HWX_STATUS_SUCCESS,
       {{0, 0x100, 1}, {0, 0x102, 1}}},
      {"mask 0x0",
       [](auto at) { return HwxWritePciExConfigVariable(at, kDword, 0x0, 1); },
       HWX_STATUS_INVALID_PARAMETER,
       {}},
      {"7 bytes from 0x102",
       [](auto at) {
         // A range is split at dword boundaries: 2 bytes reach from 0x102 to 0x104, 4 fill the
         // next dword and 1 is left at 0x108. Unlike the masked write of conventional space, the
         // masked write above refuses an empty mask.
         const UINT8 bytes[7] = {};
         return HwxWritePciExConfigSpace(at, 0x102, sizeof bytes, bytes);
       },
       HWX_STATUS_SUCCESS,
       {{0, 0x102, 2}, {0, 0x104, 4}, {0, 0x108, 1}}},
      {"8 bytes from 4,090",
       [](auto at) {
         // 4,090 + 8 is 4,098, past the end of the space. The whole range is refused up front, so
         // not even the bytes that would fit are written.
         const UINT8 bytes[8] = {};
         return HwxWritePciExConfigSpace(at, 4090, sizeof bytes, bytes);
       },
       HWX_STATUS_INVALID_PARAMETER,
       {}},
  };
  for (const auto& c : cases) {
    // The log is emptied for each case, because a refused call has to show an empty list of
    // writes.
    machine_.log().Clear();
    EXPECT_EQ(c.write(nic0_), c.status) << c.name;
    EXPECT_EQ(ConfigWrites("nic"), c.writes) << c.name;
  }
}

TEST_F(PcieAccessTest, ByteWritesLandAndSpareTheClearOnWriteBitsBesideThem) {
  constexpr UINT32 kDword = pcietest::kScratch / 4;
  // Each step builds on the one before: 0x11223344 becomes 0x11BB33DD with bytes 0 and 2, then
  // 0xAABB33DD with the upper half, then 0xAABB5566 with the lower half.
  Nic(0).config().Set(pcietest::kScratch, 4, 0x11223344);
  EXPECT_EQ(HwxWritePciExConfigVariable(nic0_, kDword, 0x5, 0xAABBCCDD), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Nic(0).config().Read(pcietest::kScratch, 4), 0x11BB33DDu);
  EXPECT_EQ(HwxWritePciExConfigVariable(nic0_, kDword, 0xC, 0xAABBCCDD), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Nic(0).config().Read(pcietest::kScratch, 4), 0xAABB33DDu);
  EXPECT_EQ(HwxWritePciExConfig16(nic0_, pcietest::kScratch, 0x5566), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Nic(0).config().Read(pcietest::kScratch, 4), 0xAABB5566u);

  // An error bit of the status register, beside the command register.
  Nic(0).config().Set(0x06, 2, 0x8010);
  // The status register shares this dword. A 32-bit write with its old content would write a 1 to
  // error bit 0x8000 and clear it, so the byte has to go out alone.
  EXPECT_EQ(HwxWritePciExConfig8(nic0_, 0x04, 0x07), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Nic(0).config().Read(0x04, 1), 0x07u);
  EXPECT_EQ(Nic(0).config().Read(0x06, 2), 0x8010u);

  EXPECT_EQ(HwxWritePciExConfig8(absent_, 0x04, 0x07), HWX_STATUS_INVALID_PCI_SLOT);
}

TEST_F(PcieAccessTest, FourKilobytesAreReadAndWrittenWhole) {
  std::array<UINT8, 4096> pattern;
  // The factor 7 is odd, so the values repeat only after 256 bytes, and data that lands a few
  // bytes off its place does not match.
  for (size_t index = 0; index < pattern.size(); ++index)
    pattern[index] = static_cast<UINT8>(index * 7 + 1);
  EXPECT_EQ(HwxWritePciExConfigSpace(nic0_, 0, 4096, pattern.data()), HWX_STATUS_SUCCESS);
  const std::vector<Write> writes = ConfigWrites("nic");
  // An aligned range of 4,096 bytes goes out as 1,024 dword writes, the last of them at 0xFFC.
  ASSERT_EQ(writes.size(), 1024u);
  EXPECT_EQ(writes.back(), (Write{0, 0xFFC, 4}));

  std::array<UINT8, 4096> read;
  read.fill(0);
  EXPECT_EQ(HwxReadPciExConfigspace(nic0_, 0, 4096, read.data()), HWX_STATUS_SUCCESS);
  for (size_t offset = 0; offset < read.size(); offset += 4)
    EXPECT_EQ(read[offset], Nic(0).config().Read(offset, 1)) << offset;
  // Below this offset the header has read-only fields that ignore the pattern, so only the part
  // from here on can be compared with it. Byte 0 shows the difference: it reads 0x3A although the
  // pattern offered 0x01.
  EXPECT_TRUE(std::equal(read.begin() + pcietest::kScratch, read.end(),
                         pattern.begin() + pcietest::kScratch))
      << "the writable part took the pattern";
  EXPECT_EQ(read[0], 0x3A) << "the vendor ID is the device's";

  // Reads of bytes that do not fill a dword.
  UINT8 bytes[5] = {};
  // The range takes the last byte of the dword at 4,088 and then the whole dword at 4,092.
  // Starting one byte later would end at 4,097 and is refused.
  EXPECT_EQ(HwxReadPciExConfigspace(nic0_, 4091, 5, bytes), HWX_STATUS_SUCCESS);
  EXPECT_EQ(0, std::memcmp(bytes, pattern.data() + 4091, 5));
  EXPECT_EQ(HwxReadPciExConfigspace(nic0_, 4092, 5, bytes), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPciExConfigspace(nic0_, 0, 4, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadPciExConfigspace(storage0_, 252, 8, bytes), HWX_STATUS_INVALID_PCI_SLOT)
      << "the first failing dword ends the read";
}

TEST_F(PcieAccessTest, TheCapabilityBlockReadsAsAWhole) {
  // The value is stored at the literal offset 0x14 of the capability and later found through the
  // named constant, so the two have to agree.
  Nic(0).config().Set(pcietest::kExpressCapability + 0x14, 4, 0x00C8007A);
  UINT32 offset = 0;
  ASSERT_EQ(HwxHasPciExCapability(nic0_, HWX_PCI_CAPABILITY_PCI_EXPRESS, &offset),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(offset, pcietest::kExpressCapability);
  UINT8 block[HWX_PCIEXP_CAPABILITY_BLOCK_BYTES] = {};
  EXPECT_EQ(HwxReadPciExConfigspace(nic0_, offset, sizeof block, block), HWX_STATUS_SUCCESS);
  EXPECT_EQ(block[0], HWX_PCI_CAPABILITY_PCI_EXPRESS);
  UINT32 slotCapabilities = 0;
  // The block is an array of bytes, so the dword is copied out rather than read through a cast
  // pointer, which could be misaligned.
  std::memcpy(&slotCapabilities, block + HWX_PCIEXP_SLOT_CAPABILITIES, 4);
  EXPECT_EQ(slotCapabilities, 0x00C8007Au);
}

TEST_F(PcieAccessTest, CapabilityWalksEndOnEveryKindOfList) {
  // Function 1: power management at 0x60 chained after PCI Express.
  Nic(1).AddCapability(0x01, std::vector<uint8_t>(6, 0), 0x60);
  // A signed location is reduced to its slot id.
  HWX_DEVICE_LOCATION signed1 = Location(3, 0, 1);
  // The signature must not change which function is reached: capability 0x01 was added to function
  // 1 only at 0x60, and that is the offset expected.
  signed1.OsDeviceLocation.Signature = HWX_DEVICE_SIGNATURE;
  UINT32 offset = 0;
  EXPECT_EQ(HwxHasPciExCapability(signed1, 0x01, &offset), HWX_STATUS_SUCCESS);
  EXPECT_EQ(offset, 0x60u);
  EXPECT_EQ(HwxHasPciExCapability(Location(3, 0, 1), 0x11, nullptr),
            HWX_STATUS_PCI_CAPABILITY_NOT_FOUND);
  EXPECT_EQ(HwxIsPciExAdapter(Location(3, 0, 1)), HWX_STATUS_SUCCESS);

  // A device without the capability and a device that is not there give different statuses, so
  // callers can tell the two apart.
  EXPECT_EQ(HwxIsPciExAdapter(storage0_), HWX_STATUS_PCI_CAPABILITY_NOT_FOUND)
      << "no capability list at all";
  EXPECT_EQ(HwxIsPciExAdapter(absent_), HWX_STATUS_INVALID_PCI_SLOT);

  // A list that loops back on itself.
  Nic(1).config().Set(0x61, 1, 0x40);
  // Byte 0x61 is the next pointer of the capability at 0x60 and now leads back to 0x40. ID 0x11 is
  // not in the list, so the walk has to end by itself.
  EXPECT_EQ(HwxHasPciExCapability(Location(3, 0, 1), 0x11, nullptr),
            HWX_STATUS_PCI_CAPABILITY_NOT_FOUND);
  // A copy is searched as the first 256 bytes are.
  UINT32 copy[64];
  // 64 dwords are the 256 bytes that hold the capability list. The loop is still in the copy, but
  // the wanted entry is met before it matters.
  ASSERT_EQ(HwxGetPciExDeviceInformation(Location(3, 0, 1), copy, 64), HWX_STATUS_SUCCESS);
  EXPECT_NE(HwxFindPciExCapability(reinterpret_cast<const UINT8*>(copy), 0x10, &offset), nullptr);
  EXPECT_EQ(offset, pcietest::kExpressCapability);
}

TEST_F(PcieAccessTest, WholeCopiesStopAtTheFirstFailureAndShowASubstitutedId) {
  // The one entry beyond the full 1,024 dwords is a guard that must keep its filler.
  std::vector<UINT32> copy(HWX_PCIEXP_CONFIG_DWORDS + 1, 0xAAAAAAAA);
  EXPECT_EQ(HwxGetPciExDeviceInformation(nic0_, copy.data(), 0), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciExDeviceInformation(nic0_, copy.data(), 1025), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetPciExDeviceInformation(nic0_, nullptr, 1), HWX_STATUS_INVALID_PARAMETER);

  Nic(0).config().Set(0xFFC, 4, 0xCAFEF00D);
  EXPECT_EQ(HwxSubstituteDeviceId(&nic0_, 0x7399, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetPciExDeviceInformation(nic0_, copy.data(), 1024), HWX_STATUS_SUCCESS);
  EXPECT_EQ(copy[0], 0x73991F3Au);
  EXPECT_EQ(copy[1023], 0xCAFEF00Du);
  EXPECT_EQ(copy[1024], 0xAAAAAAAAu);

  std::fill(copy.begin(), copy.end(), 0xAAAAAAAA);
  // The controller's file holds dwords 0 to 63, so the read fails at 64 and never tries 65. What
  // was read before the failure stays in the buffer, so a failed call can leave a header that
  // looks valid, and callers have to check the status.
  EXPECT_EQ(HwxGetPciExDeviceInformation(storage0_, copy.data(), 66), HWX_STATUS_INVALID_PCI_SLOT);
  EXPECT_EQ(copy[0], 0x0A511B4Bu);
  EXPECT_EQ(copy[64], 0u);
  EXPECT_EQ(copy[65], 0u) << "zeroed, not read";
  EXPECT_EQ(copy[66], 0xAAAAAAAAu);
}

TEST_F(PcieAccessTest, TheBusScanProbesEveryDeviceOfSegmentZero) {
  // This card is added after the controller on bus 5 but is expected before it, so the results
  // come in order of address and not of creation.
  AddCard("other", 4, 2, 1);
  UINT32 count = 0;
  EXPECT_EQ(HwxScanPciExBus(nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 4u);

  // The scan writes the bus and device/function bytes only.
  std::vector<HWX_DEVICE_LOCATION> found(count);
  // Bytes 2 and 3 keep this filler in the results below, so a caller has to clear the array before
  // the scan or the rest of each location holds whatever was there.
  for (HWX_DEVICE_LOCATION& location : found) std::memset(&location, 0x5A, sizeof location);
  EXPECT_EQ(HwxScanPciExBus(found.data(), &count), HWX_STATUS_SUCCESS);
  ASSERT_EQ(count, 4u);
  std::vector<std::array<UINT8, 4>> slots;
  for (const HWX_DEVICE_LOCATION& location : found) {
    std::array<UINT8, 4> bytes;
    std::memcpy(bytes.data(), &location, 4);
    slots.push_back(bytes);
  }
  // Byte 1 packs the function above the five device bits: function 1 of device 0 is 0x20, and
  // device 2 with function 0 is 0x02.
  EXPECT_THAT(slots, ElementsAre(std::array<UINT8, 4>{3, 0x00, 0x5A, 0x5A},
                                 std::array<UINT8, 4>{3, 0x20, 0x5A, 0x5A},
                                 std::array<UINT8, 4>{4, 0x02, 0x5A, 0x5A},
                                 std::array<UINT8, 4>{5, 0x00, 0x5A, 0x5A}));

  // A count smaller than the number of functions ends the scan with success once the array is
  // full.
  count = 2;
  EXPECT_EQ(HwxScanPciExBus(found.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(HwxScanPciExBus(found.data(), nullptr), HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(PcieAccessTest, AScanThatFindsNothingIsTriedFiveTimes) {
  for (const hwxsim::PciAddress address :
       {pcietest::Address(3, 0, 0), pcietest::Address(3, 0, 1), pcietest::Address(5, 0, 0)})
    machine_.RemoveFunction(address);
  // The 7 shows that count is reset to 0 even though no function is found.
  UINT32 count = 7;
  EXPECT_EQ(HwxScanPciExBus(nullptr, &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0u);
  const std::string log = DriverLog();
  size_t retries = 0;
  // The message is logged after each empty attempt, including the last, so five attempts leave
  // five of them.
  for (size_t at = log.find("Reattempting scan"); at != std::string::npos;
       at = log.find("Reattempting scan", at + 1))
    ++retries;
  EXPECT_EQ(retries, 5u);
}

}  // namespace
