// The device API's flash operations: the table rows of the plain wrappers,
// and the wrappers with checks of their own (module identifiers, the
// restricted 16 MB part, the shared-image write's progress, the fallbacks)
// and flash ownership.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Kept as UINT64 because the expected arguments and answers of a row are compared as plain 64-bit
// words, the form Word() gives to pointers and statuses alike.
constexpr UINT64 kNoFlash = HWX_STATUS_NO_FLASH;
constexpr UINT64 kNotSupported = HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
// An identifier within the accepted range. One past HWX_FLASH_MODULE_LAST would be turned away by
// the module wrappers, and the rows would never see the family's answer.
constexpr HWX_FLASH_MODULES kModule = HWX_FLASH_MODULE_MNG;
constexpr UINT64 kCallback = 0;  // the rows pass no progress callback

// The buffer and outputs below sit at namespace scope because the rows' lambdas capture nothing
// and the rows store these addresses as expected arguments. Locals of FlashCases() would be gone
// by the time a row runs.
std::array<UINT8, 16> buffer;
UINT8* moduleBuffer;
UINT32 size;
UINT8 byte;
UINT16 half;
UINT32 word;
void* virtualAddress;
HWX_PHYSICAL_ADDRESS physicalAddress;
HWX_FLASH_MODULES failModule;

}  // namespace

