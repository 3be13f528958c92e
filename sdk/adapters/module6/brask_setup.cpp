// The switch-host family's shared-code set-up.
#include "module6/brask_setup.h"

#include "module6/brask_binding.h"
#include "module6/brask_pf.h"
#include "module6/brask_shared_dispatch.h"
#include "module6/brask_vf.h"

BRASK_STATUS brask_init_shared_code(brask_hw* hw) {
  brask_trace_entry(__func__);
  hw->fpga = brask_read_reg(hw, BRASK_FPGA) != 0;
  // Sets mac.type, which alone picks the set-up below; a type other than the physical or virtual
  // function ends as an unsupported device.
  brask_set_mac_type(hw);
  switch (hw->mac.type) {
    case brask_mac_pf:
      return brask_init_ops_pf(hw);
    case brask_mac_vf:
      return brask_init_ops_vf(hw);
    default:
      return BRASK_STATUS_UNSUPPORTED_DEVICE;
  }
}
