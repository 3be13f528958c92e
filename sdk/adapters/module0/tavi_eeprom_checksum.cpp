// The 1G family's EEPROM checksum: words 0x00-0x3E summed through the
// dispatch table's EEPROM read, against word 0x3F. It reaches the EEPROM
// only downwards, so the flash's detection and the EEPROM layer above it
// both use it (declared in tavi_eeprom.h).
#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdeviceapi.h"
#include "module0/gorv_regs.h"
#include "module0/tavi_eeprom.h"

namespace {

bool Valid(HWX_ADAPTER_HANDLE handle) { return _HwxIsHandleValidFunc(handle, __FILE__, __LINE__); }

}  // namespace

HWX_STATUS _HwxTaviCalculateEepromChecksum(HWX_ADAPTER_HANDLE Handle, UINT16* Checksum) {
  if (!Valid(Handle)) return HWX_STATUS_INVALID_ADAPTER_HANDLE;
  if (Checksum == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT16 sum = 0;
  for (UINT32 index = 0; index < GORV_NVM_CHECKSUM_REG; ++index) {
    UINT16 word = 0;
    const HWX_STATUS status = hwxdev::HwxReadEeprom16(Handle, index, &word);
    if (status != HWX_STATUS_SUCCESS) return status;
    sum = static_cast<UINT16>(sum + word);
  }
  *Checksum = static_cast<UINT16>(GORV_NVM_SUM - sum);
  return HWX_STATUS_SUCCESS;
}

BOOLEAN _HwxTaviVerifyEepromChecksum(HWX_ADAPTER_STRUCTURE* Adapter) {
  UINT16 checksum = 0;
  UINT16 stored = 0;
  return _HwxTaviCalculateEepromChecksum(Adapter, &checksum) == HWX_STATUS_SUCCESS &&
         hwxdev::HwxReadEeprom16(Adapter, GORV_NVM_CHECKSUM_REG, &stored) == HWX_STATUS_SUCCESS &&
         stored == checksum;
}
