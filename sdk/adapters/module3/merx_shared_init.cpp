// The 10G family's shared-code set-up: a device's MAC type and register-offset
// table, and its generation's operation tables.
#include "module3/merx_shared_dispatch.h"

#include <array>

#include "hwx/hwxids.h"
#include "module3/merx_binding.h"
#include "module3/merx_devices.h"

namespace {

// The register-offset table and the initialiser of each MAC type.
struct merx_generation {
  const UINT32* mvals;
  MERX_STATUS (*init_ops)(merx_hw* hw);
};

constexpr std::array<merx_generation, merx_num_macs> generations = {{
    {nullptr, nullptr},                                    // merx_mac_unknown
    {merx_mvals_base.data(), merx_init_ops_T311},          // merx_mac_T311EB
    {merx_mvals_base.data(), merx_init_ops_T312},          // merx_mac_T312EB
    {merx_mvals_base.data(), merx_init_ops_vf},            // merx_mac_T312_vf
    {merx_mvals_T314.data(), merx_init_ops_T314},          // merx_mac_T314
    {merx_mvals_T314.data(), merx_init_ops_vf},            // merx_mac_T314_vf
    {merx_mvals_T315.data(), merx_init_ops_T315},          // merx_mac_T315
    {merx_mvals_T315EM_x.data(), merx_init_ops_T315EM_x},  // merx_mac_T315EM_x
    {merx_mvals_T315EM_a.data(), merx_init_ops_T315EM_a},  // merx_mac_T315EM_a
    {merx_mvals_T315.data(), merx_init_ops_vf},            // merx_mac_T315_vf
    {merx_mvals_T315EM_x.data(), merx_init_ops_vf},        // merx_mac_T315EM_x_vf
    {merx_mvals_T315EM_a.data(), merx_init_ops_vf},        // merx_mac_T315EM_a_vf
}};

// Link-up polls of 100 ms that the set-up grants every generation.
constexpr UINT32 MERX_MAX_LINK_UP_TIME = 90;

}  // namespace

// ---------------------------------------------------------------------------
// Set-up.

MERX_STATUS merx_set_mac_type(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (hw->vendor_id != HWX_MAKER_VENDOR_ID) {
    merx_debug("%s: Unsupported vendor id: %x\n", __func__, hw->vendor_id);
    return MERX_ERR_DEVICE_NOT_SUPPORTED;
  }
  hw->mvals = merx_mvals_base.data();
  MERX_STATUS status = MERX_SUCCESS;
  const merx_device* device = merx_find_device(hw->device_id);
  if (device != nullptr) {
    hw->mac.type = device->mac_type;
    hw->mvals = generations[device->mac_type].mvals;
  } else {
    merx_debug("%s: Unsupported device id: %x\n", __func__, hw->device_id);
    status = MERX_ERR_DEVICE_NOT_SUPPORTED;
  }
  merx_debug("%s: merx_set_mac_type found mac: %d, returns: %d\n", __func__, hw->mac.type, status);
  return status;
}

MERX_STATUS merx_init_shared_code(merx_hw* hw) {
  merx_trace_entry(__func__);
  merx_set_mac_type(hw);
  MERX_STATUS status = MERX_ERR_DEVICE_NOT_SUPPORTED;
  if (hw->mac.type > merx_mac_unknown && hw->mac.type < merx_num_macs)
    status = generations[hw->mac.type].init_ops(hw);
  hw->mac.max_link_up_time = MERX_MAX_LINK_UP_TIME;
  return status;
}
