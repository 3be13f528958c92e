// The diagnostics node: adapter lists and the PCI scans that fill them, node
// initialisation and release, the node accessors, the multi-adapter list,
// the node's periodic callback and the transmit/receive parameter block.
#include "diax/diaxapi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxhlpr.h"
#include "diaxpacket.h"
#include "hwxdiax_i.h"

// The user filter: the caller's rows, not a copy.
const DIAX_ADAPTER_FILTER* Global_UserAdapterFilter = nullptr;
// Read together with the row pointer: a null pointer or a count of 0 means that no filter is set.
// Both are written by DiaxSetUserAdapterFilter and put back by DiaxFreeUserAdapterFilter.
UINT32 Global_UserAdapterFilterSize = 0;

// Entries 0 to Global_TxRxAdapterCount - 1 are in use. They refer to nodes owned elsewhere, so
// clearing the list releases no adapter.
DIAX_TXRX_LIST_ENTRY Global_AdapterTxrxList[DIAX_TXRX_LIST_SIZE] = {};
UINT32 Global_TxRxAdapterCount = 0;

namespace {

// Test steps that write the NVM or force an alarm run only once allowed.
bool IntrusiveTestsAllowed = false;

// A 256-byte PCI record read as 64 dwords.
constexpr UINT32 kPciRecordDwords = sizeof(PCI_DEVICE) / sizeof(UINT32);

// Bit 29 (EEPROM access) or bit 31 (full initialisation) make the node read
// the permanent MAC address.
constexpr UINT32 kInitFlagsReadingMac = HWX_INIT_FLAG_EEPROM | HWX_INIT_FLAG_TXRX;

// Gives null without memory. DiaxInitializeAdapterNode reads AdapterHandle of the fresh node to
// decide whether a release must come first, so the node relies on the allocator handing out zeroed
// memory.
DIAX_ADAPTER_NODE* AllocateNode() {
  return static_cast<DIAX_ADAPTER_NODE*>(
      _HwxAllocateMemory(sizeof(DIAX_ADAPTER_NODE), __FILE__, __LINE__));
}

// Appends a copy of the temporary node, which is then freed.
DIAX_ADAPTER_NODE* AppendAndFree(DIAX_ADAPTER_LIST* list, DIAX_ADAPTER_NODE* node) {
  // The node returned to the caller is the list's own, not the temporary one. Only the temporary
  // node's own memory is freed afterwards; its adapter handle is deliberately not released,
  // because the listed copy goes on using it.
  DIAX_ADAPTER_NODE* added = _DiaxAddAdapterToList(list, node);
  _HwxFreeMemory(node, __FILE__, __LINE__);
  return added;
}

// Takes the given device record into the node; answers whether the node's
// HWX_DEVICE record is valid.
bool StoreDeviceRecord(const void* device, DIAX_ADAPTER_NODE* node) {
  // Without a new record the node keeps the ones it already holds, and its location alone decides
  // which of the two counts as valid. DiaxInitializeAdapter comes this way.
  if (device == nullptr) return HwxIsDeviceLocationAHwxDeviceLocation(&node->DeviceLocation);
  // The record arrives untyped, so its own content tells the two layouts apart before anything is
  // copied. A wrong answer here would copy the wrong number of bytes.
  if (HwxIsDeviceAHwxDevice(device)) {
    std::memcpy(&node->HwxDevice, device, sizeof(HWX_DEVICE));
    // The PCI record is derived from the stored device record, so that DiaxGetDeviceInfoStruct has
    // an answer for both kinds of input.
    HwxGetPciDeviceFromHwxDevice(&node->HwxDevice, &node->PciDevice);
    return true;
  }
  std::memcpy(&node->PciDevice, device, sizeof(PCI_DEVICE));
  return false;
}

// Opens the node's adapter. On failure the library may still have handed out
// an adapter record, which goes back before the handle is cleared.
HWX_STATUS OpenAdapter(bool deviceRecordValid, DIAX_ADAPTER_NODE* node) {
  // The library takes either record through the same untyped parameter. The flag must therefore
  // match what StoreDeviceRecord found, or the PCI record would be passed where the fuller one is
  // held.
  void* record = deviceRecordValid ? static_cast<void*>(&node->HwxDevice)
                                   : static_cast<void*>(&node->PciDevice);
  // InitFlags is read from the node, so the caller has to store the new flags before it opens the
  // adapter.
  const HWX_STATUS status =
      HwxInitializeAdapter(node->DeviceLocation, record, &node->AdapterHandle, node->InitFlags);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "HwxInitializeAdapter returns %x\n", status);
  if (status != HWX_STATUS_SUCCESS) {
    // Clearing the handle afterwards matters to later code: a null handle is how
    // DiaxFreeAdapterList and DiaxInitializeAdapterNode recognise a node that has nothing open.
    if (node->AdapterHandle != nullptr) HwxReleaseAdapter(node->AdapterHandle);
    node->AdapterHandle = nullptr;
  }
  return status;
}

