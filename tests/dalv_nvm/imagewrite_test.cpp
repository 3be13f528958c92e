// Whole shadow-RAM images written to simulated 40G cards with what belongs
// to the device kept: its addresses, module pointer words, PF allocations,
// feature configuration and protected blocks; the page loop's failures; the
// copy into a buffer; positions the image's own pointers put outside it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "allocation_i.h"
#include "dalvadaptertest.h"
#include "dalvnvmlayout.h"
#include "device_priv_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxids.h"
#include "module5/dalv_eeprom_i.h"
#include "module5/dalv_type.h"

namespace dalv_imagewrite {

using dalvtest::Layout;

using dalvtest::DalvAdapterTest;
using dalvtest::kMillisecond;
using dalvtest::kToolFlags;

constexpr UINT32 kWords = 0x8000;
constexpr UINT32 kChecksumWord = 0x3F;
constexpr uint16_t kUpdate = 0x0703;

std::set<UINT32> Range(UINT32 first, UINT32 count, UINT32 stride = 1, UINT32 each = 1) {
  std::set<UINT32> words;
  for (UINT32 i = 0; i < count; ++i)
    for (UINT32 w = 0; w < each; ++w) words.insert(first + stride * i + w);
  return words;
}

// The words the plain image write keeps from the device, by chip.
std::set<UINT32> KeptWords(bool first) {
  std::set<UINT32> kept = Range(0x160, 3);
  for (const auto& part : {Range(0x439, 16, 4, 3), Range(0x488, 16, 3, 3), Range(0x501, 16, 3, 3),
                           Range(0x170, 8), Range(0x180, 4, 2)})
    kept.insert(part.begin(), part.end());
  if (first)
    for (UINT32 entry = 0; entry < 4; ++entry) {
      const auto words = Range(0x300 + 0x10 * entry, 4);
      kept.insert(words.begin(), words.end());
    }
  for (const UINT32 pointer : {0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x40, 0x46})
    kept.insert(pointer);
  if (first) kept.insert(0x03);
  return kept;
}

bool InLayout(UINT32 word) {
  for (const auto& [at, value] : Layout())
    if (at == word) return true;
  return false;
}

// The device's NVM: the default one laid out, every kept word its own.
std::vector<uint16_t> DeviceNvm() {
  std::vector<uint16_t> words = hwxsim::T401DefaultNvm();
  for (const auto& [word, value] : Layout()) words[word] = value;
  for (const UINT32 word : KeptWords(true)) words[word] = static_cast<uint16_t>(0xD000 ^ word);
  for (const UINT32 word : {0x404u, 0x4C6u, 0x4C7u, 0x4C8u, 0x602u, 0x604u, 0x33u})
    words[word] = static_cast<uint16_t>(0xD000 ^ word);
  return words;
}

// A new image: the same layout, every other word its own.
std::vector<UINT16> NewImage() {
  std::vector<UINT16> image(kWords);
  for (UINT32 word = 0; word < kWords; ++word) image[word] = static_cast<UINT16>(0x5A00 ^ word);
  for (const auto& [word, value] : Layout()) image[word] = value;
  image[0] = hwxsim::T401DefaultNvm()[0];  // the bank's control word
  return image;
}

// The loaded shadow RAM: every kept word the device's, every other the new
// image's (the checksum apart); the first few differences reported.
void ExpectNewImageLoaded(const std::vector<uint16_t>& ram, const std::vector<uint16_t>& device,
                          const std::set<UINT32>& kept) {
  const std::vector<UINT16> fresh = NewImage();
  size_t wrong = 0;
  for (UINT32 word = 0; word < kWords && wrong < 5; ++word) {
    if (word == kChecksumWord) continue;
    const uint16_t expected = kept.count(word) != 0 ? device[word] : fresh[word];
    if (ram[word] != expected) {
      ++wrong;
      ADD_FAILURE() << "word 0x" << std::hex << word << ": 0x" << ram[word] << ", not 0x"
                    << expected << (InLayout(word) ? " (layout)" : "");
    }
  }
}

// The card's flash, for the direct flash reads a later layer brings
// (installed by the tests that need them).
hwxsim::T401Model* flashModel = nullptr;
HWX_STATUS ReadCardFlash16(HWX_ADAPTER_HANDLE, UINT32 byte, UINT16* value) {
  const auto bytes = flashModel->flash().bytes();
  *value = static_cast<UINT16>(bytes[byte] | bytes[byte + 1] << 8);
  return HWX_STATUS_SUCCESS;
}

class DalvImageWriteTest : public DalvAdapterTest {
 protected:
  HWX_ADAPTER_HANDLE OpenCard(UINT32 card) {
    HWX_ADAPTER_HANDLE handle = nullptr;
    EXPECT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + card), nullptr,
                                   &handle, kToolFlags),
              HWX_STATUS_SUCCESS);
    return handle;
  }
  size_t Updates() { return Opcodes().count(kUpdate); }
  void PowerCycle(hwxsim::T401Model& nic) {
    Advance(5000 * kMillisecond);
    nic.PowerChanged(false);
    nic.PowerChanged(true);
  }
};

