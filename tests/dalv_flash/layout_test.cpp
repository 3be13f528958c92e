// The 40G flash layout on simulated cards: which modules each chip, board,
// revision and map version supports, signs and points to; module sizes and
// free areas; modules cut out of whole-flash images; module offsets in the
// device's flash; the flat and adaptive NVM tests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dalvadaptertest.h"
#include "flashimage.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module5/dalv_flash_i.h"

namespace dalv_layout {

using dalvtest::DalvAdapterTest;
using dalvtest::kToolFlags;
using flashimage::FlashImage;
using flashimage::Generation;

// 4 MB, so a 4 KB pointer can name sectors 0 to 0x3FF; the combo image cases below probe that
// upper edge.
constexpr UINT32 kFlashBytes = 0x400000;
// Index of a 16-bit word in the shadow RAM, not a byte offset; in an image the same word lies at
// twice the index from the start of its bank.
constexpr UINT32 kMapWord = 0x29;
constexpr UINT32 kStructureWord = 0x2B;
// Value of the structure word for which the tests expect a flat NVM; the other cases use 1.
constexpr UINT16 kFlat = 0x4000;

// The flash of the card under test.
hwxsim::T401Model* flashModel = nullptr;
// The management firmware's image at its pointer word 0x0B (4 KB units).
HWX_STATUS ReadCardModule(HWX_ADAPTER_HANDLE, HWX_FLASH_MODULES, UINT32 offset, UINT8* buffer,
                          UINT32 size) {
  // Stands in for the adapter's module reader. It ignores the handle and the module asked for, and
  // always reads the first card through flashModel, because a plain function pointer carries no
  // context. It does no range check, so the caller must keep offset plus size inside the flash.
  const auto bytes = flashModel->flash().bytes();
  // Bit 15 only marks the pointer as counting 4 KB units, so it is masked off before scaling:
  // 0x8100 gives 0x100 * 0x1000 = 0x100000, and the offset is added to that.
  const UINT32 start = (flashModel->shadowRam()[0x0B] & 0x7FFFu) * 0x1000u + offset;
  std::memcpy(buffer, bytes.data() + start, size);
  return HWX_STATUS_SUCCESS;
}

// Fixture that builds the simulated cards and keeps one open handle for each, so that model(i) and
// handle(i) name the same card. GoogleTest makes a new fixture for each test, so handles_ starts
// empty, while the global flashModel outlives the test and is set again by OpenCards.
class DalvLayoutTest : public DalvAdapterTest {
 protected:
  // A card per configuration; the first card's flash replaced by the image
  // when one is given. Each card's PF 0 opened.
  void OpenCards(const std::vector<hwxsim::T401Config>& configs, FlashImage* image = nullptr) {
    BuildCards(configs);
    if (image != nullptr) {
      // Both steps come before the adapter is opened, so the open already sees the image. Loading
      // the flash alone is not enough: many of the queries work from shadow RAM words, which have
      // to be taken from the new bytes as well.
      model().flash().Load(image->bytes());
      model().LoadShadowRam();
    }
    // Each card sits on a bus of its own, counted up from kFirstBus, so the card index is also the
    // bus offset.
    for (UINT32 card = 0; card < configs.size(); ++card) {
      HWX_ADAPTER_HANDLE handle = nullptr;
      // A failed assertion returns from OpenCards only, not from the test that called it. The
      // handles opened so far stay in the list and flashModel is not updated.
      ASSERT_EQ(HwxInitializeAdapter(dalvtest::Location(0, dalvtest::kFirstBus + card), nullptr,
                                     &handle, kToolFlags),
                HWX_STATUS_SUCCESS);
      handles_.push_back(handle);
    }
    flashModel = &model();
  }
  // Uses at(), so a card that was never opened throws here instead of yielding a stray handle.
  HWX_ADAPTER_HANDLE handle(size_t card = 0) { return handles_.at(card); }