// With full initialisation: a fresh random table, the packet description
// store and one receive counter per receive queue.
void SetUpTransmitAndReceive(DIAX_ADAPTER_NODE* node) {
  _DiaxShuffleRandomTable(node, TRUE);
  _DiaxInitializePacketInfo(node);
  // The queue count is asked of the open adapter, so this can only run after OpenAdapter has
  // succeeded. The array has one element per queue and is freed by DiaxReleaseAdapter.
  const UINT32 queues = HwxGetRxQueueCount(node->AdapterHandle);
  node->RxQueueStats = static_cast<DIAX_RX_QUEUE_STATS*>(
      _HwxAllocateMemory(queues * sizeof(DIAX_RX_QUEUE_STATS), __FILE__, __LINE__));
}

// The init flags of the virtual functions that DiaxFindAndInitVfs opens.
constexpr UINT32 kVfInitFlags = 0xFF000000;

// ---------------------------------------------------------------------------
// Interrupt capabilities.

constexpr UINT32 kTargetPageSize = 4096;
// Equals the size of a UINT32, so that the physical address pagePhysical + k * 4 and the pointer
// slots + k name the same dword of the page.
constexpr UINT32 kVectorSlotSize = 4;

// One record per set bit of the vector mask, ascending, each with its slot in
// the target page; the vector count stays 0 without memory for the records
// or the page.
void SetUpMsiXVectors(DIAX_ADAPTER_NODE* node, UINT32 vectorMask) {
  // One vector per set bit, so at most 32. Their slots take up to 32 * 4 = 128 bytes, well inside
  // the one page.
  const UINT32 vectors = static_cast<UINT32>(std::popcount(vectorMask));
  node->MsiXVectors = static_cast<DIAX_MSIX_VECTOR*>(
      _HwxAllocateMemory(vectors * sizeof(DIAX_MSIX_VECTOR), __FILE__, __LINE__));
  if (node->MsiXVectors == nullptr) return;
  UINT64 pagePhysical = 0;
  node->MsiXTargetPage = _HwxAllocateMemoryNonPaged(kTargetPageSize, kTargetPageSize, &pagePhysical,
                                                    __FILE__, __LINE__);
  if (node->MsiXTargetPage == nullptr) {
    // Records without a page to point into are of no use, so they are given back and the pointer
    // is cleared. The node then looks the same as when the first allocation fails.
    _HwxFreeMemory(node->MsiXVectors, __FILE__, __LINE__);
    node->MsiXVectors = nullptr;
    return;
  }
  auto* slots = static_cast<UINT32*>(node->MsiXTargetPage);
  UINT32 k = 0;
  // Each round handles the lowest set bit and then clears it with rest &= rest - 1. For a mask of
  // 0x0B the rounds see bits 0x1, 0x2 and 0x8, which become records 0, 1 and 2 at page offsets 0,
  // 4 and 8. Gaps in the mask leave no gaps in the records.
  for (UINT32 rest = vectorMask; rest != 0; rest &= rest - 1, ++k) {
    // Isolates the lowest set bit: for rest = 0b1010, rest - 1 is 0b1001, and masking with its
    // complement leaves 0b0010.
    const UINT32 bit = rest & ~(rest - 1);
    node->MsiXVectors[k] = {pagePhysical + k * kVectorSlotSize, slots + k, ~bit, bit};
  }
  // Set last, so a count above 0 implies that both the records and the target page exist.
  node->MsiXVectorCount = vectors;
}

// ---------------------------------------------------------------------------
// Supported tests.

// Bit 28 of the init flags, which in driverless mode lets a 40G node list its
// EEPROM and register tests.
constexpr UINT32 kInitFlagBit28 = HWX_INIT_FLAG_UNLOAD_DRIVER;
constexpr UINT32 k40GModule = 5;

// The list of a driverless node, written without the family as far as
// capacity allows.
void WriteDriverlessTests(DIAX_ADAPTER_NODE* node, UINT32 capacity, UINT32* list) {
  // Three outcomes follow: a 40G device without bit 28 lists nothing, one with the bit lists
  // EEPROM and register, and other devices list these two and FIFO.
  const bool is40G = HwxModuleIsSupportedDevice(&node->DeviceLocation, k40GModule);
  std::array<UINT32, 3> tests{};
  UINT32 count = 0;
  if (!is40G || (node->InitFlags & kInitFlagBit28) != 0) {
    tests[count++] = DIAX_TEST_EEPROM;
    tests[count++] = DIAX_TEST_REGISTER;
  }
  if (!is40G) tests[count++] = DIAX_TEST_FIFO;
  // Cut off at the end rather than refused: with a capacity of 2, a device that is not 40G gets
  // EEPROM and register, and FIFO is dropped.
  std::copy_n(tests.begin(), std::min(count, capacity), list);
}

