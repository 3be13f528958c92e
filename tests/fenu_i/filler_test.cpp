// Module 7's dispatch filler: which slots the init flags and the flash mode
// fill, in the initialisation's two runs.
#include <gtest/gtest.h>

#include <cstddef>

#include "fenutest.h"
#include "module7/fenu_controlq.h"
#include "module7/fenu_flash_i.h"
#include "module7/fenu_nvm_i.h"
#include "module7/fenu_spi_i.h"
#include "slottable.h"

namespace fenu_filler {

using cardtest::AddressOf;
using cardtest::SlotAt;
using fenutest::FenuTest;
using fenutest::kAllFlags;
using Table = HWX_NDI_FUNCTION_TABLE;

size_t FilledSlots(const Table& table) {
  size_t filled = 0;
  for (size_t offset = 0; offset < sizeof table; offset += sizeof(void*))
    filled += SlotAt(&table, offset) != 0;
  return filled;
}

// The filler as the initialisation runs it, on an empty table: once before
// the shared code is up (the flash mode not known) and, unless only the
// first run is asked for, once more.
void Fill(HWX_ADAPTER_HANDLE handle, bool both_runs) {
  handle->NdiFunctions = {};
  _HwxFenuInitAdapterFunctions(handle, handle->InitFlags);
  if (both_runs) _HwxFenuInitAdapterFunctions(handle, handle->InitFlags);
}

TEST_F(FenuTest, WithoutInitFlagsOnlyTheLifeCycleAndTheModeAreFilled) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(FilledSlots(handle->NdiFunctions), 13u);
  EXPECT_NE(handle->NdiFunctions.HwxFuncGetFlashProgrammingMode, nullptr);
  EXPECT_NE(handle->NdiFunctions.HwxFuncWriteMsixMemory32, nullptr);
}

TEST_F(FenuTest, EachFlashModeFillsItsSlots) {
  Build();
  HWX_ADAPTER_HANDLE handle = Open(kAllFlags);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(FilledSlots(handle->NdiFunctions), 89u) << "the initialisation's own runs";

  enum Case { kFirstRun, kProtected, kUnprotected, kBlank };
  const struct {
    Case which;
    bool debug;
    bool blank;
    size_t filled;
  } cases[] = {
      {kFirstRun, false, false, 78},
      {kProtected, false, false, 89},
      {kUnprotected, true, false, 93},
      {kBlank, false, true, 82},
  };
  // The slots the mode decides: what each case leaves there.
  const uintptr_t kNone = 0;
  const struct {
    const char* slot;
    size_t offset;
    uintptr_t holds[4];
  } slots[] = {
      {"ReadFlash8", offsetof(Table, HwxFuncReadFlash8),
       {AddressOf(_HwxFenuReadFlash8), AddressOf(_HwxFenuReadFlash8),
        AddressOf(_HwxFenuSpiReadFlash8), AddressOf(_HwxFenuSpiReadFlash8)}},
      {"UpdateEepromChecksum", offsetof(Table, HwxFuncUpdateEepromChecksum),
       {AddressOf(_HwxFenuUpdateShadowRamSwChecksum), AddressOf(_HwxFenuUpdateShadowRamSwChecksum),
        AddressOf(_HwxFenuUpdateShadowRamSwChecksum), AddressOf(_HwxFenuSpiUpdateChecksum)}},
      {"GetFlashSize", offsetof(Table, HwxFuncGetFlashSize),
       {kNone, kNone, AddressOf(_HwxFenuSpiGetFlashSize), AddressOf(_HwxFenuSpiGetFlashSize)}},
      {"IsFlashModuleSupported", offsetof(Table, HwxFuncIsFlashModuleSupported),
       {kNone, AddressOf(_HwxFenuIsFlashModuleSupported),
        AddressOf(_HwxFenuIsFlashModuleSupported), kNone}},
      {"HwxSendAdminQCmd", offsetof(Table, HwxFuncHwxSendAdminQCmd),
       {AddressOf(_HwxFenuSendAdminQCmd), AddressOf(_HwxFenuSendAdminQCmd),
        AddressOf(_HwxFenuSendAdminQCmd), AddressOf(_HwxFenuSendAdminQCmd)}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.which);
    fenu(handle).IsDebugModeOn = test.debug;
    hw(handle).nvm.blank_nvm_mode = test.blank;
    Fill(handle, test.which != kFirstRun);
    EXPECT_EQ(FilledSlots(handle->NdiFunctions), test.filled);
    for (const auto& slot : slots)
      EXPECT_EQ(SlotAt(&handle->NdiFunctions, slot.offset), slot.holds[test.which]) << slot.slot;
  }
}

}  // namespace fenu_filler
