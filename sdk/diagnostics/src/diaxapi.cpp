// The diagnostics front end: adapter lists, node initialisation and release,
// the node accessors, the multi-adapter list and the node's periodic
// callback.
#include "diax/diaxapi.h"

#include <cstring>

#include "diax/diaxcodes.h"
#include "diaxhlpr.h"
#include "os_i.h"

const DIAX_ADAPTER_FILTER* Global_UserAdapterFilter = nullptr;
UINT32 Global_UserAdapterFilterSize = 0;

DIAX_TXRX_LIST_ENTRY Global_AdapterTxrxList[DIAX_TXRX_LIST_SIZE] = {};
UINT32 Global_TxRxAdapterCount = 0;

namespace {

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

// With full initialisation: one receive counter per receive queue.
void AllocateRxQueueStats(DIAX_ADAPTER_NODE* node) {
  const UINT32 queues = HwxGetRxQueueCount(node->AdapterHandle);
  node->RxQueueStats = static_cast<DIAX_RX_QUEUE_STATS*>(
      _HwxAllocateMemory(queues * sizeof(DIAX_RX_QUEUE_STATS), __FILE__, __LINE__));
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
  if ((node->InitFlags & HWX_INIT_FLAG_TXRX) != 0) AllocateRxQueueStats(node);
  std::memset(node->LinkState, 0, sizeof(node->LinkState));
  if (table.DiaxFuncAdapterSpecificInit == nullptr) return HWX_STATUS_SUCCESS;
  return table.DiaxFuncAdapterSpecificInit(node, node->InitFlags);
}

}  // namespace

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
  HWX_DEVICE read{};
  if (device == nullptr) {
    HwxGetDeviceInformation(location, &read);
    device = &read;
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

HWX_STATUS DiaxReleaseAdapter(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr) return HWX_STATUS_INVALID_PARAMETER;
  _HwxFreeMemory(node->HardwareStats, __FILE__, __LINE__);
  node->HardwareStats = nullptr;
  const HWX_STATUS status = HwxReleaseAdapter(node->AdapterHandle);
  node->AdapterHandle = nullptr;
  _HwxFreeMemory(node->PacketInfo, __FILE__, __LINE__);
  node->PacketInfo = nullptr;
  _HwxFreeMemory(node->RxQueueStats, __FILE__, __LINE__);
  node->RxQueueStats = nullptr;
  return status == HWX_STATUS_SUCCESS ? HWX_STATUS_SUCCESS : HWX_STATUS_INVALID_PARAMETER;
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
UINT8* DiaxGetCorruptedPacketData(DIAX_ADAPTER_NODE* node) {
  if (node == nullptr || node->CorruptedPacketData.Bytes[0] != 1) return nullptr;
  return node->CorruptedPacketData.Bytes;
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