// Tells DiaxGetSupportedTests whether the family offers a loopback of its own, the condition for
// adding the preconfigured one.
bool ListsLoopback(const UINT32* list, UINT32 count) {
  return std::any_of(list, list + count, [](UINT32 id) {
    return id == DIAX_TEST_MAC_LOOPBACK || id == DIAX_TEST_PHY_LOOPBACK ||
           id == DIAX_TEST_SWITCH_LOOPBACK;
  });
}

// Everything after the open: module selection, the family's statistics
// block, the MAC address, per-test state and the family's own set-up.
HWX_STATUS SetUpOpenNode(DIAX_ADAPTER_NODE* node) {
  HwxSetAdapterAppContext(node->AdapterHandle, node);
  // Fills the node's function table from its location. It has to come before the slot checks
  // below, which read that table.
  _DiaxInitFuncPointers(&node->DeviceLocation, node);
  const DIAX_FUNCTION_TABLE& table = node->FunctionTable;
  // Both family slots used here are optional; a family that leaves one empty simply skips the
  // step.
  if (table.DiaxFuncAllocateHwStats != nullptr) table.DiaxFuncAllocateHwStats(node);
  if ((node->InitFlags & kInitFlagsReadingMac) != 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "Reading MAC address\n");
    HwxReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
  }
  // Drops a callback left over from an earlier opening of the same node. The answer is ignored,
  // since having none registered is the normal case.
  DiaxUnregisterTxRxCallback(node);
  node->CorruptedPacketData = {};
  if ((node->InitFlags & HWX_INIT_FLAG_TXRX) != 0) SetUpTransmitAndReceive(node);
  std::memset(node->LinkState, 0, sizeof(node->LinkState));
  if (table.DiaxFuncAdapterSpecificInit == nullptr) return HWX_STATUS_SUCCESS;
  // The family's status becomes the status of the whole initialisation. The adapter stays open
  // even when it is a failure, so the node still has to be released.
  return table.DiaxFuncAdapterSpecificInit(node, node->InitFlags);
}

}  // namespace

// ---------------------------------------------------------------------------
// Intrusive tests.

void DiaxSetIntrusiveTestsAllowed(BOOLEAN allowed) { IntrusiveTestsAllowed = allowed != 0; }

BOOLEAN DiaxAreIntrusiveTestsAllowed() { return IntrusiveTestsAllowed ? TRUE : FALSE; }

namespace {

// ---------------------------------------------------------------------------
// Selection.

BOOLEAN IsNetworkClass(const HWX_DEVICE_LOCATION*, const HWX_DEVICE& device) {
  return device.Class == HWX_CLASS_NETWORK;
}
BOOLEAN IsAnyDevice(const HWX_DEVICE_LOCATION*, const HWX_DEVICE&) { return TRUE; }
BOOLEAN IsSupported(const HWX_DEVICE_LOCATION* location, const HWX_DEVICE&) {
  return HwxIsSupportedDeviceLocation(location);
}
BOOLEAN IsAnvmSupported(const HWX_DEVICE_LOCATION* location, const HWX_DEVICE&) {
  return HwxIsAnvmSupportedByAdapterFamily(location);
}

// The predicates share one signature so that they fit in a table, although each looks at no more
// than one of the two arguments.
struct Selection {
  UINT32 Type;
  BOOLEAN (*Takes)(const HWX_DEVICE_LOCATION* location, const HWX_DEVICE& device);
};

// A further selection type needs one predicate and one row here; IsSelected looks rows up by Type
// and does not depend on their order.
constexpr std::array kSelections{
    Selection{DIAX_SELECT_ALL, IsAnyDevice},
    Selection{DIAX_SELECT_NETWORK_CLASS, IsNetworkClass},
    Selection{DIAX_SELECT_SUPPORTED, IsSupported},
    Selection{DIAX_SELECT_ANVM_SUPPORTED, IsAnvmSupported},
};

// An unknown selection type takes no device.
bool IsSelected(UINT32 type, const HWX_DEVICE_LOCATION& location, const HWX_DEVICE& device) {
  for (const Selection& selection : kSelections)
    if (selection.Type == type) return selection.Takes(&location, device);
  return false;
}

// DIAX_FILTER_ANY is a wildcard in the row only; the same value read from a device gets no special
// treatment.
bool FieldMatches(UINT16 rowValue, UINT16 value) {
  return rowValue == DIAX_FILTER_ANY || rowValue == value;
}

// Without a filter (no rows or a count of 0) every selected device passes.
bool PassesUserFilter(const HWX_DEVICE& device) {
  if (Global_UserAdapterFilter == nullptr || Global_UserAdapterFilterSize == 0) return true;
  // The fields within a row are joined by "and", the rows by "or". A row with vendor 0x1234 and
  // DIAX_FILTER_ANY in the other three fields passes every device of that vendor; a second row can
  // only let more devices through.
  for (UINT32 i = 0; i < Global_UserAdapterFilterSize; ++i) {
    const DIAX_ADAPTER_FILTER& row = Global_UserAdapterFilter[i];
    if (FieldMatches(row.VendorId, device.VendorId) &&
        FieldMatches(row.DeviceId, device.DeviceId) &&
        FieldMatches(row.SubVendorId, device.SubVendorId) &&
        FieldMatches(row.SubDeviceId, device.SubSystemId))
      return true;
  }
  return false;
}

// Describes (and with initialise opens) the device in a temporary node and
// appends a copy of it; false when there is no memory for the node.
bool AddScannedDevice(DIAX_ADAPTER_LIST* list, const HWX_DEVICE_LOCATION& location,
                      const HWX_DEVICE& device, BOOLEAN initialise) {
  auto* node = static_cast<DIAX_ADAPTER_NODE*>(
      _HwxAllocateMemory(sizeof(DIAX_ADAPTER_NODE), __FILE__, __LINE__));
  if (node == nullptr) return false;
  // The status is not looked at, so a device whose adapter fails to open is still listed, with a
  // null handle. The init flags are 0, so an open here neither reads the MAC address nor sets up
  // transmit and receive.
  DiaxInitializeAdapterNode(location, &device, initialise, 0, node);
  _DiaxAddAdapterToList(list, node);
  _HwxFreeMemory(node, __FILE__, __LINE__);
  return true;
}

// The device record of a scanned location; false (with the debug line) when
// it cannot be read.
bool ReadDeviceInformation(const HWX_DEVICE_LOCATION& location, HWX_DEVICE& device) {
  const HWX_STATUS status = HwxGetDeviceInformation(location, &device);
  if (status == HWX_STATUS_SUCCESS) return true;
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_LIST_SCAN, "HwxGetDeviceInformation failed %x!\n", status);
  return false;
}

