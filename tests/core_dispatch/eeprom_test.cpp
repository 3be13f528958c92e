// The rows of the table test for the NVM, alternate-RAM and OTP operations.
// Operations that ask a size or the OTP's availability before their slot get
// those answers from helper slots that do not record, so the recorded call
// is the operation's own.
#include <array>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The numbers here are used twice, in the calls and in the expected Arguments, so a row passes
// only if the wrapper hands them on unchanged and in order. Values that meet in one call mostly
// differ, as 0x29 and 0xBEEF do in HwxWriteEeprom16, so swapped arguments show up.
constexpr UINT32 kWord = 0x29;
// Word zero-extends this 16-bit value, so it is recorded as 0xBEEF. The alternate-RAM dword write
// uses it too, as a 32-bit value with a clear upper half.
constexpr UINT16 kData = 0xBEEF;
// Counts 16-bit words in the NVM buffer rows and dwords in the alternate-RAM rows. It must not
// exceed the 16 elements of image or the 8 of ram.
constexpr UINT32 kCount = 4;
// Sizes both image and current and is also the length passed with them, so a buffer and its stated
// length cannot drift apart.
constexpr UINT32 kImageWords = 16;
constexpr UINT32 kIndex = 2;
constexpr UINT32 kId = 7;
// Sizes config and is passed as its length. Being UINT16, it matches the 16-bit length parameter's
// recorded value of 64 without any cast in the rows.
constexpr UINT16 kBufferSize = 64;
constexpr UINT16 kItems = 3;
// Must lie inside the 64 dwords that AltRamSize reports, together with kCount: 5 + 4 = 9, well
// below the end. An address outside would be answered with kParameter before the recorder is
// reached.
constexpr UINT32 kAddress = 5;
// Has to stay below the 64 bytes OtpSize reports, for the dword rows and the lock-bit rows alike.
// It is also a multiple of 4, so it falls on a dword boundary.
constexpr UINT32 kOtpOffset = 8;
// Written over a dword that OtpDwordZero reports as 0, it turns the low four bits from 0 to 1 and
// clears none.
constexpr UINT32 kOtpValue = 0x0F;

// The buffers the operations are given (with those of dispatchtest.h).
BOOLEAN flag;
// The buffers live at namespace scope because the rows' lambdas must convert to plain function
// pointers and so cannot capture locals. Their addresses are also fixed, which lets an address
// taken while the rows are built match the one passed when a row runs later.
std::array<UINT16, kImageWords> image;
// A separate array from image, so a wrapper that swapped the new and the current data would hand
// on the wrong addresses and fail the comparison.
std::array<UINT16, kImageWords> current;
// Passed without a length to the version and part-number wrappers. The recorder only notes the
// address and writes no string here.
std::array<CHAR, 32> text;
std::array<UINT8, kBufferSize> config;
// Eight dwords, enough for the kCount of 4 that the block rows transfer.
std::array<UINT32, 8> ram;
// As long as the OTP that OtpSize reports, so a read of the full size fits the buffer.
std::array<UINT8, 64> otp;
// The OTP wrappers take the size by address, so the rows expect this variable's address among the
// arguments. Its value matters only to checks made before the slot is called, and EepromCases sets
// it.
UINT32 otpReadSize;
// Kept apart from otpReadSize so that the read and the write row each have their own size and
// their own address to compare.
UINT32 otpWriteSize;
// Only its address is compared; the recorder stores nothing through it.
UINT32 blocks;

