// The PHY NVM operations: geometry detected once and kept in PhyInfo, byte
// and image accesses refused outside it before the family sees them, PHY
// flash ownership as a flag, and the PHY identification NVM that an adapter
// may not have.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "dispatchtest.h"

namespace dispatchtest {
namespace {

using Table = HWX_NDI_FUNCTION_TABLE;

// The table's arguments are chosen around this size: offsets 5 and 7 lie below it, read buffers of
// 0x180 and 0x100 are at least as large, and written images of 0x40 and 0x100 are no larger.
// Lowering it below 0x100 would make the flash image write row fail its range check instead of
// reaching the family.
constexpr UINT32 kPhyNvmRowSize = 0x100;
constexpr UINT64 kUnsupported = HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE;

// The rows name these objects twice, once in the call and once as the address the family should
// receive, so they need static storage. It also lets the lambdas use them without a capture.
UINT8 phyByte;
UINT16 phyWord;
UINT32 phyDword;
UINT32 phySize;
HWX_PHY_FLASH_INFO phyFlashInfo;
HWX_PHY_EEPROM_INFO phyEepromInfo;
// Longer than the largest length a row passes with it, 0x180.
std::array<UINT8, 0x200> phyImage;

// Detections that give the memory a size without marking it detected, so
// that every row asks again and the recording function is the last called.
HWX_STATUS SizeFlashForRows(HWX_ADAPTER_HANDLE handle) {
  // Detected stays clear on purpose; setting it would let later calls on the same adapter skip the
  // detection.
  handle->PhyInfo.FlashInfo.Size = kPhyNvmRowSize;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS SizeEepromForRows(HWX_ADAPTER_HANDLE handle) {
  handle->PhyInfo.EepromInfo.Size = kPhyNvmRowSize;
  return HWX_STATUS_SUCCESS;
}

// A range-checked slot with the detection that sizes its memory.
template <auto Slot>
void FillFlashAccess(Table& table) {
  // A range-checked wrapper asks for the size before it calls the access slot, so such a row needs
  // both slots filled.
  Fill<Slot>(table);
  table.HwxFuncDetectPhyFlash = SizeFlashForRows;
}
template <auto Slot>
void FillEepromAccess(Table& table) {
  Fill<Slot>(table);
  table.HwxFuncDetectPhyEeprom = SizeEepromForRows;
}
// A PHY identification NVM slot on an adapter that has one.
template <auto Slot>
void FillPhyIdNvm(Table& table) {
  // The support query is filled together with the access because the wrapper asks it first and
  // goes on only if the answer is not FALSE.
  Fill<Slot, &Table::HwxFuncIsPhyIdNvmSupported>(table);
}

}  // namespace

// Gives one row for each wrapper: its name, the slots to fill, a good call, the same call with a
// null pointer (nullptr if it takes none), the arguments the family should receive, and the
// expected answers. The last of these is the family's own answer, passed back through the wrapper.
// It stands outside the unnamed namespaces so that it has external linkage and other sources can
// call it. A new wrapper needs a Fill that also supplies whatever is asked before its slot, such
// as a size or a support query.
std::vector<WrapperCase> PhyNvmCases() {
  return {
      {"HwxGetPhyEepromInfo",
       Fill<&Table::HwxFuncDetectPhyEeprom>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyEepromInfo(h, &phyEepromInfo)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyEepromInfo(h, nullptr)); },
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetPhyEepromSize",
       Fill<&Table::HwxFuncDetectPhyEeprom>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyEepromSize(h, &phySize)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyEepromSize(h, nullptr)); },
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetPhyFlashInfo",
       Fill<&Table::HwxFuncDetectPhyFlash>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyFlashInfo(h, &phyFlashInfo)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyFlashInfo(h, nullptr)); },
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxGetPhyFlashSize",
       Fill<&Table::HwxFuncDetectPhyFlash>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyFlashSize(h, &phySize)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxGetPhyFlashSize(h, nullptr)); },
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPhyEeprom8",
       FillEepromAccess<&Table::HwxFuncReadPhyEeprom8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyEeprom8(h, 5, &phyByte)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyEeprom8(h, 5, nullptr)); },
       {5, Word(&phyByte)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyEeprom8",
       FillEepromAccess<&Table::HwxFuncWritePhyEeprom8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWritePhyEeprom8(h, 5, 0xA5)); },
       nullptr,
       {5, 0xA5},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPhyEepromImage",
       FillEepromAccess<&Table::HwxFuncReadPhyEepromImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // The buffer is larger than the 0x100-byte memory, which a read allows. The family
         // receives 0x180 as given, not cut down to the memory's size.
         return Word(HwxReadPhyEepromImage(h, phyImage.data(), 0x180, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyEepromImage(h, nullptr, 0x180, nullptr)); },
       {Word(phyImage.data()), 0x180, 0},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyEepromImage",
       FillEepromAccess<&Table::HwxFuncWritePhyEepromImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // An image smaller than the memory is accepted. TRUE here and FALSE in the flash image
         // row show between them that the flag is passed on unchanged.
         return Word(HwxWritePhyEepromImage(h, phyImage.data(), 0x40, TRUE, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // The length stays in range, so the null image is the only thing wrong with the call.
         return Word(HwxWritePhyEepromImage(h, nullptr, 0x40, TRUE, nullptr));
       },
       {Word(phyImage.data()), 0x40, TRUE, 0},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxErasePhyEeprom",
       Fill<&Table::HwxFuncErasePhyEeprom>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxErasePhyEeprom(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPhyFlash8",
       FillFlashAccess<&Table::HwxFuncReadPhyFlash8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyFlash8(h, 7, &phyByte)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyFlash8(h, 7, nullptr)); },
       {7, Word(&phyByte)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyFlash8",
       FillFlashAccess<&Table::HwxFuncWritePhyFlash8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWritePhyFlash8(h, 7, 0x5A)); },
       nullptr,
       {7, 0x5A},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      // The wider accesses leave the range to the family: far past the flash.
      {"HwxReadPhyFlash16",
       Fill<&Table::HwxFuncReadPhyFlash16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyFlash16(h, 0x100000, &phyWord)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyFlash16(h, 0x100000, nullptr)); },
       {0x100000, Word(&phyWord)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPhyFlash32",
       Fill<&Table::HwxFuncReadPhyFlash32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyFlash32(h, 0x100000, &phyDword)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyFlash32(h, 0x100000, nullptr)); },
       {0x100000, Word(&phyDword)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyFlash16",
       Fill<&Table::HwxFuncWritePhyFlash16>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWritePhyFlash16(h, 0x100000, 0x1234)); },
       nullptr,
       {0x100000, 0x1234},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyFlash32",
       Fill<&Table::HwxFuncWritePhyFlash32>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWritePhyFlash32(h, 0x100000, 0x12345678)); },
       nullptr,
       {0x100000, 0x12345678},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReadPhyFlashImage",
       FillFlashAccess<&Table::HwxFuncReadPhyFlashImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // Exactly the memory's size, the smallest buffer that a whole-image read accepts.
         return Word(HwxReadPhyFlashImage(h, phyImage.data(), 0x100, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyFlashImage(h, nullptr, 0x100, nullptr)); },
       {Word(phyImage.data()), 0x100, 0},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxWritePhyFlashImage",
       FillFlashAccess<&Table::HwxFuncWritePhyFlashImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // Exactly the memory's size, the largest image that a write accepts.
         return Word(HwxWritePhyFlashImage(h, phyImage.data(), 0x100, FALSE, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxWritePhyFlashImage(h, nullptr, 0x100, FALSE, nullptr));
       },
       {Word(phyImage.data()), 0x100, FALSE, 0},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxErasePhyFlash",
       Fill<&Table::HwxFuncErasePhyFlash>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxErasePhyFlash(h)); },
       nullptr,
       {},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      // A failing acquisition leaves the flag clear, so every call reaches
      // the family.
      {"HwxAcquirePhyFlashOwnership",
       Fill<&Table::HwxFuncAcquirePhyFlashOwnership>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxAcquirePhyFlashOwnership(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxIsPhyIdNvmSupported",
       Fill<&Table::HwxFuncIsPhyIdNvmSupported>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxIsPhyIdNvmSupported(h)); },
       nullptr,
       {},
       FALSE,
       FALSE,
       2},
      // Without the support query an adapter has no PHY identification NVM.
      {"HwxReadPhyIdNvm8",
       FillPhyIdNvm<&Table::HwxFuncReadPhyIdNvm8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyIdNvm8(h, 3, &phyByte)); },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyIdNvm8(h, 3, nullptr)); },
       {3, Word(&phyByte)},
       kInvalidHandle,
       kUnsupported,
       kFamilyAnswer},
      {"HwxWritePhyIdNvm8",
       FillPhyIdNvm<&Table::HwxFuncWritePhyIdNvm8>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWritePhyIdNvm8(h, 3, 0x3C)); },
       nullptr,
       {3, 0x3C},
       kInvalidHandle,
       kUnsupported,
       kFamilyAnswer},
      {"HwxReadPhyIdNvmImage",
       FillPhyIdNvm<&Table::HwxFuncReadPhyIdNvmImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // FillPhyIdNvm installs no detection, so unlike the flash and EEPROM image rows this one
         // reaches the family without a size having been recorded.
         return Word(HwxReadPhyIdNvmImage(h, phyImage.data(), 0x80, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReadPhyIdNvmImage(h, nullptr, 0x80, nullptr)); },
       {Word(phyImage.data()), 0x80, 0},
       kInvalidHandle,
       kUnsupported,
       kFamilyAnswer},
      {"HwxWritePhyIdNvmImage",
       FillPhyIdNvm<&Table::HwxFuncWritePhyIdNvmImage>,
       [](HWX_ADAPTER_HANDLE h) {
         // This image write has no BOOLEAN before the callback, so its expected list is one entry
         // shorter than those of the flash and EEPROM writes.
         return Word(HwxWritePhyIdNvmImage(h, phyImage.data(), 0x80, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxWritePhyIdNvmImage(h, nullptr, 0x80, nullptr)); },
       {Word(phyImage.data()), 0x80, 0},
       kInvalidHandle,
       kUnsupported,
       kFamilyAnswer},
      {"HwxDownloadPhyFirmwareModule",
       Fill<&Table::HwxFuncDownloadPhyFirmwareModule>,
       [](HWX_ADAPTER_HANDLE h) {
         // The length travels as a pointer, and the row expects that very address at the family,
         // not a copy of the value behind it.
         return Word(
             HwxDownloadPhyFirmwareModule(h, HWX_FW_MODULE_SERDES, phyImage.data(), &phySize));
       },
       [](HWX_ADAPTER_HANDLE h) {
         // Here the length pointer is the null one; the upload row below leaves out the image
         // instead.
         return Word(
             HwxDownloadPhyFirmwareModule(h, HWX_FW_MODULE_SERDES, phyImage.data(), nullptr));
       },
       {HWX_FW_MODULE_SERDES, Word(phyImage.data()), Word(&phySize)},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxUploadPhyFirmwareModule",
       Fill<&Table::HwxFuncUploadPhyFirmwareModule>,
       [](HWX_ADAPTER_HANDLE h) {
         // The length must not be zero, because the wrapper refuses an empty module before it
         // calls the family.
         return Word(
             HwxUploadPhyFirmwareModule(h, HWX_FW_MODULE_YORL, phyImage.data(), 0x20, nullptr));
       },
       [](HWX_ADAPTER_HANDLE h) {
         return Word(HwxUploadPhyFirmwareModule(h, HWX_FW_MODULE_YORL, nullptr, 0x20, nullptr));
       },
       {HWX_FW_MODULE_YORL, Word(phyImage.data()), 0x20, 0},
       kParameter,
       kNotImplemented,
       kFamilyAnswer},
      {"HwxReloadPhyImage",
       Fill<&Table::HwxFuncReloadPhyImage>,
       [](HWX_ADAPTER_HANDLE h) { return Word(HwxReloadPhyImage(h)); },
       nullptr,
       {},
       kInvalidHandle,
       kNotImplemented,
       kFamilyAnswer},
  };
}