HWX_DEVICE_LOCATION* AllocateLocations(UINT32 count) {
  return static_cast<HWX_DEVICE_LOCATION*>(
      _HwxAllocateMemory(count * sizeof(HWX_DEVICE_LOCATION), __FILE__, __LINE__));
}

}  // namespace

// ---------------------------------------------------------------------------
// Adapter lists.

void _DiaxScanForAdapters(UINT32 selectionType, BOOLEAN initialise, DIAX_ADAPTER_LIST* list) {
  // The old content is released first, so the list must be null or a valid list on entry, and it
  // is empty after each early return below.
  DiaxFreeAdapterList(list);
  UINT32 count = HwxGetDeviceCount();
  if (count == 0) return;
  HWX_DEVICE_LOCATION* locations = AllocateLocations(count);
  if (locations == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_LIST_SCAN,
                        "Unable to allocate memory for scanning the bus\n");
    return;
  }
  // The count goes in as the size of the array and is handed over by address; the loop below uses
  // whatever it holds after the scan.
  if (HwxScanForDevices(locations, &count) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_LIST_SCAN, "Unable to scan the bus\n");
    _HwxFreeMemory(locations, __FILE__, __LINE__);
    return;
  }
  for (UINT32 i = 0; i < count; ++i) {
    HWX_DEVICE device{};
    // One device that cannot be read is skipped and does not end the scan.
    if (!ReadDeviceInformation(locations[i], device)) continue;
    if (IsSelected(selectionType, locations[i], device) && PassesUserFilter(device))
      AddScannedDevice(list, locations[i], device, initialise);
  }
  _HwxFreeMemory(locations, __FILE__, __LINE__);
}

// Unlike the bus scan, this applies neither a selection type nor the user filter, and it opens
// each device it lists.
void _DiaxScanForVirtualAdapters(HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_LIST* list) {
  DiaxFreeAdapterList(list);
  UINT32 count = 0;
  HwxScanForEnabledVirtualDevices(handle, nullptr, &count);  // the counting call
  if (count == 0) return;
  HWX_DEVICE_LOCATION* locations = AllocateLocations(count);
  // Kept apart from count, so the size the array was allocated for is still known after the second
  // call has stored its own number.
  UINT32 listed = count;
  if (locations == nullptr ||
      HwxScanForEnabledVirtualDevices(handle, locations, &listed) != HWX_STATUS_SUCCESS) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_LIST_SCAN, "Unable to scan the bus\n");
    _HwxFreeMemory(locations, __FILE__, __LINE__);
    return;
  }
  // The array holds no more than the count it was allocated for.
  for (UINT32 i = 0; i < std::min(listed, count); ++i) {
    HWX_DEVICE device{};
    if (!ReadDeviceInformation(locations[i], device)) continue;
    // Without memory for one node the scan stops, and the devices listed so far stay in the list.
    if (!AddScannedDevice(list, locations[i], device, TRUE)) break;
  }
  _HwxFreeMemory(locations, __FILE__, __LINE__);
}

