// The front end's inner operations: scanning, appending and sorting the
// adapter list, choosing the node's diagnostics module, registering the
// library's status messages, and the shared body of the function table's
// wrappers.
#pragma once

#include <memory>
#include <span>
#include <type_traits>

#include "diax/diaxtypes.h"
#include "hwx/hwx.h"
#include "hwxdiax_i.h"

// Debug areas of the front end.
constexpr UINT32 DIAX_DEBUG_MASK_NODE_INIT = HWX_DEBUG_MASK_ADAPTER_ATTACH;
constexpr UINT32 DIAX_DEBUG_MASK_LIST_SCAN = HWX_DEBUG_MASK_PCI;
// Debug areas of the test packets.
constexpr UINT32 DIAX_DEBUG_MASK_PACKET = HWX_DEBUG_MASK_DESCRIPTOR;  // packet building
constexpr UINT32 DIAX_DEBUG_MASK_PACKET_DETAIL =
    HWX_DEBUG_MASK_DESCRIPTOR | HWX_DEBUG_MASK_TEST_PROGRESS;  // with test progress
constexpr UINT32 DIAX_DEBUG_MASK_TEST_FAILURE =
    HWX_DEBUG_MASK_RESOURCES | HWX_DEBUG_MASK_TEST_PROGRESS;  // test failures
// Transmit and receive set-up: queues, rings and their descriptors.
constexpr UINT32 DIAX_DEBUG_MASK_TXRX_SETUP = 0x18;
// Debug areas of the tests.
constexpr UINT32 DIAX_DEBUG_MASK_TEST = HWX_DEBUG_MASK_TEST_PROGRESS;  // test begin and end
constexpr UINT32 DIAX_DEBUG_MASK_TEST_ENTRY =
    HWX_DEBUG_MASK_ENTRY | HWX_DEBUG_MASK_TEST_PROGRESS;  // a test's set-up lines

// A zero-filled block from the library allocator that is freed with its
// owner; null when memory is short.
struct DiaxFreeWithLibrary {
  void operator()(void* memory) const { _HwxFreeMemory(memory, __FILE__, __LINE__); }
};
template <typename T>
using DiaxLibraryPtr = std::unique_ptr<T, DiaxFreeWithLibrary>;
inline DiaxLibraryPtr<UINT8> _DiaxAllocateBuffer(UINT32 bytes = DIAX_FRAME_BUFFER_BYTES) {
  return DiaxLibraryPtr<UINT8>(static_cast<UINT8*>(_HwxAllocateMemory(bytes, __FILE__, __LINE__)));
}

// Registers the message of one of the library's own status values (see
// diaxstrs.cpp) and returns the value.
HWX_STATUS _DiaxMakeCode(HWX_STATUS status);

// The message of a status and, when there is one, its length without the
// terminator into *length (when given); NULL without a message.
const CHAR* _DiaxLookupStatusCodeString(HWX_STATUS status, UINT32* length);
// The message of a status for a trace line: "" without one.
const CHAR* _DiaxDescriptionOf(HWX_STATUS status);
// The first row of the test-name table with the id, NULL when none has it.
struct DIAX_TEST_NAME;
const DIAX_TEST_NAME* _DiaxFindTestName(UINT32 testId);

// ---------------------------------------------------------------------------
// The generic engine's shared pieces (diaxdiag.cpp): the random table and
// the receive queues' counters.

// 1 once the C library generator has been seeded in this process.
extern UINT8 RandomNumberGeneratorSeeded;

// Seeds the C library generator with the current time in seconds, the first
// time only.
void _DiaxSeedRandomNumberGenerator();
// With reset sets the node's random table to 0..255 first; then makes 1024
// swaps of two entries picked by the generator. The table stays a
// permutation of the byte values. Nothing for a NULL node.
void _DiaxShuffleRandomTable(DIAX_ADAPTER_NODE* node, BOOLEAN reset);
// Zeroes the received-packet counter of every receive queue of the node's
// array (nothing without one); 0.
HWX_STATUS _DiaxGenericClearMultiQueueStats(DIAX_ADAPTER_NODE* node);

// ---------------------------------------------------------------------------
// The list.

// The scans (in diaxnode.cpp, above the node's set-up they run): fills *list
// (freed first) with the scanned devices of the selection type that pass the
// user filter, in scan order.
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
// accepts the device fill it; DIAX_FUNCTION_TABLE_INIT_FAILURE when none does.
HWX_STATUS _DiaxInitFuncPointers(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);

// A diagnostics module: fills the table and answers 0 when its family module
// supports the device, else answers HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE
// and writes nothing. A family folder's diaxmoduleN.cpp defines module N as
// DiaxInitFuncPointersModuleN.
using DIAX_MODULE_INIT = HWX_STATUS(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node);
// The diagnostics modules, module N at N. The build writes the list from the
// family folders, so every module is linked wherever the front end is.
extern const std::span<DIAX_MODULE_INIT* const> Global_DiaxModules;

// A family filler: writes the family's functions into the node's table.
typedef HWX_STATUS (*DIAX_FAMILY_FILLER)(DIAX_ADAPTER_NODE* node);
// The shared body of the diagnostics modules: the filler runs only when the
// adapter library's module answers exactly TRUE for the device.
HWX_STATUS _DiaxFillIfModuleSupports(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node,
                                     UINT32 module, DIAX_FAMILY_FILLER filler);

// ---------------------------------------------------------------------------
// The thin wrappers of the function table. Each wrapper is one rule of data
// over one shared body, whose steps run in this order: NULL checks, stop flag
// to 0, test status 1, adapter reset, slot call, test status 0, trace line.

