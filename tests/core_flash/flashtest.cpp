#include "flashtest.h"

#include <bit>

#include "hwx/hwx.h"

namespace flashtest {

namespace {

using namespace hwxsim::t312;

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
  HwxWriteMacRegister32(adapter, kFla, ReadFla(adapter) | kFlaRequest);
  for (UINT32 i = 0; i < kGrantPolls && (ReadFla(adapter) & kFlaGrant) == 0; ++i)
    HwxDelayMicroseconds(kGrantPollMicroseconds);
  _HwxSerialFlashSetCS(adapter, TRUE);
  _HwxSerialFlashSetSI(adapter, FALSE);
  _HwxSerialFlashLowerClock(adapter);
}
void GiveLinesBack(HWX_ADAPTER_STRUCTURE* adapter) {
  HwxWriteMacRegister32(adapter, kFla, ReadFla(adapter) & ~kFlaRequest);
}

}  // namespace

hwxsim::SpiFlashConfig PartOf(const HWX_FLASH_CHIP_INFORMATION& row, uint32_t size,
                              uint8_t capacity) {
  hwxsim::SpiFlashConfig part;
  part.bytes = size;
  part.identification = {
      {0x9F,
       0,
       {static_cast<uint8_t>(row.FlashId >> 8), static_cast<uint8_t>(row.FlashId), capacity}}};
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

const HWX_FLASH_CHIP_INFORMATION& RowOf(UINT16 id) {
  const HWX_FLASH_CHIP_INFORMATION* row = nullptr;
  _HwxGetFlashChipInformationById(&id, &row);
  return *row;
}

void FlashTest::BuildWith(const hwxsim::SpiFlashConfig& part, const std::vector<uint8_t>& image) {
  hwxsim::T312Config config;
  config.flash = part;
  config.flashImage = image;
  Build(config);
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
  ASSERT_EQ(_HwxSerialPopulateFlashInformation(handle_, &row, size), HWX_STATUS_SUCCESS);
}

std::vector<uint8_t> FlashTest::Stored(uint32_t first, uint32_t count) {
  const auto bytes = part().bytes().subspan(first, count);
  return {bytes.begin(), bytes.end()};
}

}  // namespace flashtest
