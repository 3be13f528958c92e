// The 100G flash modules over the admin queue on the simulated card: module
// reads in page pieces, erase and update with their events, the shadow-RAM
// banks, modules of a combined image and NVM verification.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fenuimage.h"
#include "fenutest.h"
#include "flashimage.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxflash.h"
#include "module7/fenu_flash_i.h"

namespace fenu_flash {

using fenutest::kMillisecond;

// Reads, erases and rewrites flash modules and compares the status with the flash bytes in the
// model and the admin commands that were sent. Opened builds an image whose valid first bank
// points at the NVM module and the option ROM, opens a card on it and marks the command log, so
// that Sent lists only what the test itself caused. The image holds the first bank at 0, then the
// second bank, the option ROM and, right up to its end, the NVM module.
constexpr UINT32 kNvmModule = 0x40000;    // 16 KB
constexpr UINT32 kOptionRom = 0x20000;    // 64 KB
constexpr UINT32 kSecondBank = 0x10000;
constexpr UINT32 kImageBytes = kNvmModule + 0x4000;

using fenutest::NvmCommand;

// A test has to call Opened before anything else: until then handle_ is null and mark_ points at
// no place in a log.
class FenuFlashTest : public fenutest::FenuTest {
 protected:
  // A flash whose valid first bank names both modules, each byte past it
  // its own pattern; the shadow RAM starts from the bank.
  HWX_ADAPTER_HANDLE Opened(hwxsim::Fpga100gConfig config = {}) {
    fenuimage::Image image(kImageBytes);
    // The order counts. The pattern covers everything from the second bank on, so the bank marks
    // are laid over it, and the checksum comes last because the mark and pointers in the first
    // bank change what it is computed over. A pointer's last argument is the module's size in 4 KB
    // units: 4 gives 16 KB, 16 gives 64 KB.
    image.Bytes(kSecondBank, flashimage::Content(kImageBytes - kSecondBank, 7))
        .Words(0, std::vector<uint16_t>(4096, 0))
        .Bank(0, true)
        .Bank(1, false)
        .Pointer(0, fenuimage::kNvmModuleWord, kNvmModule, 4)
        .Pointer(0, fenuimage::kOptionRomWord, kOptionRom, 16)
        .Checksum(0, 4096);
    config.flashImage = image.bytes();
    Build(config);
    handle_ = Open();
    // Opening sends commands too; they stay before the mark.
    mark_ = model_->adminQueue(0).commands().size();
    return handle_;
  }
  // The commands of the opcode on the modules (not the shadow RAM's word
  // reads) since the card opened.
  std::vector<NvmCommand> Sent(uint16_t opcode) const {
    std::vector<NvmCommand> sent;
    const auto& commands = model_->adminQueue(0).commands();
    for (size_t index = mark_; index < commands.size(); ++index) {
      const hwxsim::AdminDescriptor& d = commands[index].descriptor;
      // The byte at parameter offset 1 is the module number, which is 0 for the shadow RAM. The
      // rest is length, offset and the bit that marks the last piece.
      if (d.opcode() == opcode && d.Param(1, 1) != 0)
        sent.push_back({d.Param(1, 1), d.Param(2, 2), d.Param(4), (d.Param(0, 1) & 1) != 0});
    }
    return sent;
  }
  std::vector<uint8_t> Flash(UINT32 at, UINT32 bytes) { return FlashBytes(at, bytes); }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  size_t mark_ = 0;
};

TEST_F(FenuFlashTest, AModuleIsReadInPiecesThatKeepToPages) {
  ASSERT_NE(Opened(), nullptr);
  std::vector<UINT8> buffer(6000);
  ASSERT_EQ(HwxReadFlashModule(handle_, HWX_FLASH_MODULE_NVM, 100, buffer.data(), 6000),
            HWX_STATUS_SUCCESS);
  // The first piece runs from 100 to the end of its page, 4096 - 100 = 3996 bytes; the other 2004
  // start at the page boundary and carry the last-piece mark.
  EXPECT_EQ(Sent(0x0701),
            (std::vector<NvmCommand>{{0x42, 3996, 100, false}, {0x42, 2004, 4096, true}}));
  EXPECT_EQ(buffer, Flash(kNvmModule + 100, 6000));
  // The NVM module is 0x4000 bytes long: the first case starts at its very end, and the second
  // asks for one byte more than the 0x1000 left after 0x3000.
  const struct {
    HWX_FLASH_MODULES module;
    UINT32 offset;
    UINT32 bytes;
    HWX_STATUS status;
  } refused[] = {{HWX_FLASH_MODULE_NVM, 0x4000, 1, HWX_STATUS_INVALID_PARAMETER},
                 {HWX_FLASH_MODULE_NVM, 0x3000, 0x1001, HWX_STATUS_INVALID_PARAMETER},
                 {HWX_FLASH_MODULE_MNG, 0, 1, HWX_STATUS_INVALID_PARAMETER}};
  for (const auto& test : refused) {
    SCOPED_TRACE(test.offset);
    EXPECT_EQ(_HwxFenuReadFlashModule(handle_, test.module, test.offset, buffer.data(), test.bytes),
              test.status);
  }
}

TEST_F(FenuFlashTest, AnUpdateInsideAModuleMergesItWithWhatTheModuleHolds) {
  ASSERT_NE(Opened(), nullptr);
  // Taken before the update, as the erase wipes the whole module and the old bytes could not be
  // compared later.
  std::vector<uint8_t> expected = Flash(kOptionRom, 0x10000);
  std::vector<UINT8> data(16, 0xA5);
  std::copy(data.begin(), data.end(), expected.begin() + 0x800);
  ASSERT_EQ(_HwxFenuUpdateFlashModule(handle_, HWX_FLASH_MODULE_OPTION_ROM, 0x800, data.data(), 16),
            HWX_STATUS_SUCCESS);
  // All 64 KB are read first, in sixteen pieces of 4096 bytes, so that 16 new bytes do not cost
  // the module the rest of its content.
  EXPECT_EQ(Sent(0x0701).size(), 16u);
  EXPECT_EQ(Sent(0x0702), (std::vector<NvmCommand>{{0x44, 0xFFFF, 0, false}}));
  const std::vector<NvmCommand> pieces = Sent(0x0703);
  ASSERT_EQ(pieces.size(), 16u);
  for (UINT32 piece = 0; piece < 16; ++piece)
    EXPECT_EQ(pieces[piece], (NvmCommand{0x44, 4096, 4096 * piece, piece == 15})) << piece;
  EXPECT_EQ(Flash(kOptionRom, 0x10000), expected);
}

// Every failure of an update is 0xC86A2F00 with the module's number.
TEST_F(FenuFlashTest, UpdateFailuresCarryTheModulesNumber) {
  ASSERT_NE(Opened(), nullptr);
  std::vector<UINT8> data(4096, 0x11);
  EXPECT_EQ(_HwxFenuUpdateFlashModule(handle_, HWX_FLASH_MODULE_SHADOW_RAM, 0, data.data(), 16),
            0xC86A2F00u);
  // 0x3FF8 + 16 is 0x4008, eight bytes past the module's end.
  EXPECT_EQ(_HwxFenuUpdateFlashModule(handle_, HWX_FLASH_MODULE_NVM, 0x3FF8, data.data(), 16),
            0xC86A2F0Du);
  // The NVM module waits 80 s after its last piece for its event; none
  // comes, and the update still succeeds.
  uint64_t before = Now();
  EXPECT_EQ(_HwxFenuUpdateFlashModule(handle_, HWX_FLASH_MODULE_NVM, 0, data.data(), 4096),
            HWX_STATUS_SUCCESS);
  EXPECT_GE(Now() - before, 80000 * kMillisecond);
  EXPECT_EQ(Flash(kNvmModule, 4096), data);
  // Data written from offset 0 is not merged with the old content here: the bytes after it stay
  // erased.
  EXPECT_EQ(Flash(kNvmModule + 4096, 1), std::vector<uint8_t>{0xFF});
  // An erase event with an error code and an erase event that does not come both fail the update,
  // unlike the missing event after the last piece above.
  const struct {
    std::optional<uint16_t> retval;
  } erase_events[] = {{1}, {std::nullopt}};
  for (const auto& test : erase_events) {
    model_->firmware().SetEraseEvent(test.retval);
    before = Now();
    EXPECT_EQ(_HwxFenuUpdateFlashModule(handle_, HWX_FLASH_MODULE_NVM, 0, data.data(), 16),
              0xC86A2F0Du);
    // Without an event the erase is waited for just as long, 80 s.
    if (!test.retval) {
      EXPECT_GE(Now() - before, 80000 * kMillisecond);
    }
  }
}

TEST_F(FenuFlashTest, TheValidBankIsTheOneMarkedAlone) {
  ASSERT_NE(Opened(), nullptr);
  // 0x40 marks a bank valid; 0x80, 0xC0 and 0x00 do not. With both banks marked, or neither, there
  // is no answer to which one is valid.
  const struct {
    UINT16 first;
    UINT8 second;
    HWX_STATUS status;
    UINT32 bank;
    UINT32 module_offset;  // module 0's
  } cases[] = {{0x0040, 0x80, HWX_STATUS_SUCCESS, 0, 0},
               {0x0080, 0x40, HWX_STATUS_SUCCESS, kSecondBank, kSecondBank},
               {0x0040, 0x40, HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0, 0},
               {0x00C0, 0x00, HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE, 0, 0xDEAD}};
  for (const auto& test : cases) {
    SCOPED_TRACE(testing::Message() << test.first << " " << int{test.second});
    // The first bank's mark is planted in the shadow RAM and the second's in the flash, the places
    // where the library looks for them.
    model_->shadowRam()[0] = test.first;
    PatchFlash(kSecondBank, std::vector<uint8_t>{test.second});
    UINT32 bank = 0;
    EXPECT_EQ(_HwxFenuGetShadowRamValidBankOffset(handle_, &bank), test.status);
    if (test.status == HWX_STATUS_SUCCESS) {
      EXPECT_EQ(bank, test.bank);
    }
    // The start value shows whether the call wrote anything. It succeeds in all four cases, but
    // with no bank marked 0xDEAD stays, and with both marked the result is the first bank's 0.
    UINT32 offset = 0xDEAD;
    EXPECT_EQ(HwxGetFlashModuleOffset(handle_, HWX_FLASH_MODULE_SHADOW_RAM, &offset),
              HWX_STATUS_SUCCESS);
    EXPECT_EQ(offset, test.module_offset);
  }
  UINT32 offset = 0;
  // The marks of the last case are still in place, so this module's offset is found without a
  // valid bank.
  EXPECT_EQ(HwxGetFlashModuleOffset(handle_, HWX_FLASH_MODULE_OPTION_ROM, &offset),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(offset, kOptionRom);
}

// The card's flash is a combined image: banks, pointer words, modules.
TEST_F(FenuFlashTest, ACombinedImagesModulesLieInsideIt) {
  ASSERT_NE(Opened(), nullptr);
  std::vector<UINT8> image = Flash(0, kImageBytes);
  const auto size = static_cast<UINT32>(image.size());
  UINT8* module = nullptr;
  UINT32 module_size = 0;
  ASSERT_EQ(HwxGetModuleFromComboImage(handle_, HWX_FLASH_MODULE_NVM, image.data(), size, &module,
                                       &module_size),
            HWX_STATUS_SUCCESS);
  // The result points into the caller's image and is no copy, so it is good only as long as the
  // image is.
  EXPECT_EQ(module, image.data() + kNvmModule);
  // The module ends exactly where the image does, at 0x44000, so a size one byte smaller is enough
  // to cut it.
  EXPECT_EQ(module_size, 0x4000u);
  // A module reaching past the image's end.
  EXPECT_EQ(HwxGetModuleFromComboImage(handle_, HWX_FLASH_MODULE_NVM, image.data(), size - 1,
                                       &module, &module_size),
            HWX_STATUS_FLASH_IMAGE_BAD);
  // The first bank invalid, the second valid: the pointers come from there,
  // the option ROM's in words.
  fenuimage::Image second(size);
  // The whole image goes in first, and the calls after it change single places of it.
  second.Bytes(0, image)
      .Bank(0, false)
      .Bank(1, true)
      .Pointer(1, fenuimage::kOptionRomWord, 0x2000, 1, fenuimage::Unit::kWords);
  // From here module refers to the old contents until the next call sets it again.
  image = second.bytes();
  ASSERT_EQ(HwxGetModuleFromComboImage(handle_, HWX_FLASH_MODULE_OPTION_ROM, image.data(), size,
                                       &module, &module_size),
            HWX_STATUS_SUCCESS);
  // The first bank still names 0x20000 for this module, so 0x2000 proves that the second bank's
  // pointer was used.
  EXPECT_EQ(module, image.data() + 0x2000);
  ASSERT_EQ(HwxGetModuleFromComboImage(handle_, HWX_FLASH_MODULE_SHADOW_RAM, image.data(), size,
                                       &module, &module_size),
            HWX_STATUS_SUCCESS);
  // For the shadow RAM the module is the valid bank itself.
  EXPECT_EQ(module, image.data() + kSecondBank);
  // No valid bank at all.
  image[kSecondBank] = 0xC0;
  EXPECT_EQ(HwxGetModuleFromComboImage(handle_, HWX_FLASH_MODULE_NVM, image.data(), size, &module,
                                       &module_size),
            HWX_STATUS_FLASH_IMAGE_BAD);
}

TEST_F(FenuFlashTest, AnUpdatedModulePassesVerification) {
  ASSERT_NE(Opened(), nullptr);
  std::vector<UINT8> data(0x10000);
  for (size_t byte = 0; byte < data.size(); ++byte) data[byte] = static_cast<UINT8>(byte >> 3);
  // The data covers the full 64 KB, so no old content is left in the module.
  ASSERT_EQ(_HwxFenuUpdateFlashModule(handle_, HWX_FLASH_MODULE_OPTION_ROM, 0, data.data(),
                                      static_cast<UINT32>(data.size())),
            HWX_STATUS_SUCCESS);
  // Read back from the flash after the update, so image and card agree until a byte is changed
  // below.
  std::vector<UINT8> image = Flash(0, kImageBytes);
  // The start values differ from what the failing call must report, which shows that it fills in
  // both.
  HWX_FLASH_MODULES failed = HWX_FLASH_MODULE_SHADOW_RAM;
  UINT32 offset = 0;
  EXPECT_EQ(HwxVerifyNvm(handle_, image.data(), static_cast<UINT32>(image.size()), &failed,
                         &offset, nullptr),
            HWX_STATUS_SUCCESS);
  // A single flipped bit in the caller's image, not in the flash, has to be found. The offset
  // reported counts from the module's start, 0x123 and not 0x20123.
  image[kOptionRom + 0x123] ^= 1;
  EXPECT_NE(HwxVerifyNvm(handle_, image.data(), static_cast<UINT32>(image.size()), &failed,
                         &offset, nullptr),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(failed, HWX_FLASH_MODULE_OPTION_ROM);
  EXPECT_EQ(offset, 0x123u);
}

}  // namespace fenu_flash