namespace {

// The test family's PHY memories: detections that count their calls and
// record a size, and accesses that count theirs.
struct PhyNvmFamily {
  // Returned by both detections, so a test that sets it makes flash and EEPROM fail alike.
  HWX_STATUS detection = HWX_STATUS_SUCCESS;
  // Shared by acquisition and release; a test that needs them to differ has to change it between
  // the calls.
  HWX_STATUS ownership = HWX_STATUS_SUCCESS;
  // Read at each detection, so changing it affects only a memory that has yet to be detected or is
  // detected again.
  UINT32 size = 0x1000;
  int detections = 0;
  int accesses = 0;
  int acquisitions = 0;
  int releases = 0;
};
// Global because the slots hold plain functions, which have no other way to reach the test's
// settings and counters.
PhyNvmFamily phyFamily;

// One body serves both memories, since each info record has a Size and a Detected member.
template <typename Info>
HWX_STATUS Detect(Info& info) {
  ++phyFamily.detections;
  // Written before the status is looked at, so a failed detection leaves a size behind too. The
  // failure tests depend on this.
  info.Size = phyFamily.size;
  // Only success sets the flag, and it is never cleared here. Once it is set, the dispatch layer
  // answers from the record and this function is not called again.
  if (phyFamily.detection == HWX_STATUS_SUCCESS) info.Detected = TRUE;
  return phyFamily.detection;
}
HWX_STATUS DetectFlash(HWX_ADAPTER_HANDLE h) { return Detect(h->PhyInfo.FlashInfo); }
HWX_STATUS DetectEeprom(HWX_ADAPTER_HANDLE h) { return Detect(h->PhyInfo.EepromInfo); }
// Serves flash and EEPROM writes alike, so the counter cannot tell which memory was reached. Tests
// that care reset it between calls.
HWX_STATUS CountByte(HWX_ADAPTER_HANDLE, UINT32, UINT8) {
  ++phyFamily.accesses;
  return HWX_STATUS_SUCCESS;
}
// Leaves the output byte unwritten, so tests using it can check the status and the count but not
// the data.
HWX_STATUS CountByteRead(HWX_ADAPTER_HANDLE, UINT32, UINT8*) {
  ++phyFamily.accesses;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS CountImageRead(HWX_ADAPTER_HANDLE, UINT8*, UINT32, HWX_WRITE_FLASH_CALLBACK) {
  ++phyFamily.accesses;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS CountImageWrite(HWX_ADAPTER_HANDLE, UINT8*, UINT32, BOOLEAN, HWX_WRITE_FLASH_CALLBACK) {
  ++phyFamily.accesses;
  return HWX_STATUS_SUCCESS;
}
// Does not touch FlashAcquired, so any change of the flag that a test sees was made by the
// dispatch layer.
HWX_STATUS AcquirePhyFlash(HWX_ADAPTER_HANDLE) {
  ++phyFamily.acquisitions;
  return phyFamily.ownership;
}
HWX_STATUS ReleasePhyFlash(HWX_ADAPTER_HANDLE) {
  ++phyFamily.releases;
  return phyFamily.ownership;
}
// Unlike the recorder that Fill installs, this leaves no trace in received, so a test can still
// tell whether the access slot was called.
BOOLEAN NoPhyIdNvm(HWX_ADAPTER_HANDLE) { return FALSE; }

// Runs the wrappers against a family that counts instead of recording. A call goes through the
// dispatch layer, which detects the memory if its record is not yet marked, checks the range and
// then calls the access slot; phyFamily steers the answers and holds the counts. The support query
// and the firmware module slots are not filled here, so tests that need them install their own.
class PhyNvmTest : public DispatchTest {
 protected:
  PhyNvmTest() {
    // The counters and settings outlive a test, so without this reset one test's failure status or
    // counts would leak into the next.
    phyFamily = PhyNvmFamily();
    Table& table = slots();
    table.HwxFuncDetectPhyFlash = DetectFlash;
    table.HwxFuncDetectPhyEeprom = DetectEeprom;
    table.HwxFuncReadPhyFlash8 = CountByteRead;
    table.HwxFuncWritePhyFlash8 = CountByte;
    table.HwxFuncReadPhyEeprom8 = CountByteRead;
    table.HwxFuncWritePhyEeprom8 = CountByte;
    table.HwxFuncReadPhyFlashImage = CountImageRead;
    table.HwxFuncReadPhyEepromImage = CountImageRead;
    table.HwxFuncWritePhyFlashImage = CountImageWrite;
    table.HwxFuncWritePhyEepromImage = CountImageWrite;
    table.HwxFuncAcquirePhyFlashOwnership = AcquirePhyFlash;
    table.HwxFuncReleasePhyFlashOwnership = ReleasePhyFlash;
  }
};

TEST_F(PhyNvmTest, TheNvmTypeIsTheAdapters) {
  // Set directly on the adapter, as no slot takes part in this query.
  handle_->PhyInfo.NvmType = HWX_PHY_NVM_EEPROM;
  EXPECT_EQ(HwxGetPhyNvmType(handle_), HWX_PHY_NVM_EEPROM);
  // The answer is a type and not a status, so a null handle is reported as having no NVM.
  EXPECT_EQ(HwxGetPhyNvmType(nullptr), HWX_PHY_NO_NVM);
}

TEST_F(PhyNvmTest, ADetectedFlashIsAnsweredFromTheAdapterWithoutTheFamily) {
  HWX_PHY_FLASH_INFO info{};
  EXPECT_EQ(HwxGetPhyFlashInfo(handle_, &info), HWX_STATUS_SUCCESS);
  phyFamily.size = 0x2000;  // what the family would say now
  // The first call stored 0x1000 and marked the flash detected, so this one copies the record and
  // never sees 0x2000.
  EXPECT_EQ(HwxGetPhyFlashInfo(handle_, &info), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxGetPhyFlashSize(handle_, &phySize), HWX_STATUS_SUCCESS);
  // Three queries, one detection: the size query reads the same record as the info query.
  EXPECT_EQ(phyFamily.detections, 1);
  EXPECT_TRUE(info.Detected);
  EXPECT_EQ(info.Size, 0x1000u);
  EXPECT_EQ(phySize, 0x1000u);
}

TEST_F(PhyNvmTest, AFailedDetectionIsAskedAgainAndItsRecordStillCopied) {
  phyFamily.detection = HWX_STATUS_NO_FLASH;
  HWX_PHY_EEPROM_INFO info{};
  EXPECT_EQ(HwxGetPhyEepromInfo(handle_, &info), HWX_STATUS_NO_FLASH);
  // The failing detection recorded 0x1000 before it returned, and the record is copied out
  // although the call reports an error. Callers must go by the status, not by a plausible size.
  EXPECT_EQ(info.Size, 0x1000u);
  EXPECT_FALSE(info.Detected);
  // Detected is still clear, so the size query detects again and the count goes from 1 to 2.
  EXPECT_EQ(HwxGetPhyEepromSize(handle_, &phySize), HWX_STATUS_NO_FLASH);
  EXPECT_EQ(phyFamily.detections, 2);
}

// Each access made at the memory's limit (an offset at its size, a buffer one
// byte short of it, an image one byte over it) and just inside it.
constexpr UINT32 kPhyLimit = 0x1000;
// One byte longer than the memory, so that the image of 0x1001 bytes that should be refused still
// names a buffer that really holds as many.
std::array<UINT8, kPhyLimit + 1> phyBuffer;
struct RangeCase {
  const char* Name;
  // True asks for the nearest access that must be refused, false for the nearest that must pass.
  HWX_STATUS (*Access)(HWX_ADAPTER_HANDLE, bool atLimit);
  // The debug line that the refusal prints; the accepted call prints none.
  const char* Message;
};
// The comparison differs by kind of access. With a size of 0x1000, an offset must be below it
// (0xFFF passes, 0x1000 does not), a read buffer must be at least as long (0x1000 passes, 0xFFF
// does not), and a written image must be no longer (0x1000 passes, 0x1001 does not).
const RangeCase kRangeCases[] = {
    {"ReadPhyFlash8",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       return HwxReadPhyFlash8(h, at ? kPhyLimit : kPhyLimit - 1, &phyByte);
     },
     "Specified offset is not in range of flash.\n"},
    {"WritePhyFlash8",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       return HwxWritePhyFlash8(h, at ? kPhyLimit : kPhyLimit - 1, 1);
     },
     "Specified offset is not in range of flash.\n"},
    {"ReadPhyEeprom8",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       return HwxReadPhyEeprom8(h, at ? kPhyLimit : kPhyLimit - 1, &phyByte);
     },
     "Specified offset is not in range of Eeprom.\n"},
    {"WritePhyEeprom8",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       return HwxWritePhyEeprom8(h, at ? kPhyLimit : kPhyLimit - 1, 1);
     },
     "Specified offset is not in range of Eeprom.\n"},
    {"ReadPhyFlashImage",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       // The refused value is the smaller one here: a read fetches the whole image, so a short
       // buffer is the error.
       return HwxReadPhyFlashImage(h, phyBuffer.data(), at ? kPhyLimit - 1 : kPhyLimit, nullptr);
     },
     "Buffer is too small to fit image.\n"},
    {"ReadPhyEepromImage",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       return HwxReadPhyEepromImage(h, phyBuffer.data(), at ? kPhyLimit - 1 : kPhyLimit, nullptr);
     },
     "Buffer is too small to fit image.\n"},
    {"WritePhyFlashImage",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       // The direction is reversed for a write, where the error is an image that the memory cannot
       // hold.
       return HwxWritePhyFlashImage(h, phyBuffer.data(), at ? kPhyLimit + 1 : kPhyLimit, FALSE,
                                    nullptr);
     },
     "Flash size is too small to fit image.\n"},
    {"WritePhyEepromImage",
     [](HWX_ADAPTER_HANDLE h, bool at) {
       return HwxWritePhyEepromImage(h, phyBuffer.data(), at ? kPhyLimit + 1 : kPhyLimit, FALSE,
                                     nullptr);
     },
     "Eeprom size is too small to fit image.\n"},
};

