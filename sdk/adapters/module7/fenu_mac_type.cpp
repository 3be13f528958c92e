// The 100G family's MAC type from the PCI identity, and the VF test.
#include "hwx/hwxids.h"
#include "module7/fenu_binding.h"
#include "module7/fenu_common.h"

// Sorts the device by its PCI ids: either FPGA id, the VF's included, marks the hardware as FPGA,
// another device id is generic, and a foreign vendor gets an error with mac_type left as it was.
fenu_status_code fenu_set_mac_type(fenu_hw* hw) {
  fenu_debug(hw, FENU_DBG_INIT, "%s\n", __func__);
  fenu_status_code status = FENU_SUCCESS;
  if (hw->vendor_id != HWX_MAKER_VENDOR_ID) {
    status = FENU_ERR_DEVICE_NOT_SUPPORTED;
  } else if (hw->device_id == HWX_FENU_FPGA_DEVICE_ID ||
             hw->device_id == HWX_FENU_FPGA_VF_DEVICE_ID) {
    hw->mac_type = FENU_MAC_FPGA;
    hw->is_fpga = TRUE;
  } else {
    hw->mac_type = FENU_MAC_GENERIC;
  }
  fenu_debug(hw, FENU_DBG_INIT, "fenu_set_mac_type found mac: %d, returns: %d\n", hw->mac_type,
             status);
  return status;
}

// Tests the device id alone, so fenu_set_mac_type need not have run.
bool fenu_is_vf(const fenu_hw* hw) { return hw->device_id == HWX_FENU_FPGA_VF_DEVICE_ID; }