// Helper slots: a 64-dword alternate RAM, a 64-byte OTP that is there, whose
// dwords read 0 and whose lock bits are clear.
HWX_STATUS AltRamSize(HWX_ADAPTER_HANDLE, UINT32* size) {
  *size = 64;
  // Success matters as much as the size: a recorder in this slot would answer kFamilyAnswer and
  // leave the size unwritten, so the wrapper would have no usable limit to check the address
  // against.
  return HWX_STATUS_SUCCESS;
}
// Stands in the size slot for rows that record a different OTP operation. It leaves received
// alone, so what the test compares afterwards comes from the operation itself.
HWX_STATUS OtpSize(HWX_ADAPTER_HANDLE, UINT32* size) {
  *size = 64;
  return HWX_STATUS_SUCCESS;
}
// Lets a wrapper that first asks for the OTP go on to its own slot. Both the success status and
// the TRUE are needed for that.
HWX_STATUS OtpThere(HWX_ADAPTER_HANDLE, BOOLEAN* available) {
  *available = TRUE;
  return HWX_STATUS_SUCCESS;
}
// Ignores the offset, so whichever dword is asked for reads 0. Only the HwxWriteOtp32 row installs
// it.
HWX_STATUS OtpDwordZero(HWX_ADAPTER_HANDLE, UINT32, UINT32* value) {
  *value = 0;
  return HWX_STATUS_SUCCESS;
}
// Reports the same clear bit for every position. Only the HwxSetOtpLockBit row installs it; in the
// HwxGetOtpLockBit row that slot holds the recorder instead.
HWX_STATUS LockBitClear(HWX_ADAPTER_HANDLE, UINT32, BOOLEAN* locked) {
  *locked = FALSE;
  return HWX_STATUS_SUCCESS;
}

// Shared by the two OTP dword rows, which need both the availability and the size before their
// slot is called. It overwrites both query slots, so it cannot serve a row that records either of
// them.
void OtpDwordHelpers(Table& table) {
  table.HwxFuncIsOtpAvailable = OtpThere;
  table.HwxFuncGetOtpSize = OtpSize;
}

}  // namespace