HWX_STATUS DiaxGenerateAdapterList(UINT32 selectionType, BOOLEAN initialise,
                                   DIAX_ADAPTER_LIST* list) {
  const HWX_STATUS empty = _DiaxMakeCode(DIAX_ADAPTER_LIST_NOT_GENERATED);
  _DiaxScanForAdapters(selectionType, initialise, list);
  // Success is judged by the list alone. An empty bus, a failed scan and a filter that passes
  // nothing all give the same code.
  if (*list == nullptr) return empty;
  // Sorting changes which node an index means, so numbers passed to DiaxGetNthAdapter are
  // meaningful only after this step.
  _DiaxSortAdapterList(list, _DiaxComparePciSbdf);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxSetUserAdapterFilter(const DIAX_ADAPTER_FILTER* filter, UINT32 count) {
  if (filter == Global_UserAdapterFilter || count == Global_UserAdapterFilterSize)
    return HWX_STATUS_INVALID_PARAMETER;
  // The rows are read again at each later scan, so the caller must keep them alive and in place
  // until the filter is replaced or DiaxFreeUserAdapterFilter is called.
  Global_UserAdapterFilter = filter;
  Global_UserAdapterFilterSize = count;
  return HWX_STATUS_SUCCESS;
}

// Only forgets the rows; their memory remains the caller's to free.
HWX_STATUS DiaxFreeUserAdapterFilter() {
  Global_UserAdapterFilter = nullptr;
  Global_UserAdapterFilterSize = 0;
  return HWX_STATUS_SUCCESS;
}

// Counts the index down while walking: index 2 passes two elements and returns the third. An index
// at or beyond the length runs off the end and gives null. The returned node lives inside the list
// and goes with it.
DIAX_ADAPTER_NODE* DiaxGetNthAdapter(DIAX_ADAPTER_LIST list, UINT32 index) {
  for (; list != nullptr; list = list->Next, --index)
    if (index == 0) return &list->Node;
  return nullptr;
}

UINT32 DiaxGetNumberOfAdaptersInList(DIAX_ADAPTER_LIST list) {
  UINT32 count = 0;
  for (; list != nullptr; list = list->Next) ++count;
  return count;
}

// Returns the listed node even when opening the adapter failed, because the initialisation status
// is not passed on. A caller that asked for an open adapter has to look at the node's handle.
DIAX_ADAPTER_NODE* DiaxAddDeviceLocationToList(DIAX_ADAPTER_LIST* list,
                                               HWX_DEVICE_LOCATION location, HWX_DEVICE* device,
                                               BOOLEAN initialise, UINT32 initFlags) {
  DIAX_ADAPTER_NODE* node = AllocateNode();
  if (node == nullptr) return nullptr;
  // A record that could not be read carries no signature and is then taken
  // as a 256-byte PCI record, so the buffer holds either.
  union {
    HWX_DEVICE device;
    PCI_DEVICE pci;
  } read{};
  if (device == nullptr) {
    HwxGetDeviceInformation(location, &read.device);
    device = &read.device;
  }
  DiaxInitializeAdapterNode(location, device, initialise, initFlags, node);
  return AppendAndFree(list, node);
}

DIAX_ADAPTER_NODE* DiaxAddPciLocationToList(DIAX_ADAPTER_LIST* list, HWX_DEVICE_LOCATION location,
                                            PCI_DEVICE* pci, BOOLEAN initialise, UINT32 initFlags) {
  DIAX_ADAPTER_NODE* node = AllocateNode();
  if (node == nullptr) return nullptr;
  PCI_DEVICE read{};
  if (pci == nullptr) {
    // The library fills the record as dwords, so the length is passed as a dword count, not in
    // bytes.
    HwxGetPciDeviceInformation(location, reinterpret_cast<UINT32*>(&read), kPciRecordDwords);
    pci = &read;
  }
  DiaxInitializeAdapterNode(location, pci, initialise, initFlags, node);
  return AppendAndFree(list, node);
}

void DiaxFreeAdapterList(DIAX_ADAPTER_LIST* list) {
  while (*list != nullptr) {
    // The head moves on before the element is released, so the list never starts at freed memory,
    // and it ends as null, ready for reuse.
    DIAX_ADAPTER_LIST_ELEMENT* element = *list;
    *list = element->Next;
    // Nodes that were only described, or whose open failed, hold no handle and skip the release.
    if (element->Node.AdapterHandle != nullptr) DiaxReleaseAdapter(&element->Node);
    _HwxFreeMemory(element, __FILE__, __LINE__);
  }
}

// Nodes that are not open hold a null handle, so a null argument finds the first of those.
DIAX_ADAPTER_NODE* DiaxGetAdapterNodeFromHandle(HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_LIST list) {
  for (; list != nullptr; list = list->Next)
    if (list->Node.AdapterHandle == handle) return &list->Node;
  return nullptr;
}

HWX_STATUS DiaxGenerateVirtualAdapterList(HWX_ADAPTER_HANDLE handle, DIAX_ADAPTER_LIST* list) {
  _DiaxScanForVirtualAdapters(handle, list);
  return *list != nullptr ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_ADAPTER_LIST_NOT_GENERATED);
}