TEST_F(PhyNvmTest, AccessesOutsideTheMemoryAreRefusedBeforeTheFamily) {
  // Ties the detected size to the limit the cases are built on, whatever the default in
  // PhyNvmFamily is.
  phyFamily.size = kPhyLimit;
  std::string messages;
  HwxEnableDebugPrint(HWX_DEBUG_MASK_PHY_NVM);
  for (const RangeCase& range : kRangeCases) {
    SCOPED_TRACE(range.Name);
    // Starts each row from zero, so that the 0 and the 1 below belong to this row alone.
    phyFamily.accesses = 0;
    // The refused call comes first while the count is zero; the accepted one after it proves that
    // the slot is filled and that the refusal came from the range.
    EXPECT_EQ(range.Access(handle_, true), HWX_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(phyFamily.accesses, 0);
    EXPECT_EQ(range.Access(handle_, false), HWX_STATUS_SUCCESS);
    EXPECT_EQ(phyFamily.accesses, 1);
    // Collected in table order, so the final comparison checks the order of the messages as well
    // as their text and number.
    messages += range.Message;
  }
  // The mask is set without a handle, so it is not bound to this test's adapter and has to be
  // cleared here. The EXPECT checks above do not end the test on a failure, so this line is still
  // reached.
  HwxEnableDebugPrint(0);
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_PHY_NVM), messages);
}