 private:
  std::vector<HWX_ADAPTER_HANDLE> handles_;
};

// Support, signing and pointer words by chip, board, revision, map and
// structure version.
TEST_F(DalvLayoutTest, ModulesFollowTheChipTheBoardAndTheMap) {
  // The order of these configurations must match the Card enum below, whose values index both
  // model() and handle().
  OpenCards({{},
             {.device = 0x7408},
             {.device = 0x7440, .revision = 0},
             {.device = 0x7440, .revision = 1},
             {.device = 0x7440, .revision = 2}});
  enum Card { kFirst, k25G, kSecondRev0, kSecondRev1, kSecondRev2 };
  // One query: the map and structure words to set on the card, then the three answers expected for
  // the module. In the table an unsupported module is also unsigned and has no pointer word, while
  // the shadow RAM is supported and still has none.
  struct Case {
    Card card;
    UINT16 map;
    UINT16 structure;
    HWX_FLASH_MODULES module;
    bool supported;
    bool isSigned;
    UINT8 pointer;  // 0: none (status 1)
  };
  // The same pointer word can serve different modules. On the second chip word 0x3D belongs to the
  // PE settings up to map 0x1034 on revision 0 and 0x1024 on revision 1; one map version later it
  // belongs to the PHY activity list and the PE settings move to 0x53. Likewise 0x42 is the fourth
  // free area in a structured NVM and the whole NVM in a flat one.
  const Case cases[] = {
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_SHADOW_RAM, true, false, 0},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_PCIE_ANALOG, true, true, 0x03},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_PHY_ANALOG, true, true, 0x04},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_OBK_CORE, false, false, 0},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_OPTION_ROM, true, true, 0x05},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_PE_IMAGE, false, false, 0},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_PHY_FW, false, false, 0},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, true, false, 0x3D},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_NVM, false, false, 0},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_OBK_IMAGE, true, true, 0x0B},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_PHY_CONFIG, false, false, 0},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_4TH_FREE_AREA, true, false, 0x42},
      {kFirst, 0x2011, 1, HWX_FLASH_MODULE_PF_ALLOCATIONS, false, false, 0},
      // A flat NVM has the shadow RAM, the option ROM and the whole NVM.
      {kFirst, 0x2011, kFlat, HWX_FLASH_MODULE_SHADOW_RAM, true, false, 0},
      {kFirst, 0x2011, kFlat, HWX_FLASH_MODULE_OPTION_ROM, true, true, 0x44},
      {kFirst, 0x2011, kFlat, HWX_FLASH_MODULE_NVM, true, true, 0x42},
      {kFirst, 0x2011, kFlat, HWX_FLASH_MODULE_OBK_IMAGE, false, false, 0},
      {kFirst, 0x2011, kFlat, HWX_FLASH_MODULE_1ST_FREE_AREA, false, false, 0},
      {k25G, 0x2011, 1, HWX_FLASH_MODULE_PHY_FW, true, false, 0x4F},
      {k25G, 0x2011, kFlat, HWX_FLASH_MODULE_PHY_FW, false, false, 0},
      // The second chip: its own analog modules are none, the PE's its own.
      {kSecondRev0, 0x1034, 1, HWX_FLASH_MODULE_PCIE_ANALOG, false, false, 0},
      {kSecondRev0, 0x1034, 1, HWX_FLASH_MODULE_PE_IMAGE, true, true, 0x0C},
      {kSecondRev0, 0x1034, 1, HWX_FLASH_MODULE_PE_SETTINGS, true, false, 0x3D},
      {kSecondRev0, 0x1034, 1, HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, false, false, 0},
      {kSecondRev0, 0x1035, 1, HWX_FLASH_MODULE_PE_SETTINGS, true, false, 0x53},
      {kSecondRev0, 0x1035, 1, HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, true, false, 0x3D},
      {kSecondRev1, 0x1024, 1, HWX_FLASH_MODULE_PE_SETTINGS, true, false, 0x3D},
      {kSecondRev1, 0x1024, 1, HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, false, false, 0},
      {kSecondRev1, 0x1025, 1, HWX_FLASH_MODULE_PE_SETTINGS, true, false, 0x53},
      {kSecondRev1, 0x1025, 1, HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, true, false, 0x3D},
      {kSecondRev2, 0x2040, 1, HWX_FLASH_MODULE_PE_SETTINGS, true, false, 0x3D},
      {kSecondRev2, 0x2040, 1, HWX_FLASH_MODULE_PHY_ACTIVITY_LIST, false, false, 0},
      // The second chip always takes configuration metadata.
      {kSecondRev0, 0x1034, 1, HWX_FLASH_MODULE_CONFIGURATION_METADATA, true, false, 0x4D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "card " << c.card << " map " << std::hex << c.map
                                    << " structure " << c.structure << " module " << std::dec
                                    << c.module);
    // The words are changed after the card was opened, so the cases pass only if the queries look
    // at the current shadow RAM and not at versions remembered from the open.
    model(c.card).shadowRam()[kMapWord] = c.map;
    model(c.card).shadowRam()[kStructureWord] = c.structure;
    HWX_ADAPTER_HANDLE h = handle(c.card);
    EXPECT_EQ(HwxIsFlashModuleSupported(h, c.module), c.supported ? TRUE : FALSE);
    EXPECT_EQ(HwxIsFlashModuleSigned(h, c.module), c.isSigned ? TRUE : FALSE);
    // 0xEE is no pointer used in the table, so finding it again after a refusal shows that the
    // output was not written.
    UINT8 pointer = 0xEE;
    EXPECT_EQ(HwxGetFlashModulePointerOffset(h, c.module, &pointer),
              c.pointer != 0 ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(pointer, c.pointer != 0 ? c.pointer : 0xEE);
  }
}