// A row lists, by position, the wrapper's name, the slots to fill, a good call, a call with a
// missing pointer (nullptr if there is none to check), the words the family must receive after the
// handle, and the answers for an invalid handle, an empty slot and a filled one. Most wrappers
// answer kInvalidHandle and kNotImplemented. HwxSelectFlashChip differs by answering success for
// an invalid handle, and the wrappers that return a mode or a truth value have no status to give,
// so they answer with a value of their own kind.
std::vector<WrapperCase> FlashCases() {
  return {
      // Without a buffer the family tells the size it needs.
      {"HwxReadFlashImage",
       Fill<&Table::HwxFuncReadFlashImage>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFlashImage(h, nullptr, &size, nullptr)); },
       [](HWX_ADAPTER_HANDLE h) {
         // The reverse of the size query above: with a buffer present the size is what must not be
         // missing, since the family could not tell how much room there is.
         return Word(HwxReadFlashImage(h, buffer.data(), nullptr, nullptr));
       },
       {0, Word(&size), kCallback},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteFlashImage",
       Fill<&Table::HwxFuncWriteFlashImage>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteFlashImage(h, buffer.data(), 16, nullptr)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteFlashImage(h, nullptr, 16, nullptr)); },
       {Word(buffer.data()), 16, kCallback},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteFlashImageEx",
       Fill<&Table::HwxFuncWriteFlashImageEx>,
       [](HWX_ADAPTER_HANDLE h) {
         // The 3 must arrive as the third word, between the size and the callback. It differs from
         // its neighbours, so a swapped argument would show in the comparison.
         return Word(HwxWriteFlashImageEx(h, buffer.data(), 16, 3, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteFlashImageEx(h, nullptr, 16, 3, nullptr)); },
       {Word(buffer.data()), 16, 3, kCallback},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteFlashRegion",
       Fill<&Table::HwxFuncWriteFlashRegion>,
       [](HWX_ADAPTER_HANDLE h) {
         // 16 and 0x3000 are different on purpose of the comparison: exchanged on the way to the
         // family, they would no longer match the list {buffer, 16, 0x3000, callback}.
         return Word(HwxWriteFlashRegion(h, buffer.data(), 16, 0x3000, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Everything but the buffer is as in the good call, so the refusal can come from the null
         // buffer alone.
         return Word(HwxWriteFlashRegion(h, nullptr, 16, 0x3000, nullptr));
       },
       {Word(buffer.data()), 16, 0x3000, kCallback},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteFlashRegionEx",
       Fill<&Table::HwxFuncWriteFlashRegionEx>,
       [](HWX_ADAPTER_HANDLE h) {
         // The extra 1 is expected after 0x3000 and before the callback, which stays the last word
         // in both region writes.
         return Word(HwxWriteFlashRegionEx(h, buffer.data(), 16, 0x3000, 1, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // A null buffer is refused here too, although a size of 16 and the other arguments are
         // valid.
         return Word(HwxWriteFlashRegionEx(h, nullptr, 16, 0x3000, 1, nullptr));
       },
       {Word(buffer.data()), 16, 0x3000, 1, kCallback},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxEraseFlashImage",
       Fill<&Table::HwxFuncEraseFlashImage>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxEraseFlashImage(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadFlash8",
       Fill<&Table::HwxFuncReadFlash8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFlash8(h, 0x40, &byte)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFlash8(h, 0x40, nullptr)); },
       {0x40, Word(&byte)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadFlash16",
       Fill<&Table::HwxFuncReadFlash16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFlash16(h, 0x40, &half)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFlash16(h, 0x40, nullptr)); },
       {0x40, Word(&half)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadFlash32",
       Fill<&Table::HwxFuncReadFlash32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFlash32(h, 0x40, &word)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadFlash32(h, 0x40, nullptr)); },
       {0x40, Word(&word)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteFlash8",
       Fill<&Table::HwxFuncWriteFlash8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteFlash8(h, 0x41, 0x5A)); },
       nullptr,
       {0x41, 0x5A},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteFlash16",
       Fill<&Table::HwxFuncWriteFlash16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteFlash16(h, 0x42, 0x5AA5)); },
       nullptr,
       {0x42, 0x5AA5},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteFlash32",
       Fill<&Table::HwxFuncWriteFlash32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteFlash32(h, 0x44, 0x12345678)); },
       nullptr,
       {0x44, 0x12345678},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxFlashWriteEnable",
       Fill<&Table::HwxFuncFlashWriteEnable>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxFlashWriteEnable(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxFlashWriteDisable",
       Fill<&Table::HwxFuncFlashWriteDisable>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxFlashWriteDisable(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetFlashWritePercentage",
       Fill<&Table::HwxFuncGetFlashWritePercentage>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashWritePercentage(h, &word)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashWritePercentage(h, nullptr)); },
       {Word(&word)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // The physical address is optional.
      {"HwxGetFlashAddress",
       Fill<&Table::HwxFuncGetFlashAddress>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashAddress(h, &virtualAddress, nullptr)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashAddress(h, nullptr, &physicalAddress)); },
       {Word(&virtualAddress), 0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSelectFlashChip",
       Fill<&Table::HwxFuncSelectFlashChip>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSelectFlashChip(h, 1)); },
       nullptr,
       {1},
       HWX_STATUS_SUCCESS,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxVerifyFlash",
       Fill<&Table::HwxFuncVerifyFlash>,
       [](HWX_ADAPTER_HANDLE h) {
         // The output travels by address: the family must get &word itself, as the fourth word, so
         // that it can write the failing offset straight into the caller's variable.
         return Word(HwxVerifyFlash(h, 0x10, buffer.data(), 16, &word, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The output pointer stays valid here, which leaves the missing image as the one reason
         // to refuse.
         return Word(HwxVerifyFlash(h, 0x10, nullptr, 16, &word, nullptr));
       },
       {0x10, Word(buffer.data()), 16, Word(&word), kCallback},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Without the family's NVM layout the whole flash is verified, and
      // without its verification the answer is "Not Implemented".
      {"HwxVerifyNvm",
       Fill<&Table::HwxFuncVerifyNvm>,
       [](HWX_ADAPTER_HANDLE h) {
         // Two outputs follow the image, the module first and the offset second. Their addresses
         // are both in the expected list, so exchanging them would be noticed.
         return Word(HwxVerifyNvm(h, buffer.data(), 16, &failModule, &word, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Only the image is missing. A missing failModule is tried separately in
         // NvmVerificationWithoutTheFamilysNamesTheWholeImage.
         return Word(HwxVerifyNvm(h, nullptr, 16, &failModule, &word, nullptr));
       },
       {Word(buffer.data()), 16, Word(&failModule), Word(&word), kCallback},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxValidateImageForUpdate",
       Fill<&Table::HwxFuncValidateImageForUpdate>,
       [](HWX_ADAPTER_HANDLE h) {
         // The 0x3 comes before the image in this call, so it is the first word the family
         // receives and the buffer the second.
         return Word(HwxValidateImageForUpdate(h, 0x3, buffer.data(), 16));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxValidateImageForUpdate(h, 0x3, nullptr, 16)); },
       {0x3, Word(buffer.data()), 16},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxRunOemPostUpdate",
       Fill<&Table::HwxFuncRunOemPostUpdate>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxRunOemPostUpdate(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Without the family's answers: FlashInfo, whose identifier (0) says
      // that no flash is fitted.
      {"HwxGetFlashSize",
       Fill<&Table::HwxFuncGetFlashSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashSize(h, &word)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashSize(h, nullptr)); },
       {Word(&word)},
       kInvalidHandle,
       kNoFlash,
       kFamilyAnswer},
      {"HwxGetFlashChipId",
       Fill<&Table::HwxFuncGetFlashChipId>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashChipId(h, &half)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashChipId(h, nullptr)); },
       {Word(&half)},
       kInvalidHandle,
       kNoFlash,
       kFamilyAnswer},
      {"HwxGetFlashProgrammingMode",
       Fill<&Table::HwxFuncGetFlashProgrammingMode>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashProgrammingMode(h)); },
       nullptr,
       {},
       HWX_UNPROTECTED_FLASH_MODE,
       HWX_FLASH_SECURITY_NOT_SUPPORTED,
       kFamilyAnswer},
      {"HwxIsFlashModuleSupported",
       Fill<&Table::HwxFuncIsFlashModuleSupported>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsFlashModuleSupported(h, kModule)); },
       nullptr,
       {kModule},
       FALSE,
       FALSE,
       2},
      {"HwxIsFlashModuleSigned",
       Fill<&Table::HwxFuncIsFlashModuleSigned>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsFlashModuleSigned(h, kModule)); },
       nullptr,
       {kModule},
       FALSE,
       FALSE,
       2},
      {"HwxGetFlashModuleSize",
       Fill<&Table::HwxFuncGetFlashModuleSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashModuleSize(h, kModule, &size)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashModuleSize(h, kModule, nullptr)); },
       {kModule, Word(&size)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetFlashModuleSizeFromBuffer",
       Fill<&Table::HwxFuncGetFlashModuleSizeFromBuffer>,
       [](HWX_ADAPTER_HANDLE h) {
         // The module comes first, then the image with its length, then the output.
         // HwxVerifyNvmModule below takes the image before the module, so the two rows cannot
         // share an argument list.
         return Word(HwxGetFlashModuleSizeFromBuffer(h, kModule, buffer.data(), 16, &size));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The image is missing while its length still says 16: a length does not make up for a
         // null buffer.
         return Word(HwxGetFlashModuleSizeFromBuffer(h, kModule, nullptr, 16, &size));
       },
       {kModule, Word(buffer.data()), 16, Word(&size)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetModuleFromComboImage",
       Fill<&Table::HwxFuncGetModuleFromComboImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // The fifth argument is the address of the pointer moduleBuffer, not of a module. The
         // expected word is therefore Word(&moduleBuffer), and the pointer's current value plays
         // no part.
         return Word(
             HwxGetModuleFromComboImage(h, kModule, buffer.data(), 16, &moduleBuffer, &size));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Both outputs are given, so the null image is what the wrapper has to object to.
         return Word(HwxGetModuleFromComboImage(h, kModule, nullptr, 16, &moduleBuffer, &size));
       },
       {kModule, Word(buffer.data()), 16, Word(&moduleBuffer), Word(&size)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetFlashModulePointerOffset",
       Fill<&Table::HwxFuncGetFlashModulePointerOffset>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashModulePointerOffset(h, kModule, &byte)); },
       [](HWX_ADAPTER_HANDLE h) {
         // The output is a single byte here and a 32-bit word in HwxGetFlashModuleOffset, which is
         // why the rows use separate variables for the two.
         return Word(HwxGetFlashModulePointerOffset(h, kModule, nullptr));
       },
       {kModule, Word(&byte)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetFlashModuleOffset",
       Fill<&Table::HwxFuncGetFlashModuleOffset>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashModuleOffset(h, kModule, &word)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetFlashModuleOffset(h, kModule, nullptr)); },
       {kModule, Word(&word)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxUpdateFlashModuleChecksum",
       Fill<&Table::HwxFuncUpdateFlashModuleChecksum>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdateFlashModuleChecksum(h, kModule)); },
       nullptr,
       {kModule},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // A module the device does not have (the empty support query) is not
      // read.
      {"HwxReadFlashModule",
       Fill<&Table::HwxFuncIsFlashModuleSupported, &Table::HwxFuncReadFlashModule>,
       [](HWX_ADAPTER_HANDLE h) {
         // Two slots are filled since the wrapper asks the support query before it reads. The
         // filled query answers 2, which is not FALSE and so counts as supported. The four
         // expected words are those of the read, the later of the two calls.
         return Word(HwxReadFlashModule(h, kModule, 0x10, buffer.data(), 16));
       },
       nullptr,  // the support query comes first: ModuleReadsOnlySupportedModules
       {kModule, 0x10, Word(buffer.data()), 16},
       kInvalidHandle,
       kNotSupported,
       kFamilyAnswer},
      // Without the family's verification, the generic one, which finds no
      // such module.
      {"HwxVerifyNvmModule",
       Fill<&Table::HwxFuncVerifyNvmModule>,
       [](HWX_ADAPTER_HANDLE h) {
         // The module follows the image and its length, so kModule is expected as the third word
         // and the offset output as the fourth.
         return Word(HwxVerifyNvmModule(h, buffer.data(), 16, kModule, &word, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The module and the output are valid, so the answer depends on the null image alone.
         return Word(HwxVerifyNvmModule(h, nullptr, 16, kModule, &word, nullptr));
       },
       {Word(buffer.data()), 16, kModule, Word(&word), kCallback},
       kInvalidHandle,
       kNotSupported,
       kFamilyAnswer},
      {"HwxAcquireFlashOwnership",
       Fill<&Table::HwxFuncAcquireFlashOwnership>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxAcquireFlashOwnership(h, TRUE)); },
       nullptr,
       {TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
  };
}

