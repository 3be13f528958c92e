// A blank 40G NVM's words changed in the flash: immediate fields, MAC
// addresses and the checksum, each in the valid bank by rewriting the
// sectors that hold them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "dalvadaptertest.h"
#include "dalvnvmlayout.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_i.h"

namespace dalv_blank_mac {

using dalvtest::kToolFlags;
using Words = std::vector<std::pair<UINT32, uint16_t>>;

constexpr UINT32 kBank1 = 0x10000;
constexpr uint16_t kFlat = 0x4000;
constexpr UINT32 kFields = 0x700;  // the immediate-fields section
// Its pairs: the port address's three fields, then the PCIe serial
// address's, each with a value that tells it apart.
constexpr std::array<std::pair<uint16_t, uint16_t>, 6> kFieldPairs = {
    {{0x3C, 0xA03C}, {0x4C, 0xA04C}, {0x5C, 0xA05C}, {0x3D, 0xA03D}, {0x4D, 0xA04D},
     {0x5D, 0xA05D}}};
constexpr UINT8 kMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

uint16_t MacWord(UINT32 i) { return static_cast<uint16_t>(kMac[2 * i] | kMac[2 * i + 1] << 8); }

// The shared test layout in a bank of the default image, flat or
// structured, with the immediate-fields section and further words.
std::vector<uint16_t> Bank(uint16_t structure, const Words& more = {}) {
  std::vector<uint16_t> words = hwxsim::T401DefaultNvm();
  for (const auto& [word, value] : dalvtest::Layout()) words[word] = value;
  words[0x2B] = structure;
  words[HWX_DALV_SR_IMMEDIATE_FIELDS_WORD] = kFields;
  words[kFields] = 2 * kFieldPairs.size();
  for (UINT32 pair = 0; pair < kFieldPairs.size(); ++pair) {
    words[kFields + 1 + 2 * pair] = kFieldPairs[pair].first;
    words[kFields + 2 + 2 * pair] = kFieldPairs[pair].second;
  }
  for (const auto& [word, value] : more) words[word] = value;
  return words;
}

class DalvBlankMacTest : public dalvtest::DalvAdapterTest {
 protected:
  // A card opened with a blank NVM (no valid bank) and a 2 MB flash.
  HWX_ADAPTER_HANDLE OpenBlank(uint16_t device = HWX_T401_DEVICE_ID) {
    std::vector<uint16_t> blank = hwxsim::T401DefaultNvm();
    blank[0] = 0xFFFF;
    Build({.device = device, .flashBytes = 0x200000, .nvm = blank});
    HWX_ADAPTER_HANDLE h = Open(kToolFlags);
    if (h != nullptr) {
      EXPECT_TRUE(hw(h).nvm.blank_nvm_mode);
    }
    return h;
  }
  // The flash then holds the bank's words in bank 1 and an invalid bank 0
  // of other words (the card stays without firmware); its bytes.
  std::vector<uint8_t> LoadBank1(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(model().flash().bytes().size(), 0xFF);
    for (UINT32 word = 0; word < words.size(); ++word) {
      const uint16_t bank0 = word == 0 ? 0x0080 : static_cast<uint16_t>(word);
      bytes[2 * word] = static_cast<uint8_t>(bank0);
      bytes[2 * word + 1] = static_cast<uint8_t>(bank0 >> 8);
      bytes[kBank1 + 2 * word] = static_cast<uint8_t>(words[word]);
      bytes[kBank1 + 2 * word + 1] = static_cast<uint8_t>(words[word] >> 8);
    }
    model().flash().Load(bytes);
    mark_ = machine_.log().Select("flash-erase", "nic3").size();
    return bytes;
  }
  // Sectors erased since the last load.
  size_t Erases() { return machine_.log().Select("flash-erase", "nic3").size() - mark_; }
  std::vector<uint8_t> Flash() {
    const auto bytes = model().flash().bytes();
    return {bytes.begin(), bytes.end()};
  }

