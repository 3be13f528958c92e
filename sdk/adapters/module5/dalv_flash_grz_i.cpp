// The 40G family's second chip reaches its flash through an SPI controller
// that runs one read, write or sector-erase transaction at a time: the kind,
// address and count in their registers, a write's dwords pushed into one
// data register and a read's taken from another, the start and busy bit in
// the command register and the outcome in the status register. Everything
// here serves a blank NVM or firmware in debug mode.
#include "module5/dalv_flash_grz_i.h"

#include <algorithm>
#include <cstring>

#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxflash.h"
#include "hwxflash.h"
#include "hwx/hwxmemory.h"
#include "module5/dalv_binding.h"
#include "module5/dalv_flash_i.h"
#include "module5/dalv_i.h"
#include "module5/dalv_regs.h"

namespace {

constexpr UINT32 kFlashMask = HWX_DEBUG_MASK_FLASH;
constexpr UINT32 kEntryMask = HWX_DEBUG_MASK_ENTRY;

// Busy waits: 500 ms, polled every 1 ms around reads and writes and every
// 10 ms around erases.
constexpr UINT32 kBusyTimeoutMs = 500;
constexpr UINT32 kTransferPollMs = 1;
constexpr UINT32 kErasePollMs = 10;

// The size discovery: eleven probes, the first at 4 MB, each step half the
// one before.
constexpr UINT32 kFirstStep = 0x400000;
constexpr unsigned kProbes = 11;

// A transaction's count: 4 to 64 bytes in whole dwords, which is all the
// controller moves and all the dword loops below may touch of the buffer.
bool CountOk(UINT32 bytes) {
  return bytes != 0 && bytes <= DALV_GLNVM_SPI_MOST_BYTES && bytes % 4 == 0;
}

bool Busy(HWX_ADAPTER_HANDLE handle, UINT32 pollMs) {
  return _HwxDalvIsFlashBusy(handle, kBusyTimeoutMs, pollMs) != FALSE;
}

// Programs the transaction's registers; the data and the start follow.
void Describe(const dalv_hw* hw, UINT32 kind, UINT32 address, UINT32 count) {
  dalv_wr32(hw, DALV_GLNVM_SPI_KIND, kind);
  dalv_wr32(hw, DALV_GLNVM_SPI_ADDR, address);
  dalv_wr32(hw, DALV_GLNVM_SPI_COUNT, count);
}

// The messages of a transaction that did not end well, by how it ended.
struct Outcome {
  const CHAR* StillBusy;
  const CHAR* SizeMismatch;
  const CHAR* Failed;
};
constexpr Outcome kReadOutcome = {
    "ERROR: Flash is busy. Read flash dword failed (Offset: 0x%X).\n",
    "ERROR: Read flash dword failed, expected data size mismatch (Offset: 0x%X).\n",
    "ERROR: Read flash dword failed (Offset: 0x%X).\n"};
constexpr Outcome kWriteOutcome = {"ERROR: Write flash failed - flash is busy.\n",
                                   "ERROR: Write flash failed - expected data size mismatch.\n",
                                   "ERROR: Write flash failed - error on SPI.\n"};

// Waits for the transaction to end and checks its status: the outcome's
// message (with the offset) and failure, else success.
HWX_STATUS Finish(HWX_ADAPTER_HANDLE handle, const Outcome& outcome, UINT32 offset,
                  HWX_STATUS failure) {
  const CHAR* message = nullptr;
  if (Busy(handle, kTransferPollMs)) {
    message = outcome.StillBusy;
  } else {
    const UINT32 status = dalv_rd32(_HwxDalvHw(handle), DALV_GLNVM_SPI_STATUS);
    if (status & DALV_GLNVM_SPI_STATUS_SIZE_MISMATCH)
      message = outcome.SizeMismatch;
    else if (status & DALV_GLNVM_SPI_STATUS_FAILED)
      message = outcome.Failed;
  }
  if (message == nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFlashMask, message, offset);
  return failure;
}

HWX_STATUS SizeFailed(HWX_STATUS status) {
  HwxMaskedDebugPrint(kFlashMask, "ERROR: Get flash size failed.\n");
  return status;
}

}  // namespace

