// The diagnostics front end: adapter lists, node initialisation and release,
// the node accessors, the multi-adapter list, the node's periodic callback,
// the transmit/receive parameter block and the function table's wrappers.
#include "diax/diaxapi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxdiag.h"
#include "diaxfeature.h"
#include "diaxhlpr.h"
#include "diaxpacket.h"
#include "diaxpacket_builder.h"
#include "hwxdiax_i.h"
#include "ieee.h"

const DIAX_ADAPTER_FILTER* Global_UserAdapterFilter = nullptr;
UINT32 Global_UserAdapterFilterSize = 0;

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

DIAX_ADAPTER_NODE* AllocateNode() {
  return static_cast<DIAX_ADAPTER_NODE*>(
      _HwxAllocateMemory(sizeof(DIAX_ADAPTER_NODE), __FILE__, __LINE__));
}

// Appends a copy of the temporary node, which is then freed.
DIAX_ADAPTER_NODE* AppendAndFree(DIAX_ADAPTER_LIST* list, DIAX_ADAPTER_NODE* node) {
  DIAX_ADAPTER_NODE* added = _DiaxAddAdapterToList(list, node);
  _HwxFreeMemory(node, __FILE__, __LINE__);
  return added;
}

// Takes the given device record into the node; answers whether the node's
// HWX_DEVICE record is valid.
bool StoreDeviceRecord(const void* device, DIAX_ADAPTER_NODE* node) {
  if (device == nullptr) return HwxIsDeviceLocationAHwxDeviceLocation(&node->DeviceLocation);
  if (HwxIsDeviceAHwxDevice(device)) {
    std::memcpy(&node->HwxDevice, device, sizeof(HWX_DEVICE));
    HwxGetPciDeviceFromHwxDevice(&node->HwxDevice, &node->PciDevice);
    return true;
  }
  std::memcpy(&node->PciDevice, device, sizeof(PCI_DEVICE));
  return false;
}

// Opens the node's adapter. On failure the library may still have handed out
// an adapter record, which goes back before the handle is cleared.
HWX_STATUS OpenAdapter(bool deviceRecordValid, DIAX_ADAPTER_NODE* node) {
  void* record = deviceRecordValid ? static_cast<void*>(&node->HwxDevice)
                                   : static_cast<void*>(&node->PciDevice);
  const HWX_STATUS status =
      HwxInitializeAdapter(node->DeviceLocation, record, &node->AdapterHandle, node->InitFlags);
  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "HwxInitializeAdapter returns %x\n", status);
  if (status != HWX_STATUS_SUCCESS) {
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
  const UINT32 queues = HwxGetRxQueueCount(node->AdapterHandle);
  node->RxQueueStats = static_cast<DIAX_RX_QUEUE_STATS*>(
      _HwxAllocateMemory(queues * sizeof(DIAX_RX_QUEUE_STATS), __FILE__, __LINE__));
}

// The init flags of the virtual functions that DiaxFindAndInitVfs opens.
constexpr UINT32 kVfInitFlags = 0xFF000000;

// ---------------------------------------------------------------------------
// Interrupt capabilities.

constexpr UINT32 kTargetPageSize = 4096;
constexpr UINT32 kVectorSlotSize = 4;

// One record per set bit of the vector mask, ascending, each with its slot in
// the target page; the vector count stays 0 without memory for the records
// or the page.
void SetUpMsiXVectors(DIAX_ADAPTER_NODE* node, UINT32 vectorMask) {
  const UINT32 vectors = static_cast<UINT32>(std::popcount(vectorMask));
  node->MsiXVectors = static_cast<DIAX_MSIX_VECTOR*>(
      _HwxAllocateMemory(vectors * sizeof(DIAX_MSIX_VECTOR), __FILE__, __LINE__));
  if (node->MsiXVectors == nullptr) return;
  UINT64 pagePhysical = 0;
  node->MsiXTargetPage = _HwxAllocateMemoryNonPaged(kTargetPageSize, kTargetPageSize, &pagePhysical,
                                                    __FILE__, __LINE__);
  if (node->MsiXTargetPage == nullptr) {
    _HwxFreeMemory(node->MsiXVectors, __FILE__, __LINE__);
    node->MsiXVectors = nullptr;
    return;
  }
  auto* slots = static_cast<UINT32*>(node->MsiXTargetPage);
  UINT32 k = 0;
  for (UINT32 rest = vectorMask; rest != 0; rest &= rest - 1, ++k) {
    const UINT32 bit = rest & ~(rest - 1);
    node->MsiXVectors[k] = {pagePhysical + k * kVectorSlotSize, slots + k, ~bit, bit};
  }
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
  const bool is40G = HwxModuleIsSupportedDevice(&node->DeviceLocation, k40GModule);
  std::array<UINT32, 3> tests{};
  UINT32 count = 0;
  if (!is40G || (node->InitFlags & kInitFlagBit28) != 0) {
    tests[count++] = DIAX_TEST_EEPROM;
    tests[count++] = DIAX_TEST_REGISTER;
  }
  if (!is40G) tests[count++] = DIAX_TEST_FIFO;
  std::copy_n(tests.begin(), std::min(count, capacity), list);
}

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
  _DiaxInitFuncPointers(&node->DeviceLocation, node);
  const DIAX_FUNCTION_TABLE& table = node->FunctionTable;
  if (table.DiaxFuncAllocateHwStats != nullptr) table.DiaxFuncAllocateHwStats(node);
  if ((node->InitFlags & kInitFlagsReadingMac) != 0) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "Reading MAC address\n");
    HwxReadAdapterMacAddress(node->AdapterHandle, node->MacAddress);
  }
  DiaxUnregisterTxRxCallback(node);
  node->CorruptedPacketData = {};
  if ((node->InitFlags & HWX_INIT_FLAG_TXRX) != 0) SetUpTransmitAndReceive(node);
  std::memset(node->LinkState, 0, sizeof(node->LinkState));
  if (table.DiaxFuncAdapterSpecificInit == nullptr) return HWX_STATUS_SUCCESS;
  return table.DiaxFuncAdapterSpecificInit(node, node->InitFlags);
}

}  // namespace

