/*
 * Builds a simulated card with a chosen serial flash part and connects the engine to it in two
 * ways. BuildWith comes first: it opens port 0 and fills in the register map and line hooks with
 * which the engine clocks commands out through FLA. Identify then records a chip-table row in
 * FlashInfo, which tells the engine how to treat the part. MapWindow adds the second way, byte
 * access through mapped memory, with writes switched by a field of EEC. The destructor undoes that
 * mapping.
 */
#include "flashtest.h"

#include <bit>

#include "hwx/hwx.h"
#include "ownershiptest.h"

namespace flashtest {

namespace {

using namespace hwxsim::t312;

// With the interval below this bounds the wait for the grant: 100 polls of 100 microseconds are 10
// milliseconds.
constexpr UINT32 kGrantPolls = 100;
constexpr UINT32 kGrantPollMicroseconds = 100;
constexpr UINT8 kSoPosition = 3;
constexpr uint8_t kProtectedAtPowerUp = 0x1C;

UINT32 ReadFla(HWX_ADAPTER_STRUCTURE* adapter) {
  UINT32 fla = 0;
  HwxReadMacRegister32(adapter, kFla, &fla);
  return fla;
}

// The family's hooks: ask for the lines and wait for the grant, leaving the
// part deselected and the clock low; give the lines back.
void TakeLines(HWX_ADAPTER_STRUCTURE* adapter) {
  // Adds the request to the bits just read, so the other line states in FLA stay as they are.
  HwxWriteMacRegister32(adapter, kFla, ReadFla(adapter) | kFlaRequest);
  for (UINT32 i = 0; i < kGrantPolls && (ReadFla(adapter) & kFlaGrant) == 0; ++i)
    HwxDelayMicroseconds(kGrantPollMicroseconds);
  // Deselecting comes first: a part that is not selected ignores its clock and data lines, so the
  // two calls below cannot be taken for command bits.
  _HwxSerialFlashSetCS(adapter, TRUE);
  _HwxSerialFlashSetSI(adapter, FALSE);
  _HwxSerialFlashLowerClock(adapter);
}
void GiveLinesBack(HWX_ADAPTER_STRUCTURE* adapter) {
  HwxWriteMacRegister32(adapter, kFla, ReadFla(adapter) & ~kFlaRequest);
}

// EEC's flash write field: writes into the window program the part.
HWX_STATUS SetWindowWrites(HWX_ADAPTER_HANDLE handle, UINT32 field) {
  // Clears the whole field before setting the new value, so no bit of the old setting is left, and
  // EEC's other bits are written back as read.
  UINT32 eec = 0;
  HwxReadMacRegister32(handle, kEec, &eec);
  return HwxWriteMacRegister32(handle, kEec, (eec & ~kEecFlashWriteField) | field);
}
HWX_STATUS EnableWindowWrites(HWX_ADAPTER_HANDLE handle) {
  return SetWindowWrites(handle, kEecFlashWritesEnabled);
}
HWX_STATUS DisableWindowWrites(HWX_ADAPTER_HANDLE handle) {
  return SetWindowWrites(handle, kEecFlashWritesDisabled);
}

}  // namespace

// The identifier is split high byte first: 0xC220 with capacity 0x14 answers 0x9F with 0xC2, 0x20,
// 0x14.
hwxsim::SpiFlashConfig PartOf(const HWX_FLASH_CHIP_INFORMATION& row, uint32_t size,
                              uint8_t capacity) {
  hwxsim::SpiFlashConfig part;
  part.bytes = size;
  part.identification = {
      {0x9F,
       0,
       {static_cast<uint8_t>(row.FlashId >> 8), static_cast<uint8_t>(row.FlashId), capacity}}};
  // Drops the configuration's own erase commands, so the part knows just the opcodes of the row.
  part.erases.clear();
  if (row.SmallSectorSize != 0)
    part.erases.push_back({row.SmallSectorErase, std::bit_floor(row.SmallSectorSize), 1000000});
  if (row.LargeSectorSize != 0)
    part.erases.push_back({row.LargeSectorErase, std::bit_floor(row.LargeSectorSize), 2000000});
  if (row.ChipErase != 0) part.erases.push_back({row.ChipErase, 0, 5000000});
  part.autoIncrementProgram = row.Strategy == HWX_FLASH_SST_STRATEGY ? row.BulkWrite : 0;
  part.status = row.NeedsUnprotect ? kProtectedAtPowerUp : 0;
  return part;
}

// The identifier must be in the table, since the row found is dereferenced at once.
const HWX_FLASH_CHIP_INFORMATION& RowOf(UINT16 id) {
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  _HwxGetFlashChipInformationById(&id, &row);
  return *row;
}

// The handle is null if BuildWith never ran, and the mapping is null without MapWindow.
// UsableFlashSize must still hold the length MapWindow stored, as it is the length unmapped here.
FlashTest::~FlashTest() {
  if (handle_ == nullptr) return;
  HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
  if (info.MappedFlashAddress != nullptr)
    HwxUnmapAddress(info.MappedFlashAddress, info.FlashAddress, info.UsableFlashSize);
}

void FlashTest::BuildWith(const hwxsim::SpiFlashConfig& part, const std::vector<uint8_t>& image,
                          uint32_t window) {
  hwxsim::T312Config config;
  config.flash = part;
  config.flashImage = image;
  config.flashWindow = window;
  window_ = hwxsim::T312FlashWindow(config);
  Build(config);
  // Muted before the port is opened, so that the many register accesses do not fill the log the
  // tests search for flash operations.
  machine_.log().Mute("mmio-read");
  machine_.log().Mute("mmio-write");
  handle_ = Open(0);
  HWX_SERIAL_FLASH_OFFSETS& offsets = handle_->FlashInfo.SerialFlashOffsets;
  offsets.FlashClockRegister = {kFla, kFlaClock, kFlaChipSelect};
  offsets.FlashDataRegister = {kFla, kFlaDataIn, kFlaDataOut, kSoPosition};
  offsets._HwxEnableSerialFlashInterface = TakeLines;
  offsets._HwxDisableSerialFlashInterface = GiveLinesBack;
}

void FlashTest::Identify(const HWX_FLASH_CHIP_INFORMATION& row, UINT32 size) {
  // A failed ASSERT leaves just this function, so the calling test runs on with the failure
  // recorded.
  ASSERT_EQ(_HwxSerialPopulateFlashInformation(handle_, &row, size), HWX_STATUS_SUCCESS);
}

// Needs BuildWith first, for the handle and the window's size. The length is passed by address,
// and the value that comes back becomes the usable size.
void FlashTest::MapWindow() {
  HWX_FLASH_INFORMATION& info = handle_->FlashInfo;
  info.FlashAddress = handle_->HardwarePhysicalAddress + kRegisterWindow;
  UINT32 length = window_;
  ASSERT_EQ(HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &length),
            HWX_STATUS_SUCCESS);
  info.UsableFlashSize = length;
  HWX_NDI_FUNCTION_TABLE& slots = handle_->NdiFunctions;
  slots.HwxFuncReadFlash8 = HwxMemReadFlash8;
  slots.HwxFuncWriteFlash8 = HwxMemWriteFlash8;
  slots.HwxFuncFlashWriteEnable = EnableWindowWrites;
  slots.HwxFuncFlashWriteDisable = DisableWindowWrites;
  ownershiptest::InstallOwnership(slots);
}

std::vector<uint8_t> FlashTest::Stored(uint32_t first, uint32_t count) {
  const auto bytes = part().bytes().subspan(first, count);
  return {bytes.begin(), bytes.end()};
}

}  // namespace flashtest