DIAX_ADAPTER_LIST DiaxFindAndInitVfs(DIAX_ADAPTER_NODE* node, UINT32 count) {
  if (node == nullptr) return nullptr;
  DIAX_ADAPTER_LIST list = nullptr;
  // The scan has already opened each function, with init flags of 0. The loop below therefore
  // reopens them: DiaxInitializeAdapter releases the existing handle and opens again with
  // kVfInitFlags, which include both bits that make the node read its MAC address.
  _DiaxScanForVirtualAdapters(node->AdapterHandle, &list);
  UINT32 number = 0;
  // The count limits how many functions are reopened, not how many are listed. With five found and
  // a count of 2, the list holds five nodes, of which the first two got the new flags.
  for (DIAX_ADAPTER_LIST element = list; element != nullptr && number < count;
       element = element->Next, ++number) {
    DIAX_ADAPTER_NODE& vf = element->Node;
    const auto& slot = vf.DeviceLocation.Vf.Express;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_LIST_SCAN, " Found VF #%d at %d/%d.%d\n", number, slot.Bus,
                        slot.Device, slot.Function);
    // A failure is only logged and the loop goes on, so the caller has to check the nodes one by
    // one. The returned list is the caller's to free with DiaxFreeAdapterList.
    const HWX_STATUS status = DiaxInitializeAdapter(kVfInitFlags, &vf);
    if (status != HWX_STATUS_SUCCESS)
      HwxMaskedDebugPrint(DIAX_DEBUG_MASK_LIST_SCAN,
                          " Couldn't init VF adapter #%d. Failed code 0x%08x, %s", number, status,
                          HwxGetStatusCodeDescription(status));
  }
  return list;
}

// ---------------------------------------------------------------------------
// Nodes.

HWX_STATUS DiaxGenerateAdapterNode(const HWX_DEVICE_LOCATION* location, DIAX_ADAPTER_NODE* node) {
  // The node is wiped right after this check, so it must not hold an open adapter on entry: its
  // handle and memory would be lost without a release.
  if (location == nullptr || node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *node = {};
  auto* device =
      static_cast<HWX_DEVICE*>(_HwxAllocateMemory(sizeof(HWX_DEVICE), __FILE__, __LINE__));
  auto* pci = static_cast<PCI_DEVICE*>(_HwxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
  // Stands as the answer when either buffer could not be allocated.
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  if (device != nullptr && pci != nullptr) {
    const void* record = device;
    if (HwxIsDeviceLocationAHwxDeviceLocation(location)) {
      HwxGetDeviceInformation(*location, device);
    } else {
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci), kPciRecordDwords);
      record = pci;
    }
    // Describes the device without opening it. The records are copied into the node, which is why
    // both buffers can be freed straight afterwards.
    status = DiaxInitializeAdapterNode(*location, record, FALSE, 0, node);
  }
  _HwxFreeMemory(device, __FILE__, __LINE__);
  _HwxFreeMemory(pci, __FILE__, __LINE__);
  return status;
}

HWX_STATUS DiaxInitializeAdapterNode(HWX_DEVICE_LOCATION location, const void* device,
                                     BOOLEAN initialise, UINT32 initFlags,
                                     DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Stored before anything else, because OpenAdapter and SetUpOpenNode take the flags from the
  // node.
  node->InitFlags = initFlags;
  // A location with Reserved at 0 does not replace the one the node already has.
  if (location.Reserved != 0) node->DeviceLocation = location;
  const bool deviceRecordValid = StoreDeviceRecord(device, node);
  if (!initialise) return HWX_STATUS_SUCCESS;

  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "DIAX Initializing adapter\n");
  // A node can be initialised again without an explicit release. The old handle, statistics and
  // packet store go first, as the set-up below overwrites their pointers.
  if (node->AdapterHandle != nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "Adapter needs to be released first\n");
    DiaxReleaseAdapter(node);
  }
  const HWX_STATUS status = OpenAdapter(deviceRecordValid, node);
  if (status != HWX_STATUS_SUCCESS) return status;
  return SetUpOpenNode(node);
}

