// The 40G adapter's shadow RAM on the simulated card: sizes and bounds, word
// and buffer reads, word writes through firmware (with their completion
// events) and, with a blank NVM, through the shadow-RAM registers, the NVM
// ownership, the checksums, the release tag, the version text, the map and
// structure versions and the module pointer words.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "dalvadaptertest.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxids.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_flash_i.h"

namespace dalv_shadowram {

using dalvtest::DalvAdapterTest;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;

constexpr uint16_t kUpdate = 0x0703;
constexpr uint16_t kErase = 0x0702;
constexpr uint16_t kAcquire = 0x0008;
constexpr uint16_t kRelease = 0x0009;
constexpr UINT32 kWords = 0x8000;  // the simulated shadow RAM
constexpr UINT32 kChecksumWord = 0x3F;
constexpr uint64_t kSecond = 1000 * kMillisecond;

// The default image with some words replaced.
std::vector<uint16_t> Image(std::initializer_list<std::pair<UINT32, uint16_t>> words) {
  std::vector<uint16_t> image = hwxsim::T401DefaultNvm();
  for (const auto& [word, value] : words) image[word] = value;
  return image;
}

class DalvShadowRamTest : public DalvAdapterTest {
 protected:
  size_t Sent(uint16_t opcode) { return Opcodes().count(opcode); }
  // The adapter opened, and the NVM resource's requests and releases
  // counted from then on.
  HWX_ADAPTER_HANDLE OpenCounted() {
    HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
    acquiresBefore_ = Sent(kAcquire);
    releasesBefore_ = Sent(kRelease);
    return handle;
  }
  // Every ownership taken since the opening was given back.
  void ExpectOwnershipReturned() {
    EXPECT_EQ(Sent(kAcquire) - acquiresBefore_, Sent(kRelease) - releasesBefore_);
    EXPECT_FALSE(firmware().resourceHolder());
  }

 private:
  size_t acquiresBefore_ = 0;
  size_t releasesBefore_ = 0;
};

TEST_F(DalvShadowRamTest, TheSizeIsTheShadowRamsOnlyWithEepromAccess) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  UINT32 size = 0;
  EXPECT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, kWords);
  EXPECT_TRUE(handle->EepromInfo.Present);
  EXPECT_TRUE(handle->EepromInfo.Detected);
  EXPECT_EQ(handle->EepromInfo.Type, HWX_EEPROM_EMULATED);
  EXPECT_EQ(handle->EepromInfo.SizeInWords, kWords);
  EXPECT_EQ(_HwxDalvGetShadowRamSize(handle, nullptr), HWX_STATUS_INVALID_PARAMETER);

  // Without EEPROM access the size is 0 and every word is out of bounds.
  handle->InitFlags = HWX_INIT_FLAG_FLASH;
  size = 1;
  EXPECT_EQ(_HwxDalvGetShadowRamSize(handle, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0u);
  UINT16 value = 0;
  EXPECT_EQ(_HwxDalvReadShadowRam16(handle, 0, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxDalvWriteShadowRam16(handle, 0, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Sent(kAcquire), 0u) << "refused before ownership was asked for";
}

// The last word is the last one accepted; one past it is refused before
// anything is sent.
TEST_F(DalvShadowRamTest, WordAccessStopsAtTheLastWord) {
  Build();
  HWX_ADAPTER_HANDLE handle = OpenCounted();
  ASSERT_NE(handle, nullptr);
  model().shadowRam()[kWords - 1] = 0x1234;
  UINT16 value = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, kWords - 1, &value), HWX_STATUS_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  EXPECT_EQ(HwxWriteEeprom16(handle, kWords - 1, 0xBEEF), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().shadowRam()[kWords - 1], 0xBEEF);
  const size_t updates = Sent(kUpdate);
  const size_t acquires = Sent(kAcquire);
  EXPECT_EQ(HwxWriteEeprom16(handle, kWords, 1), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadEeprom16(handle, kWords, &value), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Sent(kUpdate), updates);
  EXPECT_EQ(Sent(kAcquire), acquires);

  // Buffers: the last word may be the buffer's last, not one more.
  std::vector<UINT16> words(3);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, kWords - 3, 3, words.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(words[2], 0xBEEF);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, kWords - 2, 3, words.data()),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 0, 0, words.data()), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 0xFFFFFFFF, 2, words.data()),
            HWX_STATUS_INVALID_PARAMETER)
      << "an index whose end wraps";
  // A buffer that spans sectors comes back whole.
  std::vector<UINT16> spanning(0x900);
  for (UINT32 i = 0; i < spanning.size(); ++i)
    model().shadowRam()[0x700 + i] = static_cast<uint16_t>(i);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 0x700, 0x900, spanning.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(spanning[0x8FF], 0x8FF);
  ExpectOwnershipReturned();
}

