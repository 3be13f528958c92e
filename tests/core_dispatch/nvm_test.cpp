// The NVM word read, the values the core reads from fixed NVM words when the
// family lacks their slot, and the BOOLEAN queries that answer 3 for "not
// implemented".
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// Differs from FALSE, TRUE and the 2 the family answers in these rows, so an empty slot cannot be
// mistaken for a real answer.
constexpr UINT64 kNotImplementedFlag = 3;

// These outputs have static storage because the lambdas below capture nothing, and the same
// address must appear both in the call and in the arguments the slot is expected to receive.
UINT16 nvmWord;
UINT32 partNumber;
HWX_PHYSICAL_LAYER_TYPE phyLayer;

}  // namespace

// Each row gives the slot to fill, a call, the same call without its output where that is tested,
// the arguments the slot should see, then the answers for a bad handle, an empty slot and a filled
// one.
std::vector<WrapperCase> NvmAndLinkCases() {
  return {
      {"HwxReadEeprom16",
       Fill<&Table::HwxFuncReadEeprom16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadEeprom16(h, 0x29, &nvmWord)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadEeprom16(h, 0x29, nullptr)); },
       {0x29, Word(&nvmWord)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      // Without any slot the fallback's read of word 8 answers.
      {"HwxReadPartNumber",
       Fill<&Table::HwxFuncReadPartNumber>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPartNumber(h, &partNumber)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPartNumber(h, nullptr)); },
       {Word(&partNumber)},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadMacAddressFromEeprom",
       Fill<&Table::HwxFuncReadMacAddressFromEeprom>,
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxReadMacAddressFromEeprom(h, HWX_MAC_ADDRESS_LAN, mac.data()));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxReadMacAddressFromEeprom(h, HWX_MAC_ADDRESS_LAN, nullptr));
       },
       {HWX_MAC_ADDRESS_LAN, Word(mac.data())},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxIsEepromSizeWordReadOnly",
       Fill<&Table::HwxFuncIsEepromSizeWordReadOnly>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsEepromSizeWordReadOnly(h)); },
       nullptr,
       {},
       FALSE,
       kNotImplementedFlag,
       2},
      {"HwxHasLinkChanged",
       Fill<&Table::HwxFuncHasLinkChanged>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxHasLinkChanged(h)); },
       nullptr,
       {},
       FALSE,
       kNotImplementedFlag,
       2},
      // The family is asked even without somewhere to put the answer.
      {"HwxGetSupportedPhysicalLayerType",
       Fill<&Table::HwxFuncGetSupportedPhysicalLayerType>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetSupportedPhysicalLayerType(h, &phyLayer)); },
       nullptr,
       {Word(&phyLayer)},
       HWX_STATUS_INVALID_PARAMETER,
       kNotImplemented,
       kFamilyAnswer},
  };
}

