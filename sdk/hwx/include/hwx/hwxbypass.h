// The bypass adapters' events, modes and watchdog time-outs: what the bypass
// slots of the function table set and read.
#pragma once

#include "hwx/hwxtypes.h"

// What the bypass controller does on an event (or, for the current mode,
// what it does now).
enum HWX_BYPASS_MODE : UINT32 {
  HWX_BYPASS_MODE_AUTO = 0,
  HWX_BYPASS_MODE_NORMAL = 1,
  HWX_BYPASS_MODE_BYPASS = 2,
  HWX_BYPASS_MODE_ISOLATE = 3,
  HWX_BYPASS_MODE_NOP = 4,
};

// The event whose mode is set or read; the current mode stands first.
enum HWX_BYPASS_EVENT : UINT32 {
  HWX_CURRENT_BYPASS_MODE = 0,
  HWX_BYPASS_AUX_ON = 1,
  HWX_BYPASS_MAIN_ON = 2,
  HWX_BYPASS_MAIN_OFF = 3,
  HWX_BYPASS_AUX_OFF = 4,
  HWX_BYPASS_WDTIMEOUT = 5,
};

// The watchdog's time-out codes.
enum HWX_BYPASS_WD_TIMEOUT : UINT32 {
  HWX_BYPASS_WD_TIMEOUT_1_S = 0,
  HWX_BYPASS_WD_TIMEOUT_1_5_S = 1,
  HWX_BYPASS_WD_TIMEOUT_2_S = 2,
  HWX_BYPASS_WD_TIMEOUT_3_S = 3,
  HWX_BYPASS_WD_TIMEOUT_4_S = 4,
  HWX_BYPASS_WD_TIMEOUT_8_S = 5,
  HWX_BYPASS_WD_TIMEOUT_16_S = 6,
  HWX_BYPASS_WD_TIMEOUT_32_S = 7,
};
