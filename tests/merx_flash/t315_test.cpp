// Module 3's flash on a simulated T315: the programming mode, identification
// by the firmware when the part is protected, the flash functions the mode
// installs, and the host-interface transport the firmware is asked through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flashtest.h"
#include "hwxflash.h"
#include "module3/merx_flash.h"
#include "module3/merx_hostif.h"
#include "module3/merx_i.h"
#include "module3/merx_t315.h"

namespace {

using namespace merxflash;

constexpr uint32_t kFirmwareValid = 0x8000;  // FWSM bit 15

// The defaults describe a healthy T315: a part is fitted, it is not protected, and the firmware is
// valid and answers. A case names only the fields it changes. Designated initialisers must follow
// the order of declaration, so protectedPart comes before jedec and commandsFail in a case, and a
// new field's place matters.
struct T315Card {
  bool flash = true;
  bool protectedPart = false;
  uint32_t fwsm = kFirmwareValid;
  bool commandsFail = false;
  // The first two bytes come back as the FlashId the mode tests expect, the first in the high
  // byte: 0xEF, 0x40 gives 0xEF40.
  std::vector<uint8_t> jedec = {0xEF, 0x40, 0x15};  // empty: the part has no JEDEC command
  uint16_t device = kT315Device;
};

// There is no SetUp here: a test calls BuildCard first, because the card differs from case to case
// and handle_ and model_ are used only after that.
class MerxT315FlashTest : public MerxFlashTest {
 protected:
  // A 2 MB part behind a 2 MB window.
  void BuildCard(const T315Card& card) {
    hwxsim::T312Config config;
    config.device = card.device;
    config.flashProtected = card.protectedPart;
    config.manageability.fwsm = card.fwsm;
    // config.flash is optional, so it has to be filled before the next line reaches into it. The 2
    // MB size is the 0x200000 that the mode cases expect back.
    config.flash = PartWithJedec(0x200000, card.jedec);
    // Without JEDEC bytes the part still answers another identification command, so it is present
    // but cannot be named through the JEDEC one.
    if (card.jedec.empty()) config.flash->identification = {{0x90, 3, {0xEF, 0x14}}};
    // Dropping the part comes last, since the lines above dereference config.flash, which must not
    // be done once it is empty.
    if (!card.flash) config.flash.reset();
    Build(config);
    // The fault goes in between Build and Open: the model must exist to take it, and any command
    // sent while the adapter opens must already meet it.
    if (card.commandsFail) model_->firmware()->WithholdStatus();
    Open();
  }
  // This is a running total. Nothing in these tests clears the log between two calls, so new
  // commands show as the difference between two counts.
  size_t HostCommands() { return Log("host-command").size(); }
};

// The mode decides how the part is identified and whether it stays mapped;
// once its size is known, a T315 part is not identified again.
struct ModeCase {
  std::string name;
  T315Card card;
  HWX_FLASH_MODE mode;
  UINT16 id;
  // One value serves for both the actual and the usable size; in these cases the two do not
  // differ.
  UINT32 actualSize;
  bool mapped;
  size_t hostCommands;
  // The total after the second query, not the number it added: 1 then 1 means the firmware was not
  // asked again, 1 then 2 means it was asked once more.
  size_t hostCommandsAfterQuery;
};

class MerxT315ModeTest : public MerxT315FlashTest, public testing::WithParamInterface<ModeCase> {};

// Each case goes through two rounds. The mode query comes first, and the flash information and
// command count are read after it; then the part is mapped and identified again, which must leave
// the mapping as it was and send a command only where the size is still unknown.
TEST_P(MerxT315ModeTest, TheModeDecidesIdentificationAndMapping) {
  const ModeCase& c = GetParam();
  BuildCard(c.card);
  EXPECT_EQ(_HwxT315GetFlashProgrammingMode(handle_), c.mode);
  EXPECT_EQ(info().FlashId, c.id);
  EXPECT_EQ(info().ActualFlashSize, c.actualSize);
  EXPECT_EQ(info().UsableFlashSize, c.actualSize);
  EXPECT_EQ(info().MappedFlashAddress != nullptr, c.mapped);
  EXPECT_EQ(HostCommands(), c.hostCommands);

  const HWX_STATUS again = _HwxMerxMapAndIdFlash(handle_);
  // Only a missing part makes the second query fail. A protected part whose firmware does not
  // answer still gives success, although its size stays 0.
  EXPECT_EQ(again, c.card.flash ? HWX_STATUS_SUCCESS : HWX_STATUS_NO_FLASH);
  EXPECT_EQ(info().MappedFlashAddress != nullptr, c.mapped);
  EXPECT_EQ(HostCommands(), c.hostCommandsAfterQuery);
  // Whatever the mode, the request bit in FLA must be clear at the end, so that the query does not
  // keep hold of the part's lines.
  EXPECT_EQ(Fla() & kFlaRequest, 0u);
}

// The case name becomes the suffix of the test name. GoogleTest accepts only letters, digits and
// underscores there and needs each name to be unique, which is why the words are run together.
INSTANTIATE_TEST_SUITE_P(
    Modes, MerxT315ModeTest,
    testing::Values(
        // Valid firmware: identified through the lines, then left to the firmware.
        ModeCase{"unprotected", {}, HWX_UNPROTECTED_FLASH_MODE, 0xEF40, 0x200000, false, 0, 0},
        // Corrupted firmware: the host keeps the window.
        ModeCase{"blank", {.fwsm = 0}, HWX_BLANK_FLASH_MODE, 0xEF40, 0x200000, true, 0, 0},
        // Protected: the firmware names the part and its size.
        ModeCase{"protected",
                 {.protectedPart = true},
                 HWX_PROTECTED_FLASH_MODE,
                 0xEF40,
                 0x200000,
                 false,
                 1,
                 1},
        // The firmware's identification bytes are not valid: the secured part.
        ModeCase{"protectedunnamed",
                 {.protectedPart = true, .jedec = {}},
                 HWX_PROTECTED_FLASH_MODE,
                 HWX_SECURED_FLASH_ID,
                 0x200000,
                 false,
                 1,
                 1},
        // The command fails: its answer is ignored, and without a size the next
        // query asks again.
        ModeCase{"protectedfailing",
                 {.protectedPart = true, .commandsFail = true},
                 HWX_PROTECTED_FLASH_MODE,
                 HWX_SECURED_FLASH_ID,
                 0,
                 false,
                 1,
                 2},
        ModeCase{"noflash", {.flash = false}, HWX_NO_FLASH_DETECTED, 0, 0, false, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(MerxT315FlashTest, FirmwareStatusFollowsBit15) {
  BuildCard({});
  // Starting from the opposite value proves that the successful call writes the status, rather
  // than leaving it as it was.
  HWX_FIRMWARE_STATUS status = kMerxFirmwareInvalid;
  EXPECT_EQ(_HwxT315GetFirmwareStatus(handle_, nullptr), HWX_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(_HwxT315GetFirmwareStatus(handle_, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(status, kMerxFirmwareValid);
  // This sets every bit except 15 (0xFFFF7FFF), so a check for a merely non-zero register would
  // wrongly report valid firmware. The status still holds valid from the call before, so this
  // result too must be written.
  model_->registers(0).Poke(kFwsm, ~kFirmwareValid);
  EXPECT_EQ(_HwxT315GetFirmwareStatus(handle_, &status), HWX_STATUS_SUCCESS);
  EXPECT_EQ(status, kMerxFirmwareInvalid);
}

// ---------------------------------------------------------------------------
// The T315 flash override: its 23 slots and what each gets by mode.

using Table = HWX_NDI_FUNCTION_TABLE;

// The slots have different function types. Taking the member pointer as a template argument and
// returning void* gives every slot a getter of one type, which a row can store and compare.
template <auto Slot>
void* Get(const Table& table) {
  return reinterpret_cast<void*>(table.*Slot);
}
// The assignment needs the slot's own type, which a void* no longer carries, so clearing is also
// instantiated for each slot.
template <auto Slot>
void Clear(Table& table) {
  table.*Slot = nullptr;
}

// One row ties a slot to its accessors and to the function expected in each mode. The slot and
// function texts serve only the failure message; the comparison uses the three pointers at the
// end, of which a case selects one column.
struct SlotRow {
  const char* slot;
  const char* function;  // what the override puts there, by mode
  void* (*get)(const Table&);
  void (*clear)(Table&);
  void* unprotected;  // in mode 1 (nullptr: left alone)
  void* blank;        // in mode 4
  void* locked;       // in mode 0 (protected)
};

// An omitted function stays null. As the test clears the slots beforehand, null means that the
// slot must still be empty after the override has run.
template <auto Slot>
SlotRow Row(const char* slot, const char* function, void* unprotected = nullptr,
            void* blank = nullptr, void* locked = nullptr) {
  return {slot, function, Get<Slot>, Clear<Slot>, unprotected, blank, locked};
}

// The parameter type is deduced from the argument, so this takes a function of any signature but
// not the bare name of an overloaded one.
void* Fn(auto function) { return reinterpret_cast<void*>(function); }

// Five rows depend on the mode: ReadFlash8, WriteFlash8, VerifyFlash, WriteFlashImage and
// EraseFlashImage. Of these only the two 8-bit accesses differ between modes 1 and 4, in line with
// the mapping: a blank part keeps its window and is accessed through memory, an unprotected one
// has none and is accessed serially.
std::vector<SlotRow> OverrideSlots() {
  // A row whose function is the same in every mode.
  auto all = []<auto Slot>(const char* slot, const char* name, void* function) {
    return Row<Slot>(slot, name, function, function, function);
  };
  // The lambda's slot is a template parameter that no argument can supply, so each call has to
  // spell out operator() with the slot given explicitly.
  return {
      all.operator()<&Table::HwxFuncReadFlash32>("ReadFlash32", "_HwxMerxHostIfReadFlash32",
                                                 Fn(_HwxMerxHostIfReadFlash32)),
      all.operator()<&Table::HwxFuncReadFlash16>("ReadFlash16", "_HwxMerxHostIfReadFlash16",
                                                 Fn(_HwxMerxHostIfReadFlash16)),
      Row<&Table::HwxFuncReadFlash8>("ReadFlash8",
                                     "HwxSerialReadFlash8 (1), HwxMemReadFlash8 (4), "
                                     "_HwxMerxHostIfReadFlash8 (0)",
                                     Fn(HwxSerialReadFlash8), Fn(HwxMemReadFlash8),
                                     Fn(_HwxMerxHostIfReadFlash8)),
      Row<&Table::HwxFuncWriteFlash8>("WriteFlash8",
                                      "HwxSerialWriteFlash8 (1), HwxMemWriteFlash8 (4), "
                                      "_HwxMerxHostIfWriteFlash8 (0)",
                                      Fn(HwxSerialWriteFlash8), Fn(HwxMemWriteFlash8),
                                      Fn(_HwxMerxHostIfWriteFlash8)),
      all.operator()<&Table::HwxFuncWriteFlash16>("WriteFlash16", "_HwxMerxHostIfWriteFlash16",
                                                  Fn(_HwxMerxHostIfWriteFlash16)),
      all.operator()<&Table::HwxFuncWriteFlash32>("WriteFlash32", "_HwxMerxHostIfWriteFlash32",
                                                  Fn(_HwxMerxHostIfWriteFlash32)),
      all.operator()<&Table::HwxFuncFlashWriteEnable>(
          "FlashWriteEnable", "_HwxFlswFlashWriteEnable", Fn(_HwxFlswFlashWriteEnable)),
      all.operator()<&Table::HwxFuncFlashWriteDisable>(
          "FlashWriteDisable", "_HwxFlswFlashWriteDisable", Fn(_HwxFlswFlashWriteDisable)),
      all.operator()<&Table::HwxFuncGetFlashModuleSizeFromBuffer>(
          "GetFlashModuleSizeFromBuffer", "_HwxT315GetFlashModuleSizeFromBuffer",
          Fn(_HwxT315GetFlashModuleSizeFromBuffer)),
      all.operator()<&Table::HwxFuncEraseFlashRegion>(
          "EraseFlashRegion", "_HwxMerxHostIfEraseFlashRegion", Fn(_HwxMerxHostIfEraseFlashRegion)),
      all.operator()<&Table::HwxFuncReadFlashImage>(
          "ReadFlashImage", "_HwxMerxHostIfReadFlashImage", Fn(_HwxMerxHostIfReadFlashImage)),
      all.operator()<&Table::HwxFuncWriteFlashRegion>(
          "WriteFlashRegion", "_HwxMerxHostIfWriteFlashRegion", Fn(_HwxMerxHostIfWriteFlashRegion)),
      all.operator()<&Table::HwxFuncIsFlashModuleSupported>("IsFlashModuleSupported",
                                                            "_HwxT315IsFlashModuleSupported",
                                                            Fn(_HwxT315IsFlashModuleSupported)),
      all.operator()<&Table::HwxFuncGetFlashModuleSize>(
          "GetFlashModuleSize", "_HwxT315GetFlashModuleSize", Fn(_HwxT315GetFlashModuleSize)),
      all.operator()<&Table::HwxFuncGetFlashModulePointerOffset>("GetFlashModulePointerOffset",
                                                                 "_HwxT315GetFlashModulePointer",
                                                                 Fn(_HwxT315GetFlashModulePointer)),
      all.operator()<&Table::HwxFuncGetFlashModuleOffset>(
          "GetFlashModuleOffset", "_HwxT315GetFlashModuleOffset", Fn(_HwxT315GetFlashModuleOffset)),
      Row<&Table::HwxFuncVerifyFlash>(
          "VerifyFlash", "_HwxT315DebugVerifyFlash (1, 4), _HwxVerifyFlash (0)",
          Fn(_HwxT315DebugVerifyFlash), Fn(_HwxT315DebugVerifyFlash), Fn(_HwxVerifyFlash)),
      Row<&Table::HwxFuncWriteFlashImage>(
          "WriteFlashImage",
          "_HwxT315DebugWriteFlashImage (1, 4), _HwxT315WriteProtectedFlashImage (0)",
          Fn(_HwxT315DebugWriteFlashImage), Fn(_HwxT315DebugWriteFlashImage),
          Fn(_HwxT315WriteProtectedFlashImage)),
      Row<&Table::HwxFuncEraseFlashImage>(
          "EraseFlashImage", "_HwxMerxSerialEraseFlashImage (1, 4), none (0)",
          Fn(_HwxMerxSerialEraseFlashImage), Fn(_HwxMerxSerialEraseFlashImage)),
      all.operator()<&Table::HwxFuncWriteSharedFlashImageEx>("WriteSharedFlashImageEx",
                                                             "_HwxT315WriteSharedFlashImageEx",
                                                             Fn(_HwxT315WriteSharedFlashImageEx)),
      all.operator()<&Table::HwxFuncValidateImageForUpdate>("ValidateImageForUpdate",
                                                            "_HwxT315ValidateImageForUpdate",
                                                            Fn(_HwxT315ValidateImageForUpdate)),
      all.operator()<&Table::HwxFuncReadFlashModule>("ReadFlashModule", "_HwxT315ReadFlashModule",
                                                     Fn(_HwxT315ReadFlashModule)),
      all.operator()<&Table::HwxFuncUpdateFlashModule>(
          "UpdateFlashModule", "_HwxT315UpdateFlashModule", Fn(_HwxT315UpdateFlashModule)),
  };
}

struct OverrideCase {
  std::string name;
  T315Card card;
  // A pointer to a member of SlotRow, so the same test body can read whichever column fits the
  // card.
  void* SlotRow::*filled;  // the row's column for this card; nullptr: nothing is filled
};

class MerxT315OverrideTest : public MerxT315FlashTest,
                             public testing::WithParamInterface<OverrideCase> {};

// Building the card may already have filled the table. The slots are therefore cleared and the
// override is called alone, so that what is found afterwards is its work.
TEST_P(MerxT315OverrideTest, TheOverrideFillsItsSlotsByMode) {
  const OverrideCase& c = GetParam();
  BuildCard(c.card);
  const std::vector<SlotRow> rows = OverrideSlots();
  // Only slots with a row are compared, so a slot added to the override needs both a row and a new
  // count here.
  ASSERT_EQ(rows.size(), 23u);
  Table& table = handle_->NdiFunctions;
  for (const SlotRow& row : rows) row.clear(table);
  _HwxT315InitFlashFunctions(handle_);
  for (const SlotRow& row : rows) {
    // The null test has to come first, because applying a null member pointer is undefined. For
    // the T314 card it makes every row expect an empty slot: the override must leave another
    // device's table alone.
    void* expected = c.filled == nullptr ? nullptr : row.*c.filled;
    EXPECT_EQ(row.get(table), expected) << row.slot << " gets " << row.function;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, MerxT315OverrideTest,
    testing::Values(OverrideCase{"unprotected", {}, &SlotRow::unprotected},
                    OverrideCase{"blank", {.fwsm = 0}, &SlotRow::blank},
                    OverrideCase{"protected", {.protectedPart = true}, &SlotRow::locked},
                    OverrideCase{"t314", {.device = kT314Device}, nullptr}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The host-interface transport on the card's firmware.

struct TransportCase {
  std::string name;
  // Runs after the card is open, so only the command under test meets the fault.
  std::function<void(hwxsim::T312Model&)> fault;
  // In bytes, while the test's buffer is four 32-bit words, or 16 bytes. The 1796 of one case is a
  // multiple of 4, so it is refused for its size and not its alignment, and must be refused before
  // the buffer is used.
  UINT32 length;
  MERX_STATUS status;
  bool headerCopied = false;  // a failure after the reply's header was read
};

class MerxHostInterfaceTest : public MerxT315FlashTest,
                              public testing::WithParamInterface<TransportCase> {};

TEST_P(MerxHostInterfaceTest, CommandsFailAsTheTransportFinds) {
  const TransportCase& c = GetParam();
  BuildCard({});
  // A case given nullptr holds an empty std::function, and calling that would throw.
  if (c.fault) c.fault(*model_);
  // The last word lies beyond the 12 bytes of the longest accepted command and serves as a marker:
  // it must survive. In the expected reply, 0x1540EF80 read from its low byte is 80, EF, 40, 15,
  // so the card's three JEDEC bytes follow the first byte in order.
  std::array<UINT32, 4> buffer = {0xFF000037, 0, 0, 0x12345678};
  const std::array<UINT32, 4> before = buffer;
  EXPECT_EQ(merx_host_interface_command(_HwxMerxHw(handle_), buffer.data(), c.length, 500, true),
            c.status);
  if (c.status != MERX_SUCCESS) {
    std::array<UINT32, 4> expected = before;
    // The 4-byte header is read before the answer's length can be checked. With an 8-byte buffer,
    // 4 + 8 = 12 does not fit, so the header has replaced the command word but the remaining words
    // are unchanged; with 12 bytes it fits exactly.
    if (c.headerCopied) expected[0] = 0x010837;
    EXPECT_EQ(buffer, expected) << "nothing after the header is copied";
    return;
  }
  // The reply: header, size, identification; nothing past its 12 bytes.
  EXPECT_EQ(buffer, (std::array<UINT32, 4>{0x010837, 0x00002000, 0x1540EF80, 0x12345678}));
  // This is the same 0x400 bit that the semaphoreheld case keeps taken. It is checked only on
  // success, as failing cases have returned above.
  EXPECT_EQ(model_->registers(0).Peek(kSwFwSync) & 0x400, 0u) << "the semaphore is given back";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MerxHostInterfaceTest,
    testing::Values(
        TransportCase{"answered", nullptr, 12, MERX_SUCCESS},
        TransportCase{"empty", nullptr, 0, MERX_ERR_HOST_INTERFACE_COMMAND},
        TransportCase{"toolong", nullptr, 1796, MERX_ERR_HOST_INTERFACE_COMMAND},
        TransportCase{"unaligned", nullptr, 6, MERX_ERR_INVALID_ARGUMENT},
        // The 8-byte answer does not fit after the header of an 8-byte buffer.
        TransportCase{"replytoolong", nullptr, 8, MERX_ERR_HOST_INTERFACE_COMMAND, true},
        TransportCase{"disabled", [](hwxsim::T312Model& m) { m.firmware()->Disable(true); }, 12,
                      MERX_ERR_HOST_INTERFACE_COMMAND},
        TransportCase{"nostatus", [](hwxsim::T312Model& m) { m.firmware()->WithholdStatus(); }, 12,
                      MERX_ERR_HOST_INTERFACE_COMMAND},
        // The software-only resource kept by another software agent.
        TransportCase{"semaphoreheld",
                      [](hwxsim::T312Model& m) { m.HoldSemaphore(kSwFwSync, 0x400, kForever); }, 12,
                      MERX_ERR_SWFW_SYNC}),
    [](const auto& info) { return info.param.name; });

}  // namespace
