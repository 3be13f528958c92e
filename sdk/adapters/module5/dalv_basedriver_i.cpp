// The 40G adapter layer's channel to the OS network driver that owns the
// device: the driver's status, its readiness for the next request, and
// admin-queue commands sent through it; and the shared code's route for its
// commands, this channel or its own send engine.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "hwx/hwxdebug.h"
#include "device_ops_i.h"
#include "hwxdiax_i.h"
#include "linux/library/linuxbasedriver_i.h"
#include "module5/dalv_adminq.h"
#include "module5/dalv_adminq_i.h"
#include "module5/dalv_flash_driver_i.h"
#include "module5/dalv_osdep.h"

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

namespace {

constexpr UINT32 kDescriptorBytes = sizeof(dalv_aq_desc);

struct FreeBuffer {
  void operator()(UINT8* buffer) const { _HwxFreeMemory(buffer, __FILE__, __LINE__); }
};
using CommandBuffer = std::unique_ptr<UINT8[], FreeBuffer>;

// A busy driver is asked again every 5 ms, 4,000 times at most.
constexpr UINT32 kBusyTries = 4000;
constexpr UINT32 kBusyDelayMs = 5;
// How long the driver may take to finish its previous operation.
constexpr UINT32 kReadyWaitMs = 4000;
constexpr UINT32 kReadyGridUs = 20000;

// Reads the write-back of the last command into buffer.
HWX_STATUS ReadBack(HWX_ADAPTER_HANDLE handle, UINT8* buffer, UINT32 length,
                    const CHAR* failure) {
  const HWX_STATUS status = _HwxDalvRetryWhileBusy(
      kBusyTries, kBusyDelayMs, [&] { return _HwxBaseDriverReceiveWriteback(handle, buffer, length); });
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "%s", failure);
  return status;
}

HWX_STATUS WaitForDriver(HWX_ADAPTER_HANDLE handle) {
  const HWX_STATUS status =
      _HwxDalvBaseDriverWaitForDriverReadiness(handle, kReadyWaitMs, kReadyGridUs);
  if (status != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "Error - previous operation was not completed.\n");
  return status;
}

}  // namespace

// The command buffer is the descriptor followed by the data; the driver
// answers its write-back in the same layout.
HWX_STATUS _HwxDalvBaseDriverExecuteAqCommand(HWX_ADAPTER_HANDLE handle, dalv_aq_desc* desc,
                                              void* data, UINT16* length, BOOLEAN wait) {
  const UINT16 n = length != nullptr ? *length : 0;
  if (n != 0 && data == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  desc->datalen = n;
  const UINT32 bytes = kDescriptorBytes + n;
  CommandBuffer owner(static_cast<UINT8*>(_HwxAllocateMemory(bytes, __FILE__, __LINE__)));
  UINT8* buffer = owner.get();
  if (buffer == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL,
                        "Error - Can't allocate memory for AQ descriptor buffer for communication "
                        "with Base Driver.\n");
    return HWX_STATUS_RESOURCE_ALLOCATION_FAILED;
  }
  std::memcpy(buffer, desc, kDescriptorBytes);
  if (n != 0) std::memcpy(buffer + kDescriptorBytes, data, n);

  HWX_STATUS status = WaitForDriver(handle);
  if (status != HWX_STATUS_SUCCESS) return status;
  const HWX_STATUS sent = _HwxDalvRetryWhileBusy(kBusyTries, kBusyDelayMs, [&] {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL,
                        "Send AQ command 0x%04X via Base Driver, data length: 0x%d.\n",
                        desc->opcode, desc->datalen);
    return _HwxBaseDriverSendCommand(handle, buffer, bytes);
  });
  if (sent != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "Error - Can't execute AQ command via Base Driver.\n");
  if (wait) {
    status = WaitForDriver(handle);
    if (status != HWX_STATUS_SUCCESS) return status;
  }

  status = ReadBack(handle, buffer, kDescriptorBytes,
                               "Error - Can't read write-back AQ descriptor via Base Driver.\n");
  if (status == HWX_STATUS_SUCCESS) {
    std::memcpy(desc, buffer, kDescriptorBytes);
    HwxMaskedDebugPrint(
        HWX_DEBUG_MASK_DETAIL,
        "Get AQ command 0x%04X writeback-descriptor via Base Driver, data length: 0x%d.\n",
        desc->opcode, desc->datalen);
    const UINT16 copied = std::min(desc->datalen, n);
    status = ReadBack(handle, buffer, kDescriptorBytes + copied,
                      "Error - Can't read write-back AQ descriptor with data via Base Driver.\n");
    if (status == HWX_STATUS_SUCCESS) {
      std::memcpy(desc, buffer, kDescriptorBytes);
      if (length != nullptr) *length = desc->datalen;
      if (desc->retval != 0) status = HWX_STATUS_ADMIN_QUEUE_COMMAND_FAILED;
      // The second answer may say less than the first did.
      if (copied != 0)
        std::memcpy(data, buffer + kDescriptorBytes, std::min(desc->datalen, copied));
    }
  }
  return sent != HWX_STATUS_SUCCESS ? sent : status;
}

dalv_status_code dalv_asq_send_command(dalv_hw* hw, dalv_aq_desc* desc, void* buff,
                                       UINT16 buff_size, dalv_asq_cmd_details* cmd_details) {
  if (!hwxdev::HwxIsDriverlessMode())
    return dalv_asq_send_command_sc(hw, desc, buff, buff_size, cmd_details);
  // The OS network driver's route takes no send options.
  UINT16 length = buff_size;
  return _HwxDalvBaseDriverExecuteAqCommand(hw->back, desc, buff, &length, TRUE) ==
                 HWX_STATUS_SUCCESS
             ? DALV_SUCCESS
             : DALV_ERR_ADMIN_QUEUE_ERROR;
}
