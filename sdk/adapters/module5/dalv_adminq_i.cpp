// The 40G adapter layer's admin-queue services.
#include "module5/dalv_adminq_i.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwxdiax_i.h"
#include "linux/library/linuxbasedriver_i.h"

namespace {

constexpr UINT32 kDescriptorBytes = sizeof(dalv_aq_desc);

struct FreeBuffer {
  void operator()(UINT8* buffer) const { _HwxFreeMemory(buffer, __FILE__, __LINE__); }
};
using CommandBuffer = std::unique_ptr<UINT8[], FreeBuffer>;

// Reads the write-back of the last command into buffer.
HWX_STATUS ReadBack(HWX_ADAPTER_HANDLE handle, UINT8* buffer, UINT32 length,
                    const CHAR* failure) {
  const HWX_STATUS status = _HwxBaseDriverReceiveWriteback(handle, buffer, length);
  if (status != HWX_STATUS_SUCCESS) HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "%s", failure);
  return status;
}

}  // namespace

// The command buffer is the descriptor followed by the data; the driver
// answers its write-back in the same layout.
HWX_STATUS _HwxDalvBaseDriverExecuteAqCommand(HWX_ADAPTER_HANDLE handle, dalv_aq_desc* desc,
                                              void* data, UINT16* length, BOOLEAN) {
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

  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL,
                      "Send AQ command 0x%04X via Base Driver, data length: 0x%d.\n", desc->opcode,
                      desc->datalen);
  const HWX_STATUS sent =
      _HwxBaseDriverSendCommand(handle, buffer, bytes);
  if (sent != HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DETAIL, "Error - Can't execute AQ command via Base Driver.\n");

  HWX_STATUS status = ReadBack(handle, buffer, kDescriptorBytes,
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