// ---------------------------------------------------------------------------
// Intrusive tests.

void DiaxSetIntrusiveTestsAllowed(BOOLEAN allowed) { IntrusiveTestsAllowed = allowed != 0; }

BOOLEAN DiaxAreIntrusiveTestsAllowed() { return IntrusiveTestsAllowed ? TRUE : FALSE; }

// ---------------------------------------------------------------------------
// Adapter lists.

HWX_STATUS DiaxGenerateAdapterList(UINT32 selectionType, BOOLEAN initialise,
                                   DIAX_ADAPTER_LIST* list) {
  const HWX_STATUS empty = _DiaxMakeCode(DIAX_ADAPTER_LIST_NOT_GENERATED);
  _DiaxScanForAdapters(selectionType, initialise, list);
  if (*list == nullptr) return empty;
  _DiaxSortAdapterList(list, _DiaxComparePciSbdf);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxSetUserAdapterFilter(const DIAX_ADAPTER_FILTER* filter, UINT32 count) {
  if (filter == Global_UserAdapterFilter || count == Global_UserAdapterFilterSize)
    return HWX_STATUS_INVALID_PARAMETER;
  Global_UserAdapterFilter = filter;
  Global_UserAdapterFilterSize = count;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxFreeUserAdapterFilter() {
  Global_UserAdapterFilter = nullptr;
  Global_UserAdapterFilterSize = 0;
  return HWX_STATUS_SUCCESS;
}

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
    HwxGetPciDeviceInformation(location, reinterpret_cast<UINT32*>(&read), kPciRecordDwords);
    pci = &read;
  }
  DiaxInitializeAdapterNode(location, pci, initialise, initFlags, node);
  return AppendAndFree(list, node);
}

void DiaxFreeAdapterList(DIAX_ADAPTER_LIST* list) {
  while (*list != nullptr) {
    DIAX_ADAPTER_LIST_ELEMENT* element = *list;
    *list = element->Next;
    if (element->Node.AdapterHandle != nullptr) DiaxReleaseAdapter(&element->Node);
    _HwxFreeMemory(element, __FILE__, __LINE__);
  }
}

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
  _DiaxScanForVirtualAdapters(node->AdapterHandle, &list);
  UINT32 number = 0;
  for (DIAX_ADAPTER_LIST element = list; element != nullptr && number < count;
       element = element->Next, ++number) {
    DIAX_ADAPTER_NODE& vf = element->Node;
    const auto& slot = vf.DeviceLocation.Vf.Express;
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_LIST_SCAN, " Found VF #%d at %d/%d.%d\n", number, slot.Bus,
                        slot.Device, slot.Function);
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
  if (location == nullptr || node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  *node = {};
  auto* device =
      static_cast<HWX_DEVICE*>(_HwxAllocateMemory(sizeof(HWX_DEVICE), __FILE__, __LINE__));
  auto* pci = static_cast<PCI_DEVICE*>(_HwxAllocateMemory(sizeof(PCI_DEVICE), __FILE__, __LINE__));
  HWX_STATUS status = HWX_STATUS_INVALID_PARAMETER;
  if (device != nullptr && pci != nullptr) {
    const void* record = device;
    if (HwxIsDeviceLocationAHwxDeviceLocation(location)) {
      HwxGetDeviceInformation(*location, device);
    } else {
      HwxGetPciDeviceInformation(*location, reinterpret_cast<UINT32*>(pci), kPciRecordDwords);
      record = pci;
    }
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
  node->InitFlags = initFlags;
  if (location.Reserved != 0) node->DeviceLocation = location;
  const bool deviceRecordValid = StoreDeviceRecord(device, node);
  if (!initialise) return HWX_STATUS_SUCCESS;

  HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "DIAX Initializing adapter\n");
  if (node->AdapterHandle != nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_NODE_INIT, "Adapter needs to be released first\n");
    DiaxReleaseAdapter(node);
  }
  const HWX_STATUS status = OpenAdapter(deviceRecordValid, node);
  if (status != HWX_STATUS_SUCCESS) return status;
  return SetUpOpenNode(node);
}

