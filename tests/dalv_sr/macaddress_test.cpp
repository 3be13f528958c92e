// The 40G adapter's MAC addresses in the shadow RAM: where each kind lies by
// chip and map version (one table over images), reads and writes on the
// simulated card, the split port address, a flat NVM's immediate fields in
// the shadow RAM, in an image and through firmware, and the PF-to-port
// table.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "module5/dalv_eeprom_i.h"

namespace dalv_macaddress {

using dalvtest::DalvAdapterTest;
using dalvtest::kToolFlags;

using Mac = std::array<UINT8, 6>;
constexpr Mac kMac = {0x02, 0x1B, 0x21, 0x44, 0x55, 0x66};
constexpr UINT16 kRead = 0x0701;

// The layout every image and card of this file shares: the SAN table's
// pointer, the auto-generated pointers with the PCIe serial address (at
// 0x160), the port addresses (low words from 0x170, third words from
// 0x180) and the PF-to-port table (0x1A0), the old port table's module
// (0x300) and the MAC table (0x380, whose lengths sit at 0x38F, 0x390,
// 0x397 and 0x398).
void Lay(std::vector<uint16_t>& words, uint16_t map, uint16_t structure) {
  const std::pair<UINT32, uint16_t> layout[] = {
      {0x29, map},    {0x2B, structure}, {0x28, 0x100},  {0x07, 0x200},   {0x207, 0x150},
      {0x208, 0x010}, {0x20B, 0x170},    {0x20C, 0x000}, {0x20D, 0x180},  {0x20E, 0x000},
      {0x215, 0x190}, {0x216, 0x010},    {0x3B, 0x300},  {0x48, 0x380},   {0x398, 5},
      {0x397, 7},     {0x390, 3},        {0x38F, 2},     {0x1A2, 0x0003}, {0x1A3, 0x0001},
  };
  for (const auto& [word, value] : layout) words[word] = value;
}

std::vector<UINT16> LaidImage(uint16_t map, uint16_t structure) {
  std::vector<uint16_t> words(0x400, 0);
  Lay(words, map, structure);
  return {words.begin(), words.end()};
}

std::vector<uint16_t> LaidNvm(uint16_t map, uint16_t structure) {
  std::vector<uint16_t> words = hwxsim::T401DefaultNvm();
  Lay(words, map, structure);
  return words;
}

class DalvMacTest : public DalvAdapterTest {
 protected:
  // The first chip's card, and the second chip's at the next bus.
  void BuildBothChips(const hwxsim::T401Config& first = {}) {
    hwxsim::T401Config second = first;
    second.device = HWX_T404_DEVICE_ID;
    BuildCards({first, second});
    first_ = Open(kToolFlags);
    ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + 1), nullptr,
                                   &second_, kToolFlags),
              HWX_STATUS_SUCCESS);
    ASSERT_NE(first_, nullptr);
  }
  static Mac Word3(const std::vector<uint16_t>& ram, UINT32 a, UINT32 b, UINT32 c) {
    const UINT32 words[] = {a, b, c};
    Mac mac{};
    for (UINT32 i = 0; i < 3; ++i) {
      mac[2 * i] = static_cast<UINT8>(ram[words[i]]);
      mac[2 * i + 1] = static_cast<UINT8>(ram[words[i]] >> 8);
    }
    return mac;
  }

  HWX_ADAPTER_HANDLE first_ = nullptr;
  HWX_ADAPTER_HANDLE second_ = nullptr;
};

