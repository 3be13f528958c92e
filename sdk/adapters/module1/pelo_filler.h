// The 10/100 family's dispatch-table filler.
#pragma once

#include "hwx/hwxadapter.h"
#include "hwx/hwxtypes.h"

// Init flags as the family reads them, besides those of the core.
constexpr UINT32 PELO_INIT_FLAG_IO_PORTS = 0x4;  // registers through ports

// The filler's mode word: register-set mode memory or port, flash mode
// memory or port. Only the port bit changes the filling.
constexpr UINT32 PELO_MODE_MEMORY = 0x1;
constexpr UINT32 PELO_MODE_PORT = PELO_INIT_FLAG_IO_PORTS;
constexpr UINT32 PELO_MODE_FLASH_MEMORY = 0x100;
constexpr UINT32 PELO_MODE_FLASH_PORT = 0x200;

// Writes the family's operations but the life cycle's into the dispatch
// table, over the generic layer's defaults; mode bit 0x4 selects the port
// register accessors.
void _HwxPeloFillAdapterFunctions(HWX_ADAPTER_STRUCTURE* Adapter, UINT32 Mode);