namespace {

// ---------------------------------------------------------------------------
// Module identifiers: 28 is the last one the module operations take.

TEST_F(DispatchTest, ModuleIdentifiersPastTheLastAnswerOneWithoutTheFamily) {
  // All eight slots are filled so that an identifier let through by mistake would reach a family
  // function and set received.called, instead of being hidden behind an empty slot's answer.
  Fill<&Table::HwxFuncIsFlashModuleSupported, &Table::HwxFuncIsFlashModuleSigned,
       &Table::HwxFuncGetFlashModuleSize, &Table::HwxFuncGetFlashModuleSizeFromBuffer,
       &Table::HwxFuncGetFlashModulePointerOffset, &Table::HwxFuncGetFlashModuleOffset,
       &Table::HwxFuncUpdateFlashModuleChecksum, &Table::HwxFuncUpdateFlashModule>(slots());
  // HwxUpdateFlashModule also looks at the flash ID: 0 gives HWX_STATUS_NO_FLASH and 0x0120 a
  // refusal of the part. Either could hide the check of the identifier.
  handle_->FlashInfo.FlashId = 0xC220;  // a part that takes module updates
  // HWX_GENERIC_FLASH_IMAGE is refused here as an input, although HwxVerifyNvm hands it out as the
  // module that failed when it verifies the whole flash.
  for (const HWX_FLASH_MODULES module :
       {HWX_FLASH_MODULE_COUNT, HWX_GENERIC_FLASH_IMAGE, HWX_FLASH_MODULE_INVALID}) {
    // The same expectations run for three identifiers, so the trace tells which one a failure
    // belongs to.
    SCOPED_TRACE(module);
    // The two queries return a truth value and have no status to report a bad identifier with.
    // FALSE is their refusal, and the other six answer HWX_STATUS_INVALID_PARAMETER.
    EXPECT_FALSE(HwxIsFlashModuleSupported(handle_, module));
    EXPECT_FALSE(HwxIsFlashModuleSigned(handle_, module));
    EXPECT_EQ(HwxGetFlashModuleSize(handle_, module, &size), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxGetFlashModuleSizeFromBuffer(handle_, module, buffer.data(), 16, &size),
              HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxGetFlashModulePointerOffset(handle_, module, &byte), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxGetFlashModuleOffset(handle_, module, &word), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxUpdateFlashModuleChecksum(handle_, module), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(HwxUpdateFlashModule(handle_, module, buffer.data(), 16),
              HWX_STATUS_INVALID_PARAMETER);
    // One check covers the eight calls above. Nothing resets received inside the loop, so a call
    // that got through in one round also fails the rounds after it.
    EXPECT_FALSE(received.called);
  }
  // The last accepted identifier does reach the family. The 2 is the family's own answer, handed
  // on as it is and not reduced to TRUE, so callers should test for non-zero.
  EXPECT_EQ(HwxIsFlashModuleSupported(handle_, HWX_FLASH_MODULE_LAST), 2);
}

// The order of the checks in HwxReadFlashModule: the support query decides before the buffer and
// the size are looked at, which is why its table row has no call with a missing pointer.
TEST_F(DispatchTest, ModuleReadsOnlySupportedModules) {
  // Only the read slot is filled. The empty support query counts as "not supported", so the read
  // is not reached even though the family could do it.
  Fill<&Table::HwxFuncReadFlashModule>(slots());
  EXPECT_EQ(HwxReadFlashModule(handle_, kModule, 0, buffer.data(), 16), kNotSupported);
  EXPECT_FALSE(received.called);
  // Now the query answers 2 and the module counts as supported, which lets the next two calls get
  // as far as the checks of the buffer and the size.
  Fill<&Table::HwxFuncIsFlashModuleSupported>(slots());
  EXPECT_EQ(HwxReadFlashModule(handle_, kModule, 0, nullptr, 16), HWX_STATUS_INVALID_PARAMETER);
  // A size of 0 is an error and not an empty read that succeeds.
  EXPECT_EQ(HwxReadFlashModule(handle_, kModule, 0, buffer.data(), 0),
            HWX_STATUS_INVALID_PARAMETER);
  // The slots are filled and the other arguments valid, so the null handle alone gives this
  // answer.
  EXPECT_EQ(HwxReadFlashModule(nullptr, kModule, 0, buffer.data(), 16),
            HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// ---------------------------------------------------------------------------
// The operations that read the flash information first: the restricted 16 MB
// part (flash ID 0x120), and a failed read.

class FlashInfoTest : public DispatchTest {
 protected:
  // These three operations have no table row because a filled slot is not enough for them: their
  // answer also depends on FlashInfo.FlashId. The slots are filled up front, and a test then
  // chooses the part.
  FlashInfoTest() {
    Fill<&Table::HwxFuncEraseFlashRegion, &Table::HwxFuncUpdateFlashModule,
         &Table::HwxFuncWriteSharedFlashImageEx>(slots());
  }
  // Sets the ID the wrappers judge the part by, so it must come before the operation under test.
  // The tests use 0x0120 for the restricted part, 0xC220 for an unrestricted one and 0 for no
  // flash.
  void Part(UINT16 id) { handle_->FlashInfo.FlashId = id; }
};

// 128 KB is 0x20000, the first offset an erase may not touch.
TEST_F(FlashInfoTest, TheRestrictedPartErasesOnlyItsFirst128Kb) {
  Part(0x0120);
  // 0x1F000 + 0x1000 = 0x20000: the range ends exactly at the limit and is passed on to the family
  // unchanged.
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0x1F000, 0x1000), kFamilyAnswer);
  EXPECT_EQ(received.arguments, (std::vector<UINT64>{0x1F000, 0x1000}));
  // The erase above set received.called. Without this reset the EXPECT_FALSE after the refused
  // calls would fail because of that earlier success.
  received = Received();
  // One byte more: 0x1F000 + 0x1001 = 0x20001, which is past the limit. The range is refused as a
  // whole, not shortened to what fits.
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0x1F000, 0x1001), HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE);
  // In 32 bits 0xFFFFF000 + 0x2000 wraps round to 0x1000, which is below 0x20000. A check of the
  // plain sum would let this range through, so the limit has to be tested without that overflow.
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0xFFFFF000, 0x2000), HWX_STATUS_FLASH_INDEX_OUT_OF_RANGE)
      << "no wrap-around";
  EXPECT_FALSE(received.called);
  // Any other part erases what it is asked to.
  Part(0xC220);
  // The very range refused on the restricted part, so the limit belongs to the flash ID and not to
  // the operation.
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0x1F000, 0x1001), kFamilyAnswer);
}

