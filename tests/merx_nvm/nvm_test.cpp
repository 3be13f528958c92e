// The NVM data records of the 10G shared code, read from the simulated
// T312's EEPROM: part number in both forms, storage-area MAC, WWN prefixes,
// FCoE boot status, device capabilities, NVM version and the thermal sensor,
// with absent sections.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cardtest.h"
#include "device_i.h"
#include "module3/merx_shared_dispatch.h"
#include "module3/merx_nvm_access.h"
#include "module3/merx_nvm_records.h"

namespace {

using Words = std::map<UINT16, UINT16>;

// Counts NVM word reads for one test step. SetNvm zeroes it, so a test can tell a function that
// gave up before touching the NVM from one that had to read it first. It sits outside the fixture
// because the read slot takes a plain function.
int nvmReads = 0;

// The register-path reader, counted.
MERX_STATUS CountedRead(merx_hw* hw, UINT16 offset, UINT16* data) {
  // Counted before the read runs, so a read that fails is counted as well.
  ++nvmReads;
  return merx_read_eerd_generic(hw, offset, data);
}

// Holds one shared-code record per port, both backed by the same simulated EEPROM, so a word
// loaded once is seen through either record. Tests load the NVM with SetNvm, call the shared code
// on a record, and check the answer or the stored words.
class MerxNvmTest : public cardtest::CardTest {
 protected:
  // Builds the card with an erased NVM and sets up both ports' records as
  // the adapter layer and the card's generation do.
  void SetUp() override {
    Build();
    for (UINT32 port = 0; port < 2; ++port) {
      HWX_ADAPTER_HANDLE handle = Open(port);
      ASSERT_NE(handle, nullptr);
      merx_hw& hw = records_[port];
      hw.back = handle;
      // The handle, register base and IDs are filled in first, because merx_init_shared_code is
      // given nothing but this record to work from.
      hw.hw_addr = static_cast<UINT8*>(_HwxHandleToStructurePtr(handle)->RegisterSet);
      hw.vendor_id = HWX_MAKER_VENDOR_ID;
      hw.device_id = HWX_T312_SFP_DEVICE_ID;
      ASSERT_EQ(merx_init_shared_code(&hw), MERX_SUCCESS);
      // Set after the init call, so that nothing the call puts into this slot can displace the
      // counting reader.
      hw.eeprom.ops.read = CountedRead;
      // The slots are filled by hand with the generic functions. They stay in place when a test
      // later changes mac.type, so the same functions then run for the other generations.
      merx_mac_operations& mac = hw.mac.ops;
      mac.get_san_mac_addr = merx_get_san_mac_addr_generic;
      mac.set_san_mac_addr = merx_set_san_mac_addr_generic;
      mac.get_device_caps = merx_get_device_caps_generic;
      mac.get_wwn_prefix = merx_get_wwn_prefix_generic;
      mac.get_fcoe_boot_status = merx_get_fcoe_boot_status_generic;
      mac.get_thermal_sensor_data = merx_get_thermal_sensor_data_generic;
      mac.init_thermal_sensor_thresh = merx_init_thermal_sensor_thresh_generic;
    }
  }

  // Replaces the NVM: these words, the rest erased.
  void SetNvm(const Words& words) {
    // Filling the bytes with 0xFF makes each word that is not listed read as 0xFFFF, the erased
    // value the absent-section cases rely on.
    std::vector<uint8_t> bytes(model().eeprom().bytes().size(), 0xFF);
    for (const auto& [offset, word] : words) {
      // Words are stored low byte first: 0x1234 at word 0x15 becomes 0x34 at byte 0x2A and 0x12 at
      // byte 0x2B. The at() calls throw if a test names a word beyond the part.
      bytes.at(2 * offset) = word & 0xFF;
      bytes.at(2 * offset + 1) = word >> 8;
    }
    // Only the NVM and the counter start afresh here. The records keep their state, such as
    // mac.type or thermal data, from one case to the next.
    model().eeprom().Load(bytes);
    nvmReads = 0;
  }