// Firmware's refusal of a read-only word is told apart from other write
// failures, and the ownership goes back on every path.
TEST_F(DalvShadowRamTest, AWriteTellsAReadOnlyWordFromOtherFailures) {
  Build({.readOnlyWords = {0x20}});
  HWX_ADAPTER_HANDLE handle = OpenCounted();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x20, 1), HWX_STATUS_READ_ONLY_WORD_WRITE_FAILED);
  EXPECT_EQ(model().shadowRam()[0x20], 0xFFFF);
  model().adminQueueFaults().Fail(kUpdate, hwxsim::T401Firmware::kEinval, 1);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x21, 1), HWX_STATUS_EEPROM_WRITE_FAILURE);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x21, 0x5A5A), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().shadowRam()[0x21], 0x5A5A);
  ExpectOwnershipReturned();
}

// Only the event of the update waited for ends the wait; silence ends it
// after 80 s of polls that found nothing, and so does a receive queue that
// fails every poll.
TEST_F(DalvShadowRamTest, TheCompletionWaitTakesOnlyItsOwnEvent) {
  Build();
  HWX_ADAPTER_HANDLE handle = OpenCounted();
  ASSERT_NE(handle, nullptr);
  model().PostOtherNvmEventsFirst(true);
  const uint64_t start = Now();
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x30, 0x1111), HWX_STATUS_SUCCESS);
  EXPECT_LT(Now() - start, kSecond);

  model().PostOtherNvmEventsFirst(false);
  model().DropEvents(true);
  const uint64_t silent = Now();
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x30, 0x2222), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_GE(Now() - silent, 80 * kSecond);
  EXPECT_LT(Now() - silent, 85 * kSecond);
  EXPECT_EQ(model().shadowRam()[0x30], 0x2222)
      << "firmware took the word; only its event is missing";
  ExpectOwnershipReturned();

  // A receive queue that fails every look ends the wait the same way.
  const UINT16 entries = hw(handle).aq.arq.count;
  hw(handle).aq.arq.count = 0;
  const uint64_t failing = Now();
  EXPECT_EQ(_HwxDalvWaitForNvmUpdateCompletion(handle, 0, 0x60, 2),
            HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
  EXPECT_GE(Now() - failing, 80 * kSecond);
  hw(handle).aq.arq.count = entries;
}

// With a blank NVM the word goes through the shadow-RAM registers, without
// firmware; a control register that never reports done is a write failure.
TEST_F(DalvShadowRamTest, ABlankNvmsWordGoesThroughTheRegisters) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  hw(handle).nvm.blank_nvm_mode = TRUE;
  const size_t sent = Opcodes().size();
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x4321, 0xCAFE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().shadowRam()[0x4321], 0xCAFE);
  model().NeverFinishShadowControl(true);
  EXPECT_EQ(HwxWriteEeprom16(handle, 0x4322, 0xCAFE), HWX_STATUS_EEPROM_WRITE_FAILURE);
  EXPECT_EQ(model().shadowRam()[0x4322], 0xFFFF);
  EXPECT_EQ(Opcodes().size(), sent) << "nothing went to firmware";
}

// The flash words a blank NVM's reads reach, in place of the card's direct
// flash reads.
std::map<UINT32, UINT16> blankFlashWords;
HWX_STATUS ReadBlankFlash16(HWX_ADAPTER_HANDLE, UINT32 byte, UINT16* value) {
  const auto word = blankFlashWords.find(byte);
  *value = word == blankFlashWords.end() ? 0xFFFF : word->second;
  return HWX_STATUS_SUCCESS;
}