HWX_STATUS _HwxGrzReadFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Buffer,
                            UINT8 BufferSize) {
  if (Buffer == nullptr || !CountOk(BufferSize)) return HWX_STATUS_INVALID_PARAMETER;
  if (Busy(Handle, kTransferPollMs)) {
    HwxMaskedDebugPrint(kFlashMask, "ERROR: Flash is busy. Read did not succeed.\n");
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  const dalv_hw* hw = _HwxDalvHw(Handle);
  const UINT32 dwords = BufferSize / 4u;
  Describe(hw, DALV_GLNVM_SPI_KIND_READ, ByteIndex, BufferSize);
  dalv_wr32(hw, DALV_GLNVM_SPI_CMD,
            DALV_GLNVM_SPI_CMD_START_READ | dwords << DALV_GLNVM_SPI_CMD_READ_DWORDS_SHIFT);
  const HWX_STATUS status = Finish(Handle, kReadOutcome, ByteIndex, HWX_STATUS_FLASH_READ_FAILED);
  if (status != HWX_STATUS_SUCCESS) return status;
  for (UINT32 dword = 0; dword < dwords; ++dword)
    Buffer[dword] = dalv_rd32(hw, DALV_GLNVM_SPI_READ_DATA);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGrzReadFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _HwxGrzReadFlash(Handle, ByteIndex, Value, sizeof *Value);
}

HWX_STATUS _HwxGrzReadFlash16(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT16* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 dword = 0;
  const HWX_STATUS status = _HwxGrzReadFlash32(Handle, ByteIndex, &dword);
  *Value = static_cast<UINT16>(dword);
  return status;
}

HWX_STATUS _HwxGrzReadFlash8(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT8* Value) {
  if (Value == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 dword = 0;
  const HWX_STATUS status = _HwxGrzReadFlash32(Handle, ByteIndex, &dword);
  *Value = static_cast<UINT8>(dword);
  return status;
}

HWX_STATUS _HwxGrzWriteFlash(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, const UINT8* Buffer,
                             UINT32 BufferSize) {
  if (Buffer == nullptr || !CountOk(BufferSize)) return HWX_STATUS_INVALID_PARAMETER;
  HwxMaskedDebugPrint(kFlashMask, "Write flash: offset 0x%X, size %dB.\n", ByteIndex, BufferSize);
  if (Busy(Handle, kTransferPollMs)) {
    HwxMaskedDebugPrint(kFlashMask, "ERROR: Write flash not started - flash is busy.\n");
    return HWX_STATUS_RESOURCE_UNAVAILABLE;
  }
  const dalv_hw* hw = _HwxDalvHw(Handle);
  Describe(hw, DALV_GLNVM_SPI_KIND_WRITE, ByteIndex, BufferSize);
  for (UINT32 byte = 0; byte < BufferSize; byte += 4) {
    UINT32 dword = 0;
    std::memcpy(&dword, Buffer + byte, sizeof dword);
    dalv_wr32(hw, DALV_GLNVM_SPI_WRITE_DATA, dword);
  }
  dalv_wr32(hw, DALV_GLNVM_SPI_CMD, DALV_GLNVM_SPI_CMD_START_WRITE);
  return Finish(Handle, kWriteOutcome, ByteIndex, HWX_STATUS_FLASH_READ_FAILED);
}

HWX_STATUS _HwxGrzWriteFlash32(HWX_ADAPTER_HANDLE Handle, UINT32 ByteIndex, UINT32 Value) {
  UINT8 bytes[sizeof Value];
  std::memcpy(bytes, &Value, sizeof Value);
  return _HwxGrzWriteFlash(Handle, ByteIndex, bytes, sizeof bytes);
}

HWX_STATUS _HwxGrzEraseFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex) {
  UINT32 size = 0;
  const HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return SizeFailed(status);
  // In 64 bits: a large sector number must not wrap onto a sector inside
  // the flash.
  const UINT64 address = UINT64{SectorIndex} * HWX_DALV_FLASH_SECTOR_SIZE;
  if (address >= size) {
    HwxMaskedDebugPrint(kFlashMask, "ERROR: Offset out of flash size.\n");
    return HWX_STATUS_INVALID_PARAMETER;
  }
  if (Busy(Handle, kErasePollMs)) {
    HwxMaskedDebugPrint(kFlashMask, "ERROR: Flash is busy. Erase did not succeed.\n");
    return HWX_STATUS_FLASH_ERASE_FAILED;
  }
  const dalv_hw* hw = _HwxDalvHw(Handle);
  const auto offset = static_cast<UINT32>(address);
  Describe(hw, DALV_GLNVM_SPI_KIND_ERASE, offset, DALV_GLNVM_SPI_ERASE_COUNT);
  dalv_wr32(hw, DALV_GLNVM_SPI_CMD, DALV_GLNVM_SPI_CMD_START_WRITE);
  const CHAR* message = nullptr;
  if (Busy(Handle, kErasePollMs))
    message = "ERROR: Flash is busy. Erase failed in the middle of operation (Offset: 0x%X).\n";
  else if (dalv_rd32(hw, DALV_GLNVM_SPI_STATUS) & DALV_GLNVM_SPI_STATUS_FAILED)
    message = "ERROR: Erase flash sector failed, try one more time (Offset: 0x%X).\n";
  if (message == nullptr) return HWX_STATUS_SUCCESS;
  HwxMaskedDebugPrint(kFlashMask, message, offset);
  return HWX_STATUS_FLASH_ERASE_FAILED;
}

HWX_STATUS _HwxGrzWriteFlashSector(HWX_ADAPTER_HANDLE Handle, UINT32 SectorIndex,
                                   const UINT8* Buffer, UINT32 BufferSize) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  static constexpr HwxSectorTransactions kController = {_HwxGrzEraseFlashSector, _HwxGrzWriteFlash,
                                                        HWX_DALV_FLASH_SECTOR_SIZE,
                                                        DALV_GLNVM_SPI_MOST_BYTES};
  return HwxWriteSectorByTransactions(Handle, kController, SectorIndex, Buffer, BufferSize);
}

