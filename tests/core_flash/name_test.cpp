// The flash part's identity, information and name through the device API.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardtest.h"
#include "hwx/hwx.h"
#include "hwxflash.h"

namespace {

// Family slots with fixed answers.
HWX_STATUS UnknownChipId(HWX_ADAPTER_HANDLE, UINT16* id) {
  *id = 0xABCD;
  // The identifier is stored although the status is an error, so callers can check that 0xABCD
  // still reaches them, as a number or as the text "Unknown [ABCD]".
  return HWX_STATUS_FLASH_ID_UNKNOWN;
}
// Leaves the output alone and declines, which sends the device API back to the identifier kept in
// FlashInfo.
HWX_STATUS NotImplementedChipId(HWX_ADAPTER_HANDLE, UINT16*) { return HWX_STATUS_NOT_IMPLEMENTED; }
HWX_STATUS FamilyName(HWX_ADAPTER_HANDLE, CHAR* buffer, UINT32* length) {
  // The count of 12 covers the eleven characters and the terminator, while the length handed back
  // is 11, without the terminator.
  HwxStringCopySafe(buffer, *length, "Family part", 12);
  *length = 11;
  return HWX_STATUS_SUCCESS;
}
HWX_STATUS NotImplementedName(HWX_ADAPTER_HANDLE, CHAR*, UINT32*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}
HWX_STATUS NotImplementedInfo(HWX_ADAPTER_HANDLE, HWX_FLASH_INFORMATION*) {
  return HWX_STATUS_NOT_IMPLEMENTED;
}

// Each test gets a freshly built machine with one open adapter, then sets FlashInfo and the family
// slots by hand to steer which source the API answers from.
class FlashNameTest : public cardtest::CardTest {
 protected:
  void SetUp() override {
    Build();
    handle_ = Open(0);
  }
  // FlashInfo of an identified serial part, or of a family's bare
  // identifier.
  void Serial(UINT16 id, UINT32 size) {
    // The row found for the identifier supplies the description of the part, and the size is
    // passed separately because the test chooses it.
    const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
    _HwxGetFlashChipInformationById(&id, &row);
    _HwxSerialPopulateFlashInformation(handle_, row, size);
  }
  // Sets the identifier and nothing else, so after a reset of FlashInfo the part carries no chip
  // description.
  void Bare(UINT16 id) { handle_->FlashInfo.FlashId = id; }

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

// One call of the name query: what FlashInfo and the two slots hold before it, and the status,
// text and length expected after it. A null slot stands for a family that supplies no function of
// its own.
struct NameCase {
  const char* name;
  UINT16 id;
  bool serial;
  HWX_GET_FLASH_CHIP_ID chipIdSlot;
  HWX_GET_FLASH_CHIP_ID_STRING nameSlot;
  UINT32 size;  // the buffer's
  HWX_STATUS status;
  const char* text;
  UINT32 length;  // *Length afterwards
};

TEST_F(FlashNameTest, NamesThePartOrSaysWhyNot) {
  // On success the length becomes that of the full name, even when the buffer cuts the text: "MX
  // 25L Family" in 6 bytes gives "MX 25" and a terminator, yet reports 13. On an error status the
  // length stays as passed in, so "No FLASH" in 4 bytes gives "No " and 4.
  const NameCase cases[] = {
      {"no flash", 0x9292, false, nullptr, nullptr, 32, HWX_STATUS_NO_FLASH, "No FLASH", 32},
      {"no flash, short buffer", 0xFFFF, false, nullptr, nullptr, 4, HWX_STATUS_NO_FLASH, "No ", 4},
      {"unknown identifier", 0x1234, false, nullptr, nullptr, 32, 0, "Generic JEDEC Flash", 19},
      {"known identifier", 0xEF40, false, nullptr, nullptr, 32, 0, "Winbond W25Q Family", 19},
      {"serial part", 0xC220, true, nullptr, nullptr, 32, 0, "MX 25L Family", 13},
      {"serial part, short buffer", 0xC220, true, nullptr, nullptr, 6, 0, "MX 25", 13},
      {"family's unknown part", 0xC220, true, UnknownChipId, nullptr, 32,
       HWX_STATUS_FLASH_ID_UNKNOWN, "Unknown [ABCD]", 32},
      {"family's chip-id slot not implemented", 0x9292, false, NotImplementedChipId, nullptr, 32,
       HWX_STATUS_NO_FLASH, "No FLASH", 32},
      {"family's name", 0x9292, false, nullptr, FamilyName, 32, 0, "Family part", 11},
      {"family's name slot not implemented", 0xEF40, false, nullptr, NotImplementedName, 32, 0,
       "Winbond W25Q Family", 19},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The adapter is shared by all the cases, so whatever the previous one left in FlashInfo has
    // to go first.
    handle_->FlashInfo = {};
    if (c.serial) {
      Serial(c.id, 0x100000);
    } else {
      Bare(c.id);
    }
    // Both slots are assigned on every pass, null included; otherwise a function from an earlier
    // case would go on answering.
    handle_->NdiFunctions.HwxFuncGetFlashChipId = c.chipIdSlot;
    handle_->NdiFunctions.HwxFuncGetFlashChipIdString = c.nameSlot;
    CHAR buffer[32];
    // Filling the buffer with a visible character makes a missing terminator show up in the string
    // comparison.
    memset(buffer, 'x', sizeof buffer);
    UINT32 length = c.size;
    EXPECT_EQ(HwxGetFlashChipIdString(handle_, buffer, &length), c.status);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(length, c.length);
  }
  UINT32 length = 32;
  CHAR buffer[32];
  EXPECT_EQ(HwxGetFlashChipIdString(nullptr, buffer, &length), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  EXPECT_EQ(HwxGetFlashChipIdString(handle_, buffer, nullptr), HWX_STATUS_INVALID_PARAMETER);
}

// Walks the identifier, size and information queries through the same three parts, then lets a
// family function override the identifier.
TEST_F(FlashNameTest, IdentityAndInformationFallBackOnFlashInfo) {
  struct Case {
    const char* name;
    UINT16 id;
    bool serial;
    HWX_STATUS status;
  };
  for (const Case c : {Case{"serial part", 0xBF41, true, HWX_STATUS_SUCCESS},
                       Case{"unknown identifier", 0x1234, false, HWX_STATUS_SUCCESS},
                       Case{"no flash", 0xE700, false, HWX_STATUS_NO_FLASH}}) {
    SCOPED_TRACE(c.name);
    handle_->FlashInfo = {};
    if (c.serial) {
      Serial(c.id, 0x200000);
    } else {
      Bare(c.id);
    }
    // A slot that is present but declines must lead to the same fallback as having no answer from
    // the family.
    handle_->NdiFunctions.HwxFuncGetFlashInfoStructure = NotImplementedInfo;
    UINT16 id = 0;
    EXPECT_EQ(HwxGetFlashChipId(handle_, &id), c.status);
    // The identifier is handed out even when the status says there is no flash: 0xE700 comes back
    // together with HWX_STATUS_NO_FLASH.
    EXPECT_EQ(id, c.id);
    UINT32 size = 0;
    EXPECT_EQ(HwxGetFlashChipSize(handle_, &size), c.status);
    EXPECT_EQ(size, handle_->FlashInfo.ActualFlashSize);
    HWX_FLASH_INFORMATION info{};
    EXPECT_EQ(HwxGetFlashInfoStructure(handle_, &info), c.status);
    EXPECT_EQ(info.FlashId, c.status == HWX_STATUS_SUCCESS ? c.id : 0) << "copied only for a part";
    EXPECT_EQ(info.ActualFlashSize, c.status == HWX_STATUS_SUCCESS ? size : 0);
  }
  handle_->NdiFunctions.HwxFuncGetFlashChipId = UnknownChipId;
  UINT16 id = 0;
  EXPECT_EQ(HwxGetFlashChipId(handle_, &id), HWX_STATUS_FLASH_ID_UNKNOWN) << "the family's answer";
  EXPECT_EQ(id, 0xABCD);
  EXPECT_EQ(HwxGetFlashChipId(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxGetFlashChipId(nullptr, &id), HWX_STATUS_INVALID_ADAPTER_HANDLE);
  // The 7 is a marker: with a null handle the size query reports success and leaves the caller's
  // value as it was.
  UINT32 size = 7;
  EXPECT_EQ(HwxGetFlashChipSize(nullptr, &size), HWX_STATUS_SUCCESS);
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(HwxGetFlashChipSize(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(HwxEraseFlashImage(handle_), HWX_STATUS_NOT_IMPLEMENTED);
}

}  // namespace
