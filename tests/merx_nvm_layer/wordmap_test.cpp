// The family's NVM word map: versions, release tag, size word, pointer words,
// LAN port, and the LAN, SAN, alternate and serial-number MAC addresses.
#include <array>
#include <cstring>
#include <string>

#include "module3/merx_eeprom.h"
#include "module3/module3.h"
#include "nvmlayertest.h"

namespace nvmlayer {
namespace {

using Mac = std::array<UINT8, 6>;

// The address bytes kept in three words from first, low byte first.
Mac MacAt(const std::vector<uint16_t>& nvm, uint32_t first) {
  // Masking and shifting split each word, so 0x1B00 gives the bytes 0x00 then 0x1B. The caller
  // passes the first address word, not the section start, where a LAN section keeps its length.
  Mac mac{};
  for (uint32_t n = 0; n < 3; ++n) {
    mac[2 * n] = static_cast<UINT8>(nvm[first + n]);
    mac[2 * n + 1] = static_cast<UINT8>(nvm[first + n] >> 8);
  }
  return mac;
}

// Opens a card on a chosen NVM and keeps that NVM as the baseline the tests compare reads and the
// final EEPROM with.
class WordMapTest : public NvmLayerTest {
 protected:
  HWX_ADAPTER_HANDLE OpenCard(std::vector<uint16_t> nvm, UINT32 function = 0) {
    // Kept before the build because the argument is moved from; Build then takes its own copy, so
    // later writes to the part leave nvm_ as it was.
    nvm_ = std::move(nvm);
    Build(nvm_);
    return Open(function);
  }
  // What the part held before the library touched it, checksum word included.
  std::vector<uint16_t> nvm_;
};

// The type put into the handle and the text expected from the same three version words.
struct VersionCase {
  std::string name;
  HWX_MAC_TYPE type;
  std::string text;
};

class VersionTest : public WordMapTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, FormatsTheGenerationsVersionWords) {
  std::vector<uint16_t> nvm = MappedNvm(0x4444);
  // Words 0x29 and 0x18 hold the same digits, so the expected texts are different cuts of 0x1234:
  // 1.23.4 uses all four digits, 1.34 the first and the last two. The T312 form joins 0x29 and
  // 0x2A whole.
  nvm[0x29] = 0x1234;
  nvm[0x2A] = 0x5678;
  nvm[0x18] = 0x1234;
  // The edited words are covered by the checksum MappedNvm stored, so it is computed again; a bad
  // one could make the opening detect the EEPROM by trial writes.
  HWX_ADAPTER_HANDLE handle = OpenCard(WithChecksum(nvm));
  ASSERT_NE(handle, nullptr);
  // The simulated card stays a T312; changing the type in the handle after the opening selects
  // only how the version is formatted.
  _HwxHandleToStructurePtr(handle)->HwxMacType = GetParam().type;
  CHAR text[64] = {};
  EXPECT_EQ(HwxGetEepromVersion(handle, text), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(text, GetParam().text.c_str());
}

INSTANTIATE_TEST_SUITE_P(Generations, VersionTest,
                         ::testing::Values(VersionCase{"T312", HWX_MAC_TYPE_MERX_T312, "1234.5678"},
                                           VersionCase{"T314", HWX_MAC_TYPE_MERX_T314, "1.23.4"},
                                           VersionCase{"T315", HWX_MAC_TYPE_MERX_T315, "1.34"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(WordMapTest, ReleaseTagGoesToItsTwoWords) {
  std::vector<uint16_t> nvm = MappedNvm(0x5555);
  nvm[0x2D] = 0x5678;
  nvm[0x2E] = 0x9ABC;  // bit 15 set: the high word is the upper half
  HWX_ADAPTER_HANDLE handle = OpenCard(WithChecksum(nvm));
  ASSERT_NE(handle, nullptr);
  UINT32 reltag = 0;
  EXPECT_EQ(HwxReadReltagId(handle, &reltag), HWX_STATUS_SUCCESS);
  EXPECT_EQ(reltag, 0x9ABC5678u);
  // The low half goes to 0x2D and the high half to 0x2E, the same order the read above joined them
  // in.
  EXPECT_EQ(HwxWriteReltagId(handle, 0x12345678), HWX_STATUS_SUCCESS);
  EXPECT_EQ(Word(0x2D), 0x5678);
  EXPECT_EQ(Word(0x2E), 0x1234);
}

TEST_F(WordMapTest, PointerWordsAreTheSectionPointers) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x6666));
  ASSERT_NE(handle, nullptr);
  // The words next to each range are tested: 2 and 0x10 lie just outside 3 to 0xF, and 0x2A and
  // 0x2C on either side of the single word 0x2B.
  for (UINT32 word : {2u, 0x10u, 0x2Au, 0x2Cu}) EXPECT_FALSE(HwxIsEepromWordPointer(handle, word));
  for (UINT32 word : {3u, 9u, 0xFu, 0x2Bu}) EXPECT_TRUE(HwxIsEepromWordPointer(handle, word));
}

TEST_F(WordMapTest, SizeWordHoldsTheSizeInBits8To11) {
  std::vector<uint16_t> nvm = MappedNvm(0x7777);
  // The size field here is 3, which does not fit the part; the other digits, A, C and D, must
  // survive the correction.
  nvm[0] = 0xA3CD;
  HWX_ADAPTER_HANDLE handle = OpenCard(WithChecksum(nvm));
  ASSERT_NE(handle, nullptr);
  UINT16 sizeWord = 0;
  EXPECT_EQ(HwxCalculateEepromSizeWord(handle, &sizeWord), HWX_STATUS_SUCCESS);
  EXPECT_EQ(sizeWord, 0xA8CD);  // 16,384 words: log2 - 6 = 8
  // Calculating only returned the right word. The part still holds 0xA3CD, so verification fails.
  EXPECT_EQ(HwxVerifyEepromSizeWord(handle), HWX_STATUS_EEPROM_SIZE_INCORRECT);

  // With a buffer given, only its word 0 is corrected. The field becomes 8, from the part's 16,384
  // words and not the buffer's four, and the part keeps its old word.
  UINT16 image[4] = {0x0F12, 0, 0, 0};
  BOOLEAN updated = FALSE;
  EXPECT_EQ(HwxUpdateEepromSizeWord(handle, image, 4, &updated), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(updated);
  EXPECT_EQ(image[0], 0x0812);
  EXPECT_EQ(Word(0), 0xA3CD);

  // A null buffer directs the update to the part itself.
  EXPECT_EQ(HwxUpdateEepromSizeWord(handle, nullptr, 0, &updated), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(updated);
  EXPECT_EQ(Word(0), 0xA8CD);
  EXPECT_EQ(HwxVerifyEepromSizeWord(handle), HWX_STATUS_SUCCESS);
  // The word is already right, so the call succeeds but reports no update.
  EXPECT_EQ(HwxUpdateEepromSizeWord(handle, nullptr, 0, &updated), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(updated);
}

// Which LAN port a function serves, and so which section its LAN address is
// read from, with and without the PCIe control word's function select.
struct PortCase {
  std::string name;
  bool swapped;
  UINT32 function;
  UINT32 port;
  uint16_t section;
};

class LanPortTest : public WordMapTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(LanPortTest, ReadsTheLanAddressOfItsPort) {
  const PortCase& c = GetParam();
  std::vector<uint16_t> nvm = MappedNvm(0x1A2B);
  // Bit 3 of the PCIe control word swaps the functions. It is set before the opening and the
  // checksum is made after it.
  if (c.swapped) nvm[kPcieSection + 5] = 0x0008;
  HWX_ADAPTER_HANDLE handle = OpenCard(WithChecksum(nvm), c.function);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(_HwxMerxGetLanPort(handle), c.port);
  Mac mac{};
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_LAN, mac.data()),
            HWX_STATUS_SUCCESS);
  // The address starts one word into the section, after the length: swapped function 0 reads words
  // 0x111 to 0x113.
  EXPECT_EQ(mac, MacAt(nvm, c.section + 1));
}

INSTANTIATE_TEST_SUITE_P(Functions, LanPortTest,
                         ::testing::Values(PortCase{"Function0", false, 0, 0, kLanCore0},
                                           PortCase{"Function1", false, 1, 1, kLanCore1},
                                           PortCase{"SwappedFunction0", true, 0, 1, kLanCore1},
                                           PortCase{"SwappedFunction1", true, 1, 0, kLanCore0}),
                         [](const auto& info) { return info.param.name; });

// Each address type: where function 0 reads it and where a write puts it
// (the first word of each copy).
struct MacCase {
  std::string name;
  HWX_MAC_ADDRESS_TYPE type;
  uint16_t readFrom;
  std::vector<uint16_t> writtenTo;
};

class MacAddressTest : public WordMapTest, public ::testing::WithParamInterface<MacCase> {};

TEST_P(MacAddressTest, ReadsAndWritesEveryCopy) {
  const MacCase& c = GetParam();
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x2B3C));
  ASSERT_NE(handle, nullptr);
  Mac mac{};
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, c.type, mac.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mac, MacAt(nvm_, c.readFrom));

