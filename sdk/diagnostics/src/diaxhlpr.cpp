// The front end's inner operations: appending to and sorting the adapter
// list, the choice of the node's diagnostics module and the shared body of
// the function table's wrappers.
#include "diaxhlpr.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "diax/diaxapi.h"
#include "diax/diaxcodes.h"
#include "hwxdiax_i.h"

namespace {

// ---------------------------------------------------------------------------
// Sorting.

UINT32 Segment(const DIAX_ADAPTER_NODE* node) { return node->DeviceLocation.Pci.Segment; }
UINT32 Bus(const DIAX_ADAPTER_NODE* node) { return node->DeviceLocation.Pci.Bus; }
UINT32 Device(const DIAX_ADAPTER_NODE* node) { return node->DeviceLocation.Pci.Device; }
UINT32 Function(const DIAX_ADAPTER_NODE* node) { return node->DeviceLocation.Pci.Function; }

// The location's parts in the order they decide.
constexpr std::array kSortKeys{Segment, Bus, Device, Function};

// The order is coded as 1, 0 and 2, not as a negative, zero or positive number, so callers compare
// with these constants and never test the sign.
constexpr UINT32 kSortsBefore = 1;
constexpr UINT32 kSortsEqual = 0;
constexpr UINT32 kSortsAfter = 2;

}  // namespace

// The copy is bytewise, so pointers held in the node are shared with the caller's node, not
// duplicated. If the allocation fails, the list is left as it was.
DIAX_ADAPTER_NODE* _DiaxAddAdapterToList(DIAX_ADAPTER_LIST* list, const DIAX_ADAPTER_NODE* node) {
  auto* element = static_cast<DIAX_ADAPTER_LIST_ELEMENT*>(
      _HwxAllocateMemory(sizeof(DIAX_ADAPTER_LIST_ELEMENT), __FILE__, __LINE__));
  if (element == nullptr) return nullptr;
  std::memcpy(&element->Node, node, sizeof(DIAX_ADAPTER_NODE));
  element->Next = nullptr;
  // Walks the links rather than the elements: for an empty list tail is the list head itself, so
  // the first element needs no special case.
  DIAX_ADAPTER_LIST* tail = list;
  while (*tail != nullptr) tail = &(*tail)->Next;
  *tail = element;
  // The address stays good as a context after sorting, because _DiaxSortAdapterList relinks
  // elements and never moves a node in memory.
  if (element->Node.AdapterHandle != nullptr)
    HwxSetAdapterAppContext(element->Node.AdapterHandle, &element->Node);
  return &element->Node;
}

// The first differing part decides and later ones are not read: segment 0, bus 3, device 0 against
// segment 0, bus 2, device 31 gives 2 at the bus.
UINT32 _DiaxComparePciSbdf(const DIAX_ADAPTER_NODE* a, const DIAX_ADAPTER_NODE* b) {
  for (const auto key : kSortKeys) {
    if (key(a) < key(b)) return kSortsBefore;
    if (key(a) > key(b)) return kSortsAfter;
  }
  return kSortsEqual;
}

// With buses 3, 1, 2, the 1 is relinked in front of 3, then the 2 passes 1 and stops at 3, giving
// 1, 2, 3. lastSorted stays on 3 throughout, and the loop ends when nothing follows it.
void _DiaxSortAdapterList(DIAX_ADAPTER_LIST* list, DIAX_NODE_COMPARE compare) {
  if (*list == nullptr) return;
  // The front part up to lastSorted is sorted; each following element moves
  // in front of the first sorted element that sorts after it.
  DIAX_ADAPTER_LIST_ELEMENT* lastSorted = *list;
  while (lastSorted->Next != nullptr) {
    DIAX_ADAPTER_LIST_ELEMENT* element = lastSorted->Next;
    DIAX_ADAPTER_LIST* place = list;
    // Element is still linked behind the sorted part, so the walk ends there at the latest and
    // needs no null check. Equal nodes are passed over, which keeps their order.
    while (*place != element && compare(&(*place)->Node, &element->Node) != kSortsAfter)
      place = &(*place)->Next;
    if (*place == element) {
      lastSorted = element;
      continue;
    }
    // Element must be unlinked before its Next is overwritten, or the unsorted rest would be lost.
    // lastSorted does not advance, since its Next is now the next element to place.
    lastSorted->Next = element->Next;
    element->Next = *place;
    *place = element;
  }
}

void _DiaxInitFuncPointersToNull(DIAX_ADAPTER_NODE* node) { node->FunctionTable = {}; }

