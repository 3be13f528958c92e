// What the switch-host family's flash files share: the SPI flash, the NVM
// layout and the NVM update (the layout itself is in brask_nvmlayout.h).
// Inside those files only.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "adapters_i.h"
#include "device_ops_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "hwx/hwxdeviceapi.h"
#include "hwx/hwxflash.h"
#include "hwx/hwxos.h"
#include "hwxflash.h"
#include "hwxpoll_i.h"
#include "module6/brask_adapter.h"
#include "module6/brask_regs.h"

namespace brask_flash {

using Handle = HWX_ADAPTER_HANDLE;

inline constexpr UINT32 kProgressEvery = 100;

void FlashTrace(const CHAR* format, auto... arguments) {
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_FLASH, format, arguments...);
}

inline void Progress(HWX_WRITE_FLASH_CALLBACK callback, UINT32 index, UINT32 total) {
  if (callback != nullptr && index % kProgressEvery == 0 && total != 0)
    callback(static_cast<UINT32>(UINT64{index} * 100 / total));
}

// Memory for flash bytes; empty when it cannot be had.
inline std::unique_ptr<UINT8[]> ModuleMemory(UINT32 size) {
  return std::unique_ptr<UINT8[]>(new (std::nothrow) UINT8[size]);
}

}  // namespace brask_flash
