// The 40G adapter layer's channel to the OS network driver that owns the
// device: the driver's status and its readiness for the next request.
#include <algorithm>
#include <array>

#include "hwx/hwxdebug.h"
#include "linux/library/linuxbasedriver_i.h"
#include "module5/dalv_flash_driver_i.h"

namespace {

constexpr UINT8 kStatusModule = 15;

// What each status byte of the driver means.
struct DriverStatusRow {
  HWX_STATUS status;
  const CHAR* message;  // printed when the driver reports it, or NULL
};
constexpr std::array<DriverStatusRow, 6> kDriverStatuses = {{
    {HWX_STATUS_SUCCESS, nullptr},
    {HWX_STATUS_FLASH_READ_ACTIVE, nullptr},
    {HWX_STATUS_FLASH_WRITE_ACTIVE, nullptr},
    {HWX_STATUS_FLASH_BUSY, nullptr},
    {HWX_STATUS_FLASH_BUSY, nullptr},
    {HWX_STATUS_FLASH_IMAGE_AUTHENTICATION_FAILED,
     "Read/write flash via Base Driver error reported by driver.\n"},
}};

void Print(UINT32 mask, const CHAR* message) { HwxMaskedDebugPrint(mask, "%s", message); }

}  // namespace

HWX_STATUS _HwxDalvBaseDriverGetDriverStatus(HWX_ADAPTER_HANDLE Handle) {
  UINT8 byte = 0;
  const HWX_STATUS status = _HwxDalvBaseDriverRequest([&] {
    return _HwxBaseDriverReadFlashEx(Handle, HWX_IOCTL_EXECUTE_COMMAND, kStatusModule, 0, &byte,
                                     sizeof byte);
  });
  if (status != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM,
                        "Reading driver status failed with error 0x%X.\n", status);
    return HWX_STATUS_IO_FAILURE;
  }
  if (byte >= kDriverStatuses.size()) {
    Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Unexpected status returned from driver.\n");
    return HWX_STATUS_IOCTL_FAILED;
  }
  const DriverStatusRow& row = kDriverStatuses[byte];
  if (row.message != nullptr) Print(HWX_DEBUG_MASK_OS_DRIVER_NVM, row.message);
  return row.status;
}

HWX_STATUS _HwxDalvBaseDriverWaitForDriverReadiness(HWX_ADAPTER_HANDLE Handle, UINT32 WaitingTime,
                                                    UINT32 Grid) {
  const UINT64 limitUs = UINT64{WaitingTime} * 1000;
  if (Grid == 0 || WaitingTime == 0 || limitUs < Grid) return HWX_STATUS_SUCCESS;
  // One read per grid step that starts inside the waiting time.
  const auto reads = static_cast<UINT32>(std::min<UINT64>((limitUs + Grid - 1) / Grid, ~UINT32{0}));
  HWX_STATUS status = HWX_STATUS_FLASH_BUSY;
  const bool answered =
      _HwxPollFor({reads, _HwxMicroseconds(Grid), HwxPollOrder::kReadThenWait}, [&] {
        status = _HwxDalvBaseDriverGetDriverStatus(Handle);
        HwxMaskedDebugPrint(HWX_DEBUG_MASK_OS_DRIVER_NVM, "Returned status from driver 0x%X.\n",
                            status);
        return status != HWX_STATUS_FLASH_BUSY;
      });
  if (!answered) return HWX_STATUS_TIMEOUT;
  if (status == HWX_STATUS_FLASH_READ_ACTIVE || status == HWX_STATUS_FLASH_WRITE_ACTIVE)
    return HWX_STATUS_SUCCESS;
  return status;
}