  // Reads the model directly, so checking a stored word neither depends on the code under test nor
  // changes nvmReads.
  UINT16 Nvm(UINT16 offset) { return model().eeprom().Word(offset); }

  // Declared before hw_, which is a reference to the first element and serves as shorthand for
  // port 0.
  std::array<merx_hw, 2> records_{};
  merx_hw& hw_ = records_[0];
};

// ---------------------------------------------------------------------------
// Part number.

TEST_F(MerxNvmTest, PartNumberTextInBothForms) {
  struct Case {
    const char* what;
    Words words;
    UINT32 size;
    MERX_STATUS status;
    std::string text;
  };
  const UINT16 kSection = 0x100;
  // A plain number prints as 123456-078: the first word, the high byte of the second, a dash, a 0
  // and the low byte. With the terminator that takes 11 bytes, so 10 are refused. 0xFAFA in word
  // 0x15 says instead that word 0x16 points to a section. Its first word is a length that counts
  // itself: 3 means two words of text, high byte first, so 0x4731 and 0x322D give "G12-" and need
  // 5 bytes. Length 1 is a valid empty text, while 0 and 0xFFFF are errors.
  const Case cases[] = {
      {"number", {{0x15, 0x1234}, {0x16, 0x5678}}, 11, MERX_SUCCESS, "123456-078"},
      {"number, hex letters", {{0x15, 0xABCD}, {0x16, 0xEF01}}, 32, MERX_SUCCESS, "ABCDEF-001"},
      {"number, buffer of 10", {{0x15, 0x1234}, {0x16, 0x5678}}, 10, MERX_ERR_NO_SPACE, ""},
      {"section",
       {{0x15, 0xFAFA},
        {0x16, kSection},
        {kSection, 3},
        {kSection + 1, 0x4731},
        {kSection + 2, 0x322D}},
       5,
       MERX_SUCCESS,
       "G12-"},
      {"section, buffer one short",
       {{0x15, 0xFAFA},
        {0x16, kSection},
        {kSection, 3},
        {kSection + 1, 0x4731},
        {kSection + 2, 0x322D}},
       4,
       MERX_ERR_NO_SPACE,
       ""},
      {"section of length 1",
       {{0x15, 0xFAFA}, {0x16, kSection}, {kSection, 1}},
       1,
       MERX_SUCCESS,
       ""},
      {"section of length 0",
       {{0x15, 0xFAFA}, {0x16, kSection}, {kSection, 0}},
       32,
       MERX_ERR_PBA_SECTION,
       ""},
      {"section erased", {{0x15, 0xFAFA}, {0x16, kSection}}, 32, MERX_ERR_PBA_SECTION, ""},
  };
  for (const Case& c : cases) {
    SetNvm(c.words);
    // One byte more than the size passed in serves as a guard. The 0xEE fill is not zero, so a
    // missing terminator would show up as extra characters in the text.
    std::vector<UINT8> text(c.size + 1, 0xEE);
    EXPECT_EQ(merx_read_pba_string(&hw_, text.data(), c.size), c.status) << c.what;
    if (c.status == MERX_SUCCESS) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), c.text) << c.what;
      EXPECT_EQ(text[c.size], 0xEE) << c.what << ": wrote past the buffer";
    }
  }
}

TEST_F(MerxNvmTest, PartNumberAsNumberOnlyWhenNotText) {
  SetNvm({{0x15, 0x1234}, {0x16, 0x5678}});
  UINT32 number = 0;
  EXPECT_EQ(merx_read_pba_num(&hw_, &number), MERX_SUCCESS);
  EXPECT_EQ(number, 0x12345678u);

  // The section at 0x100 is left erased, yet the answer is "not available" and not a section
  // error: the marker in word 0x15 alone decides it.
  SetNvm({{0x15, 0xFAFA}, {0x16, 0x100}});
  EXPECT_EQ(merx_read_pba_num(&hw_, &number), MERX_OP_NOT_AVAILABLE);
  EXPECT_EQ(merx_read_pba_string(&hw_, nullptr, 20), MERX_ERR_INVALID_ARGUMENT);
}