// Configuration metadata on the first chip follows the firmware version in
// the management firmware's image; without the image's version it is
// refused.
TEST_F(DalvLayoutTest, MetadataNeedsFirmwareThatKnowsIt) {
  OpenCards({{}});
  HWX_ADAPTER_HANDLE h = handle();
  // Has to run before the read function is replaced below, since it checks the answer given when
  // the version is out of reach.
  EXPECT_FALSE(HwxIsFlashModuleSupported(h, HWX_FLASH_MODULE_CONFIGURATION_METADATA))
      << "the image's version cannot be read";
  // From here on reads of a flash module on this adapter go to ReadCardModule, which follows
  // pointer word 0x0B into the simulated flash.
  h->NdiFunctions.HwxFuncReadFlashModule = &ReadCardModule;
  model().shadowRam()[0x0B] = 0x8000 | 0x100;  // the image at 1 MB
  // The low half decides first: with 4 there, a high half of 0x15 is refused and 0x16 accepted,
  // while a low half of 5 is accepted even with a high half of 0.
  const struct {
    UINT32 stored;  // as the image holds it: minor in the low half
    bool supported;
  } cases[] = {{0x00150004, false}, {0x00160004, true}, {0x00000005, true}};
  for (const auto& c : cases) {
    // The flash is copied, patched and loaded back whole. LoadShadowRam is not called, as it would
    // replace the pointer word 0x0B that was set by hand above.
    std::vector<uint8_t> bytes(model().flash().bytes().begin(), model().flash().bytes().end());
    // The version lies 0x3C8 bytes into the image, and 0x100000 must agree with the pointer word:
    // 0x100 units of 4 KB.
    std::memcpy(bytes.data() + 0x100000 + 0x3C8, &c.stored, 4);
    model().flash().Load(bytes);
    EXPECT_EQ(HwxIsFlashModuleSupported(h, HWX_FLASH_MODULE_CONFIGURATION_METADATA),
              c.supported ? TRUE : FALSE)
        << std::hex << c.stored;
  }
}