// Where each address lies, from an image, for each chip and map version.
TEST_F(DalvMacTest, OffsetsByTypeChipAndMapVersion) {
  BuildBothChips();
  struct Case {
    const char* name;
    bool second;
    uint16_t map;
    uint16_t structure;
    HWX_MAC_ADDRESS_TYPE type;
    UINT32 index;
    HWX_STATUS status;
    UINT32 offset;
    UINT32 high;  // ports only
  };
  const Case cases[] = {
      {"0x1016 port: auto-generated", false, 0x1016, 0x2001, HWX_MAC_ADDRESS_PORT, 1, 0, 0x172,
       0x182},
      {"0x1016 LAN: the MAC table", false, 0x1016, 0x2001, HWX_MAC_ADDRESS_LAN, 1, 0, 0x3A2, 0},
      {"0x1090 port: old table", false, 0x1090, 0x2001, HWX_MAC_ADDRESS_PORT, 2, 0, 0x347, 0x352},
      {"0x1095 port: middle table", false, 0x1095, 0x2001, HWX_MAC_ADDRESS_PORT, 0, 0, 0x358,
       0x363},
      {"0x2003 port 3", false, 0x2003, 0x2001, HWX_MAC_ADDRESS_PORT, 3, 0, 0x35E, 0x369},
      {"0x2010 PF", false, 0x2010, 0x2001, HWX_MAC_ADDRESS_PF, 0, HWX_STATUS_EEPROM_IMAGE_BAD, 0,
       0},
      {"0x2010 BMC", false, 0x2010, 0x2001, HWX_MAC_ADDRESS_BMC, 0, HWX_STATUS_EEPROM_IMAGE_BAD, 0,
       0},
      {"0x2011 BMC, old structure", false, 0x2011, 0x2000, HWX_MAC_ADDRESS_BMC, 2, 0, 0x398, 0},
      {"0x2011 PF", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_PF, 1, 0, 0x3A2, 0},
      {"0x2011 port", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_PORT, 1, 0, 0x172, 0x182},
      {"SAN 2", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_SAN, 2, 0, 0x107, 0},
      {"PCIe serial", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_PCI_SERIAL, 0, 0, 0x160, 0},
      {"second chip 0x1090 port", true, 0x1090, 0x2001, HWX_MAC_ADDRESS_PORT, 1, 0, 0x172, 0x182},
      {"second chip 0x2010 LAN", true, 0x2010, 0x2000, HWX_MAC_ADDRESS_LAN, 0, 0, 0x39E, 0},
      {"SAN 16", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_SAN, 16, HWX_STATUS_INVALID_PARAMETER, 0,
       0},
      {"port 4", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_PORT, 4, HWX_STATUS_INVALID_PARAMETER, 0,
       0},
      {"PCIe serial 1", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_PCI_SERIAL, 1,
       HWX_STATUS_INVALID_PARAMETER, 0, 0},
      {"alternate", false, 0x2011, 0x2001, HWX_MAC_ADDRESS_ALT, 0, HWX_STATUS_INVALID_PARAMETER, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT16> image = LaidImage(c.map, c.structure);
    UINT32 offset = 0;
    UINT32 high = 0;
    EXPECT_EQ(_HwxDalvGetMacAddressOffset(c.second ? second_ : first_, c.type, c.index, &offset,
                                          &high, image.data(), static_cast<UINT32>(image.size())),
              c.status);
    if (c.status != HWX_STATUS_SUCCESS) continue;
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(high, c.high);
  }
  // Positions read from an image stay inside it.
  std::vector<UINT16> image = LaidImage(0x2011, 0x2001);
  UINT32 offset = 0;
  EXPECT_EQ(_HwxDalvGetMacAddressOffset(first_, HWX_MAC_ADDRESS_LAN, 0, &offset, nullptr,
                                        image.data(), 0x390),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
}

// An index past the table is refused before the device is read.
TEST_F(DalvMacTest, IndexesPastTheTablesReadNothing) {
  Build({.nvm = LaidNvm(0x2011, 0x2001)});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  const size_t reads = Opcodes().count(kRead);
  machine_.log().Clear();
  Mac mac{};
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_SAN, mac.data(), 16),
            HWX_STATUS_INVALID_PARAMETER);
  UINT32 offset = 0;
  EXPECT_EQ(
      _HwxDalvGetMacAddressOffset(handle, HWX_MAC_ADDRESS_PORT, 4, &offset, nullptr, nullptr, 0),
      HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Opcodes().count(kRead), reads);
  EXPECT_TRUE(machine_.log()
                  .Filter([](const hwxsim::Operation& op) {
                    return op.kind == hwxsim::OperationKind("mmio-write") && op.address == 0xB6110;
                  })
                  .empty())
      << "no shadow-RAM word read";
}

