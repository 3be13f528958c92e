// What the device operations, the transmit pool and the record helpers share
// at the bottom of the generic layer: the MAC register traces, device DMA
// memory and the adapter's event callbacks.
#include "devicegen_i.h"

#include "adapters_i.h"
#include "hwx/hwxcodes.h"
#include "hwx/hwxdebug.h"
#include "os_i.h"

// ---------------------------------------------------------------------------
// MAC register traces.

void _HwxTraceMacRead32(HWX_STATUS status, HWX_REGISTER offset, const UINT32* value) {
  // The value is dereferenced only after a successful read. After a failed one nothing is printed,
  // so value need not hold anything meaningful then.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ, "Read  MAC Register offset 0x%08x = 0x%08x\n",
                        offset, *value);
}
void _HwxTraceMacRead16(HWX_STATUS status, HWX_REGISTER offset, const UINT16* value) {
  // The print width follows the access width: four hex digits for 16 bits here, two for 8 bits in
  // the next function.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ,
                        "Read MAC Register (16-bit) offset 0x%08x = 0x%04x\n", offset, *value);
}
void _HwxTraceMacRead8(HWX_STATUS status, HWX_REGISTER offset, const UINT8* value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_READ,
                        "Read MAC Register (8-bit) offset 0x%08x = 0x%02x\n", offset, *value);
}
void _HwxTraceMacWrite32(HWX_STATUS status, HWX_REGISTER offset, UINT32 value) {
  // Writes are traced after the fact and only when they succeeded, so a value in the trace is one
  // whose write was reported as done.
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE,
                        "Write MAC Register offset 0x%08x = 0x%08x\n", offset, value);
}
void _HwxTraceMacWrite16(HWX_STATUS status, HWX_REGISTER offset, UINT16 value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE,
                        "Write MAC Register (16-bit) offset 0x%08x = 0x%04x\n", offset, value);
}
void _HwxTraceMacWrite8(HWX_STATUS status, HWX_REGISTER offset, UINT8 value) {
  if (status == HWX_STATUS_SUCCESS)
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_REGISTER_WRITE,
                        "Write MAC Register (8-bit) offset 0x%08x = 0x%02x\n", offset, value);
}

// ---------------------------------------------------------------------------
// Device DMA memory.

void* _HwxAllocateDeviceDmaMemory(HWX_ADAPTER_HANDLE handle, UINT32 size, UINT32 alignment,
                                  HWX_PHYSICAL_ADDRESS* physical, const CHAR* file, UINT32 line) {
  // Only null is caught here; a non-null handle is dereferenced below without a liveness test.
  if (handle == nullptr) return nullptr;
  // The caller is named once for a run of allocations from the same line.
  static UINT32 previousLine = 0;
  if (line != previousLine) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING,
                        "Device DMA memory allocation called from file %s line %d\n", file, line);
    // The static is shared by all adapters, so a run is broken by an allocation for another device
    // too.
    previousLine = line;
  }
  // Starts at zero and is filled by the allocator, which returns the virtual address as its result
  // and the physical one through this variable.
  UINT64 address = 0;
  void* memory =
      _HwxAllocateMemoryNonPagedOs(_HwxHandleToStructurePtr(handle), size, alignment, &address);
  // On failure *physical is left as the caller had it, so the returned pointer is what tells
  // whether it may be used.
  if (memory == nullptr) {
    HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING, "Allocation failed\n");
    return nullptr;
  }
  // The 64-bit address is printed as two 32-bit halves: 0x123456789 appears as
  // 0x00000001'23456789.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING,
                      "Physical: 0x%08x'%08x, Virtual: 0x%p, bytes: %d, Alignment: %d\n",
                      static_cast<UINT32>(address >> 32), static_cast<UINT32>(address), memory,
                      size, alignment);
  // The physical address is optional; a caller that needs only the virtual one passes null.
  if (physical != nullptr) *physical = address;
  return memory;
}

void _HwxFreeDeviceDmaMemory(HWX_ADAPTER_HANDLE handle, void* address, const CHAR* file,
                             UINT32 line) {
  // Freeing null does nothing, so cleanup code may call this for memory it never got.
  if (handle == nullptr || address == nullptr) return;
  // Traced before the release, while the address still belongs to the caller.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_DRIVER_MAPPING,
                      "File %s, Line %d, Freeing virtual address %p\n", file, line, address);
  _HwxFreeMemoryNonPagedOs(_HwxHandleToStructurePtr(handle), address);
}

// ---------------------------------------------------------------------------
// Event callbacks.

void _HwxCallEventCallback(HWX_ADAPTER_HANDLE handle, UINT32 event, const CHAR* announcement) {
  // Neither handle nor event is checked, so the handle must be valid and event must be a valid
  // index into EventCallbacks.
  const HWX_EVENT_CALLBACK_STRUCTURE& registered =
      _HwxHandleToStructurePtr(handle)->EventCallbacks[event];
  // With no callback registered the announcement is not printed either.
  if (registered.Callback == nullptr) return;
  // The text goes through "%s" so that a percent sign in it is printed and not taken as a format.
  HwxMaskedDebugPrint(HWX_DEBUG_MASK_START_RESET, "%s", announcement);
  // The registration is held by reference, so the function and its context are read from the
  // adapter record at this moment.
  registered.Callback(registered.Context);
}
