// The chipset-integrated LAN's receive-address registers and the copies of
// the receive addresses and the multicast table in the PHY's wake-up page
// (vnq7 on), which the MAC side and the jumbo-frame workaround both use.
#pragma once

#include "module0/gorv_type.h"

// The generic multicast update, then the table copied to the PHY's
// wake-up page.
void gorv_update_mc_addr_list_vnq7lan(gorv_hw* hw, UINT8* list, UINT32 count);
// The low register of receive address entry index (its high one follows).
UINT32 gorv_rar_low_jsh4lan(UINT32 index);
// The receive addresses copied to the PHY's wake-up page.
void gorv_copy_rx_addrs_to_phy_jsh4lan(gorv_hw* hw);