HWX_STATUS _DiaxInitFuncPointers(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _DiaxInitFuncPointersToNull(node);
  // Any answer but success moves on to the next module, so the order of the list decides when
  // several would accept the device.
  for (DIAX_MODULE_INIT* module : Global_DiaxModules)
    if (module(location, node) == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  return _DiaxMakeCode(DIAX_FUNCTION_TABLE_INIT_FAILURE);
}

HWX_STATUS _DiaxFillIfModuleSupports(HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node,
                                     UINT32 module, DIAX_FAMILY_FILLER filler) {
  if (!HwxModuleIsSupportedDevice(location, module))
    return HWX_STATUS_DEVICE_NOT_SUPPORTED_BY_MODULE;
  return filler(node);
}

// ---------------------------------------------------------------------------
// The shared body of the function table's wrappers.

namespace {

constexpr bool Has(const DIAX_SLOT_RULE& rule, DIAX_SLOT_BEHAVIOUR behaviour) {
  return (rule.Behaviour & behaviour) != 0;
}

// The reset of the wrappers that ask for one: 0 when the slot may be called,
// else the wrapper's answer.
HWX_STATUS ResetBeforeSlot(DIAX_ADAPTER_NODE* node, const DIAX_SLOT_RULE& rule) {
  if (!Has(rule, DIAX_SLOT_RESET)) return HWX_STATUS_SUCCESS;
  if (rule.ResetLine != nullptr) HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s", rule.ResetLine);
  if (HwxResetAdapter(node->AdapterHandle) == HWX_STATUS_SUCCESS) return HWX_STATUS_SUCCESS;
  // This bit is tested first, so it wins when a rule also has DIAX_SLOT_RESET_REFUSES. With
  // neither bit a failed reset is ignored and the slot still runs.
  if (Has(rule, DIAX_SLOT_NOT_READY)) return _DiaxMakeCode(DIAX_ADAPTER_NOT_READY);
  if (Has(rule, DIAX_SLOT_RESET_REFUSES)) return HWX_STATUS_INVALID_PARAMETER;
  return HWX_STATUS_SUCCESS;
}

}  // namespace

bool _DiaxBeginSlotCall(DIAX_ADAPTER_NODE* node, const DIAX_SLOT_RULE& rule,
                        DIAX_STOP_FLAG* stopFlag, bool argumentsPresent, HWX_STATUS* answer) {
  if (rule.FirstLine != nullptr) HwxMaskedDebugPrint(rule.FirstLineMask, "%s", rule.FirstLine);
  *answer = HWX_STATUS_INVALID_PARAMETER;
  // On false, _DiaxCallSlot returns at once without _DiaxEndSlotCall, so the exits up to here must
  // come before anything that needs undoing, such as the test status.
  if (node == nullptr || !argumentsPresent) return false;
  // Must precede the clearing below, which would otherwise wipe out the raised flag before it is
  // seen.
  if (Has(rule, DIAX_SLOT_REFUSE_RAISED_STOP) && stopFlag != nullptr && *stopFlag == 1)
    return false;
  if (Has(rule, DIAX_SLOT_STOP) && stopFlag != nullptr) *stopFlag = 0;
  if (Has(rule, DIAX_SLOT_CLEAR_STATISTICS)) DiaxClearAdapterStatistics(node);
  if (Has(rule, DIAX_SLOT_TRACE))
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "\n%s Test Beginning\n", rule.TestName);
  // Set before the reset, so the status already reads running while the adapter resets.
  if (Has(rule, DIAX_SLOT_STATUS)) node->TestStatus = DIAX_TEST_STATUS_RUNNING;
  *answer = ResetBeforeSlot(node, rule);
  // True even when the reset refused: the caller then skips the slot but still runs
  // _DiaxEndSlotCall, which puts the test status back to idle.
  return true;
}

const CHAR* _DiaxDescriptionOf(HWX_STATUS status) {
  const CHAR* text = HwxGetStatusCodeDescription(status);
  // The result goes to a %s in the trace line, which must not be given a null pointer.
  return text != nullptr ? text : "";
}

HWX_STATUS _DiaxEndSlotCall(DIAX_ADAPTER_NODE* node, const DIAX_SLOT_RULE& rule,
                            HWX_STATUS status) {
  if (Has(rule, DIAX_SLOT_STATUS)) node->TestStatus = DIAX_TEST_STATUS_IDLE;
  if (Has(rule, DIAX_SLOT_TRACE))
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST, "%s Test ending returning %08x - %s\n", rule.TestName,
                        status, _DiaxDescriptionOf(status));
  return status;
}

namespace {

// No argument is marked as checked, so only a NULL node is refused and the slot itself receives
// any NULL pointer. The line is printed even for a NULL node.
constexpr DIAX_SLOT_RULE kSetupQpart{
    DIAX_SLOT_PLAIN, 0, nullptr, "\nSetting Qpart for test\n", DIAX_DEBUG_MASK_TEST_ENTRY, nullptr};

}  // namespace

HWX_STATUS _DiaxSetupQpartForTest(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* pools,
                                  UINT32* queuesPerPool, BOOLEAN* contiguous, BOOLEAN enable) {
  return _DiaxCallSlot<&DIAX_FUNCTION_TABLE::DiaxFuncSetupQpartForTest, kSetupQpart>(
      node, nullptr, count, pools, queuesPerPool, contiguous, enable);
}