// With a blank NVM a word is read from the valid basic bank in the flash:
// the one at 0 when only it is marked valid, else the one at 64 KB.
TEST_F(DalvShadowRamTest, ABlankNvmsWordsComeFromItsValidBank) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  hw(handle).nvm.blank_nvm_mode = TRUE;
  handle->NdiFunctions.HwxFuncReadFlash16 = &ReadBlankFlash16;
  struct Case {
    const char* name;
    UINT16 first;  // the banks' control words
    UINT16 second;
    HWX_STATUS status;
    UINT32 bank;
  };
  const Case cases[] = {
      {"the first valid", 0x0040, 0xFFFF, HWX_STATUS_SUCCESS, 0},
      {"the second valid", 0x0000, 0x0040, HWX_STATUS_SUCCESS, 0x10000},
      {"neither valid", 0x00FF, 0xFFFF, HWX_STATUS_SUCCESS, 0x10000},
      {"both valid", 0x0040, 0x0140, HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    blankFlashWords = {{0, c.first}, {0x10000, c.second}, {0x52, 0x1111}, {0x10052, 0x2222}};
    UINT32 bank = 0x55;
    EXPECT_EQ(_HwxDalvBlankFlashGetShadowRamPointer(handle, &bank), c.status);
    UINT16 map = 0;
    EXPECT_EQ(_HwxDalvReadWord(handle, 0x29, &map, nullptr, 0), c.status);
    if (c.status != HWX_STATUS_SUCCESS) continue;
    EXPECT_EQ(bank, c.bank);
    EXPECT_EQ(map, c.bank == 0 ? 0x1111 : 0x2222);
  }
}

// Ownership: refused by firmware (0xC86A0A02, and the tools queue's
// reference given back), forgiven in debug mode, nothing in blank mode.
TEST_F(DalvShadowRamTest, OwnershipIsRefusedForgivenOrNotNeeded) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  firmware().HoldResource(hwxsim::T401Firmware::kForever);
  struct Case {
    const char* name;
    bool debug;
    bool blank;
    HWX_STATUS want;
    bool asks;  // firmware is asked for the resource
  };
  const Case cases[] = {
      {"refused", false, false, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED, true},
      {"debug mode", true, false, HWX_STATUS_SUCCESS, true},
      {"blank NVM", false, true, HWX_STATUS_SUCCESS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dalv(handle).IsDebugModeOn = c.debug;
    hw(handle).nvm.blank_nvm_mode = c.blank;
    const INT32 references = dalv(handle).ToolsAqReferenceCounter;
    const size_t asked = Sent(kAcquire);
    EXPECT_EQ(_HwxDalvAcquireFlashOwnership(handle, TRUE), c.want);
    EXPECT_EQ(Sent(kAcquire) > asked, c.asks);
    EXPECT_EQ(_HwxDalvReleaseFlashOwnership(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(dalv(handle).ToolsAqReferenceCounter, references);
  }
  dalv(handle).IsDebugModeOn = FALSE;
  hw(handle).nvm.blank_nvm_mode = FALSE;
  UINT16 value = 0;
  EXPECT_EQ(HwxReadEeprom16(handle, 0, &value), HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED);
}

// The checksum made by the update holds in the bank firmware commits, and
// that bank is the one loaded at the next power-up.
// On both chips: the first reads the words it sums through the shadow-RAM
// registers, the second through firmware.
TEST_F(DalvShadowRamTest, AChecksumUpdateIsCommittedToTheOtherBank) {
  BuildCards({{}, {.device = HWX_T404_DEVICE_ID}});
  for (UINT32 card = 0; card < 2; ++card) {
    SCOPED_TRACE(card);
    hwxsim::T401Model& nic = model(card);
    HWX_ADAPTER_HANDLE handle = nullptr;
    ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + card), nullptr,
                                   &handle, kToolFlags),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
    ASSERT_EQ(HwxWriteEeprom16(handle, 0x30, 0x1234), HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_MANAGEABILITY_CRC_FAILED);
    UINT16 checksum = 0;
    EXPECT_EQ(HwxCalculateEepromChecksum(handle, &checksum), HWX_STATUS_SUCCESS);
    EXPECT_NE(checksum, nic.shadowRam()[kChecksumWord]);
    EXPECT_EQ(HwxUpdateEepromChecksum(handle), HWX_STATUS_SUCCESS);
    EXPECT_EQ(nic.shadowRam()[kChecksumWord], checksum);
    EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
    EXPECT_FALSE(nic.firmware().resourceHolder()) << "ownership given back";

    ASSERT_EQ(nic.loadedBank(), 0);
    Advance(5 * kSecond);
    nic.PowerChanged(false);
    nic.PowerChanged(true);
    EXPECT_EQ(nic.loadedBank(), 1) << "the bank committed";
    EXPECT_EQ(nic.shadowRam()[kChecksumWord], checksum);
    EXPECT_EQ(nic.shadowRam()[0x30], 0x1234);
  }
}

