// MAC addresses, versions and identifiers kept in 1G ports' NVM.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "hwx/hwxcodes.h"
#include "module0/tavi_eeprom.h"
#include "tavinvmtest.h"

namespace tavinvmtest {
namespace {

using Mac = std::array<UINT8, 6>;
constexpr Mac kStored = {0x00, 0x1B, 0x21, 0x44, 0x55, 0x66};

// Words 0-2 hold kStored; other words as given.
std::vector<uint16_t> ImageWithMac(std::vector<std::pair<uint16_t, uint16_t>> words = {}) {
  NvmImage image(0x200);
  // Each word holds two address bytes with the first in the low half, so 00 1B is stored as
  // 0x1B00. The extra words are set afterwards and can replace these; the checksum is worked out
  // last, once every word is in place.
  image.Set(0, std::vector<uint16_t>{0x1B00, 0x4421, 0x6655});
  for (auto [index, value] : words) image.Set(index, value);
  return image.Checksum();
}

hwxsim::TaviConfig TwoPorts(std::vector<uint16_t> image) {
  return {.ports = 2, .nvm = std::move(image)};
}

using IdentifiersTest = TaviNvmTest;

// The NVM holds one address, and port 1's is derived from it by flipping bit 0 of the last byte:
// 0x66 is read as 0x67.
TEST_F(IdentifiersTest, LanPortOneKeepsItsAddressWithBitZeroFlipped) {
  hwxsim::TaviModel& model = Build(kT121, TwoPorts(ImageWithMac()));
  HWX_ADAPTER_HANDLE port1 = Open(3, kToolFlags, 1);
  EXPECT_EQ(HwxGetLanPort(port1), 1u);
  Mac mac{};
  ASSERT_EQ(HwxReadMacAddressFromEeprom(port1, HWX_MAC_ADDRESS_LAN, mac.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(mac, (Mac{0x00, 0x1B, 0x21, 0x44, 0x55, 0x67}));

  // Written back, the stored form lands and the caller's bytes stay.
  machine_.log().Clear();
  // The write has to flip the bit back, 0x67 to 0x66, so that word 2 still reads 0x6655. The copy
  // shows that this flip does not leak into the caller's array.
  const Mac given = mac;
  ASSERT_EQ(HwxWriteMacAddressToEeprom(port1, HWX_MAC_ADDRESS_LAN, mac.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mac, given);
  EXPECT_EQ(model.spiEeprom()->Word(2), 0x6655);
}

TEST_F(IdentifiersTest, WordTwentyOneSwapsTheLanPorts) {
  // With bit 4 of word 0x21 set, function 0 answers as LAN port 1 and function 1 as LAN port 0.
  Build(kT122, TwoPorts(ImageWithMac({{0x21, 0x0010}})));
  EXPECT_EQ(HwxGetLanPort(Open(3, kToolFlags, 0)), 1u);
  EXPECT_EQ(HwxGetLanPort(Open(3, kToolFlags, 1)), 0u);
}

TEST_F(IdentifiersTest, ManagementAddressLivesWhereTheTypePutsIt) {
  // The T111 keeps this address directly in words 0x42 to 0x44. On the T122, word 0x56 points to a
  // block at 0x100 and port 0's address starts nine words into it, at 0x109.
  AddCard(kT111, 3, TwoPorts(ImageWithMac({{0x42, 0x0A02}, {0x43, 0x0B03}, {0x44, 0x0C04}})));
  AddCard(
      kT122, 4,
      TwoPorts(ImageWithMac({{0x56, 0x100}, {0x109, 0x0A02}, {0x10A, 0x0B03}, {0x10B, 0x0C04}})));
  AddCard(kT121, 5, TwoPorts(ImageWithMac()));
  Start();
  const Mac want = {0x02, 0x0A, 0x03, 0x0B, 0x04, 0x0C};
  for (UINT32 bus : {3u, 4u}) {
    Mac mac{};
    EXPECT_EQ(HwxReadMacAddressFromEeprom(Open(bus), HWX_MAC_ADDRESS_BMC, mac.data()),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(mac, want) << bus;
  }
  // The T121 fails differently by direction: the read rejects the address type as a parameter,
  // while the writes report an unsupported feature.
  HWX_ADAPTER_HANDLE t121 = Open(5);
  Mac mac = kStored;
  EXPECT_EQ(HwxReadMacAddressFromEeprom(t121, HWX_MAC_ADDRESS_BMC, mac.data()),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteMacAddressToEeprom(t121, HWX_MAC_ADDRESS_BMC, mac.data()),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
  EXPECT_EQ(HwxWriteMacAddressToEeprom(t121, HWX_MAC_ADDRESS_ALT, mac.data()),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
}

// From T124 on the LAN address goes into the port's section and into the
// alternate block at the PCI function's slot.
TEST_F(IdentifiersTest, ServerPortWritesItsSectionAndAlternateSlot) {
  const std::vector<uint16_t> image = NvmImage(0x200).Set(0x37, 0x180).Checksum();
  hwxsim::TaviModel& model = Build(kT124, {.ports = 2, .nvm = image});
  HWX_ADAPTER_HANDLE port1 = Open(3, kToolFlags, 1);
  Mac mac = kStored;
  // Clearing the log leaves only this call's writes, which must match the list exactly and in
  // order. Port 1's section starts at 0x80. Word 0x37 places the alternate block at 0x180 with
  // three words to a slot, so function 1's slot starts at 0x180 + 3 = 0x183. Both copies hold the
  // address as given, without the flipped bit seen on the T121.
  machine_.log().Clear();
  ASSERT_EQ(HwxWriteMacAddressToEeprom(port1, HWX_MAC_ADDRESS_LAN, mac.data()), HWX_STATUS_SUCCESS);
  const std::vector<std::pair<uint32_t, uint16_t>> want = {{0x80, 0x1B00},  {0x81, 0x4421},
                                                           {0x82, 0x6655},  {0x183, 0x1B00},
                                                           {0x184, 0x4421}, {0x185, 0x6655}};
  EXPECT_EQ(EepromWrites(), want);
  Mac back{};
  ASSERT_EQ(HwxReadMacAddressFromEeprom(port1, HWX_MAC_ADDRESS_ALT, back.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(back, kStored);
  EXPECT_EQ(model.spiEeprom()->Word(0x80), 0x1B00);

  // Clearing through port 1 blanks the whole block and not just its own slot: 0x180 to 0x18B is
  // twelve words, or four slots of three.
  EXPECT_EQ(_HwxClearAlternateMacAddressToEeprom(port1), HWX_STATUS_SUCCESS);
  for (uint32_t word = 0x180; word < 0x18C; ++word)
    EXPECT_EQ(model.spiEeprom()->Word(word), 0xFFFF) << word;
}

TEST_F(IdentifiersTest, VersionTextFollowsTheType) {
  struct Case {
    UINT16 device;
    std::vector<std::pair<uint16_t, uint16_t>> words;
    HWX_STATUS status;
    std::string text;
  };
  // On the T121, word 5 = 0x1234 gives major 1 and the middle byte 0x23 in decimal, 35; the T124
  // instead prints the low byte's hex digits, 34. The T111 joins words 8 and 9 as hex unless word
  // 3 has bit 11 set. Then 0x2153 splits into 2, 0x15 = 21 and 3, and words 8 and 9 both at 0xFFFF
  // fall back to word 5.
  const Case cases[] = {
      {kT121, {{0x05, 0x1234}}, HWX_STATUS_SUCCESS, "1.35"},
      {kT124, {{0x05, 0x1234}}, HWX_STATUS_SUCCESS, "1.34"},
      {kT124, {{0x05, 0xFFFF}}, HWX_STATUS_NOT_IMPLEMENTED, ""},
      {kT111, {{0x03, 0}, {0x08, 0x1234}, {0x09, 0xABCD}}, HWX_STATUS_SUCCESS, "1234abcd"},
      {kT111, {{0x03, 0x0800}, {0x08, 0x2153}}, HWX_STATUS_SUCCESS, "2.21.3"},
      {kT111,
       {{0x03, 0x0800}, {0x08, 0xFFFF}, {0x09, 0xFFFF}, {0x05, 0x1234}},
       HWX_STATUS_SUCCESS,
       "1.35"},
      {kT101, {}, HWX_STATUS_NOT_IMPLEMENTED, ""},
  };
  UINT32 bus = 3;
  for (const Case& c : cases) {
    hwxsim::TaviConfig config;
    if (c.device != kT101) config.nvm = ImageWithMac(c.words);  // a 64-word part stays blank
    AddCard(c.device, bus++, config);
  }
  Start();
  bus = 3;
  for (const Case& c : cases) {
    // Zeroed anew for each case, so a call that fails without writing text compares equal to the
    // empty string.
    CHAR text[64] = {};
    EXPECT_EQ(HwxGetEepromVersion(Open(bus), text), c.status) << bus;
    EXPECT_EQ(std::string(text), c.text) << bus;
    ++bus;
  }
}

TEST_F(IdentifiersTest, ReleaseTagPartNumberAndManageabilitySupport) {
  hwxsim::TaviModel& model = Build(kT121, TwoPorts(ImageWithMac()));
  AddCard(kT127, 4);
  HWX_ADAPTER_HANDLE t121 = Open();
  EXPECT_EQ(HwxWriteReltagId(t121, 0x12345678), HWX_STATUS_SUCCESS);
  // The tag's low half goes into the lower word.
  EXPECT_EQ(model.spiEeprom()->Word(0x42), 0x5678);
  EXPECT_EQ(model.spiEeprom()->Word(0x43), 0x1234);

  CHAR text[16] = {};
  UINT32 size = sizeof(text);
  // A missing part number is not an error here: the call succeeds and the text says N/A.
  EXPECT_EQ(HwxReadPartNumberString(Open(4), text, &size), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, "N/A");

  EXPECT_EQ(HwxGetAsfEepromSupport(t121, nullptr, 0), HWX_ASF2_SUPPORTED);
  EXPECT_EQ(HwxGetAsfEepromSupport(Open(4), nullptr, 0), HWX_ASF_NOT_SUPPORTED);
}

}  // namespace
}  // namespace tavinvmtest
