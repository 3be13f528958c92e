// The flash tests' fixture: the card fixture's port 0 with the core's
// bit-banged engine wired to the T312's flash lines (FLA), through hooks of
// the test family that ask for the lines' grant around each transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "cardtest.h"
#include "hwxflash.h"
#include "hwxsim/oplog.h"
#include "hwxsim/spiflash.h"

namespace flashtest {

// A part as a chip-table row describes it, of size bytes: the row's JEDEC
// identifier with the capacity byte given, its erase opcodes (a sector size
// that is not a power of two erases the power-of-two block below it), its
// auto-increment program for the SST strategy, and write protection at
// power-up when the row says the part needs unprotecting.
hwxsim::SpiFlashConfig PartOf(const HWX_FLASH_CHIP_INFORMATION& row, uint32_t size,
                              uint8_t capacity);
// The row of an identifier in the table.
const HWX_FLASH_CHIP_INFORMATION& RowOf(UINT16 id);

class FlashTest : public cardtest::CardTest {
 protected:
  // Builds the card with the part, with its contents from byte 0, and opens
  // port 0 with the engine's register map in FlashInfo.
  void BuildWith(const hwxsim::SpiFlashConfig& part, const std::vector<uint8_t>& image = {});
  // Records the part in FlashInfo as identification would.
  void Identify(const HWX_FLASH_CHIP_INFORMATION& row, UINT32 size);

  hwxsim::SpiFlash& part() { return *model().flash(); }
  HWX_ADAPTER_STRUCTURE* adapter() { return handle_; }
  std::vector<hwxsim::Operation> Log(hwxsim::OperationKind kind) {
    return machine_.log().Select(kind);
  }
  // The part's bytes [first, first + count).
  std::vector<uint8_t> Stored(uint32_t first, uint32_t count);

  HWX_ADAPTER_HANDLE handle_ = nullptr;
};

}  // namespace flashtest
