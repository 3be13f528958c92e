// The front end's inner operations: scanning, appending and sorting the
// adapter list, choosing the node's diagnostics module, and registering the
// library's status messages.
#pragma once

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"

// Debug areas of the front end.
constexpr UINT32 DIAX_DEBUG_MASK_NODE_INIT = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 DIAX_DEBUG_MASK_LIST_SCAN = HWX_DEBUG_MASK_PCI;
// Debug areas of the test packets.
constexpr UINT32 DIAX_DEBUG_MASK_PACKET = HWX_DEBUG_MASK_DESCRIPTOR;  // packet building
constexpr UINT32 DIAX_DEBUG_MASK_PACKET_DETAIL =
    HWX_DEBUG_MASK_DESCRIPTOR | HWX_DEBUG_MASK_TEST_PROGRESS;  // with test progress
constexpr UINT32 DIAX_DEBUG_MASK_TEST_FAILURE =
    HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_TEST_PROGRESS;  // test failures

// Registers the message of one of the library's own status values (see
// diaxstrs.cpp) and returns the value.
HWX_STATUS _DiaxMakeCode(HWX_STATUS status);

// ---------------------------------------------------------------------------
// The list.

// Fills *list (freed first) with the scanned devices of the selection type
// that pass the user filter, in scan order.
void _DiaxScanForAdapters(UINT32 selectionType, BOOLEAN initialise, DIAX_ADAPTER_LIST* list);
// Fills *list (freed first) with the enabled virtual functions of the
// physical function behind handle, each node initialised with init flags 0.
void _DiaxScanForVirtualAdapters(HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_LIST* list);
// Appends a copy of node at the tail and answers the copy, or NULL when
// memory runs out. An open node's adapter then names the copy as its
// application context, since the caller frees its node.
DIAX_ADAPTER_NODE* _DiaxAddAdapterToList(DIAX_ADAPTER_LIST* list, const DIAX_ADAPTER_NODE* node);

// Orders two nodes: 1 when a sorts before b, 0 when they are equal, 2 when a
// sorts after b.
typedef UINT32 (*DIAX_NODE_COMPARE)(const DIAX_ADAPTER_NODE* a, const DIAX_ADAPTER_NODE* b);
// By the PCI location's segment, bus, device and function.
UINT32 _DiaxComparePciSbdf(const DIAX_ADAPTER_NODE* a, const DIAX_ADAPTER_NODE* b);
// Stable insertion sort, ascending.
void _DiaxSortAdapterList(DIAX_ADAPTER_LIST* list, DIAX_NODE_COMPARE compare);

// ---------------------------------------------------------------------------
// Diagnostics module selection.

// Empties all 107 slots.
void _DiaxInitFuncPointersToNull(DIAX_ADAPTER_NODE* node);
// Empties the table and lets the first diagnostics module (0 to 6) that
// accepts the device fill it; 0xC86B6006 when none does.
HWX_STATUS _DiaxInitFuncPointers(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);

// The seven diagnostics modules: each fills the table and answers 0 when its
// family module supports the device, else answers 0xC86A201F and writes
// nothing.
HWX_STATUS DiaxInitFuncPointersModule0(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxInitFuncPointersModule1(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxInitFuncPointersModule2(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxInitFuncPointersModule3(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxInitFuncPointersModule4(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxInitFuncPointersModule5(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
HWX_STATUS DiaxInitFuncPointersModule6(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);

// A family filler: writes the family's functions into the node's table.
typedef HWX_STATUS (*DIAX_FAMILY_FILLER)(DIAX_ADAPTER_NODE* node);
// The shared body of the diagnostics modules: the filler runs only when the
// adapter library's module answers exactly TRUE for the device.
HWX_STATUS _DiaxFillIfModuleSupports(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node,
                                     UINT32 module, DIAX_FAMILY_FILLER filler);

// ---------------------------------------------------------------------------
// Slots whose test body is not built yet: the family already fills them (so
// the slot count is the family's), and the body answers 0xC86A0003 as an
// empty slot would.

template <typename Slot>
struct _DiaxPendingBody;
template <typename... Args>
struct _DiaxPendingBody<HWX_STATUS (*)(DIAX_ADAPTER_NODE*, Args...)> {
  static HWX_STATUS Body(DIAX_ADAPTER_NODE*, Args...) { return HWX_STATUS_NOT_IMPLEMENTED; }
};
// The pending body of a slot type.
template <typename Slot>
constexpr Slot _DiaxPending = _DiaxPendingBody<Slot>::Body;
