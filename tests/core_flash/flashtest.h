// The flash tests' fixture: the card fixture's port 0 with the core's
// bit-banged engine wired to the T312's flash lines (FLA), through hooks of
// the test family that ask for the lines' grant around each transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "cardtest.h"
#include "casenames.h"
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
  ~FlashTest() override;

  // Builds the card with the part, with its contents from byte 0, and opens
  // port 0 with the engine's register map in FlashInfo. window: the flash
  // window's size (0: the part's).
  void BuildWith(const hwxsim::SpiFlashConfig& part, const std::vector<uint8_t>& image = {},
                 uint32_t window = 0);
  // Records the part in FlashInfo as identification would.
  void Identify(const HWX_FLASH_CHIP_INFORMATION& row, UINT32 size);
  // Maps the flash window as a family does (FlashInfo's address, mapping and
  // usable size) and fills the byte slots with the window accessors, write
  // enable and disable with EEC's flash write field, and the ownership slots
  // with the recording ones of ownershiptest.h.
  void MapWindow();

  hwxsim::SpiFlash& part() { return *model().flash(); }
  HWX_ADAPTER_STRUCTURE* adapter() { return handle_; }
  std::vector<hwxsim::Operation> Log(hwxsim::OperationKind kind) {
    return machine_.log().Select(kind);
  }
  // The part's bytes [first, first + count).
  std::vector<uint8_t> Stored(uint32_t first, uint32_t count);

  HWX_ADAPTER_HANDLE handle_ = nullptr;
  uint32_t window_ = 0;  // the card's flash window in bytes
};

}  // namespace flashtest
