#include "module3/merx_rx_addr.h"

#include "module3/merx_binding.h"

// ---------------------------------------------------------------------------
// Receive addresses.

MERX_STATUS merx_validate_mac_addr(const UINT8* mac_addr) {
  merx_trace_entry(__func__);
  if (mac_addr[0] & 0x1) {
    merx_debug("%s: MAC address is multicast\n", __func__);
    return MERX_ERR_INVALID_MAC_ADDR;
  }
  for (UINT32 i = 0; i < MERX_ETH_LENGTH_OF_ADDRESS; ++i)
    if (mac_addr[i] != 0) return MERX_SUCCESS;
  merx_debug("%s: MAC address is all zeros\n", __func__);
  return MERX_ERR_INVALID_MAC_ADDR;
}