HWX_STATUS DiaxInitializeAdapter(UINT32 initFlags, DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return DiaxInitializeAdapterNode(node->DeviceLocation, nullptr, TRUE, initFlags, node);
}

void DiaxSetExtendedInterruptCapabilities(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return;
  node->MsiXVectorCount = 0;
  UINT32 vectorMask = 0;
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
  const HWX_STATUS status = HwxReleaseAdapter(node->AdapterHandle);
  node->AdapterHandle = nullptr;
  _HwxFreeMemory(node->PacketInfo, __FILE__, __LINE__);
  node->PacketInfo = nullptr;
  _DiaxFreeRegisterScriptStructure(node);
  _HwxFreeMemory(node->RxQueueStats, __FILE__, __LINE__);
  node->RxQueueStats = nullptr;
  return status == HWX_STATUS_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
}

// ---------------------------------------------------------------------------
// Supported tests.

HWX_STATUS DiaxGetSupportedTests(DIAX_ADAPTER_NODE* node, UINT32* count, UINT32* list) {
  if (node == nullptr || count == nullptr) return HWX_STATUS_INVALID_PARAMETER;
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
  DiaxGetSupportedTests(node, &count, list.data());
  const UINT32 listed = std::min<UINT32>(count, list.size());
  return std::find(list.begin(), list.begin() + listed, testId) != list.begin() + listed;
}

// ---------------------------------------------------------------------------
// Accessors.

HWX_ADAPTER_HANDLE DiaxGetAdapterHandle(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->AdapterHandle : nullptr;
}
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
void* DiaxGetHardwareStatsStruct(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->HardwareStats : nullptr;
}
UINT32 DiaxGetHwxInitFlags(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? node->InitFlags : 0;
}
UINT32 DiaxGetCurrentTestStatus(DIAX_ADAPTER_NODE* node) {
  return node != nullptr ? static_cast<UINT32>(node->TestStatus) : 0;
}
UINT8* DiaxGetCachedLinkState(DIAX_ADAPTER_NODE* node) { return node->LinkState; }
DIAX_CORRUPTED_PACKET_DATA* DiaxGetCorruptedPacketData(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr || node->CorruptedPacketData.IsStored != 1) return nullptr;
  return &node->CorruptedPacketData;
}

// ---------------------------------------------------------------------------
// The multi-adapter list.

DIAX_TXRX_LIST_ENTRY* DiaxGetAdapterMultiTxrxList() { return Global_AdapterTxrxList; }
UINT32 DiaxGetAdapterMultiTxrxListSize() { return Global_TxRxAdapterCount; }

