// The Linux OS layer's state record: its memory services' tables, the
// descriptors and the timers.
#pragma once

#include "hwx/hwxos.h"
#include "hwx/hwxtypes.h"

constexpr UINT32 HWX_MAX_MAPPINGS = 50000;
constexpr UINT32 HWX_MAX_NON_PAGED_BLOCKS = 50000;
constexpr UINT32 HWX_TIMER_SLOTS = 2;

// One physical mapping made by the library.
struct HWX_MEMORY_MAPPING {
  UINT32 InUse;
  UINT64 UserAddress;   // mapped base plus the in-page offset of the request
  UINT64 MappedBase;    // page-aligned address the mapping starts at
  UINT64 PhysicalBase;  // page-aligned physical address mapped
  UINT32 PageSize;
  UINT32 MappedLength;  // in-page offset plus the requested length
};

// One DMA block of the kernel driver, mapped into the process.
struct HWX_NON_PAGED_MEMORY {
  UINT32 InUse;
  UINT64 KernelAddress;
  UINT64 UserAddress;
};

// One DMA block the kernel driver allocated for a PCI device.
struct HWX_NON_PAGED_PCI_MEMORY {
  UINT32 InUse;
  UINT64 UserAddress;
  UINT64 KernelAddress;
  UINT64 PhysicalAddress;
  UINT32 Size;
};

struct HWX_TIME_VALUE {
  UINT64 Seconds;
  UINT64 Microseconds;
};

// A periodic timer callback.
struct HWX_OS_TIMER {
  HWX_TIMER_CALLBACK Callback;
  UINT32 SlotId;
  HWX_TIME_VALUE Interval;
  HWX_TIME_VALUE FirstExpiry;
  void* Context;
};

// Descriptor fields hold -1 while nothing is open; a descriptor counts as
// open only when it is above 0.
constexpr INT32 HWX_NO_DESCRIPTOR = -1;

// The platform layer's one global state record, cleared at every start.
struct HWX_OS_VARIABLES {
  UINT8 JxDriverMode;              // 1 in kernel-driver mode, 0 driverless
  UINT8 UserSpaceMappingDisabled;  // set: mappings go through the kernel driver
  INT32 DriverDescriptor;          // /dev/hwx; above 0 while connected
  INT32 PortIoWord;                // port I/O is available above 0; never set
  INT32 MappingDescriptor;         // /dev/mem, or the driver descriptor
  HWX_MEMORY_MAPPING MappingTable[HWX_MAX_MAPPINGS];
  HWX_OS_TIMER Timers[HWX_TIMER_SLOTS];
  HWX_NON_PAGED_MEMORY NonPagedTable[HWX_MAX_NON_PAGED_BLOCKS];
  HWX_NON_PAGED_PCI_MEMORY NonPagedPciTable[HWX_MAX_NON_PAGED_BLOCKS];
};

extern HWX_OS_VARIABLES Global_OsVariables;