// Sizes by chip and NVM kind; free areas from their size words, on the
// device or in a buffer.
TEST_F(DalvLayoutTest, ModuleSizesComeFromTheTableAndTheSizeWords) {
  OpenCards({{}, {.device = 0x7440}});
  // Size words count 4 KB units. Word 0x41 sizes the first free area, 0x10 * 0x1000 = 0x10000
  // bytes, and word 0x43 the fourth, 0x100 * 0x1000 = 0x100000.
  model(0).shadowRam()[0x41] = 0x0010;
  model(0).shadowRam()[0x43] = 0x0100;
  struct Case {
    size_t card;
    UINT16 structure;
    HWX_FLASH_MODULES module;
    HWX_STATUS status;
    UINT32 size;
  };
  // The option ROM shows what a size depends on: 0x122000 on the first chip, 0x138000 on the
  // second, and 0xAF000 on the first chip once its NVM is flat. Modules the chip does not have are
  // refused.
  const Case cases[] = {
      {0, 1, HWX_FLASH_MODULE_SHADOW_RAM, HWX_STATUS_SUCCESS, 0x10000},
      {0, 1, HWX_FLASH_MODULE_MNG, HWX_STATUS_SUCCESS, 0x2000},
      {0, 1, HWX_FLASH_MODULE_OPTION_ROM, HWX_STATUS_SUCCESS, 0x122000},
      {0, 1, HWX_FLASH_MODULE_OBK_IMAGE, HWX_STATUS_SUCCESS, 0x122000},
      {0, 1, HWX_FLASH_MODULE_1ST_FREE_AREA, HWX_STATUS_SUCCESS, 0x10000},
      {0, 1, HWX_FLASH_MODULE_4TH_FREE_AREA, HWX_STATUS_SUCCESS, 0x100000},
      {0, 1, HWX_FLASH_MODULE_PE_IMAGE, HWX_STATUS_INVALID_PARAMETER, 0},
      {0, 1, HWX_FLASH_MODULE_PF_ALLOCATIONS, HWX_STATUS_INVALID_PARAMETER, 0},
      {0, kFlat, HWX_FLASH_MODULE_OPTION_ROM, HWX_STATUS_SUCCESS, 0xAF000},
      {0, kFlat, HWX_FLASH_MODULE_NVM, HWX_STATUS_SUCCESS, 0x200000},
      {1, 1, HWX_FLASH_MODULE_OPTION_ROM, HWX_STATUS_SUCCESS, 0x138000},
      {1, 1, HWX_FLASH_MODULE_PE_IMAGE, HWX_STATUS_SUCCESS, 0x138000},
      {1, 1, HWX_FLASH_MODULE_PE_SETTINGS, HWX_STATUS_SUCCESS, 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "card " << c.card << " module " << c.module);
    model(c.card).shadowRam()[kStructureWord] = c.structure;
    // Reset for each case, so a refused module must leave 0 here and cannot pass with the size of
    // the case before.
    UINT32 size = 0;
    EXPECT_EQ(HwxGetFlashModuleSize(handle(c.card), c.module, &size), c.status);
    EXPECT_EQ(size, c.size);
  }

  // From a buffer: the size word inside it, else 1; other modules from the
  // device.
  model(0).shadowRam()[kStructureWord] = 1;
  // 0x90 bytes is the shortest buffer that holds word 0x47, the second free area's size, at bytes
  // 0x8E and 0x8F. The 0xFF fill makes a read of another word give a plainly different size.
  std::vector<UINT8> buffer(0x90, 0xFF);
  // Low byte first: the word is 0x0020, and 0x20 units of 4 KB are the 0x20000 bytes expected
  // below.
  buffer[2 * 0x47] = 0x20;
  buffer[2 * 0x47 + 1] = 0x00;
  UINT32 size = 0;
  EXPECT_EQ(HwxGetFlashModuleSizeFromBuffer(handle(), HWX_FLASH_MODULE_2ND_FREE_AREA,
                                            buffer.data(), 0x90, &size),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x20000u);
  // A length of 0x8F ends between the two bytes of the word. The buffer itself is still whole, so
  // only the length passed in can cause the refusal.
  EXPECT_EQ(HwxGetFlashModuleSizeFromBuffer(handle(), HWX_FLASH_MODULE_2ND_FREE_AREA,
                                            buffer.data(), 2 * 0x47 + 1, &size),
            HWX_STATUS_INVALID_PARAMETER)
      << "only one byte of the size word inside";
  // The management module has no size word in the buffer; its fixed size must replace the 0x20000
  // from the first call.
  EXPECT_EQ(HwxGetFlashModuleSizeFromBuffer(handle(), HWX_FLASH_MODULE_MNG, buffer.data(), 0x90,
                                            &size),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 0x2000u);
}