TEST_F(PhyNvmTest, AFailedSizeQueryIsTheAnswerAndNothingIsAccessed) {
  phyFamily.detection = 0xC86A2006;
  for (const RangeCase& range : kRangeCases) {
    SCOPED_TRACE(range.Name);
    // The in-range variant is used so that the range check cannot be what stops the call. Detect
    // has even recorded a size of 0x1000 that would fit; the failed status alone must end the
    // access and come back unchanged.
    EXPECT_EQ(range.Access(handle_, false), 0xC86A2006u);
  }
  EXPECT_EQ(phyFamily.accesses, 0);
}

TEST_F(PhyNvmTest, OwnershipIsAskedOfTheFamilyOnlyOnAChange) {
  HwxEnableDebugPrint(HWX_DEBUG_MASK_FLASH);
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  // A repeated acquisition succeeds with a warning and does not reach the family, since the flag
  // is already set. The repeated release below behaves the same way with the flag clear.
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  EXPECT_TRUE(handle_->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle_), HWX_STATUS_SUCCESS);
  HwxEnableDebugPrint(0);
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(phyFamily.acquisitions, 1);
  EXPECT_EQ(phyFamily.releases, 1);
  // These warnings are printed under the general flash mask, not under the PHY NVM mask that the
  // range messages use.
  EXPECT_EQ(Messages(HWX_DEBUG_MASK_FLASH),
            "Warning! Trying to reacquire PHY flash ownership!\n"
            "Warning! Trying to release flash ownership that was not acquired!\n");
}

