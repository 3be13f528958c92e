// Library MAC types (HWX_MAC_TYPE: the family's number in the upper 16 bits,
// the chip in the lower) that callers above the families compare with
// HwxGetMacType's answer.
#pragma once

#include "hwx/hwxadapter.h"

// The 10G family (module 3). Operations compare them numerically (above T312
// means T314 and later), so their order matters.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_MERX_T311 = 0x30001;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_MERX_T312 = 0x30002;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_MERX_T314 = 0x30003;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_MERX_T315 = 0x30004;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_MERX_T315EM_X = 0x30005;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_MERX_T315EM_A = 0x30006;
// Any virtual function of the family.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_MERX_VF = 0x30064;

// The first 10G family (module 2): its one chip.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_OLSK_T301 = 0x20001;

// The 40G family (module 5): its second chip.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_DALV_T404 = 0x50003;

// The 10/100 family (module 1): stand-alone controllers are this base OR
// their revision ID; the chipset LAN controllers, and three of them known by
// their PHY.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_PELO_BASE = 0x10000;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_PELO_VARIANT_E = 0x1000E;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_PELO_VARIANT_F = 0x1000F;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_PELO_VARIANT_10 = 0x10010;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_PELO_CHIPSET = 0x10011;

// The switch-host family (module 6): its physical and virtual functions.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_BRASK_PF = 0x60001;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_BRASK_VF = 0x60002;
// The 100G family's FPGA board (module 7).
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_FENU_FPGA = 0x70001;