// Checks which area a module's update is written to: one of three free areas in a structured NVM,
// the module's own place in a flat one. The 99 in the table stands for no area. The PHY firmware
// row gets an area although this chip is not expected to support that module at map 0x2011, so the
// mapping says nothing about support.
TEST_F(DalvLayoutTest, EachModuleIsStagedInItsFreeArea) {
  OpenCards({{}});
  const struct {
    UINT16 structure;
    HWX_FLASH_MODULES module;
    UINT32 fpa;
  } cases[] = {
      {1, HWX_FLASH_MODULE_PCIE_ANALOG, HWX_FLASH_MODULE_2ND_FREE_AREA},
      {1, HWX_FLASH_MODULE_PE_SETTINGS, HWX_FLASH_MODULE_2ND_FREE_AREA},
      {1, HWX_FLASH_MODULE_OPTION_ROM, HWX_FLASH_MODULE_1ST_FREE_AREA},
      {1, HWX_FLASH_MODULE_OBK_IMAGE, HWX_FLASH_MODULE_1ST_FREE_AREA},
      {1, HWX_FLASH_MODULE_PHY_FW, HWX_FLASH_MODULE_3RD_FREE_AREA},
      {1, HWX_FLASH_MODULE_CONFIGURATION_METADATA, HWX_FLASH_MODULE_3RD_FREE_AREA},
      {1, HWX_FLASH_MODULE_SHADOW_RAM, 99},
      {1, HWX_FLASH_MODULE_1ST_FREE_AREA, 99},
      {kFlat, HWX_FLASH_MODULE_OPTION_ROM, HWX_FLASH_MODULE_OPTION_ROM},
      {kFlat, HWX_FLASH_MODULE_NVM, HWX_FLASH_MODULE_NVM},
  };
  for (const auto& c : cases) {
    model().shadowRam()[kStructureWord] = c.structure;
    UINT32 fpa = 99;  // unchanged for a module without one
    // The status is success even for a module without an area, so a caller can tell the two apart
    // only by presetting the output to a value that is no module.
    EXPECT_EQ(_HwxDalvGetFlashModuleFpa(handle(), c.module, &fpa), HWX_STATUS_SUCCESS);
    EXPECT_EQ(fpa, c.fpa) << c.module << " structure " << c.structure;
  }
}

// The flash offset of the shadow RAM is the valid bank; a word pointer
// counts from it, a 4 KB pointer from the flash's start.
TEST_F(DalvLayoutTest, ModuleOffsetsCountFromTheValidBankOrTheFlash) {
  FlashImage image(Generation::k40G, kFlashBytes);
  // Only bank 1 is marked valid, so the bank starts at 0x10000 and an offset wrongly counted from
  // bank 0 would show.
  image.Bank(0, false).Bank(1, true).Word(1, kStructureWord, 1);
  // The two pointer forms side by side: word 0x0E names a 4 KB sector at 0x200000, while word 0x0F
  // holds the plain word offset 0x1234, which is 0x2468 bytes from the bank and so 0x12468 in the
  // flash.
  image.Pointer(1, 0x0E, 0x200000).Pointer(1, 0x0F, 0x1234, false);
  OpenCards({{}}, &image);
  HWX_ADAPTER_HANDLE h = handle();
  UINT32 offset = 7;
  const struct {
    HWX_FLASH_MODULES module;
    HWX_STATUS status;
    UINT32 offset;
  } cases[] = {
      {HWX_FLASH_MODULE_SHADOW_RAM, HWX_STATUS_SUCCESS, 0x10000},
      {HWX_FLASH_MODULE_MNG, HWX_STATUS_SUCCESS, 0x200000},
      {HWX_FLASH_MODULE_OBK_SETTINGS, HWX_STATUS_SUCCESS, 0x10000 + 2 * 0x1234},
      {HWX_FLASH_MODULE_PE_IMAGE, HWX_STATUS_INVALID_PARAMETER, 7},
  };
  for (const auto& c : cases) {
    // 7 cannot be a real result here, so it shows whether a refused call touched the output.
    offset = 7;
    EXPECT_EQ(HwxGetFlashModuleOffset(h, c.module, &offset), c.status) << c.module;
    EXPECT_EQ(offset, c.offset) << c.module;
  }
  // Neither bank valid: the output is left alone.
  std::vector<uint8_t> bytes(model().flash().bytes().begin(), model().flash().bytes().end());
  // A bank is valid when the top two bits of its control byte are 01; 0xC0 makes them 11. Bank 0
  // was already invalid, so none is left.
  bytes[0x10000] = 0xC0;
  model().flash().Load(bytes);
  offset = 7;
  // Success does not prove that an offset was found: with no valid bank the status is the same and
  // only the untouched output tells.
  EXPECT_EQ(HwxGetFlashModuleOffset(h, HWX_FLASH_MODULE_SHADOW_RAM, &offset), HWX_STATUS_SUCCESS);
  EXPECT_EQ(offset, 7u);
}