// On each chip, a whole image keeps the device's addresses and pointer
// words; every other word is the image's, the checksum is valid, and a
// power cycle loads the same. With the PF-allocation and feature steps run
// on the image first, those words are kept too; the kept-configuration
// write also keeps the protected blocks (the plain word 0x33 here) and
// takes the image's pointer words.
TEST_F(DalvImageWriteTest, AWholeImageKeepsWhatBelongsToTheDevice) {
  const std::vector<uint16_t> device = DeviceNvm();
  BuildCards({{.nvm = device}, {.device = HWX_T404_DEVICE_ID, .nvm = device}});
  enum class Write { kPlain, kWithSteps, kKeepConfig };
  for (const Write write : {Write::kPlain, Write::kWithSteps, Write::kKeepConfig}) {
    for (UINT32 card = 0; card < 2; ++card) {
      SCOPED_TRACE(testing::Message() << "card " << card << " write " << static_cast<int>(write));
      hwxsim::T401Model& nic = model(card);
      std::copy(device.begin(), device.end(), nic.shadowRam().begin());
      HWX_ADAPTER_HANDLE handle = OpenCard(card);
      ASSERT_NE(handle, nullptr);
      std::vector<UINT16> image = NewImage();
      std::set<UINT32> kept = KeptWords(card == 0);
      switch (write) {
        case Write::kPlain:
          ASSERT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
                    HWX_STATUS_SUCCESS);
          break;
        case Write::kWithSteps:
          ASSERT_EQ(_HwxDalvPreserveMfpConfig(handle, image.data(), kWords), HWX_STATUS_SUCCESS);
          ASSERT_EQ(_HwxPreserveFeatureConfig(handle, image.data(), kWords), HWX_STATUS_SUCCESS);
          ASSERT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
                    HWX_STATUS_SUCCESS);
          kept.insert({0x404, 0x4C6, 0x4C7, 0x4C8, 0x602, 0x604});
          break;
        case Write::kKeepConfig:
          ASSERT_EQ(HwxWriteEepromImageKeepConfig(handle, image.data(), kWords, TRUE, nullptr,
                                                  dalv_type_all, nullptr, 0),
                    HWX_STATUS_SUCCESS);
          for (const UINT32 pointer : {0x03, 0x04, 0x05, 0x09, 0x0B, 0x0C, 0x0E, 0x0F, 0x40, 0x46})
            kept.erase(pointer);
          kept.insert(0x33);
          break;
      }
      EXPECT_EQ(HwxValidateEepromChecksum(handle), HWX_STATUS_SUCCESS);
      EXPECT_FALSE(nic.firmware().resourceHolder()) << "ownership given back";
      EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
      PowerCycle(nic);
      ExpectNewImageLoaded(nic.shadowRam(), device, kept);
    }
  }
}

// Firmware refusing the fifth update (the fifth page, and then its first
// word): that failure is answered, nothing is committed, and after a power
// cycle the NVM is the old one.
TEST_F(DalvImageWriteTest, AFailedPageLeavesTheOldImageValid) {
  const std::vector<uint16_t> device = DeviceNvm();
  Build({.nvm = device});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  firmware().RefuseUpdatesAfter(4);
  std::vector<UINT16> image = NewImage();
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
            HWX_STATUS_EEPROM_WRITE_FAILURE);
  EXPECT_EQ(Updates(), 6u) << "four pages, the fifth, its first word; no checksum update";
  EXPECT_FALSE(firmware().resourceHolder());
  firmware().RefuseUpdatesAfter(std::nullopt);
  EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
  PowerCycle(model());
  EXPECT_EQ(model().loadedBank(), 0);
  EXPECT_TRUE(model().shadowRam() == device) << "the old image";
}