TEST_F(MerxNvmTest, RawPartNumberFromTheDeviceAndAnImage) {
  const UINT16 kSection = 0x120;
  SetNvm({{0x15, 0xFAFA},
          {0x16, kSection},
          {kSection, 3},
          {kSection + 1, 0x4142},
          {kSection + 2, 0x4344}});
  UINT16 size = 0;
  // A null image with size 0 selects the device's own NVM. The size returned includes the length
  // word, hence 3 for two words of text.
  EXPECT_EQ(merx_get_pba_block_size(&hw_, nullptr, 0, &size), MERX_SUCCESS);
  EXPECT_EQ(size, 3);

  std::array<UINT16, 3> block{};
  // The caller owns the block's storage. The limit passed to the read is its capacity in words, so
  // a limit of 2 must refuse this block of 3.
  merx_pba pba{{0, 0}, block.data()};
  EXPECT_EQ(merx_read_pba_raw(&hw_, nullptr, 0, 2, &pba), MERX_ERR_PARAM) << "block above limit";
  ASSERT_EQ(merx_read_pba_raw(&hw_, nullptr, 0, 3, &pba), MERX_SUCCESS);
  EXPECT_EQ(pba.word[0], 0xFAFA);
  EXPECT_EQ(pba.word[1], kSection);
  EXPECT_EQ(block, (std::array<UINT16, 3>{3, 0x4142, 0x4344}));

  // Into an image and back out of it.
  std::vector<UINT16> image(0x130, 0);
  // The write puts the two pointer words at 0x15 and 0x16 and the block at the place word 0x16
  // names, so the image must reach at least index 0x122.
  ASSERT_EQ(merx_write_pba_raw(&hw_, image.data(), image.size(), &pba), MERX_SUCCESS);
  EXPECT_EQ(image[0x15], 0xFAFA);
  EXPECT_EQ(image[kSection + 2], 0x4344);
  std::array<UINT16, 3> copy{};
  merx_pba fromImage{{0, 0}, copy.data()};
  ASSERT_EQ(merx_read_pba_raw(&hw_, image.data(), image.size(), 3, &fromImage), MERX_SUCCESS);
  EXPECT_EQ(copy, block);

  // Images too short for the words or the section.
  EXPECT_EQ(merx_get_pba_block_size(&hw_, image.data(), 22, &size), MERX_ERR_PARAM);
  // Image sizes are in words. The 22 words above end at index 0x15, so word 0x16 is missing; 0x120
  // words end at 0x11F, just before the section's length word.
  EXPECT_EQ(merx_get_pba_block_size(&hw_, image.data(), kSection, &size), MERX_ERR_PARAM);
  // The length word at 0x120 is now inside the image, but a block of 3 also needs index 0x122 and
  // the image ends at 0x121.
  EXPECT_EQ(merx_read_pba_raw(&hw_, image.data(), kSection + 2, 3, &fromImage), MERX_ERR_PARAM);
  EXPECT_EQ(merx_write_pba_raw(&hw_, image.data(), kSection + 2, &pba), MERX_ERR_PARAM);
  // With the 0xFAFA marker a block has to be supplied; the plain number further down is accepted
  // without one.
  merx_pba noBlock{{0xFAFA, kSection}, nullptr};
  EXPECT_EQ(merx_write_pba_raw(&hw_, image.data(), image.size(), &noBlock), MERX_ERR_PARAM);
  EXPECT_EQ(merx_read_pba_raw(&hw_, image.data(), image.size(), 3, nullptr), MERX_ERR_PARAM);

  // A part number kept as a number has no section.
  merx_pba number{{0x1234, 0x5678}, nullptr};
  ASSERT_EQ(merx_write_pba_raw(&hw_, nullptr, 0, &number), MERX_SUCCESS);
  EXPECT_EQ(Nvm(0x15), 0x1234);
  EXPECT_EQ(Nvm(0x16), 0x5678);
  EXPECT_EQ(merx_get_pba_block_size(&hw_, nullptr, 0, &size), MERX_SUCCESS);
  EXPECT_EQ(size, 0);
}

