// The 10G family's map of the bypass controller on its bypass boards: the
// command word sent to it over the software-definable pins.
#pragma once

#include "hwx/hwxtypes.h"

// Command word: bits 30-31 select the controller's page, bit 29 writes it;
// the EEPROM address goes in bits 8-15, and its byte comes back in bits 0-7.
constexpr UINT32 MERX_BYPASS_PAGE_M = 0xC0000000;
constexpr UINT32 MERX_BYPASS_PAGE_CTL0 = 0x00000000;
constexpr UINT32 MERX_BYPASS_PAGE_CTL1 = 0x40000000;
constexpr UINT32 MERX_BYPASS_PAGE_CTL2 = 0x80000000;
constexpr UINT32 MERX_BYPASS_WE = 0x20000000;
constexpr UINT32 MERX_BYPASS_CTL2_OFFSET = 0x0000FF00;
constexpr UINT32 MERX_BYPASS_CTL2_DATA = 0x000000FF;