// An image whose MAC table pointer lies past its end: refused before
// anything is written to it or to the device.
TEST_F(DalvImageWriteTest, AnImagePointingPastItsEndIsRefused) {
  Build({.nvm = DeviceNvm()});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> image = NewImage();
  image[0x48] = kWords - 0x10;
  const std::vector<uint16_t> before = model().shadowRam();
  const size_t updates = Updates();
  EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(Updates(), updates);
  EXPECT_TRUE(model().shadowRam() == before);
  // The steps that read positions from the image's pointers say the same.
  EXPECT_EQ(_HwxDalvPreserveMfpConfig(handle, image.data(), kWords),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  image = NewImage();
  image[0x22F] = 0x7FFE;  // the first 40 Gb sub-section at the image's end
  EXPECT_EQ(_HwxDalvPreserve40gMacAddresses(handle, image.data(), kWords),
            HWX_STATUS_EEPROM_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(image[0x7FFE], NewImage()[0x7FFE]);
}

// With a blank NVM the 40 Gb entries are copied from the valid bank in the
// flash.
TEST_F(DalvImageWriteTest, ABlankNvmsFortyGbEntriesComeFromItsValidBank) {
  const std::vector<uint16_t> device = DeviceNvm();
  Build({.nvm = device});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  flashModel = &model();
  hw(handle).nvm.blank_nvm_mode = TRUE;
  handle->NdiFunctions.HwxFuncReadFlash16 = &ReadCardFlash16;
  model().shadowRam().assign(kWords, 0xFFFF);  // nothing to be had there
  std::vector<UINT16> image = NewImage();
  EXPECT_EQ(_HwxDalvPreserve40gMacAddresses(handle, image.data(), kWords), HWX_STATUS_SUCCESS);
  for (UINT32 entry = 0; entry < 4; ++entry)
    for (UINT32 word = 0x300 + 0x10 * entry; word < 0x304 + 0x10 * entry; ++word)
      EXPECT_EQ(image[word], device[word]) << std::hex << word;
  hw(handle).nvm.blank_nvm_mode = FALSE;
}

// The page loop's fallback writes only the words that differ from the
// current image; a larger image is written only to the device's size.
TEST_F(DalvImageWriteTest, ThePageLoopsEdges) {
  Build({.nvm = DeviceNvm()});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> small(8);
  for (UINT32 i = 0; i < 8; ++i) small[i] = model().shadowRam()[i];
  small[5] = 0x1234;
  std::vector<UINT16> current(small);
  current[5] = model().shadowRam()[5];
  struct Case {
    const char* name;
    UINT16* current;
    size_t updates;  // the refused page, its words, the checksum
  };
  const Case cases[] = {{"no current image: every word", nullptr, 1 + 8 + 1},
                        {"the word that differs", current.data(), 1 + 1 + 1},
                        {"an equal current image: none", small.data(), 1 + 0 + 1}};
  for (const Case& c : cases) {
    model().adminQueueFaults().Fail(kUpdate, hwxsim::T401Firmware::kEinval, 1);
    const size_t before = Updates();
    EXPECT_EQ(HwxWriteSharedEepromImage(handle, small.data(), 8, TRUE, TRUE, c.current),
              HWX_STATUS_SUCCESS)
        << c.name;
    EXPECT_EQ(Updates() - before, c.updates) << c.name;
    EXPECT_EQ(model().shadowRam()[5], 0x1234) << c.name;
  }

  std::vector<UINT16> large = NewImage();
  large.resize(kWords + 0x1000, 0x7777);
  const size_t before = Updates();
  EXPECT_EQ(HwxWriteEepromImage(handle, large.data(), kWords + 0x1000, TRUE, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(Updates() - before, 16u + 1u);
  EXPECT_EQ(model().shadowRam()[kWords - 1], large[kWords - 1]);

  // Without EEPROM access nothing is sent.
  handle->InitFlags &= ~HWX_INIT_FLAG_EEPROM;
  EXPECT_EQ(HwxWriteSharedEepromImage(handle, small.data(), 8, TRUE, TRUE, nullptr),
            HWX_STATUS_RESOURCE_UNAVAILABLE);
}

// The merge of protected blocks: a caller's list always matches and only
// brings the device's words in; lists of the function's own need blocks
// and equal sizes.
TEST_F(DalvImageWriteTest, ProtectedBlocksAreMergedOrRefused) {
  std::vector<uint16_t> device = DeviceNvm();
  device[0x37] = 0x700;  // the PXE VLAN block: 3 words
  device[0x700] = 2;
  device[0x701] = 0xD701;
  Build({.nvm = device});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);

  std::vector<UINT16> image = NewImage();
  image[0x37] = 0x700;
  image[0x700] = 2;
  dalv_eeprom_protected_block supplied{0x50, dalv_type_user, FALSE, 0, 2, 0xFF00, nullptr};
  EXPECT_EQ(HwxWriteEepromImageKeepConfig(handle, image.data(), kWords, FALSE, nullptr,
                                          dalv_type_all, &supplied, 1),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(image[0x50], device[0x50]);
  EXPECT_EQ(image[0x51], device[0x51]);
  ASSERT_NE(supplied.buffer, nullptr) << "the saved words stay with the caller's entry";
  EXPECT_EQ(supplied.buffer[0], device[0x50]);
  _HwxFreeMemory(supplied.buffer, __FILE__, __LINE__);

  struct Case {
    const char* name;
    UINT32 mask;
    UINT16 imageSize;  // the image's PXE VLAN size word
    HWX_STATUS status;
  };
  const Case cases[] = {
      {"the blocks merged", dalv_type_all, 2, HWX_STATUS_SUCCESS},
      {"no blocks of the mask", dalv_type_mac_address, 2, HWX_STATUS_NOT_IMPLEMENTED},
      {"a block's size differs", dalv_type_all, 5, HWX_STATUS_EEPROM_MERGE_FAILED},
  };
  for (const Case& c : cases) {
    image = NewImage();
    image[0x37] = 0x700;
    image[0x700] = c.imageSize;
    EXPECT_EQ(HwxWriteEepromImageKeepConfig(handle, image.data(), kWords, FALSE, nullptr, c.mask,
                                            nullptr, 0),
              c.status)
        << c.name;
    if (c.status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(image[0x33], device[0x33]) << c.name;
      EXPECT_EQ(image[0x701], device[0x701]) << c.name;
    }
  }
  EXPECT_FALSE(firmware().resourceHolder());
}

// Into a buffer: the device's addresses first; a device port address that
// the image gives another PF becomes the port's main PF's image address;
// the copy stops at the shorter of the two.
TEST_F(DalvImageWriteTest, IntoABufferWithThePortRule) {
  // Port 0's address on the device (0x170, 0x171, 0x180) is PF 1's LAN
  // address (0x43D-0x43F), which the image takes from the device.
  std::vector<uint16_t> device = DeviceNvm();
  device[0x170] = device[0x43D];
  device[0x171] = device[0x43E];
  device[0x180] = device[0x43F];
  Build({.nvm = device});
  HWX_ADAPTER_HANDLE handle = OpenCard(0);
  ASSERT_NE(handle, nullptr);
  std::vector<UINT16> image = NewImage();
  std::vector<UINT16> target(kWords + 1, 0xEEEE);
  EXPECT_EQ(HwxWriteEepromImageToBuffer(handle, image.data(), kWords, FALSE, target.data(), kWords),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(target[0x170], device[0x439]) << "PF 0's LAN address in the image";
  EXPECT_EQ(target[0x171], device[0x43A]);
  EXPECT_EQ(target[0x180], device[0x43B]);
  EXPECT_EQ(target[0x172], device[0x172]) << "port 1 keeps its own";
  EXPECT_EQ(target[kWords], 0xEEEE);

  std::vector<UINT16> shorter(0x100, 0xEEEE);
  EXPECT_EQ(HwxWriteEepromImageToBuffer(handle, image.data(), kWords, TRUE, shorter.data(), 0xFF),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(shorter[0xFE], image[0xFE]);
  EXPECT_EQ(shorter[0xFF], 0xEEEE);
  EXPECT_EQ(
      _HwxDalvWriteShadowRamImageToBuffer(handle, nullptr, kWords, TRUE, shorter.data(), 0xFF),
      HWX_STATUS_EEPROM_IMAGE_BAD);
}

// The firmware answering a commit whose flash work did not take (after a
// sound write, so that its bank holds an image): the write answers a failure; on the sound card a second write commits the image,
// the device's own words kept, and a power cycle loads it.
TEST_F(DalvImageWriteTest, ACommitThatDidNotTakeIsAFailureAndASecondWriteRepairs) {
  using Operation = hwxsim::T401Firmware::FlashOperation;
  const std::vector<uint16_t> device = DeviceNvm();
  const struct {
    const char* name;
    std::function<void(hwxsim::T401Firmware&, bool)> fault;
  } cases[] = {
      {"the bank's program lost",
       [](hwxsim::T401Firmware& fw, bool on) { fw.LoseFlashOperations(Operation::kProgram, on); }},
      {"the bank's erase lost",
       [](hwxsim::T401Firmware& fw, bool on) { fw.LoseFlashOperations(Operation::kErase, on); }},
      {"the bank marked valid unwritten",
       [](hwxsim::T401Firmware& fw, bool on) { fw.CommitWithoutWriting(on); }},
  };
  BuildCards({{.nvm = device}, {.nvm = device}, {.nvm = device}});
  for (UINT32 card = 0; card < std::size(cases); ++card) {
    const auto& c = cases[card];
    SCOPED_TRACE(c.name);
    hwxsim::T401Model& nic = model(card);
    HWX_ADAPTER_HANDLE handle = OpenCard(card);
    ASSERT_NE(handle, nullptr);
    // A sound write first, so that the faulty commit's bank holds an image.
    std::vector<UINT16> image = NewImage();
    EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
              HWX_STATUS_SUCCESS);
    c.fault(nic.firmware(), true);
    image = NewImage();
    image[0x30] = 0x1234;
    EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
              HWX_STATUS_EEPROM_WRITE_FAILURE);
    c.fault(nic.firmware(), false);
    image = NewImage();
    EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
              HWX_STATUS_SUCCESS);
    EXPECT_FALSE(nic.firmware().resourceHolder());
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    PowerCycle(nic);
    ExpectNewImageLoaded(nic.shadowRam(), device, KeptWords(true));
  }
}

// The commit's flash work cut short: the power lost at the new bank's erase,
// at its program or at the old bank's invalidation, or the flash busy for
// the firmware (its event answers EBUSY) once or for good. The write
// answers a failure; the old image stays whole (the device's addresses
// with it) and loads at the power-up; a second write on the sound card
// commits the new one.
TEST_F(DalvImageWriteTest, ACommitCutShortKeepsTheOldImageAndASecondWriteRepairs) {
  using hwxsim::T401Firmware;
  const struct {
    const char* name;
    std::function<void(T401Firmware&)> fault;
    bool powerLost;
    HWX_STATUS status;  // the checksum's own update, or its completion wait
  } cases[] = {
      {"power lost at the erase", [](T401Firmware& fw) { fw.LosePowerAfterFlashOperations(0); },
       true, HWX_STATUS_MANAGEABILITY_CRC_FAILED},
      {"power lost at the program", [](T401Firmware& fw) { fw.LosePowerAfterFlashOperations(1); },
       true, HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED},
      {"power lost at the invalidation",
       [](T401Firmware& fw) { fw.LosePowerAfterFlashOperations(2); }, true,
       HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED},
      {"flash busy once", [](T401Firmware& fw) { fw.AnswerFlashBusy(1); }, false,
       HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED},
      {"flash busy for good",
       [](T401Firmware& fw) { fw.AnswerFlashBusy(T401Firmware::kForever); }, false,
       HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED},
  };
  const std::vector<uint16_t> device = DeviceNvm();
  BuildCards(std::vector<hwxsim::T401Config>(std::size(cases), {.nvm = device}));
  for (UINT32 card = 0; card < std::size(cases); ++card) {
    const auto& c = cases[card];
    SCOPED_TRACE(c.name);
    hwxsim::T401Model& nic = model(card);
    const std::vector<uint16_t> before = nic.shadowRam();
    HWX_ADAPTER_HANDLE handle = OpenCard(card);
    ASSERT_NE(handle, nullptr);
    c.fault(nic.firmware());
    std::vector<UINT16> image = NewImage();
    EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr), c.status);
    EXPECT_EQ(nic.card().powered(), !c.powerLost);
    HwxReleaseAdapter(handle);
    nic.firmware().AnswerFlashBusy(0);
    if (c.powerLost)
      nic.card().SetPowered(true);
    else
      PowerCycle(nic);
    EXPECT_TRUE(nic.shadowRam() == before) << "the old image loaded whole";
    handle = OpenCard(card);
    ASSERT_NE(handle, nullptr);
    image = NewImage();
    EXPECT_EQ(HwxWriteEepromImage(handle, image.data(), kWords, FALSE, nullptr),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(HwxReleaseAdapter(handle), HWX_STATUS_SUCCESS);
    PowerCycle(nic);
    ExpectNewImageLoaded(nic.shadowRam(), device, KeptWords(true));
  }
}

}  // namespace dalv_imagewrite