// Reopens a node that is already described: it passes the node's own location and no record, so
// what an earlier call stored is used again.
HWX_STATUS DiaxInitializeAdapter(UINT32 initFlags, DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return DiaxInitializeAdapterNode(node->DeviceLocation, nullptr, TRUE, initFlags, node);
}

void DiaxSetExtendedInterruptCapabilities(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return;
  node->MsiXVectorCount = 0;
  UINT32 vectorMask = 0;
  // Shared by both queries. The status is tested first each time, so a value left by the MSI-X
  // query is not consulted when the MSI query fails.
  BOOLEAN present = FALSE;
  if (HwxGetMsiXCapabilities(node->AdapterHandle, &vectorMask, &node->MsiXTableAddress,
                             &node->MsiXTableOffset, &node->MsiXCapabilityOffset,
                             &present) == HWX_STATUS_SUCCESS &&
      present)
    SetUpMsiXVectors(node, vectorMask);
  if (HwxGetMsiCapabilities(node->AdapterHandle, &node->MsiCapabilityOffset, &present) ==
          HWX_STATUS_SUCCESS &&
      present)
    node->MsiTargetPage = _HwxAllocateMemoryNonPaged(
        kTargetPageSize, kTargetPageSize, &node->MsiTargetPhysicalAddress, __FILE__, __LINE__);
}

