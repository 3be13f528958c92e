// Library MAC types (HWX_MAC_TYPE: the family's number in the upper 16 bits,
// the chip in the lower) that callers above the families compare with
// HwxGetMacType's answer.
#pragma once

#include "hwx/hwxadapter.h"

// The 1G family (module 0, so the upper half is zero). The gaps are never
// produced; operations compare the numbers by range (module0/tavi_i.h).
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_UNKNOWN = 0;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T103 = 1;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T104 = 3;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T105 = 6;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T101 = 7;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T106 = 8;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T102 = 11;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T108 = 13;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T111 = 20;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T113 = 30;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T114 = 31;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T130 = 40;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_JSH4 = 50;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_JSH5 = 51;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_JSH6 = 52;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_VNQ = 53;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_VNQ7 = 54;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_VNQ_WKR = 55;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_VNQ_WKS = 57;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T121 = 60;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T122 = 62;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T122_VF = 63;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T123 = 64;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T124 = 65;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T125 = 67;  // also the t124's virtual function
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T126 = 68;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_TAVI_T127 = 69;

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

// The 40G family (module 5): its first and second chips and any virtual
// function.
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_DALV_T401 = 0x50001;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_DALV_T404 = 0x50003;
constexpr HWX_MAC_TYPE HWX_MAC_TYPE_DALV_VF = 0x50064;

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