 private:
  size_t mark_ = 0;
};

void Put(std::vector<uint8_t>& bytes, UINT32 word, uint16_t value) {
  bytes[kBank1 + 2 * word] = static_cast<uint8_t>(value);
  bytes[kBank1 + 2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// An address goes to the valid bank (bank 1 here) at the words its
// pointers give, a port address's third word apart; on a flat NVM also to
// its immediate fields, the IDs 16 apart, leaving the other address's
// fields. Each sector is read once and written back once; an address
// outside the bank writes nothing.
TEST_F(DalvBlankMacTest, AddressesLandInTheValidBankAndTheirOwnFields) {
  struct Case {
    const char* name;
    HWX_MAC_ADDRESS_TYPE type;
    UINT32 index;
    uint16_t structure;
    Words more;                    // further words of the bank
    std::array<UINT32, 3> words;   // where the address goes
    std::vector<UINT32> fields;    // the pairs whose value it takes
    size_t erases;
    HWX_STATUS status;
  };
  const Case cases[] = {
      {"port 1, flat", HWX_MAC_ADDRESS_PORT, 1, kFlat, {}, {0x172, 0x173, 0x182}, {0, 1, 2}, 4,
       HWX_STATUS_SUCCESS},
      {"PCIe serial, flat", HWX_MAC_ADDRESS_PCI_SERIAL, 0, kFlat, {}, {0x160, 0x161, 0x162},
       {3, 4, 5}, 4, HWX_STATUS_SUCCESS},
      {"port 0, structured", HWX_MAC_ADDRESS_PORT, 0, 0x2001, {}, {0x170, 0x171, 0x180}, {}, 1,
       HWX_STATUS_SUCCESS},
      {"PF 2", HWX_MAC_ADDRESS_PF, 2, kFlat, {}, {0x441, 0x442, 0x443}, {}, 1,
       HWX_STATUS_SUCCESS},
      {"port across two sectors", HWX_MAC_ADDRESS_PORT, 0, 0x2001,
       {{0x20B, 0x7FE}, {0x20D, 0x800}}, {0x7FE, 0x7FF, 0x800}, {}, 2, HWX_STATUS_SUCCESS},
      {"port past the bank's end", HWX_MAC_ADDRESS_PORT, 0, 0x2001, {{0x20B, 0x7FFF}}, {}, {}, 0,
       HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE},
  };
  HWX_ADAPTER_HANDLE h = OpenBlank();
  ASSERT_NE(h, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> want = LoadBank1(Bank(c.structure, c.more));
    UINT8 mac[6];
    std::copy(std::begin(kMac), std::end(kMac), mac);
    EXPECT_EQ(HwxWriteMacAddressToEepromByIndex(h, c.type, mac, c.index), c.status);
    if (c.status == HWX_STATUS_SUCCESS)
      for (UINT32 i = 0; i < 3; ++i) Put(want, c.words[i], MacWord(i));
    for (size_t i = 0; i < c.fields.size(); ++i)
      Put(want, kFields + 2 + 2 * c.fields[i], MacWord(static_cast<UINT32>(i)));
    EXPECT_TRUE(Flash() == want);
    EXPECT_EQ(Erases(), c.erases);
  }
}

// One immediate field of a flat NVM set in the valid bank, the section
// found by either pointer form; a structured NVM, a missing section or
// field, and a section reaching past the bank change nothing.
TEST_F(DalvBlankMacTest, AnImmediateFieldIsSetOnlyWhereTheBankHoldsIt) {
  struct Case {
    const char* name;
    uint16_t structure;
    Words more;
    UINT16 field;
    UINT32 valueWord;  // 0: nothing written
    HWX_STATUS status;
  };
  constexpr UINT32 kSectorFields = 0x800;  // the section by sector (0x8001)
  const Case cases[] = {
      {"flat", kFlat, {}, 0x4C, kFields + 4, HWX_STATUS_SUCCESS},
      {"section by sector",
       kFlat,
       {{HWX_DALV_SR_IMMEDIATE_FIELDS_WORD, 0x8001},
        {kSectorFields, 2},
        {kSectorFields + 1, 0x4C},
        {kSectorFields + 2, 0x1111}},
       0x4C,
       kSectorFields + 2,
       HWX_STATUS_SUCCESS},
      {"structured", 0x2001, {}, 0x4C, 0, HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE},
      {"no such field", kFlat, {}, 0x6C, 0, HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE},
      {"no section", kFlat, {{HWX_DALV_SR_IMMEDIATE_FIELDS_WORD, 0xFFFF}}, 0x4C, 0,
       HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE},
      {"section past the bank", kFlat, {{HWX_DALV_SR_IMMEDIATE_FIELDS_WORD, 0x8010}}, 0x4C, 0,
       HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE},
      {"pairs past the bank",
       kFlat,
       {{HWX_DALV_SR_IMMEDIATE_FIELDS_WORD, 0x7FF0}, {0x7FF0, 0x20}},
       0x4C,
       0,
       HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE},
  };
  HWX_ADAPTER_HANDLE h = OpenBlank();
  ASSERT_NE(h, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> want = LoadBank1(Bank(c.structure, c.more));
    EXPECT_EQ(_HwxDalvBlankFlashWriteImmediateField(h, c.field, 0xBEEF), c.status);
    if (c.valueWord != 0) Put(want, c.valueWord, 0xBEEF);
    EXPECT_TRUE(Flash() == want);
    EXPECT_EQ(Erases(), c.valueWord != 0 ? 1u : 0u);
  }
}

// The checksum update writes the valid bank's checksum word, and only it.
TEST_F(DalvBlankMacTest, TheChecksumUpdateWritesTheValidBanksWord) {
  HWX_ADAPTER_HANDLE h = OpenBlank();
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> want = LoadBank1(Bank(0x2001, {{0x3F, 0x1234}}));
  UINT16 checksum = 0;
  ASSERT_EQ(_HwxDalvBlankFlashCalculateChecksum(h, &checksum), HWX_STATUS_SUCCESS);
  ASSERT_NE(checksum, 0x1234);
  ASSERT_EQ(HwxUpdateEepromChecksum(h), HWX_STATUS_SUCCESS);
  Put(want, 0x3F, checksum);
  EXPECT_TRUE(Flash() == want);
  EXPECT_EQ(Erases(), 1u);
}

// The second chip's sectors go through its SPI controller: the address,
// its immediate fields and the checksum land in the valid bank, each sector
// erased by the controller and none by the first chip's registers.
TEST_F(DalvBlankMacTest, TheSecondChipWritesThroughItsSpiController) {
  HWX_ADAPTER_HANDLE h = OpenBlank(HWX_T404_DEVICE_ID);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> want = LoadBank1(Bank(kFlat));
  const size_t before = machine_.log().Select("mmio-write", "nic3").size();
  UINT8 mac[6];
  std::copy(std::begin(kMac), std::end(kMac), mac);
  ASSERT_EQ(HwxWriteMacAddressToEepromByIndex(h, HWX_MAC_ADDRESS_PORT, mac, 0),
            HWX_STATUS_SUCCESS);
  ASSERT_EQ(HwxUpdateEepromChecksum(h), HWX_STATUS_SUCCESS);
  for (UINT32 i = 0; i < 3; ++i) {
    Put(want, std::array<UINT32, 3>{0x170, 0x171, 0x180}[i], MacWord(i));
    Put(want, kFields + 2 + 2 * i, MacWord(i));
  }
  UINT16 checksum = 0;
  ASSERT_EQ(_HwxDalvBlankFlashCalculateChecksum(h, &checksum), HWX_STATUS_SUCCESS);
  Put(want, 0x3F, checksum);
  EXPECT_TRUE(Flash() == want);
  size_t spiErases = 0;
  size_t firstChipWrites = 0;
  const std::vector<hwxsim::Operation> writes = machine_.log().Select("mmio-write", "nic3");
  for (size_t i = before; i < writes.size(); ++i) {
    spiErases += writes[i].address == 0xB70F4 && writes[i].value == 0x41000;
    firstChipWrites += writes[i].address == 0xB6120 || writes[i].address == 0xB6108;
  }
  EXPECT_EQ(spiErases, 5u);
  EXPECT_EQ(firstChipWrites, 0u);
  EXPECT_EQ(Erases(), 5u);
}

}  // namespace dalv_blank_mac