HWX_STATUS DiaxReleaseAdapter(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxFreeMemory(node->HardwareStats, __FILE__, __LINE__);
  node->HardwareStats = nullptr;
  // A failure is remembered but does not stop the clean-up; the node's memory is given back either
  // way. Each pointer is cleared after its free, so a later release or initialisation does not
  // meet a stale one.
  const HWX_STATUS status = HwxReleaseAdapter(node->AdapterHandle);
  node->AdapterHandle = nullptr;
  _HwxFreeMemory(node->PacketInfo, __FILE__, __LINE__);
  node->PacketInfo = nullptr;
  _DiaxFreeRegisterScriptStructure(node);
  _HwxFreeMemory(node->RxQueueStats, __FILE__, __LINE__);
  node->RxQueueStats = nullptr;
  // Any library failure is reduced to one code; the original status is not passed on.
  return status == HWX_STATUS_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------
// Supported tests.

HWX_STATUS DiaxGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  if (node == nullptr || count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // A null list asks for the size: the caller learns the largest number of entries and is told to
  // come back with a buffer.
  if (list == nullptr) {
    *count = DIAX_MAX_SUPPORTED_TESTS;
    return HWX_STATUS_NOT_ENOUGH_SPACE;
  }
  if (HwxIsDriverlessMode()) {
    WriteDriverlessTests(node, *count, list);
    return HWX_STATUS_INVALID_PARAMETER;
  }
  const DIAX_FUNC_GET_SUPPORTED_TESTS slot = node->FunctionTable.DiaxFuncGetSupportedTests;
  if (slot == nullptr) return HWX_STATUS_NOT_IMPLEMENTED;
  // Saved because the slot replaces *count with the number it wrote. With room for 10 and four ids
  // listed, one of them a PHY loopback, the preconfigured loopback can become the fifth; with room
  // for 4 the list stays as it is.
  const UINT32 capacity = *count;
  const HWX_STATUS status = slot(node, count, list);
  // The preconfigured loopback joins only where the list has room for it,
  // and once: a family may list it itself.
  if (status == HWX_STATUS_SUCCESS && *count >= 1 && *count < capacity &&
      *count < DIAX_MAX_SUPPORTED_TESTS && ListsLoopback(list, *count) &&
      std::find(list, list + *count, DIAX_TEST_LOOPBACK) == list + *count)
    list[(*count)++] = DIAX_TEST_LOOPBACK;
  return status;
}

BOOLEAN DiaxIsTestSupported(DIAX_ADAPTER_NODE* node, UINT32 testId) {
  std::array<UINT32, DIAX_MAX_SUPPORTED_TESTS> list{};
  UINT32 count = list.size();
  // The status is not consulted, since in driverless mode the ids are written although the answer
  // is not success. The count then still covers the whole array, so the search finds them.
  DiaxGetSupportedTests(node, &count, list.data());
  // Keeps the search inside the array whatever number the family reports.
  const UINT32 listed = std::min<UINT32>(count, list.size());
  return std::find(list.begin(), list.begin() + listed, testId) != list.begin() + listed;
}

// ---------------------------------------------------------------------------
// Accessors.

HWX_ADAPTER_HANDLE DiaxGetAdapterHandle(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->AdapterHandle : nullptr;
}
// Points into the node, so it is valid only as long as the node. The bytes are read from the
// adapter only when the init flags ask for it.
UINT8* DiaxGetPermanentNetAddress(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->MacAddress : nullptr;
}
HWX_DEVICE_LOCATION* DiaxGetDeviceLocationStruct(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? &node->DeviceLocation : nullptr;
}
PCI_DEVICE* DiaxGetDeviceInfoStruct(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? &node->PciDevice : nullptr;
}
DIAX_DIAGS_STATS* DiaxGetDiagsStatsStruct(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? &node->DiagsStats : nullptr;
}
// Null until the family allocates its block during initialisation, and null again after
// DiaxReleaseAdapter.
void* DiaxGetHardwareStatsStruct(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->HardwareStats : nullptr;
}
UINT32 DiaxGetHwxInitFlags(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->InitFlags : 0;
}
UINT32 DiaxGetCurrentTestStatus(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? static_cast<UINT32>(node->TestStatus) : 0;
}
// The node must not be null here. The bytes are zeroed each time the adapter is opened
// successfully.
UINT8* DiaxGetCachedLinkState(DIAX_ADAPTER_NODE* node) { return node->LinkState; }
DIAX_CORRUPTED_PACKET_DATA* DiaxGetCorruptedPacketData(DIAX_ADAPTER_NODE* node) {
  // Only a value of exactly 1 counts as a stored packet; otherwise the caller gets null instead of
  // an empty record.
  if (node == nullptr || node->CorruptedPacketData.IsStored != 1) return nullptr;
  return &node->CorruptedPacketData;
}

// ---------------------------------------------------------------------------
// The multi-adapter list.

DIAX_TXRX_LIST_ENTRY* DiaxGetAdapterMultiTxrxList() { return Global_AdapterTxrxList; }
// The number of entries in use, not the fixed capacity of the array.
UINT32 DiaxGetAdapterMultiTxrxListSize() { return Global_TxRxAdapterCount; }

HWX_STATUS DiaxClearTxRxList() {
  for (DIAX_TXRX_LIST_ENTRY& entry : Global_AdapterTxrxList) entry = {};
  Global_TxRxAdapterCount = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxAddAdapterToTxRxList(DIAX_ADAPTER_NODE* node, const UINT8* macAddress, UINT32 role) {
  if (node == nullptr || macAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Checked before the index is taken, so a full list is left unchanged and the write below stays
  // inside the array.
  if (Global_TxRxAdapterCount == DIAX_TXRX_LIST_SIZE) return _DiaxMakeCode(DIAX_TXRX_LIST_FULL);
  // Takes the next free entry and counts it in one step: with a count of 2, entry 2 is filled and
  // the count becomes 3.
  DIAX_TXRX_LIST_ENTRY& entry = Global_AdapterTxrxList[Global_TxRxAdapterCount++];
  // Only the pointer is kept, so the node has to outlive its entry, while the MAC address is
  // copied and may go.
  entry.Node = node;
  std::memcpy(entry.MacAddress, macAddress, sizeof(entry.MacAddress));
  entry.Role = role;
  entry.NoLink = 0;
  return HWX_STATUS_SUCCESS;
}

// ---------------------------------------------------------------------------
// The periodic callback.

HWX_STATUS DiaxRegisterTxRxCallback(DIAX_ADAPTER_NODE* node, HWX_TIMER_CALLBACK callback,
                                    UINT32 intervalMilliseconds, void* context) {
  // An interval of 0 is refused because a nonzero interval is what marks a callback as registered
  // in the node.
  if (node == nullptr || callback == nullptr || intervalMilliseconds == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  if (node->TxRxCallback.IntervalMilliseconds != 0)
    return _DiaxMakeCode(DIAX_CALLBACK_NOT_REGISTERED);
  node->TxRxCallback = {intervalMilliseconds, callback, 0, context};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxUnregisterTxRxCallback(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  // Worked out before the block is cleared, since the clearing wipes the very fields it reads. The
  // block ends empty in both cases.
  const bool registered =
      node->TxRxCallback.IntervalMilliseconds != 0 && node->TxRxCallback.Callback != nullptr;
  node->TxRxCallback = {};
  return registered ? HWX_STATUS_SUCCESS : _DiaxMakeCode(DIAX_CALLBACK_NOT_REGISTERED);
}

// ---------------------------------------------------------------------------
// The transmit/receive parameter block.

DIAX_TXRX_PARAMETERS* DiaxAllocateTxrxParametersStructure(BOOLEAN defaults) {
  // The allocator hands out zeroed memory.
  auto* parameters = static_cast<DIAX_TXRX_PARAMETERS*>(
      _HwxAllocateMemory(sizeof(DIAX_TXRX_PARAMETERS), __FILE__, __LINE__));
  // Without defaults the block is returned with all fields at 0, and a failed allocation is passed
  // on as null. The block becomes the caller's.
  if (parameters == nullptr || !defaults) return parameters;
  parameters->ClearStatsCounts = TRUE;
  parameters->PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  return parameters;
}