// Cutting modules out of images of the whole flash: the bank by its mark,
// pointers in both forms, and every position checked against the image.
TEST_F(DalvLayoutTest, AComboImageGivesItsModulesOnlyFromInside) {
  OpenCards({{}});
  // The control bytes and the pointer describe the image, imageBytes the length claimed for it,
  // and offset the place where the module must start, counted from the beginning of the image.
  struct Case {
    const char* name;
    uint8_t bank0;  // control bytes
    uint8_t bank1;
    UINT16 pointer;  // word 0x0E (management) of the valid bank
    UINT32 imageBytes;
    HWX_FLASH_MODULES module;
    HWX_STATUS status;
    UINT32 offset;
  };
  constexpr auto kMng = HWX_FLASH_MODULE_MNG;
  // The size limits in numbers: sector 0x3FE starts at 0x3FE000 and its 0x2000 bytes end exactly
  // at 0x400000, so it fits, while 0x3FF would end at 0x401000. With 0x10010 bytes, bank 1's
  // control byte is inside but its word 0x0E, at 0x1001C, is not. When both banks are marked
  // valid, bank 0 is used.
  const Case cases[] = {
      {"0x7F marks bank 0 valid", 0x7F, 0x40, 0x8000 | 0x30, kFlashBytes, kMng,
       HWX_STATUS_SUCCESS, 0x30000},
      {"bank 1 when bank 0 is 0xBF", 0xBF, 0x40, 0x8000 | 0x30, kFlashBytes, kMng,
       HWX_STATUS_SUCCESS, 0x30000},
      {"0xBF and 0x3F are invalid", 0xBF, 0x3F, 0x8000 | 0x30, kFlashBytes, kMng,
       HWX_STATUS_FLASH_IMAGE_BAD, 0},
      {"the shadow RAM is the valid bank", 0xFF, 0x40, 0xFFFF, kFlashBytes,
       HWX_FLASH_MODULE_SHADOW_RAM, HWX_STATUS_SUCCESS, 0x10000},
      {"a word pointer counts from bank 1", 0x00, 0x40, 0x2000, kFlashBytes, kMng,
       HWX_STATUS_SUCCESS, 0x14000},
      {"a word pointer counts from bank 0", 0x40, 0x40, 0x2000, kFlashBytes, kMng,
       HWX_STATUS_SUCCESS, 0x4000},
      {"an absent module", 0x40, 0x00, 0xFFFF, kFlashBytes, kMng,
       HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0},
      {"an absent module (bit 15 clear)", 0x40, 0x00, 0x7FFF, kFlashBytes, kMng,
       HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0},
      {"a short image", 0x40, 0x00, 0x8000 | 0x1, 0x10000, kMng, HWX_STATUS_INVALID_PARAMETER, 0},
      {"the pointer word past the image", 0x00, 0x40, 0x8000 | 0x1, 0x10010, kMng,
       HWX_STATUS_FLASH_IMAGE_BAD, 0},
      {"an offset past the image", 0x40, 0x00, 0x8000 | 0x7FF, kFlashBytes, kMng,
       HWX_STATUS_INVALID_PARAMETER, 0},
      {"a module running past the image", 0x40, 0x00, 0x8000 | 0x3FF, kFlashBytes, kMng,
       HWX_STATUS_INVALID_PARAMETER, 0},
      {"the last whole module", 0x40, 0x00, 0x8000 | 0x3FE, kFlashBytes, kMng,
       HWX_STATUS_SUCCESS, 0x3FE000},
      {"an unsupported module", 0x40, 0x00, 0x8000 | 0x30, kFlashBytes, HWX_FLASH_MODULE_PE_IMAGE,
       HWX_STATUS_INVALID_PARAMETER, 0},
  };
  for (const Case& c : cases) {
    // The buffer is full size in each case; a short image is made only by passing a smaller
    // length, so the cut must respect that length and not the memory behind it.
    FlashImage image(Generation::k40G, kFlashBytes);
    // Picks the bank by the same rule as the code under test, bits 7 and 6 equal to 01, with bank
    // 0 first. If neither is valid the pointer goes into bank 1, where it makes no difference to
    // the expected failure.
    const unsigned bank = (c.bank0 & 0xC0) == 0x40 ? 0 : 1;
    image.Word(bank, 0x0E, c.pointer);
    // Control bytes are written raw because the cases need exact values such as 0x7F and 0xBF, not
    // just valid or invalid.
    image.bytes()[0] = c.bank0;
    image.bytes()[0x10000] = c.bank1;
    UINT8* module = nullptr;
    UINT32 size = 0;
    EXPECT_EQ(HwxGetModuleFromComboImage(handle(), c.module, image.bytes().data(), c.imageBytes,
                                         &module, &size),
              c.status)
        << c.name;
    if (c.status != HWX_STATUS_SUCCESS) {
      EXPECT_EQ(module, nullptr) << c.name;
      continue;
    }
    // The result points into the caller's image and is no copy, so it can be used only as long as
    // the image's buffer lives.
    EXPECT_EQ(module, image.bytes().data() + c.offset) << c.name;
    EXPECT_EQ(size, c.module == kMng ? 0x2000u : 0x10000u) << c.name;
  }
}