// Builds the rows in the positional order of WrapperCase. The last three fields are all UINT64, so
// exchanging two of them still compiles and only changes which answer is expected. Arguments are
// evaluated here, while the lambdas run later; this works because the constants and the buffer
// addresses do not change in between.
std::vector<WrapperCase> EepromCases() {
  // The full 64 bytes, exactly the size OtpSize reports, so the read reaches the end of the OTP
  // without passing it.
  otpReadSize = sizeof(otp);
  // Half of the reported 64 bytes, so the write stays within both the OTP and the otp buffer. Both
  // sizes are assigned on each call, so rebuilding the rows restores them.
  otpWriteSize = 32;
  // For HwxWriteEeprom16 the recorder stores 0x29 and 0xBEEF and answers 0x4D2, and those are the
  // values the row lists. Wrappers returning BOOLEAN get 2 from FamilyAnswer, which is neither
  // FALSE nor TRUE, so their rows end in 2. Rows whose result is not a status list 0, FALSE or a
  // "not supported" value where the others list an error.
  return {
      // Word access.
      {"HwxGetEepromSize",
       Fill<&Table::HwxFuncGetEepromSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetEepromSize(h, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetEepromSize(h, nullptr)); },
       {W(&out32)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteEeprom16",
       Fill<&Table::HwxFuncWriteEeprom16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteEeprom16(h, kWord, kData)); },
       nullptr,
       {kWord, kData},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadEepromBuffer16",
       Fill<&Table::HwxFuncReadEepromBuffer16>,
       [](HWX_ADAPTER_HANDLE h) {
         // Recorded as 0x29, 4 and the address of image. The four words asked for fit in its 16.
         return Word(HwxReadEepromBuffer16(h, kWord, kCount, image.data()));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadEepromBuffer16(h, kWord, kCount, nullptr)); },
       {kWord, kCount, W(image.data())},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteEepromBuffer16",
       Fill<&Table::HwxFuncWriteEepromBuffer16>,
       [](HWX_ADAPTER_HANDLE h) {
         // The variant below drops only the buffer and keeps the handle, offset and count, so the
         // pointer is the one thing left to reject.
         return Word(HwxWriteEepromBuffer16(h, kWord, kCount, image.data()));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteEepromBuffer16(h, kWord, kCount, nullptr)); },
       {kWord, kCount, W(image.data())},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Without a slot the generic erase finds no size.
      {"HwxEraseEepromImage",
       Fill<&Table::HwxFuncEraseEepromImage>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxEraseEepromImage(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxManuallyDetectEeprom",
       Fill<&Table::HwxFuncManuallyDetectEeprom>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxManuallyDetectEeprom(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetEepromFlashSize",
       Fill<&Table::HwxFuncGetEepromFlashSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetEepromFlashSize(h)); },
       nullptr,
       {},
       0,
       0,
       kFamilyAnswer},

      // Checksums, the size word and the manageability CRCs.
      {"HwxUpdateEepromChecksum",
       Fill<&Table::HwxFuncUpdateEepromChecksum>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdateEepromChecksum(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxValidateEepromChecksum",
       Fill<&Table::HwxFuncValidateEepromChecksum>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxValidateEepromChecksum(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxCalculateEepromChecksum",
       Fill<&Table::HwxFuncCalculateEepromChecksum>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCalculateEepromChecksum(h, &out16)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCalculateEepromChecksum(h, nullptr)); },
       {W(&out16)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // The CRC update runs first; the checksum update is the call that answers.
      {"HwxUpdateEepromChecksumAndCrc",
       Fill<&Table::HwxFuncEvaluateManageabilityCrcs, &Table::HwxFuncUpdateEepromChecksum>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdateEepromChecksumAndCrc(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxCalculateEepromSizeWord",
       Fill<&Table::HwxFuncCalculateEepromSizeWord>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCalculateEepromSizeWord(h, &out16)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxCalculateEepromSizeWord(h, nullptr)); },
       {W(&out16)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxUpdateEepromSizeWord",
       Fill<&Table::HwxFuncUpdateEepromSizeWord>,
       [](HWX_ADAPTER_HANDLE h) {
         // The wrapper hands all three arguments through. flag is expected by address, not by
         // value, and there is no missing-pointer variant for this row.
         return Word(HwxUpdateEepromSizeWord(h, image.data(), kImageWords, &flag));
       },
       nullptr,
       {W(image.data()), kImageWords, W(&flag)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxVerifyEepromSizeWord",
       Fill<&Table::HwxFuncVerifyEepromSizeWord>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxVerifyEepromSizeWord(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxIsEepromWordPointer",
       Fill<&Table::HwxFuncIsEepromWordPointer>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsEepromWordPointer(h, kWord)); },
       nullptr,
       {kWord},
       FALSE,
       FALSE,
       2},
      {"HwxValidateManageabilityCrcs",
       Fill<&Table::HwxFuncEvaluateManageabilityCrcs>,
       [](HWX_ADAPTER_HANDLE h) {
         // The wrapper takes two arguments, but the family receives three: validation and update
         // share the HwxFuncEvaluateManageabilityCrcs slot, and the added last argument tells them
         // apart. It is FALSE here and TRUE in the HwxUpdateManageabilityCrcs row, so a mix-up of
         // the two would be caught there.
         return Word(HwxValidateManageabilityCrcs(h, image.data(), kImageWords));
       },
       nullptr,
       {W(image.data()), kImageWords, FALSE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // No image: the device's NVM.
      {"HwxUpdateManageabilityCrcs",
       Fill<&Table::HwxFuncEvaluateManageabilityCrcs>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxUpdateManageabilityCrcs(h, nullptr, 0)); },
       nullptr,
       {0, 0, TRUE},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetAsfEepromSupport",
       Fill<&Table::HwxFuncGetAsfEepromSupport>,
       [](HWX_ADAPTER_HANDLE h) {
         // The result is a support level, not a status, so a bad handle and an empty slot both
         // come back as HWX_ASF_NOT_SUPPORTED. The family's 0x4D2 is cast to the result type and
         // back by Word.
         return Word(HwxGetAsfEepromSupport(h, image.data(), kImageWords));
       },
       nullptr,
       {W(image.data()), kImageWords},
       HWX_ASF_NOT_SUPPORTED,
       HWX_ASF_NOT_SUPPORTED,
       kFamilyAnswer},

      // Whole images.
      {"HwxWriteEepromImage",
       Fill<&Table::HwxFuncWriteEepromImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // Passes two different arrays around the TRUE, so the recorded order of new image,
         // length, flag and current data is fully checked.
         return Word(HwxWriteEepromImage(h, image.data(), kImageWords, TRUE, current.data()));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Only the image is missing; current stays valid, so the rejection has to come from the
         // check on the image.
         return Word(HwxWriteEepromImage(h, nullptr, kImageWords, TRUE, current.data()));
       },
       {W(image.data()), kImageWords, TRUE, W(current.data())},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteEepromImageKeepConfig",
       Fill<&Table::HwxFuncWriteEepromImageKeepConfig>,
       [](HWX_ADAPTER_HANDLE h) {
         // Seven arguments follow the handle. The plain numbers 0x5 and 1 are recorded as
         // themselves, image, current and blocks by address.
         return Word(HwxWriteEepromImageKeepConfig(h, image.data(), kImageWords, TRUE,
                                                   current.data(), 0x5, &blocks, 1));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Leaves out the image alone; the current data and blocks are still given.
         return Word(HwxWriteEepromImageKeepConfig(h, nullptr, kImageWords, TRUE, current.data(),
                                                   0x5, &blocks, 1));
       },
       {W(image.data()), kImageWords, TRUE, W(current.data()), 0x5, W(&blocks), 1},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // The current data is optional.
      {"HwxWriteSharedEepromImage",
       Fill<&Table::HwxFuncWriteSharedEepromImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // The null last argument is recorded as 0, which is the closing 0 in the expected list.
         // TRUE and FALSE stand side by side, so exchanged flags would show.
         return Word(HwxWriteSharedEepromImage(h, image.data(), kImageWords, TRUE, FALSE, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Both pointers are null here, but the call above already passes with a null last one, so
         // it is the missing image that gets rejected.
         return Word(HwxWriteSharedEepromImage(h, nullptr, kImageWords, TRUE, FALSE, nullptr));
       },
       {W(image.data()), kImageWords, TRUE, FALSE, 0},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteEepromImageToBuffer",
       Fill<&Table::HwxFuncWriteEepromImageToBuffer>,
       [](HWX_ADAPTER_HANDLE h) {
         // Each array is followed by its own length, and both hold kImageWords elements. The flag
         // is FALSE here, unlike the other image rows, which start with TRUE.
         return Word(HwxWriteEepromImageToBuffer(h, image.data(), kImageWords, FALSE,
                                                 current.data(), kImageWords));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The target buffer and its length stay valid, so this exercises the check on the source
         // image.
         return Word(HwxWriteEepromImageToBuffer(h, nullptr, kImageWords, FALSE, current.data(),
                                                 kImageWords));
       },
       {W(image.data()), kImageWords, FALSE, W(current.data()), kImageWords},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetEepromVersion",
       Fill<&Table::HwxFuncGetEepromVersion>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetEepromVersion(h, text.data())); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetEepromVersion(h, nullptr)); },
       {W(text.data())},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},

      // MAC addresses, part number and release tag.
      {"HwxReadAdapterMacAddress",
       Fill<&Table::HwxFuncReadAdapterMacAddress>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAdapterMacAddress(h, mac.data())); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAdapterMacAddress(h, nullptr)); },
       {W(mac.data())},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Without any slot the fallback's writes answer.
      {"HwxWriteMacAddressToEeprom",
       Fill<&Table::HwxFuncWriteMacAddressToEeprom>,
       [](HWX_ADAPTER_HANDLE h) {
         // The address kind is recorded as its numeric value and comes before the pointer. The mac
         // array is the shared six-byte one from the header.
         return Word(HwxWriteMacAddressToEeprom(h, HWX_MAC_ADDRESS_LAN, mac.data()));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxWriteMacAddressToEeprom(h, HWX_MAC_ADDRESS_LAN, nullptr));
       },
       {HWX_MAC_ADDRESS_LAN, W(mac.data())},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadMacAddressFromEepromByIndex",
       Fill<&Table::HwxFuncReadMacAddressFromEepromByIndex>,
       [](HWX_ADAPTER_HANDLE h) {
         // The index comes last, after the pointer, and is recorded as 2. The kind differs from
         // the row without an index, which uses HWX_MAC_ADDRESS_LAN.
         return Word(
             HwxReadMacAddressFromEepromByIndex(h, HWX_MAC_ADDRESS_PORT, mac.data(), kIndex));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxReadMacAddressFromEepromByIndex(h, HWX_MAC_ADDRESS_PORT, nullptr, kIndex));
       },
       {HWX_MAC_ADDRESS_PORT, W(mac.data()), kIndex},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteMacAddressToEepromByIndex",
       Fill<&Table::HwxFuncWriteMacAddressToEepromByIndex>,
       [](HWX_ADAPTER_HANDLE h) {
         // Same argument order as the indexed read but a different slot. Fill sets just the slot
         // named in the row, so a wrapper that called the read slot would not reach this row's
         // recorder.
         return Word(
             HwxWriteMacAddressToEepromByIndex(h, HWX_MAC_ADDRESS_PORT, mac.data(), kIndex));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxWriteMacAddressToEepromByIndex(h, HWX_MAC_ADDRESS_PORT, nullptr, kIndex));
       },
       {HWX_MAC_ADDRESS_PORT, W(mac.data()), kIndex},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPartNumberString",
       Fill<&Table::HwxFuncReadPartNumberString>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPartNumberString(h, text.data(), &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPartNumberString(h, nullptr, &out32)); },
       {W(text.data()), W(&out32)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadReltagId",
       Fill<&Table::HwxFuncReadReltagId>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadReltagId(h, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadReltagId(h, nullptr)); },
       {W(&out32)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteReltagId",
       Fill<&Table::HwxFuncWriteReltagId>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteReltagId(h, 0x12345678)); },
       nullptr,
       {0x12345678},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},

      // Alternate NVM interface, feature configuration and PEP number. The
      // configuration writes answer 0xC86A2001 for a missing buffer (tested
      // in core_eeprom), so they have no missing-pointer row here.
      {"HwxIsAnvmSupported",
       Fill<&Table::HwxFuncIsAnvmSupported>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsAnvmSupported(h)); },
       nullptr,
       {},
       FALSE,
       FALSE,
       2},
      {"HwxReadNvmImmediateFields",
       Fill<&Table::HwxFuncReadNvmImmediateFields>,
       [](HWX_ADAPTER_HANDLE h) {
         // Recorded as 7, the address of config, 64 and the address of out16.
         return Word(HwxReadNvmImmediateFields(h, kId, config.data(), kBufferSize, &out16));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The missing pointer is the 16-bit output, with the data buffer still given. The
         // HwxReadNvmFeatureConfig row does the reverse and leaves out the buffer.
         return Word(HwxReadNvmImmediateFields(h, kId, config.data(), kBufferSize, nullptr));
       },
       {kId, W(config.data()), kBufferSize, W(&out16)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteNvmImmediateFields",
       Fill<&Table::HwxFuncWriteNvmImmediateFields>,
       [](HWX_ADAPTER_HANDLE h) {
         // The length of 64 bytes comes before the item count of 3, and the differing values
         // reveal an exchange.
         return Word(HwxWriteNvmImmediateFields(h, config.data(), kBufferSize, kItems));
       },
       nullptr,
       {W(config.data()), kBufferSize, kItems},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadNvmFeatureConfig",
       Fill<&Table::HwxFuncReadNvmFeatureConfig>,
       [](HWX_ADAPTER_HANDLE h) {
         // Takes the same arguments as HwxReadNvmImmediateFields, so only the slot that was filled
         // distinguishes the two wrappers here.
         return Word(HwxReadNvmFeatureConfig(h, kId, config.data(), kBufferSize, &out16));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Here config is the missing pointer while out16 is valid.
         return Word(HwxReadNvmFeatureConfig(h, kId, nullptr, kBufferSize, &out16));
       },
       {kId, W(config.data()), kBufferSize, W(&out16)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteNvmFeatureConfig",
       Fill<&Table::HwxFuncWriteNvmFeatureConfig>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxWriteNvmFeatureConfig(h, config.data(), kBufferSize, kItems));
       },
       nullptr,
       {W(config.data()), kBufferSize, kItems},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPepNumber",
       Fill<&Table::HwxFuncReadPepNumber>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPepNumber(h, &out8)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPepNumber(h, nullptr)); },
       {W(&out8)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetPepNumber",
       Fill<&Table::HwxFuncGetPepNumber>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPepNumber(h, &out8)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPepNumber(h, nullptr)); },
       {W(&out8)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},

      // Alternate RAM. Without any slot its size is unknown, so every address
      // lies outside it.
      {"HwxGetAltRamSize",
       Fill<&Table::HwxFuncGetAltRamSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetAltRamSize(h, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetAltRamSize(h, nullptr)); },
       {W(&out32)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadAltRam",
       [](Table& table) {
         // The row needs a lambda because its two slots get different kinds of function. Naming
         // both in Fill would put a recorder in the size slot as well, and the size would never be
         // written.
         Fill<&Table::HwxFuncReadAltRam>(table);
         // Gives the wrapper its limit: dwords 5 to 8 lie below 64, so the call goes on to the
         // recorder. With neither slot set, the expected answer is kParameter rather than
         // kNotImplemented.
         table.HwxFuncGetAltRamSize = AltRamSize;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAltRam(h, kAddress, kCount, ram.data())); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAltRam(h, kAddress, kCount, nullptr)); },
       {kAddress, kCount, W(ram.data())},
       kParameter,
       kParameter,
       kFamilyAnswer},
      {"HwxWriteAltRam",
       [](Table& table) {
         Fill<&Table::HwxFuncWriteAltRam>(table);
         // The write is held to the same range as the read, so it needs the size helper too.
         table.HwxFuncGetAltRamSize = AltRamSize;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteAltRam(h, kAddress, kCount, ram.data())); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteAltRam(h, kAddress, kCount, nullptr)); },
       {kAddress, kCount, W(ram.data())},
       kParameter,
       kParameter,
       kFamilyAnswer},
      {"HwxReadAltRam32",
       [](Table& table) {
         Fill<&Table::HwxFuncReadAltRam32>(table);
         // The single-dword access is checked against the size as well: address 5 is below 64.
         table.HwxFuncGetAltRamSize = AltRamSize;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAltRam32(h, kAddress, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadAltRam32(h, kAddress, nullptr)); },
       {kAddress, W(&out32)},
       kParameter,
       kParameter,
       kFamilyAnswer},
      {"HwxWriteAltRam32",
       [](Table& table) {
         Fill<&Table::HwxFuncWriteAltRam32>(table);
         // Needed although the value is passed directly and there is no pointer to check; the
         // address still has to be compared with the size.
         table.HwxFuncGetAltRamSize = AltRamSize;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteAltRam32(h, kAddress, kData)); },
       nullptr,
       {kAddress, kData},
       kParameter,
       kParameter,
       kFamilyAnswer},

      // OTP. Without any slot the size or availability query answers first.
      {"HwxInitializeOtp",
       Fill<&Table::HwxFuncInitializeOtp>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxInitializeOtp(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxIsOtpAvailable",
       Fill<&Table::HwxFuncIsOtpAvailable>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsOtpAvailable(h, &flag)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsOtpAvailable(h, nullptr)); },
       {W(&flag)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetOtpSize",
       Fill<&Table::HwxFuncGetOtpSize>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpSize(h, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpSize(h, nullptr)); },
       {W(&out32)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadOtp",
       [](Table& table) {
         Fill<&Table::HwxFuncReadOtp>(table);
         // With 64 reported and otpReadSize also 64, the request fits exactly. If the slot is
         // empty, the failed size query supplies the kNotImplemented of this row.
         table.HwxFuncGetOtpSize = OtpSize;
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The two null pointers are accepted as optional and reach the family as the two zeros in
         // the expected list.
         return Word(HwxReadOtp(h, otp.data(), &otpReadSize, nullptr, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The data buffer is missing here, while the size pointer stays valid.
         return Word(HwxReadOtp(h, nullptr, &otpReadSize, nullptr, nullptr));
       },
       {W(otp.data()), W(&otpReadSize), 0, 0},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteOtp",
       [](Table& table) {
         Fill<&Table::HwxFuncWriteOtp>(table);
         // The limit for the write: otpWriteSize is 32, within the reported 64.
         table.HwxFuncGetOtpSize = OtpSize;
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxWriteOtp(h, otp.data(), &otpWriteSize, nullptr, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Unlike the read row, this one leaves out the size pointer and keeps the data buffer.
         return Word(HwxWriteOtp(h, otp.data(), nullptr, nullptr, nullptr));
       },
       {W(otp.data()), W(&otpWriteSize), 0, 0},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadOtp32",
       [](Table& table) {
         Fill<&Table::HwxFuncReadOtp32>(table);
         // Sets the two query slots only, so the recorder just placed in HwxFuncReadOtp32 stays in
         // force.
         OtpDwordHelpers(table);
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadOtp32(h, kOtpOffset, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadOtp32(h, kOtpOffset, nullptr)); },
       {kOtpOffset, W(&out32)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWriteOtp32",
       [](Table& table) {
         Fill<&Table::HwxFuncWriteOtp32>(table);
         OtpDwordHelpers(table);
         // The read slot that is recorded in the previous row serves as a helper here, giving the
         // wrapper the dword's present content. As it does not record, received holds the offset 8
         // and the value 0x0F of the write.
         table.HwxFuncReadOtp32 = OtpDwordZero;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWriteOtp32(h, kOtpOffset, kOtpValue)); },
       nullptr,
       {kOtpOffset, kOtpValue},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetOtpLockBit",
       [](Table& table) {
         Fill<&Table::HwxFuncGetOtpLockBit>(table);
         // The lock-bit query depends on the size but not on the availability helper, so this row
         // sets the one slot instead of calling OtpDwordHelpers.
         table.HwxFuncGetOtpSize = OtpSize;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpLockBit(h, kOtpOffset, &flag)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpLockBit(h, kOtpOffset, nullptr)); },
       {kOtpOffset, W(&flag)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxSetOtpLockBit",
       [](Table& table) {
         Fill<&Table::HwxFuncSetOtpLockBit>(table);
         table.HwxFuncGetOtpSize = OtpSize;
         // The bit reads as clear, so setting it to TRUE is a real change. The helper also keeps
         // the query out of received, leaving the offset 8 and TRUE of the set call to compare.
         table.HwxFuncGetOtpLockBit = LockBitClear;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxSetOtpLockBit(h, kOtpOffset, TRUE)); },
       nullptr,
       {kOtpOffset, TRUE},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetOtpProtectionStatus",
       [](Table& table) {
         Fill<&Table::HwxFuncGetOtpProtectionStatus>(table);
         // The wrapper asks for availability, not size, so this is the one helper needed. With an
         // empty table the query's kNotImplemented is passed on as it is.
         table.HwxFuncIsOtpAvailable = OtpThere;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpProtectionStatus(h, &flag)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpProtectionStatus(h, nullptr)); },
       {W(&flag)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      // A failed availability query reads as an OTP that is not there.
      {"HwxGetAvailableOtpSize",
       [](Table& table) {
         Fill<&Table::HwxFuncGetAvailableOtpSize>(table);
         // Success with TRUE takes the wrapper past its availability check to the recorder. Unlike
         // the protection-status row, an empty table gives HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW
         // here, so the two EmptySlot values must not be made alike.
         table.HwxFuncIsOtpAvailable = OtpThere;
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetAvailableOtpSize(h, &out32)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetAvailableOtpSize(h, nullptr)); },
       {W(&out32)},
       kParameter,
       HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW,
       kFamilyAnswer},
      {"HwxGetOtpVersion",
       Fill<&Table::HwxFuncGetOtpVersion>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpVersion(h, text.data())); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetOtpVersion(h, nullptr)); },
       {W(text.data())},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
  };
}

}  // namespace dispatchtest