TEST_F(DalvShadowRamTest, TheReleaseTagAndTheVersionText) {
  Build({.nvm = Image({{0x18, 0x1A05}, {0x29, 0x2011}})});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  UINT32 tag = 0;
  EXPECT_EQ(HwxReadReltagId(handle, &tag), HWX_STATUS_SUCCESS);
  EXPECT_EQ(tag, 0x80000001u);
  EXPECT_EQ(HwxWriteReltagId(handle, 0x12345678), HWX_STATUS_SUCCESS);
  EXPECT_EQ(model().shadowRam()[0x2D], 0x5678);
  EXPECT_EQ(model().shadowRam()[0x2E], 0x1234);
  EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS) << "the checksum followed";

  CHAR version[64];
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(HwxGetEepromVersion(handle, version), HWX_STATUS_SUCCESS);
  EXPECT_STREQ(version, "1.05 MAP2.11");

  UINT32 offset = 0;
  EXPECT_EQ(_HwxDalvGetOriginalReltagIdOffset(&offset), HWX_STATUS_SUCCESS);
  EXPECT_EQ(offset, 0x34u);
}

// The map and structure versions from the device or an image.
TEST_F(DalvShadowRamTest, MapAndStructureVersions) {
  Build({.nvm = Image({{0x29, 0xFFFF}, {0x2B, 0xFFFF}})});
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  UINT16 map = 0;
  UINT16 structure = 7;
  EXPECT_EQ(_HwxDalvGetNvmMapVersion(handle, &map, nullptr, nullptr, 0),
            HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE)
      << "a blank map word";
  EXPECT_EQ(_HwxDalvGetNvmMapVersion(handle, nullptr, &structure, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_EQ(structure, 0) << "a blank structure word is version 0";
  EXPECT_EQ(_HwxDalvGetNvmMapVersion(handle, nullptr, nullptr, nullptr, 0),
            HWX_STATUS_INVALID_PARAMETER);

  std::vector<UINT16> image(0x2C, 0);
  image[0x29] = 0x1095;
  image[0x2B] = 0x4001;
  EXPECT_EQ(_HwxDalvGetNvmMapVersion(handle, &map, &structure, image.data(), 0x2C),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(map, 0x1095);
  EXPECT_EQ(structure, 0x4001);
  EXPECT_EQ(_HwxDalvGetNvmMapVersion(handle, &map, &structure, image.data(), 0x2B),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE)
      << "the structure word lies past an image that short";
}

TEST_F(DalvShadowRamTest, PointerWordsDependOnTheChip) {
  BuildCards({{}, {.device = HWX_T404_DEVICE_ID}});
  HWX_ADAPTER_HANDLE first = Open(kToolFlags);
  HWX_ADAPTER_HANDLE second = nullptr;
  ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + 1), nullptr, &second,
                                 kToolFlags),
            HWX_STATUS_SUCCESS);
  ASSERT_NE(first, nullptr);
  UINT32 firstCount = 0;
  UINT32 secondCount = 0;
  for (UINT32 word = 0; word < 0x100; ++word) {
    firstCount += HwxIsEepromWordPointer(first, word) ? 1 : 0;
    secondCount += HwxIsEepromWordPointer(second, word) ? 1 : 0;
  }
  EXPECT_EQ(firstCount, 33u);
  EXPECT_EQ(secondCount, 32u);
  EXPECT_TRUE(HwxIsEepromWordPointer(first, 0x03));
  EXPECT_FALSE(HwxIsEepromWordPointer(second, 0x03));
  for (const UINT32 word : {0x04u, 0x0Fu, 0x3Au, 0x4Eu}) {
    EXPECT_TRUE(HwxIsEepromWordPointer(first, word)) << word;
    EXPECT_TRUE(HwxIsEepromWordPointer(second, word)) << word;
  }
  EXPECT_FALSE(HwxIsEepromWordPointer(first, 0x3F)) << "the checksum word";
}