  Mac written = {0x00, 0x1B, 0x21, 0x3A, 0x4C, 0x5D};
  EXPECT_EQ(HwxWriteMacAddressToEeprom(handle, c.type, written.data()), HWX_STATUS_SUCCESS);
  // Starting from the whole old NVM makes the comparison catch a write to any word outside the
  // listed copies, the checksum word included. The first two bytes, 0x00 and 0x1B, become word
  // 0x1B00.
  std::vector<uint16_t> expected = nvm_;
  for (uint16_t first : c.writtenTo)
    for (uint32_t n = 0; n < 3; ++n)
      expected[first + n] = static_cast<uint16_t>(written[2 * n] | written[2 * n + 1] << 8);
  EXPECT_EQ(Eeprom(), expected);
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, c.type, mac.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(mac, written);
}

// A SAN write fills 0x310 to 0x312 and also 0x301 to 0x303, one word into the second section,
// while reads use the first. A serial-number write changes its own copy alone.
INSTANTIATE_TEST_SUITE_P(
    Types, MacAddressTest,
    ::testing::Values(
        // Port 0's LAN address also goes to the serial-number copy and the
        // alternate section's first slot.
        MacCase{
            "Lan", HWX_MAC_ADDRESS_LAN, kLanCore0 + 1, {kLanCore0 + 1, kPcieSection + 0x11, kAlt}},
        MacCase{"San", HWX_MAC_ADDRESS_SAN, kSan, {kSan, kSecondSan + 1}},
        MacCase{"Serial", HWX_MAC_ADDRESS_PCI_SERIAL, kPcieSection + 0x11, {kPcieSection + 0x11}}),
    [](const auto& info) { return info.param.name; });