HWX_STATUS _HwxGrzEraseFlashImage(HWX_ADAPTER_HANDLE Handle) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  UINT32 size = 0;
  HWX_STATUS status = hwxdev::HwxGetFlashSize(Handle, &size);
  if (status != HWX_STATUS_SUCCESS) return SizeFailed(status);
  HwxMaskedDebugPrint(kFlashMask, "Flash erase started.\n");
  for (UINT32 sector = 0; sector < size / HWX_DALV_FLASH_SECTOR_SIZE; ++sector) {
    status = _HwxGrzEraseFlashSector(Handle, sector);
    if (status != HWX_STATUS_SUCCESS) break;
  }
  HwxMaskedDebugPrint(kFlashMask, "Flash erase done.\n");
  return status;
}

HWX_STATUS _HwxGrzDiscoverFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* FlashSize) {
  HwxMaskedDebugPrint(kEntryMask, "Entering %s\n", __func__);
  if (FlashSize == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 probe = 0;
  UINT32 step = kFirstStep;
  bool readable = true;
  for (unsigned count = 0; count < kProbes; ++count, step /= 2) {
    probe = readable ? probe + step : probe - step;
    UINT32 value = 0;
    readable = _HwxGrzReadFlash32(Handle, probe, &value) == HWX_STATUS_SUCCESS;
  }
  if (readable)
    *FlashSize = probe + HWX_DALV_FLASH_SECTOR_SIZE;
  else
    *FlashSize = probe == HWX_DALV_FLASH_SECTOR_SIZE ? 0 : probe;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS _HwxGrzGetFlashSize(HWX_ADAPTER_HANDLE Handle, UINT32* Size) {
  if (Size == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  HWX_DALV_INTERFACE* dalv = _HwxDalvInterface(Handle);
  HWX_FLASH_INFORMATION& info = Handle->FlashInfo;
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (dalv->IsDebugModeOn && !dalv->IsDebugModeFlashSizeValid) {
    status = _HwxGrzDiscoverFlashSize(Handle, &info.ActualFlashSize);
    if (status == HWX_STATUS_SUCCESS) {
      HwxMaskedDebugPrint(kFlashMask, "Flash size updated to: 0x%X (debug mode ON).\n",
                          info.ActualFlashSize);
      dalv->IsDebugModeFlashSizeValid = TRUE;
      HwxUnmapAddress(info.MappedFlashAddress, info.FlashAddress, info.UsableFlashSize);
      info.UsableFlashSize = info.ActualFlashSize;
      UINT32 length = info.UsableFlashSize;
      // A window that cannot be mapped again is no window: the old one is
      // gone.
      if (HwxMmapAddress(&info.MappedFlashAddress, info.FlashAddress, &length) !=
          HWX_STATUS_SUCCESS)
        info.MappedFlashAddress = nullptr;
      HwxMaskedDebugPrint(kFlashMask, "%s: Flash was re-mapped.\n", __func__);
    }
  }
  *Size = info.UsableFlashSize;
  return status;
}