namespace {

// The test family's NVM, read word by word; one word can be made to fail.
std::array<UINT16, 16> nvm;
UINT32 failingWord;
constexpr HWX_STATUS kReadFailure = 0xC86A0004;

// The failure check comes first, so a failed read leaves the output untouched. An index of 16 or
// more throws from at() instead of reading past the array.
HWX_STATUS ReadNvmWord(HWX_ADAPTER_HANDLE, UINT32 index, UINT16* value) {
  if (index == failingWord) return kReadFailure;
  *value = nvm.at(index);
  return HWX_STATUS_SUCCESS;
}
// A filled slot that gives this answer must lead to the fallback just as an empty one does.
HWX_STATUS PartNumberNotImplemented(HWX_ADAPTER_HANDLE, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
// A real failure, which must reach the caller; the output stays unwritten so that a value from the
// fallback would show.
HWX_STATUS PartNumberFails(HWX_ADAPTER_HANDLE, UINT32*) { return kReadFailure; }
HWX_STATUS MacNotImplemented(HWX_ADAPTER_HANDLE, HWX_MAC_ADDRESS_TYPE, UINT8*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

class FallbackTest : public DispatchTest {
 protected:
  FallbackTest() {
    // Words 0 to 2 hold the MAC address, words 8 and 9 the part number; the entries not listed
    // become 0.
    nvm = {0x1100, 0x3322, 0x5544, 0, 0, 0, 0, 0, 0x1234, 0xABCD};
    // Outside the 16 words, so no read fails until a test names a word.
    failingWord = 0xFFFF;
    slots().HwxFuncReadEeprom16 = ReadNvmWord;
  }
};

TEST_F(FallbackTest, PartNumberComesFromWordsEightAndNine) {
  for (HWX_READ_PART_NUMBER family : {HWX_READ_PART_NUMBER{}, PartNumberNotImplemented}) {
    slots().HwxFuncReadPartNumber = family;
    // Cleared so that the second pass cannot succeed on the number left by the first.
    partNumber = 0;
    EXPECT_EQ(HwxReadPartNumber(handle_, &partNumber), HWX_STATUS_SUCCESS);
    // Word 8 is the high half and word 9 the low half: 0x1234 and 0xABCD make 0x1234ABCD.
    EXPECT_EQ(partNumber, 0x1234ABCDu);
  }
}

// A failed read of either word is reported, not only one of word 8.
TEST_F(FallbackTest, PartNumberAnswersAFailedReadOfEitherWord) {
  for (UINT32 word : {8u, 9u}) {
    // With 9, the read of word 8 succeeds, so the status of the second read has to be checked by
    // itself.
    failingWord = word;
    EXPECT_EQ(HwxReadPartNumber(handle_, &partNumber), kReadFailure) << word;
  }
}

TEST_F(FallbackTest, FamilyFailureIsNotReplacedByTheFallback) {
  slots().HwxFuncReadPartNumber = PartNumberFails;
  partNumber = 0;
  EXPECT_EQ(HwxReadPartNumber(handle_, &partNumber), kReadFailure);
  // Words 8 and 9 are readable here, so a fallback would have left 0x1234ABCD.
  EXPECT_EQ(partNumber, 0u);
}

TEST_F(FallbackTest, LanMacAddressComesFromWordsZeroToTwoLowByteFirst) {
  for (HWX_READ_MAC_ADDRESS_FROM_EEPROM family :
       {HWX_READ_MAC_ADDRESS_FROM_EEPROM{}, MacNotImplemented}) {
    slots().HwxFuncReadMacAddressFromEeprom = family;
    mac = {};
    EXPECT_EQ(HwxReadMacAddressFromEeprom(handle_, HWX_MAC_ADDRESS_LAN, mac.data()),
              HWX_STATUS_SUCCESS);
    // Word 0, 0x1100, gives 0x00 then 0x11; word 2, 0x5544, ends the address with 0x44 and 0x55.
    EXPECT_EQ(mac, (std::array<UINT8, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
  }
}

// A failed read of any of the three words is reported, not only one of the
// last word.
TEST_F(FallbackTest, LanMacAddressAnswersAFailedReadOfAnyWord) {
  for (UINT32 word : {0u, 1u, 2u}) {
    failingWord = word;
    EXPECT_EQ(HwxReadMacAddressFromEeprom(handle_, HWX_MAC_ADDRESS_LAN, mac.data()), kReadFailure)
        << word;
  }
}

TEST_F(FallbackTest, OtherMacAddressesHaveNoFallback) {
  // The word reads would succeed here, so the refusal depends on the address type; SAN gets a
  // different status from the other five.
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle_, HWX_MAC_ADDRESS_SAN, mac.data()),
            HWX_STATUS_FEATURE_NOT_SUPPORTED);
  for (HWX_MAC_ADDRESS_TYPE type : {HWX_MAC_ADDRESS_BMC, HWX_MAC_ADDRESS_PORT, HWX_MAC_ADDRESS_PF,
                                    HWX_MAC_ADDRESS_PCI_SERIAL, HWX_MAC_ADDRESS_ALT}) {
    EXPECT_EQ(HwxReadMacAddressFromEeprom(handle_, type, mac.data()), kNotImplemented) << type;
  }
}

TEST_F(FallbackTest, WordReadsAreTracedUnderTheEepromMask) {
  HwxEnableDebugPrint(0x40000);
  EXPECT_EQ(HwxReadEeprom16(handle_, 9, &nvmWord), HWX_STATUS_SUCCESS);
  failingWord = 3;
  EXPECT_EQ(HwxReadEeprom16(handle_, 3, &nvmWord), kReadFailure);
  // The mask is set without a handle, so it is cleared here to keep it from outlasting this test.
  HwxEnableDebugPrint(0);
  const std::string log = DriverLog();
  // A successful read prints the index as four hex digits, a failed one prints it unpadded along
  // with the status and its description.
  EXPECT_NE(log.find("Read 0xabcd from word 0x0009\n"), std::string::npos);
  EXPECT_NE(log.find(std::string("Read from word 3 failed code c86a0004 ") +
                     HwxGetStatusCodeDescription(kReadFailure) + "\n"),
            std::string::npos);
}

}  // namespace
}  // namespace dispatchtest