HWX_STATUS DiaxClearTxRxList() {
  for (DIAX_TXRX_LIST_ENTRY& entry : Global_AdapterTxrxList) entry = {};
  Global_TxRxAdapterCount = 0;
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxAddAdapterToTxRxList(DIAX_ADAPTER_NODE* node, const UINT8* macAddress, UINT32 role) {
  if (node == nullptr || macAddress == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  if (Global_TxRxAdapterCount == DIAX_TXRX_LIST_SIZE) return _DiaxMakeCode(DIAX_TXRX_LIST_FULL);
  DIAX_TXRX_LIST_ENTRY& entry = Global_AdapterTxrxList[Global_TxRxAdapterCount++];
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
  if (node == nullptr || callback == nullptr || intervalMilliseconds == 0)
    return HWX_STATUS_INVALID_PARAMETER;
  if (node->TxRxCallback.IntervalMilliseconds != 0)
    return _DiaxMakeCode(DIAX_CALLBACK_NOT_REGISTERED);
  node->TxRxCallback = {intervalMilliseconds, callback, 0, context};
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxUnregisterTxRxCallback(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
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
  if (parameters == nullptr || !defaults) return parameters;
  parameters->ClearStatsCounts = TRUE;
  parameters->PacketFormat = DIAX_DEFAULT_PACKET_FORMAT;
  return parameters;
}

// ---------------------------------------------------------------------------
// The function table's wrappers: one rule each over the shared body.

namespace {

using Table = DIAX_FUNCTION_TABLE;

constexpr UINT32 kStatus = DIAX_SLOT_STATUS;
constexpr UINT32 kTraced = DIAX_SLOT_TRACE;
constexpr UINT32 kStatusTraced = DIAX_SLOT_STATUS | DIAX_SLOT_TRACE;
// The tests that need the adapter in a known state.
constexpr UINT32 kReadyTest = DIAX_SLOT_STATUS | DIAX_SLOT_RESET | DIAX_SLOT_NOT_READY;
constexpr UINT32 kArg0 = DiaxCheckedArgument(0);

constexpr DIAX_SLOT_RULE Plain(UINT32 checked = 0) {
  return {DIAX_SLOT_PLAIN, checked, nullptr, nullptr, 0, nullptr};
}
constexpr DIAX_SLOT_RULE Named(UINT32 behaviour, const CHAR* testName, UINT32 checked = 0) {
  return {behaviour, checked, testName, nullptr, 0, nullptr};
}
constexpr DIAX_SLOT_RULE AfterLine(const CHAR* line, UINT32 mask, UINT32 checked = 0) {
  return {DIAX_SLOT_PLAIN, checked, nullptr, line, mask, nullptr};
}

constexpr DIAX_SLOT_RULE kPlain = Plain();
constexpr DIAX_SLOT_RULE kFirstChecked = Plain(kArg0);
constexpr DIAX_SLOT_RULE kMrxStatus =
    Plain(kArg0 | DiaxCheckedArgument(1) | DiaxCheckedArgument(2));
// The slot gets the mode before the caller's stop flag, which must be given
// and not yet raised.
constexpr DIAX_SLOT_RULE kExtendedLoopback{
    DIAX_SLOT_REFUSE_RAISED_STOP, DiaxCheckedArgument(1), nullptr, nullptr, 0, nullptr};
constexpr DIAX_SLOT_RULE kRxFilter{
    DIAX_SLOT_REFUSE_RAISED_STOP, kArg0, nullptr, nullptr, 0, nullptr};
constexpr DIAX_SLOT_RULE kEee = Plain(DiaxCheckedArgument(1));
constexpr DIAX_SLOT_RULE kTunnelFilters =
    AfterLine("\nSetting device filters for cloud traffic\n", DIAX_DEBUG_MASK_TEST_ENTRY);
constexpr DIAX_SLOT_RULE kPushMode = AfterLine("DiaxTestPushMode\n", DIAX_DEBUG_MASK_TEST, kArg0);

constexpr DIAX_SLOT_RULE kFlashSecurity = Named(kStatusTraced, "Flash Security");
constexpr DIAX_SLOT_RULE kMrx = Named(kTraced, "MRX");
constexpr DIAX_SLOT_RULE kFirmwareInterface = Named(kTraced, "Firmware Interface");
constexpr DIAX_SLOT_RULE kMsiXInterrupt = Named(kStatusTraced, "MSI-X Interrupt");
constexpr DIAX_SLOT_RULE kInterrupt = Named(kStatusTraced, "Interrupt");
constexpr DIAX_SLOT_RULE kExternalLoopback =
    Named(kStatusTraced | DIAX_SLOT_CLEAR_STATISTICS, "External Loopback");
constexpr DIAX_SLOT_RULE kEeprom = Named(kReadyTest | kTraced, "EEPROM");
constexpr DIAX_SLOT_RULE kShadowRam = Named(kReadyTest | kTraced, "Shadow RAM");
constexpr DIAX_SLOT_RULE kFifo = Named(kReadyTest | DIAX_SLOT_STOP | kTraced, "FIFO");
constexpr DIAX_SLOT_RULE kRegisters{kReadyTest | DIAX_SLOT_STOP | kTraced,
                                    0,
                                    "Register",
                                    nullptr,
                                    0,
                                    "Resetting adapter to put it into a known state\n"};
constexpr DIAX_SLOT_RULE kModem = Named(kReadyTest | DIAX_SLOT_STOP, nullptr);
constexpr DIAX_SLOT_RULE kIpSecurity = Named(kReadyTest | DIAX_SLOT_STOP, nullptr);
constexpr DIAX_SLOT_RULE kQavBandwidth1Q = Named(kReadyTest | kTraced, "QAV-SR for 1 queue");
constexpr DIAX_SLOT_RULE kQavBandwidth2Q = Named(kReadyTest | kTraced, "QAV-SR for 2 queues");
constexpr DIAX_SLOT_RULE kQavPriority = Named(kReadyTest | kTraced, "QAV Priority");
constexpr DIAX_SLOT_RULE kQavFetchConst = Named(kReadyTest | kTraced, "QAV Constant Fetch Time");
constexpr DIAX_SLOT_RULE kDmac =
    Named(kStatusTraced | DIAX_SLOT_RESET | DIAX_SLOT_RESET_REFUSES, "DMA Coalescing");
// The reset's answer is not looked at.
constexpr DIAX_SLOT_RULE kPacketMemory = Named(DIAX_SLOT_RESET, nullptr);
constexpr DIAX_SLOT_RULE kTdr = Named(kStatus | DIAX_SLOT_RESET | DIAX_SLOT_STOP, nullptr);

// The Qav tests' ids, which the one slot receives first.
constexpr UINT32 kQavBandwidth1QTest = 51;
constexpr UINT32 kQavBandwidth2QTest = 52;
constexpr UINT32 kQavPriorityTest = 53;
constexpr UINT32 kQavFetchConstTest = 54;

}  // namespace

HWX_STATUS DiaxCalculateCurrentWireSpeed(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncCalculateCurrentWireSpeed, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxGetTotalBytesReceived(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  return _DiaxCallSlot<&Table::DiaxFuncGetTotalBytesReceived, kFirstChecked>(node, nullptr, bytes);
}
HWX_STATUS DiaxGetTotalBytesTransmitted(DIAX_ADAPTER_NODE* node, UINT64* bytes) {
  return _DiaxCallSlot<&Table::DiaxFuncGetTotalBytesTransmitted, kFirstChecked>(node, nullptr,
                                                                                bytes);
}
HWX_STATUS DiaxPreconfiguredExtendedMacLoopbackTest(DIAX_ADAPTER_NODE* node,
                                                    DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest, kExtendedLoopback>(
      node, stopFlag, DIAX_PRECONFIGURED_MAC_LOOPBACK, stopFlag);
}
HWX_STATUS DiaxPreconfiguredExtendedPhyLoopbackTest(DIAX_ADAPTER_NODE* node,
                                                    DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredExtendedLoopbackTest, kExtendedLoopback>(
      node, stopFlag, DIAX_PRECONFIGURED_PHY_LOOPBACK, stopFlag);
}
BOOLEAN DiaxIsDesSupported(DIAX_ADAPTER_NODE* node, UINT32 cipherType) {
  if (node == nullptr || node->FunctionTable.DiaxFuncIsDesSupported == nullptr) return FALSE;
  return node->FunctionTable.DiaxFuncIsDesSupported(node, cipherType);
}
HWX_STATUS DiaxGetCableQuality(DIAX_ADAPTER_NODE* node, UINT32* quality,
                               DIAX_CABLE_RESULT* result) {
  return _DiaxCallSlot<&Table::DiaxFuncGetCableQuality, kFirstChecked>(node, nullptr, quality,
                                                                       result);
}
HWX_STATUS DiaxGetMrxStatus(DIAX_ADAPTER_NODE* node, UINT32* state, UINT32* code,
                            UINT32* firmwareCodes) {
  const HWX_STATUS status = _DiaxCallSlot<&Table::DiaxFuncGetMrxStatus, kMrxStatus>(
      node, nullptr, state, code, firmwareCodes);
  if (status == HWX_STATUS_NOT_IMPLEMENTED) {
    // Without the family's engine: not running, and no firmware codes.
    *state = 0;
    *code = 1;
    *firmwareCodes = 0;
  }
  return status;
}
HWX_STATUS DiaxTestTripgateFilter(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncTestTripgateFilter, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxGetIeeeStats(DIAX_ADAPTER_NODE* node, DIAX_IEEE_STATS* stats) {
  return _DiaxCallSlot<&Table::DiaxFuncGetIeeeStats, kFirstChecked>(node, nullptr, stats);
}
HWX_STATUS DiaxSetMacAddressPacketClassification(DIAX_ADAPTER_NODE* node, UINT32 classification,
                                                 BOOLEAN enable) {
  return _DiaxCallSlot<&Table::DiaxFuncSetMacAddressPacketClassification, kPlain>(
      node, nullptr, classification, enable);
}
HWX_STATUS DiaxTestPhyPowerDown(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestPhyPowerDown, kPlain>(node, nullptr);
}
HWX_STATUS DiaxTestLinkDisconnect(DIAX_ADAPTER_NODE* node, BOOLEAN prepare, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncTestLinkDisconnect, kPlain>(node, nullptr, prepare, value);
}
HWX_STATUS DiaxTestIov(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestIov, kFirstChecked>(node, stopFlag, stopFlag);
}
HWX_STATUS DiaxPreconfiguredRxFilterTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredRxFilterTest, kRxFilter>(node, stopFlag,
                                                                             stopFlag);
}
HWX_STATUS DiaxTestFanFailure(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestFanFailure, kPlain>(node, nullptr);
}
HWX_STATUS DiaxCheckHwAlarm(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncCheckHwAlarm, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxTestOverheatingAlarms(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestOverheatingAlarms, kPlain>(node, nullptr);
}
HWX_STATUS DiaxTestEee(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                       DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestEee, kEee>(node, stopFlag, settings, stopFlag);
}
HWX_STATUS DiaxPreconfiguredPeBasicTest(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredPeBasicTest, kPlain>(node, nullptr);
}
HWX_STATUS DiaxTestAutoload(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncTestAutoload, kPlain>(node, nullptr, value);
}
HWX_STATUS DiaxPreconfiguredIwarpLoopbackTest(DIAX_ADAPTER_NODE* node, void* value) {
  return _DiaxCallSlot<&Table::DiaxFuncPreconfiguredIwarpLoopbackTest, kPlain>(node, nullptr,
                                                                               value);
}
HWX_STATUS DiaxConfigureFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                  DIAX_TXRX_PARAMETERS* parameters) {
  return _DiaxCallSlot<&Table::DiaxFuncConfigureFiltersForTunneledPackets, kTunnelFilters>(
      node, nullptr, tunnelType, parameters);
}
HWX_STATUS DiaxCleanUpFiltersForTunneledPackets(DIAX_ADAPTER_NODE* node, UINT32 tunnelType,
                                                DIAX_TXRX_PARAMETERS* parameters) {
  return _DiaxCallSlot<&Table::DiaxFuncCleanUpFiltersForTunneledPackets, kTunnelFilters>(
      node, nullptr, tunnelType, parameters);
}
HWX_STATUS DiaxTestPushMode(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestPushMode, kPushMode>(node, stopFlag, stopFlag);
}
HWX_STATUS DiaxGetBasicHwStats(DIAX_ADAPTER_NODE* node, DIAX_BASIC_HW_STATS* stats) {
  if (node == nullptr || stats == nullptr) return HWX_STATUS_STATUS_NOT_SET;
  return _DiaxCallSlot<&Table::DiaxFuncGetBasicHwStats, kPlain>(node, nullptr, stats);
}
HWX_STATUS DiaxTestFlashSecurity(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestFlashSecurity, kFlashSecurity>(node, nullptr);
}
HWX_STATUS DiaxTestMrx(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestMrx, kMrx>(node, nullptr);
}
HWX_STATUS DiaxTestFirmwareInterface(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestFirmwareInterface, kFirmwareInterface>(node, nullptr);
}
HWX_STATUS DiaxTestAdapterMsiXInterrupt(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestAdapterMsiXInterrupt, kMsiXInterrupt>(node, nullptr);
}
HWX_STATUS DiaxTestAdapterInterrupt(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestAdapterInterrupt, kInterrupt>(node, nullptr);
}
HWX_STATUS DiaxTestExternalLoopback(DIAX_ADAPTER_NODE* node,
                                    DIAX_EXTERNAL_LOOPBACK_REQUEST* request, CHAR* message,
                                    DIAX_STOP_FLAG* stopFlag) {
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxCallSlot<&Table::DiaxFuncTestExternalLoopback, kExternalLoopback>(
      node, nullptr, request, message, stop.get());
}
HWX_STATUS DiaxTestEeprom(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestEeprom, kEeprom>(node, nullptr);
}
HWX_STATUS DiaxTestShadowRam(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestShadowRam, kShadowRam>(node, nullptr);
}
HWX_STATUS DiaxTestFifo(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestFifo, kFifo>(node, stopFlag, stopFlag);
}
HWX_STATUS DiaxTestAdapterRegisters(DIAX_ADAPTER_NODE* node, UINT32* failedRegister,
                                    DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestAdapterRegisters, kRegisters>(node, stopFlag,
                                                                         failedRegister, stopFlag);
}
HWX_STATUS DiaxTestForModem(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestForModem, kModem>(node, stopFlag);
}
HWX_STATUS DiaxTestIPSecurity(DIAX_ADAPTER_NODE* node, void* parameters, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncTestIPSecurity, kIpSecurity>(node, stopFlag, parameters,
                                                                    stopFlag);
}
HWX_STATUS DiaxTestQavBandwidth1Q(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavBandwidth1Q>(
      node, nullptr, kQavBandwidth1QTest, value, stopFlag);
}
HWX_STATUS DiaxTestQavBandwidth2Q(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavBandwidth2Q>(
      node, nullptr, kQavBandwidth2QTest, value, stopFlag);
}
HWX_STATUS DiaxTestQavPriority(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavPriority>(
      node, nullptr, kQavPriorityTest, value, stopFlag);
}
HWX_STATUS DiaxTestQavFetchConst(DIAX_ADAPTER_NODE* node, void* value, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxCallSlot<&Table::DiaxFuncQavTestsEngine, kQavFetchConst>(
      node, nullptr, kQavFetchConstTest, value, stopFlag);
}
HWX_STATUS DiaxTestDmac(DIAX_ADAPTER_NODE* node) {
  return _DiaxCallSlot<&Table::DiaxFuncTestDmac, kDmac>(node, nullptr);
}
HWX_STATUS DiaxTestMemoryShorts(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxCallSlot<&Table::DiaxFuncTestMemoryShorts, kPacketMemory>(node, nullptr, stop.get());
}
HWX_STATUS DiaxTestEcc(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag) {
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxCallSlot<&Table::DiaxFuncTestEcc, kPacketMemory>(node, nullptr, stop.get());
}
HWX_STATUS DiaxTestTdr(DIAX_ADAPTER_NODE* node, CHAR* message, DIAX_STOP_FLAG* stopFlag) {
  const HWX_STATUS status =
      _DiaxCallSlot<&Table::DiaxFuncTestTdr, kTdr>(node, stopFlag, message, stopFlag);
  if (status == HWX_STATUS_NOT_IMPLEMENTED)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "TDR not supported by this adapter\n");
  return status;
}

// ---------------------------------------------------------------------------
// Wrappers without a slot of their own.

HWX_STATUS DiaxGetCableDiagnostics() { return HWX_STATUS_NOT_IMPLEMENTED; }

HWX_STATUS DiaxTestHwAlarm(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_STATUS fan = DiaxTestFanFailure(node);
  if (fan != HWX_STATUS_SUCCESS && fan != HWX_STATUS_NOT_IMPLEMENTED) return fan;
  const HWX_STATUS overheating = DiaxTestOverheatingAlarms(node);
  return overheating == HWX_STATUS_NOT_IMPLEMENTED ? HWX_STATUS_SUCCESS : overheating;
}

HWX_STATUS DiaxPerformResetLoop(HWX_ADAPTER_HANDLE* handle, DIAX_STOP_FLAG* stopFlag,
                                UINT32* counter) {
  if (handle == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  UINT32 resets = 0;
  *stopFlag = 0;
  if (counter != nullptr) *counter = 0;
  while (*stopFlag != 1) {
    HwxResetAdapter(*handle);
    if (counter != nullptr) *counter = ++resets;
  }
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxPreconfiguredExtendedLoopbackTest(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                                 void* /*value*/) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const HWX_LOOPBACK_MODE preferred = node->PreferredLoopbackMode;
  if (preferred == HWX_LOOPBACK_MODE_PHY || preferred == HWX_LOOPBACK_MODE_TRANSCEIVER)
    return DiaxPreconfiguredExtendedPhyLoopbackTest(node, stopFlag);
  if (DiaxIsTestSupported(node, DIAX_TEST_MAC_LOOPBACK))
    return DiaxPreconfiguredExtendedMacLoopbackTest(node, stopFlag);
  return HWX_STATUS_NOT_IMPLEMENTED;
}

HWX_STATUS DiaxClearAdapterStatistics(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  node->DiagsStats = {};
  HwxClearAdapterStatistics(node->AdapterHandle);
  _DiaxGenericClearMultiQueueStats(node);
  return HWX_STATUS_SUCCESS;
}

HWX_STATUS DiaxSendCommandPacket(DIAX_ADAPTER_NODE* node, const UINT8* destination, UINT32 command,
                                 const void* data, UINT32 size) {
  if (node == nullptr || destination == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxSendCommandPacket(node, destination, command, data, size);
}

HWX_STATUS DiaxTestForSpanningTree(DIAX_ADAPTER_NODE* node, UINT32 milliseconds, BOOLEAN* found,
                                   DIAX_STOP_FLAG* stopFlag) {
  return _DiaxTestForSpanningTree(node, milliseconds, found, stopFlag);
}

// ---------------------------------------------------------------------------
// Register scripts and matrices.

namespace {

// Script files are read as root and drive register, EEPROM and flash writes.
constexpr UINT64 kScriptFileMaxBytes = 1024 * 1024;

// Parses the file into the node's script; parsed tells whether the parser
// ran (a file that could not be opened has no line to name).
HWX_STATUS ParseScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path, UINT32* line,
                           bool& parsed) {
  parsed = false;
  if (node == nullptr || path == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  FILE* file = HwxOpenRegularFileForReading(path, kScriptFileMaxBytes);
  if (file == nullptr) {
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE, "Cannot open script file '%s'\n", path);
    return _DiaxMakeCode(DIAX_SCRIPT_SYNTAX_ERROR);
  }
  _DiaxFreeRegisterScriptStructure(node);
  parsed = true;
  const HWX_STATUS status = _DiaxParseOpenScriptFile(node, file, line);
  HwxCloseFile(file);
  return status;
}

}  // namespace

HWX_STATUS DiaxParseScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path, UINT32* line) {
  bool parsed = false;
  return ParseScriptFile(node, path, line, parsed);
}

HWX_STATUS DiaxTestRegistersFromScriptFile(DIAX_ADAPTER_NODE* node, const CHAR* path,
                                           UINT32* failedOffset, UINT32* failedValue,
                                           UINT32* failedLine) {
  bool parsed = false;
  const HWX_STATUS status = ParseScriptFile(node, path, failedLine, parsed);
  if (status == HWX_STATUS_SUCCESS)
    return DiaxTestRegistersFromScriptStructure(node, failedOffset, failedValue, failedLine);
  if (parsed && failedLine != nullptr)
    HwxMaskedDebugPrint(DIAX_DEBUG_MASK_TEST_FAILURE,
                        "Parsing register script file failed line %d\n", *failedLine);
  return status;
}

HWX_STATUS DiaxTestRegistersFromScriptStructure(DIAX_ADAPTER_NODE* node, UINT32* failedOffset,
                                                UINT32* failedValue, UINT32* failedLine) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxTestRegistersFromScriptStructure(node, failedOffset, failedValue, failedLine);
}

HWX_STATUS DiaxTestAdapterRegistersWithMatrix(DIAX_ADAPTER_NODE* node,
                                              DIAX_REGISTER_MATRIX_ENTRY* rows, UINT32 rowCount,
                                              DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || rows == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxGenericTestAdapterRegistersWithMatrix(node, rows, rowCount, stop.get());
}

HWX_STATUS DiaxTestDualAdapterSenderResponder(DIAX_ADAPTER_NODE* sender,
                                              DIAX_ADAPTER_NODE* responder,
                                              DIAX_TXRX_PARAMETERS* parameters,
                                              HWX_LINK_SETTINGS* settings, UINT32 userDataLength,
                                              void* userData, DIAX_STOP_FLAG* stopFlag) {
  return _DiaxGenericTestDualAdapterSenderResponder(sender, responder, parameters, settings,
                                                    static_cast<UINT16>(userDataLength), userData,
                                                    stopFlag);
}

// The lanes belong to the node that the adapter names as its context.
HWX_STATUS DiaxSetIeeeHssLanes(HWX_ADAPTER_HANDLE handle, UINT32 request) {
  return IeeeHssSetLanes(static_cast<DIAX_ADAPTER_NODE*>(HwxGetAdapterAppContext(handle)), request);
}
HWX_STATUS DiaxGetIeeeHssLanes(HWX_ADAPTER_HANDLE handle, UINT8* lanes) {
  return IeeeHssGetLanes(static_cast<DIAX_ADAPTER_NODE*>(HwxGetAdapterAppContext(handle)), lanes);
}

HWX_STATUS DiaxPerformIeeeHssTest(DIAX_ADAPTER_NODE* node, UINT32 testType, UINT32 value1,
                                  UINT32 value2, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return IeeeHssRunTest(node, testType, value1, value2, stopFlag);
}

HWX_STATUS DiaxPerformIeeeTest(DIAX_ADAPTER_NODE* node, UINT32 testType, DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr || stopFlag == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return IeeeRunTest(node, testType, stopFlag);
}

UINT32 DiaxTestTimeToLink(DIAX_ADAPTER_NODE* node, HWX_LINK_SETTINGS* settings,
                          DIAX_STOP_FLAG* stopFlag) {
  if (node == nullptr) return 0;
  return _DiaxGenericTestTimeToLink(node, settings, stopFlag);
}

BOOLEAN DiaxPollForValidLinkState(DIAX_ADAPTER_NODE* node, DIAX_STOP_FLAG* stopFlag,
                                  UINT32 milliseconds) {
  if (node == nullptr) return FALSE;
  const DiaxStopFlagOrLocal stop(stopFlag);
  return _DiaxPollForValidLinkState(node, stop.get(), milliseconds, FALSE);
}

// ---------------------------------------------------------------------------
// Test packets.

namespace {

// A destination of all ones: the broadcast address, read as two 32-bit words.
constexpr std::array<UINT8, 8> kBroadcastAddresses{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr const CHAR* kBroadcastText = "FFFFFFFFFFFF";
constexpr UINT32 kMacTextLength = 12;

UINT32 CutToPacketSize(UINT32 length) { return std::min(length, DIAX_FRAME_BUFFER_BYTES); }

int HexDigit(CHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The 6-byte address written as exactly 12 hexadecimal characters; false
// for any other text.
bool ParseMacText(const CHAR* text, std::array<UINT8, 6>& mac) {
  if (std::strlen(text) != kMacTextLength) return false;
  for (UINT32 i = 0; i < mac.size(); ++i) {
    const int high = HexDigit(text[2 * i]);
    const int low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    mac[i] = static_cast<UINT8>(high << 4 | low);
  }
  return true;
}

}  // namespace

UINT16 DiaxBuildPacket(DIAX_ADAPTER_NODE* node, DIAX_TXRX_PARAMETERS* parameters,
                       const UINT8* destination, UINT32 userDataLength, const void* userData,
                       UINT8* buffer) {
  if (node == nullptr || parameters == nullptr || buffer == nullptr) return 0;
  if (destination == nullptr) destination = kBroadcastAddresses.data();
  const UINT16 length =
      _DiaxBuildPacket(node, parameters, destination,
                       static_cast<UINT16>(CutToPacketSize(userDataLength)), userData, buffer);
  return static_cast<UINT16>(CutToPacketSize(length));
}

UINT16 DiaxBuildSimplePacket(DIAX_ADAPTER_NODE* node, const CHAR* destination, UINT8 packetType,
                             UINT16 pattern, UINT32 frameSize, const void* userData,
                             UINT16 userDataLength, UINT8* buffer) {
  if (node == nullptr || buffer == nullptr) return 0;
  std::array<UINT8, 6> mac{};
  if (!ParseMacText(destination != nullptr ? destination : kBroadcastText, mac)) return 0;
  return _DiaxBuildSimplePacket(node, mac.data(), packetType, pattern, frameSize, userData,
                                userDataLength, buffer);
}

HWX_STATUS DiaxTestMultipleAdapterTransmitAndReceive(DIAX_TXRX_PARAMETERS* parameters,
                                                     HWX_LINK_SETTINGS* settings,
                                                     UINT16 userDataLength, void* userData,
                                                     DIAX_STOP_FLAG* stopFlag) {
  if (Global_TxRxAdapterCount == 0) return _DiaxMakeCode(DIAX_TXRX_LIST_EMPTY);
  if (parameters == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  return _DiaxGenericTestMultipleAdapterTransmitAndReceive(parameters, settings, userDataLength,
                                                           userData, stopFlag);
}