// The flat test of an image reads the image's own bank; one without a valid
// bank answers the cut's status and leaves the answer alone. The adaptive
// test wants all three sections above map 0x2023, in the image and on the
// device separately.
TEST_F(DalvLayoutTest, FlatAndAdaptiveTestsReadTheImageAndTheDevice) {
  OpenCards({{}});
  // 0x20000 bytes are just the two 64 KB banks, which is enough because these tests read words of
  // the shadow RAM and no module behind it.
  FlashImage image(Generation::k40G, 0x20000);
  image.Bank(0, false).Bank(1, true).Word(1, kStructureWord, kFlat);
  BOOLEAN flat = FALSE;
  EXPECT_EQ(_HwxDalvIsFlatNvmImage(handle(), &flat, image.bytes().data(), 0x20000),
            HWX_STATUS_SUCCESS);
  EXPECT_TRUE(flat);
  // Without a buffer the question goes to the device. The answer must turn from TRUE to FALSE,
  // which also shows that the output is written.
  EXPECT_EQ(_HwxDalvIsFlatNvmImage(handle(), &flat, nullptr, 0), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(flat) << "the device's structure version is 1";
  image.Bank(1, false);
  // 2 is neither TRUE nor FALSE, so it survives only if the failing call does not write.
  flat = 2;
  EXPECT_EQ(_HwxDalvIsFlatNvmImage(handle(), &flat, image.bytes().data(), 0x20000),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_EQ(flat, 2);

  // Makes the image readable again; its structure word is still the flat one, and the first case
  // below expects TRUE all the same.
  image.Bank(1, true);
  // Writes the same four words to the image's valid bank and to the card's shadow RAM, so one
  // expected value serves for both answers.
  const auto adaptive = [&](UINT16 map, UINT16 metadata, UINT16 feature, UINT16 immediate) {
    image.Word(1, kMapWord, map).Word(1, 0x4D, metadata).Word(1, 0x49, feature).Word(1, 0x4E,
                                                                                   immediate);
    model().shadowRam()[kMapWord] = map;
    model().shadowRam()[0x4D] = metadata;
    model().shadowRam()[0x49] = feature;
    model().shadowRam()[0x4E] = immediate;
  };
  struct Case {
    UINT16 map;
    UINT16 metadata;
    UINT16 feature;
    UINT16 immediate;
    bool enabled;
  };
  // Each refused case differs from the first in one word: the map is 0x2023 and not above it, or a
  // section's pointer is absent, written as 0xFFFF or as 0x7FFF.
  const Case cases[] = {
      {0x2024, 0x8100, 0x0500, 0x0600, true},
      {0x2023, 0x8100, 0x0500, 0x0600, false},
      {0x2024, 0x8100, 0xFFFF, 0x0600, false},
      {0x2024, 0x8100, 0x0500, 0x7FFF, false},
  };
  for (const Case& c : cases) {
    adaptive(c.map, c.metadata, c.feature, c.immediate);
    BOOLEAN inImage = 2;
    BOOLEAN inFlash = 2;
    EXPECT_EQ(_HwxDalvIsAdaptiveNvmEnabled(handle(), image.bytes().data(), 0x20000, &inImage,
                                           &inFlash),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(inImage, c.enabled ? TRUE : FALSE) << std::hex << c.map;
    EXPECT_EQ(inFlash, c.enabled ? TRUE : FALSE) << std::hex << c.map;
  }
  BOOLEAN inImage = 2;
  BOOLEAN inFlash = 2;
  // Unlike the flat test, this one sets its outputs when the image has no valid bank: both change
  // from 2 to FALSE along with the error status.
  image.Bank(1, false);
  EXPECT_EQ(_HwxDalvIsAdaptiveNvmEnabled(handle(), image.bytes().data(), 0x20000, &inImage,
                                         &inFlash),
            HWX_STATUS_FLASH_IMAGE_BAD);
  EXPECT_FALSE(inImage);
  EXPECT_FALSE(inFlash);
}

}  // namespace dalv_layout