TEST_F(WordMapTest, AlternateAndIndexedReads) {
  HWX_ADAPTER_HANDLE handle = OpenCard(MappedNvm(0x3C4D));
  ASSERT_NE(handle, nullptr);
  Mac mac{};
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_ALT, mac.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(mac, MacAt(nvm_, kAlt));
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_PCI_SERIAL, mac.data(), 0),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(mac, MacAt(nvm_, kPcieSection + 0x11));
  for (HWX_MAC_ADDRESS_TYPE type : {HWX_MAC_ADDRESS_BMC, HWX_MAC_ADDRESS_PORT, HWX_MAC_ADDRESS_PF})
    EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, type, mac.data()),
              HWX_STATUS_FEATURE_NOT_SUPPORTED);
  // The plain LAN read works, but the read by index refuses this type.
  EXPECT_EQ(HwxReadMacAddressFromEepromByIndex(handle, HWX_MAC_ADDRESS_LAN, mac.data(), 0),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
  // Kept last because the changed type governs later calls on this handle; the serial-number read
  // that succeeded above is now refused.
  _HwxHandleToStructurePtr(handle)->HwxMacType = HWX_MAC_TYPE_MERX_T315EM_X;
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle, HWX_MAC_ADDRESS_PCI_SERIAL, mac.data()),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
}

// A LAN address write through a pointer that names no section inside the
// part writes nothing at all.
struct BadPointerCase {
  std::string name;
  uint16_t pointer;
};

class BadLanPointerTest : public WordMapTest,
                          public ::testing::WithParamInterface<BadPointerCase> {};

TEST_P(BadLanPointerTest, WritesNothing) {
  std::vector<uint16_t> nvm = MappedNvm(0x4D5E);
  nvm[9] = GetParam().pointer;
  // A section there adds nothing to the checksum, which stays valid.
  if (GetParam().pointer < kWords) nvm[GetParam().pointer] = 0;
  HWX_ADAPTER_HANDLE handle = OpenCard(WithChecksum(nvm));
  ASSERT_NE(handle, nullptr);
  Mac mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(HwxWriteMacAddressToEeprom(handle, HWX_MAC_ADDRESS_LAN, mac.data()),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  // The log also covers the opening, so the valid checksum matters here. The serial-number and
  // alternate copies have good pointers, yet they must stay unwritten too.
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Eeprom(), nvm_);
}

// The last case points to word 16381, so the address would take words 16382 to 16384, one past the
// final word, 16383.
INSTANTIATE_TEST_SUITE_P(Pointers, BadLanPointerTest,
                         ::testing::Values(BadPointerCase{"Zero", 0},
                                           BadPointerCase{"Blank", 0xFFFF},
                                           BadPointerCase{"LastWordsRunPastEnd", kWords - 3}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nvmlayer