// Unlike the erase, these writes have no permitted range on the restricted part. Valid arguments
// do not help, and the family is not called.
TEST_F(FlashInfoTest, TheRestrictedPartTakesNoModuleOrSharedImageWrites) {
  Part(0x0120);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, kModule, buffer.data(), 16),
            HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED);
  EXPECT_EQ(HwxWriteSharedFlashImageEx(handle_, buffer.data(), 16, 0, nullptr),
            HWX_STATUS_FLASH_CHIP_NOT_SUPPORTED);
  EXPECT_FALSE(received.called);
  // The same calls on another part show that the flash ID was the reason for the refusals above.
  Part(0xC220);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, kModule, buffer.data(), 16), kFamilyAnswer);
  // The caller gives three arguments after the handle and the family receives four: the wrapper
  // puts an offset of 0 between the module and the buffer.
  EXPECT_EQ(received.arguments, (std::vector<UINT64>{kModule, 0, Word(buffer.data()), 16}))
      << "offset 0 in front of the buffer";
  // An empty image is refused for a module update. The shared-image write treats a missing image
  // of size 0 as success instead, as TheSharedImageWriteReportsOneHundredOnce shows.
  EXPECT_EQ(HwxUpdateFlashModule(handle_, kModule, buffer.data(), 0), HWX_STATUS_INVALID_PARAMETER);
}

