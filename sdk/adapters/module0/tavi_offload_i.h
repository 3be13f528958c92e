// Registers that the 1G family's receive switches and offload set-ups
// share.
#pragma once

#include "hwx/hwxtypes.h"

namespace tavi_offload {

constexpr UINT32 kCtrlExtended = 0x00018;
constexpr UINT32 kRxChecksum = 0x05000;
constexpr UINT32 kMultipleQueues = 0x05818;

}  // namespace tavi_offload
