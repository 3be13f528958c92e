// The T315 generation: its shared-code set-up and its adapter services.
#include "module3/merx_t315.h"

#include "hwx/hwxcodes.h"
#include "module3/merx_api.h"
#include "module3/merx_binding.h"
#include "module3/merx_i.h"

namespace {

// The part both system-on-chip variants share.
MERX_STATUS merx_init_ops_T315EM(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T315(hw);
}

}  // namespace

MERX_STATUS merx_init_ops_T315(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T314(hw);
}

MERX_STATUS merx_init_ops_T315EM_x(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T315EM(hw);
}

MERX_STATUS merx_init_ops_T315EM_a(merx_hw* hw) {
  merx_trace_entry(__func__);
  return merx_init_ops_T315EM(hw);
}

// ---------------------------------------------------------------------------
// Adapter services.

HWX_STATUS _HwxT315GetFirmwareStatus(HWX_ADAPTER_HANDLE Handle,
                                     HWX_FIRMWARE_STATUS* FirmwareStatus) {
  if (FirmwareStatus == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 value = 0;
  const HWX_STATUS status =
      HwxReadMacRegister32(Handle, merx_mval(_HwxMerxHw(Handle), MERX_MVALS_FWSM), &value);
  const bool valid = (value & MERX_FWSM_FW_VALID) != 0;
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH,
                      valid ? "Firmware is valid.\n" : "Firmware is corrupted!.\n");
  *FirmwareStatus = valid ? kMerxFirmwareValid : kMerxFirmwareInvalid;
  return status;
}
