// The 10G family's bypass adapters: boards whose on-board microcontroller
// can connect the two ports to each other when the host fails.
#pragma once

#include <array>

#include "hwx/hwxadapter.h"
#include "hwx/hwxids.h"
#include "hwx/hwxtypes.h"

// The bypass boards: one on the T312, one on the T314.
constexpr UINT16 MERX_BYPASS_T312_DEVICE_ID = HWX_T312_BYPASS_DEVICE_ID;
constexpr UINT16 MERX_BYPASS_T314_DEVICE_ID = HWX_T314_BYPASS_DEVICE_ID;
constexpr std::array<UINT16, 2> MERX_BYPASS_DEVICE_IDS = {MERX_BYPASS_T312_DEVICE_ID,
                                                          MERX_BYPASS_T314_DEVICE_ID};

// Describes the in-circuit programming pins of the bypass microcontroller on
// PCI function 1 of a bypass board; other ports are left as they are.
void _HwxMerxIcspDetectRegister(HWX_ADAPTER_STRUCTURE* adapter);
