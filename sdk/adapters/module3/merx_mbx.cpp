// The 10G family's PF/VF mailbox.
#include "module3/merx_mbx.h"

#include <algorithm>
#include <array>

#include "module3/merx_binding.h"

namespace {

// Message size of the mailbox in 32-bit words.
constexpr UINT16 kMailboxSize = 16;

constexpr std::array kMailboxGenerations = {merx_mac_T312EB, merx_mac_T314, merx_mac_T315,
                                            merx_mac_T315EM_x, merx_mac_T315EM_a};

}  // namespace

void merx_init_mbx_params_pf(merx_hw* hw) {
  merx_trace_entry(__func__);
  if (std::find(kMailboxGenerations.begin(), kMailboxGenerations.end(), hw->mac.type) ==
      kMailboxGenerations.end())
    return;
  hw->mbx.timeout = 0;
  hw->mbx.usec_delay = 0;
  hw->mbx.size = kMailboxSize;
}