// An ID of 0 means that the flash information cannot be given. The three operations return that
// failure as it is and do not go on to the family, although its slots are filled.
TEST_F(FlashInfoTest, WithoutFlashTheInformationsFailureIsTheAnswer) {
  Part(0);
  EXPECT_EQ(HwxEraseFlashRegion(handle_, 0, 0x1000), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(HwxUpdateFlashModule(handle_, kModule, buffer.data(), 16), HWX_STATUS_NO_FLASH);
  // The wrapper without "Ex" is used here on purpose: it must stop at the missing flash just as
  // the other operations do.
  EXPECT_EQ(HwxWriteSharedFlashImage(handle_, buffer.data(), 16, nullptr), HWX_STATUS_NO_FLASH);
  EXPECT_FALSE(received.called);
  // A null handle has no FlashInfo to read, so it has to be recognised before the flash ID is
  // looked at.
  EXPECT_EQ(HwxEraseFlashRegion(nullptr, 0, 0x1000), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

// A callback is a plain function pointer and receives only the percentage, so the values are
// gathered in a variable outside the tests. It keeps its contents until cleared, which is why the
// test empties it before each part.
std::vector<UINT32> reported;
void Report(UINT32 percent) { reported.push_back(percent); }

// The wrapper reports the end of the write itself, but only where the write succeeded.
TEST_F(FlashInfoTest, TheSharedImageWriteReportsOneHundredOnce) {
  Part(0xC220);
  reported.clear();
  // A null buffer with size 0 is a request to write nothing. It succeeds without the family, so
  // the 100 that arrives can only come from the wrapper.
  EXPECT_EQ(HwxWriteSharedFlashImageEx(handle_, nullptr, 0, 0, Report), HWX_STATUS_SUCCESS);
  EXPECT_FALSE(received.called) << "nothing to write";
  // The whole list is compared, so a second 100 or an earlier percentage would fail as well.
  EXPECT_EQ(reported, std::vector<UINT32>{100});
  // With an image the family writes it; its failure is not reported as done.
  reported.clear();
  EXPECT_EQ(HwxWriteSharedFlashImage(handle_, buffer.data(), 16, Report), kFamilyAnswer);
  // HwxWriteSharedFlashImage has no argument for the third word and supplies 0. The caller's
  // callback goes to the family as it is, so the family can report the progress during the write.
  EXPECT_EQ(received.arguments, (std::vector<UINT64>{Word(buffer.data()), 16, 0, Word(Report)}));
  EXPECT_TRUE(reported.empty());
  // The plain wrapper goes through the Ex slot. Emptying that one slot is enough to make it answer
  // "Not Implemented".
  slots().HwxFuncWriteSharedFlashImageEx = nullptr;
  EXPECT_EQ(HwxWriteSharedFlashImage(handle_, buffer.data(), 16, Report), kNotImplemented);
}

// ---------------------------------------------------------------------------
// The fallbacks of the NVM verification.

HWX_STATUS MismatchAt(HWX_ADAPTER_HANDLE, UINT32, UINT8*, UINT32, UINT32* failOffset,
                      HWX_WRITE_FLASH_CALLBACK) {
  *failOffset = 0x33;
  // This status and the offset 0x33 are what the test expects to get back from HwxVerifyNvm, as
  // proof that the answer came from the flash verification.
  return HWX_STATUS_FLASH_IMAGE_BAD;
}
// A family that fills the slot but declines the work. HwxVerifyNvm must fall back for this answer
// exactly as it does for an empty slot.
HWX_STATUS VerifyNvmNotImplemented(HWX_ADAPTER_HANDLE, UINT8*, UINT32, HWX_FLASH_MODULES*, UINT32*,
                                   HWX_WRITE_FLASH_CALLBACK) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

TEST_F(DispatchTest, NvmVerificationWithoutTheFamilysNamesTheWholeImage) {
  slots().HwxFuncVerifyFlash = MismatchAt;
  // HWX_VERIFY_NVM{} is a null function pointer, so the first round runs with an empty slot and
  // the second with a family that answers "Not Implemented".
  for (HWX_VERIFY_NVM family : {HWX_VERIFY_NVM{}, VerifyNvmNotImplemented}) {
    slots().HwxFuncVerifyNvm = family;
    // Both outputs are set to values that differ from the expected ones. Otherwise the second
    // round could pass on what the first one left behind.
    failModule = HWX_FLASH_MODULE_INVALID;
    word = 0;
    EXPECT_EQ(HwxVerifyNvm(handle_, buffer.data(), 16, &failModule, &word, nullptr),
              HWX_STATUS_FLASH_IMAGE_BAD);
    // The flash verification tells an offset but no module, so the wrapper names the whole image
    // as the part that failed.
    EXPECT_EQ(failModule, HWX_GENERIC_FLASH_IMAGE);
    EXPECT_EQ(word, 0x33u);
  }
  // The fallback has to write the module, so a missing failModule is refused even though the image
  // and the offset output are valid.
  EXPECT_EQ(HwxVerifyNvm(handle_, buffer.data(), 16, nullptr, &word, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// Ownership: one kind at a time, recorded in FlashInfo.

std::vector<BOOLEAN> acquires;
// Counts the calls that reached Release, so a test can tell a release done by the family from one
// the wrapper answered alone.
UINT32 releases;
HWX_STATUS acquireAnswer;
// The request is recorded before the answer is given, so acquires also holds requests that were
// refused. TRUE asks for write ownership, FALSE for read ownership.
HWX_STATUS Acquire(HWX_ADAPTER_HANDLE, BOOLEAN write) {
  acquires.push_back(write);
  return acquireAnswer;
}
// Has no failing variant. The test of a release that does not succeed empties the slot instead.
HWX_STATUS Release(HWX_ADAPTER_HANDLE) {
  ++releases;
  return HWX_STATUS_SUCCESS;
}

class OwnershipTest : public DispatchTest {
 protected:
  // The recorders are namespace variables and outlive a test, so they are reset here. Without
  // that, a count or a refusal set by one test would carry over to the next.
  OwnershipTest() {
    acquires.clear();
    releases = 0;
    acquireAnswer = HWX_STATUS_SUCCESS;
    slots().HwxFuncAcquireFlashOwnership = Acquire;
    slots().HwxFuncReleaseFlashOwnership = Release;
  }
  // A read-only view of the flags that the wrappers keep. The tests use it to compare the record
  // with the calls that reached the family.
  const HWX_FLASH_INFORMATION& info() const { return handle_->FlashInfo; }
};

// The second request finds the recorded write ownership and succeeds without another call, so
// asking twice does not need two releases.
TEST_F(OwnershipTest, AskingTwiceCallsTheFamilyOnce) {
  EXPECT_EQ(HwxAcquireFlashOwnership(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxAcquireFlashOwnership(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(acquires, std::vector<BOOLEAN>{TRUE});
  EXPECT_TRUE(info().FlashWriteOwnership);
  EXPECT_FALSE(info().FlashReadOwnership);
}

// Traced through: acquire(TRUE), then for the read request release and acquire(FALSE), then the
// final release. That makes two acquires and two releases.
TEST_F(OwnershipTest, SwitchingKindsReleasesFirst) {
  // ASSERT rather than EXPECT, because without write ownership there would be nothing to switch
  // from and the rest would mean little.
  ASSERT_EQ(HwxAcquireFlashOwnership(handle_, TRUE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxAcquireFlashOwnership(handle_, FALSE), HWX_STATUS_SUCCESS);
  EXPECT_EQ(acquires, (std::vector<BOOLEAN>{TRUE, FALSE}));
  // The one release so far was made by the wrapper, as the test has not asked for any yet.
  EXPECT_EQ(releases, 1u);
  EXPECT_TRUE(info().FlashReadOwnership);
  EXPECT_FALSE(info().FlashWriteOwnership);
  EXPECT_EQ(HwxReleaseFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(releases, 2u);
  EXPECT_FALSE(info().FlashReadOwnership);
}

// Releasing what is not held is a success and not an error, so a caller may release on its way out
// without first checking the flags.
TEST_F(OwnershipTest, ReleasingWithoutOwnershipDoesNotReachTheFamily) {
  EXPECT_EQ(HwxReleaseFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(releases, 0u);
  // A refused acquire records nothing, so there is nothing to release.
  acquireAnswer = HWX_STATUS_TIMEOUT;
  // The family's status comes back unchanged, and the flag stays clear because it is set only
  // after a successful acquire.
  EXPECT_EQ(HwxAcquireFlashOwnership(handle_, FALSE), HWX_STATUS_TIMEOUT);
  EXPECT_FALSE(info().FlashReadOwnership);
  EXPECT_EQ(HwxReleaseFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(releases, 0u);
  EXPECT_EQ(HwxReleaseFlashOwnership(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
}

TEST_F(OwnershipTest, WithoutTheFamilysOwnershipNothingIsRecorded) {
  slots().HwxFuncAcquireFlashOwnership = nullptr;
  slots().HwxFuncReleaseFlashOwnership = nullptr;
  EXPECT_EQ(HwxAcquireFlashOwnership(handle_, TRUE), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_FALSE(info().FlashWriteOwnership);
  // Set by hand: without the acquire slot no ownership can be recorded, and a release without
  // ownership would succeed before the empty release slot mattered.
  handle_->FlashInfo.FlashReadOwnership = TRUE;
  // The flag may be cleared only after the family has released. Clearing it earlier would let a
  // later release succeed with the flash still held.
  EXPECT_EQ(HwxReleaseFlashOwnership(handle_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(info().FlashReadOwnership) << "kept while the family has not released it";
}

}  // namespace
}  // namespace dispatchtest
