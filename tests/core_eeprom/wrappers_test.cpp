// The device API's NVM, alternate-RAM and OTP operations beyond the common
// wrapper shape: their generic fallbacks, the checks they make before the
// family is called, and their traces.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "eepromtest.h"

namespace eepromtest {
namespace {

// Counts the calls that get through to a counting fake, which tells a refusal made by the wrapper
// from an answer given by the family.
UINT32 familyCalls;

HWX_STATUS CountingBuffer(HWX_ADAPTER_HANDLE, UINT32, UINT32, UINT16*) {
  ++familyCalls;
  return HWX_STATUS_SUCCESS;
}

class WrapperTest : public EepromTest {
 protected:
  // The counter is global and outlives a test, so it is cleared for each new fixture.
  WrapperTest() { familyCalls = 0; }
};

// The handle, slots and buffer are all valid here, so the word count of 0 is the only reason to
// refuse. The closing call with 4 words shows that the same slot is reached once the count is not
// zero.
TEST_F(WrapperTest, WordBuffersOfNoWordsAnswerOneWithoutCallingTheFamily) {
  slots().HwxFuncReadEepromBuffer16 = CountingBuffer;
  slots().HwxFuncWriteEepromBuffer16 = CountingBuffer;
  std::array<UINT16, 4> data{};
  EXPECT_EQ(HwxReadEepromBuffer16(handle_, 0, 0, data.data()), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle_, 0, 0, data.data()), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(familyCalls, 0u);
  EXPECT_EQ(HwxWriteEepromBuffer16(handle_, 0, 4, data.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(familyCalls, 1u);
}

// A family may fill the slot and still decline. The erase must then fall back to the generic path
// just as it does for a null slot.
HWX_STATUS EraseNotImplemented(HWX_ADAPTER_HANDLE) { return HWX_STATUS_NOT_IMPLEMENTED; }

// The generic erase writes every word, goes on past a failed write and
// reports it even when the last write succeeds.
TEST_F(WrapperTest, GenericEraseWritesEveryWordAndReportsTheFirstFailure) {
  // The first value is a null function pointer, the second a slot that declines; both have to end
  // in the same word-by-word erase.
  for (HWX_ERASE_EEPROM_IMAGE family : {HWX_ERASE_EEPROM_IMAGE{}, EraseNotImplemented}) {
    for (std::optional<UINT32> failing : {std::optional<UINT32>{}, std::optional<UINT32>{5}}) {
      SCOPED_TRACE(failing.has_value() ? "word 5 fails" : "no failure");
      part = Part();
      Load(64);
      part.failingWord = failing;
      slots().HwxFuncEraseEepromImage = family;
      EXPECT_EQ(HwxEraseEepromImage(handle_), failing ? kFault : HWX_STATUS_SUCCESS);
      for (UINT32 word = 0; word < 64; ++word) {
        // An empty optional is unequal to every number, so all 64 words are checked when nothing
        // fails. With 5 set, word 5 is skipped because its faulted write does not land and the
        // loaded value stays.
        if (word != failing) {
          EXPECT_EQ(part.cells[word], 0xFFFF) << word;
        }
      }
    }
  }
}

// Load has recorded 64 words in the adapter, yet without the size slot the erase answers that it
// is not implemented. The recorded size does not stand in for asking the family.
TEST_F(WrapperTest, GenericEraseWithoutASizeWritesNothing) {
  Load(64);
  slots().HwxFuncGetEepromSize = nullptr;
  EXPECT_EQ(HwxEraseEepromImage(handle_), HWX_STATUS_NOT_IMPLEMENTED);
  EXPECT_TRUE(part.writes.empty());
}

TEST_F(WrapperTest, LanMacAddressIsWrittenToWordsZeroToTwoFirstByteLow) {
  Load(16);
  std::array<UINT8, 6> mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(HwxWriteMacAddressToEeprom(handle_, HWX_MAC_ADDRESS_LAN, mac.data()),
            HWX_STATUS_SUCCESS);
  // The second byte of each pair goes into the high half: 0x00 and 0x11 give 0x1100 for word 0.
  // Comparing the whole list also fixes the order of the writes and rules out extra ones.
  EXPECT_EQ(part.writes,
            (std::vector<std::pair<UINT32, UINT16>>{{0, 0x1100}, {1, 0x3322}, {2, 0x5544}}));
  // Read back through the read fallback.
  std::array<UINT8, 6> read{};
  EXPECT_EQ(HwxReadMacAddressFromEeprom(handle_, HWX_MAC_ADDRESS_LAN, read.data()),
            HWX_STATUS_SUCCESS);
  EXPECT_EQ(read, mac);
}

TEST_F(WrapperTest, MacAddressWriteFallbackReportsAnyFailedWordAndServesOnlyLan) {
  std::array<UINT8, 6> mac{};
  // Each word fails in turn. A fallback that returned only the status of its last write would pass
  // for word 2 but be caught at words 0 and 1.
  for (UINT32 word : {0u, 1u, 2u}) {
    part = Part();
    Load(16);
    part.failingWord = word;
    EXPECT_EQ(HwxWriteMacAddressToEeprom(handle_, HWX_MAC_ADDRESS_LAN, mac.data()), kFault) << word;
  }
  // Drops the fault and the writes recorded in the last round, so that the empty list checked at
  // the end speaks only for the three other address types.
  part.writes.clear();
  part.failingWord.reset();
  for (HWX_MAC_ADDRESS_TYPE type :
       {HWX_MAC_ADDRESS_SAN, HWX_MAC_ADDRESS_BMC, HWX_MAC_ADDRESS_ALT}) {
    EXPECT_EQ(HwxWriteMacAddressToEeprom(handle_, type, mac.data()), HWX_STATUS_NOT_IMPLEMENTED)
        << type;
  }
  EXPECT_TRUE(part.writes.empty());
}

TEST_F(WrapperTest, EepromInfoAsksTheSizeOnlyWhileItIsUnknown) {
  slots().HwxFuncGetEepromSize = [](HWX_ADAPTER_HANDLE handle, UINT32* size) {
    ++familyCalls;
    // Unlike GetSize, this fake also stores the size in the adapter. The second HwxGetEepromInfo
    // call therefore finds 0x4000 there and leaves the call count at 1.
    handle->EepromInfo.SizeInWords = *size = 0x4000;
    return HWX_STATUS_SUCCESS;
  };
  HWX_EEPROM_INFORMATION* info = HwxGetEepromInfo(handle_);
  ASSERT_EQ(info, &adapter().EepromInfo);
  EXPECT_EQ(info->SizeInWords, 0x4000u);
  HwxGetEepromInfo(handle_);
  EXPECT_EQ(familyCalls, 1u);
  EXPECT_EQ(HwxGetEepromInfo(nullptr), nullptr);
}

// The checksum slot has no handle parameter, so the fake notes the image pointer it was given for
// the test to compare.
UINT8* imageSeen;
HWX_STATUS UpdateImageChecksum(UINT8* image) {
  imageSeen = image;
  return HWX_STATUS_SUCCESS;
}

TEST_F(WrapperTest, ImageChecksumSlotReceivesOnlyTheImage) {
  std::array<UINT8, 8> image{};
  // The slot is still unset at this point: with valid arguments there is no generic fallback, only
  // the not-implemented answer.
  EXPECT_EQ(HwxUpdateChecksumInImage(handle_, image.data()), HWX_STATUS_NOT_IMPLEMENTED);
  slots().HwxFuncUpdateChecksumInImage = UpdateImageChecksum;
  EXPECT_EQ(HwxUpdateChecksumInImage(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxUpdateChecksumInImage(nullptr, image.data()), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  imageSeen = nullptr;
  EXPECT_EQ(HwxUpdateChecksumInImage(handle_, image.data()), HWX_STATUS_SUCCESS);
  EXPECT_EQ(imageSeen, image.data());
}

HWX_STATUS ConfigWrite(HWX_ADAPTER_HANDLE, UINT8*, UINT16, UINT16) {
  ++familyCalls;
  return HWX_STATUS_SUCCESS;
}

// The handle is valid and only the buffer is null, but the expected status is the one for a bad
// handle, unlike HwxUpdateChecksumInImage, which answers a null image with an invalid parameter.
// Callers can't tell the two causes apart here.
TEST_F(WrapperTest, ConfigurationWritesAnswerInvalidHandleForAMissingBuffer) {
  slots().HwxFuncWriteNvmImmediateFields = ConfigWrite;
  slots().HwxFuncWriteNvmFeatureConfig = ConfigWrite;
  EXPECT_EQ(HwxWriteNvmImmediateFields(handle_, nullptr, 4, 1), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxWriteNvmFeatureConfig(handle_, nullptr, 4, 1), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(familyCalls, 0u);
}

// ---------------------------------------------------------------------------
// Alternate RAM.

UINT32 altRamSize;
HWX_STATUS altRamSizeStatus;
// Stores the size even when it returns an error, so a wrapper that ignored the status would go on
// with a plausible value.
HWX_STATUS AltRamSize(HWX_ADAPTER_HANDLE, UINT32* size) {
  *size = altRamSize;
  return altRamSizeStatus;
}
HWX_STATUS AltRamRead(HWX_ADAPTER_HANDLE, UINT32, UINT32, UINT32*) {
  ++familyCalls;
  return HWX_STATUS_SUCCESS;
}

struct AltRamCase {
  UINT32 size;
  HWX_STATUS sizeStatus;
  UINT32 address;
  UINT32 length;
  HWX_STATUS expected;
};

// Only the start address is compared with the size, which reads as 0 when
// it cannot be asked.
TEST_F(WrapperTest, AltRamStartAddressMustLieInsideTheRam) {
  slots().HwxFuncGetAltRamSize = AltRamSize;
  slots().HwxFuncReadAltRam = AltRamRead;
  // Address 63 with length 16 runs past the 64 available and is still accepted, since the length
  // takes no part in the check. In the last case address 0 would fit the stored 64, but the failed
  // size query makes the size count as 0 and the start is refused.
  const std::vector<AltRamCase> cases = {
      {64, HWX_STATUS_SUCCESS, 63, 16, HWX_STATUS_SUCCESS},
      {64, HWX_STATUS_SUCCESS, 64, 1, HWX_STATUS_INVALID_PARAMETER},
      {64, HWX_STATUS_SUCCESS, 0xFFFFFFFF, 1, HWX_STATUS_INVALID_PARAMETER},
      {64, HWX_STATUS_NOT_IMPLEMENTED, 0, 1, HWX_STATUS_INVALID_PARAMETER},
  };
  std::array<UINT32, 16> buffer{};
  for (const AltRamCase& c : cases) {
    altRamSize = c.size;
    altRamSizeStatus = c.sizeStatus;
    familyCalls = 0;
    EXPECT_EQ(HwxReadAltRam(handle_, c.address, c.length, buffer.data()), c.expected) << c.address;
    // A refused address must not reach the family at all; an accepted one reaches it exactly once.
    EXPECT_EQ(familyCalls, c.expected == HWX_STATUS_SUCCESS ? 1u : 0u);
  }
}

// ---------------------------------------------------------------------------
// OTP: a 64-byte part with 2 lock bits (8 units of 8 bytes, 4 units a bit).

struct Otp {
  // Kept apart from the available flag, so that a query can fail while the flag it stores still
  // reads TRUE.
  HWX_STATUS availabilityStatus = HWX_STATUS_SUCCESS;
  BOOLEAN available = TRUE;
  UINT32 size = 64;
  // Answers every dword read, whatever the offset. Writes do not change it, so a test sets the
  // current content itself.
  UINT32 dword = 0;
  BOOLEAN locked = FALSE;
  // Whole-OTP operations in the order they arrive, which lets a test check that the shadow RAM
  // copy follows the write.
  std::vector<std::string> calls;
  // Values that reached the dword write slot or the lock-bit slot. Both share this list, so a test
  // clears it between cases.
  std::vector<UINT32> written;
};
Otp otp;

HWX_STATUS OtpAvailable(HWX_ADAPTER_HANDLE, BOOLEAN* available) {
  *available = otp.available;
  return otp.availabilityStatus;
}
HWX_STATUS OtpSize(HWX_ADAPTER_HANDLE, UINT32* size) {
  *size = otp.size;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS OtpRead32(HWX_ADAPTER_HANDLE, UINT32, UINT32* value) {
  *value = otp.dword;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS OtpWrite32(HWX_ADAPTER_HANDLE, UINT32, UINT32 value) {
  otp.written.push_back(value);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS OtpGetLock(HWX_ADAPTER_HANDLE, UINT32, BOOLEAN* locked) {
  *locked = otp.locked;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS OtpSetLock(HWX_ADAPTER_HANDLE, UINT32, BOOLEAN lock) {
  otp.written.push_back(lock);
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS OtpReadAll(HWX_ADAPTER_HANDLE, UINT8*, UINT32*, BOOLEAN*, UINT32*) {
  otp.calls.push_back("read");
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS OtpWriteAll(HWX_ADAPTER_HANDLE, UINT8*, UINT32*, BOOLEAN*, UINT32*) {
  otp.calls.push_back("write");
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS OtpToShadowRam(HWX_ADAPTER_HANDLE, UINT8*, UINT32* size) {
  otp.calls.push_back("shadow " + std::to_string(*size));
  return HWX_STATUS_SUCCESS;
}
// Answers a value other than the full 64 bytes, so that a test can tell this slot's answer from
// the OTP size.
HWX_STATUS OtpAvailableSize(HWX_ADAPTER_HANDLE, UINT32* size) {
  *size = 40;
  return HWX_STATUS_SUCCESS;
}

class OtpTest : public WrapperTest {
 protected:
  OtpTest() {
    otp = Otp();
    // The geometry must agree with Otp::size: 8 units of 8 bytes are its 64 bytes, and 8 / 4 gives
    // the 2 lock bits that the whole-OTP cases rely on.
    adapter().OtpInfo = {8, 8, 4, 100};
    slots().HwxFuncIsOtpAvailable = OtpAvailable;
    slots().HwxFuncGetOtpSize = OtpSize;
    slots().HwxFuncReadOtp32 = OtpRead32;
    slots().HwxFuncWriteOtp32 = OtpWrite32;
    slots().HwxFuncGetOtpLockBit = OtpGetLock;
    slots().HwxFuncSetOtpLockBit = OtpSetLock;
    slots().HwxFuncReadOtp = OtpReadAll;
    slots().HwxFuncWriteOtp = OtpWriteAll;
    slots().HwxFuncWriteOtpToShadowRam = OtpToShadowRam;
    slots().HwxFuncGetAvailableOtpSize = OtpAvailableSize;
  }
};

struct Otp32Case {
  UINT32 current;
  UINT32 value;
  HWX_STATUS expected;
  // Separates the two kinds of success: a value equal to the current content succeeds without a
  // write, while one that adds bits must reach the slot.
  bool written;
};

// OTP bits go from 0 to 1 only.
TEST_F(OtpTest, DwordWriteOnlySetsBits) {
  // Going from 0x0F to 0xFF keeps the four set bits and adds four. Going to 0x0E would clear bit
  // 0, and 0x7FFFFFFF would clear bit 31 although it sets all the others, so both are refused
  // whole, without a partial write.
  const std::vector<Otp32Case> cases = {
      {0x0000000F, 0x0000000F, HWX_STATUS_SUCCESS, false},
      {0x0000000F, 0x000000FF, HWX_STATUS_SUCCESS, true},
      {0x0000000F, 0x0000000E, HWX_STATUS_OTP_CANNOT_BE_UPDATED, false},
      {0x80000000, 0x7FFFFFFF, HWX_STATUS_OTP_CANNOT_BE_UPDATED, false},
  };
  for (const Otp32Case& c : cases) {
    otp.dword = c.current;
    otp.written.clear();
    EXPECT_EQ(HwxWriteOtp32(handle_, 8, c.value), c.expected) << c.current << " " << c.value;
    EXPECT_EQ(otp.written, c.written ? std::vector<UINT32>{c.value} : std::vector<UINT32>{});
  }
}

struct DwordCheckCase {
  const char* name;
  UINT32 offset;
  BOOLEAN available;
  HWX_STATUS availabilityStatus;
  HWX_STATUS expected;
};

TEST_F(OtpTest, DwordAccessChecks) {
  // Offset 60 is the last aligned dword of the 64 bytes. The last two cases use offset 8, which is
  // valid, so that only the availability answer can decide the result.
  const std::vector<DwordCheckCase> cases = {
      {"inside", 60, TRUE, HWX_STATUS_SUCCESS, HWX_STATUS_SUCCESS},
      {"misaligned", 6, TRUE, HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER},
      {"at the end", 64, TRUE, HWX_STATUS_SUCCESS, HWX_STATUS_INVALID_PARAMETER},
      {"no OTP", 8, FALSE, HWX_STATUS_SUCCESS, HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW},
      {"query fails", 8, TRUE, HWX_STATUS_TIMEOUT, HWX_STATUS_TIMEOUT},
  };
  for (const DwordCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    otp.available = c.available;
    otp.availabilityStatus = c.availabilityStatus;
    UINT32 value = 0;
    EXPECT_EQ(HwxReadOtp32(handle_, c.offset, &value), c.expected);
    // With no bits set, writing 1 cannot break the rule that bits are only ever set, which leaves
    // the access checks as the only reason to refuse.
    otp.dword = 0;
    EXPECT_EQ(HwxWriteOtp32(handle_, c.offset, 1), c.expected);
  }
}

struct LockCase {
  BOOLEAN locked;
  BOOLEAN request;
  HWX_STATUS expected;
  // What the lock slot must have received. An empty list means that the wrapper answered by
  // itself, either because nothing would change or because it refused to unlock.
  std::vector<UINT32> written;
};

TEST_F(OtpTest, LockBitCanOnlyBeSet) {
  const std::vector<LockCase> cases = {
      {FALSE, FALSE, HWX_STATUS_SUCCESS, {}},
      {TRUE, TRUE, HWX_STATUS_SUCCESS, {}},
      {FALSE, TRUE, HWX_STATUS_SUCCESS, {TRUE}},
      {TRUE, FALSE, HWX_STATUS_OTP_CANNOT_BE_UPDATED, {}},
      // Values other than TRUE and FALSE change nothing.
      {FALSE, 2, HWX_STATUS_SUCCESS, {}},
  };
  for (const LockCase& c : cases) {
    otp.locked = c.locked;
    otp.written.clear();
    EXPECT_EQ(HwxSetOtpLockBit(handle_, 8, c.request), c.expected)
        << int(c.locked) << int(c.request);
    EXPECT_EQ(otp.written, c.written);
  }
  BOOLEAN locked = FALSE;
  // Offset 64 is the first one past the end, so the range check covers reading a lock bit too.
  EXPECT_EQ(HwxGetOtpLockBit(handle_, 64, &locked), HWX_STATUS_INVALID_PARAMETER);
}

struct WholeOtpCase {
  const char* name;
  UINT32 dataSize;
  bool withLockBits;
  UINT32 lockBitCount;
  HWX_STATUS read;
  HWX_STATUS write;
};

// Reads need room for the whole OTP, writes fit in all but its last 8 bytes;
// a lock-bit array must hold the OTP's 2 lock bits.
TEST_F(OtpTest, WholeOtpBuffersMustFit) {
  // The writable part is 64 - 8 = 56 bytes, so no single size suits both calls: 64 is enough to
  // read but too much to write, and 56 is the reverse. In the last case the read has room for the
  // data, so its refusal comes from the single lock bit offered.
  const std::vector<WholeOtpCase> cases = {
      {"read size", 64, false, 0, HWX_STATUS_SUCCESS, HWX_STATUS_NOT_ENOUGH_SPACE},
      {"write size", 56, false, 0, HWX_STATUS_NOT_ENOUGH_SPACE, HWX_STATUS_SUCCESS},
      {"lock bits", 56, true, 2, HWX_STATUS_NOT_ENOUGH_SPACE, HWX_STATUS_SUCCESS},
      {"too few lock bits", 64, true, 1, HWX_STATUS_NOT_ENOUGH_SPACE, HWX_STATUS_NOT_ENOUGH_SPACE},
  };
  std::array<UINT8, 64> data{};
  std::array<BOOLEAN, 2> lockBits{};
  for (const WholeOtpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The calls take pointers to the size and the count while the case is const, so they work on
    // copies, which the read and the write share.
    UINT32 size = c.dataSize;
    UINT32 count = c.lockBitCount;
    BOOLEAN* bits = c.withLockBits ? lockBits.data() : nullptr;
    UINT32* bitCount = c.withLockBits ? &count : nullptr;
    EXPECT_EQ(HwxReadOtp(handle_, data.data(), &size, bits, bitCount), c.read);
    EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &size, bits, bitCount), c.write);
  }
  UINT32 size = 64;
  UINT32 count = 2;
  // The lock-bit array and its count must be passed together or not at all. The write below offers
  // 64 bytes, which alone would answer not enough space, so the expected status also shows that
  // the pairing is checked before the size.
  EXPECT_EQ(HwxReadOtp(handle_, data.data(), &size, lockBits.data(), nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &size, nullptr, &count),
            HWX_STATUS_INVALID_PARAMETER);
}

TEST_F(OtpTest, SuccessfulWriteIsCopiedToTheShadowRamWhenTheFamilyKeepsOne) {
  std::array<UINT8, 64> data{};
  UINT32 size = 32;
  EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &size, nullptr, nullptr), HWX_STATUS_SUCCESS);
  // The copy comes after the OTP write and gets the caller's size of 32, not the size of the whole
  // OTP.
  EXPECT_EQ(otp.calls, (std::vector<std::string>{"write", "shadow 32"}));
  otp.calls.clear();
  // A family without a shadow RAM leaves this slot null; the write must still succeed and simply
  // skip the copy.
  slots().HwxFuncWriteOtpToShadowRam = nullptr;
  EXPECT_EQ(HwxWriteOtp(handle_, data.data(), &size, nullptr, nullptr), HWX_STATUS_SUCCESS);
  EXPECT_EQ(otp.calls, std::vector<std::string>{"write"});
}

TEST_F(OtpTest, QueriesOfAnOtpThatIsNotThere) {
  HWX_OTP_INFORMATION info{};
  UINT32 size = 0;
  BOOLEAN protection = FALSE;
  EXPECT_EQ(HwxGetOtpInfoStructure(handle_, &info), HWX_STATUS_SUCCESS);
  EXPECT_EQ(info.SizeInAccessUnits, 8);
  EXPECT_EQ(HwxGetAvailableOtpSize(handle_, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 40u);

  otp.available = FALSE;
  // Drops the 8 left by the first query, so that the 0 expected below cannot be confused with an
  // old answer. An absent OTP is no error for this call, unlike for the two after it.
  info = {};
  EXPECT_EQ(HwxGetOtpInfoStructure(handle_, &info), HWX_STATUS_SUCCESS);
  EXPECT_EQ(info.SizeInAccessUnits, 0);
  EXPECT_EQ(HwxGetAvailableOtpSize(handle_, &size), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwxGetOtpProtectionStatus(handle_, &protection), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);

  otp.available = TRUE;
  // The flag is TRUE again but the query itself fails. The structure and protection calls pass the
  // timeout on, whereas the available-size call answers as if there were no OTP.
  otp.availabilityStatus = HWX_STATUS_TIMEOUT;
  EXPECT_EQ(HwxGetOtpInfoStructure(handle_, &info), HWX_STATUS_TIMEOUT);
  EXPECT_EQ(info.SizeInAccessUnits, 0);
  EXPECT_EQ(HwxGetAvailableOtpSize(handle_, &size), HWX_STATUS_FEATURE_NOT_ENABLED_IN_HW);
  EXPECT_EQ(HwxGetOtpProtectionStatus(handle_, &protection), HWX_STATUS_TIMEOUT);
}

// ---------------------------------------------------------------------------
// Traces.

TEST_F(OtpTest, TracesNameTheOperationAndPrintFailures) {
  // Tracing is on only around the two calls. The fixture sets no slot for the first, so it ends as
  // not implemented, and offset 6 is misaligned, so the read fails as well: each leaves both an
  // entry line and a failure line.
  HwxEnableDebugPrint(0x50000);
  UINT32 value = 0;
  HwxInitializeOtp(handle_);
  HwxReadOtp32(handle_, 6, &value);
  HwxEnableDebugPrint(0);
  const std::string log = DriverLog();
  EXPECT_NE(log.find("Enter HwxDetectOtp function\n"), std::string::npos);
  EXPECT_NE(log.find(std::string("c86a0003 - ") +
                     HwxGetStatusCodeDescription(HWX_STATUS_NOT_IMPLEMENTED) + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("Enter HwxReadOtp32 function\n"), std::string::npos);
  EXPECT_NE(log.find(std::string("00000001 - ") +
                     HwxGetStatusCodeDescription(HWX_STATUS_INVALID_PARAMETER) + "\n"),
            std::string::npos);
}

TEST_F(WrapperTest, WordWritesAndReleaseTagsAreTracedUnderTheEepromMask) {
  Load(16);
  // Word 2 is written and word 3 fails, so a single log holds both the success and the failure
  // form of the trace.
  part.failingWord = 3;
  slots().HwxFuncWriteReltagId = [](HWX_ADAPTER_HANDLE, UINT32) { return HWX_STATUS_SUCCESS; };
  HwxEnableDebugPrint(0x40000);
  HwxWriteEeprom16(handle_, 2, 0xBEEF);
  HwxWriteEeprom16(handle_, 3, 0xBEEF);
  HwxWriteReltagId(handle_, 0xABCD1234);
  HwxEnableDebugPrint(0);
  const std::string log = DriverLog();
  EXPECT_NE(log.find("Wrote 0xbeef to word 2\n"), std::string::npos);
  EXPECT_NE(log.find(std::string("Write to word 3 failed code c86a2019 ") +
                     HwxGetStatusCodeDescription(kFault) + "\n"),
            std::string::npos);
  EXPECT_NE(log.find("Wrote ReltagId 0xABCD1234\n"), std::string::npos);
}

// The size is returned directly and not through a status, so a null handle can only be answered
// with 0 as well.
TEST_F(WrapperTest, EepromFlashSizeOfAFamilyWithoutOneIsZero) {
  EXPECT_EQ(HwxGetEepromFlashSize(handle_), 0u);
  EXPECT_EQ(HwxGetEepromFlashSize(nullptr), 0u);
}

}  // namespace
}  // namespace eepromtest