// What a wrapper does besides calling its slot.
enum DIAX_SLOT_BEHAVIOUR : UINT32 {
  DIAX_SLOT_PLAIN = 0,
  DIAX_SLOT_STATUS = 0x1,  // the test status is 1 during the call, 0 after
  DIAX_SLOT_RESET = 0x2,   // HwxResetAdapter first; its answer alone changes nothing
  // a failed reset answers DIAX_ADAPTER_NOT_READY, the slot is not called
  DIAX_SLOT_NOT_READY = 0x4,
  DIAX_SLOT_RESET_REFUSES = 0x8,        // a failed reset answers 1, the slot is not called
  DIAX_SLOT_STOP = 0x10,                // a given stop flag is set to 0
  DIAX_SLOT_TRACE = 0x20,               // a debug line before and after the call
  DIAX_SLOT_REFUSE_RAISED_STOP = 0x40,  // a stop flag already 1 answers 1
  DIAX_SLOT_CLEAR_STATISTICS = 0x80,    // DiaxClearAdapterStatistics first
};

// The argument (counted from 0 after the node) that answers 1 when NULL.
constexpr UINT32 DiaxCheckedArgument(UINT32 index) { return 1u << index; }

struct DIAX_SLOT_RULE {
  UINT32 Behaviour;         // DIAX_SLOT_BEHAVIOUR bits
  UINT32 CheckedArguments;  // DiaxCheckedArgument bits
  const CHAR* TestName;     // the test's name in the trace lines
  const CHAR* FirstLine;    // a debug line before anything else, or NULL
  UINT32 FirstLineMask;
  const CHAR* ResetLine;  // a debug line before the reset (mask 0x100000), or NULL
};

// The steps before the slot call. FALSE when the wrapper answers *answer
// without any (a NULL node or argument, a stop flag already raised); TRUE
// when the call is under way, *answer then 0 for the slot to be called or the
// reset's refusal.
bool _DiaxBeginSlotCall(DIAX_ADAPTER_NODE* node, const DIAX_SLOT_RULE& rule,
                        DIAX_STOP_FLAG* stopFlag, bool argumentsPresent, HWX_STATUS* answer);
// The steps after it; answers status.
HWX_STATUS _DiaxEndSlotCall(DIAX_ADAPTER_NODE* node, const DIAX_SLOT_RULE& rule, HWX_STATUS status);

template <typename Argument>
constexpr bool _DiaxIsNullArgument(Argument argument) {
  if constexpr (std::is_pointer_v<Argument>)
    return argument == nullptr;
  else
    return false;
}
// Whether none of the checked arguments is NULL.
template <typename... Args>
constexpr bool _DiaxArgumentsPresent(UINT32 checked, Args... args) {
  UINT32 index = 0;
  bool present = true;
  ((present = present && !((checked >> index++ & 1) != 0 && _DiaxIsNullArgument(args))), ...);
  return present;
}

// The shared body: the slot is called with the node and args; an empty slot
// answers HWX_STATUS_NOT_IMPLEMENTED. stopFlag is the caller's stop flag (NULL for a wrapper
// without one); it is not passed to the slot unless args hold it too.
template <auto Slot, const DIAX_SLOT_RULE& Rule, typename... Args>
HWX_STATUS _DiaxCallSlot(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag, Args... args) {
  HWX_STATUS status = HWX_STATUS_SUCCESS;
  if (!_DiaxBeginSlotCall(node, Rule, stopFlag,
                          _DiaxArgumentsPresent(Rule.CheckedArguments, args...), &status))
    return status;
  if (status == HWX_STATUS_SUCCESS) {
    const auto slot = node->FunctionTable.*Slot;
    status = slot != nullptr ? slot(node, args...) : HWX_STATUS_NOT_IMPLEMENTED;
  }
  return _DiaxEndSlotCall(node, Rule, status);
}

// The caller's stop flag, or a local one that stays 0 when none is given.
class DiaxStopFlagOrLocal {
 public:
  explicit DiaxStopFlagOrLocal(DIAX_STOP_FLAG* given) : flag_(given != nullptr ? given : &local_) {}
  DiaxStopFlagOrLocal(const DiaxStopFlagOrLocal&) = delete;
  DiaxStopFlagOrLocal& operator=(const DiaxStopFlagOrLocal&) = delete;
  DIAX_STOP_FLAG* get() const { return flag_; }

 private:
  DIAX_STOP_FLAG local_ = 0;
  DIAX_STOP_FLAG* flag_;
};

// Slot 15 with the line "\nSetting Qpart for test\n" first: 1 for a NULL
// node, HWX_STATUS_NOT_IMPLEMENTED for an empty slot.
HWX_STATUS _DiaxSetupQpartForTest(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* pools,
                                  UINT32* queuesPerPool, BOOLEAN* contiguous, BOOLEAN enable);

// ---------------------------------------------------------------------------
// A family's filler as data: each row writes one slot of the node's table
// with its body.
using DiaxSlotFill = void (*)(DIAX_FUNCTION_TABLE& table);
template <auto Slot, auto Body>
void _DiaxInstallSlot(DIAX_FUNCTION_TABLE& table) {
  table.*Slot = Body;
}
// Writes every row's slot, in order.
inline void _DiaxFillSlots(DIAX_FUNCTION_TABLE& table, std::span<const DiaxSlotFill> rows) {
  for (const DiaxSlotFill fill : rows) fill(table);
}
template <auto Slot, auto Body>
constexpr DiaxSlotFill kDiaxSlot = _DiaxInstallSlot<Slot, Body>;