TEST_F(PhyNvmTest, TheOwnershipFlagFollowsOnlyTheFamilysSuccess) {
  phyFamily.ownership = HWX_STATUS_TIMEOUT;
  EXPECT_EQ(HwxAcquirePhyFlashOwnership(handle_), HWX_STATUS_TIMEOUT);
  EXPECT_FALSE(handle_->PhyInfo.FlashInfo.FlashAcquired);
  // Set by hand, because the failed acquisition left it clear and a release with a clear flag
  // would never ask the family.
  handle_->PhyInfo.FlashInfo.FlashAcquired = TRUE;
  EXPECT_EQ(HwxReleasePhyFlashOwnership(handle_), HWX_STATUS_TIMEOUT);
  // After a failed release the adapter still counts as the owner, so a later release will ask the
  // family again.
  EXPECT_TRUE(handle_->PhyInfo.FlashInfo.FlashAcquired);
  EXPECT_EQ(HwxReleasePhyFlashOwnership(nullptr), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // One acquisition and one release: the null handle was turned away before any slot was called.
  EXPECT_EQ(phyFamily.acquisitions + phyFamily.releases, 2);
}

TEST_F(PhyNvmTest, APhyIdNvmThatTheFamilyDeniesIsNotSupported) {
  // The recorder is in the read slot, so a call that got past the denial would show up in
  // received.
  Fill<&Table::HwxFuncReadPhyIdNvm8>(slots());
  slots().HwxFuncIsPhyIdNvmSupported = NoPhyIdNvm;
  EXPECT_EQ(HwxReadPhyIdNvm8(handle_, 0, &phyByte), HWX_STATUS_NOT_SUPPORTED_IN_CURRENT_MODE);
  EXPECT_FALSE(received.called);
}

TEST_F(PhyNvmTest, AFirmwareModuleOfNoBytesIsRefused) {
  Fill<&Table::HwxFuncUploadPhyFirmwareModule>(slots());
  // Module, image and handle are all valid, so the zero length is the only reason to refuse; the
  // table's row passes with 0x20.
  EXPECT_EQ(HwxUploadPhyFirmwareModule(handle_, HWX_FW_MODULE_SBUS, phyImage.data(), 0, nullptr),
            HWX_STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(received.called);
}

}  // namespace
}  // namespace dispatchtest
