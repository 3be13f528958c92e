// The 10G family's receive addresses.
#pragma once

#include "module3/merx_regs.h"
#include "module3/merx_type.h"

// ---------------------------------------------------------------------------
// Receive addresses.

// 0 for a unicast address, -10 for a multicast or all-zero one.
MERX_STATUS merx_validate_mac_addr(const UINT8* mac_addr);