TEST(DalvFlashSections, EachSectionHasItsPointerWord) {
  const std::pair<HWX_DALV_FLASH_SECTION_TYPE, UINT32> rows[] = {
      {HWX_DALV_FLASH_SECTION_RO_PCIR_REG_AUTO_LOAD, 0x06},
      {HWX_DALV_FLASH_SECTION_AUTO_GEN_PTRS, 0x07},
      {HWX_DALV_FLASH_SECTION_PCIE_ANALOG, 0x03},
      {HWX_DALV_FLASH_SECTION_2ND_FREE_AREA, 0x46},
      {HWX_DALV_FLASH_SECTION_4TH_FREE_AREA, 0x42},
      {HWX_DALV_FLASH_SECTION_FEATURE_CONFIGURATION, 0x49},
      {HWX_DALV_FLASH_SECTION_IMMEDIATE_FIELDS, 0x4E},
  };
  for (const auto& [section, word] : rows) {
    UINT32 offset = 0;
    EXPECT_EQ(_HwxDalvGetFlashSectionPointerOffset(section, &offset), HWX_STATUS_SUCCESS);
    EXPECT_EQ(offset, word) << section;
  }
  UINT32 offset = 0x55;
  EXPECT_EQ(
      _HwxDalvGetFlashSectionPointerOffset(static_cast<HWX_DALV_FLASH_SECTION_TYPE>(34), &offset),
      HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(offset, 0x55u);
}

// What the update tool does first (open with 0x60000000, ask the size, read
// words) changes nothing: no update, erase or shadow-RAM register write
// (the first chip reads its words through the same register).
TEST_F(DalvShadowRamTest, TheUpdateToolsReadsChangeNothing) {
  Build();
  const std::vector<uint16_t> before = model().shadowRam();
  HWX_ADAPTER_HANDLE handle = Open(kToolFlags);
  ASSERT_NE(handle, nullptr);
  machine_.log().Clear();
  UINT32 size = 0;
  ASSERT_EQ(HwxGetEepromSize(handle, &size), HWX_STATUS_SUCCESS);
  std::vector<UINT16> words(0x40);
  EXPECT_EQ(HwxReadEepromBuffer16(handle, 0, 0x40, words.data()), HWX_STATUS_SUCCESS);
  for (UINT32 word : {0x18u, 0x29u, 0x2Du, 0x7FFFu}) {
    UINT16 value = 0;
    EXPECT_EQ(HwxReadEeprom16(handle, word, &value), HWX_STATUS_SUCCESS);
    EXPECT_EQ(value, before[word]);
  }
  EXPECT_EQ(Sent(kUpdate) + Sent(kErase), 0u);
  EXPECT_EQ(model().shadowRam(), before);
  const auto changes = machine_.log().Filter([](const hwxsim::Operation& op) {
    return op.kind == hwxsim::OperationKind("flash-program") ||
           op.kind == hwxsim::OperationKind("flash-erase") ||
           (op.kind == hwxsim::OperationKind("mmio-write") && op.address == 0xB6110 &&
            (op.value & 0x20000000) != 0);
  });
  EXPECT_TRUE(changes.empty()) << "nothing programmed or erased, no shadow-RAM word written";
}

}  // namespace dalv_shadowram