// ---------------------------------------------------------------------------
// Storage-area MAC, WWN prefixes, FCoE boot status, device capabilities.

TEST_F(MerxNvmTest, StorageAreaMacOfEachPort) {
  struct Case {
    const char* what;
    UINT16 pointer;
    UINT32 port;
    std::array<UINT8, 6> address;
  };
  const std::array<UINT8, 6> kNone = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Word 0x28 points to three words per port: port 0 starts at 0x200 and port 1 at 0x203. Each
  // word holds two address bytes, low byte first, so 0x2211 gives 0x11, 0x22. A pointer of 0 or
  // 0xFFFF means there is no address.
  const Case cases[] = {
      {"port 0", 0x200, 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
      {"port 1", 0x200, 1, {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}},
      {"pointer erased", 0xFFFF, 0, kNone},
      {"pointer 0", 0, 0, kNone},
  };
  for (const Case& c : cases) {
    SetNvm({{0x28, c.pointer},
            {0x200, 0x2211},
            {0x201, 0x4433},
            {0x202, 0x6655},
            {0x203, 0xA2A1},
            {0x204, 0xA4A3},
            {0x205, 0xA6A5}});
    std::array<UINT8, 6> address{};
    // An absent address still answers success. A caller can recognise it only by the six 0xFF
    // bytes, which must come from the function because the buffer starts at zero.
    EXPECT_EQ(merx_get_san_mac_addr(&records_[c.port], address.data()), MERX_SUCCESS) << c.what;
    EXPECT_EQ(address, c.address) << c.what;
  }
}

TEST_F(MerxNvmTest, StorageAreaMacIsWrittenIntoThePortsWords) {
  SetNvm({{0x28, 0x200}});
  std::array<UINT8, 6> address = {0x02, 0x1F, 0x3A, 0x00, 0x00, 0x07};
  ASSERT_EQ(merx_set_san_mac_addr(&records_[1], address.data()), MERX_SUCCESS);
  EXPECT_EQ(Nvm(0x203), 0x1F02);
  EXPECT_EQ(Nvm(0x204), 0x003A);
  EXPECT_EQ(Nvm(0x205), 0x0700);
  EXPECT_EQ(Nvm(0x200), 0xFFFF) << "port 0's words untouched";

  // With the pointer erased there is nowhere to store the address, so the setter reports an error
  // where the getter answers success.
  SetNvm({});
  EXPECT_EQ(merx_set_san_mac_addr(&hw_, address.data()), MERX_ERR_NO_SAN_ADDR_PTR);
}

TEST_F(MerxNvmTest, WwnPrefixesFromTheAlternateBlock) {
  struct Case {
    const char* what;
    Words words;
    UINT16 wwnn;
    UINT16 wwpn;
  };
  // Word 0x27 points to the block, bit 0 of its first word says whether prefixes are present, and
  // they sit 7 and 8 words in: 0x307 and 0x308. "Pointer erased" still has a value at 0x307, which
  // must not be picked up.
  const Case cases[] = {
      {"present", {{0x27, 0x300}, {0x300, 0x1}, {0x307, 0x1000}, {0x308, 0x2000}}, 0x1000, 0x2000},
      {"capability clear", {{0x27, 0x300}, {0x300, 0x0}, {0x307, 0x1000}}, 0xFFFF, 0xFFFF},
      {"pointer erased", {{0x307, 0x1000}}, 0xFFFF, 0xFFFF},
      {"pointer 0", {{0x27, 0}}, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    SetNvm(c.words);
    // Starting from 0 shows that the 0xFFFF answers are written by the function, which reports
    // success for absent prefixes too.
    UINT16 wwnn = 0;
    UINT16 wwpn = 0;
    EXPECT_EQ(merx_get_wwn_prefix(&hw_, &wwnn, &wwpn), MERX_SUCCESS) << c.what;
    EXPECT_EQ(wwnn, c.wwnn) << c.what;
    EXPECT_EQ(wwpn, c.wwpn) << c.what;
  }
}

TEST_F(MerxNvmTest, FcoeBootStatusAndDeviceCapabilities) {
  struct Case {
    const char* what;
    Words words;
    UINT16 status;
  };
  // Three things are looked at: bit 0x20 of word 0x33, the pointer in word 0x17, and bit 0 of the
  // word it points to. 0xFFDF has every bit but 0x20 set and 0xFFFE every bit but 0, so
  // neighbouring bits must not matter. The answer 0xFFFF means no status is available, as distinct
  // from 0 for disabled.
  const Case cases[] = {
      {"enabled", {{0x33, 0x20}, {0x17, 0x400}, {0x400, 0x1}}, 1},
      {"disabled", {{0x33, 0x20}, {0x17, 0x400}, {0x400, 0xFFFE}}, 0},
      {"FCoE not supported", {{0x33, 0xFFDF}, {0x17, 0x400}, {0x400, 0x1}}, 0xFFFF},
      {"no block", {{0x33, 0x20}, {0x17, 0}}, 0xFFFF},
  };
  for (const Case& c : cases) {
    SetNvm(c.words);
    UINT16 status = 0;
    EXPECT_EQ(merx_get_fcoe_boot_status(&hw_, &status), MERX_SUCCESS) << c.what;
    EXPECT_EQ(status, c.status) << c.what;
  }

  SetNvm({{0x2C, 0x0005}});
  UINT16 caps = 0;
  EXPECT_EQ(merx_get_device_caps(&hw_, &caps), MERX_SUCCESS);
  EXPECT_EQ(caps, 0x0005);
  // SetNvm has just zeroed the counter, so this shows the capabilities cost exactly one word read.
  EXPECT_EQ(nvmReads, 1);
}

// ---------------------------------------------------------------------------
// NVM version.

TEST_F(MerxNvmTest, NvmVersionByGeneration) {
  const Words kWords = {{0x18, 0x3456}, {0x19, 0x789A},  {0x29, 0x5002},
                        {0x2A, 0x1234}, {0x2D, 0x0102},  {0x2E, 0x0304},
                        {0x17, 0x500},  {0x583, 0x0A0B}, {0x584, 0x0C0D}};
  struct Case {
    merx_mac_type type;
    UINT8 major, id, fw_major, fw_id;
    UINT16 minor, fw_minor;
  };
  // The version splits into a top digit, two middle digits and a low digit. The T311 takes it from
  // word 0x2A: 0x1234 gives 1, 0x23 and 4. The T314 and T315 take it from word 0x18: 0x3456 gives
  // 3, 0x45 and 6; their PHY firmware version comes from 0x19 in the same way. The other two types
  // report zeros.
  const Case cases[] = {
      {merx_mac_T312EB, 0, 0, 0, 0, 0, 0},
      {merx_mac_T311EB, 0x1, 0x4, 0, 0, 0x23, 0},
      {merx_mac_T314, 0x3, 0x6, 0x7, 0xA, 0x45, 0x89},
      {merx_mac_T315EM_a, 0x3, 0x6, 0x7, 0xA, 0x45, 0x89},
      {merx_mac_T314_vf, 0, 0, 0, 0, 0, 0},
  };
  SetNvm(kWords);
  for (const Case& c : cases) {
    hw_.mac.type = c.type;
    merx_nvm_version version;
    // The 0x5A fill makes any field the function fails to write stand out, including those
    // expected to be 0.
    std::memset(&version, 0x5A, sizeof(version));
    merx_get_nvm_version(&hw_, &version);
    EXPECT_EQ(version.nvm_major, c.major) << c.type;
    EXPECT_EQ(version.nvm_minor, c.minor) << c.type;
    EXPECT_EQ(version.nvm_id, c.id) << c.type;
    EXPECT_EQ(version.phy_fw_maj, c.fw_major) << c.type;
    EXPECT_EQ(version.phy_fw_min, c.fw_minor) << c.type;
    EXPECT_EQ(version.phy_fw_id, c.fw_id) << c.type;
    // The same on every type.
    EXPECT_EQ(version.etk_id, 0x01020304u) << c.type;
    // Word 0x29 holds 0x5002: the top digit is the major number and the low end the minor.
    EXPECT_EQ(version.devstart_major, 5) << c.type;
    EXPECT_EQ(version.devstart_minor, 2) << c.type;
    EXPECT_EQ(version.oem_specific, 0x1234) << c.type;
    EXPECT_TRUE(version.or_valid) << c.type;
    EXPECT_EQ(version.or_major, 0x0A) << c.type;
    // The build number straddles two words, the low byte of 0x583 and the high byte of 0x584:
    // 0x0A0B and 0x0C0D give 0x0B0C.
    EXPECT_EQ(version.or_build, 0x0B0C) << c.type;
    EXPECT_EQ(version.or_patch, 0x0D) << c.type;
  }
}

TEST_F(MerxNvmTest, NvmVersionReleaseTagOrderAndAbsentOptionRom) {
  struct Case {
    const char* what;
    Words words;
    UINT32 etk;
    bool option_rom;
  };
  // Normally word 0x2D is the upper half of the tag and 0x2E the lower. Bit 15 set in 0x2E swaps
  // them, so 0x0102 and 0x8004 give 0x80040102. The option-ROM version counts as absent when
  // either of its words is 0 or its block pointer is erased.
  const Case cases[] = {
      {"second half bit 15 set, option-ROM build word 0",
       {{0x2D, 0x0102}, {0x2E, 0x8004}, {0x17, 0x500}, {0x583, 0x0A0B}, {0x584, 0}},
       0x80040102,
       false},
      {"halves erased", {}, 0xFFFFFFFF, false},
      {"option-ROM word 0",
       {{0x2D, 0x0102}, {0x2E, 0x0304}, {0x17, 0x500}, {0x583, 0}, {0x584, 1}},
       0x01020304,
       false},
  };
  for (const Case& c : cases) {
    SetNvm(c.words);
    merx_nvm_version version{};
    merx_get_nvm_version(&hw_, &version);
    EXPECT_EQ(version.etk_id, c.etk) << c.what;
    EXPECT_EQ(version.or_valid, c.option_rom) << c.what;
    EXPECT_EQ(version.or_major, 0) << c.what;
    // No PHY answers on the card's SFP ports: its version counts as 0xFFFF.
    EXPECT_EQ(version.phy_vend_maj, 0xFF) << c.what;
    EXPECT_EQ(version.phy_vend_min, 0xFF) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Thermal sensor.

// Configuration: two sensors, type 0, hysteresis 5; sensor 0 at index 1,
// location 2, threshold 100; sensor 1 at index 3, location 0, threshold 90.
const Words kThermal = {{0x26, 0x600},
                        {0x600, 5 << 6 | 2},
                        {0x601, 2 << 10 | 1 << 8 | 100},
                        {0x602, 0 << 10 | 3 << 8 | 90}};

TEST_F(MerxNvmTest, ThermalThresholdsFromTheNvm) {
  SetNvm(kThermal);
  // A stale location is planted here because sensor 1 has location 0 in the NVM; only clearing the
  // old data can bring this back to 0.
  hw_.mac.thermal_sensor_data.sensor[1].location = 9;
  ASSERT_EQ(merx_init_thermal_sensor_thresh(&hw_), MERX_SUCCESS);
  const merx_thermal_diode_data& first = hw_.mac.thermal_sensor_data.sensor[0];
  EXPECT_EQ(first.location, 2);
  EXPECT_EQ(first.caution_thresh, 100);
  // The caution threshold less the hysteresis: 100 - 5.
  EXPECT_EQ(first.max_op_thresh, 95);
  EXPECT_EQ(hw_.mac.thermal_sensor_data.sensor[1].location, 0) << "cleared, location 0";
}

TEST_F(MerxNvmTest, ThermalFunctionsApplyOnlyToT312Port0WithASupportedSensor) {
  struct Case {
    const char* what;
    Words words;
    UINT32 port;
    merx_mac_type type;
    bool reads;
  };
  Words otherType = kThermal;
  // In the block's first word the sensor count is in the low three bits and the type starts at bit
  // 3, so this is two sensors of type 1.
  otherType[0x600] = 1 << 3 | 2;
  // The last field tells how far the functions get. The wrong port or generation is refused before
  // any NVM read, whereas a missing block or other sensor type can only be found by reading.
  const Case cases[] = {
      {"port 1", kThermal, 1, merx_mac_T312EB, false},
      {"T314", kThermal, 0, merx_mac_T314, false},
      {"no block", {}, 0, merx_mac_T312EB, true},
      {"sensor type 1", otherType, 0, merx_mac_T312EB, true},
  };
  for (const Case& c : cases) {
    SetNvm(c.words);
    merx_hw& hw = records_[c.port];
    hw.mac.type = c.type;
    EXPECT_EQ(merx_init_thermal_sensor_thresh(&hw), MERX_OP_NOT_AVAILABLE) << c.what;
    EXPECT_EQ(merx_get_thermal_sensor_data(&hw), MERX_OP_NOT_AVAILABLE) << c.what;
    // The counter covers both calls above, so a case marked false proves that neither of them read
    // a word.
    EXPECT_EQ(nvmReads != 0, c.reads) << c.what;
  }
}

TEST_F(MerxNvmTest, ThermalDataReadsTheSensorsThatHaveALocation) {
  // Without a location nothing is read from the sensor.
  Words unplaced = kThermal;
  // Drops the location bits, from bit 10 up, and keeps index 1 and threshold 100. Sensor 1 already
  // has location 0, so no sensor is left to read and the call still succeeds.
  unplaced[0x601] = 1 << 8 | 100;
  SetNvm(unplaced);
  EXPECT_EQ(merx_get_thermal_sensor_data(&hw_), MERX_SUCCESS);

  // Sensor 0's diode 1 on the board's sensor.
  SetNvm(kThermal);
  // The index in bits 8 and 9 of the configuration word picks the diode, while the result is
  // stored by configuration order: diode 1's reading lands in sensor[0].
  model().thermalSensor().SetTemperature(1, 42);
  EXPECT_EQ(merx_get_thermal_sensor_data(&hw_), MERX_SUCCESS);
  EXPECT_EQ(hw_.mac.thermal_sensor_data.sensor[0].temp, 42);

  // A sensor that does not answer: the I2C read fails.
  HwxEnableDebugPrint(HWX_DEBUG_MASK_DETAIL);
  // Debug output is already on at this point, since the last check looks for the failure message
  // in the driver's log.
  model().thermalSensor().Silence(true);
  EXPECT_EQ(merx_get_thermal_sensor_data(&hw_), MERX_ERR_I2C);
  EXPECT_NE(DriverLog().find("I2C byte read error.\n"), std::string::npos);
}

}  // namespace
