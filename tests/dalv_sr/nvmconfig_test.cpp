// The 40G adapter's NVM configuration records: the feature-configuration
// module decoded from images and the device and written into images,
// firmware's configuration commands over the tools queue, the ANVM question
// and the part number.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_nvmconfig_i.h"

// Records compare field by field (found by lookup in the record's own
// namespace).
bool operator==(const HWX_DALV_FCID& a, const HWX_DALV_FCID& b) {
  // Compares the raw bytes of the two records, so padding, if the record had it, would count as
  // well.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

namespace dalv_nvmconfig {

using dalvtest::DalvAdapterTest;
using dalvtest::kToolFlags;

// Each value tells its record and its place: the high digit is the record, the low digit the
// field. In an image kFirst becomes the words 0x0102 and 0x0304, so a swapped byte or a shifted
// record shows at once.
constexpr HWX_DALV_FCID kFirst = {0x01, 0x02, 0x03, 0x04};
constexpr HWX_DALV_FCID kSecond = {0x11, 0x12, 0x13, 0x14};
constexpr HWX_DALV_FCID kThird = {0x21, 0x22, 0x23, 0x24};

// An image whose pointer word 0x49 is pointer, with a module of the given
// records at module.
std::vector<UINT16> Image(UINT32 size, UINT16 pointer, UINT32 module,
                          std::vector<HWX_DALV_FCID> records) {
  // The pointer is stored without a bounds check, so size must be above 0x49.
  std::vector<UINT16> image(size, 0);
  image[0x49] = pointer;
  // The module's first word is its length in words, two per record: three records give 6. A module
  // that starts past the end is left out, while the pointer still names it.
  if (module < size) image[module] = static_cast<UINT16>(2 * records.size());
  // Records that fall past the image are cut off with it.
  for (UINT32 i = 0; i < records.size(); ++i) {
    // Record i follows the length word and the i records before it: with the module at 0x80,
    // record 1 takes words 0x83 and 0x84.
    const UINT32 at = module + 1 + 2 * i;
    const UINT16 words[] = {
        static_cast<UINT16>(records[i].FeatureMajor << 8 | records[i].FeatureMinor),
        static_cast<UINT16>(records[i].ConfigurationMajor << 8 | records[i].ConfigurationMinor)};
    // The two words are checked one by one, so a record can be cut in half: an image of 0x84 words
    // keeps record 1's word at 0x83 and loses the one at 0x84.
    for (UINT32 w = 0; w < 2; ++w)
      if (at + w < size) image[at + w] = words[w];
  }
  return image;
}

class DalvNvmConfigTest : public DalvAdapterTest {};

TEST(DalvNvmConfigImage, RecordsAreReadFromAnImage) {
  struct Case {
    const char* name;
    std::vector<UINT16> image;
    bool array;
    UINT32 capacity;
    HWX_STATUS status;
    UINT32 count;
  };
  // A pointer with its top bit set counts in units of 2,048 words: 0x8003 is 3 * 2,048 = word
  // 6,144, inside an image of 0x1900 (6,400) words but far past one of 0x100. In the image of 0x84
  // words only the first record is whole, so the read fails with a count of 1.
  const Case cases[] = {
      {"pointer 0x7FFF", Image(0x100, 0x7FFF, 0x80, {kFirst}), true, 4,
       HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"pointer 0xFFFF", Image(0x100, 0xFFFF, 0x80, {kFirst}), true, 4,
       HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW, 0},
      {"pointer 0x8003: word 6,144", Image(0x1900, 0x8003, 6144, {kFirst, kSecond}), true, 4,
       HWX_STATUS_SUCCESS, 2},
      {"the count without an array", Image(0x100, 0x80, 0x80, {kFirst, kSecond, kThird}), false, 0,
       HWX_STATUS_SUCCESS, 3},
      {"too small an array", Image(0x100, 0x80, 0x80, {kFirst, kSecond, kThird}), true, 2,
       HWX_STATUS_NOT_ENOUGH_SPACE, 3},
      {"a module past the image", Image(0x100, 0x8003, 6144, {}), true, 4,
       HWX_STATUS_FLASH_IMAGE_BAD, 0},
      {"records past the image", Image(0x84, 0x80, 0x80, {kFirst, kSecond}), true, 4,
       HWX_STATUS_FLASH_IMAGE_BAD, 1},
      {"no records", Image(0x100, 0x80, 0x80, {}), true, 4, HWX_STATUS_SUCCESS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UINT16> image = c.image;
    std::vector<HWX_DALV_FCID> records(4);
    // The count goes in as the array's capacity and comes back as the number of records. With room
    // for 2 and a module of 3 the call fails and still reports 3, so a caller can learn the size
    // it needs.
    UINT32 count = c.capacity;
    // The adapter handle is null here: the image alone has to be enough for decoding.
    EXPECT_EQ(
        _HwxDalvReadNvmConfigFromBuffer(nullptr, image.data(), static_cast<UINT32>(image.size()),
                                        c.array ? records.data() : nullptr, &count),
        c.status);
    EXPECT_EQ(count, c.count);
    // Of the cases above only the one with pointer 0x8003 gets past this test, which is why the
    // last record must be kSecond. The test for zero also keeps c.count - 1 from wrapping.
    if (c.status == HWX_STATUS_SUCCESS && c.array && c.count > 0) {
      EXPECT_EQ(records[0], kFirst);
      EXPECT_EQ(records[c.count - 1], kSecond);
    }
  }
}

TEST(DalvNvmConfigImage, RecordsAreWrittenIntoAnImage) {
  const std::vector<HWX_DALV_FCID> two = {kFirst, kSecond};
  const std::vector<HWX_DALV_FCID> three = {kFirst, kSecond, kThird};
  // Three into room for two: refused, the image as it was.
  std::vector<UINT16> image = Image(0x100, 0x80, 0x80, {kThird, kThird});
  const std::vector<UINT16> before = image;
  std::vector<HWX_DALV_FCID> records = three;
  // Room is what the module's length word already grants, not the free words behind it: a length
  // of 4 holds two records, and three would need 6.
  EXPECT_EQ(_HwxDalvWriteNvmConfigToBuffer(nullptr, image.data(), 0x100, records.data(), 3),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(image, before);
  // Two into room for three: the module shrinks to them.
  image = Image(0x100, 0x80, 0x80, three);
  records = two;
  EXPECT_EQ(_HwxDalvWriteNvmConfigToBuffer(nullptr, image.data(), 0x100, records.data(), 2),
            HWX_STATUS_SUCCESS);
  // The length drops from 6 to 4, and the two records fill words 0x81 to 0x84, major byte high.
  EXPECT_EQ(image[0x80], 4);
  EXPECT_EQ(image[0x81], 0x0102);
  EXPECT_EQ(image[0x82], 0x0304);
  EXPECT_EQ(image[0x84], 0x1314);
  // Room for four is offered, so the count of 2 below can only come from the shortened length
  // word.
  UINT32 count = 4;
  std::vector<HWX_DALV_FCID> back(4);
  EXPECT_EQ(_HwxDalvReadNvmConfigFromBuffer(nullptr, image.data(), 0x100, back.data(), &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(back[1], kSecond);
  // The module is still laid out at 0x80, but with its pointer blank the write has to be refused.
  image = Image(0x100, 0xFFFF, 0x80, three);
  EXPECT_EQ(_HwxDalvWriteNvmConfigToBuffer(nullptr, image.data(), 0x100, records.data(), 2),
            HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
}

// The default NVM with some words replaced; word numbers are not checked against its size.
std::vector<uint16_t> Nvm(std::initializer_list<std::pair<UINT32, uint16_t>> words) {
  std::vector<uint16_t> nvm = hwxsim::T401DefaultNvm();
  for (const auto& [word, value] : words) nvm[word] = value;
  return nvm;
}

TEST_F(DalvNvmConfigTest, RecordsAreReadFromTheDevice) {
  Build({.nvm = Nvm({{0x49, 0x0300},
                     {0x300, 4},
                     {0x301, 0x0102},
                     {0x302, 0x0304},
                     {0x303, 0x1112},
                     {0x304, 0x1314}})});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  // Without an array the call only reports the count. The 2 it leaves in count is then the
  // capacity passed to the next call.
  UINT32 count = 0;
  EXPECT_EQ(_HwxDalvReadNvmConfig(handle, nullptr, &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 2u);
  std::vector<HWX_DALV_FCID> records(2);
  EXPECT_EQ(_HwxDalvReadNvmConfig(handle, records.data(), &count), HWX_STATUS_SUCCESS);
  EXPECT_EQ(records[0], kFirst);
  EXPECT_EQ(records[1], kSecond);
  // Room for one of two records: the call fails, and count is raised from 1 to the 2 that are
  // needed.
  count = 1;
  EXPECT_EQ(_HwxDalvReadNvmConfig(handle, records.data(), &count), HWX_STATUS_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 2u);

  // A pointer word that cannot be read ends it: no records from word 1 on.
  model().NeverFinishShadowControl(true);
  // Both ways to a word are closed, the shadow-RAM registers above and firmware's read command
  // here. The count starts at 2 to show that the failure resets it to 0.
  model().adminQueueFaults().Fail(0x0701, hwxsim::T401Firmware::kEinval);
  count = 2;
  EXPECT_EQ(_HwxDalvReadNvmConfig(handle, records.data(), &count), HWX_STATUS_EEPROM_READ_FAILED);
  EXPECT_EQ(count, 0u);
}

// Firmware's records by ID or all of them, over the tools queue.
TEST_F(DalvNvmConfigTest, FirmwareReadsAndWritesRecordsById) {
  // Two modules, each a length word of 4 and two records of two words: feature records at 0x300,
  // and immediate fields as pairs of ID and value at 0x400.
  Build({.nvm = Nvm({{0x2B, 0x4001},
                     {0x49, 0x0300},
                     {0x300, 4},
                     {0x301, 0x0102},
                     {0x302, 0x0304},
                     {0x303, 0x1112},
                     {0x304, 0x1314},
                     {0x4E, 0x0400},
                     {0x400, 4},
                     {0x401, 0x3C},
                     {0x402, 0xAAAA},
                     {0x403, 0x3D},
                     {0x404, 0xBBBB}})});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  HWX_DALV_IMMEDIATE_FIELD_RECORD field{
      .FieldId = 0x3D, .Reserved = 0, .Value = 0x1234, .Zero = {}};
  EXPECT_EQ(HwxWriteNvmImmediateFields(handle, reinterpret_cast<UINT8*>(&field), sizeof field, 1),
            HWX_STATUS_SUCCESS);
  // Field 0x3D's value lies at 0x404, right after its ID. The value of its neighbour 0x3C at 0x402
  // must stay as it was.
  EXPECT_EQ(model().shadowRam()[0x404], 0x1234);
  EXPECT_EQ(model().shadowRam()[0x402], 0xAAAA);

  // ID 0 asks for all the records, and a real ID for that one alone, which then lands in the first
  // element.
  HWX_DALV_IMMEDIATE_FIELD_RECORD fields[2] = {};
  UINT16 count = 0;
  EXPECT_EQ(
      HwxReadNvmImmediateFields(handle, 0, reinterpret_cast<UINT8*>(fields), sizeof fields, &count),
      HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(fields[1].Value, 0x1234);
  EXPECT_EQ(HwxReadNvmImmediateFields(handle, 0x3C, reinterpret_cast<UINT8*>(fields),
                                      sizeof fields[0], &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(fields[0].Value, 0xAAAA);

  // Feature records come back as plain words, two per record, so features[2] is the first word of
  // the second record.
  UINT16 features[4] = {};
  EXPECT_EQ(HwxReadNvmFeatureConfig(handle, 0, reinterpret_cast<UINT8*>(features), sizeof features,
                                    &count),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(features[2], 0x1112);
  // The first word picks the record and the second is its new content: 0x1112 matches word 0x303,
  // so 0x5555 goes to 0x304.
  UINT16 change[2] = {0x1112, 0x5555};
  EXPECT_EQ(HwxWriteNvmFeatureConfig(handle, reinterpret_cast<UINT8*>(change), sizeof change, 1),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().shadowRam()[0x304], 0x5555);
  EXPECT_EQ(HwxReadNvmFeatureConfig(handle, 0x0777, reinterpret_cast<UINT8*>(features),
                                    sizeof features, &count),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED)
      << "no such record";
}

TEST_F(DalvNvmConfigTest, AnvmByChipDeviceAndPointers) {
  const std::vector<uint16_t> valid = Nvm({{0x49, 0x300}, {0x4D, 0x310}, {0x4E, 0x320}});
  struct Case {
    const char* name;
    UINT16 device;
    std::vector<uint16_t> nvm;
    bool want;
  };
  // The first two cards share one NVM, so only the device ID can make their answers differ. The
  // third has the pointer at 0x4D blank and the other two set.
  const Case cases[] = {
      {"first chip, listed", 0x7401, valid, true},
      {"first chip, not listed", 0x740A, valid, false},
      {"no metadata", 0x7403, Nvm({{0x49, 0x300}, {0x4D, 0x7FFF}, {0x4E, 0x320}}), false},
      {"second chip", HWX_T404_DEVICE_ID, Nvm({}), true},
  };
  std::vector<hwxsim::T401Config> configs;
  for (const Case& c : cases) configs.push_back({.device = c.device, .nvm = c.nvm});
  BuildCards(configs);
  // Cards sit on consecutive buses in the order of their configurations, so case i is opened at
  // kFirstBus + i.
  for (UINT32 i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + i), nullptr, &handle,
                                   kToolFlags),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxIsAnvmSupported(handle) != FALSE, cases[i].want);
  }
}

// The part number on both chips: the first reads its words through the
// shadow-RAM registers, the second through firmware.
TEST_F(DalvNvmConfigTest, ThePartNumber) {
  // Word 0x16 points to the block at 0x300. Its length of 6 includes the length word itself,
  // leaving five words of two characters, high byte first: 0x3147 is "1G" and 0x2D30 is "-0".
  const std::vector<uint16_t> nvm = Nvm({{0x15, 0xFAFA},
                                         {0x16, 0x0300},
                                         {0x300, 6},
                                         {0x301, 0x3147},
                                         {0x302, 0x3332},
                                         {0x303, 0x3534},
                                         {0x304, 0x3736},
                                         {0x305, 0x2D30}});
  BuildCards({{.nvm = nvm}, {.device = HWX_T404_DEVICE_ID, .nvm = nvm}});
  for (UINT32 card = 0; card < 2; ++card) {
    SCOPED_TRACE(card);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + card), nullptr,
                                   &handle, kToolFlags),
              HWX_STATUS_SUCCESS);
    CHAR text[32] = {};
    UINT32 size = sizeof text;
    ASSERT_EQ(HwxReadPartNumberString(handle, text, &size), HWX_STATUS_SUCCESS);
    EXPECT_STREQ(text, "1G325476-0");
    // The two chips read by different ways, so both are made to fail, and the same error is
    // expected from either card.
    model(card).NeverFinishShadowControl(true);
    model(card).adminQueueFaults().Fail(0x0701, hwxsim::T401Firmware::kEinval);
    EXPECT_EQ(HwxReadPartNumberString(handle, text, &size), HWX_STATUS_EEPROM_READ_FAILED);
  }
}

}  // namespace dalv_nvmconfig