// On a structured NVM addresses go to the shadow RAM word by word; a port's
// third word to its high offset, not after the second.
TEST_F(DalvMacTest, AddressesRoundTripThroughTheShadowRam) {
  Build({.nvm = LaidNvm(0x2011, 0x2001)});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  Mac mac = kMac;
  ASSERT_EQ(HwxWriteMacAddressToEepromByIndex(handle, HWX_MAC_ADDRESS_LAN, mac.data(), 1),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Word3(model().shadowRam(), 0x3A2, 0x3A3, 0x3A4), kMac);
  Mac back{};
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_LAN, back.data(), 1),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, kMac);

  const uint16_t afterSecond = model().shadowRam()[0x174];
  ASSERT_EQ(HwxWriteMacAddressToEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, mac.data(), 1),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Word3(model().shadowRam(), 0x172, 0x173, 0x182), kMac);
  EXPECT_EQ(model().shadowRam()[0x174], afterSecond) << "the word after the second untouched";
  back = {};
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, back.data(), 1),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, kMac);

  // By type: the port of the adapter (PF 0 is port 0).
  back = {};
  ASSERT_EQ(HwxWriteMacAddressToEeprom(handle, HWX_MAC_ADDRESS_PORT, mac.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Word3(model().shadowRam(), 0x170, 0x171, 0x180), kMac);
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_PORT, back.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, kMac);

  UINT32 port = 0;
  EXPECT_EQ(_HwxDalvReadPfPortNum(handle, 1, &port, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(port, 0x00010003u);
  model().shadowRam()[0x16F] = 4 << 5;
  UINT32 count = 0;
  EXPECT_EQ(_HwxDalvGetPortMacAddressCount(handle, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 4u);
}

// A flat NVM's immediate fields: the three words of an address are fields
// Id, Id + 16 and Id + 32 wherever they are written.
std::vector<uint16_t> FlatNvm() {
  std::vector<uint16_t> words = LaidNvm(0x2011, 0x4001);
  const uint16_t fields[] = {12, 0x3C, 1, 0x3D, 2, 0x4C, 3, 0x4D, 4, 0x5C, 5, 0x5D, 6};
  words[0x4E] = 0x500;
  for (UINT32 i = 0; i < std::size(fields); ++i) words[0x500 + i] = fields[i];
  return words;
}

TEST_F(DalvMacTest, AFlatNvmKeepsItsAddressesAsImmediateFields) {
  Build({.nvm = FlatNvm()});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  Mac mac = kMac;
  ASSERT_EQ(HwxWriteMacAddressToEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, mac.data(), 0),
            HWX_STATUS_SUCCESS);
  const std::vector<uint16_t>& ram = model().shadowRam();
  EXPECT_EQ(Word3(ram, 0x502, 0x506, 0x50A), kMac) << "fields 0x3C, 0x4C, 0x5C";
  EXPECT_EQ(ram[0x504], 2) << "the PCIe serial address's fields unchanged";
  EXPECT_EQ(ram[0x508], 4);
  EXPECT_EQ(ram[0x50C], 6);
  Mac back{};
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, back.data(), 0),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, kMac);
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PCI_SERIAL, back.data(), 0),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, (Mac{2, 0, 4, 0, 6, 0}));
  model().adminQueueFaults().Fail(0x0705, hwxsim::T401Firmware::kEinval, 1);
  EXPECT_EQ(HwxWriteMacAddressToEepromByIndex(handle, HWX_MAC_ADDRESS_PORT, mac.data(), 0),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
}

// The same fields written in the shadow RAM and in images.
TEST_F(DalvMacTest, ImmediateFieldsInTheShadowRamAndInImages) {
  Build({.nvm = FlatNvm()});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxDalvWriteImmediateField(handle, 0x4D, 0xABCD, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().shadowRam()[0x508], 0xABCD);
  EXPECT_EQ(_HwxDalvWriteImmediateField(handle, 0x77, 1, nullptr, 0),
            HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE)
      << "an absent ID";

  const std::vector<uint16_t> flat = FlatNvm();
  const std::vector<UINT16> image(flat.begin(), flat.begin() + 0x600);
  struct Case {
    const char* name;
    std::pair<UINT32, uint16_t> change;
    UINT32 size;
    HWX_STATUS status;
    bool written;
  };
  const Case cases[] = {
      {"a flat image", {0x2B, 0x4001}, 0x600, HWX_STATUS_SUCCESS, true},
      {"structure 0x3FFF: nothing to do", {0x2B, 0x3FFF}, 0x600, HWX_STATUS_SUCCESS, false},
      {"no section", {0x4E, 0xFFFF}, 0x600, HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE, false},
      {"no section either", {0x4E, 0x7FFF}, 0x600, HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE, false},
      {"the value past the image",
       {0x2B, 0x4001},
       0x506,
       HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT16> copy = image;
    copy[c.change.first] = c.change.second;
    const std::vector<UINT16> before = copy;
    const size_t updates = Opcodes().count(0x0703);
    EXPECT_EQ(_HwxDalvWriteImmediateField(handle, 0x4C, 0x1234, copy.data(), c.size), c.status);
    EXPECT_EQ(copy[0x506], c.written ? 0x1234 : before[0x506]);
    EXPECT_EQ(Opcodes().count(0x0703), updates) << "the device is not written";
  }

  // A port address into an image: its fields and its place in the table.
  Mac mac = kMac;
  std::vector<UINT16> copy = image;
  EXPECT_EQ(_HwxDalvWriteMacAddressForPort(handle, mac.data(), 0, copy.data(), 0x600),
            HWX_STATUS_SUCCESS);
  const std::vector<uint16_t> words(copy.begin(), copy.end());
  EXPECT_EQ(Word3(words, 0x502, 0x506, 0x50A), kMac);
  EXPECT_EQ(Word3(words, 0x170, 0x171, 0x180), kMac);
  copy = image;
  EXPECT_EQ(_HwxDalvWriteMacAddressForPort(handle, mac.data(), 0, copy.data(), 0x180),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(copy[0x170], image[0x170]) << "none of the three written";
}

}  // namespace dalv_macaddress
